// xBase tables: DBCREATE, DBUSEAREA, DBSTRUCT, SQL into a work area, table copies, alias changes, DBCLOSEALL.
#include <algorithm>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "db/families.h"
#include "db/family_support.h"
#include "db/padded_columns.h"
#include "db/sqlite_engine.h"
#include "db/xbase_state.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/builtin.h"
#include "vm/native.h"

namespace morlac::db {

namespace {

// ---------------------------------------------------------------------------
// Tables: DBCREATE, DBUSEAREA, DBSTRUCT
// ---------------------------------------------------------------------------

// The column type of an xBase structure row; empty when the row is refused.
// Texts and dates compare without their trailing blanks (padded_columns.h).
std::string columnType(const std::string& letter, int64_t length, int64_t decimals) {
    if (letter == "C" || letter == "M") return "TEXT " + std::string(kPaddedCollation);
    // NOTE: dates are declared "DATE TEXT": stored as text (YYYYMMDD), read
    // back as dates, and still seen as type D by the structure built-ins.
    if (letter == "D") return "DATE TEXT " + std::string(kPaddedCollation);
    if (letter == "L") return "INTEGER";
    if (letter == "N") {
        if (length == 1 && decimals != 0) return {};
        if (length > 1 && length < decimals + 2) return {};
        return decimals >= 1 ? "REAL" : "INTEGER";
    }
    return {};
}

Result<Value> dbCreate(VM& vm, Args args) {
    std::string name = support::upperCase(support::trimAsciiSpace(argText(args, 0)));
    if (name.empty() || !validTableName(name) || name == "DATA") return Value();
    if (args.size() < 2 || !args[1].deref().isArray()) return Value();
    std::vector<std::string> definitions;
    bool refused = false;
    for (const Value& rowValue : args[1].deref().asArray().elements) {
        const Value& row = rowValue.deref();
        if (!row.isArray() || row.asArray().elements.size() < 4) return Value();
        const auto& e = row.asArray().elements;
        std::string field = support::upperCase(support::trimAsciiSpace(e[0].string()));
        std::string letter = support::upperCase(support::trimAsciiSpace(e[1].string()));
        int64_t length = runtime::saturateInt64(runtime::toFloat(e[2]));
        int64_t decimals = runtime::saturateInt64(runtime::toFloat(e[3]));
        if (field.empty() || !validTableName(field) || field == "DATA") return Value();
        if (field.size() > 10) field.resize(10);
        std::string type = letter.size() == 1 ? columnType(letter, length, decimals) : std::string();
        if (type.empty()) {
            refused = true;
            continue;
        }
        definitions.push_back(quoteIdentifier(field) + " " + type);
    }
    if (refused) return Value();
    SQLiteEngine* sql = sqliteEngine(vm);
    if (!sql) return Value();
    std::string statement = "CREATE TABLE IF NOT EXISTS " + quoteIdentifier(name) +
                            " (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ' " +
                            std::string(kPaddedCollation);
    for (const std::string& d : definitions) statement += ", " + d;
    statement += ")";
    if (!sql->exec(statement, {}).ok()) return Value();
    dbGenNameArea(vm, name, name);
    // Selected, not opened: the table stands on its first live record when
    // the program first uses it (or selects it), whatever it holds by then.
    if (sql->selectCreated(name).ok()) vm.setCurrentAlias(name);
    return Value();
}

// Whether a table argument is the text of a query rather than a table's name.
bool queryText(std::string_view text) {
    std::string_view trimmed = support::trimAsciiSpace(text);
    auto startsWith = [&](std::string_view word) {
        return trimmed.size() > word.size() && support::equalsAsciiFold(trimmed.substr(0, word.size()), word) &&
               !validTableName(trimmed.substr(word.size(), 1));
    };
    return startsWith("SELECT") || startsWith("WITH");
}

// Opens a query's rows as the work area of an alias (upper case), which
// becomes current; the alias's query area open before is replaced. Fails
// with the database's error.
Answer openQueryArea(VM& vm, const std::string& alias, std::string_view sql, const std::string& driver) {
    if (!validTableName(alias)) return support::Error("invalid alias: " + quoteForMessage(alias));
    SQLiteEngine* engine = sqliteEngine(vm);
    if (!engine) return Value();
    support::Status opened = engine->openQuery(alias, sql);
    if (!opened.ok()) return opened.error();
    dbGenNameQuery(vm, alias);
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        if (!driver.empty()) state.rdds[alias] = driver;
    }
    vm.setCurrentAlias(alias);
    return Value();
}

// DBUSEAREA(lNew, cDriver, cTable, cAlias, lShared, lReadOnly): the table of
// that name, or the rows of a query given as its text (TCGENQRY gives it
// there), opened under the alias (the table's name when none) and current.
Result<Value> dbUseArea(VM& vm, Args args) {
    std::string table = argUpper(args, 2);
    std::string alias = argUpper(args, 3);
    std::string driver = support::upperCase(support::trimAsciiSpace(argText(args, 1)));
    if (queryText(argText(args, 2))) return openQueryArea(vm, alias, argText(args, 2), driver);
    // NOTE: a table name that breaks the name rule is refused before
    // anything is stored, with or without an engine.
    if (!validTableName(table)) return Value();
    std::string key = alias.empty() ? table : alias;
    if (SQLiteEngine* engine = sqliteEngine(vm)) {
        if (!engine->useTable(key, table).ok()) return Value();
    }
    dbGenNameArea(vm, key, table);
    if (!driver.empty()) {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        state.rdds[key] = driver;
    }
    vm.setCurrentAlias(key);
    dbGenSyncOrder(vm);
    return Value();
}

// __SQLAREA(alias, cQuery): an embedded SQL block's finished query opened
// as the work area of the alias its block names (a variable's value, or a
// quoted name).
Answer sqlArea(VM& vm, Args args) {
    const Value& alias = getArg(args, 0).deref();
    if (!alias.isString()) return support::Error("invalid alias: " + quoteForMessage(alias.string()));
    return openQueryArea(vm, support::upperCase(support::trimAsciiSpace(alias.stringView())), argText(args, 1), "TOPCONN");
}

// __QUERYTEXT(_, _, cQuery): TCGENQRY written as DBUSEAREA's table argument
// stands for the text of its query, whose rows DBUSEAREA then opens.
Answer queryTextOf(VM&, Args args) { return textValue(argText(args, 2)); }

// The structure of a query's area: its columns, typed as WorkArea::fieldType
// gives them.
Value queryStructure(WorkArea& area) {
    std::vector<Value> fields;
    for (size_t slot = 0; slot < area.columns().size(); ++slot) {
        XBaseType type = area.fieldType(slot);
        fields.push_back(runtime::newArray({textValue(area.columns()[slot].name), textValue(type.letter),
                                            Value::number(type.length), Value::number(type.decimals)}));
    }
    return runtime::newArray(std::move(fields));
}

Result<Value> dbStruct(VM& vm, Args) {
    if (WorkArea* area = currentArea(vm); area && area->query()) return queryStructure(*area);
    std::string table = dbGenPhysTable(vm);
    SQLiteEngine* sql = sqliteEngine(vm);
    if (!sql || !validTableName(table)) return Value();
    auto rows = dbGenTableInfo(*sql, table);
    if (!rows.ok()) return Value();
    std::map<std::string, bool> active;
    bool hasActive = false;
    {
        std::string alias = upperAlias(vm);
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        if (auto it = state.activeFlds.find(alias); it != state.activeFlds.end()) {
            active = it->second;
            hasActive = true;
        }
    }
    std::vector<Value> fields;
    for (const auto& row : *rows) {
        std::string name = dbGenColumnName(row);
        // NOTE: the structure lists the program's fields only; the hidden
        // columns stay reachable by name.
        if (isHiddenColumn(name)) continue;
        if (hasActive) {
            auto flag = active.find(name);
            if (flag != active.end() && !flag->second) continue;
        }
        XBaseType type = dbGenSQLiteType(dbGenCell(row, "TYPE"));
        fields.push_back(runtime::newArray(
            {textValue(name), textValue(type.letter), Value::number(type.length), Value::number(type.decimals)}));
    }
    return runtime::newArray(std::move(fields));
}

// ---------------------------------------------------------------------------
// SQL execution, table copy, alias changes
// ---------------------------------------------------------------------------

// Tables that DBSQLEXEC made from a query, recorded in the database itself so
// a later run may replace them too; no other table is ever dropped.
constexpr std::string_view kResultRegistry = "ZELVO_DBSQLEXEC_TABLES";

bool tableExists(SQLiteEngine& sql, const std::string& name) {
    auto rows = sql.queryRows("SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = ? COLLATE NOCASE",
                              std::span<const Value>(std::vector<Value>{textValue(name)}));
    return rows.ok() && !rows->empty();
}

bool madeByQuery(SQLiteEngine& sql, const std::string& name) {
    auto rows = sql.queryRows("SELECT NAME FROM " + std::string(kResultRegistry) + " WHERE NAME = ?",
                              std::span<const Value>(std::vector<Value>{textValue(name)}));
    return rows.ok() && !rows->empty();
}

// Replaces the alias's table by the query's result: the result is built under
// a temporary name first, so a failing query leaves the old table, and a
// query over the old table reads it as it was.
bool replaceWithQuery(SQLiteEngine& sql, const std::string& alias, std::string_view query) {
    if (tableExists(sql, alias) && !madeByQuery(sql, alias)) return false;
    std::string target = quoteIdentifier(alias);
    std::string staging = quoteIdentifier(alias + "_ZELVO_NEW");
    if (!sql.exec("SAVEPOINT dbsqlexec", {}).ok()) return false;
    auto undo = [&] {
        (void)sql.exec("ROLLBACK TO dbsqlexec", {});
        (void)sql.exec("RELEASE dbsqlexec", {});
        return false;
    };
    std::string registry = std::string(kResultRegistry);
    std::vector<Value> name{textValue(alias)};
    if (!sql.exec("DROP TABLE IF EXISTS " + staging, {}).ok()) return undo();
    if (!sql.exec("CREATE TABLE " + staging + " AS " + std::string(query), {}).ok()) return undo();
    if (!sql.exec("DROP TABLE IF EXISTS " + target, {}).ok()) return undo();
    if (!sql.exec("ALTER TABLE " + staging + " RENAME TO " + target, {}).ok()) return undo();
    if (!sql.exec("CREATE TABLE IF NOT EXISTS " + registry + " (NAME TEXT PRIMARY KEY)", {}).ok()) return undo();
    if (!sql.exec("INSERT OR IGNORE INTO " + registry + " (NAME) VALUES (?)", name).ok()) return undo();
    return sql.exec("RELEASE dbsqlexec", {}).ok() || undo();
}

Result<Value> dbSqlExec(VM& vm, Args args) {
    std::string alias = argUpper(args, 0);
    std::string statement(support::trimAsciiSpace(argText(args, 1)));
    SQLiteEngine* sql = sqliteEngine(vm);
    if (!sql) return Value::logical(false);
    bool query = statement.size() >= 6 && support::upperCase(statement.substr(0, 6)) == "SELECT";
    if (!query) return Value::logical(sql->exec(statement, {}).ok());
    if (alias.empty() || !validTableName(alias)) return Value::logical(false);
    if (!replaceWithQuery(*sql, alias, statement)) return Value::logical(false);
    if (!sql->useTable(alias, alias).ok()) return Value::logical(false);
    dbGenNameArea(vm, alias, alias);
    vm.setCurrentAlias(alias);
    return Value::logical(true);
}

Result<Value> dbSqlPlan(VM& vm, Args args) {
    SQLiteEngine* sql = sqliteEngine(vm);
    if (!sql) return Value::logical(false);
    auto rows = sql->queryRows("EXPLAIN QUERY PLAN " + argText(args, 0), {});
    if (!rows.ok()) return Value::logical(false);
    if (args.size() >= 3 && args[2].deref().isArray()) {
        std::vector<Value> plan;
        plan.push_back(runtime::newArray({textValue("id"), textValue("parent"), textValue("notused"), textValue("detail")}));
        for (const auto& row : *rows) {
            plan.push_back(runtime::newArray({Value::number(strFloat(dbGenCell(row, "ID"))),
                                              Value::number(strFloat(dbGenCell(row, "PARENT"))),
                                              Value::number(strFloat(dbGenCell(row, "NOTUSED"))),
                                              textValue(dbGenCell(row, "DETAIL"))}));
        }
        args[2].deref().asArray().elements = std::move(plan);
    }
    return Value::logical(true);
}

Result<Value> dbTblCopy(VM& vm, Args args) {
    std::string source = argUpper(args, 0);
    std::string target = argUpper(args, 1);
    SQLiteEngine* sql = sqliteEngine(vm);
    if (!sql || !validTableName(source) || !validTableName(target)) return Value::logical(false);
    std::vector<std::string> from = dbGenColumns(vm, source);
    std::vector<std::string> to = dbGenColumns(vm, target);
    if (from.empty() || to.empty()) return Value::logical(false);
    std::string list;
    for (const std::string& c : from) {
        if (c == kRecnoColumn || !validTableName(c)) continue;
        if (std::find(to.begin(), to.end(), c) == to.end()) continue;
        if (!list.empty()) list += ", ";
        list += quoteIdentifier(c);
    }
    if (list.empty()) return Value::logical(false);
    std::string statement = "INSERT INTO " + quoteIdentifier(target) + " (" + list + ") SELECT " + list + " FROM " +
                            quoteIdentifier(source);
    return Value::logical(sql->exec(statement, {}).ok());
}

template <class Map>
void moveEntry(Map& map, const std::string& from, const std::string& to) {
    auto it = map.find(from);
    if (it == map.end()) return;
    auto value = std::move(it->second);
    map.erase(it);
    map[to] = std::move(value);
}

Result<Value> dbChangeAlias(VM& vm, Args args) {
    std::string from = argUpper(args, 0);
    std::string to = argUpper(args, 1);
    if (from.empty() || to.empty() || !validTableName(to)) return Value();
    if (SQLiteEngine* engine = sqliteEngine(vm)) {
        engine->renameArea(from, to);
        dbGenForgetOrders(vm);
    }
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        if (upperAlias(vm) == from) vm.setCurrentAlias(to);
        moveEntry(state.physTable, from, to);
        moveEntry(state.orders, from, to);
        moveEntry(state.activeOrder, from, to);
        moveEntry(state.nicknames, from, to);
        moveEntry(state.locked, from, to);
        moveEntry(state.activeFlds, from, to);
        moveEntry(state.filters, from, to);
        moveEntry(state.filterCBs, from, to);
        moveEntry(state.rdds, from, to);
        moveEntry(state.keyExprs, from, to);
    }
    return Value();
}

