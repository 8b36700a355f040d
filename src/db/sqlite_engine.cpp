// SQLiteEngine: its life, the areas and their names and numbers, raw SQL, and the areas' orders and filters.
#include "db/sqlite_engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "db/config.h"
#include "db/padded_columns.h"
#include "support/text.h"
#include "support/unicode.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
using support::Status;

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

SQLiteEngine::SQLiteEngine(sqlite3* db, std::string path) : AreaService(db), path_(std::move(path)) {}

SQLiteEngine::~SQLiteEngine() { (void)close(); }

Result<std::shared_ptr<SQLiteEngine>> SQLiteEngine::open(const std::string& path) {
    sqlite3* db = MORLAC_TRY(openSQLite(path));
    std::shared_ptr<SQLiteEngine> engine(new SQLiteEngine(db, path));
    // Before anything waits for another connection: a table made before its
    // texts compared without trailing blanks gets the collation now, or at
    // a later opening when another connection is writing.
    sqlite3_busy_handler(db, nullptr, nullptr);
    padEngineTables(engine->connection_);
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
    // The run's end comes first, also for a VM that let its engine go
    // without telling it (runEnded is done once): what the areas hold under
    // their locks is written and the locks given back, as at the end of any
    // run, before its areas go.
    runEnded();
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
    // OPTIMIZATION: looked for only when raw SQL ran or an area named a
    // table of its own since the last reset (a server's request usually
    // does neither), by a statement prepared once.
    const bool tempMade = rawSqlRan_ || tempNames_ != tempNamesAtReset_;
    rawSqlRan_ = false;
    tempNamesAtReset_ = tempNames_;
    if (!tempMade) return keepMorePages();
    auto listed = connection_.prepare(
        "SELECT type, name FROM temp.sqlite_master WHERE type IN ('table', 'view', 'trigger')");
    if (!listed.ok()) return false;
    std::vector<std::string> drops;
    int rc;
    while ((rc = sqlite3_step(*listed)) == SQLITE_ROW) {
        const auto text = [&](int column) {
            const unsigned char* bytes = sqlite3_column_text(*listed, column);
            return std::string(bytes ? reinterpret_cast<const char*>(bytes) : "");
        };
        drops.push_back("DROP " + text(0) + " IF EXISTS temp." + quoteIdentifier(text(1)));
    }
    sqlite3_reset(*listed);
    if (rc != SQLITE_DONE) return false;
    // A table of the same name that one hid is read again.
    if (!drops.empty()) forgetTables();
    for (const std::string& drop : drops)
        if (!connection_.exec(drop, {}).ok()) return false;
    return keepMorePages();
}

bool SQLiteEngine::keepMorePages() {
    // OPTIMIZATION: an engine reused run after run (a server's requests)
    // keeps up to 16 MB of the database's pages, where SQLite keeps 2 MB: a
    // table the runs read over and over stays in memory. Pages are kept as
    // they are read; a single run keeps SQLite's (filling a larger cache
    // costs a program that reads each page once more than it saves).
    if (!keepsMorePages_ && connection_.control("PRAGMA cache_size = -16384").ok()) keepsMorePages_ = true;
    return !settingsChanged_;
}

// ---------------------------------------------------------------------------
// The selected area's cursor
// ---------------------------------------------------------------------------

Status SQLiteEngine::append() {
    if (!selected_) return Error(std::string(kNoAreaToAppend));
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
    if (!selected_) return Error(std::string(kRecLockNoRecord));
    return selected_->recLock();
}

int64_t SQLiteEngine::recNo() { return selected_ ? selected_->recNo() : 0; }

Result<bool> SQLiteEngine::seek(std::string_view key) {
    if (!selected_) return false;
    return selected_->seek(runtime::newString(key));
}

Status SQLiteEngine::selectArea(std::string_view alias) {
    MORLAC_TRY(select(alias));
    return {};
}

Status SQLiteEngine::skip(int64_t count) { return selected_ ? selected_->skip(count) : Status(); }

// ---------------------------------------------------------------------------
// Areas
// ---------------------------------------------------------------------------

std::string SQLiteEngine::aliasKey(std::string_view alias) {
    return support::upperCase(support::trimAsciiSpace(alias));
}

