// SQLiteEngine: its life, the areas and their names and numbers, raw SQL, and the counts and commit stamps that tell what changed.
#include "db/sqlite_engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "db/config.h"
#include "support/text.h"
#include "support/unicode.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
using support::Status;

bool isHiddenColumn(std::string_view n) { return n == kRecnoColumn || n == kDeletedColumn || n == kRecDelColumn; }

// ---------------------------------------------------------------------------
// Stored dates
// ---------------------------------------------------------------------------

namespace {

bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int digitsValue(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

Value dateFromText(std::string_view s) {
    if (s.find_first_not_of(' ') == std::string_view::npos) return Value::date(runtime::Date::empty());
    int y = 0, m = 0, d = 0;
    if (s.size() == 8 && allDigits(s)) {
        y = digitsValue(s.substr(0, 4)), m = digitsValue(s.substr(4, 2)), d = digitsValue(s.substr(6, 2));
    } else if (s.size() == 10 && s[2] == '/' && s[5] == '/' && allDigits(s.substr(0, 2)) &&
               allDigits(s.substr(3, 2)) && allDigits(s.substr(6, 4))) {
        d = digitsValue(s.substr(0, 2)), m = digitsValue(s.substr(3, 2)), y = digitsValue(s.substr(6, 4));
    } else {
        return runtime::newString(s);
    }
    if (!runtime::isCivilDay(y, m, d)) return runtime::newString(s);
    return Value::date(runtime::Date::fromCivilUTC(y, m, d));
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

SQLiteEngine::SQLiteEngine(sqlite3* db, std::string path) : connection_(db), path_(std::move(path)) {}

SQLiteEngine::~SQLiteEngine() { (void)close(); }

Result<std::shared_ptr<SQLiteEngine>> SQLiteEngine::open(const std::string& path) {
    sqlite3* db = MORLAC_TRY(openSQLite(path));
    std::shared_ptr<SQLiteEngine> engine(new SQLiteEngine(db, path));
    // A write meeting another connection's write lock waits as the lock
    // waits do (busyWait).
    sqlite3_busy_handler(db, &SQLiteEngine::busyWait, engine.get());
    sqlite3_wal_hook(db, &SQLiteEngine::committed, engine.get());
    // Set once: a new authorizer makes every prepared statement prepare again.
    sqlite3_set_authorizer(db, &SQLiteEngine::authorize, engine.get());
    return engine;
}

namespace {

// Pragmas that only read, whatever their argument names.
constexpr std::string_view kReadingPragmas[] = {
    "foreign_key_check", "foreign_key_list", "index_info",  "index_list", "index_xinfo",   "integrity_check",
    "quick_check",       "table_info",       "table_list",  "table_xinfo", "wal_checkpoint",
};

}  // namespace

int SQLiteEngine::authorize(void* data, int action, const char* first, const char* second, const char*, const char*) {
    auto* engine = static_cast<SQLiteEngine*>(data);
    if (!engine->rawSql_) return SQLITE_OK;
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH) engine->settingsChanged_ = true;
    if (action == SQLITE_PRAGMA && second && first &&
        std::find(std::begin(kReadingPragmas), std::end(kReadingPragmas), support::lowerCase(first)) ==
            std::end(kReadingPragmas))
        engine->settingsChanged_ = true;
    return SQLITE_OK;
}

bool SQLiteEngine::reset() {
    letGoOfRun();
    if (!db()) return false;
    // A transaction raw SQL began and left open.
    if (!sqlite3_get_autocommit(db()) && !connection_.control("ROLLBACK").ok()) return false;
    areaNames_.clear();
    orders_.clear();
    filters_.clear();
    stop_ = {};
    patient_ = false;
    count_ = {};
    // The temporary tables of the areas and of raw SQL, and temporary
    // views and triggers (dropping a table drops its indexes and triggers).
    auto temporary = connection_.queryRows(
        "SELECT type AS T, name AS N FROM temp.sqlite_master WHERE type IN ('table', 'view', 'trigger')", {});
    if (!temporary.ok()) return false;
    for (auto& object : *temporary) {
        std::string drop = "DROP " + object["T"] + " IF EXISTS temp." + quoteIdentifier(object["N"]);
        if (!connection_.exec(drop, {}).ok()) return false;
    }
    return !settingsChanged_;
}

// ---------------------------------------------------------------------------
// The selected area's cursor
// ---------------------------------------------------------------------------

Status SQLiteEngine::append() {
    if (!selected_) return Error("DbAppend: nenhuma área selecionada");
    return selected_->append();
}

bool SQLiteEngine::bof() { return selected_ ? selected_->bof() : true; }

bool SQLiteEngine::eof() {
    // NOTE: before any selection there is no record to visit, so EOF holds
    // and a program's While !EOF() loop ends.
    return selected_ ? selected_->eof() : true;
}

Result<Value> SQLiteEngine::fieldGet(std::string_view field) {
    if (!selected_) return Value();
    return selected_->fieldGet(field);
}

int64_t SQLiteEngine::fieldPos(std::string_view field) { return selected_ ? selected_->fieldPos(field) : 0; }

Status SQLiteEngine::fieldPut(std::string_view field, const Value& value) {
    if (!selected_) return Error("no current record");
    return selected_->fieldPut(field, value);
}

Status SQLiteEngine::goBottom() { return selected_ ? selected_->goBottom() : Status(); }

Status SQLiteEngine::goTop() { return selected_ ? selected_->goTop() : Status(); }

Status SQLiteEngine::msUnlock() { return selected_ ? selected_->msUnlock() : Status(); }

int64_t SQLiteEngine::recCount() { return selected_ ? selected_->recCount() : 0; }

Status SQLiteEngine::recLock() {
    if (!selected_) return Error("RecLock: no current record");
    return selected_->recLock();
}

int64_t SQLiteEngine::recNo() { return selected_ ? selected_->recNo() : 0; }

Result<bool> SQLiteEngine::seek(std::string_view key) {
    if (!selected_) return false;
    return selected_->seek(key);
}

Status SQLiteEngine::selectArea(std::string_view alias) {
    MORLAC_TRY(select(alias));
    return {};
}

Status SQLiteEngine::skip(int64_t count) { return selected_ ? selected_->skip(count) : Status(); }

// ---------------------------------------------------------------------------
// Areas
// ---------------------------------------------------------------------------

std::string SQLiteEngine::areaKey(const std::string& alias) const {
    auto named = areaNames_.find(alias);
    return named == areaNames_.end() ? alias : named->second;
}

void SQLiteEngine::nameArea(const std::string& alias, const std::string& key) {
    if (std::string old = areaKey(alias); old != key && old == queryKey(alias)) {
        if (auto query = areas_.find(old); query != areas_.end()) (void)closeArea(*query->second);
    }
    if (alias == key) {
        areaNames_.erase(alias);
    } else {
        areaNames_[alias] = key;
    }
}

void SQLiteEngine::forgetAreaName(const std::string& alias) { areaNames_.erase(alias); }

WorkArea* SQLiteEngine::areaOf(std::string_view alias) const {
    auto found = areas_.find(areaKey(support::upperCase(support::trimAsciiSpace(alias))));
    return found == areas_.end() ? nullptr : found->second.get();
}

WorkArea* SQLiteEngine::areaNumbered(int64_t number) const {
    if (number < 1 || number > int64_t(numbered_.size())) return nullptr;
    return numbered_[size_t(number - 1)];
}

int SQLiteEngine::freeNumber() const {
    for (size_t i = 0; i < numbered_.size(); ++i) {
        if (!numbered_[i]) return int(i + 1);
    }
    return int(numbered_.size() + 1);
}

Result<WorkArea*> SQLiteEngine::openArea(const std::string& key, bool& opened) {
    opened = false;
    if (auto found = areas_.find(key); found != areas_.end()) return found->second.get();
    // NOTE: a failed selection leaves the engine exactly as it was: the
    // name rule comes first, and nothing is kept before the columns are read.
    if (!validTableName(key)) return Error("invalid table name: " + quoteForMessage(key));
    if (!db()) return Error("sql: database is closed");
    std::unique_ptr<WorkArea> area;
    if (hasRowIds(key)) {
        area = std::make_unique<WorkArea>(*this, key, freeNumber(), quoteIdentifier(key), false);
        MORLAC_TRY(area->load());
    } else {
        // A view (or a table without row ids): its rows as they are now,
        // read-only, as a query's; a name that is none fails as a table.
        area = MORLAC_TRY(copyArea(key, "SELECT * FROM " + quoteIdentifier(key)));
    }
    opened = true;
    return keepArea(std::move(area));
}

bool SQLiteEngine::hasRowIds(const std::string& table) {
    OwnedStmt probe;
    std::string tableSql = "SELECT rowid FROM " + quoteIdentifier(table);
    if (sqlite3_prepare_v2(db(), tableSql.c_str(), -1, &probe.stmt, nullptr) == SQLITE_OK) return true;
    // Only a relation that is there but has none: anything else is the
    // table's own failure, told by load().
    OwnedStmt any;
    std::string all = "SELECT * FROM " + quoteIdentifier(table);
    return sqlite3_prepare_v2(db(), all.c_str(), -1, &any.stmt, nullptr) != SQLITE_OK;
}

void SQLiteEngine::makeSelected(WorkArea* area) { selected_ = area; }

Result<WorkArea*> SQLiteEngine::openAlias(std::string_view alias) {
    std::string upper = support::upperCase(support::trimAsciiSpace(alias));
    bool opened = false;
    WorkArea* area = MORLAC_TRY(openArea(areaKey(upper), opened));
    if (opened) {
        // A table opened by its selection stands on its first live record.
        area->setAlias(upper);
        MORLAC_TRY(area->goTop());
    }
    return area;
}

void SQLiteEngine::reselect(WorkArea& area) {
    area.loose_.clear();
    area.overlayChanged();
    makeSelected(&area);
}

Result<WorkArea*> SQLiteEngine::select(std::string_view alias) {
    const bool open = areaOf(alias) != nullptr;
    WorkArea* area = MORLAC_TRY(openAlias(alias));
    // Selected again: changes made without a lock are dropped.
    if (open) area->setAlias(support::upperCase(support::trimAsciiSpace(alias)));
    reselect(*area);
    return area;
}

Status SQLiteEngine::commitAll() {
    Status status;
    for (auto& [key, area] : areas_) {
        Status written = area->commitInsert();
        if (status.ok()) status = written;
    }
    return status;
}

Result<WorkArea*> SQLiteEngine::useTable(const std::string& alias, const std::string& table) {
    bool opened = false;
    WorkArea* area = MORLAC_TRY(openArea(table, opened));
    nameArea(alias, table);
    area->setAlias(alias);
    makeSelected(area);
    // Opened again too: on its first live record.
    MORLAC_TRY(area->goTop());
    return area;
}

Status SQLiteEngine::selectCreated(const std::string& table) {
    bool opened = false;
    WorkArea* area = MORLAC_TRY(openArea(table, opened));
    nameArea(table, table);
    if (opened) area->setAlias(table);
    makeSelected(area);
    return {};
}

Result<std::unique_ptr<WorkArea>> SQLiteEngine::copyArea(const std::string& key, std::string_view sql) {
    if (!db()) return Error("sql: database is closed");
    quiesce();
    OwnedStmt query;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db(), sql.data(), int(sql.size()), &query.stmt, &tail) != SQLITE_OK) return dbError(db());
    // One statement that only reads: the text of an area never changes the
    // database, nor runs a second statement after the first.
    std::string_view rest = tail ? sql.substr(size_t(tail - sql.data())) : std::string_view();
    bool alone = rest.find_first_not_of(" \t\r\n;") == std::string_view::npos;
    int count = query.stmt ? sqlite3_column_count(query.stmt) : 0;
    if (count == 0 || !alone || !sqlite3_stmt_readonly(query.stmt)) return Error(std::string(kNotAQuery));
    std::vector<ColumnInfo> columns;
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(query.stmt, i);
        const char* type = sqlite3_column_decltype(query.stmt, i);
        columns.push_back({support::asciiUpperText(name ? name : ""), support::asciiUpperText(type ? type : "")});
    }
    // The rows are copied, as they are now, into a table of the
    // connection's own whose row ids are their places; its columns are
    // named by position (a query's names may repeat) and take no affinity,
    // so every value stays as the query gave it.
    std::string table = tempName("zelvo_q_");
    std::string relation = "temp." + quoteIdentifier(table);
    std::string create = "CREATE TEMP TABLE " + quoteIdentifier(table) + " (";
    std::string insert = "INSERT INTO " + relation + " VALUES (";
    for (int i = 0; i < count; ++i) {
        create += (i ? ", c" : "c") + std::to_string(i + 1);
        insert += i ? ", ?" : "?";
    }
    create += ")";
    insert += ")";
    MORLAC_TRY(connection_.exec(create, {}));
    auto fail = [&](Error error) -> Error {
        (void)connection_.exec("DROP TABLE IF EXISTS " + relation, {});
        return error;
    };
    {
        OwnedStmt add;
        if (sqlite3_prepare_v2(db(), insert.c_str(), -1, &add.stmt, nullptr) != SQLITE_OK) return fail(dbError(db()));
        int rc;
        while ((rc = sqlite3_step(query.stmt)) == SQLITE_ROW) {
            for (int i = 0; i < count; ++i) sqlite3_bind_value(add.stmt, i + 1, sqlite3_column_value(query.stmt, i));
            int added = sqlite3_step(add.stmt);
            sqlite3_reset(add.stmt);
            if (added != SQLITE_DONE) return fail(dbError(db()));
        }
        if (rc != SQLITE_DONE) return fail(dbError(db()));
    }
    auto area = std::make_unique<WorkArea>(*this, key, freeNumber(), relation, true);
    if (Status loaded = area->load(std::move(columns)); !loaded.ok()) return fail(loaded.error());
    return area;
}

