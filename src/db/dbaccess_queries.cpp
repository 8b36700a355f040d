// DBAccess queries and table changes: TCSQLTOARR, TCDBINSERT, TCALTER, TCDELFILE, TCUNIQUE, DBCREATEINDEX.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/column_types.h"
#include "db/dbaccess.h"
#include "db/dbaccess_state.h"
#include "db/families.h"
#include "db/family_support.h"
#include "db/sqlite_engine.h"
#include "db/sql_connection.h"
#include "db/xbase_state.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/native.h"
#include "vm/builtin.h"

namespace morlac::db {

// The kind of the object called `name` ("table", "view", "index", "trigger"),
// matched exactly; empty when there is none or the query fails.
std::string objectType(Connection& conn, std::string_view name) {
    Value arg = newString(name);
    auto rows = query(conn, "SELECT type FROM sqlite_master WHERE name = ?", {&arg, 1});
    if (!rows.ok() || rows->rows.empty() || rows->rows.front().empty()) return {};
    return support::foldCase(rows->rows.front().front().string());
}

namespace {

// The language value as an SQL argument: Nil, logicals, texts and numbers as
// themselves (the engine binds NULL, 1/0, text, number); anything else as
// its printed text.
Value sqlArgument(const Value& raw) {
    const Value& v = raw.deref();
    if (v.isNil() || v.isLogical() || v.isString() || v.isNumber()) return v;
    return newString(v.string());
}

std::vector<Value> sqlArguments(Args args, size_t i) {
    return i < args.size() ? sqlBindArguments(args[i]) : std::vector<Value>();
}

// Replaces the elements of a by-reference array argument; nothing when the
// argument is missing or not an array.
void fillArray(Args args, size_t i, std::vector<Value> elements) {
    if (i >= args.size()) return;
    const Value& target = args[i].deref();
    if (target.isArray()) target.asArray().elements = std::move(elements);
}

// One result row per row of the answer, one text per column in order.
// Arrays are capped like every language array.
support::Result<std::vector<Value>> resultRows(OrderedRows& rows) {
    if (rows.rows.size() > runtime::ArrayData::kMaxElements)
        return support::Error("query result exceeds " + std::to_string(runtime::ArrayData::kMaxElements) + " rows");
    std::vector<Value> out;
    out.reserve(rows.rows.size());
    for (auto& row : rows.rows) out.push_back(newArray(std::move(row)));
    return out;
}

Value structRow(std::string_view name, std::string_view type, double size, double decimals) {
    return newArray({textValue(name), textValue(type), Value::number(size), Value::number(decimals)});
}

std::vector<Value> structRows(const OrderedRows& rows) {
    std::vector<Value> out;
    out.reserve(rows.columns.size());
    for (const std::string& column : rows.columns) out.push_back(structRow(column, "C", 0, 0));
    return out;
}

// Whether the SQL text holds more than one statement: something other than
// blanks and comments after a ";" that ends a statement.
bool severalStatements(std::string_view sql) {
    bool ended = false;
    for (size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end;
            continue;
        }
        if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 1;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
        if (c == ';') {
            ended = true;
            continue;
        }
        if (ended) return true;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            char close = c == '[' ? ']' : c;
            size_t end = sql.find(close, i + 1);
            // A doubled quote inside a quoted text is one quote: the scan
            // just re-enters the quoted text at the next character.
            i = end == std::string_view::npos ? sql.size() : end;
        }
    }
    return false;
}


// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

// A query's rows (one array of texts per row) and the structure of its
// columns; none, with the failure kept as the last SQL error, when the query
// fails. Success clears the last error.
struct QueryAnswer {
    std::vector<Value> structure;
    std::vector<Value> rows;
};