Result<Value> dbCloseAll(VM& vm, Args) {
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        state.orders.clear();
        state.activeOrder.clear();
        state.nicknames.clear();
        state.locked.clear();
        state.activeFlds.clear();
        state.physTable.clear();
        state.filters.clear();
        state.filterCBs.clear();
        state.fileLocks.clear();
        state.rdds.clear();
        state.keyExprs.clear();
        state.netErr = false;
    }
    vm.setCurrentAlias("");
    dbGenForgetOrders(vm);
    if (SQLiteEngine* engine = sqliteEngine(vm)) {
        engine->clearAreaOrders();
        engine->clearAreaFilters();
        (void)engine->closeAll();
    }
    return Value();
}

// DBCOMMITALL(): the records DBAPPEND added in every area, written.
Result<Value> dbCommitAll(VM& vm, Args) {
    if (SQLiteEngine* engine = sqliteEngine(vm)) {
        support::Status written = engine->commitAll();
        if (!written.ok()) return written.error();
    }
    return Value();
}

Result<Value> dbGoTo(VM& vm, Args args) {
    if (WorkArea* area = currentArea(vm)) (void)area->goTo(vm::wholeArg(args, 0));
    return Value();
}

Result<Value> dbInInsert(VM& vm, Args) {
    WorkArea* area = currentArea(vm);
    return Value::logical(area && area->inInsert());
}

}  // namespace

constexpr vm::NativeEntry kTablesEntries[] = {
    {"DBCREATE", needsDatabase<dbCreate>},
    {"DBUSEAREA", needsDatabase<dbUseArea>},
    {"DBSTRUCT", needsDatabase<dbStruct>},
    {"DBSQLEXEC", needsDatabase<dbSqlExec>},
    {"DBSQLPLAN", needsDatabase<dbSqlPlan>},
    {"DBTBLCOPY", needsDatabase<dbTblCopy>},
    {"DBCHANGEALIAS", dbChangeAlias},
    {"DBCLOSEALL", dbCloseAll},
    {"DBCOMMITALL", needsDatabase<dbCommitAll>},
    {"DBGOTO", needsDatabase<dbGoTo>},
    {"DBININSERT", needsDatabase<dbInInsert>},
    {"__SQLAREA", needsDatabase<sqlArea>},
    {"__QUERYTEXT", queryTextOf},
};

constinit const vm::NativeFamily kTablesFamily{"db/tables.cpp", kTablesEntries};

}  // namespace morlac::db
