// DBAccess emulation: TCLINK connections over private SQLite databases, the
// TC* queries and table changes, the connection configuration, views and
// MSPARSE.
//
// Every connection owns a new, empty database file in a private folder of the
// user, made once per process (owner-only) and removed with its files when
// the connection ends and when the process exits. The process-wide record of
// connections and settings is guarded by one lock, never held while a
// statement runs; each connection additionally serializes its statements so
// that a built-in's sequence (check, then change) is not interleaved with
// another VM's.
//
// Failures are answers: no handler here returns an error. Each failure's
// message becomes the last SQL error, which TCSQLERROR answers.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"
#include "db/dbaccess.h"
#include "db/families.h"
#include "db/sqlite_engine.h"
#include "db/xbase_state.h"
#include "support/unicode.h"
#include "vm/interfaces.h"
#include "vm/native.h"
#include "vm/process_state.h"
#include "vm/vm.h"

namespace morlac::db {

namespace {

using runtime::NewArray;
using runtime::NewString;
using runtime::Value;
using vm::Answer;
using vm::Args;
using vm::VM;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Checking the lengths first keeps b[i] in range in the loop below and settles most mismatches
    // without reading a byte.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (support::asciiUpper(a[i]) != support::asciiUpper(b[i])) return false;
    return true;
}

// Cuts at each separator and keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty piece, so the result is never empty. The pieces are views into text, so the
// string behind it must outlive them; callers keep it in a named local for that reason.
std::vector<std::string_view> splitAll(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Puts the separator between items only: "A" and "B" with "," give "A,B", one item comes back
// unchanged and an empty list gives the empty text. Nothing is quoted here, so callers check or
// quote names before they join them into SQL.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// Argument i as text: its printed form when passed ("Nil" for an explicit
// Nil), the empty text when the call passed fewer.
std::string argText(Args args, size_t i) { return i < args.size() ? args[i].deref().String() : std::string(); }
std::string argUpper(Args args, size_t i) { return support::upperCase(argText(args, i)); }
// Separates "not passed or passed as Nil" from a real value. argText cannot do this, because it
// prints an explicit Nil as text. TCUNLINK and TCISCONNECTED use it to fall back to the active
// connection.
bool argGiven(Args args, size_t i) { return i < args.size() && !args[i].deref().isNil(); }

Value text(std::string_view s) { return NewString(s); }
Value number(double x) { return Value::number(x); }
Value logical(bool b) { return Value::logical(b); }
Value emptyArray() { return NewArray(); }

// Replaces the elements of a by-reference array argument; nothing when the
// argument is missing or not an array.
void fillArray(Args args, size_t i, std::vector<Value> elements) {
    if (i >= args.size()) return;
    // Following the reference reaches the caller's own array. The elements are replaced inside
    // that array object, which is how a built-in hands back rows in addition to its numeric
    // answer.
    const Value& target = args[i].deref();
    if (target.isArray()) target.asArray().Elements = std::move(elements);
}

// ---------------------------------------------------------------------------
// The process-wide state
// ---------------------------------------------------------------------------

struct ViewMeta {
    std::string name;       // upper case
    std::string master;     // upper case
    std::string structStr;  // TCVIEWMULTI's field list as passed
    bool one2one = false;
};

// One TCLINK connection. tcLink fills in the identity, driver, engine and path before the object
// enters the connection map, and they are not reassigned afterwards, so they are read without the
// state lock. The pool fields, views and closed change later and are touched under the state lock.
struct Connection {
    int64_t id = 0;
    std::string connStr;
    std::string server;
    int64_t port = 7890;
    std::string driver;
    std::string dbsid;
    // Set to the same number as id by tcLink; TCGETSID and TCPOOLINFO answer this one.
    int64_t sid = 0;
    std::shared_ptr<SQLiteEngine> engine;
    std::string dbPath;
    std::map<std::string, ViewMeta> views;  // under the state lock
    bool inPool = false;
    std::string poolName;
    // When the connection was last put in a pool; TCPOOLINFO subtracts it from the current time.
    // The steady clock keeps that difference from going negative when the system time is changed.
    Clock::time_point poolTime;
    // Set once the engine is closed and the files are gone. The flag is needed because a built-in
    // may still hold a ConnectionPtr after the connection has left the map; usable() turns such a
    // connection down.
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

// All state shared by the VMs of the process. mu is not recursive, so code that holds it writes
// lastSQLErr directly instead of calling setSQLErr. When both locks are needed, a connection's
// statements mutex is taken first and mu second; taking them the other way round could deadlock
// against the built-ins that follow this order.
struct DbaccessState {
    std::mutex mu;
    std::map<int64_t, ConnectionPtr> conns;
    // The id of the connection that built-ins without an id work on, or -1 for none. It is one
    // value for the process, not one per VM, so a TCSETCONN in one VM changes the connection the
    // others use.
    int64_t activeID = -1;
    // Only ever grows, so an id is not handed out twice in a process, not even after a failed
    // TCLINK. The database file name is built from it.
    int64_t nextID = 1;
    // Each pool is a queue of connection ids: TCSETPOOL appends at the back and TCGETPOOL takes
    // from the front.
    std::map<std::string, std::vector<int64_t>> pools;  // byte order of names
    int64_t maxMap = 25;
    std::string lastSQLErr;
    std::string lastParseErr;
    // The starting value of each on/off switch. The keys must stay in step with kConfigSwitches,
    // which lists what may be set, and with the second names in kConfigQueries, which are looked
    // up here.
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

// Never destroyed: job threads may still reach it while the process ends.
DbaccessState& state() {
    static DbaccessState* made = new DbaccessState;
    return *made;
}

// Accepts a null pointer, so callers can pass a map entry without checking it first.
bool usable(const ConnectionPtr& conn) { return conn && !conn->closed; }

// Looks the active id up under the state lock and answers a shared pointer. The caller's copy
// keeps the Connection object alive after the lock is released, even if another VM unlinks it in
// the meantime. The answer is null when no usable connection is active, and no error is recorded
// then; activeConnFor does that.
ConnectionPtr activeConn() {
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    auto it = s.conns.find(s.activeID);
    if (it == s.conns.end() || !usable(it->second)) return nullptr;
    return it->second;
}

// Takes the state lock itself, so it must not be called with that lock held. Holding a
// connection's statements mutex is fine, since that one comes first in the lock order.
void setSQLErr(std::string message) {
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    s.lastSQLErr = std::move(message);
}

// The active connection, or none with "<who> - no connection" kept as the
// last SQL error.
ConnectionPtr activeConnFor(std::string_view who) {
    ConnectionPtr conn = activeConn();
    if (!conn) setSQLErr(std::string(who) + " - no connection");
    return conn;
}

// Called at the end of a successful built-in, so that TCSQLERROR does not go on answering an older
// failure.
void clearSQLErr() { setSQLErr({}); }

// ---------------------------------------------------------------------------
// The private folder and the connection databases
// ---------------------------------------------------------------------------

// A folder only this user can reach: owned by us, no group or other bits.
bool privateFolder(const std::string& path) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link placed at this path fails the directory
    // test below instead of passing for the folder it points to.
    if (lstat(path.c_str(), &info) != 0) return false;
    // The mask 077 covers the group and other permission bits: mode 0700 passes, while 0750 or
    // 0755 fails.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// Takes HOME when it is an absolute path, otherwise the user's entry in the password database,
// under the same condition. The absolute path matters because the result is used as a prefix, and
// a relative one would depend on the current directory. Empty means that neither source gave a
// usable folder.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return entry->pw_dir;
    return {};
}

// Where the per-process folder goes: the user's runtime folder when the
// session has a private one, else ~/.cache/zelvo (made owner-only). Never the
// shared temporary folder, where names can be guessed and planted.
support::Result<std::string> folderBase() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && privateFolder(runtime))
        return std::string(runtime);
    std::string home = homeFolder();
    if (home.empty()) return support::Error("TCLink: no private folder for the connection database (no home folder)");
    // The result of creating .cache is ignored on purpose: if the folder is really missing and
    // cannot be made, creating the folder inside it fails next and reports the error.
    std::string cache = home + "/.cache";
    ::mkdir(cache.c_str(), 0700);  // usually exists already
    std::string base = cache + "/zelvo";
    // An existing folder is accepted here, but the mode given to mkdir has no effect on one that
    // is already there. That is why the owner and permission bits are checked separately
    // afterwards.
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        return support::Error("TCLink: cannot create " + base + ": " + std::strerror(errno));
    if (!privateFolder(base)) return support::Error("TCLink: " + base + " is not a private folder of the user");
    return base;
}

// Removes the main file together with the companion files SQLite keeps beside it for its
// write-ahead log, shared memory and rollback journal. A journal left behind could be applied to a
// later database at the same path. Files that do not exist are simply passed over.
void removeDatabaseFiles(const std::string& path) {
    for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + std::string(suffix)).c_str());
}

