// Work-area and cursor built-ins: selection, movement, record locks, appends, fields, raw SQL, branch codes.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "db/dbaccess.h"
#include "db/branches.h"
#include "db/families.h"
#include "db/family_support.h"
#include "db/sqlite_engine.h"
#include "db/xbase_state.h"
#include "support/unicode.h"
#include "vm/interfaces.h"
#include "vm/native.h"
#include "vm/vm.h"

namespace morlac::db {

namespace {

// NOTE: this family reads a missing argument as Nil, so as the text "Nil";
// the generic family reads it as the empty text.
constexpr std::string_view kNilText = "Nil";

// The program's fields are the selected table's columns without the hidden
// ones; positions count them from 1 in table order. 0 when absent, and for a
// hidden column, which has no position of its own.
int64_t userFieldPos(VM& vm, std::string_view name) {
    vm::DBEngine* engine = vm.dbEngine();
    if (!engine) return 0;
    SQLiteEngine* sqlite = sqliteEngine(vm);
    if (!sqlite) return engine->FieldPos(name);
    std::string upper = support::upperCase(name);
    if (isHiddenColumn(upper)) return 0;
    int64_t position = 0;
    for (const ColumnInfo& column : sqlite->columns()) {
        if (isHiddenColumn(column.name)) continue;
        ++position;
        if (column.name == upper) return position;
    }
    return 0;
}

// The name of the program's field at a position; empty outside 1..count.
std::string_view userFieldName(VM& vm, int64_t position) {
    SQLiteEngine* sqlite = sqliteEngine(vm);
    if (!sqlite || position < 1) return {};
    for (const ColumnInfo& column : sqlite->columns()) {
        if (isHiddenColumn(column.name)) continue;
        if (--position == 0) return column.name;
    }
    return {};
}

// The one work area is in use while a table is loaded and an alias names it.
bool areaInUse(VM& vm) {
    SQLiteEngine* sqlite = sqliteEngine(vm);
    return sqlite && !sqlite->selectedTable().empty() && !vm.currentAlias().empty();
}

// ---------------------------------------------------------------------------
// Selection and movement
// ---------------------------------------------------------------------------

// DBSELECTAREA(cAlias) and RESTAREA(cArea): the alias is set as written even
// when the selection then fails.
Answer dbSelectArea(VM& vm, Args args) {
    vm::TextArg alias(args, 0, kNilText);
    vm.setCurrentAlias(std::string(alias.view()));
    if (vm::DBEngine* engine = vm.dbEngine()) {
        support::Status selected = engine->SelectArea(alias.view());
        if (!selected.ok()) return selected.error();
    }
    return Value();
}

// DBSEEK(cKey): the found flag is stored for the alias current now, after
// every seek the engine completes.
Answer dbSeek(VM& vm, Args args) {
    vm::DBEngine* engine = vm.dbEngine();
    if (!engine) return Value::logical(false);
    vm::TextArg key(args, 0, kNilText);
    support::Result<bool> found = engine->Seek(key.view());
    if (!found.ok()) return Value::logical(false);
    dbGenSetFound(vm, *found);
    return Value::logical(*found);
}

// DBSKIP([nCount]): NOTE: no argument skips 1, an explicit Nil skips 0.
Answer dbSkip(VM& vm, Args args) {
    vm::DBEngine* engine = vm.dbEngine();
    if (!engine) return Value();
    int64_t count = args.empty() ? 1 : vm::wholeArg(args, 0);
    support::Status moved = engine->Skip(count);
    if (!moved.ok()) return moved.error();
    return Value();
}

Answer dbGoTop(VM& vm, Args) {
    if (vm::DBEngine* engine = vm.dbEngine()) {
        support::Status moved = engine->GoTop();
        if (!moved.ok()) return moved.error();
    }
    return Value();
}

Answer dbGoBottom(VM& vm, Args) {
    if (vm::DBEngine* engine = vm.dbEngine()) {
        support::Status moved = engine->GoBottom();
        if (!moved.ok()) return moved.error();
    }
    return Value();
}

Answer eof(VM& vm, Args) {
    vm::DBEngine* engine = vm.dbEngine();
    return Value::logical(engine ? engine->Eof() : true);
}

Answer bof(VM& vm, Args) {
    vm::DBEngine* engine = vm.dbEngine();
    return Value::logical(engine ? engine->Bof() : true);
}

Answer recCount(VM& vm, Args) {
    vm::DBEngine* engine = vm.dbEngine();
    return Value::number(engine ? double(engine->RecCount()) : 0);
}

Answer recNo(VM& vm, Args) {
    vm::DBEngine* engine = vm.dbEngine();
    return Value::number(engine ? double(engine->RecNo()) : 0);
}

// ---------------------------------------------------------------------------
// Locks, write-back and appends
// ---------------------------------------------------------------------------

// RecLock of the engine (the current record read afresh under the lock): .F.
// once the bounded wait for a holder in this or another process runs out;
// any other refusal ends the run.
Answer lockCurrent(vm::DBEngine& engine) {
    support::Status locked = engine.RecLock();
    if (locked.ok()) return Value::logical(true);
    if (locked.error().message() == kRecLockTimeout) return Value::logical(false);
    return locked.error();
}

// RECLOCK(cAlias, lAppend): the alias is not read, so the record locked is
// the current one of whatever table is selected. With the append flag a new
// record is inserted and locked; the table lock is taken first when there is
// a current record to take it on, so a refused lock inserts nothing.
Answer recLock(VM& vm, Args args) {
    vm::DBEngine* engine = vm.dbEngine();
    if (!engine) return Value::logical(true);
    if (!getArg(args, 1).IsTruthy()) return lockCurrent(*engine);

    SQLiteEngine* sqlite = sqliteEngine(vm);
    bool onRecord = sqlite && !sqlite->isLocked() && sqlite->onRecord();
    if (onRecord) {
        Answer locked = lockCurrent(*engine);
        if (!locked.ok() || !locked->IsTruthy()) return locked;
        // A failed append ends the run, and the lock goes with the VM.
        support::Status appended = engine->Append();
        if (!appended.ok()) return appended.error();
        return Value::logical(true);
    }
    support::Status appended = engine->Append();
    if (!appended.ok()) return appended.error();
    return lockCurrent(*engine);
}

Answer msUnlock(VM& vm, Args) {
    if (vm::DBEngine* engine = vm.dbEngine()) {
        support::Status written = engine->MsUnlock();
        if (!written.ok()) return written.error();
    }
    return Value();
}

Answer dbAppend(VM& vm, Args) {
    if (vm::DBEngine* engine = vm.dbEngine()) {
        support::Status appended = engine->Append();
        if (!appended.ok()) return appended.error();
    }
    return Value();
}

// DBCOMMIT(): the record that DBAPPEND inserted gets the fields assigned
// since, and the insert flag is cleared.
Answer dbCommit(VM& vm, Args) {
    if (SQLiteEngine* sqlite = sqliteEngine(vm)) {
        support::Status written = sqlite->CommitInsert();
        if (!written.ok()) return written.error();
    } else if (auto* inserts = dynamic_cast<vm::DBInsertState*>(vm.dbEngine())) {
        inserts->SetInserting(false);
    }
    return Value();
}

// ---------------------------------------------------------------------------
// Alias and fields
// ---------------------------------------------------------------------------

// ALIAS() and GETAREA(): the alias as stored. NOTE: GETAREA answers a text,
// not the usual array, and RESTAREA takes it back.
Answer alias(VM& vm, Args) { return runtime::NewString(vm.currentAlias()); }

Answer fieldPos(VM& vm, Args args) {
    vm::TextArg name(args, 0, kNilText);
    return Value::number(double(userFieldPos(vm, name.view())));
}

Answer fieldGet(VM& vm, Args args) {
    vm::DBEngine* engine = vm.dbEngine();
    if (!engine) return Value();
    std::string_view name = userFieldName(vm, vm::wholeArg(args, 0));
    if (name.empty()) return Value();
    support::Result<Value> value = engine->FieldGet(name);
    return value.ok() ? std::move(value.value()) : Value();
}

// FIELDPUT(nField, xValue): the cached record only, as an alias->field
// assignment; answers the value, or Nil when nothing was written.
Answer fieldPut(VM& vm, Args args) {
    vm::DBEngine* engine = vm.dbEngine();
    if (!engine) return Value();
    std::string_view name = userFieldName(vm, vm::wholeArg(args, 0));
    if (name.empty()) return Value();
    const Value& value = getArg(args, 1);
    if (!engine->FieldPut(name, value).ok()) return Value();
    return value;
}

// DBDELETE(): marks the current record deleted in the cache; like DBRECALL,
// the mark reaches the database when MSUNLOCK writes the record back.
Answer dbDelete(VM& vm, Args) {
    if (vm::DBEngine* engine = vm.dbEngine()) (void)engine->FieldPut(kDeletedColumn, runtime::NewString("*"));
    return Value();
}

Answer used(VM& vm, Args) { return Value::logical(areaInUse(vm)); }

// SELECT([cAlias]): 1, the number of the one work area, while it is in use
// (and, with an argument, under that alias or table); else 0.
Answer select(VM& vm, Args args) {
    if (!areaInUse(vm)) return Value::number(0);
    if (args.empty()) return Value::number(1);
    vm::TextArg name(args, 0, kNilText);
    std::string upper = support::upperCase(name.view());
    bool named = upper == upperAlias(vm) || upper == sqliteEngine(vm)->selectedTable();
    return Value::number(named ? 1 : 0);
}

Answer retSqlName(VM&, Args args) {
    vm::TextArg table(args, 0, kNilText);
    return runtime::NewString(support::upperCase(table.view()));
}

// ---------------------------------------------------------------------------
// Raw SQL on the work areas' database
// ---------------------------------------------------------------------------

// TCSQLEXEC(cStatement [, aBind]): the values of aBind fill the statement's
// placeholders in order.
Answer tcSqlExec(VM& vm, Args args) {
    vm::SQLEngine* sql = sqlSide(vm);
    if (!sql) return support::Error("TCSqlExec: nenhum banco de dados conectado");
    vm::TextArg statement(args, 0, kNilText);
    std::vector<Value> bound = sqlBindArguments(getArg(args, 1));
    support::Status done = sql->Exec(statement.view(), bound);
    if (!done.ok()) return done.error();
    return Value::logical(true);
}

// TCSQLQUERY(cQuery [, aBind]): one JsonObject per row, one text member per column
// (NULL reads as the empty text).
Answer tcSqlQuery(VM& vm, Args args) {
    vm::SQLEngine* sql = sqlSide(vm);
    if (!sql) return support::Error("TCSqlQuery: nenhum banco de dados conectado");
    vm::TextArg query(args, 0, kNilText);
    std::vector<Value> bound = sqlBindArguments(getArg(args, 1));
    auto rows = sql->QueryRows(query.view(), bound);
    if (!rows.ok()) return rows.error();
    std::vector<Value> objects;
    objects.reserve(rows->size());
    for (const auto& row : *rows) {
        Value object = runtime::NewObject("JsonObject");
        runtime::ObjectData& data = object.asObject();
        // QueryRows names the columns upper-cased already.
        for (const auto& [column, text] : row) data.SetProp(column, runtime::NewString(text));
        objects.push_back(std::move(object));
    }
    return runtime::NewArray(std::move(objects));
}

// ---------------------------------------------------------------------------
// Branch codes
// ---------------------------------------------------------------------------

Answer rpcSetEnv(VM& vm, Args args) {
    vm::TextArg code(args, 0, kNilText);
    return Value::logical(setActiveFilial(vm, code.view()));
}

Answer fwxFilial(VM& vm, Args args) {
    vm::TextArg table(args, 0, kNilText);
    return runtime::NewString(resolveFilial(vm, sqlSide(vm), table.view()));
}

}  // namespace

constexpr vm::NativeEntry kWorkAreaEntries[] = {
    {"DBSELECTAREA", needsDatabase<dbSelectArea>},
    {"RESTAREA", needsDatabase<dbSelectArea>},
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
    {"ALIAS", alias},
    {"GETAREA", alias},
    {"FIELDPOS", needsDatabase<fieldPos>},
    {"TCSQLEXEC", needsDatabase<tcSqlExec>},
    {"TCSQLQUERY", needsDatabase<tcSqlQuery>},
    {"RPCSETENV", rpcSetEnv},
    {"FWXFILIAL", needsDatabase<fwxFilial>},
    {"DBCLOSEAREA", answerNil},
    {"DBSETORDER", answerNil},
    {"DBDELETE", needsDatabase<dbDelete>},
    {"FIELDGET", needsDatabase<fieldGet>},
    {"FIELDPUT", needsDatabase<fieldPut>},
    {"SELECT", select},
    {"USED", used},
    {"FIELDNAME", answerEmptyText},
    {"XFILIAL", answerEmptyText},
    {"RETSQLNAME", retSqlName},
};

constinit const vm::NativeFamily kWorkAreaFamily{"db/work_areas.cpp", kWorkAreaEntries};

}  // namespace morlac::db
