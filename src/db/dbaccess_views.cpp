// DBAccess views (TCVIEWONE, TCVIEWMULTI, TCVIEW2DB, TCVIEWREN, ...) and MSPARSE's SQL preparation.
#include <cctype>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/dbaccess_state.h"
#include "db/families.h"
#include "db/family_support.h"
#include "db/sql_connection.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/builtin.h"
#include "vm/native.h"

namespace morlac::db {

namespace {

// ---------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------

void storeView(Connection& conn, ViewMeta meta) {
    // The state mutex covers the connection's view map as well as the error text, so both change
    // in one step. Callers already hold the statement lock; keep that order, statements first and
    // this mutex second.
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    std::string name = meta.name;
    // A record already kept under this name is replaced, so a stale one cannot block a view the
    // database has just accepted.
    conn.views[name] = std::move(meta);
    s.lastSQLErr.clear();
}

// What every view maker checks first: valid names, a view name not yet
// taken and an existing table. Records the failure under the built-in's name
// and answers false when a check fails. Called with the statement lock held.
bool viewCanBeMade(Connection& conn, std::string_view who, const std::string& view,
                   const std::string& table) {
    // Names go first because the callers paste them unquoted into SQL text, where an identifier
    // cannot be bound as a parameter.
    if (!validTableName(view) || !validTableName(table)) {
        setSQLErr(std::string(who) + ": invalid name");
        return false;
    }
    // An object of whatever type takes the name, so a table called the same as the new view is
    // refused too.
    if (!objectType(conn, view).empty()) {
        setSQLErr(std::string(who) + ": object already exists: " + view);
        return false;
    }
    if (objectType(conn, table) != "table") {
        setSQLErr(std::string(who) + ": table not found: " + table);
        return false;
    }
    return true;
}

// The statement lock is held from the checks through storeView, so no other holder of it can take
// the name between the check and the CREATE. The view is recorded after the database accepts it,
// which leaves the map untouched on failure.
Answer tcViewOne(VM&, Args args) {
    std::string view = argUpper(args, 0);
    std::string table = argUpper(args, 1);
    ConnectionPtr conn = activeConnFor("TCViewOne");
    if (!conn) return Value::logical(false);
    std::lock_guard serial(conn->statements);
    if (!viewCanBeMade(*conn, "TCViewOne", view, table)) return Value::logical(false);
    auto done = exec(*conn, "CREATE VIEW " + view + " AS SELECT * FROM " + table);
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return Value::logical(false);
    }
    storeView(*conn, ViewMeta{view, table, "", true});
    return Value::logical(true);
}

// The view's columns come from pairs of table and field. Tables are never
// combined without a join condition: a field list naming more than one table
// is refused instead of giving every combination of their rows.
Answer tcViewMulti(VM&, Args args) {
    std::string view = argUpper(args, 0);
    // The master is checked and recorded for tcHasView to match later; the FROM clause is built
    // from the tables named in the field list.
    std::string master = argUpper(args, 1);
    std::string fieldList = argText(args, 2);
    ConnectionPtr conn = activeConnFor("TCViewMulti");
    if (!conn) return Value::logical(false);
    std::lock_guard serial(conn->statements);
    if (!viewCanBeMade(*conn, "TCViewMulti", view, master)) return Value::logical(false);
    std::vector<std::string_view> pieces = splitAll(fieldList, ',');
    // Splitting an empty text gives one empty piece, so an empty list fails here as an odd count.
    // So does a trailing comma: "SA1,A1_COD," gives three pieces.
    if (pieces.size() % 2 != 0) {
        setSQLErr("TCViewMulti: invalid cStruct");
        return Value::logical(false);
    }
    std::vector<std::string> items;
    std::set<std::string> tables, fields;
    for (size_t i = 0; i < pieces.size(); i += 2) {
        std::string table = support::upperCase(support::trimAsciiSpace(pieces[i]));
        std::string field = support::upperCase(support::trimAsciiSpace(pieces[i + 1]));
        if (!validTableName(table) || !validTableName(field)) {
            setSQLErr("TCViewMulti: invalid table/field name");
            return Value::logical(false);
        }
        // The set doubles as a cache: a table named in several pairs is looked up in the database
        // once.
        if (!tables.count(table) && objectType(*conn, table) != "table") {
            setSQLErr("TCViewMulti: table not found: " + table);
            return Value::logical(false);
        }
        // Fields must differ across the whole list, whatever their table, because the bare field
        // name becomes the view's column name. "SA1,COD,SB1,COD" is therefore refused for COD
        // before the join check is reached.
        if (!fields.insert(field).second) {
            setSQLErr("TCViewMulti: duplicated field: " + field);
            return Value::logical(false);
        }
        items.push_back(table + "." + field + " AS " + field);
        tables.insert(table);
    }
    std::vector<std::string> tableList(tables.begin(), tables.end());  // byte order
    // At least one pair has been read by now, so past this check the list holds exactly one table.
    if (tableList.size() > 1) {
        setSQLErr("TCViewMulti: no join condition for tables: " + joined(tableList, ", "));
        return Value::logical(false);
    }
    // With view V and the list "sa1, a1_cod, SA1, A1_NOME" the statement is CREATE VIEW V AS
    // SELECT SA1.A1_COD AS A1_COD, SA1.A1_NOME AS A1_NOME FROM SA1.
    auto done = exec(*conn, "CREATE VIEW " + view + " AS SELECT " + joined(items, ", ") + " FROM " +
                                joined(tableList, ", "));
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return Value::logical(false);
    }
    storeView(*conn, ViewMeta{view, master, fieldList, false});
    return Value::logical(true);
}