void shutdownLocked(DbaccessState& s);

// With the lock held. Makes the folder on first use and arranges its removal
// at process exit.
support::Result<std::string> ensureFolderLocked(DbaccessState& s) {
    // The folder is checked again on each use, not just remembered. If it was deleted or its
    // permissions were opened up in the meantime, a new one is made for the next connection.
    if (!s.folder.empty() && privateFolder(s.folder)) return s.folder;
    std::string base = MORLAC_TRY(folderBase());
    std::string pattern = base + "/dba-" + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp writes the generated name over the six X characters in place, so it needs a writable
    // buffer that ends in a null byte. It creates the folder with mode 0700.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        return support::Error("TCLink: cannot create a folder in " + base + ": " + std::strerror(errno));
    s.folder = buffer.data();
    // The flag keeps the exit hook to a single registration, although this part runs again
    // whenever a new folder has to be made, for example after dbaccessShutdown cleared the old
    // one.
    if (!s.exitHookInstalled) {
        s.exitHookInstalled = true;
        std::atexit([] { dbaccessShutdown(); });
    }
    return s.folder;
}

// With the lock held. Answers the engine of a new connection's database.
support::Result<std::shared_ptr<SQLiteEngine>> openEngineLocked(DbaccessState& s, int64_t id, std::string& path) {
    std::string folder = MORLAC_TRY(ensureFolderLocked(s));
    // The path is handed back through the parameter because the connection needs it later to
    // delete its files. With id 3 the name ends in "_3.db", so connections of one process do not
    // share a file.
    path = folder + "/zelvo_dba_" + vm::instanceId() + "_" + std::to_string(id) + ".db";
    removeDatabaseFiles(path);  // a new id: nothing of ours can be there
    return NewSQLiteEngine(path);
}

// With the lock held: closes the engine and removes the database files.
void closeConnLocked(const ConnectionPtr& conn) {
    // Makes a second close harmless: a null or already closed connection is left alone.
    if (!usable(conn)) return;
    // The engine is closed before its files are unlinked, so that SQLite finishes with the
    // database and its log while they still have their names. A failing close is ignored, since
    // the files are deleted anyway.
    if (conn->engine) (void)conn->engine->Close();
    removeDatabaseFiles(conn->dbPath);
    conn->closed = true;
}

// Closes the connections, empties the maps and deletes the folder with whatever is left in it.
// Settings, parameters and the id counter stay, so a later TCLINK works again with a new folder
// and a fresh id.
void shutdownLocked(DbaccessState& s) {
    for (auto& [id, conn] : s.conns) closeConnLocked(conn);
    s.conns.clear();
    s.pools.clear();
    s.activeID = -1;
    if (!s.folder.empty()) {
        // The error_code form of remove_all reports failure through its argument instead of
        // throwing; this code runs from the exit hook, where an exception would end the process
        // abnormally.
        std::error_code ignored;
        std::filesystem::remove_all(s.folder, ignored);
        s.folder.clear();
    }
}

// ---------------------------------------------------------------------------
// Statements on a connection
// ---------------------------------------------------------------------------

// The language value as an SQL argument: Nil, logicals, texts and numbers as
// themselves (the engine binds NULL, 1/0, text, number); anything else as
// its printed text.
Value sqlArgument(const Value& raw) {
    const Value& v = raw.deref();
    if (v.isNil() || v.isLogical() || v.isString() || v.isNumber()) return v;
    return NewString(v.String());
}

// The bind values for argument i of a built-in. A missing argument gives no values, and so does
// one that is not an array, through sqlBindArguments.
std::vector<Value> sqlArguments(Args args, size_t i) {
    return i < args.size() ? sqlBindArguments(args[i]) : std::vector<Value>();
}

// Callers that run several statements hold `statements` themselves; the
// locked forms are for a built-in's single statement.
support::Result<vm::OrderedRows> query(Connection& conn, std::string_view sql, std::span<const Value> args = {}) {
    return conn.engine->QueryRowsOrdered(sql, args);
}

support::Result<vm::OrderedRows> lockedQuery(Connection& conn, std::string_view sql,
                                             std::span<const Value> args = {}) {
    // Must not be reached by a caller that already holds statements on this connection: the mutex
    // is not recursive, so the thread would block on itself. Such callers use query directly.
    std::lock_guard serial(conn.statements);
    return query(conn, sql, args);
}

support::Status exec(Connection& conn, std::string_view sql, std::span<const Value> args = {}) {
    return conn.engine->Exec(sql, args);
}

// One result row per row of the answer, one text per column in order.
// Arrays are capped like every language array.
support::Result<std::vector<Value>> resultRows(vm::OrderedRows& rows) {
    // The limit is checked before any row is moved, so a result that is too large is refused as a
    // whole rather than cut off.
    if (rows.rows.size() > runtime::ArrayData::kMaxElements)
        return support::Error("query result exceeds " + std::to_string(runtime::ArrayData::kMaxElements) + " rows");
    std::vector<Value> out;
    out.reserve(rows.rows.size());
    // The cells are moved out of the answer, so the rows cannot be read a second time afterwards.
    // The column names are not touched.
    for (auto& row : rows.rows) out.push_back(NewArray(std::move(row)));
    return out;
}

Value structRow(std::string_view name, std::string_view type, double size, double decimals) {
    return NewArray({text(name), text(type), number(size), number(decimals)});
}

// Builds the structure from the column names alone, so it also describes a query that returned no
// rows. Type, size and decimals are the same fixed values for each column.
std::vector<Value> structRows(const vm::OrderedRows& rows) {
    std::vector<Value> out;
    out.reserve(rows.columns.size());
    for (const std::string& column : rows.columns) out.push_back(structRow(column, "C", 0, 0));
    return out;
}

// The kind of the object called `name` ("table", "view", "index", "trigger"),
// matched exactly; empty when there is none or the query fails.
std::string objectType(Connection& conn, std::string_view name) {
    // The name is bound as a parameter, so it may hold any characters. The comparison is exact,
    // and callers pass upper-case names, so an object created under a lower-case name is not found
    // here.
    Value arg = NewString(name);
    auto rows = query(conn, "SELECT type FROM sqlite_master WHERE name = ?", {&arg, 1});
    if (!rows.ok() || rows->rows.empty() || rows->rows.front().empty()) return {};
    return support::foldCase(rows->rows.front().front().String());
}

