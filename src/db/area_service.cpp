// AreaService: the snapshot the areas read, the areas standing on a statement, writes and their wait, and the counts and commit stamps that tell what changed.
#include "db/area_service.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <utility>


namespace morlac::db {

using support::Error;
using support::Result;
using support::Status;

// ---------------------------------------------------------------------------
// The snapshot and the areas standing on a statement
// ---------------------------------------------------------------------------

void AreaService::quiesce() {
    // Each pause takes its area off the list.
    while (!streaming_.empty()) streaming_.back()->pause();
    if (readTransaction_) {
        readTransaction_ = false;
        // Only reads (and the connection's temporary tables) are in it.
        if (!sqlite3_get_autocommit(db()) && !stepControl(commit_, "COMMIT")) (void)stepControl(rollback_, "ROLLBACK");
    }
    holding_ = false;
    readsLog_ = false;
}

bool AreaService::stepControl(OwnedStmt& stmt, const char* sql) {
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
void AreaService::holdSnapshotOnly() {
    ++reads_;
    uint32_t now = 0;
    if (!commitCounter(now)) return;
    if (holding_ && now == heldCommits_ && !snapshotCopied()) return;
    quiesce();
    if (!db()) return;
    heldCommits_ = now;
    ++snapshots_;
    // Inside a transaction of the connection's own, its snapshot is the one.
    if (sqlite3_txn_state(db(), "main") != SQLITE_TXN_NONE) {
        holding_ = true;
        readsLog_ = false;
        return;
    }
    // Read before the snapshot begins: frames left to copy then, and it
    // reads from the log (or a commit came between, and the next read
    // takes a new snapshot); none, and it reads the database's file alone,
    // which keeps no frame from being written over.
    uint32_t copied = 0;
    readsLog_ = walFrames(snapshotFrames_, &copied) && copied < snapshotFrames_;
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

void AreaService::streaming(StatementHolder* holder, bool on) {
    if (on) {
        streaming_.push_back(holder);
    } else if (auto at = std::find(streaming_.begin(), streaming_.end(), holder); at != streaming_.end()) {
        streaming_.erase(at);
    }
}

std::string AreaService::tempName(std::string_view prefix) {
    return std::string(prefix) + std::to_string(++tempNames_);
}

Status AreaService::stepWrite(sqlite3_stmt* stmt, bool patient) {
    // A record held under its granted lock waits for the database however
    // long another writer keeps it (see busyWait).
    const bool was = std::exchange(patient_, patient || patient_);
    int rc = sqlite3_step(stmt);
    patient_ = was;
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

bool AreaService::walFrames(uint32_t& frames, uint32_t* copied) {
    if (!walIndexSought_) findWalIndex();
    if (!walIndex_) return false;
    frames = std::atomic_ref(walIndex_[kLastFrameWord]).load(std::memory_order_acquire);
    if (copied) *copied = std::atomic_ref(walIndex_[kCopiedFramesWord]).load(std::memory_order_acquire);
    return true;
}

void AreaService::findWalIndex() {
    walIndex_ = db() ? walIndexOf(db()) : nullptr;
    walIndexSought_ = db() != nullptr;
}

bool AreaService::commitStamp(std::array<uint32_t, 12>& stamp) {
    if (!db()) return false;
    if (!walIndexSought_) findWalIndex();
    return walIndex_ && readWalHeader(walIndex_, stamp);
}

namespace {

// The versions of the main and the temporary database's schemas.
// OPTIMIZATION: each read as a pragma statement of its own, which reads the
// version in place; the pragma's table-valued form prepares that statement
// anew at every run: some 10 us of the 120-150 us a transaction holds the
// write lock.
constexpr const char* kSchemaVersions[] = {"PRAGMA main.schema_version", "PRAGMA temp.schema_version"};

}  // namespace

std::pair<int64_t, int64_t> AreaService::schemaVersions() {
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

AreaService::KnownTable& AreaService::knownTable(const std::string& table) {
    // The counter first: a schema changed after it was read moves it again,
    // so the next use reads the versions anew.
    uint32_t commits = 0;
    const bool counted = commitCounter(commits);
    if (!counted || !knownCounted_ || commits != knownCommits_) {
        const std::pair<int64_t, int64_t> versions = schemaVersions();
        if (versions.first < 0 || versions != knownSchemas_) knownTables_.clear();
        knownSchemas_ = versions;
        knownCounted_ = counted && versions.first >= 0;
        knownCommits_ = commits;
    }
    return knownTables_[table];
}

Result<int64_t> AreaService::countRows(const std::string& relation) {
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
Result<int64_t> AreaService::storedCount(const std::string& relation) {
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

}  // namespace morlac::db