std::optional<QueryAnswer> runQuery(Connection& conn, std::string_view who, std::string_view sql,
                                    std::span<const Value> bound = {}) {
    auto rows = lockedQuery(conn, sql, bound);
    if (!rows.ok()) {
        setSQLErr(rows.error().message());
        return std::nullopt;
    }
    QueryAnswer answer;
    answer.structure = structRows(*rows);
    auto cells = resultRows(*rows);
    if (!cells.ok()) {
        setSQLErr(std::string(who) + ": " + cells.error().message());
        return std::nullopt;
    }
    answer.rows = std::move(cells).value();
    clearSQLErr();
    return answer;
}

Answer tcSqlToArr(VM&, Args args) {
    std::string sql = argText(args, 0);
    ConnectionPtr conn = activeConnFor("TCSqlToArr");
    if (!conn) return Value::number(-1);
    std::vector<Value> bound = sqlArguments(args, 2);
    auto answer = runQuery(*conn, "TCSqlToArr", sql, bound);
    if (!answer) return Value::number(-1);
    fillArray(args, 1, std::move(answer->rows));
    fillArray(args, 4, std::move(answer->structure));
    return Value::number(0);
}

// TCGENQRY and TCGENQRY2: the rows of the query as an array.
Value queryToArr(std::string_view sql, std::vector<Value> bound) {
    if (support::trimAsciiSpace(sql).empty()) return newArray();
    ConnectionPtr conn = activeConnFor("TCGenQry");
    if (!conn) return newArray();
    auto answer = runQuery(*conn, "TCGenQry", sql, bound);
    return answer ? newArray(std::move(answer->rows)) : newArray();
}

Answer tcGenQry(VM&, Args args) { return queryToArr(argText(args, 2), {}); }
Answer tcGenQry2(VM&, Args args) { return queryToArr(argText(args, 2), sqlArguments(args, 3)); }

Answer tcSqlPlan(VM&, Args args) {
    ConnectionPtr conn = activeConnFor("TCSqlPlan");
    if (!conn) return Value::number(-1);
    std::string sql = argText(args, 0);
    // The plan is of one statement: a text that holds more is refused rather
    // than planned in part.
    if (severalStatements(sql)) {
        setSQLErr("TCSqlPlan: only one statement can be planned");
        return Value::number(-1);
    }
    auto answer = runQuery(*conn, "TCSqlPlan", "EXPLAIN QUERY PLAN " + sql);
    if (!answer) return Value::number(-1);
    fillArray(args, 1, {newArray(std::move(answer->structure)), newArray(std::move(answer->rows))});
    return Value::number(0);
}

// ---------------------------------------------------------------------------
// Table structure and existence
// ---------------------------------------------------------------------------

Answer tcStruct(VM&, Args args) {
    std::string table = argUpper(args, 0);
    if (!validTableName(table)) return newArray();
    ConnectionPtr conn = activeConn();
    if (!conn) return newArray();
    auto rows = lockedQuery(*conn, "PRAGMA table_info(" + table + ")");
    if (!rows.ok() || rows->rows.empty()) return newArray();
    auto column = [&](std::string_view name) -> int {
        for (size_t i = 0; i < rows->columns.size(); ++i)
            if (support::equalsAsciiFold(rows->columns[i], name)) return int(i);
        return -1;
    };
    int nameAt = column("name"), typeAt = column("type"), notNullAt = column("notnull");
    auto cell = [](const std::vector<Value>& row, int at) { return at < 0 ? std::string() : row[size_t(at)].string(); };
    std::vector<Value> out;
    for (const auto& row : rows->rows) {
        std::string declared = cell(row, typeAt);
        XBaseType type = dbGenSQLiteType(declared);
        out.push_back(newArray({textValue(cell(row, nameAt)), textValue(declared), Value::logical(cell(row, notNullAt) != "1"),
                                Value::number(type.length), Value::number(type.decimals), textValue(type.letter)}));
    }
    return newArray(std::move(out));
}