// Whether the SQL text holds more than one statement: something other than
// blanks and comments after a ";" that ends a statement.
bool severalStatements(std::string_view sql) {
    // Set once a ";" has been seen outside quotes and comments; the next character that is neither
    // blank nor part of a comment then proves a second statement. "SELECT 1; -- end" gives false,
    // "SELECT 1; SELECT 2" gives true at the second S, and "SELECT ';'" gives false because the
    // quoted text is jumped over.
    bool ended = false;
    for (size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            size_t end = sql.find('\n', i);
            // Leaves i on the last character of the comment, or at the end of the text when the
            // comment is not closed. The loop's own increment then steps past it; the block
            // comment below works the same way.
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
        // This test comes before the quote handling, so a second statement that begins with a
        // quoted name counts as well.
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
// Connections (TCLINK and the pool built-ins)
// ---------------------------------------------------------------------------

Answer tcLink(VM&, Args args) {
    std::string connStr = argText(args, 0);
    std::string server = argText(args, 1);
    // A missing or Nil port gives the default, while an explicit 0 is passed on as 0.
    int64_t port = args.size() < 3 || args[2].deref().isNil() ? 7890 : vm::wholeArg(args, 2);
    std::string driver;
    if (!connStr.empty()) {
        // The driver is whatever precedes the first "/": "oracle/base" gives ORACLE, and a text
        // without a slash is taken whole. "/base" or an empty text leaves it empty, and the
        // default below applies.
        std::string_view first = std::string_view(connStr).substr(0, connStr.find('/'));
        driver = support::upperCase(support::trimAsciiSpace(first));
    }
    if (driver.empty()) driver = "MSSQL";

    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    // The number is used up even if opening the database fails below, so the next attempt gets
    // another file name.
    int64_t id = s.nextID++;
    std::string path;
    auto engine = openEngineLocked(s, id, path);
    if (!engine.ok()) {
        // The state lock is held here, so the message is stored directly; setSQLErr would try to
        // take the same lock again.
        s.lastSQLErr = engine.error().message();
        return number(-1);
    }
    auto conn = std::make_shared<Connection>();
    conn->id = id;
    conn->sid = id;
    conn->connStr = std::move(connStr);
    conn->server = std::move(server);
    conn->port = port;
    conn->driver = std::move(driver);
    conn->dbsid = "ZELVO-DBSID-" + std::to_string(id);
    conn->engine = std::move(engine).value();
    conn->dbPath = std::move(path);
    // The connection is published only now that it is complete. From here on other VMs can find
    // it, and it also becomes the active one.
    s.conns[id] = std::move(conn);
    s.activeID = id;
    s.lastSQLErr.clear();
    return number(double(id));
}

Answer tcUnlink(VM&, Args args) {
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    int64_t id = argGiven(args, 0) ? vm::wholeArg(args, 0) : s.activeID;
    auto it = s.conns.find(id);
    if (it == s.conns.end() || !usable(it->second)) return logical(false);
    closeConnLocked(it->second);
    s.conns.erase(it);
    // The id is taken out of the pools as well, otherwise TCGETPOOL could hand out a connection
    // that no longer exists.
    for (auto& [name, ids] : s.pools) ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    // Unlinking a connection that is not active leaves the active one as it is. If the active one
    // goes, the loop ends on the highest remaining id: with 1, 2 and 3 linked and 3 active,
    // unlinking 3 makes 2 active. With none left, the id stays at -1.
    if (id == s.activeID) {
        s.activeID = -1;
        for (auto& [other, conn] : s.conns)
            if (usable(conn)) s.activeID = other;  // ascending ids: the highest stays
    }
    return logical(true);
}

// Closes the connections of the whole process, not just those of the calling VM. Unlike
// dbaccessShutdown it keeps the private folder, so the next TCLINK can use it again.
Answer tcQuit(VM&, Args) {
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    for (auto& [id, conn] : s.conns) closeConnLocked(conn);
    s.conns.clear();
    s.pools.clear();
    s.activeID = -1;
    return logical(true);
}

Answer tcGetConn(VM&, Args) {
    ConnectionPtr conn = activeConn();
    return number(conn ? double(conn->id) : -1);
}

// Switches the active connection only when the id names a usable one; otherwise the current choice
// stays and the answer is false.
Answer tcSetConn(VM&, Args args) {
    int64_t id = vm::wholeArg(args, 0);
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    auto it = s.conns.find(id);
    if (it == s.conns.end() || !usable(it->second)) return logical(false);
    s.activeID = id;
    return logical(true);
}

// Without an id, or with Nil, the question is about the active connection. An active id of -1
// matches no entry in the map, so the answer is then false.
Answer tcIsConnected(VM&, Args args) {
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    int64_t id = argGiven(args, 0) ? vm::wholeArg(args, 0) : s.activeID;
    auto it = s.conns.find(id);
    return logical(it != s.conns.end() && usable(it->second));
}

Answer tcGetDB(VM&, Args) {
    ConnectionPtr conn = activeConn();
    return text(conn ? conn->driver : "");
}

Answer tcGetSid(VM&, Args) {
    ConnectionPtr conn = activeConn();
    return number(conn ? double(conn->sid) : -1);
}

Answer tcGetDBSid(VM&, Args) {
    ConnectionPtr conn = activeConn();
    return text(conn ? conn->dbsid : "");
}

// Pool names are compared exactly; the empty text is a name like any other.
Answer tcSetPool(VM&, Args args) {
    std::string pool = argText(args, 0);
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    auto it = s.conns.find(s.activeID);
    // A connection that is already in a pool is refused, so one id cannot be queued twice and
    // later be handed out to two callers.
    if (it == s.conns.end() || !usable(it->second) || it->second->inPool) return logical(false);
    Connection& conn = *it->second;
    conn.inPool = true;
    conn.poolName = pool;
    conn.poolTime = Clock::now();
    s.pools[pool].push_back(conn.id);
    return logical(true);
}

Answer tcGetPool(VM&, Args args) {
    std::string pool = argText(args, 0);
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    auto it = s.pools.find(pool);
    // An unknown pool and one that has been emptied give the same answer. Empty queues stay in the
    // map after their last id is taken.
    if (it == s.pools.end() || it->second.empty()) return number(-35);
    // The connection that has waited longest goes out first: after pooling 4 and then 7 under one
    // name, the first TCGETPOOL answers 4 and makes it active.
    int64_t id = it->second.front();
    it->second.erase(it->second.begin());
    if (auto found = s.conns.find(id); found != s.conns.end() && found->second) {
        found->second->inPool = false;
        found->second->poolName.clear();
        s.activeID = id;
    }
    return number(double(id));
}

Answer tcPoolInfo(VM&, Args) {
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    // The time is read once, so that the waiting times of all rows refer to the same moment.
    auto now = Clock::now();
    std::vector<Value> rows;
    for (const auto& [pool, ids] : s.pools) {
        for (int64_t id : ids) {
            auto it = s.conns.find(id);
            if (it == s.conns.end() || !usable(it->second)) continue;
            double seconds = std::chrono::duration<double>(now - it->second->poolTime).count();
            rows.push_back(NewArray({number(double(it->second->sid)), text(pool), number(seconds)}));
        }
    }
    return NewArray(std::move(rows));
}

// ---------------------------------------------------------------------------
// Configuration and information
// ---------------------------------------------------------------------------

constexpr std::string_view kConfigOptions =
    "SETUSEROWSTAMP;GETUSEROWSTAMP;SETAUTOSTAMP;GETAUTOSTAMP;SETMEMOINQUERY;GETMEMOINQUERY;SETUSEROWINSDT;"
    "GETUSEROWINSDT;SETAUTOINSDT;GETAUTOINSDT;TCSOFTREFRESH;GETTCSOFTREFRESH;SETTEMPKEEPALIVE;SETUUIDFIELDS;"
    "SETUUIDFIELDSNC;LISTUUIDFIELDS;GETAUTORECNO;SETAUTORECNO;SETVIEWENABLED;GETVIEWENABLED;ALL_CONFIG_OPTIONS";

// The query names and the switch each answers.
constexpr std::pair<std::string_view, std::string_view> kConfigQueries[] = {
    {"GETUSEROWSTAMP", "SETUSEROWSTAMP"}, {"GETAUTOSTAMP", "SETAUTOSTAMP"},     {"GETMEMOINQUERY", "SETMEMOINQUERY"},
    {"GETUSEROWINSDT", "SETUSEROWINSDT"}, {"GETAUTOINSDT", "SETAUTOINSDT"},     {"GETTCSOFTREFRESH", "TCSOFTREFRESH"},
    {"GETAUTORECNO", "SETAUTORECNO"},     {"GETVIEWENABLED", "SETVIEWENABLED"},
};

// Switches that accept only ON or OFF. A name added here also needs a starting value in
// DbaccessState::options and, if programs are to read it back, a pair in kConfigQueries.
constexpr std::string_view kConfigSwitches[] = {"SETUSEROWSTAMP", "SETAUTOSTAMP",  "SETMEMOINQUERY", "SETUSEROWINSDT",
                                                "SETAUTOINSDT",   "TCSOFTREFRESH", "SETAUTORECNO",   "SETVIEWENABLED"};

// Options that take free text: the value is stored as given apart from surrounding blanks, with no
// check and no change of case.
constexpr std::string_view kConfigFree[] = {"SETTEMPKEEPALIVE", "SETUUIDFIELDS", "SETUUIDFIELDSNC"};

// Handles one TCCONFIG command. Text without "=" is a query, so "GETAUTOSTAMP" answers "OFF" until
// the switch is changed. With "=" it is a setting: "setautostamp = on" stores "ON" and answers
// "OK", while "setautostamp=maybe" answers "INVALID_OPTION" and stores nothing. A command that
// matches none of the tables answers the empty text.
std::string dbaccessConfig(std::string_view raw) {
    std::string_view command = support::trimAsciiSpace(raw);
    if (command.empty()) return {};
    std::string upper = support::upperCase(command);
    if (upper == "ALL_CONFIG_OPTIONS") return std::string(kConfigOptions);
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    size_t equals = upper.find('=');
    // A command that begins with "=" has no name to set, so it is handled as a query as well and
    // matches none.
    if (equals == std::string::npos || equals == 0) {
        for (auto [query, option] : kConfigQueries)
            if (upper == query) return s.options[std::string(option)];
        return {};
    }
    std::string name(support::trimAsciiSpace(std::string_view(upper).substr(0, equals)));
    // The value keeps its case; its place in the command is found again in
    // the original text (upper-casing may change byte lengths).
    size_t rawEquals = command.find('=');
    std::string value(support::trimAsciiSpace(command.substr(rawEquals + 1)));
    for (std::string_view option : kConfigSwitches) {
        if (name != option) continue;
        std::string upperValue = support::upperCase(value);
        if (upperValue != "ON" && upperValue != "OFF") return "INVALID_OPTION";
        s.options[name] = upperValue;
        return "OK";
    }
    for (std::string_view option : kConfigFree) {
        if (name != option) continue;
        s.options[name] = value;
        return "OK";
    }
    return {};
}

Answer tcConfig(VM&, Args args) { return text(dbaccessConfig(argText(args, 0))); }

// The answer tells the failures apart: -2 without a connection, -1 for an empty name or value, 0
// when stored. The parameter is kept for the process, not for the connection that was active at
// the time.
Answer tcSetParam(VM&, Args args) {
    std::string name = argText(args, 0);
    std::string value = argText(args, 1);
    // The connection is checked before the state lock is taken further down, because activeConn
    // and setSQLErr each take that lock themselves.
    if (!activeConn()) {
        setSQLErr("TCSetParam - statement ignored - No connection.");
        return number(-2);
    }
    if (name.empty() || value.empty()) {
        setSQLErr("TCSetParam: nome/valor vazio");
        return number(-1);
    }
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    s.params[name] = value;
    s.lastSQLErr.clear();
    return number(0);
}

// Collects what depends on the connections in one short locked section and picks the answer
// afterwards without the lock. Codes that are not listed answer the empty text.
Answer tcGetInfo(VM& vm, Args args) {
    int64_t code = vm::wholeArg(args, 0);
    size_t usableCount = 0;
    std::string connection;
    {
        DbaccessState& s = state();
        std::lock_guard guard(s.mu);
        for (const auto& [id, conn] : s.conns)
            if (usable(conn)) ++usableCount;
        auto it = s.conns.find(s.activeID);
        if (it != s.conns.end() && usable(it->second)) {
            const Connection& c = *it->second;
            // Tab-separated fields; a connection with id 1, opened with "MSSQL/base" and no port,
            // gives CONNECTION, 1, MSSQL, MSSQL/base and 7890. The text stays empty when no
            // connection is active.
            connection = "CONNECTION\t" + std::to_string(c.id) + "\t" + c.driver + "\t" + c.connStr + "\t" +
                         std::to_string(c.port);
        }
    }
    switch (code) {
        case 1: return text("24.3.1.0");
        case 2: case 3: case 7: case 9: case 21: case 25: case 26: case 32: return text("0");
        case 4: case 19: return text("windows");
        case 6: return text(std::to_string(usableCount));
        case 13: return text(connection);
        case 15: return text("STANDALONE");
        case 18: return text("64Bits");
        case 20: return text(vm.debugger() ? "Debug" : "Release");
        case 22: return text("2048");
        default: return text("");
    }
}

Answer tcGetBuild(VM&, Args args) {
    // The connection test comes first, so without a connection the argument makes no difference.
    if (!activeConn()) return text("V40f-");
    bool full = !args.empty() && args[0].deref().IsTruthy();
    return text(full ? "24.3.1.0-20260101" : "24.3.1.0");
}

Answer tcVersion(VM&, Args) { return text(activeConn() ? "24.3.1.0" : ""); }
Answer tcApiVersion(VM&, Args) { return text(activeConn() ? "18.2.1.3" : ""); }
Answer tcApiBuild(VM&, Args) { return text(activeConn() ? "20260101-20260101" : "00000000"); }
Answer tcGetIO(VM&, Args) { return emptyArray(); }
Answer tcSrvType(VM&, Args) { return text(activeConn() ? "TOP4" : ""); }

// The list is fixed apart from the connection test. Each row holds a driver name and its own newly
// built attribute array, so a program that changes one row does not change the others.
Answer tcDrivers(VM&, Args) {
    if (!activeConn()) return emptyArray();
    std::vector<Value> rows;
    for (std::string_view name :
         {"Zelvo SQLite3 Driver", "SQL Server", "Oracle", "PostgreSQL", "MySQL", "DB2", "Informix"}) {
        Value attributes = NewArray({text("DriverODBCVer=03.52"), text("SQLLevel=1"), text("UsageCount=1")});
        rows.push_back(NewArray({text(name), std::move(attributes)}));
    }
    return NewArray(std::move(rows));
}

Answer tcSrvMap(VM&, Args args) {
    if (!activeConn()) return logical(false);
    std::string table = argUpper(args, 0);
    std::string map = argText(args, 1);
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    // An empty mapping removes the entry instead of storing an empty text. The table name is the
    // key in upper case; the mapping keeps its case.
    if (map.empty())
        s.srvMap.erase(table);
    else
        s.srvMap[table] = map;
    return logical(true);
}

Answer tcMaxMap(VM&, Args args) {
    int64_t max = vm::wholeArg(args, 0);
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    // Zero and negative values are raised to 1, so the stored limit is at least 1.
    s.maxMap = max <= 0 ? 1 : max;
    return Value();
}

// Runs a trivial statement on the connection instead of relying on the record, so an engine that
// no longer answers is noticed. Success leaves an earlier SQL error in place.
Answer tcCheckup(VM&, Args) {
    ConnectionPtr conn = activeConn();
    if (!conn) return logical(false);
    std::lock_guard serial(conn->statements);
    auto rows = query(*conn, "SELECT 1 AS OK");
    if (!rows.ok()) {
        setSQLErr(rows.error().message());
        return logical(false);
    }
    return logical(true);
}

// Reading the message does not clear it. It belongs to the process, so it may come from a failure
// in another VM.
Answer tcSqlError(VM&, Args) {
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    return text(s.lastSQLErr);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

Answer tcSqlToArr(VM&, Args args) {
    // Argument 0 is the SQL, 1 receives the rows, 2 holds the bind values and 4 receives the
    // structure. Both output arrays are filled only after everything has succeeded, so a failed
    // call leaves the caller's arrays as they were.
    std::string sql = argText(args, 0);
    ConnectionPtr conn = activeConnFor("TCSqlToArr");
    if (!conn) return number(-1);
    std::vector<Value> bound = sqlArguments(args, 2);
    auto rows = lockedQuery(*conn, sql, bound);
    if (!rows.ok()) {
        setSQLErr(rows.error().message());
        return number(-1);
    }
    std::vector<Value> structure = structRows(*rows);
    auto cells = resultRows(*rows);
    if (!cells.ok()) {
        setSQLErr("TCSqlToArr: " + cells.error().message());
        return number(-1);
    }
    clearSQLErr();
    fillArray(args, 1, std::move(cells).value());
    fillArray(args, 4, std::move(structure));
    return number(0);
}

// TCGENQRY and TCGENQRY2: the rows of the query as an array.
Value queryToArr(std::string_view sql, std::vector<Value> bound) {
    // Blank SQL answers an empty array before a connection is looked up, and the last SQL error is
    // left alone. A failed query also answers an empty array, so a program has to ask TCSQLERROR
    // to tell a failure from a result without rows.
    if (support::trimAsciiSpace(sql).empty()) return emptyArray();
    ConnectionPtr conn = activeConnFor("TCGenQry");
    if (!conn) return emptyArray();
    auto rows = lockedQuery(*conn, sql, bound);
    if (!rows.ok()) {
        setSQLErr(rows.error().message());
        return emptyArray();
    }
    auto cells = resultRows(*rows);
    if (!cells.ok()) {
        setSQLErr("TCGenQry: " + cells.error().message());
        return emptyArray();
    }
    clearSQLErr();
    return NewArray(std::move(cells).value());
}

// The SQL is the third argument, and the first two are not read. TCGENQRY2 differs only in taking
// bind values from the fourth.
Answer tcGenQry(VM&, Args args) { return queryToArr(argText(args, 2), {}); }
Answer tcGenQry2(VM&, Args args) { return queryToArr(argText(args, 2), sqlArguments(args, 3)); }

Answer tcSqlPlan(VM&, Args args) {
    ConnectionPtr conn = activeConnFor("TCSqlPlan");
    if (!conn) return number(-1);
    std::string sql = argText(args, 0);
    // The plan is of one statement: a text that holds more is refused rather
    // than planned in part.
    if (severalStatements(sql)) {
        setSQLErr("TCSqlPlan: only one statement can be planned");
        return number(-1);
    }
    // The prefix covers just the statement it stands in front of; anything after a ";" would be an
    // ordinary statement. This is why severalStatements is asked first.
    auto rows = lockedQuery(*conn, "EXPLAIN QUERY PLAN " + sql);
    if (!rows.ok()) {
        setSQLErr(rows.error().message());
        return number(-1);
    }
    std::vector<Value> structure = structRows(*rows);
    auto cells = resultRows(*rows);
    if (!cells.ok()) {
        setSQLErr("TCSqlPlan: " + cells.error().message());
        return number(-1);
    }
    clearSQLErr();
    // The caller's array ends up with two elements: the structure of the plan's columns and the
    // array of its rows.
    fillArray(args, 1, {NewArray(std::move(structure)), NewArray(std::move(cells).value())});
    return number(0);
}

// ---------------------------------------------------------------------------
// Table structure and existence
// ---------------------------------------------------------------------------

Answer tcStruct(VM&, Args args) {
    std::string table = argUpper(args, 0);
    if (!validTableName(table)) return emptyArray();
    ConnectionPtr conn = activeConn();
    if (!conn) return emptyArray();
    auto rows = lockedQuery(*conn, "PRAGMA table_info(" + table + ")");
    if (!rows.ok() || rows->rows.empty()) return emptyArray();
    auto column = [&](std::string_view name) -> int {
        for (size_t i = 0; i < rows->columns.size(); ++i)
            if (equalsIgnoringAsciiCase(rows->columns[i], name)) return int(i);
        return -1;
    };
    int nameAt = column("name"), typeAt = column("type"), notNullAt = column("notnull");
    auto cell = [](const std::vector<Value>& row, int at) { return at < 0 ? std::string() : row[size_t(at)].String(); };
    std::vector<Value> out;
    for (const auto& row : rows->rows) {
        std::string declared = cell(row, typeAt);
        XBaseType type = dbGenSQLiteType(declared);
        out.push_back(NewArray({text(cell(row, nameAt)), text(declared), logical(cell(row, notNullAt) != "1"),
                                number(type.length), number(type.decimals), text(type.letter)}));
    }
    return NewArray(std::move(out));
}

// With an index name: whether that index exists on the named table (an index
// of another table does not count). Otherwise whether the table or view
// exists.
Answer tcCanOpen(VM&, Args args) {
    std::string table = argUpper(args, 0);
    std::string index = argUpper(args, 1);
    if (table.empty()) return logical(false);
    ConnectionPtr conn = activeConn();
    if (!conn) return logical(false);
    // The first value is the name searched for, the index if one was given and the table
    // otherwise. The table query binds that one value and the index query binds both.
    Value bound[] = {NewString(index.empty() ? table : index), NewString(table)};
    auto rows = index.empty()
                    ? lockedQuery(*conn, "SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = ?",
                                  {bound, 1})
                    : lockedQuery(*conn,
                                  "SELECT name FROM sqlite_master WHERE type='index' AND name = ? AND "
                                  "tbl_name = ? COLLATE NOCASE",
                                  {bound, 2});
    if (!rows.ok()) {
        setSQLErr(rows.error().message());
        return logical(false);
    }
    return logical(!rows->rows.empty());
}

// Answers whether any object of that name exists, so indexes and triggers count as well as tables
// and views. TCCANOPEN is narrower.
Answer tcObject(VM&, Args args) {
    std::string name = argUpper(args, 0);
    if (name.empty()) return logical(false);
    ConnectionPtr conn = activeConn();
    if (!conn) return logical(false);
    std::lock_guard serial(conn->statements);
    return logical(!objectType(*conn, name).empty());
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
    for (const Value& rowValue : v.asArray().Elements) {
        const Value& row = rowValue.deref();
        // A malformed row is passed over without an error, so the caller sees just the columns
        // that could be read.
        if (!row.isArray()) continue;
        const auto& e = row.asArray().Elements;
        if (e.size() < 2) continue;
        ColDef col;
        col.name = support::upperCase(e[0].deref().String());
        if (col.name.empty()) continue;
        col.ctype = support::upperCase(e[1].deref().String());
        // Size and decimals may be missing and then stay 0. Numbers beyond the 64-bit range are
        // limited to it instead of overflowing in the conversion.
        if (e.size() >= 3) col.size = runtime::saturateInt64(runtime::ToFloat(e[2].deref()));
        if (e.size() >= 4) col.dec = runtime::saturateInt64(runtime::ToFloat(e[3].deref()));
        // When a column name appears twice, the later row wins.
        cols[col.name] = std::move(col);
    }
    return cols;
}

// Size and decimals shape the type only for N and F: N with 10 and 2 gives NUMERIC(10,2), and N
// with 10 and 0 gives NUMERIC(10). L is kept as INTEGER, and any other letter, dates included,
// becomes TEXT.
std::string sqlType(const ColDef& col) {
    if (col.ctype == "L") return "INTEGER";
    if (col.ctype == "N" || col.ctype == "F") {
        if (col.dec <= 0) return "NUMERIC(" + std::to_string(col.size) + ")";
        return "NUMERIC(" + std::to_string(col.size) + "," + std::to_string(col.dec) + ")";
    }
    return "TEXT";
}

// Compares the two structures by column name alone: with old columns A and B and new columns B and
// C, it adds C and drops A. A column present in both is left as it is, even if its type or size
// differs.
Answer tcAlter(VM&, Args args) {
    std::string table = argUpper(args, 0);
    ConnectionPtr conn = activeConnFor("TCAlter");
    if (!conn) return logical(false);
    if (!validTableName(table)) {
        setSQLErr("TCAlter: invalid table name: " + table);
        return logical(false);
    }
    auto oldCols = structToCols(args.size() > 1 ? args[1] : Value());
    auto newCols = structToCols(args.size() > 2 ? args[2] : Value());
    // All new names are checked before the first change, because they go into the statements
    // unquoted. A bad name is thus refused while the table is still untouched.
    for (const auto& [name, col] : newCols) {
        if (!validTableName(name)) {
            setSQLErr("TCAlter: invalid column name: " + name);
            return logical(false);
        }
    }
    std::lock_guard serial(conn->statements);
    // Columns are added before the old ones are dropped. SQLite refuses to drop a table's last
    // remaining column, so replacing all columns would fail in the opposite order.
    for (const auto& [name, col] : newCols) {
        if (oldCols.count(name)) continue;
        auto done = exec(*conn, "ALTER TABLE " + table + " ADD COLUMN " + name + " " + sqlType(col));
        if (!done.ok()) {
            setSQLErr(done.error().message());
            return logical(false);
        }
    }
    for (const auto& [name, col] : oldCols) {
        if (newCols.count(name)) continue;
        // The old structure comes from the program: its names go in quoted.
        auto done = exec(*conn, "ALTER TABLE " + table + " DROP COLUMN " + quoteIdentifier(name));
        if (!done.ok()) {
            setSQLErr(done.error().message());
            return logical(false);
        }
    }
    clearSQLErr();
    return logical(true);
}

Answer tcDBInsert(VM&, Args args) {
    std::string table = argUpper(args, 0);
    std::string fieldList = argText(args, 1);
    if (table.empty() || fieldList.empty()) {
        setSQLErr("TCDBInsert - Invalid Empty Field List");
        return number(-1);
    }
    ConnectionPtr conn = activeConn();
    if (!conn) {
        setSQLErr("TCDBInsert - statement ignored - No connection.");
        return number(-1);
    }
    std::vector<std::string> fields;
    // An invalid name anywhere in the list refuses the whole call. The names go into the statement
    // unquoted, so nothing may bypass this check.
    for (std::string_view piece : splitAll(fieldList, ',')) {
        std::string field = support::upperCase(support::trimAsciiSpace(piece));
        if (!validTableName(field)) {
            setSQLErr("TCDBInsert - Invalid Field List");
            return number(-1);
        }
        fields.push_back(std::move(field));
    }
    Value data = args.size() > 2 ? args[2].deref() : Value();
    if (!data.isArray() || data.asArray().Elements.empty()) {
        setSQLErr("TCDBInsert - Invalid Empty Data Array");
        return number(-1);
    }
    std::string marks;
    // One mark for each field, so three fields give "?,?,?". The values travel as bound parameters
    // and never become part of the SQL text.
    for (size_t i = 0; i < fields.size(); ++i) marks += i ? ",?" : "?";
    // The table name is the program's: it goes in quoted.
    std::string sql = "INSERT INTO " + quoteIdentifier(table) + " (" + joined(fields, ",") + ") VALUES (" + marks + ")";
    // The rows go in as one uninterrupted run on the connection.
    std::lock_guard serial(conn->statements);
    const auto& rows = data.asArray().Elements;
    for (size_t n = 0; n < rows.size(); ++n) {
        const Value& row = rows[n].deref();
        // Messages count rows from 1, so the first element of the data array is reported as Row 1.
        std::string rowNumber = std::to_string(n + 1);
        if (!row.isArray()) {
            setSQLErr("TCDBInsert - Unexpected Element Type ( Row " + rowNumber + " )");
            return number(-1);
        }
        const auto& cells = row.asArray().Elements;
        // The count must match exactly, because each cell is bound to the mark at the same
        // position as its field. A short row is refused rather than filled up with NULL.
        if (cells.size() != fields.size()) {
            setSQLErr("TCDBInsert - Number of columns does not match field list ( Row " + rowNumber + " )");
            return number(-1);
        }
        std::vector<Value> bound;
        bound.reserve(cells.size());
        for (const Value& cell : cells) bound.push_back(sqlArgument(cell));
        auto done = exec(*conn, sql, bound);
        if (!done.ok()) {
            setSQLErr(done.error().message());
            return number(-1);
        }
    }
    clearSQLErr();
    return number(0);
}

Answer tcDelFile(VM&, Args args) {
    std::string name = argUpper(args, 0);
    if (!validTableName(name)) {
        setSQLErr("TCDelFile: invalid name");
        return logical(false);
    }
    ConnectionPtr conn = activeConnFor("TCDelFile");
    if (!conn) return logical(false);
    std::lock_guard serial(conn->statements);
    std::string kind = objectType(*conn, name);
    if (kind.empty()) {
        setSQLErr("TCDelFile: object not found: " + name);
        return logical(false);
    }
    // SQLite has separate statements for dropping views and tables. Other kinds, such as an index,
    // also take the table form, which SQLite rejects, and its message becomes the last SQL error.
    auto done = exec(*conn, std::string(kind == "view" ? "DROP VIEW " : "DROP TABLE ") + name);
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return logical(false);
    }
    DbaccessState& s = state();
    // Taken while statements is still held, in the order the locks require. The view's record goes
    // in the same step that clears the error, so TCHASVIEW stops listing the view.
    std::lock_guard guard(s.mu);
    conn->views.erase(name);
    s.lastSQLErr.clear();
    return logical(true);
}

// A field list creates the unique index <table>_UNQ and an empty one drops it. Both statements
// tolerate the state they find: creating over an existing index of that name leaves it unchanged,
// and dropping a missing one succeeds.
Answer tcUnique(VM&, Args args) {
    std::string table = argUpper(args, 0);
    ConnectionPtr conn = activeConnFor("TCUnique");
    if (!conn) return number(-1);
    if (!validTableName(table)) {
        setSQLErr("TCUnique: invalid table name");
        return number(-1);
    }
    std::string fieldList = argText(args, 1);
    std::string sql;
    if (!fieldList.empty()) {
        // Key expressions may join columns with "+", so "A+B" and "A,B" both give an index over
        // the columns A and B.
        std::replace(fieldList.begin(), fieldList.end(), '+', ',');
        // Kept in a variable of its own because the pieces of splitAll point into it during the
        // loop.
        std::string upper = support::upperCase(fieldList);
        std::vector<std::string> columns;
        for (std::string_view piece : splitAll(upper, ',')) {
            std::string column(support::trimAsciiSpace(piece));
            if (!validTableName(column)) {
                setSQLErr("TCUnique: invalid column: " + column);
                return number(-1);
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
        return number(-1);
    }
    clearSQLErr();
    return number(0);
}

// DBCREATEINDEX(cIndex, cKey, _, [lUnique]): the index goes on the table
// behind the current work area, in the database that holds that table (the
// VM's own); every key column passes the name rule.
Answer dbCreateIndex(VM& vm, Args args) {
    std::string index = argUpper(args, 0);
    std::string key = argUpper(args, 1);
    // The fourth argument decides on uniqueness, and the third is not read.
    bool unique = args.size() >= 4 && args[3].deref().IsTruthy();
    // The call requires an active connection although the index is created through the VM's own
    // engine further down. The answer is Nil on success and on failure alike, so a program learns
    // the outcome from TCSQLERROR.
    if (!activeConnFor("DBCreateIndex")) return Value();
    std::string alias = support::upperCase(support::trimAsciiSpace(vm.currentAlias()));
    vm::SQLEngine* sql = sqlSide(vm);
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
    // The key parts are separated by "+": "CODE + ITEM" gives the column list CODE,ITEM after
    // trimming. A function call in the key is not translated; each part must be a plain name.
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
    auto done = sql->Exec(statement, {});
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

Answer tcSetField(VM&, Args args) {
    std::string table = argText(args, 0);
    std::string field = argUpper(args, 1);
    std::string type = argUpper(args, 2);
    int64_t size = vm::wholeArg(args, 3);
    int64_t dec = vm::wholeArg(args, 4);
    // A number needs 1 to 18 digits and fewer decimals than digits: 10 with 2 is accepted, 5 with
    // 5 is not. D and L are accepted with any size. Other requests are ignored without an error,
    // since the answer is Nil either way.
    bool accepted = type == "D" || type == "L" || (type == "N" && size >= 1 && size <= 18 && dec >= 0 && dec < size);
    if (accepted) {
        DbaccessState& s = state();
        std::lock_guard guard(s.mu);
        s.fieldTypes[table][field] = FieldType{type, size, dec};
    }
    return Value();
}

// Records the nesting and runs no statement: mode 1 raises the depth by one, and any other mode
// sets it back to 0.
Answer tcCommit(VM&, Args args) {
    int64_t mode = vm::wholeArg(args, 0);
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    if (mode == 1)
        ++s.commitDepth;
    else
        s.commitDepth = 0;
    return Value();
}

Answer tcSqlReplay(VM&, Args args) {
    int64_t option = vm::wholeArg(args, 0);
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    // Options 2 and 3 turn the recorded flag on and off, and 4 answers it. The others in the first
    // case succeed without doing anything, and an unknown option answers false.
    switch (option) {
        case 1: case 5: case 6: case 7: return logical(true);
        case 2: s.replay = true; return logical(true);
        case 3: s.replay = false; return logical(true);
        case 4: return logical(s.replay);
        default: return logical(false);
    }
}

// Stored procedures do not exist in SQLite, so the call leaves a message for TCSQLERROR and
// answers Nil whether or not there is a connection.
Answer tcSpExec(VM&, Args) {
    setSQLErr("TCSPExec - stored procedures not supported on SQLite");
    return Value();
}

Answer tcSpExist(VM&, Args) { return logical(false); }
Answer tcRefresh(VM&, Args) { return Value(); }

// ---------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------

void storeView(Connection& conn, ViewMeta meta) {
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    // The name is copied first because meta is moved into the map in the next statement while its
    // name is still needed as the key.
    std::string name = meta.name;
    conn.views[name] = std::move(meta);
    s.lastSQLErr.clear();
}

// What every view maker checks first: valid names, a view name not yet
// taken and an existing table. Records the failure under the built-in's name
// and answers false when a check fails. Called with the statement lock held.
bool viewCanBeMade(Connection& conn, std::string_view who, const std::string& view,
                   const std::string& table) {
    if (!validTableName(view) || !validTableName(table)) {
        setSQLErr(std::string(who) + ": invalid name");
        return false;
    }
    // Any kind of object blocks the name, not just another view, because SQLite keeps tables,
    // views and indexes in one name space.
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

Answer tcViewOne(VM&, Args args) {
    std::string view = argUpper(args, 0);
    std::string table = argUpper(args, 1);
    ConnectionPtr conn = activeConnFor("TCViewOne");
    if (!conn) return logical(false);
    // Held from the checks until the view is recorded, so another VM cannot take the name or drop
    // the table between viewCanBeMade and the CREATE VIEW.
    std::lock_guard serial(conn->statements);
    if (!viewCanBeMade(*conn, "TCViewOne", view, table)) return logical(false);
    auto done = exec(*conn, "CREATE VIEW " + view + " AS SELECT * FROM " + table);
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return logical(false);
    }
    storeView(*conn, ViewMeta{view, table, "", true});
    return logical(true);
}

// The view's columns come from pairs of table and field. Tables are never
// combined without a join condition: a field list naming more than one table
// is refused instead of giving every combination of their rows.
Answer tcViewMulti(VM&, Args args) {
    std::string view = argUpper(args, 0);
    std::string master = argUpper(args, 1);
    std::string fieldList = argText(args, 2);
    ConnectionPtr conn = activeConnFor("TCViewMulti");
    if (!conn) return logical(false);
    std::lock_guard serial(conn->statements);
    if (!viewCanBeMade(*conn, "TCViewMulti", view, master)) return logical(false);
    std::vector<std::string_view> pieces = splitAll(fieldList, ',');
    // The list must hold whole pairs of table and field. An empty list is refused here as well,
    // since splitAll gives one empty piece for it and one is odd; at least one pair is therefore
    // certain below.
    if (pieces.size() % 2 != 0) {
        setSQLErr("TCViewMulti: invalid cStruct");
        return logical(false);
    }
    std::vector<std::string> items;
    std::set<std::string> tables, fields;
    for (size_t i = 0; i < pieces.size(); i += 2) {
        std::string table = support::upperCase(support::trimAsciiSpace(pieces[i]));
        std::string field = support::upperCase(support::trimAsciiSpace(pieces[i + 1]));
        if (!validTableName(table) || !validTableName(field)) {
            setSQLErr("TCViewMulti: invalid table/field name");
            return logical(false);
        }
        // A table already accepted in an earlier pair is not looked up again. Views are refused as
        // a source, because the kind has to be "table".
        if (!tables.count(table) && objectType(*conn, table) != "table") {
            setSQLErr("TCViewMulti: table not found: " + table);
            return logical(false);
        }
        // Each field becomes a column of the view under its own name, so the same name twice would
        // leave two columns that cannot be told apart.
        if (!fields.insert(field).second) {
            setSQLErr("TCViewMulti: duplicated field: " + field);
            return logical(false);
        }
        // The pairs "T1,CODE,T1,NAME" give "T1.CODE AS CODE" and "T1.NAME AS NAME". The alias
        // gives the view's columns the plain field names.
        items.push_back(table + "." + field + " AS " + field);
        tables.insert(table);
    }
    std::vector<std::string> tableList(tables.begin(), tables.end());  // byte order
    if (tableList.size() > 1) {
        setSQLErr("TCViewMulti: no join condition for tables: " + joined(tableList, ", "));
        return logical(false);
    }
    auto done = exec(*conn, "CREATE VIEW " + view + " AS SELECT " + joined(items, ", ") + " FROM " +
                                joined(tableList, ", "));
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return logical(false);
    }
    // The master goes into the record for TCHASVIEW. The statement above takes its FROM clause
    // from the field list instead.
    storeView(*conn, ViewMeta{view, master, fieldList, false});
    return logical(true);
}

Answer tcView2DB(VM&, Args args) {
    std::string view = argUpper(args, 0);
    std::string table = argUpper(args, 1);
    ConnectionPtr conn = activeConnFor("TCView2DB");
    if (!conn) return logical(false);
    if (!validTableName(view) || !validTableName(table)) {
        setSQLErr("TCView2DB: invalid name");
        return logical(false);
    }
    std::lock_guard serial(conn->statements);
    // The kind must be exactly "view", so a table cannot be copied this way even though the SELECT
    // would work on it.
    if (objectType(*conn, view) != "view") {
        setSQLErr("TCView2DB: view not found: " + view);
        return logical(false);
    }
    if (!objectType(*conn, table).empty()) {
        setSQLErr("TCView2DB: table already exists: " + table);
        return logical(false);
    }
    // The rows are copied as they are now, and later changes behind the view do not reach the new
    // table. SQLite carries over column names and basic types here, but no keys, defaults or
    // indexes.
    auto done = exec(*conn, "CREATE TABLE " + table + " AS SELECT * FROM " + view);
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return logical(false);
    }
    clearSQLErr();
    return logical(true);
}

// What follows the view's name in its stored definition ("CREATE VIEW name
// [(columns)] AS select"): the optional column list and the query. Empty
// when the text has another shape.
std::string_view viewDefinitionTail(std::string_view sql) {
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < sql.size() && (sql[at] == ' ' || sql[at] == '\t' || sql[at] == '\n' || sql[at] == '\r')) ++at;
    };
    // Steps over one keyword, ignoring case, and answers whether it was there. On a mismatch the
    // position stays before the word, apart from skipped blanks. The check of the following
    // character stops a longer name from matching: a view called IFX is not read as IF.
    auto word = [&](std::string_view expected) {
        skipSpace();
        if (sql.size() - at < expected.size() || !equalsIgnoringAsciiCase(sql.substr(at, expected.size()), expected))
            return false;
        size_t end = at + expected.size();
        if (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) return false;
        at = end;
        return true;
    };
    if (!word("CREATE") || !word("VIEW")) return {};
    // IF NOT EXISTS is optional. The position is remembered so that a partial match, such as a
    // view whose own name is IF, can be undone and read as the name.
    size_t mark = at;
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
            // Inside quotes and backticks a doubled closing character stands for one such
            // character in the name, so the search goes on. A name in square brackets simply ends
            // at the first "]".
            if (close != ']' && at < sql.size() && sql[at] == close) {
                ++at;  // a doubled quote inside the name
                continue;
            }
            break;
        }
    } else {
        size_t start = at;
        // Bytes from 0x80 up are accepted because SQLite allows non-ASCII letters in unquoted
        // names, and in UTF-8 these consist of such bytes.
        while (at < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[at])) || sql[at] == '_' ||
                                   sql[at] == '$' || static_cast<unsigned char>(sql[at]) >= 0x80))
            ++at;
        if (at == start) return {};
    }
    // For "CREATE VIEW V1 (A) AS SELECT X FROM T" this is " (A) AS SELECT X FROM T". The result is
    // a view into sql, so the caller must keep that text alive.
    return sql.substr(at);
}