std::string SQLiteEngine::tableOf(const std::string& key) const {
    auto named = areaNames_.find(key);
    return named == areaNames_.end() ? key : named->second;
}

void SQLiteEngine::nameArea(const std::string& alias, const std::string& table) {
    std::string key = aliasKey(alias);
    if (WorkArea* open = areaOf(key); open && open->table() != table) (void)closeArea(*open);
    if (key == table) {
        areaNames_.erase(key);
    } else {
        areaNames_[key] = table;
    }
}

void SQLiteEngine::renameArea(const std::string& from, const std::string& to) {
    std::string source = aliasKey(from);
    std::string target = aliasKey(to);
    if (source == target) return;
    if (WorkArea* open = areaOf(target)) (void)closeArea(*open);
    auto moved = areas_.extract(source);
    std::string table = moved ? moved.mapped()->table() : tableOf(source);
    areaNames_.erase(source);
    if (moved) {
        moved.key() = target;
        moved.mapped()->renamed(target);
        areas_.insert(std::move(moved));
    }
    if (!table.empty() && table != target) areaNames_[target] = table;
    if (auto node = orders_.extract(source)) {
        node.key() = target;
        orders_.insert(std::move(node));
    }
    if (auto node = filters_.extract(source)) {
        node.key() = target;
        filters_.insert(std::move(node));
    }
}