WorkArea* SQLiteEngine::keepArea(std::unique_ptr<WorkArea> area) {
    WorkArea* kept = area.get();
    const int number = kept->number();
    areas_.emplace(kept->key(), std::move(area));
    if (size_t(number) > numbered_.size()) numbered_.resize(size_t(number), nullptr);
    numbered_[size_t(number - 1)] = kept;
    kept->rebind();
    return kept;
}

Status SQLiteEngine::openQuery(const std::string& alias, std::string_view sql) {
    std::string key = queryKey(alias);
    // The alias's area open before is replaced (its number is free first).
    std::unique_ptr<WorkArea> copy;
    {
        auto old = areas_.find(key);
        if (old != areas_.end()) (void)closeArea(*old->second);
        copy = MORLAC_TRY(copyArea(key, sql));
    }
    WorkArea* made = keepArea(std::move(copy));
    made->setAlias(alias);
    nameArea(alias, key);
    makeSelected(made);
    return made->goTop();
}

Status SQLiteEngine::closeArea(WorkArea& area) {
    Status status;
    if (area.isLocked()) status = area.msUnlock();
    if (area.inInsert()) {
        Status written = area.commitInsert();
        if (status.ok()) status = written;
    }
    area.pause();
    streaming(&area, false);
    area.dropLocks();
    const std::string key = area.key();
    const bool query = area.query();
    const std::string relation = area.relation_;
    if (!area.keyTable_.empty()) (void)connection_.exec("DROP TABLE IF EXISTS temp." + quoteIdentifier(area.keyTable_), {});
    if (area.number() >= 1 && size_t(area.number()) <= numbered_.size()) numbered_[size_t(area.number() - 1)] = nullptr;
    while (!numbered_.empty() && !numbered_.back()) numbered_.pop_back();
    if (selected_ == &area) selected_ = nullptr;
    areas_.erase(key);  // the area is gone from here on
    if (query) {
        (void)connection_.exec("DROP TABLE IF EXISTS " + relation, {});
        std::erase_if(areaNames_, [&](const auto& name) { return name.second == key; });
    } else {
        releaseUnheld(key);
    }
    return status;
}