// SQLite cannot rename a view: the view is made again under the new name
// from its stored definition and the old one dropped, both or neither.
support::Status renameView(Connection& conn, const std::string& from, const std::string& to) {
    Value name = NewString(from);
    auto rows = query(conn, "SELECT sql FROM sqlite_master WHERE type = 'view' AND name = ?", {&name, 1});
    if (!rows.ok()) return rows.error();
    if (rows->rows.empty() || rows->rows.front().empty()) return support::Error("TCViewRen: view not found: " + from);
    // Held in a local because tail points into it until the new CREATE VIEW has been built. The
    // text has to be read before the DROP, which removes it from sqlite_master.
    std::string definition = rows->rows.front().front().String();
    std::string_view tail = viewDefinitionTail(definition);
    if (tail.empty()) return support::Error("TCViewRen: cannot read the definition of " + from);
    // A savepoint rather than BEGIN, because a savepoint also works when a transaction is already
    // open on the connection. If it cannot be set, the function ends here with the error and the
    // view is untouched.
    MORLAC_TRY(exec(conn, "SAVEPOINT TCVIEWREN"));
    support::Status done = exec(conn, "DROP VIEW " + from);
    // If the new name is already taken, the CREATE fails and the rollback below brings the dropped
    // view back. This is why the caller does not check the new name.
    if (done.ok()) done = exec(conn, "CREATE VIEW " + to + " " + std::string(tail));
    // ROLLBACK TO undoes the changes but leaves the savepoint in place, so the RELEASE is needed
    // to end it. The first failure is the one answered, not the outcome of these two clean-up
    // statements.
    if (!done.ok()) {
        (void)exec(conn, "ROLLBACK TO TCVIEWREN");
        (void)exec(conn, "RELEASE TCVIEWREN");
        return done;
    }
    return exec(conn, "RELEASE TCVIEWREN");
}

