// AreaService: what a work area asks of the engine it belongs to.
//
// The areas of an engine read and write through its one connection, and
// share what goes with it: the snapshot every read sees from one operation
// to the next, the commit counter that tells when the database moved, the
// list of areas standing on a statement (let go before any write), writes
// and their wait for the database's write lock, the counts of rows, and the
// table locks and the other areas of a table, which the engine answers.
// SQLiteEngine is the one service, which derives from it: an area knows its
// engine by this face of functions alone (those of what the engine does for
// its areas call the engine's own functions of their names: no virtual
// call).
//
// Not thread-safe: an engine and its areas belong to one task.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/column_types.h"
#include "db/sql_connection.h"
#include "support/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace morlac::db {

class WorkArea;

// What the service tells an area standing on an open statement, which
// registers itself while it stands on one (AreaService::streaming): let
// the statement go (before a write, and before raw SQL).
class StatementHolder {
public:
    // Lets go of the statement (the area keeps its row), and goes off the
    // service's list.
    virtual void pause() = 0;

protected:
    ~StatementHolder() = default;
};

class SQLiteEngine;

class AreaService {
public:
    AreaService(const AreaService&) = delete;
    AreaService& operator=(const AreaService&) = delete;

    // --- the connection and its snapshot ---
    // Raw SQL's database; the statement cache and handle for the areas.
    SQLConnection& connection() { return connection_; }
    sqlite3* db() const { return connection_.handle(); }
    // Every statement an area stands on let go, and the snapshot they read
    // with it (before a write, and before raw SQL, which must see the
    // database as it is now).
    void quiesce();
    // Before a read: the connection reads one snapshot of the database from
    // one operation to the next while nothing is committed (a read
    // transaction of the engine's own keeps it, so that no operation pays
    // for a read transaction of its own); a commit since makes the next read
    // start a new one. Nothing in a journal other than WAL, whose readers
    // would block writers.
    void holdSnapshot() {
        // A transaction whose changes went aside while its program waited
        // makes them again before anything is read.
        if (writesAside_) [[unlikely]]
            resumeAside();
        holdSnapshotOnly();
    }
    // Whether the snapshot held reads frames of the log that its
    // checkpoint has not copied to the database yet (it began while some
    // were left): such a reader keeps the log from starting again, so it
    // does not hold it long (SQLiteEngine::tick). How many frames the log
    // has grown by since it began, when it does.
    bool snapshotReadsLog() const { return readTransaction_ && readsLog_; }
    // Whether the checkpoint has copied every frame that snapshot reads to
    // the database: it then only keeps the log from starting again, and
    // goes at the next read (one load, no lock).
    // OPTIMIZATION: asked, with commitCounter, at every step of a walk
    // (WorkArea::streamCurrent): both always inline, whatever the files
    // compiled beside their callers.
    [[gnu::always_inline]] bool snapshotCopied() const {
        return readsLog_ &&
               std::atomic_ref(walIndex_[kCopiedFramesWord]).load(std::memory_order_relaxed) >= snapshotFrames_;
    }
    uint32_t framesSinceSnapshot() {
        uint32_t frames = 0;
        return walFrames(frames) && frames > snapshotFrames_ ? frames - snapshotFrames_ : 0;
    }
    // The commit counter of the snapshot held (see commitCounter); false
    // when none is.
    bool snapshotCommits(uint32_t& commits) const {
        commits = heldCommits_;
        return holding_;
    }
    // The count of transactions committed to the database, from the WAL
    // index (one load, no lock): it moves with every commit of any
    // connection. False without a WAL index.
    [[gnu::always_inline]] bool commitCounter(uint32_t& commits) {
        if (!walIndexSought_) findWalIndex();
        if (!walIndex_) return false;
        commits = std::atomic_ref(walIndex_[2]).load(std::memory_order_acquire);
        return true;
    }
    // An area that may stand on an open statement goes on the list quiesce
    // pauses (on), and off it when it pauses (the area keeps track of which
    // it is on: a walk's moves ask nothing).
    void streaming(StatementHolder* holder, bool on);

