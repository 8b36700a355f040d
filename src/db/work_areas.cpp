// Work-area and cursor built-ins: selection, movement, record locks, appends, fields, raw SQL, branch codes.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/dbaccess.h"
#include "db/dbaccess_state.h"
#include "db/branches.h"
#include "db/families.h"
#include "db/family_support.h"
#include "db/sqlite_engine.h"
#include "db/xbase_state.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/interfaces.h"
#include "vm/native.h"
#include "vm/builtin.h"

namespace morlac::db {

namespace {

// NOTE: this family reads a missing argument as Nil, so as the text "Nil";
// the generic family reads it as the empty text.
constexpr std::string_view kNilText = "Nil";

// The program's fields are the area's columns without the hidden ones (a
// query's columns, all of them); positions count them from 1 in table order.
// 0 when absent, and for a hidden column, which has no position of its own.
int64_t userFieldPos(VM& vm, std::string_view name) {
    WorkArea* area = currentArea(vm);
    if (!area) return 0;
    std::string upper = support::upperCase(name);
    const bool query = area->query();
    if (!query && isHiddenColumn(upper)) return 0;
    int64_t position = 0;
    for (const ColumnInfo& column : area->columns()) {
        if (!query && isHiddenColumn(column.name)) continue;
        ++position;
        if (column.name == upper) return position;
    }
    return 0;
}

// The name of an area's field at a position; empty outside 1..count.
std::string_view userFieldName(const WorkArea& area, int64_t position) {
    if (position < 1) return {};
    for (const ColumnInfo& column : area.columns()) {
        if (!area.query() && isHiddenColumn(column.name)) continue;
        if (--position == 0) return column.name;
    }
    return {};
}

// A move's outcome: Nil, or the error that ends the run.
[[gnu::always_inline]] inline Answer moved(const support::Status& status) {
    if (!status.ok()) [[unlikely]]
        return status.error();
    return Value();
}

// ---------------------------------------------------------------------------
// Selection and movement
// ---------------------------------------------------------------------------

// DBSELECTAREA(cAlias): the alias is set as written even when the selection
// then fails. An open area keeps its record; a table not open yet opens on
// its first live record.
Answer selectAlias(VM& vm, std::string alias) {
    vm.setCurrentAlias(alias);
    if (SQLiteEngine* engine = sqliteEngine(vm)) {
        auto selected = engine->select(alias);
        if (!selected.ok()) return selected.error();
    }
    return Value();
}

// No area current.
Answer selectNone(VM& vm) {
    vm.setCurrentAlias("");
    if (SQLiteEngine* engine = sqliteEngine(vm)) (void)engine->switchArea("");
    return Value();
}

// DBSELECTAREA(nArea): the area open under that number, with its record;
// without one, no area is current.
Answer selectNumber(VM& vm, int64_t number) {
    SQLiteEngine* engine = sqliteEngine(vm);
    WorkArea* area = engine ? engine->areaNumbered(number) : nullptr;
    if (!area) return selectNone(vm);
    vm.setCurrentAlias(area->alias());
    engine->reselect(*area);
    return Value();
}

Answer dbSelectArea(VM& vm, Args args) {
    if (const Value& number = getArg(args, 0).deref(); number.isNumber())
        return selectNumber(vm, runtime::saturateInt64(number.asNumber()));
    vm::TextArg alias(args, 0, kNilText);
    return selectAlias(vm, std::string(alias.view()));
}

// GETAREA() and FWGETAREA(): {alias, order, record}, what RESTAREA and
// FWRESTAREA give back.
Answer getArea(VM& vm, Args) {
    WorkArea* area = currentArea(vm);
    double record = area ? double(area->recNo()) : 0;
    return runtime::newArray({runtime::newString(vm.currentAlias()), Value::number(double(dbGenOrderNumber(vm))),
                              Value::number(record)});
}

// RESTAREA(aArea): selects the area GETAREA saved, with its order and its
// record (end of file when it stood there, or the record is gone). A text
// names the area alone. An area saved while none was selected (its alias
// empty) leaves none selected.
Answer restArea(VM& vm, Args args) {
    const Value& saved = getArg(args, 0).deref();
    auto blank = [](const Value& alias) {
        return alias.isString() && support::trimAsciiSpace(alias.stringView()).empty();
    };
    if (!saved.isArray()) return blank(saved) ? selectNone(vm) : dbSelectArea(vm, args);
    const std::vector<Value>& parts = saved.asArray().elements;
    auto part = [&](size_t i) { return i < parts.size() ? parts[i].deref() : Value(); };
    Value alias = part(0);
    if (alias.isNil() || blank(alias)) return selectNone(vm);
    Answer selected = selectAlias(vm, alias.isString() ? std::string(alias.stringView()) : alias.string());
    if (!selected.ok()) return selected;
    dbGenSetOrderNumber(vm, runtime::saturateInt64(runtime::toFloat(part(1))));
    int64_t record = runtime::saturateInt64(runtime::toFloat(part(2)));
    WorkArea* area = currentArea(vm);
    if (!area || record < 1) return Value();
    support::Status moved = area->goTo(record);
    if (moved.ok() && area->recNo() != record) moved = area->goEnd();
    if (!moved.ok()) return moved.error();
    return Value();
}

// DBSEEK(xKey, lSoft, lLast): the area keeps the found flag of every seek it
// completes. Under a key order a number seeks a numeric key and a date its
// YYYYMMDD; a soft seek (lSoft, or SET SOFTSEEK ON when lSoft is not given)
// that finds nothing stands on the first record of a greater key, and lLast
// stands on the last record the key finds.
Answer dbSeek(VM& vm, Args args) {
    WorkArea* area = currentArea(vm);
    if (!area) return Value::logical(false);
    const bool soft = args.size() > 1 && !args[1].deref().isNil()
                          ? args[1].deref().isTruthy()
                          : dbGenStateFor(vm).softSeek.load(std::memory_order_relaxed);
    const bool last = args.size() > 2 && args[2].deref().isTruthy();
    support::Result<bool> found =
        args.empty() ? area->seek(runtime::newString(kNilText), soft, last) : area->seek(args[0].deref(), soft, last);
    return Value::logical(found.ok() && *found);
}

// DBSKIP([nCount]): NOTE: no argument skips 1, an explicit Nil skips 0.
Answer dbSkip(VM& vm, Args args) {
    WorkArea* area = currentArea(vm);
    if (!area) return Value();
    support::Status status = area->skip(args.empty() ? 1 : vm::wholeArg(args, 0));
    if (!status.ok()) [[unlikely]]
        return status.error();
    return Value();
}

Answer dbGoTop(VM& vm, Args) {
    WorkArea* area = currentArea(vm);
    return area ? moved(area->goTop()) : Value();
}

Answer dbGoBottom(VM& vm, Args) {
    WorkArea* area = currentArea(vm);
    return area ? moved(area->goBottom()) : Value();
}

// NOTE: without an area there is no record to visit: both ends hold, so a
// program's While !EOF() loop ends.
Answer eof(VM& vm, Args) {
    WorkArea* area = currentArea(vm);
    return Value::logical(!area || area->eof());
}

Answer bof(VM& vm, Args) {
    WorkArea* area = currentArea(vm);
    return Value::logical(!area || area->bof());
}

Answer recCount(VM& vm, Args) {
    WorkArea* area = currentArea(vm);
    return Value::number(area ? double(area->recCount()) : 0);
}

Answer recNo(VM& vm, Args) {
    WorkArea* area = currentArea(vm);
    return Value::number(area ? double(area->recNo()) : 0);
}

// ---------------------------------------------------------------------------
// Locks, write-back and appends
// ---------------------------------------------------------------------------

// A lock's outcome: .F. once the bounded wait for a holder in this or
// another process runs out; any other refusal ends the run.
Answer lockAnswer(const support::Status& locked) {
    if (locked.ok()) return Value::logical(true);
    if (locked.error().message() == kRecLockTimeout) return Value::logical(false);
    return locked.error();
}

// RECLOCK(cAlias, lAppend): locks the current record of the alias's area, or
// with the append flag inserts a record there and locks it (the table's lock
// first, so a refused lock inserts nothing); without an alias, of the
// current area. The current area stays current.
Answer recLock(VM& vm, Args args) {
    SQLiteEngine* sqlite = sqliteEngine(vm);
    if (!sqlite) return Value::logical(true);
    bool append = getArg(args, 1).isTruthy();
    const Value& alias = getArg(args, 0).deref();
    WorkArea* area = nullptr;
    if (alias.isString() && !support::trimAsciiSpace(alias.stringView()).empty()) {
        auto named = sqlite->openAlias(alias.stringView());
        if (!named.ok()) return named.error();
        area = *named;
    } else {
        area = currentArea(vm);
    }
    if (!area) return support::Error(std::string(append ? kNoAreaToAppend : kRecLockNoRecord));
    return lockAnswer(append ? area->appendLocked() : area->recLock());
}

Answer msUnlock(VM& vm, Args) {
    WorkArea* area = currentArea(vm);
    return area ? moved(area->msUnlock()) : Value();
}

Answer dbAppend(VM& vm, Args) {
    WorkArea* area = currentArea(vm);
    if (!area) return sqliteEngine(vm) ? Answer(support::Error(std::string(kNoAreaToAppend))) : Answer(Value());
    return moved(area->append());
}

// DBCOMMIT(): the record that DBAPPEND inserted gets the fields assigned
// since, and the insert flag is cleared.
Answer dbCommit(VM& vm, Args) {
    if (WorkArea* area = currentArea(vm)) {
        support::Status written = area->commitInsert();
        if (!written.ok()) return written.error();
    }
    return Value();
}

// BEGIN TRANSACTION ... END TRANSACTION lowers to these: the block runs as
// one transaction of the VM's engine, committed at its end and rolled back
// when an error or a BREAK leaves it (SQLiteEngine::beginTransaction).
template <support::Status (SQLiteEngine::*step)()>
Answer transactionStep(VM& vm, Args) {
    if (SQLiteEngine* sqlite = sqliteEngine(vm)) {
        support::Status done = (sqlite->*step)();
        if (!done.ok()) return done.error();
    }
    return Value();
}

// ---------------------------------------------------------------------------
// Alias and fields
// ---------------------------------------------------------------------------

// ALIAS(): the alias as stored.
Answer alias(VM& vm, Args) { return runtime::newString(vm.currentAlias()); }

Answer fieldPos(VM& vm, Args args) {
    vm::TextArg name(args, 0, kNilText);
    return Value::number(double(userFieldPos(vm, name.view())));
}

// FIELDNAME(nField): the name of the area's field at that position; the
// empty text outside 1..count.
Answer fieldName(VM& vm, Args args) {
    WorkArea* area = currentArea(vm);
    return runtime::newString(area ? userFieldName(*area, vm::wholeArg(args, 0)) : std::string_view());
}

Answer fieldGet(VM& vm, Args args) {
    WorkArea* area = currentArea(vm);
    std::string_view name = area ? userFieldName(*area, vm::wholeArg(args, 0)) : std::string_view();
    if (name.empty()) return Value();
    support::Result<Value> value = area->fieldGet(name);
    return value.ok() ? std::move(value.value()) : Value();
}

// FIELDPUT(nField, xValue): as an alias->field assignment, which raises
// "type mismatch" for a value the field's type cannot hold; answers the
// value, or Nil when nothing was written (no field at that position, no
// current record, a query's area).
Answer fieldPut(VM& vm, Args args) {
    WorkArea* area = currentArea(vm);
    std::string_view name = area ? userFieldName(*area, vm::wholeArg(args, 0)) : std::string_view();
    if (name.empty()) return Value();
    const Value& value = getArg(args, 1);
    if (support::Status put = area->fieldPut(name, value); !put.ok()) {
        if (vm::isLanguageError(put.error())) return put.error();
        return Value();
    }
    return value;
}

// DBDELETE(): marks the current record deleted; like DBRECALL, the mark
// reaches the database when MSUNLOCK writes the record back.
Answer dbDelete(VM& vm, Args) {
    if (WorkArea* area = currentArea(vm)) (void)area->fieldPut(kDeletedColumn, runtime::newString("*"));
    return Value();
}

// DBCLOSEAREA(): closes the current area (its locked record written back,
// its locks given back, its filter gone, its number free); no area is
// current afterwards. A query's area is gone with its alias; a table's opens
// afresh when its alias selects it again.
Answer dbCloseArea(VM& vm, Args) {
    std::string alias = upperAlias(vm);
    if (alias.empty()) return Value();
    bool query = dbGenPhysTable(vm) == dbGenQueryKey(alias);
    std::string key(support::trimAsciiSpace(alias));
    support::Status closed;
    if (SQLiteEngine* sqlite = sqliteEngine(vm)) {
        sqlite->setAreaFilter(alias, {});
        if (WorkArea* area = currentArea(vm)) closed = sqlite->closeArea(*area);
    }
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        state.filters.erase(alias);
        state.filterCBs.erase(alias);
        state.locked.erase(alias);
        state.fileLocks.erase(alias);
        if (query) {
            state.physTable.erase(alias);
            state.rdds.erase(alias);
        }
    }
    vm.setCurrentAlias("");
    vm.areaClosed(alias, key);
    if (!closed.ok()) return closed.error();
    return Value();
}

Answer used(VM& vm, Args) { return Value::logical(currentArea(vm) != nullptr); }

// SELECT([cAlias]): the number of the current area, or of the area open
// under the alias (or number) given; 0 when there is none.
Answer select(VM& vm, Args args) {
    WorkArea* area = nullptr;
    if (args.empty()) {
        area = currentArea(vm);
    } else if (const Value& which = getArg(args, 0).deref(); which.isNumber()) {
        SQLiteEngine* engine = sqliteEngine(vm);
        area = engine ? engine->areaNumbered(runtime::saturateInt64(which.asNumber())) : nullptr;
    } else {
        vm::TextArg name(args, 0, kNilText);
        area = areaOf(vm, support::trimAsciiSpace(name.view()));
    }
    return Value::number(area ? area->number() : 0);
}

Answer retSqlName(VM&, Args args) {
    vm::TextArg table(args, 0, kNilText);
    return runtime::newString(support::upperCase(table.view()));
}

// ---------------------------------------------------------------------------
// COUNT, SUM and AVERAGE ... TO
// ---------------------------------------------------------------------------

// Whether a FOR or WHILE clause holds on the current record: an absent one
// (Nil) always does.
support::Result<bool> clauseHolds(VM& vm, const Value& clause) {
    if (!clause.isBlock()) return true;
    Value held = MORLAC_TRY(vm.callBlockSync(clause, {}));
    return held.isTruthy();
}

// The records of the current area a COUNT, SUM or AVERAGE command covers:
// every record from the first on, or, with a WHILE clause, from the current
// record on while it holds; of those, the ones the FOR clause selects. `each`
// runs on every record selected. The cursor is left where the walk ended.
template <class Each>
support::Status walkSelected(VM& vm, const Value& forClause, const Value& whileClause, Each each) {
    WorkArea* area = currentArea(vm);
    if (!area) return {};
    if (!whileClause.isBlock()) MORLAC_TRY(area->goTop());
    // The clauses may select or close areas: the current one is asked for
    // again at each step.
    while ((area = currentArea(vm)) && !area->eof()) {
        if (!MORLAC_TRY(clauseHolds(vm, whileClause))) break;
        if (MORLAC_TRY(clauseHolds(vm, forClause))) MORLAC_TRY(each());
        if (!(area = currentArea(vm))) break;
        MORLAC_TRY(area->skip(1));
    }
    return {};
}

// COUNT [TO t] [FOR c] [WHILE c] lowers to COUNT_RECORDS(bFor, bWhile, @t):
// the count of the records selected goes to the target.
Answer countRecords(VM& vm, Args args) {
    double count = 0;
    support::Status walked = walkSelected(vm, getArg(args, 0), getArg(args, 1), [&]() -> support::Status {
        ++count;
        return {};
    });
    if (!walked.ok()) return walked.error();
    vm::assignArg(vm, args, 2, Value::number(count));
    return Value();
}

// SUM e1, e2 ... TO t1, t2 ... [FOR c] [WHILE c] lowers to
// SUM_RECORDS({blocks}, bFor, bWhile, @t1, @t2 ...), AVERAGE likewise: the
// targets get, in order, each expression's total over the records selected,
// or its average (0 when no record is selected).
template <bool kAverage>
Answer aggregateRecords(VM& vm, Args args) {
    const Value& list = getArg(args, 0).deref();
    std::vector<Value> blocks;
    if (list.isArray()) blocks = list.asArray().elements;
    std::vector<double> totals(blocks.size(), 0);
    double count = 0;
    support::Status walked = walkSelected(vm, getArg(args, 1), getArg(args, 2), [&]() -> support::Status {
        for (size_t i = 0; i < blocks.size(); ++i) {
            Value value = MORLAC_TRY(vm.callBlockSync(blocks[i], {}));
            totals[i] += runtime::toFloat(value);
        }
        ++count;
        return {};
    });
    if (!walked.ok()) return walked.error();
    for (size_t i = 0; i < totals.size(); ++i) {
        double result = kAverage ? (count > 0 ? totals[i] / count : 0) : totals[i];
        vm::assignArg(vm, args, 3 + i, Value::number(result));
    }
    return Value();
}

// ---------------------------------------------------------------------------
// Raw SQL on the work areas' database
// ---------------------------------------------------------------------------

// TCSQLEXEC(cStatement [, aBind]): the values of aBind fill the statement's
// placeholders in order. 0 when it ran; a statement the database refuses
// answers -1 and leaves the database's message for TCSQLERROR, so that the
// program's own error branch runs (If TCSqlExec(cSql) < 0 ...).
Answer tcSqlExec(VM& vm, Args args) {
    SQLiteEngine* sql = sqliteEngine(vm);
    if (!sql) return support::Error("TCSqlExec: nenhum banco de dados conectado");
    vm::TextArg statement(args, 0, kNilText);
    std::vector<Value> bound = sqlBindArguments(getArg(args, 1));
    support::Status done = sql->exec(statement.view(), bound);
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return Value::number(-1);
    }
    return Value::number(0);
}