Answer tcViewRen(VM&, Args args) {
    std::string from = argUpper(args, 0);
    std::string to = argUpper(args, 1);
    ConnectionPtr conn = activeConnFor("TCViewRen");
    if (!conn) return logical(false);
    if (!validTableName(from) || !validTableName(to)) {
        setSQLErr("TCViewRen: invalid name");
        return logical(false);
    }
    std::lock_guard serial(conn->statements);
    if (objectType(*conn, from) != "view") {
        setSQLErr("TCViewRen: view not found: " + from);
        return logical(false);
    }
    auto done = renameView(*conn, from, to);
    if (!done.ok()) {
        setSQLErr(done.error().message());
        return logical(false);
    }
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    // A view without a record is renamed in the database alone. An existing record is taken out
    // before it is stored under the new key, so it also survives a rename to the same name.
    if (auto it = conn->views.find(from); it != conn->views.end()) {
        ViewMeta meta = std::move(it->second);
        conn->views.erase(it);
        meta.name = to;
        conn->views[to] = std::move(meta);
    }
    s.lastSQLErr.clear();
    return logical(true);
}

Answer tcViewStruct(VM&, Args args) {
    std::string view = argUpper(args, 0);
    ConnectionPtr conn = activeConnFor("TCViewStruct");
    if (!conn) return logical(false);
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    // Looks in the connection's own records rather than in the database, so it knows just the
    // views made by TCVIEWONE and TCVIEWMULTI, including those renamed since. TCISVIEW asks the
    // database instead.
    if (!conn->views.count(view)) {
        s.lastSQLErr = "TCViewStruct: view not found: " + view;
        return logical(false);
    }
    s.lastSQLErr.clear();
    return logical(true);
}