    // --- writes and counts ---
    // A statement that writes, from the connection's cache, the write
    // begun first (beginWrite: the areas' statements let go and, inside the
    // program's transaction, the database's write lock taken). `patient` as
    // stepWrite's, for the wait for that lock.
    support::Result<sqlite3_stmt*> prepareWrite(const std::string& sql, bool patient = false) {
        MORLAC_TRY(beginWrite(patient));
        return connection_.prepare(sql);
    }
    // Runs a statement that writes; the database's error when it fails.
    // `patient`: the write waits for the write lock another connection
    // holds until it is free or the VM is stopped, whatever the lock
    // timeout (the write-back of a record whose lock the program was granted
    // never gives up on a busy database).
    support::Status stepWrite(sqlite3_stmt* stmt, bool patient = false);
    // A statement that may change a table's row count ran (an append).
    void countWrite() { ++writes_; }
    // The rows a relation holds as the connection sees them now; counted
    // again only when something was committed since.
    support::Result<int64_t> storedCount(const std::string& relation);
    support::Result<int64_t> countRows(const std::string& relation);
    // A name for a temporary table of the connection.
    std::string tempName(std::string_view prefix);

    // --- what the connection learned of its tables ---
    // Whether a table has row ids (-1: not known yet), its columns as
    // WorkArea::load reads them, and the indexes of its key orders found. Kept across areas, runs and a server's
    // requests while the database's schema stays as it was: knownTable
    // checks it at each use (the commit counter first, then the schema
    // versions when something was committed since), and a change of
    // either schema forgets every table (another program may have changed
    // one). A reference good until the next knownTable or forgetTables.
    struct KnownTable {
        int rowIds = -1;
        bool columnsKnown = false;
        std::vector<ColumnInfo> columns;
        std::vector<char> letters;  // by column: its field's type letter (dbGenSQLiteType)
        bool recnoIsRowid = false;
        std::vector<std::string> indexes;  // of its keys' indexes, those found there
        // By column: fields programs read from an area of the table, which
        // the statements of its next areas select from the start (a hint:
        // nothing depends on it but what they select).
        std::vector<char> read;
        // The SQL of its keys of fields and literals (KeyOrder::sqlOfColumns),
        // by their text, with the name of their index.
        struct KeySql {
            std::string text, sql, index;
        };
        std::vector<KeySql> keys;
    };
    KnownTable& knownTable(const std::string& table);
    // Raw SQL ran (it may have made or dropped a temporary table of the
    // connection, which no commit tells).
    void forgetTables() { knownTables_.clear(); }
    // The versions of the main and the temporary database's schemas, which
    // move with every change to a table, an index, a view or a trigger;
    // {-1, -1} when they cannot be read.
    std::pair<int64_t, int64_t> schemaVersions();

    // --- what the engine does for its areas (SQLiteEngine's, the one
    // service: each of these calls its function of the same name) ---
    // The engine's record and table locks:
    // The record's lock (with its table's intent lock) unless the engine
    // holds it already: kRecLockTimeout when the wait runs out or is stopped.
    support::Status takeRecordLock(const std::string& table, int64_t rowid);
    // The whole table's lock (FLOCK) unless the engine holds it already; the
    // same.
    support::Status takeTableLock(const std::string& table);
    // The table's intent lock alone, while a record is added: no other
    // engine holds the whole table meanwhile. dropIntentLock gives it back
    // once the new record's own lock is taken.
    support::Status takeIntentLock(const std::string& table);
    void dropIntentLock(const std::string& table);
    // Gives the record's (the whole table's) lock back once no area of the
    // engine holds it (at the end of the transaction while one lasts).
    void releaseRecordUnheld(const std::string& table, int64_t rowid);
    void releaseTableUnheld(const std::string& table);
    // An area wrote a record back: the other areas of its table that stand
    // on it read it again.
    void rowWritten(const WorkArea& writer, int64_t rowid);
    // Runs a change of the schema the areas make for themselves (an
    // order's index, a table of keys, a query's copy, their removal): inside
    // the program's transaction it is one of the transaction's changes, made
    // again with them after a wait (see SQLiteEngine::letWritesGo).
    support::Status changeSchema(const std::string& sql);
    // Before a write: every statement let go (quiesce) and, inside the
    // program's transaction, SQLite's own begun with the database's write
    // lock (the transaction takes it at its first write, not at its BEGIN),
    // waiting as a write does (`patient` as stepWrite's); the error of a
    // transaction lost meanwhile (kTransactionLost).
    support::Status beginWrite(bool patient);

protected:
    explicit AreaService(sqlite3* db) : connection_(db) {}
    ~AreaService() = default;