// Copies the rows the view gives now into a new table. Later changes to the view's source do not
// reach that table, and the view and its record stay as they were.
Answer tcView2DB(VM&, Args args) {
    std::string view = argUpper(args, 0);
    std::string table = argUpper(args, 1);
    ConnectionPtr conn = activeConnFor("TCView2DB");
    if (!conn) return Value::logical(false);
    if (!validTableName(view) || !validTableName(table)) {
        setSQLErr("TCView2DB: invalid name");
        return Value::logical(false);
    }
    std::lock_guard serial(conn->statements);
    if (objectType(*conn, view) != "view") {
        setSQLErr("TCView2DB: view not found: " + view);
        return Value::logical(false);
    }
    if (!objectType(*conn, table).empty()) {
        setSQLErr("TCView2DB: table already exists: " + table);
        return Value::logical(false);
    }
    auto done = exec(*conn, "CREATE TABLE " + table + " AS SELECT * FROM " + view);
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return Value::logical(false);
    }
    clearSQLErr();
    return Value::logical(true);
}

// What follows the view's name in its stored definition ("CREATE VIEW name
// [(columns)] AS select"): the optional column list and the query. Empty
// when the text has another shape.
std::string_view viewDefinitionTail(std::string_view sql) {
    // Both lambdas move this one cursor. It never passes the end of the text, which keeps the
    // unsigned subtraction in word from wrapping.
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < sql.size() && (sql[at] == ' ' || sql[at] == '\t' || sql[at] == '\n' || sql[at] == '\r')) ++at;
    };
    auto word = [&](std::string_view expected) {
        skipSpace();
        if (sql.size() - at < expected.size() || !support::equalsAsciiFold(sql.substr(at, expected.size()), expected))
            return false;
        size_t end = at + expected.size();
        // The match must end at a word boundary, so a view named IFX is not read as IF followed by
        // X.
        if (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) return false;
        at = end;
        return true;
    };
    if (!word("CREATE") || !word("VIEW")) return {};
    size_t mark = at;
    // A partial match has already moved the cursor, so it goes back to the mark. This keeps a view
    // whose own name is IF readable.
    if (!(word("IF") && word("NOT") && word("EXISTS"))) at = mark;
    skipSpace();
    if (at >= sql.size()) return {};
    char open = sql[at];
    if (open == '"' || open == '`' || open == '[') {
        char close = open == '[' ? ']' : open;
        ++at;
        while (true) {
            size_t end = sql.find(close, at);
            if (end == std::string_view::npos) return {};
            at = end + 1;
            // For the name "A""B" the first closing quote is followed by another, so the search
            // resumes after the pair and stops behind B. Square brackets have no such doubling.
            if (close != ']' && at < sql.size() && sql[at] == close) {
                ++at;  // a doubled quote inside the name
                continue;
            }
            break;
        }
    } else {
        size_t start = at;
        // Bytes from 0x80 up count as name characters, so UTF-8 names are passed over whole. The
        // cast matters because isalnum is undefined for negative char values.
        while (at < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[at])) || sql[at] == '_' ||
                                   sql[at] == '$' || static_cast<unsigned char>(sql[at]) >= 0x80))
            ++at;
        if (at == start) return {};
    }
    // The result points into the caller's text, which must outlive it. It is also empty when
    // nothing follows the name, which renameView reports as an unreadable definition.
    return sql.substr(at);
}

