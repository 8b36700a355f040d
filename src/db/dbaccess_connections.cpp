// DBAccess connections: TCLINK, TCUNLINK, TCSETCONN, pools, TCCONFIG and the information built-ins.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/config.h"
#include "db/dbaccess.h"
#include "db/dbaccess_state.h"
#include "db/families.h"
#include "db/family_support.h"
#include "db/sql_connection.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/builtin.h"
#include "vm/native.h"
#include "vm/process_state.h"

namespace morlac::db {

using Clock = std::chrono::steady_clock;

// The one state behind all connection built-ins, shared by every VM of the process. It is
// allocated on first use and not deleted, so it still exists when the exit handler set in
// ensureFolderLocked runs dbaccessShutdown; a plain static object could be destroyed before that.
DbaccessState& dbaccessState() {
    static DbaccessState* made = new DbaccessState;
    return *made;
}

// Looks the active id up under the lock and hands out a shared pointer, so the Connection object
// outlives the lock. Another task may still close it afterwards: the pointer keeps the object
// alive, not its database. An activeID of -1, left when nothing is active, ends in nullptr like
// any id without a usable connection.
ConnectionPtr activeConn() {
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    auto it = s.conns.find(s.activeID);
    if (it == s.conns.end() || !usable(it->second)) return nullptr;
    return it->second;
}

// Takes s.mu itself. Code that already holds the lock, such as tcLink, assigns lastSQLErr directly
// instead.
void setSQLErr(std::string message) {
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    s.lastSQLErr = std::move(message);
}

// For built-ins that need a connection: when there is none, the caller's name goes into the
// message TCSQLERROR returns, so "ABC" gives "ABC - no connection". The lock is taken twice in
// turn, not held across both steps.
ConnectionPtr activeConnFor(std::string_view who) {
    ConnectionPtr conn = activeConn();
    if (!conn) setSQLErr(std::string(who) + " - no connection");
    return conn;
}

namespace {

// An argument passed as Nil counts as left out, so callers can skip it and still pass later ones.
bool argGiven(Args args, size_t i) { return i < args.size() && !args[i].deref().isNil(); }

// ---------------------------------------------------------------------------
// The private folder and the connection databases
// ---------------------------------------------------------------------------

// A folder only this user can reach: owned by us, no group or other bits.
bool privateFolder(const std::string& path) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link fails the S_ISDIR test below even when it
    // leads to a private folder.
    if (lstat(path.c_str(), &info) != 0) return false;
    // The mask covers every group and other bit: mode 0700 leaves 0 and passes, 0750 leaves 050
    // and fails.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// Where the per-process folder goes: the user's runtime folder when the
// session has a private one, else ~/.cache/zelvo (made owner-only). Never the
// shared temporary folder, where names can be guessed and planted.
support::Result<std::string> folderBase() {
    // A runtime folder that is unset, relative or open to others is no error; the search goes on
    // with the home folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && privateFolder(runtime))
        return std::string(runtime);
    auto home = homeFolder();
    if (!home.ok()) return support::Error("TCLink: no private folder for the connection database (no home folder)");
    std::string cache = *home + "/.cache";
    ::mkdir(cache.c_str(), 0700);  // usually exists already
    std::string base = cache + "/zelvo";
    // EEXIST is accepted here because the privateFolder check below judges whatever already has
    // that name. An existing folder with wider permissions is refused, not changed. A failed mkdir
    // of ~/.cache shows up here too, since its child cannot be made without it.
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        return support::Error("TCLink: cannot create " + base + ": " + std::strerror(errno));
    if (!privateFolder(base)) return support::Error("TCLink: " + base + " is not a private folder of the user");
    return base;
}

void removeDatabaseFiles(const std::string& path) {
    // These are the names SQLite gives the files beside a database. Most are usually missing, and
    // a failed unlink is ignored.
    for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + std::string(suffix)).c_str());
}

// With the lock held. Makes the folder on first use and arranges its removal
// at process exit.
support::Result<std::string> ensureFolderLocked(DbaccessState& s) {
    // The folder is checked again at each link, so one that was deleted from outside in the
    // meantime is replaced by a new one.
    if (!s.folder.empty() && privateFolder(s.folder)) return s.folder;
    std::string base = MORLAC_TRY(folderBase());
    std::string pattern = base + "/dba-" + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp writes the final name over the six X characters, so it needs a writable,
    // null-terminated buffer. It creates the folder with mode 0700, which is what privateFolder
    // asks for at the next link.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        return support::Error("TCLink: cannot create a folder in " + base + ": " + std::strerror(errno));
    s.folder = buffer.data();
    // A handler given to atexit cannot be taken back. The flag stays set after dbaccessShutdown
    // clears the folder, so a folder made later is covered by the same handler and no second one
    // is added.
    if (!s.exitHookInstalled) {
        s.exitHookInstalled = true;
        std::atexit([] { dbaccessShutdown(); });
    }
    return s.folder;
}