    // Runs one of the snapshot's statements (prepared once); whether it ran.
    bool stepControl(OwnedStmt& stmt, const char* sql);
    void holdSnapshotOnly();
    // The engine this service is (SQLiteEngine derives from it).
    SQLiteEngine& engine();
    // The transaction's changes put aside while its program waited are made
    // again (SQLiteEngine: a failure loses the transaction).
    void resumeAside();
    bool writesAside_ = false;
    // The WAL index header as it stands: the database's commit stamp; false
    // when there is none to read (another journal mode).
    bool commitStamp(std::array<uint32_t, 12>& stamp);
    void findWalIndex();
    // The WAL index's count of the log's frames (the last one committed),
    // and of those its checkpoint has copied to the database; false without
    // a WAL index. Its words (tested with the header's layout in
    // SqliteAssumptions.TheWalIndexHeaderIsLaidOutAsRead): the header's
    // last frame, and, past the header's two copies, the checkpoint's count.
    static constexpr size_t kLastFrameWord = 4;
    static constexpr size_t kCopiedFramesWord = 24;
    bool walFrames(uint32_t& frames, uint32_t* copied = nullptr);

    SQLConnection connection_;
    std::stop_token stop_;  // the VM's (DBEngine::stopWaitsWith)
    std::chrono::steady_clock::time_point busySince_;
    bool patient_ = false;

    std::vector<StatementHolder*> streaming_;  // areas that may stand on an open statement (quiesce pauses each)
    std::unordered_map<std::string, KnownTable> knownTables_;
    std::pair<int64_t, int64_t> knownSchemas_{-1, -1};  // what knownTables_ was learned under
    uint32_t knownCommits_ = 0;                          // the commit counter then, when knownCounted_
    bool knownCounted_ = false;
    // The snapshot: a read transaction of the engine's own (BEGIN, the
    // holder's read, COMMIT), or the transaction raw SQL or the program opened.
    OwnedStmt holder_;
    OwnedStmt begin_;
    OwnedStmt commit_;
    OwnedStmt rollback_;
    bool readTransaction_ = false;  // the engine's BEGIN is open
    bool holding_ = false;
    uint32_t heldCommits_ = 0;
    uint64_t snapshots_ = 0;       // moves with every snapshot begun
    bool readsLog_ = false;        // the snapshot began with frames left to copy (snapshotReadsLog)
    uint32_t snapshotFrames_ = 0;  // the log's frames as it began
    uint64_t reads_ = 0;  // reads through the snapshot (see SQLiteEngine::tick)
    uint64_t tempNames_ = 0;

    // The last count of a table's rows and what it was counted under:
    // writes_, which moves with every statement of this engine that may
    // change a row count (appends and raw SQL), and either the WAL-index
    // header read just before the count (outside a transaction) or the
    // database's data_version read inside the count's transaction.
    struct StoredCount {
        std::string table;
        uint64_t writes = 0;
        bool byHeader = false;
        std::array<uint32_t, 12> header{};
        int64_t version = -1;
        int64_t rows = 0;
    };
    StoredCount count_;
    uint64_t writes_ = 0;
    // The connection's own mapping of the WAL index (the -shm file's first
    // page), whose header moves with every commit; null when the database
    // has none in shared memory. Looked for at the first use and again after
    // raw SQL, which may change the journal mode and so unmap it.
    uint32_t* walIndex_ = nullptr;
    bool walIndexSought_ = false;
};

}  // namespace morlac::db