// With an index name: whether that index exists on the named table (an index
// of another table does not count). Otherwise whether the table or view
// exists.
Answer tcCanOpen(VM&, Args args) {
    std::string table = argUpper(args, 0);
    std::string index = argUpper(args, 1);
    if (table.empty()) return Value::logical(false);
    ConnectionPtr conn = activeConn();
    if (!conn) return Value::logical(false);
    Value bound[] = {newString(index.empty() ? table : index), newString(table)};
    auto rows = index.empty()
                    ? lockedQuery(*conn, "SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = ?",
                                  {bound, 1})
                    : lockedQuery(*conn,
                                  "SELECT name FROM sqlite_master WHERE type='index' AND name = ? AND "
                                  "tbl_name = ? COLLATE NOCASE",
                                  {bound, 2});
    if (!rows.ok()) {
        setSQLErr(rows.error().message());
        return Value::logical(false);
    }
    return Value::logical(!rows->rows.empty());
}

Answer tcObject(VM&, Args args) {
    std::string name = argUpper(args, 0);
    if (name.empty()) return Value::logical(false);
    ConnectionPtr conn = activeConn();
    if (!conn) return Value::logical(false);
    std::lock_guard serial(conn->statements);
    return Value::logical(!objectType(*conn, name).empty());
}

// ---------------------------------------------------------------------------
// Table changes
// ---------------------------------------------------------------------------

struct ColDef {
    std::string name;
    std::string ctype;
    int64_t size = 0;
    int64_t dec = 0;
};

// A structure array (DBSTRUCT layout) by upper-case column name; rows that
// are no arrays, are short or have no name are skipped.
std::map<std::string, ColDef> structToCols(const Value& raw) {
    std::map<std::string, ColDef> cols;
    const Value& v = raw.deref();
    if (!v.isArray()) return cols;
    for (const Value& rowValue : v.asArray().elements) {
        const Value& row = rowValue.deref();
        if (!row.isArray()) continue;
        const auto& e = row.asArray().elements;
        if (e.size() < 2) continue;
        ColDef col;
        col.name = support::upperCase(e[0].deref().string());
        if (col.name.empty()) continue;
        col.ctype = support::upperCase(e[1].deref().string());
        if (e.size() >= 3) col.size = runtime::saturateInt64(runtime::toFloat(e[2].deref()));
        if (e.size() >= 4) col.dec = runtime::saturateInt64(runtime::toFloat(e[3].deref()));
        cols[col.name] = std::move(col);
    }
    return cols;
}

std::string sqlType(const ColDef& col) {
    if (col.ctype == "L") return "INTEGER";
    if (col.ctype == "N" || col.ctype == "F") {
        if (col.dec <= 0) return "NUMERIC(" + std::to_string(col.size) + ")";
        return "NUMERIC(" + std::to_string(col.size) + "," + std::to_string(col.dec) + ")";
    }
    return "TEXT";
}

Answer tcAlter(VM&, Args args) {
    std::string table = argUpper(args, 0);
    ConnectionPtr conn = activeConnFor("TCAlter");
    if (!conn) return Value::logical(false);
    if (!validTableName(table)) {
        setSQLErr("TCAlter: invalid table name: " + table);
        return Value::logical(false);
    }
    auto oldCols = structToCols(args.size() > 1 ? args[1] : Value());
    auto newCols = structToCols(args.size() > 2 ? args[2] : Value());
    for (const auto& [name, col] : newCols) {
        if (!validTableName(name)) {
            setSQLErr("TCAlter: invalid column name: " + name);
            return Value::logical(false);
        }
    }
    std::lock_guard serial(conn->statements);
    for (const auto& [name, col] : newCols) {
        if (oldCols.count(name)) continue;
        auto done = exec(*conn, "ALTER TABLE " + table + " ADD COLUMN " + name + " " + sqlType(col));
        if (!done.ok()) {
            setSQLErr(done.error().message());
            return Value::logical(false);
        }
    }
    for (const auto& [name, col] : oldCols) {
        if (newCols.count(name)) continue;
        // The old structure comes from the program: its names go in quoted.
        auto done = exec(*conn, "ALTER TABLE " + table + " DROP COLUMN " + quoteIdentifier(name));
        if (!done.ok()) {
            setSQLErr(done.error().message());
            return Value::logical(false);
        }
    }
    clearSQLErr();
    return Value::logical(true);
}