// With the lock held. Answers the SQL connection of a new connection's database.
support::Result<std::shared_ptr<SQLConnection>> openDatabaseLocked(DbaccessState& s, int64_t id, std::string& path) {
    // The path is an output for the caller, filled in before the open is tried, so it means
    // something only when the result is ok. Connection 3 gets a file name ending in "_3.db".
    std::string folder = MORLAC_TRY(ensureFolderLocked(s));
    path = folder + "/zelvo_dba_" + vm::instanceId() + "_" + std::to_string(id) + ".db";
    removeDatabaseFiles(path);  // a new id: nothing of ours can be there
    auto sql = MORLAC_TRY(SQLConnection::open(path));
    sql->shareBetweenTasks();  // every VM of the process runs statements on it
    return sql;
}

// With the lock held: closes the database and removes its files.
void closeConnLocked(const ConnectionPtr& conn) {
    // Leaves the entries in s.conns and s.pools alone; the callers remove them. That lets
    // closeAllLocked call it while iterating over the map.
    if (!usable(conn)) return;
    // The handle is closed before its files are unlinked, and the files go whatever close answers.
    // The closed flag is for holders of a ConnectionPtr, whose object lives on after the map entry
    // is erased.
    if (conn->sql) (void)conn->sql->close();
    removeDatabaseFiles(conn->dbPath);
    conn->closed = true;
}

// With the lock held: every connection closed, no active one (TCQUIT).
void closeAllLocked(DbaccessState& s) {
    for (auto& [id, conn] : s.conns) closeConnLocked(conn);
    // nextID is not reset, so ids are not handed out again after TCQUIT and an old id cannot come
    // to mean a new connection. Options, parameters and the private folder stay as well.
    s.conns.clear();
    s.pools.clear();
    s.activeID = -1;
}

// Can run twice: the second time there are no connections and the folder name is empty. Clearing
// that name is what makes ensureFolderLocked create a new folder on a later link.
void shutdownLocked(DbaccessState& s) {
    closeAllLocked(s);
    if (!s.folder.empty()) {
        // The overload with an error code keeps a file system failure from throwing, which would
        // end the process abnormally when this runs in the exit handler.
        std::error_code ignored;
        std::filesystem::remove_all(s.folder, ignored);
        s.folder.clear();
    }
}

// ---------------------------------------------------------------------------
// Connections (TCLINK and the pool built-ins)
// ---------------------------------------------------------------------------

Answer tcLink(VM&, Args args) {
    // Connection string, server and port are only kept as a description of the connection. The
    // database that is opened depends on the new id alone, so each link starts on its own empty
    // file.
    std::string connStr = argText(args, 0);
    std::string server = argText(args, 1);
    int64_t port = args.size() < 3 || args[2].deref().isNil() ? 7890 : vm::wholeArg(args, 2);
    std::string driver;
    if (!connStr.empty()) {
        // The driver is the part before the first slash, or the whole text without one: "
        // oracle/base" gives "ORACLE". "/base" leaves it empty, and the default below applies.
        std::string_view first = std::string_view(connStr).substr(0, connStr.find('/'));
        driver = support::upperCase(support::trimAsciiSpace(first));
    }
    if (driver.empty()) driver = "MSSQL";

    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    // The id is used up even when opening fails, so the next attempt gets another number and
    // another file name.
    int64_t id = s.nextID++;
    std::string path;
    auto sql = openDatabaseLocked(s, id, path);
    if (!sql.ok()) {
        // A failed link returns before activeID is touched, so the connection that was active
        // before stays active.
        s.lastSQLErr = sql.error().message();
        return Value::number(-1);
    }
    auto conn = std::make_shared<Connection>();
    conn->id = id;
    conn->sid = id;
    conn->connStr = std::move(connStr);
    conn->server = std::move(server);
    conn->port = port;
    conn->driver = std::move(driver);
    conn->dbsid = "ZELVO-DBSID-" + std::to_string(id);
    conn->sql = std::move(sql).value();
    conn->dbPath = std::move(path);
    // Registering and activating happen under the same lock as the opening, so no other task sees
    // a half-filled connection. The new connection becomes the active one for the whole process,
    // not just for the calling VM.
    s.conns[id] = std::move(conn);
    s.activeID = id;
    s.lastSQLErr.clear();
    return Value::number(double(id));
}

