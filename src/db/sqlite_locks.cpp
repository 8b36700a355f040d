// SQLiteEngine: the table locks it holds, the bounded waits for them and for the write lock, the log's checkpoints, and the program's transaction (its writes let go and made anew around a wait: transaction_redo.cpp).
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
#include "db/transaction_redo.h"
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
// the log passed 32 MB. A try waits twice as long for every 2 MB the log
// has grown past 12 MB, up to kMostReadersWait (and a quarter of the lock
// timeout, which bounds the other processes' writers' wait for the write
// lock the checkpoint holds meanwhile): the log's length is what every
// process's writers see alike, where each process's count of its own tries
// would be a part of them. On a machine that runs each thread only now and
// then (two processors beside six busy loops, or a load average of 30 on
// eight) a reader may wait longer than 20 ms for a processor at every try,
// and with a wait that never grew no try would start the log again.
constexpr int kRestartFrames = 3000;
constexpr int kRetryFrames = 500;
constexpr auto kReadersWait = std::chrono::milliseconds(20);
constexpr auto kMostReadersWait = std::chrono::milliseconds(640);

// The process's checkpoints: one at a time (another engine's would only
// meet the one under way), and the log's lengths at the last ones.
struct Checkpoints {
    std::atomic<bool> running{false};
    // The log's frames at this process's last try to start it again that a
    // reader outlasted (0 for none since the log last started again).
    std::atomic<int> triedAt{0};
    std::atomic<int> checkedAt{0};  // the log's frames at the last checkpoint
};

// How long a restart of a log of `frames` waits for the readers of the
// moment.
std::chrono::microseconds readersWaitAt(int frames) {
    const int doublings = std::clamp((frames - kRestartFrames) / kRetryFrames, 0, 8);
    const auto most = std::max<std::chrono::microseconds>(
        kReadersWait, std::min<std::chrono::microseconds>(kMostReadersWait, SQLiteEngine::lockTimeout() / 4));
    return std::min<std::chrono::microseconds>(kReadersWait * (1 << doublings), most);
}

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
    // A log shorter than at the last try (or checkpoint) started again
    // meanwhile, perhaps through another process.
    int tried = process.triedAt.load();
    if (frames < tried) process.triedAt.store(tried = 0);
    if (frames < kRestartFrames) {
        const int at = process.checkedAt.load();
        if (frames < at || frames - at >= kCheckpointStep) {
            process.checkedAt.store(frames);
            (void)sqlite3_wal_checkpoint(db(), "main");
        }
    } else if (tried == 0 || frames - tried >= kRetryFrames) {
        // NOTE: past kRestartFrames no process copies frames without
        // starting the log again: such a copy holds the checkpoint's lock,
        // and every other process's try that met it would fail at once.
        // Its waits are bounded, also inside a write-back's patience.
        const bool patient = std::exchange(patient_, false);
        const std::chrono::microseconds wait = readersWaitAt(frames);
        readersWait_ = wait;
        readersWaited_ = {};
        int rc = sqlite3_wal_checkpoint_v2(db(), "main", SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        readersWait_ = {};
        patient_ = patient;
        // Refused at once, it met another process's checkpoint; after the
        // wait, a reader that kept its snapshot.
        if (rc == SQLITE_OK) {
            process.triedAt.store(0);
        } else if (rc == SQLITE_BUSY && readersWaited_ >= wait) {
            process.triedAt.store(frames);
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
    if (engine->readersWait_ != Clock::duration::zero()) {
        // A checkpoint waits for readers that end within microseconds: short
        // pauses, readersWait_ of them in all.
        if (engine->readersWaited_ >= engine->readersWait_) return 0;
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

Status AreaService::takeRecordLock(const std::string& table, int64_t rowid) {
    return engine().takeRecordLock(table, rowid);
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

Status AreaService::takeTableLock(const std::string& table) { return engine().takeTableLock(table); }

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

Status AreaService::takeIntentLock(const std::string& table) { return engine().takeIntentLock(table); }

void SQLiteEngine::dropIntentLock(const std::string& table) {
    auto held = locks_.find(table);
    if (held == locks_.end() || held->second.intents == 0) return;
    releaseIntentLock(*lockFile_, table, this);
    if (--held->second.intents == 0 && held->second.empty()) locks_.erase(held);
}

void AreaService::dropIntentLock(const std::string& table) { engine().dropIntentLock(table); }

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

void AreaService::releaseRecordUnheld(const std::string& table, int64_t rowid) {
    engine().releaseRecordUnheld(table, rowid);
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

void AreaService::releaseTableUnheld(const std::string& table) { engine().releaseTableUnheld(table); }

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

Status AreaService::beginWrite(bool patient) { return engine().beginWrite(patient); }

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

Status SQLiteEngine::runControl(const char* sql, bool patient) {
    sqlite3_stmt* stmt = MORLAC_TRY(connection_.prepare(sql));
    Status status = stepWrite(stmt, patient);
    // A transaction that ended without a commit (rolled back, or one that
    // wrote nothing) lets the write lock go unheard of by the commit hook.
    if (sqlite3_get_autocommit(db())) writeEnded();
    return status;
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
