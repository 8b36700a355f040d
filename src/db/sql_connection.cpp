// SQLConnection: names in SQL text, the statement cache, binding and raw SQL.
#include "db/sql_connection.h"

#include <sqlite3.h>

#include <algorithm>

#include "db/config.h"
#include "db/column_types.h"
#include "runtime/number_text.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/native.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
using support::Status;

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

bool validTableName(std::string_view name) {
    // The loop below would let an empty name through, so it is refused here.
    if (name.empty()) return false;
    for (char c : name) {
        // Spelled out as ASCII ranges because isalnum depends on the locale and is undefined for
        // negative chars. Every byte of a non-ASCII UTF-8 letter fails the test, as do dots,
        // blanks and quotes.
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string quoteForMessage(std::string_view text) { return support::quote(text); }

std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        // A quote inside the name is written twice so that it does not end the identifier: a"b
        // becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string bareName(std::string_view relation) {
    size_t quote = relation.find('"');
    if (quote == std::string_view::npos) return std::string(relation);
    std::string_view inner = relation.substr(quote + 1);
    // The name runs from the first quote to the last. In temp."zelvo_q_1" the first quote is at 5,
    // and the last is at 9 of what follows it, which leaves zelvo_q_1. Without a closing quote
    // rfind answers npos and the whole rest is kept. Doubled quotes inside the name stay doubled.
    return std::string(inner.substr(0, inner.rfind('"')));
}

namespace {

// The error of a failed call: a busy database (another connection kept its
// write lock past the wait) is the program's to handle, as a language error
// a TRY or BEGIN SEQUENCE catches; any other is an error of the run.
Error sqliteError(int code, const char* message) {
    // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY. Comparing the whole code would miss such variants.
    if ((code & 0xff) == SQLITE_BUSY) return vm::raiseError(std::string(kDatabaseBusy) + ": " + message);
    return Error(message);
}

}  // namespace

// Call it right after the failing call: SQLite keeps only the latest code and message of a
// connection, and another call on it may replace them.
Error dbError(sqlite3* db) { return sqliteError(sqlite3_errcode(db), sqlite3_errmsg(db)); }

// ---------------------------------------------------------------------------
// Values in and out
// ---------------------------------------------------------------------------

namespace {

// One column as the text form of the SQL operations.
std::string columnText(sqlite3_stmt* stmt, int col) {
    // The type is asked before any value is read, since SQLite leaves it undefined after a
    // conversion. NULL becomes an empty text, which the caller cannot tell from a stored empty
    // one.
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_NULL: return {};
        case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(stmt, col));
        // A REAL as a number prints (1000000, 1250000.5).
        case SQLITE_FLOAT: return runtime::numberText(sqlite3_column_double(stmt, col));
        case SQLITE_BLOB: {
            // Read as unsigned so that a byte of 255 does not print as -1. The bytes 1 and 255
            // give "[1 255]", and an empty blob gives "[]".
            const unsigned char* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, col));
            int size = sqlite3_column_bytes(stmt, col);
            std::string out = "[";
            for (int i = 0; i < size; ++i) {
                if (i) out += ' ';
                out += std::to_string(int(data[i]));
            }
            out += ']';
            return out;
        }
        default: {
            // The text is fetched before its length, because fetching it may convert the value and
            // change the byte count. Building the string by length keeps NUL bytes inside the
            // text.
            const unsigned char* text = sqlite3_column_text(stmt, col);
            return std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(stmt, col)));
        }
    }
}

}  // namespace