Answer tcHasView(VM&, Args args) {
    std::string table = argUpper(args, 0);
    ConnectionPtr conn = activeConn();
    if (!conn) return emptyArray();
    std::vector<Value> names;
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    for (const auto& [name, meta] : conn->views)  // byte order of names
        if (meta.master == table) names.push_back(text(name));
    return NewArray(std::move(names));
}

Answer tcIsView(VM&, Args args) {
    std::string name = argUpper(args, 0);
    if (name.empty()) return logical(false);
    ConnectionPtr conn = activeConn();
    if (!conn) return logical(false);
    std::lock_guard serial(conn->statements);
    return logical(objectType(*conn, name) == "view");
}

// ---------------------------------------------------------------------------
// SQL parsing
// ---------------------------------------------------------------------------

bool parseTarget(std::string_view upper) {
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
    // Tracks whether a line has been written, so that a removed "go" leaves no empty line: "SELECT
    // 1", "go", "SELECT 2" on three lines becomes two lines. Testing out for emptiness instead
    // would lose a blank line that is kept first.
    bool first = true;
    for (std::string_view line : splitAll(sql, '\n')) {
        if (equalsIgnoringAsciiCase(support::trimAsciiSpace(line), "go")) continue;
        if (!first) out += '\n';
        out += line;
        first = false;
    }
    return {out, ""};
}