Status SQLiteEngine::closeAll() {
    Status status = unlockAll();
    while (!areas_.empty()) {
        Status closed = closeArea(*areas_.begin()->second);
        if (status.ok()) status = closed;
    }
    areaNames_.clear();
    return status;
}

Result<std::string> SQLiteEngine::switchArea(std::string_view alias) {
    std::string left = selected_ ? selected_->key() : std::string();
    std::string upper = support::upperCase(support::trimAsciiSpace(alias));
    if (upper.empty()) {
        selected_ = nullptr;
        return left;
    }
    WorkArea* area = MORLAC_TRY(openAlias(upper));
    makeSelected(area);
    return left;
}

std::string SQLiteEngine::areaAlias(int64_t number) {
    WorkArea* area = areaNumbered(number);
    return area ? area->alias() : std::string();
}

// ---------------------------------------------------------------------------
// Raw SQL
// ---------------------------------------------------------------------------

// Raw SQL reads and writes the database as it is now: the statements the
// areas stand on are let go first, and inside the program's transaction it
// runs in SQLite's (beginWrite). It may add or remove rows, change a
// table's columns, or the journal mode (unmapping the WAL index).
Status SQLiteEngine::exec(std::string_view sql, std::span<const Value> args) {
    MORLAC_TRY(beginRawSql());
    Status status = connection_.exec(sql, args);
    rawSql_ = false;
    rowsChanged();
    return status;
}

