// SQLiteEngine: the table locks it holds, the bounded waits for them and for the write lock, the log's checkpoints, and the program's transaction.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "db/sqlite_engine.h"
#include "db/table_locks.h"
#include "support/spin.h"
#include "vm/native.h"

namespace morlac::db {

using support::Error;
using support::Result;
using support::Status;

// ---------------------------------------------------------------------------
// The bounded waits for the table locks and the write lock; checkpoints
// ---------------------------------------------------------------------------

namespace {

std::atomic<int64_t>& lockTimeoutMillis() {
    static std::atomic<int64_t> millis = [] {
        int64_t ms = 5000;
        if (const char* env = std::getenv("ZELVO_LOCK_TIMEOUT"); env && *env) {
            char* end = nullptr;
            double seconds = std::strtod(env, &end);
            if (end != env && seconds >= 0 && seconds < 1e6) ms = int64_t(seconds * 1000);
        }
        return ms;
    }();
    return millis;
}

// The ends of write transactions in this process, which a wait for the
// write lock watches: a writer of the process that lets the lock go wakes
// the others at once, where another process's is found by the next try.
struct WriteEnds {
    std::mutex mutex;
    std::condition_variable_any ended;
    std::atomic<uint64_t> count{0};
};

WriteEnds& writeEnds() {
    static WriteEnds* ends = new WriteEnds;  // job threads may outlive static destruction
    return *ends;
}

// A write transaction of the process has ended: the waits wake.
void writeEnded() {
    WriteEnds& ends = writeEnds();
    {
        std::lock_guard lock(ends.mutex);
        ++ends.count;
    }
    ends.ended.notify_all();
}

// How long a wait for the write lock watches for a commit of the process
// before it sleeps.
constexpr auto kCommitWatch = std::chrono::microseconds(30);

// Log frames past which a commit has the log checkpointed (as SQLite's own
// automatic checkpoint, which the commit hook below stands in for, would).
constexpr int kCheckpointFrames = 1000;

// Frames the log grows by between two of those checkpoints. Under a steady
// load some reader always holds an older snapshot, so no checkpoint empties
// the log and every commit past kCheckpointFrames would run one: a copy of
// a few pages and two syncs of the disk, half a millisecond of a request's
// time each, a thousand times a second.
constexpr int kCheckpointStep = 500;

// Past this many frames (16 MB of 4 KB pages) the checkpoint starts the log
// again from its beginning. Under a steady load some reader of the process
// always holds an older snapshot: no checkpoint that waits for nobody copies
// the whole log, and no writer may start it again, so it grows without end.
// The checkpoint then holds writers back while the readers of the moment
// end (a read lasts an operation), kReadersWait at most; when one keeps its
// snapshot longer, the next try waits for as many frames more.
constexpr int kRestartFrames = 4000;
constexpr auto kReadersWait = std::chrono::milliseconds(20);

// The process's checkpoints: one at a time (another engine's would only
// meet the one under way), and the log's length at which the next one
// starts it again.
struct Checkpoints {
    std::atomic<bool> running{false};
    std::atomic<int> restartAt{kRestartFrames};
    std::atomic<int> checkedAt{0};  // the log's frames at the last checkpoint
};

Checkpoints& checkpoints() {
    static Checkpoints* made = new Checkpoints;  // job threads may outlive static destruction
    return *made;
}

}  // namespace

// OPTIMIZATION: SQLite's own hook checkpoints right after the commit, a
// copy of a thousand pages and two syncs of the disk, also while the program
// still holds the table locks it wrote under (its MsUnlock or END
// TRANSACTION has not returned yet): every writer of those tables waited
// for it. The checkpoint then waits for those locks to go (checkpointIfDue).
int SQLiteEngine::committed(void* data, sqlite3* db, const char* schema, int frames) {
    writeEnded();
    if (frames < kCheckpointFrames) return SQLITE_OK;
    auto* engine = static_cast<SQLiteEngine*>(data);
    if (std::string_view(schema) != "main") {
        (void)sqlite3_wal_checkpoint(db, schema);
    } else {
        engine->dueFrames_ = frames;
        engine->checkpointIfDue();
    }
    return SQLITE_OK;
}

bool SQLiteEngine::holdsTableLocks() const { return !locks_.empty(); }

void SQLiteEngine::checkpointIfDue() {
    if (dueFrames_ == 0 || holdsTableLocks() || !db()) return;
    Checkpoints& process = checkpoints();
    const int frames = std::exchange(dueFrames_, 0);
    if (process.running.exchange(true, std::memory_order_acquire)) return;
    if (frames < process.restartAt.load()) {
        // A log shorter than at the last checkpoint started again.
        const int at = process.checkedAt.load();
        if (frames < at || frames - at >= kCheckpointStep) {
            process.checkedAt.store(frames);
            (void)sqlite3_wal_checkpoint(db(), "main");
        }
    } else {
        // Its waits are bounded, also inside a write-back's patience.
        const bool patient = std::exchange(patient_, false);
        readersWait_ = true;
        readersWaited_ = {};
        int rc = sqlite3_wal_checkpoint_v2(db(), "main", SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        readersWait_ = false;
        patient_ = patient;
        // Refused at once, it met another process's checkpoint; after the
        // wait, a reader that kept its snapshot.
        if (rc == SQLITE_OK) {
            process.restartAt.store(kRestartFrames);
        } else if (rc == SQLITE_BUSY && readersWaited_ >= kReadersWait) {
            process.restartAt.store(frames + kRestartFrames);
        }
    }
    process.running.store(false, std::memory_order_release);
}

std::chrono::milliseconds SQLiteEngine::lockTimeout() { return std::chrono::milliseconds(lockTimeoutMillis().load()); }

void SQLiteEngine::setLockTimeout(std::chrono::milliseconds timeout) { lockTimeoutMillis().store(timeout.count()); }

int SQLiteEngine::busyWait(void* data, int count) {
    using Clock = std::chrono::steady_clock;
    auto* engine = static_cast<SQLiteEngine*>(data);
    const auto now = Clock::now();
    if (count == 0) engine->busySince_ = now;
    if (engine->stop_.stop_requested()) return 0;
    if (engine->readersWait_) {
        // A checkpoint waits for readers that end within microseconds: short
        // pauses, kReadersWait of them in all.
        if (engine->readersWaited_ >= kReadersWait) return 0;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        engine->readersWaited_ += Clock::now() - now;
        return 1;
    }
    auto left = lockTimeout() - (now - engine->busySince_);
    if (!engine->patient_ && left <= Clock::duration::zero()) return 0;
    // The first tries come soon, as SQLite's own wait does; then every
    // 50 ms. A commit of this process, or a stop, ends the pause at once.
    static constexpr int kPauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50};
    auto pause = std::chrono::milliseconds(count < int(std::size(kPauses)) ? kPauses[count] : 50);
    WriteEnds& ends = writeEnds();
    if (count == 0) engine->busySeen_ = ends.count.load();
    // A writer of this process mostly lets go within microseconds: watched
    // for a while, the lock is tried again without a sleep and a wake-up.
    if (support::spinFor(kCommitWatch, [&] { return ends.count.load() != engine->busySeen_; })) {
        engine->busySeen_ = ends.count.load();
        return 1;
    }
    std::unique_lock lock(ends.mutex);
    ends.ended.wait_for(lock, engine->stop_,
                        engine->patient_ ? Clock::duration(pause) : std::min<Clock::duration>(pause, left),
                        [&] { return ends.count != engine->busySeen_; });
    engine->busySeen_ = ends.count;
    return 1;
}

// ---------------------------------------------------------------------------
// Record and table locks
// ---------------------------------------------------------------------------

bool SQLiteEngine::areaHolds(const std::string& table, int64_t rowid) const {
    // Areas of several aliases may lock one record: its lock stays while any
    // of them holds it.
    return std::any_of(areas_.begin(), areas_.end(), [&](const auto& area) {
        return area.second->holdsRecord() && area.second->heldRowid() == rowid && area.second->table() == table;
    });
}

bool SQLiteEngine::areaLocksTable(const std::string& table) const {
    return std::any_of(areas_.begin(), areas_.end(),
                       [&](const auto& area) { return area.second->fileLocked() && area.second->table() == table; });
}

template <typename Acquire>
Status SQLiteEngine::waitForLock(Acquire acquire, bool& taken) {
    taken = false;
    if (!lockFile_) lockFile_ = MORLAC_TRY(lockFileFor(path_));
    LockWait wait = MORLAC_TRY(acquire(std::chrono::milliseconds(0)));
    Status resumed;
    if (wait == LockWait::TimedOut) {
        if (txOpen_) {
            // The transaction holds the write lock: a lock free now is taken
            // with it; for one another program holds, the write lock goes
            // while the wait lasts.
            std::string changes;
            const bool letGo = MORLAC_TRY(letWritesGo(changes));
            Result<LockWait> waited = acquire(lockTimeout());
            // The changes are made anew whatever became of the wait.
            if (letGo) resumed = resumeWrites(changes);
            if (!waited.ok()) return waited.error();
            wait = *waited;
        } else {
            // No snapshot is kept through the wait (the record is read afresh
            // once the lock is taken): the log's checkpoints would wait for it.
            quiesce();
            wait = MORLAC_TRY(acquire(lockTimeout()));
        }
    }
    taken = wait == LockWait::Taken;
    if (!taken) return resumed.ok() ? Error(std::string(kRecLockTimeout)) : resumed;
    return resumed;
}

// NOTE: a lock taken inside a transaction stays to its end, so no other
// writer reads a row it has changed before it commits.

Status SQLiteEngine::takeRecordLock(const std::string& table, int64_t rowid) {
    if (auto held = locks_.find(table); held != locks_.end() && held->second.records.count(rowid)) return {};
    bool taken = false;
    Status status = waitForLock(
        [&](std::chrono::milliseconds timeout) {
            return acquireRecordLock(*lockFile_, table, rowid, this, timeout, stop_);
        },
        taken);
    if (taken) locks_[table].records.emplace(rowid, txDepth_ > 0);
    return status;
}

Status SQLiteEngine::takeTableLock(const std::string& table) {
    if (auto held = locks_.find(table); held != locks_.end() && held->second.whole) return {};
    bool taken = false;
    Status status = waitForLock(
        [&](std::chrono::milliseconds timeout) { return acquireTableLock(*lockFile_, table, this, timeout, stop_); },
        taken);
    if (taken) {
        HeldLocks& held = locks_[table];
        held.whole = true;
        held.wholeMarked = txDepth_ > 0;
    }
    return status;
}

Status SQLiteEngine::takeIntentLock(const std::string& table) {
    bool taken = false;
    Status status = waitForLock(
        [&](std::chrono::milliseconds timeout) { return acquireIntentLock(*lockFile_, table, this, timeout, stop_); },
        taken);
    if (taken) ++locks_[table].intents;
    return status;
}

void SQLiteEngine::dropIntentLock(const std::string& table) {
    auto held = locks_.find(table);
    if (held == locks_.end() || held->second.intents == 0) return;
    releaseIntentLock(*lockFile_, table, this);
    if (--held->second.intents == 0 && held->second.empty()) locks_.erase(held);
}

void SQLiteEngine::releaseRecordUnheld(const std::string& table, int64_t rowid) {
    auto held = locks_.find(table);
    if (held == locks_.end()) return;
    auto record = held->second.records.find(rowid);
    if (record == held->second.records.end() || areaHolds(table, rowid)) return;
    if (txDepth_ > 0) {
        record->second = true;
        return;
    }
    releaseRecordLock(*lockFile_, table, rowid, this);
    held->second.records.erase(record);
    if (held->second.empty()) locks_.erase(held);
    checkpointIfDue();
}

void SQLiteEngine::releaseTableUnheld(const std::string& table) {
    auto held = locks_.find(table);
    if (held == locks_.end() || !held->second.whole || areaLocksTable(table)) return;
    if (txDepth_ > 0) {
        held->second.wholeMarked = true;
        return;
    }
    releaseTableLock(*lockFile_, table, this);
    held->second.whole = false;
    if (held->second.empty()) locks_.erase(held);
    checkpointIfDue();
}

void SQLiteEngine::releaseUnheld(const std::string& table) {
    auto held = locks_.find(table);
    if (held == locks_.end()) return;
    std::vector<int64_t> records;
    for (const auto& [rowid, marked] : held->second.records) {
        if (!areaHolds(table, rowid)) records.push_back(rowid);
    }
    for (int64_t rowid : records) releaseRecordUnheld(table, rowid);
    releaseTableUnheld(table);
}

Status SQLiteEngine::unlockAll() {
    std::vector<WorkArea*> locked;
    for (auto& [key, area] : areas_) {
        if (area->isLocked()) locked.push_back(area.get());
    }
    Status status;
    for (WorkArea* area : locked) {
        Status written = area->msUnlock();
        if (status.ok()) status = written;
    }
    // Also what no area holds any more (an area that read its table's
    // columns anew let go of its record).
    std::vector<std::string> tables;
    for (const auto& [table, held] : locks_) tables.push_back(table);
    for (const std::string& table : tables) releaseUnheld(table);
    return status;
}

// ---------------------------------------------------------------------------
// Transactions
// ---------------------------------------------------------------------------

Status SQLiteEngine::beginTransaction() {
    // SQLite's transaction waits for the first write (beginWrite).
    ++txDepth_;
    return {};
}

Status SQLiteEngine::beginWrite(bool patient) {
    quiesce();
    if (txDepth_ == 0 || txOpen_) return {};
    if (txLost_) return *txLost_;
    return openWrites(patient);
}

namespace {

// Whether the transaction keeps the record's lock to its end: taken or let
// go inside it.
bool markedRecord(const auto& locks, const WorkArea& area) {
    if (!area.holdsRecord()) return false;
    auto held = locks.find(area.table());
    if (held == locks.end()) return false;
    auto record = held->second.records.find(area.heldRowid());
    return record != held->second.records.end() && record->second;
}

}  // namespace

Status SQLiteEngine::writeTransactionRecords() {
    Status status;
    for (auto& [key, area] : areas_) {
        if (!markedRecord(locks_, *area)) continue;
        Status written = area->writeHeld();
        if (status.ok()) status = written;
    }
    return status;
}

void SQLiteEngine::releaseTransactionLocks() {
    // The locks the transaction kept go with it, also where an area still
    // holds them.
    for (auto& [key, area] : areas_) {
        auto held = locks_.find(area->table());
        if (held == locks_.end()) continue;
        area->dropLocks(markedRecord(locks_, *area), area->fileLocked() && held->second.wholeMarked);
    }
    for (auto& [table, held] : locks_) {
        for (auto& [rowid, marked] : held.records) marked = false;
        held.wholeMarked = false;
    }
    // Outside the transaction's keeping now: each lock goes for good.
    int depth = std::exchange(txDepth_, 0);
    std::vector<std::string> tables;
    for (const auto& [table, held] : locks_) tables.push_back(table);
    for (const std::string& table : tables) releaseUnheld(table);
    txDepth_ = depth;
    checkpointIfDue();
}

Status SQLiteEngine::endTransaction() {
    if (txDepth_ == 0) return {};
    if (txDepth_ > 1) {
        --txDepth_;
        return {};
    }
    // The records still held are written inside it (the level still open).
    Status status = txLost_ ? Status(*txLost_) : writeTransactionRecords();
    if (txOpen_) {
        quiesce();
        if (status.ok()) status = runControl("COMMIT");
        if (!status.ok()) {
            // Nothing of a transaction that could not commit stays.
            (void)runControl("ROLLBACK");
            rowsChanged();
        }
        txOpen_ = false;
    }
    endRecording();
    txLost_.reset();
    txDepth_ = 0;
    // The locks go once what they guarded is committed.
    releaseTransactionLocks();
    return status;
}

Status SQLiteEngine::undoTransaction() {
    notePlaces();
    quiesce();
    Status status;
    if (txOpen_) status = runControl("ROLLBACK");
    txOpen_ = false;
    endRecording();
    txLost_.reset();
    releaseTransactionLocks();
    // The areas' records may hold what was undone.
    rowsChanged();
    return status;
}

void SQLiteEngine::runEnded() {
    // A transaction still open is the run's that failed or was stopped
    // inside the block: nothing of it is written.
    if (txDepth_ > 0) {
        (void)undoTransaction();
        txDepth_ = 0;
    }
    // What the areas hold under their locks, and the records DBAPPEND
    // added, are written as DBCLOSEALL writes them, and the locks go: a run
    // that ends without MSUNLOCK loses nothing and blocks no one.
    (void)unlockAll();
    (void)commitAll();
    // No statement outlives the run, so that no snapshot of the database is
    // kept while the VM waits for its next; a query's rows are not copied
    // for a run that may never come.
    for (auto& [key, area] : areas_) area->lapse();
    quiesce();
}

Status SQLiteEngine::rollbackTransaction() {
    if (txDepth_ == 0) return {};
    // The blocks still open go on in a new transaction, begun at their
    // first write.
    return undoTransaction();
}

// ---------------------------------------------------------------------------
// The transaction's writes, let go and made anew around a wait
// ---------------------------------------------------------------------------

namespace {

// The savepoint that opens SQLite's transaction for the program's: undoing
// to it keeps the transaction (and the write lock) for the numbers appends
// took (letWritesGo).
constexpr const char* kSavepoint = "SAVEPOINT engine_writes";
constexpr const char* kUndoWrites = "ROLLBACK TO engine_writes";

// The versions of the main and the temporary database's schemas, which
// move with every change to a table, an index, a view or a trigger.
// OPTIMIZATION: each read as a pragma statement of its own, which reads the
// version in place; the pragma's table-valued form prepares that statement
// anew at every run: some 10 us of the 120-150 us a transaction holds the
// write lock.
constexpr const char* kSchemaVersions[] = {"PRAGMA main.schema_version", "PRAGMA temp.schema_version"};


// The highest whole-number key each table's inserted rows took.
using TakenNumbers = std::vector<std::pair<std::string, int64_t>>;

// Reads the changeset's inserts into `taken`; false when a change was made
// by a trigger or a foreign key's action, which making the changes anew
// would make a second time.
bool readInserts(const std::string& changes, TakenNumbers& taken) {
    sqlite3_changeset_iter* iter = nullptr;
    if (sqlite3changeset_start(&iter, int(changes.size()), const_cast<char*>(changes.data())) != SQLITE_OK) return false;
    bool direct = true;
    while (direct && sqlite3changeset_next(iter) == SQLITE_ROW) {
        const char* table = nullptr;
        int columns = 0, op = 0, indirect = 0;
        if (sqlite3changeset_op(iter, &table, &columns, &op, &indirect) != SQLITE_OK || indirect) {
            direct = false;
            break;
        }
        unsigned char* key = nullptr;
        if (op != SQLITE_INSERT || sqlite3changeset_pk(iter, &key, &columns) != SQLITE_OK) continue;
        for (int column = 0; column < columns; ++column) {
            sqlite3_value* value = nullptr;
            if (!key[column] || sqlite3changeset_new(iter, column, &value) != SQLITE_OK || !value ||
                sqlite3_value_type(value) != SQLITE_INTEGER)
                continue;
            int64_t number = sqlite3_value_int64(value);
            auto known = std::find_if(taken.begin(), taken.end(), [&](const auto& t) { return t.first == table; });
            if (known == taken.end()) {
                taken.emplace_back(table, number);
            } else {
                known->second = std::max(known->second, number);
            }
        }
    }
    if (sqlite3changeset_finalize(iter) != SQLITE_OK) direct = false;
    return direct;
}

}  // namespace

Status SQLiteEngine::runControl(const char* sql, bool patient) {
    sqlite3_stmt* stmt = MORLAC_TRY(connection_.prepare(sql));
    Status status = stepWrite(stmt, patient);
    // A transaction that ended without a commit (rolled back, or one that
    // wrote nothing) lets the write lock go unheard of by the commit hook.
    if (sqlite3_get_autocommit(db())) writeEnded();
    return status;
}

std::pair<int64_t, int64_t> SQLiteEngine::schemaVersions() {
    std::array<int64_t, 2> versions{-1, -1};
    for (size_t i = 0; i < versions.size(); ++i) {
        auto stmt = connection_.prepare(kSchemaVersions[i]);
        if (!stmt.ok()) return {-1, -1};
        if (sqlite3_step(*stmt) == SQLITE_ROW) versions[i] = sqlite3_column_int64(*stmt, 0);
        sqlite3_reset(*stmt);
        if (versions[i] < 0) return {-1, -1};
    }
    return {versions[0], versions[1]};
}

Status SQLiteEngine::openWrites(bool patient) {
    Status opened = runControl("BEGIN IMMEDIATE", patient);
    if (opened.ok()) opened = runControl(kSavepoint);
    if (!opened.ok()) {
        if (!sqlite3_get_autocommit(db())) (void)runControl("ROLLBACK");
        return opened;
    }
    txOpen_ = true;
    txSchemas_ = schemaVersions();
    txChanged_.clear();
    txTempChanged_ = false;
    // Without the sessions the changes are not kept: a wait for a table lock
    // then holds the write lock as before.
    if (sqlite3session_create(db(), "main", &txSession_) != SQLITE_OK) {
        txSession_ = nullptr;
        return {};
    }
    // The temporary database's rows are not kept (its changes are undone
    // with the others): the session only tells whether any changed.
    if (sqlite3session_create(db(), "temp", &txTempSession_) != SQLITE_OK) {
        txTempSession_ = nullptr;
        endRecording();
        return {};
    }
    sqlite3session_table_filter(
        txTempSession_,
        [](void* engine, const char*) {
            static_cast<SQLiteEngine*>(engine)->txTempChanged_ = true;
            return 0;
        },
        this);
    sqlite3session_table_filter(
        txSession_,
        [](void* engine, const char* table) {
            auto& changed = static_cast<SQLiteEngine*>(engine)->txChanged_;
            // The appends' counters have no key, so the session records
            // none of their rows: it is spared reading their columns under
            // the write lock. SQLite's other tables follow the others.
            if (sqlite3_stricmp(table, "sqlite_sequence") == 0) return 0;
            if (sqlite3_strnicmp(table, "sqlite_", 7) != 0 &&
                std::find(changed.begin(), changed.end(), table) == changed.end())
                changed.emplace_back(table);
            return 1;
        },
        this);
    if (sqlite3session_attach(txSession_, nullptr) != SQLITE_OK ||
        sqlite3session_attach(txTempSession_, nullptr) != SQLITE_OK)
        endRecording();
    return {};
}

void SQLiteEngine::endRecording() {
    for (sqlite3_session** session : {&txSession_, &txTempSession_}) {
        if (*session) sqlite3session_delete(*session);
        *session = nullptr;
    }
    txChanged_.clear();
}

SQLiteEngine::TableFacts SQLiteEngine::factsOf(const std::string& table) {
    // Known under the schema the transaction began with (letWritesGo has
    // checked it is the schema now).
    if (factsSchema_ != txSchemas_.first) {
        tableFacts_.clear();
        factsSchema_ = txSchemas_.first;
    }
    if (auto known = tableFacts_.find(table); known != tableFacts_.end()) return known->second;
    TableFacts facts;
    auto stmt = connection_.prepare(
        "SELECT EXISTS (SELECT 1 FROM pragma_table_info(?1, 'main') WHERE pk > 0), EXISTS (SELECT 1 FROM "
        "main.sqlite_master WHERE type = 'table' AND name = ?1 AND sql LIKE '%AUTOINCREMENT%')");
    if (!stmt.ok()) return facts;
    sqlite3_bind_text(*stmt, 1, table.data(), int(table.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(*stmt) == SQLITE_ROW) facts = {sqlite3_column_int(*stmt, 0) != 0, sqlite3_column_int(*stmt, 1) != 0};
    sqlite3_reset(*stmt);
    tableFacts_.emplace(table, facts);
    return facts;
}

Status SQLiteEngine::keepNumbersTo(const std::string& table, int64_t number) {
    for (const char* sql : {"UPDATE main.sqlite_sequence SET seq = ?2 WHERE name = ?1 AND seq < ?2",
                            "INSERT INTO main.sqlite_sequence (name, seq) SELECT ?1, ?2 "
                            "WHERE NOT EXISTS (SELECT 1 FROM main.sqlite_sequence WHERE name = ?1)"}) {
        sqlite3_stmt* keep = MORLAC_TRY(connection_.prepare(sql));
        sqlite3_bind_text(keep, 1, table.data(), int(table.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(keep, 2, number);
        MORLAC_TRY(stepWrite(keep));
        // The counter's row was there.
        if (sqlite3_changes(db()) > 0) break;
    }
    return {};
}

Result<bool> SQLiteEngine::letWritesGo(std::string& changes) {
    // The session records the main database's rows alone: the temporary
    // one must be as it was, and no other attached.
    if (!txSession_ || txTempChanged_ || sqlite3_db_name(db(), 2)) return false;
    if (schemaVersions() != txSchemas_) return false;
    for (const std::string& table : txChanged_) {
        if (!factsOf(table).keyed) return false;
    }
    // Should the changes not come back, every area keeps its place.
    notePlaces();
    quiesce();
    int size = 0;
    void* data = nullptr;
    if (sqlite3session_changeset(txSession_, &size, &data) != SQLITE_OK) return false;
    changes.assign(static_cast<const char*>(data), size_t(size));
    sqlite3_free(data);
    TakenNumbers taken;
    if (!readInserts(changes, taken)) return false;
    for (const auto& [table, number] : taken) {
        if (!factsOf(table).counted) return false;
    }
    endRecording();
    txOpen_ = false;
    if (taken.empty()) {
        MORLAC_TRY(runControl("ROLLBACK"));
        return true;
    }
    MORLAC_TRY(runControl(kUndoWrites));
    // NOTE: the numbers appends took stay taken (the table's counter is kept
    // past them), so no other program's append takes one of them while the
    // write lock is let go: the program may hold them already (RECNO).
    // (Should that fail, an append of another program may take one, and
    // making the changes anew then fails.)
    for (const auto& [table, number] : taken) (void)keepNumbersTo(table, number);
    if (!runControl("COMMIT").ok()) (void)runControl("ROLLBACK");
    return true;
}

Status SQLiteEngine::resumeWrites(const std::string& changes) {
    // As a write-back: the changes were made under locks the program holds.
    Status status = openWrites(true);
    if (status.ok()) {
        auto abort = [](void*, int, sqlite3_changeset_iter*) { return SQLITE_CHANGESET_ABORT; };
        if (sqlite3changeset_apply(db(), int(changes.size()), const_cast<char*>(changes.data()), nullptr, abort,
                                   nullptr) != SQLITE_OK)
            status = Error("another program changed rows it had written");
    }
    if (status.ok()) return status;
    // Nothing of it may commit now: the transaction is lost.
    if (txOpen_) (void)runControl("ROLLBACK");
    txOpen_ = false;
    endRecording();
    txLost_ = vm::raiseError(std::string(kTransactionLost) + ": " + status.error().message());
    rowsChanged();
    return *txLost_;
}

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

void SQLiteEngine::letGoOfRun() {
    // A transaction still open when the engine goes (its VM ended, or its
    // run was stopped) is rolled back before its locks go: nothing of it
    // was committed.
    for (auto& [key, area] : areas_) area->lapse();
    quiesce();
    if (txOpen_) (void)runControl("ROLLBACK");
    txOpen_ = false;
    endRecording();
    txLost_.reset();
    txDepth_ = 0;
    // A lock held when the engine goes is given back, so a job that dies
    // holding one never blocks the others.
    selected_ = nullptr;
    streaming_.clear();
    areas_.clear();  // their statements are finalized while the connection lives
    numbered_.clear();
    for (const auto& [table, held] : std::exchange(locks_, {})) {
        for (const auto& [rowid, marked] : held.records) releaseRecordLock(*lockFile_, table, rowid, this);
        if (held.whole) releaseTableLock(*lockFile_, table, this);
        for (int i = 0; i < held.intents; ++i) releaseIntentLock(*lockFile_, table, this);
    }
}

Status SQLiteEngine::close() {
    letGoOfRun();
    for (OwnedStmt* control : {&holder_, &begin_, &commit_, &rollback_}) {
        if (control->stmt) sqlite3_finalize(control->release());
    }
    holding_ = false;
    lockFile_.reset();
    walIndex_ = nullptr;
    return connection_.close();
}

}  // namespace morlac::db