// TCSQLQUERY(cQuery [, aBind]): one JsonObject per row, one text member per column
// (NULL reads as the empty text).
Answer tcSqlQuery(VM& vm, Args args) {
    SQLiteEngine* sql = sqliteEngine(vm);
    if (!sql) return support::Error("TCSqlQuery: nenhum banco de dados conectado");
    vm::TextArg query(args, 0, kNilText);
    std::vector<Value> bound = sqlBindArguments(getArg(args, 1));
    auto rows = sql->queryRows(query.view(), bound);
    if (!rows.ok()) return rows.error();
    std::vector<Value> objects;
    objects.reserve(rows->size());
    for (const auto& row : *rows) {
        Value object = runtime::newObject("JsonObject");
        runtime::ObjectData& data = object.asObject();
        // queryRows names the columns upper-cased already.
        for (const auto& [column, text] : row) data.setProp(column, runtime::newString(text));
        objects.push_back(std::move(object));
    }
    return runtime::newArray(std::move(objects));
}

// ---------------------------------------------------------------------------
// Branch codes
// ---------------------------------------------------------------------------

Answer rpcSetEnv(VM& vm, Args args) {
    vm::TextArg code(args, 0, kNilText);
    return Value::logical(setActiveFilial(vm, code.view()));
}

// XFILIAL(cAlias) and FWXFILIAL(cAlias): one branch code for a table's rows,
// so that rows written with either are found with the other. Without an
// active branch code (no RPCSETENV) it is the empty text, the code the rows
// written so far carry; with one, that code cut to the table's sharing
// level. Never fails: a database that cannot be opened gives level 6.
Answer branchCode(VM& vm, Args args) {
    if (activeFilial(vm).empty()) return runtime::newString("");
    vm::TextArg table(args, 0, kNilText);
    SQLiteEngine* sql = databaseAvailable(vm).ok() ? sqliteEngine(vm) : nullptr;
    return runtime::newString(resolveFilial(vm, sql, table.view()));
}

}  // namespace