// Without an argument, or with Nil, the active connection is closed. An unknown id answers false
// and changes nothing.
Answer tcUnlink(VM&, Args args) {
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    int64_t id = argGiven(args, 0) ? vm::wholeArg(args, 0) : s.activeID;
    auto it = s.conns.find(id);
    if (it == s.conns.end() || !usable(it->second)) return Value::logical(false);
    // The order matters: closing needs the connection that the iterator points to, and the erase
    // invalidates the iterator.
    closeConnLocked(it->second);
    s.conns.erase(it);
    // Without this a parked connection's id would stay in its pool, and TCGETPOOL would hand out a
    // connection that is gone.
    for (auto& [name, ids] : s.pools) ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    // Closing a connection that is not the active one leaves the active one alone. With 1, 2 and 3
    // open and 3 active, closing 3 makes 2 active; closing the last one leaves -1.
    if (id == s.activeID) {
        s.activeID = -1;
        for (auto& [other, conn] : s.conns)
            if (usable(conn)) s.activeID = other;  // ascending ids: the highest stays
    }
    return Value::logical(true);
}

// Answers true even when nothing was open.
Answer tcQuit(VM&, Args) {
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    closeAllLocked(s);
    return Value::logical(true);
}

Answer tcGetConn(VM&, Args) {
    ConnectionPtr conn = activeConn();
    return Value::number(conn ? double(conn->id) : -1);
}

// On an unknown or closed id the answer is false and the active connection stays as it was.
Answer tcSetConn(VM&, Args args) {
    int64_t id = vm::wholeArg(args, 0);
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    auto it = s.conns.find(id);
    if (it == s.conns.end() || !usable(it->second)) return Value::logical(false);
    s.activeID = id;
    return Value::logical(true);
}

// Tests the given connection, or the active one without an argument, and does not switch to it.
Answer tcIsConnected(VM&, Args args) {
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    int64_t id = argGiven(args, 0) ? vm::wholeArg(args, 0) : s.activeID;
    auto it = s.conns.find(id);
    return Value::logical(it != s.conns.end() && usable(it->second));
}

Answer tcGetDB(VM&, Args) {
    ConnectionPtr conn = activeConn();
    return textValue(conn ? conn->driver : "");
}

Answer tcGetSid(VM&, Args) {
    ConnectionPtr conn = activeConn();
    return Value::number(conn ? double(conn->sid) : -1);
}

Answer tcGetDBSid(VM&, Args) {
    ConnectionPtr conn = activeConn();
    return textValue(conn ? conn->dbsid : "");
}

// Pool names are compared exactly; the empty text is a name like any other.
Answer tcSetPool(VM&, Args args) {
    // Parks the active connection in a pool. The inPool test refuses one that is already parked,
    // which keeps an id from being listed twice. Parking does not change activeID, so the
    // connection stays active until another is chosen.
    std::string pool = argText(args, 0);
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    auto it = s.conns.find(s.activeID);
    if (it == s.conns.end() || !usable(it->second) || it->second->inPool) return Value::logical(false);
    Connection& conn = *it->second;
    conn.inPool = true;
    conn.poolName = pool;
    conn.poolTime = Clock::now();
    s.pools[pool].push_back(conn.id);
    return Value::logical(true);
}

// First in, first out: if 1 and then 2 were parked under a name, the calls answer 1, 2 and then
// -35. A pool whose last id was taken stays in the map with an empty list, so both that case and
// an unknown name are tested.
Answer tcGetPool(VM&, Args args) {
    std::string pool = argText(args, 0);
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    auto it = s.pools.find(pool);
    if (it == s.pools.end() || it->second.empty()) return Value::number(-35);
    int64_t id = it->second.front();
    it->second.erase(it->second.begin());
    if (auto found = s.conns.find(id); found != s.conns.end() && found->second) {
        // Clearing the mark lets TCSETPOOL park the connection again. Taking it from the pool also
        // makes it the active one.
        found->second->inPool = false;
        found->second->poolName.clear();
        s.activeID = id;
    }
    return Value::number(double(id));
}