Result<std::vector<std::map<std::string, std::string>>> SQLiteEngine::queryRows(std::string_view sql,
                                                                                std::span<const Value> args) {
    MORLAC_TRY(beginRawSql());
    auto rows = connection_.queryRows(sql, args);
    rawSql_ = false;
    return rows;
}

Result<OrderedRows> SQLiteEngine::queryRowsOrdered(std::string_view sql, std::span<const Value> args) {
    MORLAC_TRY(beginRawSql());
    auto rows = connection_.queryRowsOrdered(sql, args);
    rawSql_ = false;
    return rows;
}

Status SQLiteEngine::beginRawSql() {
    MORLAC_TRY(beginWrite());
    ++writes_;
    walIndex_ = nullptr;
    walIndexSought_ = false;
    rawSql_ = true;
    return {};
}

void SQLiteEngine::rowsChanged() {
    ++changes_;
    ++writes_;  // a count taken before may be of rows undone or changed
    for (auto& [key, area] : areas_) {
        if (!area->query()) area->markStale();
    }
}

// ---------------------------------------------------------------------------
// What the areas ask
// ---------------------------------------------------------------------------

void SQLiteEngine::quiesce() {
    // Each pause takes its area off the list.
    while (!streaming_.empty()) streaming_.back()->pause();
    if (readTransaction_) {
        readTransaction_ = false;
        // Only reads (and the connection's temporary tables) are in it.
        if (!sqlite3_get_autocommit(db()) && !stepControl(commit_, "COMMIT")) (void)stepControl(rollback_, "ROLLBACK");
    }
    holding_ = false;
}

