// The process-wide DBAccess state (connections, last errors, settings) the DBAccess families share.
//
// Every connection owns a new, empty database file in a private folder of the
// user, made once per process (owner-only) and removed with its files when
// the connection ends and when the process exits. The state is guarded by
// one lock, never held while a statement runs; each connection additionally
// serializes its statements so that a built-in's sequence (check, then
// change) is not interleaved with another VM's.
//
// Failures are answers: no DBAccess handler returns an error. Each failure's
// message becomes the last SQL error, which TCSQLERROR answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_connection.h"
#include "runtime/value.h"
#include "support/result.h"
#include "vm/interfaces.h"

namespace morlac::db {

struct ViewMeta {
    std::string name;       // upper case
    std::string master;     // upper case
    std::string structStr;  // TCVIEWMULTI's field list as passed
    bool one2one = false;
};

struct Connection {
    int64_t id = 0;
    std::string connStr;
    std::string server;
    int64_t port = 7890;
    std::string driver;
    std::string dbsid;
    int64_t sid = 0;
    std::shared_ptr<SQLConnection> sql;
    std::string dbPath;
    std::map<std::string, ViewMeta> views;  // under the state lock
    bool inPool = false;
    std::string poolName;
    std::chrono::steady_clock::time_point poolTime;
    bool closed = false;
    // Held by a built-in for all of its statements on this connection, so
    // that several VMs sharing it never interleave a check and its change.
    std::mutex statements;
};

using ConnectionPtr = std::shared_ptr<Connection>;

struct FieldType {
    std::string cType;
    int64_t size = 0;
    int64_t precision = 0;
};

struct DbaccessState {
    std::mutex mu;
    std::map<int64_t, ConnectionPtr> conns;
    int64_t activeID = -1;
    int64_t nextID = 1;
    std::map<std::string, std::vector<int64_t>> pools;  // byte order of names
    int64_t maxMap = 25;
    std::string lastSQLErr;
    std::string lastParseErr;
    std::map<std::string, std::string> options{
        {"SETUSEROWSTAMP", "OFF"}, {"SETAUTOSTAMP", "OFF"}, {"SETMEMOINQUERY", "OFF"}, {"SETUSEROWINSDT", "OFF"},
        {"SETAUTOINSDT", "OFF"},   {"TCSOFTREFRESH", "OFF"}, {"SETAUTORECNO", "OFF"},  {"SETVIEWENABLED", "ON"}};
    std::map<std::string, std::string> params;
    std::map<std::string, std::map<std::string, FieldType>> fieldTypes;
    std::map<std::string, std::string> srvMap;
    int64_t commitDepth = 0;
    bool replay = false;
    std::string folder;  // the private folder, once made
    bool exitHookInstalled = false;
};

// The one state of the process; never destroyed, since job threads may
// still reach it while the process ends.
DbaccessState& dbaccessState();

inline bool usable(const ConnectionPtr& conn) { return conn && !conn->closed; }

// The active connection, or none.
ConnectionPtr activeConn();
// The same, keeping "<who> - no connection" as the last SQL error when there
// is none.
ConnectionPtr activeConnFor(std::string_view who);

void setSQLErr(std::string message);
inline void clearSQLErr() { setSQLErr({}); }

// Statements on a connection. Callers that run several statements hold
// `statements` themselves; lockedQuery is for a built-in's single statement.
inline support::Result<OrderedRows> query(Connection& conn, std::string_view sql,
                                              std::span<const runtime::Value> args = {}) {
    return conn.sql->queryRowsOrdered(sql, args);
}

inline support::Result<OrderedRows> lockedQuery(Connection& conn, std::string_view sql,
                                                    std::span<const runtime::Value> args = {}) {
    std::lock_guard serial(conn.statements);
    return query(conn, sql, args);
}

inline support::Status exec(Connection& conn, std::string_view sql, std::span<const runtime::Value> args = {}) {
    return conn.sql->exec(sql, args);
}

// The kind of the object called `name` ("table", "view", "index",
// "trigger"), matched exactly; empty when there is none or the query fails.
std::string objectType(Connection& conn, std::string_view name);

}  // namespace morlac::db