constexpr vm::NativeEntry kWorkAreaEntries[] = {
    {"DBSELECTAREA", needsDatabase<dbSelectArea>},
    {"RESTAREA", needsDatabase<restArea>},
    {"FWRESTAREA", needsDatabase<restArea>},
    {"DBSEEK", needsDatabase<dbSeek>},
    {"DBSKIP", needsDatabase<dbSkip>},
    {"DBGOTOP", needsDatabase<dbGoTop>},
    {"DBGOBOTTOM", needsDatabase<dbGoBottom>},
    {"EOF", needsDatabase<eof>},
    {"BOF", needsDatabase<bof>},
    {"RECLOCK", needsDatabase<recLock>},
    {"MSUNLOCK", needsDatabase<msUnlock>},
    {"RECCOUNT", needsDatabase<recCount>},
    {"RECNO", needsDatabase<recNo>},
    {"DBAPPEND", needsDatabase<dbAppend>},
    {"DBCOMMIT", needsDatabase<dbCommit>},
    {"__BEGINTRANSACTION", transactionStep<&SQLiteEngine::beginTransaction>},
    {"__ENDTRANSACTION", transactionStep<&SQLiteEngine::endTransaction>},
    {"__ROLLBACKTRANSACTION", transactionStep<&SQLiteEngine::rollbackTransaction>},
    {"COUNT_RECORDS", needsDatabase<countRecords>},
    {"SUM_RECORDS", needsDatabase<aggregateRecords<false>>},
    {"AVERAGE_RECORDS", needsDatabase<aggregateRecords<true>>},
    {"ALIAS", alias},
    {"GETAREA", getArea},
    {"FWGETAREA", getArea},
    {"FIELDPOS", needsDatabase<fieldPos>},
    {"TCSQLEXEC", needsDatabase<tcSqlExec>},
    {"TCSQLQUERY", needsDatabase<tcSqlQuery>},
    {"RPCSETENV", rpcSetEnv},
    {"FWXFILIAL", branchCode},
    {"DBCLOSEAREA", needsDatabase<dbCloseArea>},
    {"DBDELETE", needsDatabase<dbDelete>},
    {"FIELDGET", needsDatabase<fieldGet>},
    {"FIELDPUT", needsDatabase<fieldPut>},
    {"SELECT", select},
    {"USED", used},
    {"FIELDNAME", needsDatabase<fieldName>},
    {"XFILIAL", branchCode},
    {"RETSQLNAME", retSqlName},
};

constinit const vm::NativeFamily kWorkAreaFamily{"db/work_areas.cpp", kWorkAreaEntries};

}  // namespace morlac::db
