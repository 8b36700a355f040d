// SQLiteEngine: the table locks it holds, the bounded waits for them and for the write lock, the log's checkpoints, and the program's transaction.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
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

// Past this many frames (12 MB of 4 KB pages) the checkpoint starts the log
// again from its beginning. Under a steady load some reader of the process
// always holds an older snapshot: no checkpoint that waits for nobody copies
// the whole log, and no writer may start it again, so it grows without end.
// The checkpoint then holds writers back while the readers of the moment
// end (a read lasts an operation; a program that keeps reading takes a new
// snapshot within two of its engine's ticks, see SQLiteEngine::tick),
// kReadersWait at most; when one keeps its snapshot longer (a query's walk,
// a program another program's SQLite runs, a process the machine does not
// run for a while), the next try comes kRetryFrames (2 MB) later: under
// four writers that never pause, a log of 12 MB goes in about a fifth of a
// second, and ten tries in a row would have to meet such a reader before
// the log passed 32 MB.
constexpr int kRestartFrames = 3000;
constexpr int kRetryFrames = 500;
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

// A value of a row a transaction kept aside, as SQLite holds it.
struct KeptValueFree {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};
using KeptValues = std::vector<std::unique_ptr<sqlite3_value, KeptValueFree>>;

namespace {

// Whether two values are the same: of one type, and the same number, text
// or bytes.
bool sameValue(sqlite3_value* a, sqlite3_value* b) {
    const int type = sqlite3_value_type(a);
    if (type != sqlite3_value_type(b)) return false;
    switch (type) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_value_int64(a) == sqlite3_value_int64(b);
        case SQLITE_FLOAT: {
            const double x = sqlite3_value_double(a), y = sqlite3_value_double(b);
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        default: {
            const void* p = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
            const void* q = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(b)) : sqlite3_value_blob(b);
            const int bytes = sqlite3_value_bytes(a);
            return bytes == sqlite3_value_bytes(b) && (bytes == 0 || std::memcmp(p, q, size_t(bytes)) == 0);
        }
    }
}

bool sameValues(const KeptValues& a, const KeptValues& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return sameValue(x.get(), y.get()); });
}