bool SQLiteEngine::stepControl(OwnedStmt& stmt, const char* sql) {
    if (!stmt.stmt && sqlite3_prepare_v3(db(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt.stmt, nullptr) != SQLITE_OK)
        return false;
    int rc = sqlite3_step(stmt.stmt);
    sqlite3_reset(stmt.stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// OPTIMIZATION: the snapshot is a read transaction the engine opens itself
// (BEGIN, then one read), rather than a statement left open in autocommit
// mode: every statement an area runs then ends without the commit that
// autocommit makes at each reset, a tenth of a record lookup's cost.
// quiesce() commits it before any write, which then commits on its own.
void SQLiteEngine::holdSnapshot() {
    uint32_t now = 0;
    if (!commitCounter(now)) return;
    if (holding_ && now == heldCommits_) return;
    quiesce();
    if (!db()) return;
    heldCommits_ = now;
    // Inside a transaction of the connection's own, its snapshot is the one.
    if (sqlite3_txn_state(db(), "main") != SQLITE_TXN_NONE) {
        holding_ = true;
        return;
    }
    // Raw SQL's BEGIN, no read yet: its first read starts the snapshot.
    const bool own = sqlite3_get_autocommit(db()) != 0;
    if (own) {
        if (!stepControl(begin_, "BEGIN")) return;
        readTransaction_ = true;
    }
    // The read that starts it.
    holding_ = stepControl(holder_, "SELECT count(*) FROM main.sqlite_master");
    if (!holding_ && own) quiesce();
}

void SQLiteEngine::streaming(WorkArea* area, bool on) {
    // Each area knows whether it is on the list: a walk's moves ask nothing.
    if (area->listed_ == on) return;
    area->listed_ = on;
    if (on) {
        streaming_.push_back(area);
    } else if (auto at = std::find(streaming_.begin(), streaming_.end(), area); at != streaming_.end()) {
        streaming_.erase(at);
    }
}

std::string SQLiteEngine::tempName(std::string_view prefix) {
    return std::string(prefix) + std::to_string(++tempNames_);
}

Status SQLiteEngine::stepWrite(sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    Status status = rc == SQLITE_DONE || rc == SQLITE_ROW ? Status() : Status(dbError(db()));
    sqlite3_reset(stmt);
    return status;
}

// ---------------------------------------------------------------------------
// Counts and commit stamps
// ---------------------------------------------------------------------------

namespace {

// The WAL index's header, as SQLite's file format lays it out at the start
// of the -shm file: two copies of 48 bytes (version, an unused word, the
// change counter, the init flag, ..., the last committed frame, the page
// count, frame checksums, WAL salts, the header's checksum), in the host's
// byte order. Every commit and every restart of the WAL stores a new
// header: the second copy, a memory barrier, then the first. A reader takes
// the first, then the second, and trusts them only when they agree.
constexpr size_t kWalHeaderWords = 12;
constexpr uint32_t kWalIndexVersion = 3007000;
constexpr int kWalIndexPageSize = 32768;
using WalHeader = std::array<uint32_t, kWalHeaderWords>;
static_assert(sizeof(WalHeader) == 48);

// One column of text of a statement the engine builds, or "" when it fails.
std::string pragmaText(sqlite3* db, const char* sql) {
    OwnedStmt stmt;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt.stmt, nullptr) != SQLITE_OK || sqlite3_step(stmt.stmt) != SQLITE_ROW)
        return {};
    const unsigned char* text = sqlite3_column_text(stmt.stmt, 0);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// The connection's mapping of the WAL index's first page, through the
// file's own shared-memory method (the pages SQLite itself reads and
// writes, kept mapped while the database stays in WAL mode), or null when
// there is none to read: another journal mode, or exclusive locking, where
// the index may sit in the connection's private memory instead.
uint32_t* walIndexOf(sqlite3* db) {
    if (pragmaText(db, "PRAGMA main.journal_mode") != "wal") return nullptr;
    if (pragmaText(db, "PRAGMA main.locking_mode") != "normal") return nullptr;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file) return nullptr;
    const sqlite3_io_methods* methods = file->pMethods;
    if (!methods || methods->iVersion < 2 || !methods->xShmMap) return nullptr;
    // Not extended: a connection that has read the database in WAL mode has
    // the page already, so this finds the existing mapping.
    void volatile* page = nullptr;
    if (methods->xShmMap(file, 0, kWalIndexPageSize, 0, &page) != SQLITE_OK || !page) return nullptr;
    return static_cast<uint32_t*>(const_cast<void*>(page));
}

// The header as it stands, when both copies agree and the index is set up.
// The first copy is loaded before the second (acquire), the mirror of the
// writer's order, so a header caught half written never passes.
bool readWalHeader(uint32_t* index, WalHeader& header) {
    WalHeader second;
    for (size_t i = 0; i < kWalHeaderWords; ++i) header[i] = std::atomic_ref(index[i]).load(std::memory_order_acquire);
    for (size_t i = 0; i < kWalHeaderWords; ++i)
        second[i] = std::atomic_ref(index[kWalHeaderWords + i]).load(std::memory_order_acquire);
    unsigned char initialized = reinterpret_cast<const unsigned char*>(&header[3])[0];  // isInit, byte 12
    return header == second && header[0] == kWalIndexVersion && initialized == 1;
}

}  // namespace

void SQLiteEngine::findWalIndex() {
    walIndex_ = db() ? walIndexOf(db()) : nullptr;
    walIndexSought_ = db() != nullptr;
}

bool SQLiteEngine::commitStamp(std::array<uint32_t, 12>& stamp) {
    if (!db()) return false;
    if (!walIndexSought_) findWalIndex();
    return walIndex_ && readWalHeader(walIndex_, stamp);
}

Result<int64_t> SQLiteEngine::countRows(const std::string& relation) {
    if (!db()) return Error("sql: database is closed");
    sqlite3_stmt* count = MORLAC_TRY(connection_.prepare("SELECT count(*) FROM " + relation));
    int rc = sqlite3_step(count);
    int64_t rows = rc == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
    sqlite3_reset(count);
    if (rc != SQLITE_ROW) return dbError(db());
    return rows;
}

// OPTIMIZATION: a program asks for the count over and over (a loop's
// condition, FOR i := 1 TO LastRec()): the table is counted again only when
// the database may have changed since. Outside a transaction that is told
// by the WAL index's header in shared memory, read with no system call and
// no lock: a commit, by any connection of any process, stores a new header
// before it returns, so a commit that completed before this call has moved
// it. The header is read before the count, whose transaction then sees that
// state or a later one: a header unchanged since says no commit came in
// between. Equal headers after a change would need the 32-bit change
// counter to wrap with the frame count, salts and checksums all alike.
//
// NOTE: the data_version pragma would tell the same, but opens a read
// transaction for it (two locks on the -shm file per call), and
// SQLITE_FCNTL_DATA_VERSION only reports what the connection's last
// transaction saw. Inside a transaction (raw SQL's BEGIN, or a statement an
// area stands on) the count keeps to the transaction's snapshot, so that
// pragma keys it there.
Result<int64_t> SQLiteEngine::storedCount(const std::string& relation) {
    if (!db()) return Error("sql: database is closed");
    // The count is of the database as it is now.
    holdSnapshot();
    if (sqlite3_txn_state(db(), "main") == SQLITE_TXN_NONE) {
        WalHeader header;
        if (commitStamp(header)) {
            if (count_.byHeader && count_.header == header && count_.table == relation && count_.writes == writes_)
                return count_.rows;
            int64_t rows = MORLAC_TRY(countRows(relation));
            count_ = StoredCount{relation, writes_, true, header, -1, rows};
            return rows;
        }
    }
    sqlite3_stmt* pragma = MORLAC_TRY(connection_.prepare("PRAGMA data_version"));
    int rc = sqlite3_step(pragma);
    int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(pragma, 0) : 0;
    sqlite3_reset(pragma);
    if (rc != SQLITE_ROW) return dbError(db());
    if (!count_.byHeader && count_.version == version && count_.table == relation && count_.writes == writes_)
        return count_.rows;
    int64_t rows = MORLAC_TRY(countRows(relation));
    count_ = StoredCount{relation, writes_, false, {}, version, rows};
    return rows;
}

// ---------------------------------------------------------------------------
// Orders and filters
// ---------------------------------------------------------------------------

void SQLiteEngine::setTableOrder(const std::string& table, std::optional<KeyOrder> order) {
    auto it = orders_.find(table);
    if (order && it != orders_.end() && it->second.text == order->text) return;
    if (order) {
        orders_[table] = std::move(*order);
    } else if (it != orders_.end()) {
        orders_.erase(it);
    } else {
        return;
    }
    if (auto area = areas_.find(table); area != areas_.end()) area->second->rebind();
}

void SQLiteEngine::clearTableOrders() {
    orders_.clear();
    for (auto& [key, area] : areas_) area->rebind();
}

void SQLiteEngine::setTableFilter(const std::string& table, RecordFilter filter) {
    if (filter) {
        filters_[table] = std::move(filter);
    } else if (!filters_.erase(table)) {
        return;
    }
    if (auto area = areas_.find(table); area != areas_.end()) area->second->rebind();
}

void SQLiteEngine::clearTableFilters() {
    filters_.clear();
    for (auto& [key, area] : areas_) area->rebind();
}

}  // namespace morlac::db