Answer tcDBInsert(VM&, Args args) {
    std::string table = argUpper(args, 0);
    std::string fieldList = argText(args, 1);
    if (table.empty() || fieldList.empty()) {
        setSQLErr("TCDBInsert - Invalid Empty Field List");
        return Value::number(-1);
    }
    ConnectionPtr conn = activeConn();
    if (!conn) {
        setSQLErr("TCDBInsert - statement ignored - No connection.");
        return Value::number(-1);
    }
    std::vector<std::string> fields;
    for (std::string_view piece : splitAll(fieldList, ',')) {
        std::string field = support::upperCase(support::trimAsciiSpace(piece));
        if (!validTableName(field)) {
            setSQLErr("TCDBInsert - Invalid Field List");
            return Value::number(-1);
        }
        fields.push_back(std::move(field));
    }
    Value data = args.size() > 2 ? args[2].deref() : Value();
    if (!data.isArray() || data.asArray().elements.empty()) {
        setSQLErr("TCDBInsert - Invalid Empty Data Array");
        return Value::number(-1);
    }
    std::string marks;
    for (size_t i = 0; i < fields.size(); ++i) marks += i ? ",?" : "?";
    // The table name is the program's: it goes in quoted.
    std::string sql = "INSERT INTO " + quoteIdentifier(table) + " (" + joined(fields, ",") + ") VALUES (" + marks + ")";
    // The rows go in as one uninterrupted run on the connection.
    std::lock_guard serial(conn->statements);
    const auto& rows = data.asArray().elements;
    for (size_t n = 0; n < rows.size(); ++n) {
        const Value& row = rows[n].deref();
        std::string rowNumber = std::to_string(n + 1);
        if (!row.isArray()) {
            setSQLErr("TCDBInsert - Unexpected Element Type ( Row " + rowNumber + " )");
            return Value::number(-1);
        }
        const auto& cells = row.asArray().elements;
        if (cells.size() != fields.size()) {
            setSQLErr("TCDBInsert - Number of columns does not match field list ( Row " + rowNumber + " )");
            return Value::number(-1);
        }
        std::vector<Value> bound;
        bound.reserve(cells.size());
        for (const Value& cell : cells) bound.push_back(sqlArgument(cell));
        auto done = exec(*conn, sql, bound);
        if (!done.ok()) {
            setSQLErr(done.error().message());
            return Value::number(-1);
        }
    }
    clearSQLErr();
    return Value::number(0);
}

Answer tcDelFile(VM&, Args args) {
    std::string name = argUpper(args, 0);
    if (!validTableName(name)) {
        setSQLErr("TCDelFile: invalid name");
        return Value::logical(false);
    }
    ConnectionPtr conn = activeConnFor("TCDelFile");
    if (!conn) return Value::logical(false);
    std::lock_guard serial(conn->statements);
    std::string kind = objectType(*conn, name);
    if (kind.empty()) {
        setSQLErr("TCDelFile: object not found: " + name);
        return Value::logical(false);
    }
    auto done = exec(*conn, std::string(kind == "view" ? "DROP VIEW " : "DROP TABLE ") + name);
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return Value::logical(false);
    }
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    conn->views.erase(name);
    s.lastSQLErr.clear();
    return Value::logical(true);
}