// Reads the row of a table's number (the table in its schema, main or
// temp), its `columns` (quoted) in order, into `values`; whether there is one.
Result<bool> readKept(SQLConnection& connection, const std::string& schema, const std::string& table,
                      const std::vector<std::string>& columns, int64_t rowid, KeptValues& values) {
    std::string sql = "SELECT ";
    for (const std::string& column : columns) sql += column + ", ";
    sql += "1 FROM " + schema + "." + quoteIdentifier(table) + " WHERE rowid = ?1";
    sqlite3_stmt* stmt = MORLAC_TRY(connection.prepare(sql));
    sqlite3_bind_int64(stmt, 1, rowid);
    values.clear();
    int rc = sqlite3_step(stmt);
    for (size_t column = 0; rc == SQLITE_ROW && column < columns.size(); ++column) {
        values.emplace_back(sqlite3_value_dup(sqlite3_column_value(stmt, int(column))));
        if (!values.back()) rc = SQLITE_NOMEM;
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Error(sqlite3_errstr(rc));
    return rc == SQLITE_ROW;
}

// The text a query of the table's name (?1) answers first, into `text`
// (empty for none); false when it fails.
bool readText(SQLConnection& connection, const char* sql, const std::string& table, std::string& text) {
    auto stmt = connection.prepare(sql);
    if (!stmt.ok()) return false;
    sqlite3_bind_text(*stmt, 1, table.data(), int(table.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(*stmt);
    const unsigned char* answer = rc == SQLITE_ROW ? sqlite3_column_text(*stmt, 0) : nullptr;
    text = answer ? reinterpret_cast<const char*>(answer) : "";
    sqlite3_reset(*stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

}  // namespace

// The changes a transaction kept aside while it waits without the write
// lock: each row it changed (its columns as factsOf lists them) as it was
// before the transaction and as the transaction left it.
struct SQLiteEngine::KeptWrites {
    struct Row {
        int64_t rowid = 0;
        bool added = false;    // there was no such row before
        bool removed = false;  // there is none after
        KeptValues before;
        KeptValues after;
    };
    struct Table {
        std::string schema;  // main or temp
        std::string name;
        std::vector<std::string> columns;
        std::vector<Row> rows;
    };
    std::vector<Table> tables;
    // The areas' changes of the schema, in their order, made again first.
    std::vector<std::string> schemaChanges;
    bool triggered = false;  // triggers made some of the rows' changes
};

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
            process.restartAt.store(frames + kRetryFrames);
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

std::vector<HeldLock> SQLiteEngine::heldLocks() const {
    std::vector<HeldLock> held;
    for (const auto& [table, locks] : locks_) {
        for (const auto& [rowid, marked] : locks.records) held.push_back(HeldLock{table, rowid, false});
        if (locks.whole) held.push_back(HeldLock{table, -1, true});
        if (locks.intents > 0) held.push_back(HeldLock{table, -1, false});
    }
    return held;
}

template <typename Acquire>
Status SQLiteEngine::waitForLock(Acquire acquire, bool& taken) {
    taken = false;
    if (!lockFile_) lockFile_ = MORLAC_TRY(lockFileFor(path_));
    LockWait wait = MORLAC_TRY(acquire(std::chrono::milliseconds(0), nullptr));
    Status resumed;
    if (wait == LockWait::TimedOut) {
        // What the engine holds, told to the other holders with the wait, so
        // that a cycle of waits is found.
        const std::vector<HeldLock> held = heldLocks();
        if (txOpen_) {
            // The transaction holds the write lock: a lock free now is taken
            // with it; for one another program holds, the write lock goes
            // while the wait lasts.
            // NOTE: no wait holds the write lock, whatever the transaction
            // did: changes that cannot be kept aside lose it at once (its
            // RecLock raises "transaction lost"), rather than keep every
            // other program's write-back waiting on this wait.
            KeptWrites kept;
            if (!MORLAC_TRY(letWritesGo(kept)))
                return loseTransaction(Error("its changes could not be kept aside while it waited for a lock"));
            Result<LockWait> waited = acquire(lockTimeout(), &held);
            // The changes are made anew whatever became of the wait, but
            // for a wait that gave up to end a cycle (they are lost).
            if (!waited.ok() || *waited != LockWait::Deadlock) resumed = resumeWrites(kept);
            if (!waited.ok()) return waited.error();
            wait = *waited;
        } else {
            // No snapshot is kept through the wait (the record is read afresh
            // once the lock is taken): the log's checkpoints would wait for it.
            quiesce();
            wait = MORLAC_TRY(acquire(lockTimeout(), &held));
        }
    }
    if (wait == LockWait::Deadlock) {
        // NOTE: this wait closed a cycle of waits (its holders wait for
        // each other): it answers as at the lock's timeout, and inside a
        // transaction, which keeps every lock it took to its end, the
        // transaction is lost and its locks go, so that the others go on.
        if (txDepth_ > 0) {
            (void)loseTransaction(Error("it was chosen to end a cycle of waits for locks (a deadlock)"));
            releaseTransactionLocks();
        }
        return Error(std::string(kRecLockTimeout));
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
        [&](std::chrono::milliseconds timeout, const std::vector<HeldLock>* held) {
            return acquireRecordLock(*lockFile_, table, rowid, this, timeout, stop_, held);
        },
        taken);
    if (taken) locks_[table].records.emplace(rowid, txDepth_ > 0);
    return status;
}

Status SQLiteEngine::takeTableLock(const std::string& table) {
    if (auto held = locks_.find(table); held != locks_.end() && held->second.whole) return {};
    bool taken = false;
    Status status = waitForLock(
        [&](std::chrono::milliseconds timeout, const std::vector<HeldLock>* held) {
            return acquireTableLock(*lockFile_, table, this, timeout, stop_, held);
        },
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
        [&](std::chrono::milliseconds timeout, const std::vector<HeldLock>* held) {
            return acquireIntentLock(*lockFile_, table, this, timeout, stop_, held);
        },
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
    if (writesAside_) resumeAside();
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
    if (writesAside_) resumeAside();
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
    // Changes put aside are undone already.
    writesAside_ = false;
    aside_.reset();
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

}  // namespace

Status SQLiteEngine::runControl(const char* sql, bool patient) {
    sqlite3_stmt* stmt = MORLAC_TRY(connection_.prepare(sql));
    Status status = stepWrite(stmt, patient);
    // A transaction that ended without a commit (rolled back, or one that
    // wrote nothing) lets the write lock go unheard of by the commit hook.
    if (sqlite3_get_autocommit(db())) writeEnded();
    return status;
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
    // OPTIMIZATION: the changes are noted by row number alone, and read
    // only when the write lock must go; a session of SQLite's read each
    // table's columns anew at its first change (two statements prepared
    // for each table, every transaction) and copied every row it changed,
    // all under the write lock.
    txTouched_.tables.clear();
    txTouched_.marked = false;
    txTouched_.triggered = false;
    txTouched_.noted = 0;
    txSchemaChanges_.clear();
    txTouched_.countedAt = sqlite3_total_changes64(db());
    sqlite3_preupdate_hook(db(), &SQLiteEngine::noteChange, this);
    txRecording_ = true;
    return {};
}

void SQLiteEngine::endRecording() {
    if (txRecording_ && db()) sqlite3_preupdate_hook(db(), nullptr, nullptr);
    txRecording_ = false;
    txTouched_.tables.clear();
    txSchemaChanges_.clear();
}

Status SQLiteEngine::changeSchema(const std::string& sql) {
    if (!txRecording_) return connection_.exec(sql, {});
    // Noted only where the schema is as the transaction's own changes left
    // it: after raw SQL changed it, nothing of the transaction is made again.
    const bool own = schemaVersions() == txSchemas_;
    changingSchema_ = true;
    Status status = connection_.exec(sql, {});
    changingSchema_ = false;
    if (status.ok() && own) {
        txSchemas_ = schemaVersions();
        txSchemaChanges_.push_back(sql);
    }
    return status;
}

void SQLiteEngine::noteChange(void* engine, sqlite3* db, int op, const char* database, const char* table,
                              long long before, long long after) {
    auto* self = static_cast<SQLiteEngine*>(engine);
    Touched& touched = self->txTouched_;
    const bool temporary = std::strcmp(database, "temp") == 0;
    if (!temporary && std::strcmp(database, "main") != 0) {
        touched.marked = true;
        return;
    }
    if (sqlite3_strnicmp(table, "sqlite_", 7) == 0) {
        // The appends' counters follow the rows added, which come back
        // with their numbers; the areas' own changes of the schema are made
        // again as they were made.
        if (sqlite3_stricmp(table, "sqlite_sequence") != 0 && !self->changingSchema_) touched.marked = true;
        return;
    }
    if (sqlite3_preupdate_depth(db) > 0) touched.triggered = true;
    ++touched.noted;
    TouchedTable* into = nullptr;
    for (auto it = touched.tables.rbegin(); it != touched.tables.rend() && !into; ++it) {
        if (it->name == table && (it->schema == "temp") == temporary) into = &*it;
    }
    if (!into) {
        into = &touched.tables.emplace_back();
        into->schema = temporary ? "temp" : "main";
        into->name = table;
    }
    auto note = [into](int64_t rowid) {
        if (into->rows.empty() || into->rows.back() != rowid) into->rows.push_back(rowid);
    };
    if (op != SQLITE_INSERT) note(before);
    if (op != SQLITE_DELETE) note(after);
    // A row added, or one given another number, takes that number.
    if (op == SQLITE_INSERT || (op == SQLITE_UPDATE && after != before)) into->added = std::max<int64_t>(into->added, after);
}

const SQLiteEngine::TableFacts& SQLiteEngine::factsOf(const std::string& schema, const std::string& table) {
    // Known under the schemas as the transaction left them (letWritesGo has
    // checked they are the schemas now).
    if (factsSchemas_ != txSchemas_) {
        tableFacts_.clear();
        factsSchemas_ = txSchemas_;
    }
    const std::string qualified = schema + "." + table;
    if (auto known = tableFacts_.find(qualified); known != tableFacts_.end()) return known->second;
    TableFacts& facts = tableFacts_[qualified];
    std::string created;
    if (!readText(connection_, ("SELECT upper(sql) FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ?1").c_str(),
                  table, created) ||
        created.empty() || created.rfind("CREATE VIRTUAL", 0) == 0)
        return facts;
    // A table of rows without row ids (WITHOUT ROWID) has none to select.
    std::string probe = "SELECT rowid FROM " + schema + "." + quoteIdentifier(table) + " LIMIT 0";
    sqlite3_stmt* rowids = nullptr;
    const int prepared = sqlite3_prepare_v2(db(), probe.c_str(), int(probe.size()), &rowids, nullptr);
    sqlite3_finalize(rowids);
    if (prepared != SQLITE_OK) return facts;
    auto columns = connection_.prepare("SELECT name, upper(type), pk, hidden FROM pragma_table_xinfo(?1, '" + schema + "')");
    if (!columns.ok()) return facts;
    sqlite3_bind_text(*columns, 1, table.data(), int(table.size()), SQLITE_TRANSIENT);
    std::vector<std::string> names;
    std::string key;
    int keys = 0;
    bool integerKey = false, plain = true;
    int rc = SQLITE_ROW;
    while (plain && (rc = sqlite3_step(*columns)) == SQLITE_ROW) {
        std::string name = reinterpret_cast<const char*>(sqlite3_column_text(*columns, 0));
        // A generated or hidden column is not written; a column named as
        // the row id hides it.
        plain = sqlite3_column_int(*columns, 3) == 0 && sqlite3_stricmp(name.c_str(), "rowid") != 0 &&
                sqlite3_stricmp(name.c_str(), "oid") != 0 && sqlite3_stricmp(name.c_str(), "_rowid_") != 0;
        if (sqlite3_column_int(*columns, 2) > 0) {
            ++keys;
            key = name;
            integerKey = std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(*columns, 1))) == "INTEGER";
        }
        names.push_back(std::move(name));
    }
    sqlite3_reset(*columns);
    if (!plain || rc != SQLITE_DONE) return facts;
    // The one INTEGER key is the row id's alias, unless the table keeps an
    // index of its key (INTEGER PRIMARY KEY DESC is no alias).
    std::string indexed;
    const bool alias = keys == 1 && integerKey &&
                       readText(connection_,
                                ("SELECT 'pk' FROM pragma_index_list(?1, '" + schema + "') WHERE origin = 'pk'").c_str(),
                                table, indexed) &&
                       indexed.empty();
    for (const std::string& name : names) {
        if (!alias || name != key) facts.columns.push_back(quoteIdentifier(name));
    }
    facts.counted = created.find("AUTOINCREMENT") != std::string::npos;
    facts.redoable = true;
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

Result<bool> SQLiteEngine::letWritesGo(KeptWrites& kept) {
    if (!txRecording_) return false;
    // The statements the areas stand on go first: a query's copy of the
    // rows it reads is one of the transaction's changes. Should the changes
    // not come back, every area keeps its place.
    notePlaces();
    quiesce();
    // Every change was noted (SQLite counts the changes of the statements
    // that ran; none the hook did not see), and each comes back as made.
    if (txTouched_.marked || sqlite3_db_name(db(), 2)) return false;
    if (sqlite3_total_changes64(db()) - txTouched_.countedAt != txTouched_.noted) return false;
    if (schemaVersions() != txSchemas_) return false;
    if (txTouched_.triggered && !triggersAlone()) return false;
    // (A table the transaction made and dropped again, a query's copy it no
    // longer needs, leaves no rows to make again.)
    std::erase_if(txTouched_.tables, [&](const TouchedTable& table) { return !tableThere(table.schema, table.name); });
    for (const TouchedTable& table : txTouched_.tables) {
        if (!factsOf(table.schema, table.name).redoable) return false;
    }
    kept = KeptWrites{};
    kept.schemaChanges = txSchemaChanges_;
    kept.triggered = txTouched_.triggered;
    std::vector<std::pair<size_t, int64_t>> taken;  // a kept table's place, the highest number its appends took
    for (TouchedTable& table : txTouched_.tables) {
        KeptWrites::Table& into = kept.tables.emplace_back();
        into.schema = table.schema;
        into.name = table.name;
        const TableFacts& facts = factsOf(table.schema, table.name);
        into.columns = facts.columns;
        std::sort(table.rows.begin(), table.rows.end());
        table.rows.erase(std::unique(table.rows.begin(), table.rows.end()), table.rows.end());
        for (int64_t rowid : table.rows) {
            KeptWrites::Row& row = into.rows.emplace_back();
            row.rowid = rowid;
            Result<bool> found = readKept(connection_, into.schema, into.name, into.columns, rowid, row.after);
            if (!found.ok()) return false;
            row.removed = !*found;
        }
        if (table.added >= 0 && table.schema == "main" && facts.counted)
            taken.emplace_back(kept.tables.size() - 1, table.added);
    }
    endRecording();
    txOpen_ = false;
    if (Status undone = runControl(kUndoWrites); !undone.ok()) return loseTransaction(undone.error()).error();
    // Each row as it was before (none, in a table the transaction made);
    // one the transaction left as it was is not made anew.
    for (size_t place = 0; place < kept.tables.size(); ++place) {
        KeptWrites::Table& table = kept.tables[place];
        const bool there = tableThere(table.schema, table.name);
        for (KeptWrites::Row& row : table.rows) {
            row.added = true;
            row.before.clear();
            if (!there) continue;
            Result<bool> found = readKept(connection_, table.schema, table.name, table.columns, row.rowid, row.before);
            if (!found.ok()) return loseTransaction(found.error()).error();
            row.added = !*found;
        }
        std::erase_if(table.rows, [](const KeptWrites::Row& row) {
            return row.added == row.removed && (row.added || sameValues(row.before, row.after));
        });
        if (!there) std::erase_if(taken, [&](const auto& each) { return each.first == place; });
    }
    if (taken.empty()) {
        MORLAC_TRY(runControl("ROLLBACK"));
        return true;
    }
    // NOTE: the numbers appends took stay taken (the table's counter is kept
    // past them), so no other program's append takes one of them while the
    // write lock is let go: the program may hold them already (RECNO).
    // (Should that fail, or the table not count them, an append of another
    // program may take one, and making the changes anew then fails: the
    // transaction is lost.)
    for (const auto& [place, number] : taken) (void)keepNumbersTo(kept.tables[place].name, number);
    if (!runControl("COMMIT").ok()) (void)runControl("ROLLBACK");
    return true;
}

bool SQLiteEngine::tableThere(const std::string& schema, const std::string& table) {
    std::string there;
    return readText(connection_, ("SELECT 't' FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ?1").c_str(),
                    table, there) &&
           !there.empty();
}

bool SQLiteEngine::triggersAlone() {
    std::string found;
    return readText(connection_,
                    "SELECT 'found' FROM temp.sqlite_master WHERE type = 'trigger' AND ?1 = ?1 UNION ALL "
                    "SELECT 'found' FROM main.sqlite_master AS m, pragma_foreign_key_list(m.name) AS f "
                    "WHERE m.type = 'table' AND (f.on_update NOT IN ('NO ACTION', 'RESTRICT') OR "
                    "f.on_delete NOT IN ('NO ACTION', 'RESTRICT')) LIMIT 1",
                    std::string(), found) &&
           found.empty();
}

namespace {

// The connection's triggers off (one more level of SQLite's, kept as it was
// when this goes).
class TriggersOff {
public:
    TriggersOff(sqlite3* db, bool off) : db_(off ? db : nullptr) {
        if (db_) sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &was_);
    }
    ~TriggersOff() {
        if (db_) sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, was_, nullptr);
    }
    TriggersOff(const TriggersOff&) = delete;
    TriggersOff& operator=(const TriggersOff&) = delete;

private:
    sqlite3* db_;
    int was_ = 1;
};

}  // namespace

Status SQLiteEngine::remakeWrites(const KeptWrites& kept) {
    const Error changed("another program changed rows it had written");
    // The areas' changes of the schema, as they were made (their tables of
    // keys and copies, which other programs do not see, among them).
    for (const std::string& sql : kept.schemaChanges) MORLAC_TRY(changeSchema(sql));
    for (const KeptWrites::Table& table : kept.tables) {
        // The schema may have changed meanwhile.
        const TableFacts& facts = factsOf(table.schema, table.name);
        if (!facts.redoable || facts.columns != table.columns) return changed;
    }
    // What triggers changed is among the rows: made again, they stay off.
    TriggersOff triggers(db(), kept.triggered);
    // As SQLite applies a changeset: the foreign keys are checked once all
    // is made.
    MORLAC_TRY(runControl("PRAGMA defer_foreign_keys = ON"));
    // The rows removed first, then the ones changed, then the ones added.
    for (int pass = 0; pass < 3; ++pass) {
        for (const KeptWrites::Table& table : kept.tables) {
            const std::string relation = table.schema + "." + quoteIdentifier(table.name);
            for (const KeptWrites::Row& row : table.rows) {
                if ((pass == 0) != row.removed || (pass == 2) != row.added) continue;
                // The row as it is now: as it was before the transaction (in
                // the columns it changed), or still missing for one it added.
                KeptValues now;
                const bool found =
                    MORLAC_TRY(readKept(connection_, table.schema, table.name, table.columns, row.rowid, now));
                std::vector<size_t> changedColumns;
                for (size_t column = 0; !row.added && !row.removed && column < row.after.size(); ++column) {
                    if (!sameValue(row.before[column].get(), row.after[column].get())) changedColumns.push_back(column);
                }
                bool same = found != row.added;
                for (size_t column = 0; same && !row.added && column < row.before.size(); ++column) {
                    if (row.removed || std::find(changedColumns.begin(), changedColumns.end(), column) !=
                                           changedColumns.end())
                        same = sameValue(now[column].get(), row.before[column].get());
                }
                if (!same) return changed;
                std::string sql;
                if (row.removed) {
                    sql = "DELETE FROM " + relation + " WHERE rowid = ?1";
                } else if (row.added) {
                    sql = "INSERT INTO " + relation + " (rowid";
                    for (const std::string& column : table.columns) sql += ", " + column;
                    sql += ") VALUES (?1";
                    for (size_t i = 0; i < table.columns.size(); ++i) sql += ", ?" + std::to_string(i + 2);
                    sql += ")";
                } else {
                    sql = "UPDATE " + relation + " SET ";
                    for (size_t i = 0; i < changedColumns.size(); ++i) {
                        sql += (i ? ", " : "") + table.columns[changedColumns[i]] + " = ?" + std::to_string(i + 2);
                    }
                    sql += " WHERE rowid = ?1";
                }
                OwnedStmt stmt;
                if (sqlite3_prepare_v2(db(), sql.c_str(), int(sql.size()), &stmt.stmt, nullptr) != SQLITE_OK)
                    return dbError(db());
                sqlite3_bind_int64(stmt.stmt, 1, row.rowid);
                if (row.added) {
                    for (size_t i = 0; i < row.after.size(); ++i) sqlite3_bind_value(stmt.stmt, int(i + 2), row.after[i].get());
                } else if (!row.removed) {
                    for (size_t i = 0; i < changedColumns.size(); ++i) {
                        sqlite3_bind_value(stmt.stmt, int(i + 2), row.after[changedColumns[i]].get());
                    }
                }
                MORLAC_TRY(stepWrite(stmt.stmt, true));
            }
        }
    }
    int pending = 0, highest = 0;
    sqlite3_db_status(db(), SQLITE_DBSTATUS_DEFERRED_FKS, &pending, &highest, 0);
    if (pending > 0) return Error("the rows it had written break a foreign key now");
    return runControl("PRAGMA defer_foreign_keys = OFF");
}

void SQLiteEngine::putWritesAside() {
    auto kept = std::make_shared<KeptWrites>();
    Result<bool> letGo = letWritesGo(*kept);
    if (!letGo.ok() || !*letGo) return;
    aside_ = std::move(kept);
    writesAside_ = true;
}

void SQLiteEngine::resumeAside() {
    writesAside_ = false;
    // A failure loses the transaction: its later writes and its end raise.
    if (std::shared_ptr<KeptWrites> kept = std::exchange(aside_, nullptr)) (void)resumeWrites(*kept);
}

Status SQLiteEngine::resumeWrites(const KeptWrites& kept) {
    // As a write-back: the changes were made under locks the program holds.
    Status status = openWrites(true);
    if (status.ok()) status = remakeWrites(kept);
    if (status.ok()) return status;
    // Nothing of it may commit now: the transaction is lost.
    return loseTransaction(status.error());
}

Status SQLiteEngine::loseTransaction(const Error& why) {
    if (!sqlite3_get_autocommit(db())) (void)runControl("ROLLBACK");
    txOpen_ = false;
    writesAside_ = false;
    aside_.reset();
    endRecording();
    txLost_ = vm::raiseError(std::string(kTransactionLost) + ": " + why.message());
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
    writesAside_ = false;
    aside_.reset();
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
