// SQLiteEngine: the table locks it holds, their bounded wait, and the program's transaction.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <utility>

#include "db/sqlite_engine.h"
#include "db/table_locks.h"

namespace morlac::db {

using support::Error;
using support::Status;

// ---------------------------------------------------------------------------
// The bounded wait of the table locks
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

}  // namespace

std::chrono::milliseconds SQLiteEngine::lockTimeout() { return std::chrono::milliseconds(lockTimeoutMillis().load()); }

void SQLiteEngine::setLockTimeout(std::chrono::milliseconds timeout) { lockTimeoutMillis().store(timeout.count()); }

int SQLiteEngine::busyWait(void* data, int count) {
    using Clock = std::chrono::steady_clock;
    auto* engine = static_cast<SQLiteEngine*>(data);
    const auto now = Clock::now();
    if (count == 0) engine->busySince_ = now;
    if (engine->stop_.stop_requested()) return 0;
    auto left = lockTimeout() - (now - engine->busySince_);
    if (!engine->patient_ && left <= Clock::duration::zero()) return 0;
    // The first tries come soon, as SQLite's own wait does; then every
    // 50 ms, which is also how soon a stop is seen.
    static constexpr int kPauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50};
    auto pause = std::chrono::milliseconds(count < int(std::size(kPauses)) ? kPauses[count] : 50);
    std::this_thread::sleep_for(engine->patient_ ? Clock::duration(pause) : std::min<Clock::duration>(pause, left));
    return 1;
}

// ---------------------------------------------------------------------------
// Table locks
// ---------------------------------------------------------------------------

bool SQLiteEngine::holdsLockOf(const std::string& table) const {
    // Areas of several aliases may lock records of one table: the table's
    // lock stays while any of them holds one.
    for (const auto& [key, area] : areas_) {
        if (area->isLocked() && area->table() == table) return true;
    }
    return std::find(txTables_.begin(), txTables_.end(), table) != txTables_.end();
}

Status SQLiteEngine::takeTableLock(const std::string& table) {
    if (holdsLockOf(table)) return {};
    if (!lockFile_) lockFile_ = MORLAC_TRY(lockFileFor(path_));
    LockWait wait = MORLAC_TRY(acquireTableLock(*lockFile_, table, this, lockTimeout(), stop_));
    if (wait != LockWait::Taken) return Error(std::string(kRecLockTimeout));
    // NOTE: a table locked inside a transaction stays locked to its end, so
    // no other writer reads a row it has changed before it commits.
    if (txDepth_ > 0) txTables_.push_back(table);
    return {};
}

void SQLiteEngine::releaseUnheld(const std::string& table) {
    if (!lockFile_ || holdsLockOf(table)) return;
    if (txDepth_ > 0) {
        txTables_.push_back(table);
    } else {
        releaseTableLock(*lockFile_, table, this);
    }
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
    return status;
}

// ---------------------------------------------------------------------------
// Transactions
// ---------------------------------------------------------------------------

Status SQLiteEngine::beginTransaction() {
    if (txDepth_ == 0) {
        // IMMEDIATE: the write lock is taken now, waiting as any write does,
        // so no write inside can fail later on a snapshot another writer
        // made old; no statement an area stands on keeps an older one.
        quiesce();
        MORLAC_TRY(connection_.control("BEGIN IMMEDIATE"));
        txOpen_ = true;
    }
    ++txDepth_;
    return {};
}

Status SQLiteEngine::writeTransactionRecords() {
    Status status;
    for (auto& [key, area] : areas_) {
        if (!area->holdsRecord() || std::find(txTables_.begin(), txTables_.end(), area->table()) == txTables_.end())
            continue;
        Status written = area->writeHeld();
        if (status.ok()) status = written;
    }
    return status;
}

void SQLiteEngine::releaseTransactionLocks() {
    std::vector<std::string> tables = std::exchange(txTables_, {});
    // Outside the transaction's keeping now: each lock goes for good.
    int depth = std::exchange(txDepth_, 0);
    for (auto& [key, area] : areas_) {
        if (std::find(tables.begin(), tables.end(), area->table()) != tables.end()) area->dropLocks();
    }
    for (const std::string& table : tables) releaseUnheld(table);
    txDepth_ = depth;
}

Status SQLiteEngine::endTransaction() {
    if (txDepth_ == 0 || --txDepth_ > 0) return {};
    Status status;
    if (txOpen_) {
        quiesce();
        status = writeTransactionRecords();
        if (status.ok()) status = connection_.control("COMMIT");
        txOpen_ = false;
        if (!status.ok()) {
            // Nothing of a transaction that could not commit stays.
            (void)connection_.control("ROLLBACK");
            rowsChanged();
        }
    }
    // The locks go once what they guarded is committed.
    releaseTransactionLocks();
    return status;
}

Status SQLiteEngine::undoTransaction() {
    notePlaces();
    quiesce();
    Status status;
    if (txOpen_) status = connection_.control("ROLLBACK");
    txOpen_ = false;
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
    // kept while the VM waits for its next.
    quiesce();
}

Status SQLiteEngine::rollbackTransaction() {
    if (txDepth_ == 0) return {};
    Status status = undoTransaction();
    // The blocks still open go on in a transaction of their own.
    if (txDepth_ > 1) {
        Status begun = connection_.control("BEGIN IMMEDIATE");
        if (begun.ok()) txOpen_ = true;
        if (status.ok()) status = begun;
    }
    return status;
}

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

Status SQLiteEngine::close() {
    // A transaction still open when the engine goes (its VM ended, or its
    // run was stopped) is rolled back before its locks go: nothing of it
    // was committed.
    quiesce();
    if (txOpen_) (void)connection_.control("ROLLBACK");
    txOpen_ = false;
    txDepth_ = 0;
    // A lock held when the engine goes is given back, so a job that dies
    // holding one never blocks the others.
    std::vector<std::string> tables = std::exchange(txTables_, {});
    for (auto& [key, area] : areas_) {
        if (area->isLocked()) tables.push_back(area->table());
    }
    selected_ = nullptr;
    streaming_.clear();
    areas_.clear();  // their statements are finalized while the connection lives
    for (OwnedStmt* control : {&holder_, &begin_, &commit_, &rollback_}) {
        if (control->stmt) sqlite3_finalize(control->release());
    }
    holding_ = false;
    numbered_.clear();
    if (lockFile_) {
        for (const std::string& table : tables) releaseTableLock(*lockFile_, table, this);
        lockFile_.reset();
    }
    walIndex_ = nullptr;
    return connection_.close();
}

}  // namespace morlac::db