// SQLite cannot rename a view: the view is made again under the new name
// from its stored definition and the old one dropped, both or neither.
support::Status renameView(Connection& conn, const std::string& from, const std::string& to) {
    Value name = newString(from);
    auto rows = query(conn, "SELECT sql FROM sqlite_master WHERE type = 'view' AND name = ?", {&name, 1});
    if (!rows.ok()) return rows.error();
    if (rows->rows.empty() || rows->rows.front().empty()) return support::Error("TCViewRen: view not found: " + from);
    std::string definition = rows->rows.front().front().string();
    std::string_view tail = viewDefinitionTail(definition);
    if (tail.empty()) return support::Error("TCViewRen: cannot read the definition of " + from);
    // A savepoint, unlike BEGIN, also works inside a transaction that is already open. The
    // definition was read beforehand because the DROP removes it from sqlite_master.
    MORLAC_TRY(exec(conn, "SAVEPOINT TCVIEWREN"));
    support::Status done = exec(conn, "DROP VIEW " + from);
    // If the new name is already taken this CREATE fails, and the rollback below brings the old
    // view back. For V1 defined as "CREATE VIEW V1 AS SELECT * FROM SA1", the tail starts at the
    // blank before AS and follows the new name.
    if (done.ok()) done = exec(conn, "CREATE VIEW " + to + " " + std::string(tail));
    // ROLLBACK TO undoes the work but leaves the savepoint open, so a RELEASE must follow. Their
    // own results are dropped so that the first error is the one reported.
    if (!done.ok()) {
        (void)exec(conn, "ROLLBACK TO TCVIEWREN");
        (void)exec(conn, "RELEASE TCVIEWREN");
        return done;
    }
    // When this savepoint is the outermost one, its RELEASE commits, so the rename has succeeded
    // only if this statement does.
    return exec(conn, "RELEASE TCVIEWREN");
}

Answer tcViewRen(VM&, Args args) {
    std::string from = argUpper(args, 0);
    std::string to = argUpper(args, 1);
    ConnectionPtr conn = activeConnFor("TCViewRen");
    if (!conn) return Value::logical(false);
    if (!validTableName(from) || !validTableName(to)) {
        setSQLErr("TCViewRen: invalid name");
        return Value::logical(false);
    }
    std::lock_guard serial(conn->statements);
    if (objectType(*conn, from) != "view") {
        setSQLErr("TCViewRen: view not found: " + from);
        return Value::logical(false);
    }
    // The database is renamed first; on failure the function leaves before touching the map, so
    // the record keeps the old name along with the view.
    auto done = renameView(*conn, from, to);
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return Value::logical(false);
    }
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    // A view that was not made through these built-ins has no record here, and its rename still
    // succeeds. A record that exists keeps its master, so tcHasView lists the view under the new
    // name.
    if (auto it = conn->views.find(from); it != conn->views.end()) {
        ViewMeta meta = std::move(it->second);
        conn->views.erase(it);
        meta.name = to;
        conn->views[to] = std::move(meta);
    }
    s.lastSQLErr.clear();
    return Value::logical(true);
}

// Answers from the recorded map without asking the database, so a view made by other means is not
// found here although tcIsView can see it.
Answer tcViewStruct(VM&, Args args) {
    std::string view = argUpper(args, 0);
    ConnectionPtr conn = activeConnFor("TCViewStruct");
    if (!conn) return Value::logical(false);
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    if (!conn->views.count(view)) {
        s.lastSQLErr = "TCViewStruct: view not found: " + view;
        return Value::logical(false);
    }
    s.lastSQLErr.clear();
    return Value::logical(true);
}

// Lists the recorded views whose master is the given table. Without a connection the answer is an
// empty array, so the caller gets an array either way.
Answer tcHasView(VM&, Args args) {
    std::string table = argUpper(args, 0);
    ConnectionPtr conn = activeConn();
    if (!conn) return newArray();
    std::vector<Value> names;
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    for (const auto& [name, meta] : conn->views)  // byte order of names
        if (meta.master == table) names.push_back(textValue(name));
    return newArray(std::move(names));
}