// Binds a value for the database: Nil as NULL, a number as an integer when it
// is whole, a logical as 1/0, a date as its sortable YYYYMMDD text, a text as
// text (or as bytes for a BLOB column), anything else as its printed form.
int bindValue(sqlite3_stmt* stmt, int index, const Value& raw, bool asBlob) {
    const Value& v = raw.deref();
    if (v.isNil()) return sqlite3_bind_null(stmt, index);
    if (v.isNumber()) {
        double x = v.asNumber();
        if (x == double(int64_t(x)) && x > -9.0e15 && x < 9.0e15) return sqlite3_bind_int64(stmt, index, int64_t(x));
        return sqlite3_bind_double(stmt, index, x);
    }
    if (v.isLogical()) return sqlite3_bind_int64(stmt, index, v.asLogical() ? 1 : 0);
    if (v.isString()) {
        std::string_view s = v.stringView();
        if (asBlob) return sqlite3_bind_blob64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT);
        return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    std::string text = v.isDate() ? dateDigits(v.asDate()) : v.string();
    // The text is a local that is gone at the return, so SQLITE_TRANSIENT is needed to make SQLite
    // take its own copy.
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

OwnedStmt::~OwnedStmt() {
    // After release() the pointer is null, and the statement is finalized by whoever took it.
    if (stmt) sqlite3_finalize(stmt);
}

namespace {

Status bindAll(sqlite3* db, sqlite3_stmt* stmt, std::span<const Value> args, size_t& next) {
    int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        // Parameters count from 1 and arguments from 0. The caller keeps next across statements:
        // if the first has two parameters and the second one, the second gets args[2]. A parameter
        // with no argument left is bound to NULL, and surplus arguments are ignored.
        int rc = next < args.size() ? bindValue(stmt, i, args[next]) : sqlite3_bind_null(stmt, i);
        ++next;
        if (rc != SQLITE_OK) return dbError(db);
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Life and the statement cache
// ---------------------------------------------------------------------------

Result<std::shared_ptr<SQLConnection>> SQLConnection::open(const std::string& path) {
    sqlite3* db = MORLAC_TRY(openSQLite(path));
    return std::make_shared<SQLConnection>(db);
}

Status SQLConnection::close() {
    auto guard = lock();
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
    for (sqlite3_stmt* stmt : keptOrder_) sqlite3_finalize(stmt);
    kept_.clear();
    keptOrder_.clear();
    if (!db_) return {};
    // Statements lent by take may still be out. sqlite3_close_v2 accepts that and frees the
    // database once the last of them is finalized, which give does when it finds the connection
    // closed.
    int rc = sqlite3_close_v2(db_);
    Status status;
    // The text comes from the code alone, as the handle is not to be asked after closing. It is
    // set to null even on failure, so a second close does nothing.
    if (rc != SQLITE_OK) status = Error(sqlite3_errstr(rc));
    db_ = nullptr;
    return status;
}

Result<sqlite3_stmt*> SQLConnection::prepare(std::string_view sql) {
    auto it = statements_.find(std::string(sql));
    if (it != statements_.end()) {
        // The cache holds one statement per text, so preparing a text again rewinds the one
        // answered before. Two walks with the same text cannot run at once through here; take is
        // for that.
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    if (!db_) return Error("sql: database is closed");
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) return dbError(db_);
    // At 256 texts the whole cache is finalized, and the new statement is then kept alone. A
    // pointer answered earlier is gone after that, so finish with it before preparing another
    // text.
    if (statements_.size() >= 256) {
        for (auto& [text, old] : statements_) sqlite3_finalize(old);
        statements_.clear();
    }
    statements_.emplace(std::string(sql), stmt);
    return stmt;
}

Result<sqlite3_stmt*> SQLConnection::take(std::string_view sql) {
    if (auto it = kept_.find(sql); it != kept_.end()) {
        sqlite3_stmt* stmt = it->second;
        kept_.erase(it);
        // The statement leaves both containers, so the taker holds it alone and a second taker of
        // the same text gets another. The search is linear over at most kLentKept entries.
        keptOrder_.erase(std::find(keptOrder_.begin(), keptOrder_.end(), stmt));
        return stmt;
    }
    if (!db_) return Error("sql: database is closed");
    sqlite3_stmt* stmt = nullptr;
    // The persistent flag tells SQLite that the statement will be held long and reused many times.
    if (sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        return dbError(db_);
    return stmt;
}

void SQLConnection::give(sqlite3_stmt* stmt) {
    if (!stmt) return;
    // The reset comes before anything else because it ends the statement's read; clearing the
    // bindings lets go of the last user's values.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!db_) {
        sqlite3_finalize(stmt);
        return;
    }
    // The statement's own copy of its text is the key while it is kept.
    kept_.emplace(std::string_view(sqlite3_sql(stmt)), stmt);
    keptOrder_.push_back(stmt);
    if (keptOrder_.size() > kLentKept) {
        sqlite3_stmt* oldest = keptOrder_.front();
        keptOrder_.pop_front();
        // Several kept statements may share one text, so the oldest is found by its pointer among
        // those with an equal key. Its entry must go before the finalize below, because the key is
        // a view into the statement's own text.
        auto range = kept_.equal_range(std::string_view(sqlite3_sql(oldest)));
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == oldest) {
                kept_.erase(it);
                break;
            }
        }
        sqlite3_finalize(oldest);
    }
}

Status SQLConnection::control(const char* sql) {
    auto guard = lock();
    if (!db_) return Error("sql: database is closed");
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    // The message is handed on before it is freed. It may be null, in which case the connection's
    // own message serves, and sqlite3_free does nothing on null.
    Error error = sqliteError(rc, message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return error;
}

// ---------------------------------------------------------------------------
// Raw SQL
// ---------------------------------------------------------------------------

Status SQLConnection::exec(std::string_view sql, std::span<const Value> args) {
    auto guard = lock();
    if (!db_) return Error("sql: database is closed");
    const char* at = sql.data();
    const char* end = sql.data() + sql.size();
    size_t next = 0;
    while (at < end) {
        // Declared inside the loop, so each statement is finalized before the next is prepared,
        // and on every early return too.
        OwnedStmt stmt;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, at, int(end - at), &stmt.stmt, &tail) != SQLITE_OK) return dbError(db_);
        // SQLite reads a text only up to a NUL byte, and stops there without
        // moving on: the rest is not read, as everywhere else.
        if (tail == at) break;
        at = tail ? tail : end;
        if (!stmt.stmt) continue;  // blank or comment
        MORLAC_TRY(bindAll(db_, stmt.stmt, args, next));
        int rc;
        // Rows are stepped over and dropped, so that a statement that answers rows still runs to
        // its end.
        while ((rc = sqlite3_step(stmt.stmt)) == SQLITE_ROW) {
        }
        // The statements before the failing one are not undone here. A caller that needs all or
        // nothing opens a transaction around the call.
        if (rc != SQLITE_DONE) return dbError(db_);
    }
    return {};
}