Answer tcPoolInfo(VM&, Args) {
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    // One reading of the clock serves every row, so the waiting times can be compared. The clock
    // is steady, so setting the system time does not disturb them.
    auto now = Clock::now();
    std::vector<Value> rows;
    for (const auto& [pool, ids] : s.pools) {
        for (int64_t id : ids) {
            auto it = s.conns.find(id);
            if (it == s.conns.end() || !usable(it->second)) continue;
            double seconds = std::chrono::duration<double>(now - it->second->poolTime).count();
            rows.push_back(newArray({Value::number(double(it->second->sid)), textValue(pool), Value::number(seconds)}));
        }
    }
    return newArray(std::move(rows));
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

// The options that accept only ON or OFF. Each is stored under its own name here, which must match
// the second name in kConfigQueries for the query to find it.
constexpr std::string_view kConfigSwitches[] = {"SETUSEROWSTAMP", "SETAUTOSTAMP",  "SETMEMOINQUERY", "SETUSEROWINSDT",
                                                "SETAUTOINSDT",   "TCSOFTREFRESH", "SETAUTORECNO",   "SETVIEWENABLED"};

// Options whose value is stored as given, with no check of its content.
constexpr std::string_view kConfigFree[] = {"SETTEMPKEEPALIVE", "SETUUIDFIELDS", "SETUUIDFIELDSNC"};

// Runs one TCCONFIG command: the list of options, a query without "=", or an assignment. "
// setautostamp = on " stores "ON" under SETAUTOSTAMP and answers "OK"; "GETAUTOSTAMP" then answers
// "ON". Anything unknown answers the empty text.
std::string dbaccessConfig(std::string_view raw) {
    std::string_view command = support::trimAsciiSpace(raw);
    if (command.empty()) return {};
    std::string upper = support::upperCase(command);
    if (upper == "ALL_CONFIG_OPTIONS") return std::string(kConfigOptions);
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    size_t equals = upper.find('=');
    if (equals == std::string::npos || equals == 0) {
        // A command that begins with "=" also comes here and matches no query. An option missing
        // from the map is added with an empty text by the lookup, and that text is the answer.
        for (auto [query, option] : kConfigQueries)
            if (upper == query) return s.options[std::string(option)];
        return {};
    }
    std::string name(support::trimAsciiSpace(std::string_view(upper).substr(0, equals)));
    // The value keeps its case; its place in the command is found again in
    // the original text (upper-casing may change byte lengths).
    size_t rawEquals = command.find('=');
    // Only the first "=" separates, so "SETUUIDFIELDS=A=b" stores "A=b".
    std::string value(support::trimAsciiSpace(command.substr(rawEquals + 1)));
    for (std::string_view option : kConfigSwitches) {
        if (name != option) continue;
        std::string upperValue = support::upperCase(value);
        // Returns before the assignment, so a refused value leaves the earlier setting in place.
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

Answer tcConfig(VM&, Args args) { return textValue(dbaccessConfig(argText(args, 0))); }

Answer tcSetParam(VM&, Args args) {
    std::string name = argText(args, 0);
    std::string value = argText(args, 1);
    // The connection is tested first, so without one the answer is -2 even for an empty name. The
    // checks run before the guard below because activeConn and setSQLErr take the same lock.
    if (!activeConn()) {
        setSQLErr("TCSetParam - statement ignored - No connection.");
        return Value::number(-2);
    }
    if (name.empty() || value.empty()) {
        setSQLErr("TCSetParam: nome/valor vazio");
        return Value::number(-1);
    }
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    // Parameters belong to the process-wide state, not to the connection, so they survive a switch
    // to another one.
    s.params[name] = value;
    s.lastSQLErr.clear();
    return Value::number(0);
}

Answer tcGetInfo(VM& vm, Args args) {
    int64_t code = vm::wholeArg(args, 0);
    size_t usableCount = 0;
    std::string connection;
    {
        // The block copies what the answers need and releases the lock before the switch below
        // builds them.
        DbaccessState& s = dbaccessState();
        std::lock_guard guard(s.mu);
        for (const auto& [id, conn] : s.conns)
            if (usable(conn)) ++usableCount;
        auto it = s.conns.find(s.activeID);
        if (it != s.conns.end() && usable(it->second)) {
            const Connection& c = *it->second;
            // Tab-separated fields: connection 1 opened with "MSSQL/base" and no port gives
            // CONNECTION, 1, MSSQL, MSSQL/base and 7890.
            connection = "CONNECTION\t" + std::to_string(c.id) + "\t" + c.driver + "\t" + c.connStr + "\t" +
                         std::to_string(c.port);
        }
    }
    switch (code) {
        case 1: return textValue("24.3.1.0");
        case 2: case 3: case 7: case 9: case 21: case 25: case 26: case 32: return textValue("0");
        case 4: case 19: return textValue("windows");
        // Counts every usable connection, parked ones included.
        case 6: return textValue(std::to_string(usableCount));
        case 13: return textValue(connection);
        case 15: return textValue("STANDALONE");
        case 18: return textValue("64Bits");
        case 20: return textValue(vm.debugger() ? "Debug" : "Release");
        case 22: return textValue("2048");
        default: return textValue("");
    }
}

Answer tcGetBuild(VM&, Args args) {
    if (!activeConn()) return textValue("V40f-");
    bool full = !args.empty() && args[0].deref().isTruthy();
    return textValue(full ? "24.3.1.0-20260101" : "24.3.1.0");
}

// This and the similar built-ins nearby answer fixed texts; the only thing they look up is whether
// a connection is active.
Answer tcVersion(VM&, Args) { return textValue(activeConn() ? "24.3.1.0" : ""); }
Answer tcApiVersion(VM&, Args) { return textValue(activeConn() ? "18.2.1.3" : ""); }
Answer tcApiBuild(VM&, Args) { return textValue(activeConn() ? "20260101-20260101" : "00000000"); }
Answer tcGetIO(VM&, Args) { return newArray(); }
Answer tcSrvType(VM&, Args) { return textValue(activeConn() ? "TOP4" : ""); }

Answer tcDrivers(VM&, Args) {
    if (!activeConn()) return newArray();
    std::vector<Value> rows;
    for (std::string_view name :
         {"Zelvo SQLite3 Driver", "SQL Server", "Oracle", "PostgreSQL", "MySQL", "DB2", "Informix"}) {
        // The attributes are built anew for each driver, since the array is moved into its row.
        // The list is fixed and does not depend on the drivers installed.
        Value attributes = newArray({textValue("DriverODBCVer=03.52"), textValue("SQLLevel=1"), textValue("UsageCount=1")});
        rows.push_back(newArray({textValue(name), std::move(attributes)}));
    }
    return newArray(std::move(rows));
}

Answer tcSrvMap(VM&, Args args) {
    if (!activeConn()) return Value::logical(false);
    // The table name is the key in upper case, so "sa1" and "SA1" share one entry. An empty map
    // text removes the entry.
    std::string table = argUpper(args, 0);
    std::string map = argText(args, 1);
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    if (map.empty())
        s.srvMap.erase(table);
    else
        s.srvMap[table] = map;
    return Value::logical(true);
}

Answer tcMaxMap(VM&, Args args) {
    int64_t max = vm::wholeArg(args, 0);
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    // The limit is at least 1: both 0 and -5 are stored as 1.
    s.maxMap = max <= 0 ? 1 : max;
    return Value();
}

Answer tcCheckup(VM&, Args) {
    ConnectionPtr conn = activeConn();
    if (!conn) return Value::logical(false);
    // Keeps this statement apart from those other VMs run on the same connection. setSQLErr takes
    // the state lock while this one is held, so code that holds the state lock must not wait for a
    // connection's statements lock, or the two could deadlock.
    std::lock_guard serial(conn->statements);
    auto rows = query(*conn, "SELECT 1 AS OK");
    if (!rows.ok()) {
        setSQLErr(rows.error().message());
        return Value::logical(false);
    }
    return Value::logical(true);
}

Answer tcSqlError(VM&, Args) {
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    // Reading the message does not clear it; a successful TCLINK or TCSETPARAM does.
    return textValue(s.lastSQLErr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public side
// ---------------------------------------------------------------------------

std::string dbaccessFolder() {
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    return s.folder;
}

// Answers for any usable connection, not just the active one. The path is a copy, and its file is
// deleted once that connection is closed.
std::string dbaccessConnectionPath(int64_t id) {
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    auto it = s.conns.find(id);
    return it != s.conns.end() && usable(it->second) ? it->second->dbPath : std::string();
}

// Takes the lock, so code that already holds it calls shutdownLocked instead.
void dbaccessShutdown() {
    DbaccessState& s = dbaccessState();
    std::lock_guard guard(s.mu);
    shutdownLocked(s);
}

// The built-ins by the names programs call them. A function missing here cannot be reached from a
// program through this family.
constexpr vm::NativeEntry kDbaccessConnectionsEntries[] = {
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
    {"TCCHECKUP", tcCheckup},
    {"TCSQLERROR", tcSqlError},
    {"TCSRVMAP", tcSrvMap},
    {"TCSRVTYPE", tcSrvType},
    {"TCMAXMAP", tcMaxMap},
};

// constinit has the compiler reject an initializer that would need to run at startup, so the
// family is complete before any dynamic initialization in other files. registerDatabaseNatives
// adds it to the native table.
constinit const vm::NativeFamily kDbaccessConnectionsFamily{"db/dbaccess_connections.cpp", kDbaccessConnectionsEntries};

}  // namespace morlac::db