// Asks the database itself, under the statement lock, so the answer does not depend on which views
// storeView recorded.
Answer tcIsView(VM&, Args args) {
    std::string name = argUpper(args, 0);
    if (name.empty()) return Value::logical(false);
    ConnectionPtr conn = activeConn();
    if (!conn) return Value::logical(false);
    std::lock_guard serial(conn->statements);
    return Value::logical(objectType(*conn, name) == "view");
}

// ---------------------------------------------------------------------------
// SQL parsing
// ---------------------------------------------------------------------------

bool parseTarget(std::string_view upper) {
    // The comparison is exact, so the caller has to pass the name trimmed and in upper case, as
    // parseSQL does.
    for (std::string_view name : {"INFORMIX", "DB2", "ORACLE", "SYBASE", "MSSQL", "MYSQL", "POSTGRES", "POSTGRESQL"})
        if (upper == name) return true;
    return false;
}

// The prepared text, or the error text (prepared empty). Only batch
// separator lines ("go") are removed; nothing is translated.
std::pair<std::string, std::string> parseSQL(std::string_view rawSQL, std::string_view rawTarget) {
    std::string_view sql = support::trimAsciiSpace(rawSQL);
    if (sql.empty()) return {"", "MSParse: SQL vazio"};
    std::string target = support::upperCase(support::trimAsciiSpace(rawTarget));
    if (target.empty() || !parseTarget(target))
        return {"", "MSParse: banco de destino invalido: " + std::string(rawTarget)};
    std::string out;
    bool first = true;
    for (std::string_view line : splitAll(sql, '\n')) {
        // The whole trimmed line must be the separator: "  GO " is dropped, while "go 5" stays.
        if (support::equalsAsciiFold(support::trimAsciiSpace(line), "go")) continue;
        // The flag, not an empty result, decides whether a newline is due. For "go", a blank line
        // and "SELECT 1", the blank line is the first one kept, and the result is a newline
        // followed by "SELECT 1".
        if (!first) out += '\n';
        out += line;
        first = false;
    }
    // Text made of separator lines alone ends here with both parts empty. That counts as success,
    // so msParseFull answers 1 while msParse answers an empty text.
    return {out, ""};
}

std::pair<std::string, std::string> parseAndRecord(Args args) {
    // The argument strings are temporaries that live until this statement ends. parseSQL works on
    // views of them but returns strings of its own, so nothing dangles.
    auto result = parseSQL(argText(args, 0), argText(args, 1));
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    // Written on success as well, so a good parse clears the previous failure and msParseError
    // reports on the latest call.
    s.lastParseErr = result.second;
    return result;
}

Answer msParse(VM&, Args args) { return textValue(parseAndRecord(args).first); }

// Runs the same parse as msParse and records its error the same way, but answers 1 or 0 from the
// error text instead of giving the prepared SQL.
Answer msParseFull(VM&, Args args) { return Value::number(parseAndRecord(args).second.empty() ? 1 : 0); }

Answer msParseError(VM&, Args) {
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    return textValue(s.lastParseErr);
}

}  // namespace

// The handlers sit in the unnamed namespace, so other source files reach them through this table;
// a new built-in needs an entry here.
constexpr vm::NativeEntry kDbaccessViewsEntries[] = {
    {"TCVIEWONE", tcViewOne},
    {"TCVIEWMULTI", tcViewMulti},
    {"TCVIEW2DB", tcView2DB},
    {"TCVIEWREN", tcViewRen},
    {"TCVIEWSTRUCT", tcViewStruct},
    {"TCHASVIEW", tcHasView},
    {"TCISVIEW", tcIsView},
    {"MSPARSE", msParse},
    {"MSPARSEFULL", msParseFull},
    {"MSPARSEERROR", msParseError},
};

// constinit makes the compiler reject run-time initialization, so a registrar can read the family
// during start-up whatever the order of static initialization. The extern declaration in
// families.h gives this const object external linkage.
constinit const vm::NativeFamily kDbaccessViewsFamily{"db/dbaccess_views.cpp", kDbaccessViewsEntries};

}  // namespace morlac::db