Result<std::vector<std::map<std::string, std::string>>> SQLConnection::queryRows(std::string_view sql,
                                                                                 std::span<const Value> args) {
    auto guard = lock();
    if (!db_) return Error("sql: database is closed");
    OwnedStmt stmt;
    // No tail is asked for, so only the first statement of the text runs and whatever follows it
    // is ignored.
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt.stmt, nullptr) != SQLITE_OK) return dbError(db_);
    std::vector<std::map<std::string, std::string>> rows;
    // A blank text or a lone comment prepares to no statement, and answers no rows rather than an
    // error.
    if (!stmt.stmt) return rows;
    size_t next = 0;
    MORLAC_TRY(bindAll(db_, stmt.stmt, args, next));
    int count = sqlite3_column_count(stmt.stmt);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const char* n = sqlite3_column_name(stmt.stmt, i);
        names.push_back(support::upperCase(n ? n : ""));
    }
    int rc;
    while ((rc = sqlite3_step(stmt.stmt)) == SQLITE_ROW) {
        std::map<std::string, std::string> row;
        // Columns whose names are equal in upper case share one entry and the last wins: SELECT 1
        // AS a, 2 AS A gives only A with "2". queryRowsOrdered keeps both.
        for (int i = 0; i < count; ++i) row[names[size_t(i)]] = columnText(stmt.stmt, i);
        rows.push_back(std::move(row));
    }
    // A failure part way answers the error alone; the rows gathered so far are dropped.
    if (rc != SQLITE_DONE) return dbError(db_);
    return rows;
}

Result<OrderedRows> SQLConnection::queryRowsOrdered(std::string_view sql, std::span<const Value> args) {
    auto guard = lock();
    if (!db_) return Error("sql: database is closed");
    OwnedStmt stmt;
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt.stmt, nullptr) != SQLITE_OK) return dbError(db_);
    OrderedRows result;
    if (!stmt.stmt) return result;
    size_t next = 0;
    MORLAC_TRY(bindAll(db_, stmt.stmt, args, next));
    int count = sqlite3_column_count(stmt.stmt);
    // The names are taken before the first step, so an answer without rows still tells its
    // columns.
    for (int i = 0; i < count; ++i) {
        const char* n = sqlite3_column_name(stmt.stmt, i);
        result.columns.emplace_back(n ? n : "");
    }
    int rc;
    while ((rc = sqlite3_step(stmt.stmt)) == SQLITE_ROW) {
        std::vector<Value> row;
        row.reserve(size_t(count));
        // Every value goes in as a string, numbers too, and NULL becomes an empty string, not Nil.
        for (int i = 0; i < count; ++i) row.push_back(runtime::newString(columnText(stmt.stmt, i)));
        result.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return dbError(db_);
    return result;
}

}  // namespace morlac::db