// Runs the parse before taking the state lock and then records the error text, which is empty on
// success and so replaces an older message. This message is separate from the last SQL error.
std::pair<std::string, std::string> parseAndRecord(Args args) {
    auto result = parseSQL(argText(args, 0), argText(args, 1));
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    s.lastParseErr = result.second;
    return result;
}

Answer msParse(VM&, Args args) { return text(parseAndRecord(args).first); }

// Decides by the error text, not by the prepared text: SQL made up solely of "go" lines is
// prepared to nothing without being an error, and this answers 1 for it.
Answer msParseFull(VM&, Args args) { return number(parseAndRecord(args).second.empty() ? 1 : 0); }

Answer msParseError(VM&, Args) {
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    return text(s.lastParseErr);
}

// __SqlLiteral(value): what an embedded SQL block splices in for a value.
Answer sqlLiteralBuiltin(VM&, Args args) { return text(sqlLiteral(args.empty() ? Value() : args[0])); }

}  // namespace

// ---------------------------------------------------------------------------
// Public side
// ---------------------------------------------------------------------------

std::string dbaccessFolder() {
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    return s.folder;
}

// Answers the empty text for an unknown id and for a closed connection, whose file has already
// been removed.
std::string dbaccessConnectionPath(int64_t id) {
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    auto it = s.conns.find(id);
    return it != s.conns.end() && usable(it->second) ? it->second->dbPath : std::string();
}