WorkArea* SQLiteEngine::areaOf(std::string_view alias) const {
    auto found = areas_.find(aliasKey(alias));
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

Result<WorkArea*> SQLiteEngine::openArea(const std::string& key, const std::string& table, bool& opened) {
    opened = false;
    if (auto found = areas_.find(key); found != areas_.end()) return found->second.get();
    // NOTE: a failed selection leaves the engine exactly as it was: the
    // name rule comes first, and nothing is kept before the columns are read.
    if (!validTableName(table)) return Error("invalid table name: " + quoteForMessage(table));
    if (!db()) return Error("sql: database is closed");
    std::unique_ptr<WorkArea> area;
    if (hasRowIds(table)) {
        area = std::make_unique<WorkArea>(*this, key, table, freeNumber(), quoteIdentifier(table), false);
        MORLAC_TRY(area->load());
    } else {
        // A view (or a table without row ids): its rows as they are now,
        // read-only, as a query's; a name that is none fails as a table.
        area = MORLAC_TRY(queryArea(key, table, "SELECT * FROM " + quoteIdentifier(table)));
    }
    opened = true;
    return keepArea(std::move(area));
}

bool SQLiteEngine::hasRowIds(const std::string& table) {
    KnownTable& known = knownTable(table);
    if (known.rowIds >= 0) return known.rowIds != 0;
    OwnedStmt probe;
    std::string tableSql = "SELECT rowid FROM " + quoteIdentifier(table);
    if (sqlite3_prepare_v2(db(), tableSql.c_str(), -1, &probe.stmt, nullptr) == SQLITE_OK) {
        known.rowIds = 1;
        return true;
    }
    // Only a relation that is there but has none: anything else is the
    // table's own failure, told by load() (and not kept).
    OwnedStmt any;
    std::string all = "SELECT * FROM " + quoteIdentifier(table);
    if (sqlite3_prepare_v2(db(), all.c_str(), -1, &any.stmt, nullptr) != SQLITE_OK) return true;
    known.rowIds = 0;
    return false;
}

void SQLiteEngine::makeSelected(WorkArea* area) { selected_ = area; }

Result<WorkArea*> SQLiteEngine::openAlias(std::string_view alias) {
    std::string key = aliasKey(alias);
    bool opened = false;
    WorkArea* area = MORLAC_TRY(openArea(key, tableOf(key), opened));
    // A table opened by its selection stands on its first live record:
    // found when the area is first used (a seek first finds its own), a
    // view's rows read now.
    if (opened && area->query()) MORLAC_TRY(area->goTop());
    return area;
}

void SQLiteEngine::reselect(WorkArea& area) {
    area.selectedAgain();
    makeSelected(&area);
}

Result<WorkArea*> SQLiteEngine::select(std::string_view alias) {
    WorkArea* area = MORLAC_TRY(openAlias(alias));
    // Selected again: changes made without a lock are dropped.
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
    std::string key = aliasKey(alias);
    if (WorkArea* open = areaOf(key); open && open->table() != table) (void)closeArea(*open);
    bool opened = false;
    WorkArea* area = MORLAC_TRY(openArea(key, table, opened));
    nameArea(key, table);
    makeSelected(area);
    // Opened again too: on its first live record.
    MORLAC_TRY(area->goTop());
    return area;
}

Status SQLiteEngine::selectCreated(const std::string& table) {
    nameArea(table, table);
    bool opened = false;
    WorkArea* area = MORLAC_TRY(openArea(table, table, opened));
    makeSelected(area);
    return {};
}

Result<std::unique_ptr<WorkArea>> SQLiteEngine::queryArea(const std::string& key, const std::string& table,
                                                          std::string_view sql) {
    if (!db()) return Error("sql: database is closed");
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
    // The name its copy takes, if it ever needs one (WorkArea::copyRows).
    std::string relation = "temp." + quoteIdentifier(tempName("zelvo_q_"));
    auto area = std::make_unique<WorkArea>(*this, key, table, freeNumber(), relation, true);
    MORLAC_TRY(area->load(std::move(columns)));
    area->streamQuery(query.release());
    return area;
}

WorkArea* SQLiteEngine::keepArea(std::unique_ptr<WorkArea> area) {
    WorkArea* kept = area.get();
    const int number = kept->number();
    areas_.emplace(kept->key(), std::move(area));
    if (size_t(number) > numbered_.size()) numbered_.resize(size_t(number), nullptr);
    numbered_[size_t(number - 1)] = kept;
    bindArea(*kept);
    return kept;
}

Status SQLiteEngine::openQuery(const std::string& alias, std::string_view sql) {
    std::string key = aliasKey(alias);
    // The alias's area open before is replaced (its number is free first).
    if (WorkArea* old = areaOf(key)) (void)closeArea(*old);
    std::unique_ptr<WorkArea> query = MORLAC_TRY(queryArea(key, std::string(), sql));
    WorkArea* made = keepArea(std::move(query));
    // Once the query's area is closed, the alias names a table again.
    areaNames_.erase(key);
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
    area.dropLocks();
    area.dropTables();
    const std::string key = area.key();
    const std::string table = area.table();
    const bool query = area.query();
    if (area.number() >= 1 && size_t(area.number()) <= numbered_.size()) numbered_[size_t(area.number() - 1)] = nullptr;
    while (!numbered_.empty() && !numbered_.back()) numbered_.pop_back();
    if (selected_ == &area) selected_ = nullptr;
    areas_.erase(key);  // the area is gone from here on
    if (!query) releaseUnheld(table);
    quiesce();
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
    std::string key = aliasKey(alias);
    if (key.empty()) {
        selected_ = nullptr;
        return left;
    }
    WorkArea* area = MORLAC_TRY(openAlias(key));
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
    notePlaces();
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
    MORLAC_TRY(beginWrite(false));
    ++writes_;
    forgetTables();
    rawSqlRan_ = true;
    walIndex_ = nullptr;
    walIndexSought_ = false;
    rawSql_ = true;
    return {};
}

uint64_t SQLiteEngine::uses() const {
    uint64_t used = reads_;
    for (const auto& [key, area] : areas_) used += area->moves();
    return used;
}

bool SQLiteEngine::evaluating() const {
    return std::any_of(areas_.begin(), areas_.end(), [](const auto& area) { return area.second->evaluating(); });
}

void SQLiteEngine::letSnapshotGo() {
    if (!evaluating()) quiesce();
}

void SQLiteEngine::waiting() {
    if (evaluating()) return;
    quiesce();
    if (txOpen_) putWritesAside();
}

// NOTE: a tick finds what the program used since the one before; what it
// left unused for two ticks (a whole period of the ticker at least: the
// first may come just after a long call) goes. A walk's moves pay nothing
// for it.
//
// NOTE: nor does a program that keeps reading hold one snapshot long, while
// the snapshot reads frames of the log the checkpoint has not copied yet:
// found at the tick after it began, it goes, and the next read takes a new
// one; once the checkpoint has copied every frame it reads, it goes at the
// next read (AreaService::snapshotCopied). Such a snapshot keeps the
// checkpoint from starting the log again (SQLite lets no writer go back to
// the log's beginning while a reader may still read a frame there), so
// under other programs' commits a reader that never pauses would grow the
// log without bound: now the checkpoint that waits for the readers of the
// moment (checkpointIfDue, up to kReadersWait) finds every such reader's
// next snapshot reading the database's file alone, as a program that uses
// SQLite directly reads between its statements. The areas find their
// records again by position at their next moves. A query's area read from
// its statement copies its rows when its snapshot goes, which costs what
// the whole answer costs: it goes only once the log has grown by
// kQueryHoldFrames since the snapshot began.
void SQLiteEngine::tick() {
    if (snapshotReadsLog()) {
        const bool query = std::any_of(areas_.begin(), areas_.end(), [](const auto& a) { return a.second->live(); });
        if (tickedSnapshot_ == snapshots_ && (!query || framesSinceSnapshot() >= kQueryHoldFrames)) letSnapshotGo();
        tickedSnapshot_ = snapshots_;
    }
    const uint64_t used = uses();
    if (used != tickedUses_) {
        tickedUses_ = used;
        idleTicks_ = 0;
        return;
    }
    if (++idleTicks_ >= 2 && (holding_ || !streaming_.empty())) letSnapshotGo();
}

void SQLiteEngine::notePlaces() {
    for (auto& [key, area] : areas_) area->notePlace();
}

void SQLiteEngine::rowsChanged() {
    ++changes_;
    ++writes_;  // a count taken before may be of rows undone or changed
    for (auto& [key, area] : areas_) {
        if (!area->query()) area->markStale();
    }
}

// ---------------------------------------------------------------------------
// What the areas ask of their engine
// ---------------------------------------------------------------------------

void SQLiteEngine::rowWritten(const WorkArea& writer, int64_t rowid) {
    for (auto& [key, area] : areas_) {
        if (area.get() != &writer && !area->query() && area->table() == writer.table()) area->rowWritten(rowid);
    }
}

void AreaService::rowWritten(const WorkArea& writer, int64_t rowid) { engine().rowWritten(writer, rowid); }

// ---------------------------------------------------------------------------
// Orders and filters
// ---------------------------------------------------------------------------

void SQLiteEngine::bindArea(WorkArea& area) {
    auto order = orders_.find(area.key());
    auto filter = filters_.find(area.key());
    area.rebind(order == orders_.end() ? nullptr : &order->second, filter == filters_.end() ? nullptr : &filter->second);
}

void SQLiteEngine::setAreaOrder(std::string_view alias, std::optional<KeyOrder> order) {
    std::string key = aliasKey(alias);
    if (auto it = orders_.find(key); order ? it != orders_.end() && it->second.text == order->text : it == orders_.end())
        return;
    if (auto area = areas_.find(key); area != areas_.end()) area->second->rebinding();
    if (order) {
        orders_[key] = std::move(*order);
    } else {
        orders_.erase(key);
    }
    if (auto area = areas_.find(key); area != areas_.end()) bindArea(*area->second);
}

void SQLiteEngine::clearAreaOrders() {
    for (auto& [key, area] : areas_) area->rebinding();
    orders_.clear();
    for (auto& [key, area] : areas_) bindArea(*area);
}

void SQLiteEngine::setAreaFilter(std::string_view alias, RecordFilter filter) {
    std::string key = aliasKey(alias);
    if (!filter && !filters_.contains(key)) return;
    if (auto area = areas_.find(key); area != areas_.end()) area->second->rebinding();
    if (filter) {
        filters_[key] = std::move(filter);
    } else {
        filters_.erase(key);
    }
    if (auto area = areas_.find(key); area != areas_.end()) bindArea(*area->second);
}

void SQLiteEngine::clearAreaFilters() {
    for (auto& [key, area] : areas_) area->rebinding();
    filters_.clear();
    for (auto& [key, area] : areas_) bindArea(*area);
}

}  // namespace morlac::db