Answer tcUnique(VM&, Args args) {
    std::string table = argUpper(args, 0);
    ConnectionPtr conn = activeConnFor("TCUnique");
    if (!conn) return Value::number(-1);
    if (!validTableName(table)) {
        setSQLErr("TCUnique: invalid table name");
        return Value::number(-1);
    }
    std::string fieldList = argText(args, 1);
    std::string sql;
    if (!fieldList.empty()) {
        std::replace(fieldList.begin(), fieldList.end(), '+', ',');
        std::string upper = support::upperCase(fieldList);
        std::vector<std::string> columns;
        for (std::string_view piece : splitAll(upper, ',')) {
            std::string column(support::trimAsciiSpace(piece));
            if (!validTableName(column)) {
                setSQLErr("TCUnique: invalid column: " + column);
                return Value::number(-1);
            }
            columns.push_back(std::move(column));
        }
        sql = "CREATE UNIQUE INDEX IF NOT EXISTS " + table + "_UNQ ON " + table + " (" + joined(columns, ",") + ")";
    } else {
        sql = "DROP INDEX IF EXISTS " + table + "_UNQ";
    }
    support::Status done;
    {
        std::lock_guard serial(conn->statements);
        done = exec(*conn, sql);
    }
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return Value::number(-1);
    }
    clearSQLErr();
    return Value::number(0);
}

// DBCREATEINDEX(cIndex, cKey, _, [lUnique]): the index goes on the table
// behind the current work area, in the database that holds that table (the
// VM's own); every key column passes the name rule.
Answer dbCreateIndex(VM& vm, Args args) {
    std::string index = argUpper(args, 0);
    std::string key = argUpper(args, 1);
    bool unique = args.size() >= 4 && args[3].deref().isTruthy();
    if (!activeConnFor("DBCreateIndex")) return Value();
    std::string alias = support::upperCase(support::trimAsciiSpace(vm.currentAlias()));
    SQLiteEngine* sql = sqliteEngine(vm);
    if (alias.empty() || !sql) {
        setSQLErr("DBCreateIndex: no workarea");
        return Value();
    }
    std::string table = dbGenPhysTable(vm);
    if (!validTableName(index) || !validTableName(table)) {
        setSQLErr("DBCreateIndex: invalid name");
        return Value();
    }
    std::vector<std::string> columns;
    for (std::string_view piece : splitAll(key, '+')) {
        std::string column(support::trimAsciiSpace(piece));
        if (!validTableName(column)) {
            setSQLErr("DBCreateIndex: invalid name");
            return Value();
        }
        columns.push_back(std::move(column));
    }
    std::string statement = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + index + " ON " + table +
                            " (" + joined(columns, ",") + ")";
    auto done = sql->exec(statement, {});
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return Value();
    }
    clearSQLErr();
    return Value();
}

// ---------------------------------------------------------------------------
// Recorded settings and fixed answers
// ---------------------------------------------------------------------------

// TCSETFIELD(cAlias, cField, cType, nSize, nDec): recorded for the alias;
// a field of the query area open under the alias is converted at once.
Answer tcSetField(VM& vm, Args args) {
    std::string table = argText(args, 0);
    std::string field = argUpper(args, 1);
    std::string type = argUpper(args, 2);
    int64_t size = vm::wholeArg(args, 3);
    int64_t dec = vm::wholeArg(args, 4);
    bool accepted = type == "D" || type == "L" || (type == "N" && size >= 1 && size <= 18 && dec >= 0 && dec < size);
    if (accepted) {
        {
            DbaccessState& s = dbaccessState();
            std::lock_guard guard(s.mu);
            s.fieldTypes[table][field] = FieldType{type, size, dec};
        }
        dbGenConvertQueryField(vm, table, field, type, size, dec);
    }
    return Value();
}

Answer tcCommit(VM&, Args args) {
    int64_t mode = vm::wholeArg(args, 0);
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    if (mode == 1)
        ++s.commitDepth;
    else
        s.commitDepth = 0;
    return Value();
}

Answer tcSqlReplay(VM&, Args args) {
    int64_t option = vm::wholeArg(args, 0);
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    switch (option) {
        case 1: case 5: case 6: case 7: return Value::logical(true);
        case 2: s.replay = true; return Value::logical(true);
        case 3: s.replay = false; return Value::logical(true);
        case 4: return Value::logical(s.replay);
        default: return Value::logical(false);
    }
}

Answer tcSpExec(VM&, Args) {
    setSQLErr("TCSPExec - stored procedures not supported on SQLite");
    return Value();
}