// Also registered as the exit hook. It takes the state lock, so it must not be called from code
// that holds it. Calling it twice is harmless, because the first call leaves nothing to close or
// delete.
void dbaccessShutdown() {
    DbaccessState& s = state();
    std::lock_guard guard(s.mu);
    shutdownLocked(s);
}

// Turns a language array into bind values in element order, so element n goes to the n-th mark.
// Anything but an array gives no values; a single value is not treated as an array of one.
std::vector<Value> sqlBindArguments(const Value& raw) {
    std::vector<Value> out;
    const Value& array = raw.deref();
    if (!array.isArray()) return out;
    for (const Value& element : array.asArray().Elements) out.push_back(sqlArgument(element));
    return out;
}

// Writes a value as SQL text to be spliced into a statement. Logicals come out as the texts 'T'
// and 'F' here, unlike bound arguments, which go in as 1 and 0.
std::string sqlLiteral(const Value& raw) {
    const Value& v = raw.deref();
    if (v.isNil()) return "NULL";
    if (v.isLogical()) return v.asLogical() ? "'T'" : "'F'";
    if (v.isNumber()) {
        double x = v.asNumber();
        // Infinities and NaN have no numeral in SQL, so they become NULL. This also has to come
        // before the integer conversion below, which is undefined for them.
        if (!std::isfinite(x)) return "NULL";
        char buffer[64];
        char* end;
        // Whole numbers below 9.0e15 are written as integers, which a double still holds exactly
        // in that range. Otherwise 1e15 would come out in exponent form. Other numbers get the
        // shortest text that reads back as the same double.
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
        runtime::Date d = v.asDate();
        // An empty date has no calendar day to convert, so body stays empty and the result is an
        // empty quoted text rather than NULL.
        if (!d.isZero()) {
            runtime::CivilTime t = runtime::civilTime(d);
            char buffer[32];
            // Year, month and day without separators, padded with zeros: 5 March 2024 gives
            // 20240305, so comparing such texts also compares the dates.
            std::snprintf(buffer, sizeof buffer, "%04lld%02d%02d", static_cast<long long>(t.year), t.month, t.day);
            body = buffer;
        }
    } else {
        body = v.isString() ? std::string(v.stringView()) : v.String();
    }
    std::string out = "'";
    out.reserve(body.size() + 2);
    for (char c : body) {
        out += c;
        // A quote inside the text is doubled, so that it does not end the literal: it's becomes
        // 'it''s'.
        if (c == '\'') out += '\'';
    }
    out += '\'';
    return out;
}

// Connects each built-in's name to its handler. A handler that is not listed here cannot be
// reached through this family.
constexpr vm::NativeEntry kEntries[] = {
    {"TCLINK", tcLink},
    {"TCUNLINK", tcUnlink},
    {"TCQUIT", tcQuit},
    {"TCGETCONN", tcGetConn},
    {"TCSETCONN", tcSetConn},
    {"TCISCONNECTED", tcIsConnected},
    {"TCGETDB", tcGetDB},
    {"TCGETSID", tcGetSid},
    {"TCGETDBSID", tcGetDBSid},
    {"TCGETBUILD", tcGetBuild},
    {"TCVERSION", tcVersion},
    {"TCAPIVERSION", tcApiVersion},
    {"TCAPIBUILD", tcApiBuild},
    {"TCGETINFO", tcGetInfo},
    {"TCGETIO", tcGetIO},
    {"TCDRIVERS", tcDrivers},
    {"TCPOOLINFO", tcPoolInfo},
    {"TCSETPOOL", tcSetPool},
    {"TCGETPOOL", tcGetPool},
    {"TCCONFIG", tcConfig},
    {"TCSETPARAM", tcSetParam},
    {"TCSETFIELD", tcSetField},
    {"TCALTER", tcAlter},
    {"TCCANOPEN", tcCanOpen},
    {"TCCHECKUP", tcCheckup},
    {"TCCOMMIT", tcCommit},
    {"TCDBINSERT", tcDBInsert},
    {"TCDELFILE", tcDelFile},
    {"TCGENQRY", tcGenQry},
    {"TCGENQRY2", tcGenQry2},
    {"TCSQLTOARR", tcSqlToArr},
    {"TCSQLERROR", tcSqlError},
    {"TCSPEXEC", tcSpExec},
    {"TCSPEXIST", tcSpExist},
    {"TCSQLPLAN", tcSqlPlan},
    {"TCSQLREPLAY", tcSqlReplay},
    {"TCSRVMAP", tcSrvMap},
    {"TCSRVTYPE", tcSrvType},
    {"TCSTRUCT", tcStruct},
    {"TCUNIQUE", tcUnique},
    {"TCVIEWONE", tcViewOne},
    {"TCVIEWMULTI", tcViewMulti},
    {"TCVIEW2DB", tcView2DB},
    {"TCVIEWREN", tcViewRen},
    {"TCVIEWSTRUCT", tcViewStruct},
    {"TCHASVIEW", tcHasView},
    {"TCISVIEW", tcIsView},
    {"TCOBJECT", tcObject},
    {"TCREFRESH", tcRefresh},
    {"TCMAXMAP", tcMaxMap},
    {"DBCREATEINDEX", dbCreateIndex},
    {"MSPARSE", msParse},
    {"MSPARSEFULL", msParseFull},
    {"MSPARSEERROR", msParseError},
    {"__SQLLITERAL", sqlLiteralBuiltin},
};

// constinit has the compiler insist on constant initialization, so the family is complete before
// any code runs and does not depend on the order in which source files are initialized.
constinit const vm::NativeFamily kDbaccessFamily{"db/dbaccess_native.cpp", kEntries};

}  // namespace morlac::db
