// SQLConnection: one SQLite database, its statement cache and raw SQL.
//
// A DBAccess connection and a peer's chat store are SQL connections alone;
// the engine of a VM's work areas holds one and reads its tables through it
// (sqlite_engine.h).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/value.h"
#include "support/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace morlac::db {

// The table-name rule: every table, view, column and index name that goes
// into SQL text is one or more ASCII letters, digits and underscores.
bool validTableName(std::string_view name);

// The "%q" form of a name in messages: double quotes, with backslash escapes
// for quotes, backslashes and non-printable bytes.
std::string quoteForMessage(std::string_view text);

// The name as an SQL identifier: in double quotes, inner quotes doubled.
std::string quoteIdentifier(std::string_view name);
// The bare table name of a relation as an area names it ("SB1" for "SB1",
// zelvo_q_1 for temp."zelvo_q_1").
std::string bareName(std::string_view relation);

// A query's answer: its columns as the database names them, in order, and
// each row's values in that order.
struct OrderedRows {
    std::vector<std::string> columns;
    std::vector<std::vector<runtime::Value>> rows;
};

// Threads: a connection belongs to one task and takes no lock, unless it is
// marked shared (a DBAccess connection, which every VM of the process uses;
// a chat store, which the receive loop and the VMs use): each use of it then
// holds its mutex.
class SQLConnection {
public:
    // Opens (creating when missing, owner-only bits) the database at path,
    // under the rules of openSQLite.
    static support::Result<std::shared_ptr<SQLConnection>> open(const std::string& path);
    // Takes over an open database.
    explicit SQLConnection(sqlite3* db) : db_(db) {}
    ~SQLConnection() { (void)close(); }
    SQLConnection(const SQLConnection&) = delete;
    SQLConnection& operator=(const SQLConnection&) = delete;

    // Finalizes the cached statements and closes the database; nothing once
    // closed.
    support::Status close();

    // Marks a connection several tasks use at once (see above). Call before
    // it is handed to another task.
    void shareBetweenTasks() { shared_ = true; }

    // --- raw SQL ---
    // Runs the statements of a text one after another; the arguments are
    // consumed by their "?" parameters in order.
    support::Status exec(std::string_view sql, std::span<const runtime::Value> args);
    // The rows of one statement, each mapping a column name (upper case) to
    // the column's value as text.
    support::Result<std::vector<std::map<std::string, std::string>>> queryRows(std::string_view sql,
                                                                             std::span<const runtime::Value> args);
    // The same with the columns as the database names them, in order, and
    // the values as texts.
    support::Result<OrderedRows> queryRowsOrdered(std::string_view sql, std::span<const runtime::Value> args);
    // A statement of the connection's own, without arguments or rows
    // (BEGIN IMMEDIATE, COMMIT, ROLLBACK).
    support::Status control(const char* sql);

    // --- for the engine that reads its tables through the connection ---
    // Held around every use of the handle and the statement cache while the
    // connection is shared; an empty lock otherwise.
    std::unique_lock<std::mutex> lock() {
        return shared_ ? std::unique_lock<std::mutex>(mu_) : std::unique_lock<std::mutex>();
    }
    // The open database; null once closed.
    sqlite3* handle() const { return db_; }
    // A statement of the cache, reset and unbound, prepared at its first use.
    // Only statements the engine builds itself go there, so the cache is
    // bounded by the tables a program touches. Callers hold lock().
    support::Result<sqlite3_stmt*> prepare(std::string_view sql);
    // Statements an owner keeps while it needs them (a work area's ways
    // through its table), lent by the connection so that the next owner of
    // the same text (the next request of a server, the table opened again)
    // does not prepare it anew: take lends one of that text, reset and
    // unbound (prepared at its first use); give takes it back, reset, for
    // the next taker. A statement given back holds no read transaction;
    // SQLite prepares it again itself when the schema it was made for
    // changed. At most kLentKept are kept (past them the ones given back
    // longest ago go). Callers hold lock().
    support::Result<sqlite3_stmt*> take(std::string_view sql);
    void give(sqlite3_stmt* stmt);
    static constexpr size_t kLentKept = 64;

private:
    sqlite3* db_ = nullptr;
    bool shared_ = false;
    std::mutex mu_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    // Statements given back, by text, and in the order they came back.
    std::unordered_multimap<std::string_view, sqlite3_stmt*> kept_;
    std::deque<sqlite3_stmt*> keptOrder_;
};

// The start of the error of a busy database: a language error the program
// can catch (see dbError).
inline constexpr std::string_view kDatabaseBusy = "database is busy";

// The database's last error as an error; when the database was busy, the
// language error "database is busy: <SQLite's words>".
support::Error dbError(sqlite3* db);

// Binds a value for the database: Nil as NULL, a number as an integer when it
// is whole, a logical as 1/0, a date as its sortable YYYYMMDD text, a text as
// text (or as bytes for a BLOB column), anything else as its printed form.
// Answers SQLite's result code.
int bindValue(sqlite3_stmt* stmt, int index, const runtime::Value& value, bool asBlob = false);

// A statement prepared for one call and finalized when it goes.
struct OwnedStmt {
    sqlite3_stmt* stmt = nullptr;
    OwnedStmt() = default;
    OwnedStmt(const OwnedStmt&) = delete;
    OwnedStmt& operator=(const OwnedStmt&) = delete;
    ~OwnedStmt();
    sqlite3_stmt* release() { return std::exchange(stmt, nullptr); }
};

}  // namespace morlac::db