Answer tcSpExist(VM&, Args) { return Value::logical(false); }
Answer tcRefresh(VM&, Args) { return Value(); }

// __SqlLiteral(value): what an embedded SQL block splices in for a value.
Answer sqlLiteralBuiltin(VM&, Args args) { return textValue(sqlLiteral(args.empty() ? Value() : args[0])); }

// __SqlExp(value): what an embedded SQL block splices in for its %Exp:value%
// marker. NOTE: a text wrapped in percent signs ("%" + cFiltro + "%") is a
// piece of SQL the program built (a WHERE fragment): it goes in as SQL text
// without the two signs, as the platform's blocks take it. Whatever that
// text holds becomes part of the statement, so a program must build it
// from its own words, not from input. Every other value goes in quoted
// (sqlLiteral), as __SqlLiteral's.
Answer sqlExpBuiltin(VM&, Args args) {
    const Value& value = args.empty() ? Value() : args[0].deref();
    if (value.isString()) {
        std::string_view text = value.stringView();
        if (text.size() >= 2 && text.front() == '%' && text.back() == '%')
            return textValue(text.substr(1, text.size() - 2));
    }
    return textValue(sqlLiteral(value));
}

}  // namespace

std::vector<Value> sqlBindArguments(const Value& raw) {
    std::vector<Value> out;
    const Value& array = raw.deref();
    if (!array.isArray()) return out;
    for (const Value& element : array.asArray().elements) out.push_back(sqlArgument(element));
    return out;
}

std::string sqlLiteral(const Value& raw) {
    const Value& v = raw.deref();
    if (v.isNil()) return "NULL";
    if (v.isLogical()) return v.asLogical() ? "'T'" : "'F'";
    if (v.isNumber()) {
        double x = v.asNumber();
        if (!std::isfinite(x)) return "NULL";
        char buffer[64];
        char* end;
        if (x == std::trunc(x) && std::fabs(x) < 9.0e15)
            end = std::to_chars(buffer, buffer + sizeof buffer, int64_t(x)).ptr;
        else
            end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
        std::string numeral(buffer, end);
        // A negative numeral after a minus sign would open a "--" comment.
        return x < 0 ? "(" + numeral + ")" : numeral;
    }
    std::string body;
    if (v.isDate()) {
        body = dateDigits(v.asDate());
    } else {
        body = v.isString() ? std::string(v.stringView()) : v.string();
    }
    std::string out = "'";
    out.reserve(body.size() + 2);
    for (char c : body) {
        out += c;
        if (c == '\'') out += '\'';
    }
    out += '\'';
    return out;
}

constexpr vm::NativeEntry kDbaccessQueriesEntries[] = {
    {"TCSETFIELD", tcSetField},
    {"TCALTER", tcAlter},
    {"TCCANOPEN", tcCanOpen},
    {"TCCOMMIT", tcCommit},
    {"TCDBINSERT", tcDBInsert},
    {"TCDELFILE", tcDelFile},
    {"TCGENQRY", tcGenQry},
    {"TCGENQRY2", tcGenQry2},
    {"TCSQLTOARR", tcSqlToArr},
    {"TCSPEXEC", tcSpExec},
    {"TCSPEXIST", tcSpExist},
    {"TCSQLPLAN", tcSqlPlan},
    {"TCSQLREPLAY", tcSqlReplay},
    {"TCSTRUCT", tcStruct},
    {"TCUNIQUE", tcUnique},
    {"TCOBJECT", tcObject},
    {"TCREFRESH", tcRefresh},
    {"DBCREATEINDEX", needsDatabase<dbCreateIndex>},
    {"__SQLLITERAL", sqlLiteralBuiltin},
    {"__SQLEXP", sqlExpBuiltin},
};

constinit const vm::NativeFamily kDbaccessQueriesFamily{"db/dbaccess_queries.cpp", kDbaccessQueriesEntries};

}  // namespace morlac::db
