// SQLiteEngine: the storage engine behind a VM's work areas, over one SQL connection.
//
// The engine keeps the program's open work areas (work_area.h), each with
// its number and the cursor that reads its table as it moves, the names
// (aliases) they are known by, the one selected now, and what is shared by
// every area of the engine: the connection, the record and table locks it
// holds, the
// program's transaction, the key orders and filters of its tables, and the
// commit stamp that tells whether anything changed in the database.
//
// The database file changes at appends (an immediate insert), at the write
// back of a record (MSUNLOCK after RECLOCK, DBCOMMIT after DBAPPEND, or the
// end of a transaction) and through raw SQL, inside the engine's transaction
// while one is open. Before any of these, the statements the areas stand on
// are let go (quiesce), so that every write starts from the database as it
// is.
//
// The engine's files: sqlite_engine.cpp (life, areas and names, raw SQL,
// orders and filters, its reuse by the next VM), area_service.cpp (what
// the areas ask of it: the snapshot, writes, counts and commit stamps),
// sqlite_locks.cpp (record and table locks, the waits for the database's write lock,
// the log's checkpoints, transactions), transaction_redo.cpp (a
// transaction's writes let go and made anew around a wait), work_area.cpp (an area's
// columns, statements and the stream a walk steps), work_area_moves.cpp
// (its moves), work_area_orders.cpp (its key orders and seeks),
// query_rows.cpp (a query's rows), work_area_fields.cpp (its fields, locks
// and writes). An area reaches its engine only through AreaService.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/area_service.h"
#include "db/area_texts.h"
#include "db/sql_connection.h"
#include "db/table_locks.h"
#include "db/work_area.h"
#include "runtime/value.h"
#include "support/result.h"
#include "vm/interfaces.h"

struct sqlite3;
struct sqlite3_stmt;

namespace morlac::db {

class LockFile;

// Threads: an engine belongs to the task of the VM that owns it, and takes
// no lock; its connection is never shared. Between two VMs' runs (reset) it
// may pass to another task.
// Names: methods are in lower camel case, the interfaces' as well.
class SQLiteEngine final : public vm::DBEngine,
                           public vm::SQLEngine,
                           public vm::DBAreaSwitch,
                           public vm::DBTransactions,
                           public AreaService {
public:
    // Opens (creating when missing, owner-only bits) the database at path,
    // under the rules of openSQLite.
    static support::Result<std::shared_ptr<SQLiteEngine>> open(const std::string& path);
    // Rolls back a transaction still open and gives back every lock held,
    // then closes the database.
    ~SQLiteEngine() override;
    // Brings the engine back to a new one's state over the same open
    // connection, for the next VM: the run ended (runEnded: the transaction
    // still open rolled back, what the areas hold under their locks written
    // and the locks given back), every area closed, and also the names,
    // orders and filters forgotten, the temporary tables dropped and the
    // waits no longer stopped with the VM.
    // It holds no snapshot of the database. False when the connection itself
    // may be other than a new one's (raw SQL changed a setting or attached a
    // database) or something failed: such an engine is closed, not reused.
    bool reset();
    SQLiteEngine(const SQLiteEngine&) = delete;
    SQLiteEngine& operator=(const SQLiteEngine&) = delete;

    // --- the selected area's cursor (vm::DBEngine); without one, the
    // answers of an empty area ---
    support::Status append() override;
    bool bof() override;
    bool eof() override;
    support::Result<runtime::Value> fieldGet(std::string_view field) override;
    int64_t fieldPos(std::string_view field) override;
    support::Status fieldPut(std::string_view field, const runtime::Value& value) override;
    support::Status goBottom() override;
    support::Status goTop() override;
    support::Status msUnlock() override;
    int64_t recCount() override;
    support::Status recLock() override;
    int64_t recNo() override;
    support::Result<bool> seek(std::string_view key) override;
    // select() of the alias.
    support::Status selectArea(std::string_view alias) override;
    support::Status skip(int64_t count) override;

    // --- areas ---
    // Every open area is an alias's: areas of several aliases may read one
    // table, each with its own number, record, found flag, order, filter
    // and locks.
    // The selected area; nullptr when none is.
    WorkArea* selected() const { return selected_; }
    // The area an alias (any case, blanks around it ignored) stands for,
    // when it is open.
    WorkArea* areaOf(std::string_view alias) const;
    // The area of a number, when one is open under it.
    WorkArea* areaNumbered(int64_t number) const;
    // Selects the area an alias stands for: an open one keeps its record
    // (its changes made without a lock are dropped: it is selected again);
    // one not open yet opens over the table the alias names (see nameArea)
    // on its first live record. A failed selection changes nothing.
    // Answers the area.
    support::Result<WorkArea*> select(std::string_view alias);
    // The area selected again: its changes made without a lock are dropped.
    void reselect(WorkArea& area);
    // The area an alias stands for, opened (on its first live record) when
    // it is not open yet; the selection does not change.
    support::Result<WorkArea*> openAlias(std::string_view alias);
    // DBUSEAREA: the table opened under the alias (which stands for it from
    // now on) on its first live record, also when it was open already; an
    // area the alias had over something else is closed first.
    support::Result<WorkArea*> useTable(const std::string& alias, const std::string& table);
    // DBCREATE: the table's area selected under its own name; one not open
    // yet stands on its first live record when it is first used.
    support::Status selectCreated(const std::string& table);
    // Opens the rows of a query (one statement that only reads) as the
    // selected area under an alias, on its first row; an area open under
    // that alias before is closed. Fails with the database's error, or when
    // the statement is not a query (kNotAQuery).
    support::Status openQuery(const std::string& alias, std::string_view sql);
    // Closes an area: its held record written back and its locks given
    // back, its number free again; nothing is selected when it was the
    // selected one. The snapshot goes with it (quiesce): the other areas
    // find their records again at their next moves.
    support::Status closeArea(WorkArea& area);
    // Closes every area and forgets every name.
    support::Status closeAll();
    // The table an alias (upper case) opens from now on; an area open under
    // the alias over anything else (a query's rows, another table) is closed.
    void nameArea(const std::string& alias, const std::string& table);
    // DBCHANGEALIAS: the area open under an alias, and the table it names,
    // go under another alias (an area open under that one is closed first),
    // with its order and filter.
    void renameArea(const std::string& from, const std::string& to);
    // DBCOMMITALL: every area's DBAPPEND record written.
    support::Status commitAll();

    // vm::DBAreaSwitch: alias->field and alias->(expr). The area of the
    // alias selected as select() does, its unlocked changes kept; answers
    // the key of the area left, which switches back to it ("" for none).
    support::Result<std::string> switchArea(std::string_view alias) override;
    std::string areaAlias(int64_t number) override;

    // --- raw SQL (vm::SQLEngine); the areas read their records again ---
    support::Status exec(std::string_view sql, std::span<const runtime::Value> args) override;
    support::Result<std::vector<std::map<std::string, std::string>>> queryRows(
        std::string_view sql, std::span<const runtime::Value> args) override;
    // Columns as the database names them, in order; values as texts.
    support::Result<OrderedRows> queryRowsOrdered(std::string_view sql, std::span<const runtime::Value> args);

    // --- locks and transactions (sqlite_locks.cpp) ---
    // msUnlock on every area that holds a lock.
    support::Status unlockAll();
    // The program's database transaction. Nested blocks join the outermost:
    // it begins at the first beginTransaction and commits when
    // endTransaction has closed every level; rollbackTransaction undoes it at
    // once (the levels still open go on in a new one). SQLite's own
    // transaction, and with it the database's write lock, is taken at the
    // first write inside (beginWrite). While it lasts, a record or table
    // lock the engine takes or gives up is kept until it ends; then the
    // locks taken inside go, records still held being written back first
    // when it commits. After a rollback every area reads its record again.
    //
    // NOTE: no wait holds the database's write lock while it waits for a
    // record or table lock: other programs write back the records they
    // locked under that lock, and would wait for it in turn. A transaction
    // that must wait for a lock after its first write lets the write lock go
    // (its changes undone and kept aside, see letWritesGo) and, once the
    // wait is over, takes it again and makes its changes anew
    // (resumeWrites), whatever orders, areas and temporary tables the
    // program has: their changes are the transaction's too. A transaction
    // whose changes cannot be made anew exactly is lost instead of waiting.
    // Its program's other waits let the lock go the same way (putWritesAside).
    support::Status beginTransaction();
    support::Status endTransaction();
    support::Status rollbackTransaction();
    // vm::DBTransactions: the run ends.
    void runEnded() override;

    // How long recLock waits for another engine's lock of the same record or
    // table (in this process or another one on the same database file), and a write
    // for the database's write lock that another connection holds.
    // Process-wide; by default ZELVO_LOCK_TIMEOUT seconds, else 5 seconds.
    static std::chrono::milliseconds lockTimeout();
    static void setLockTimeout(std::chrono::milliseconds timeout);
    // vm::DBEngine: the waits end once the VM is stopped.
    void stopWaitsWith(std::stop_token stop) override { stop_ = std::move(stop); }
    // vm::DBEngine: the program waits, or has not used the engine since
    // the last tick: the snapshot and the statements the areas stand on are
    // let go (quiesce), unless a block the engine runs (a filter's, a key's)
    // is what waits, inside a move. A program that waits inside its
    // transaction lets the write lock go too, its changes put aside and
    // made again at its next use of the database (see putWritesAside).
    void waiting() override;
    void tick() override;

    // --- orders and filters of areas, by alias (kept for an alias whose
    // area is not open yet, and for its next opening) ---
    // Key order of an alias's area: its moves and seeks follow the key. An
    // order of another text replaces the area's; none removes it.
    void setAreaOrder(std::string_view alias, std::optional<KeyOrder> order);
    void clearAreaOrders();
    // Record filter of an alias's area; an empty function removes it.
    void setAreaFilter(std::string_view alias, RecordFilter filter);
    void clearAreaFilters();

private:
    // It calls the engine's functions of its own names (see AreaService).
    friend class AreaService;
    // The end of reset: a larger page cache, once; whether the engine may be reused.
    bool keepMorePages();
    SQLiteEngine(sqlite3* db, std::string path);

    support::Status close();
    // What the VM's run left: its transaction rolled back, its locks given
    // back, its areas closed (nothing written back).
    void letGoOfRun();
    // SQLite's authorizer: notes a statement of raw SQL that changes the
    // connection's own settings (a pragma given a value, ATTACH, DETACH).
    static int authorize(void* engine, int action, const char* first, const char* second, const char*, const char*);

    // --- areas ---
    // The alias's key: upper case, without blanks around it.
    static std::string aliasKey(std::string_view alias);
    // The table an alias key opens: the one nameArea gave it, else the
    // alias itself.
    std::string tableOf(const std::string& key) const;
    // The area of an alias key, opened over a table (columns read, a number
    // given) when it is not open; `opened` tells which.
    support::Result<WorkArea*> openArea(const std::string& key, const std::string& table, bool& opened);
    // Whether a table reads by row id (a view, or a table without them,
    // does not); a name that is nothing answers true.
    bool hasRowIds(const std::string& table);
    // An area (not kept yet) over the rows a query answers (`table`: the
    // view it reads, if any), read as it moves (WorkArea::streamQuery).
    support::Result<std::unique_ptr<WorkArea>> queryArea(const std::string& key, const std::string& table,
                                                         std::string_view sql);
    // Keeps an area made: under its key and its number.
    WorkArea* keepArea(std::unique_ptr<WorkArea> area);
    void makeSelected(WorkArea* area);
    int freeNumber() const;

    // --- what the areas ask (AreaService) ---
    void rowWritten(const WorkArea& writer, int64_t rowid);
    // Before raw SQL or a rollback: every area knows its place in its
    // order, which it keeps if its record goes (WorkArea::notePlace).
    void notePlaces();
    // What moves whenever the program uses the engine's reads: the areas'
    // moves and the reads through the snapshot (a count that takes long
    // is a use, not an idle tick).
    uint64_t uses() const;
    // Whether a block the engine runs inside a move (a filter's, a key's)
    // runs now.
    bool evaluating() const;
    // Raw SQL ran or a transaction rolled back: every area reads its record
    // again, and its schema when raw SQL may have changed it.
    void rowsChanged();
    // Before a write (AreaService): the write lock taken at the
    // transaction's first write (sqlite_locks.cpp).
    support::Status beginWrite(bool patient);
    // Before raw SQL (beginWrite), which may change any row, the journal
    // mode or the connection's settings (authorize).
    support::Status beginRawSql();
    // AreaService: the areas' own changes of the schema (noted while the
    // transaction holds the write lock, see txSchemaChanges_).
    support::Status changeSchema(const std::string& sql);
    // SQLite's wait for the write lock another connection holds: short
    // sleeps until it is free, the lock timeout has passed, or the VM is
    // stopped; while `patient_`, the time does not end it.
    static int busyWait(void* engine, int count);
    // SQLite's hook after a commit has let the write lock go: wakes the
    // waits of this process, and checkpoints a long log once the engine
    // holds no record or table lock (checkpointIfDue); past 12 MB the
    // checkpoint starts the log again.
    static int committed(void* engine, sqlite3* db, const char* schema, int frames);
    // The snapshot and the areas' statements let go, unless a block the
    // engine runs inside a move is what waits.
    void letSnapshotGo();
    // NOTE: the transaction's program is about to wait (a sleep, a job, a
    // message, the network, a person): its changes are put aside and the
    // write lock let go, as for a wait for a lock, so that no program's
    // write-back waits on a program that may be waiting on it (a job it
    // started, say); they are made again at its next read or write, or at
    // its end (resumeAside). Changes that cannot be kept aside keep the lock
    // through the program's wait.
    void putWritesAside();
    void resumeAside();
    bool holdsTableLocks() const;
    void checkpointIfDue();
    // The area's order and filter handed to it again (after either changed,
    // or it was kept under another alias).
    void bindArea(WorkArea& area);

    // --- record and table locks (sqlite_locks.cpp; AreaService) ---
    support::Status takeRecordLock(const std::string& table, int64_t rowid);
    support::Status takeTableLock(const std::string& table);
    support::Status takeIntentLock(const std::string& table);
    void dropIntentLock(const std::string& table);
    void releaseRecordUnheld(const std::string& table, int64_t rowid);
    void releaseTableUnheld(const std::string& table);
    // Gives back every lock of the table that no area holds (at the end of
    // the transaction while one lasts).
    void releaseUnheld(const std::string& table);
    // Whether an area holds the record's lock; the whole table's.
    bool areaHolds(const std::string& table, int64_t rowid) const;
    bool areaLocksTable(const std::string& table) const;
    // Takes a lock through `acquire` (given how long it may wait, and what
    // the engine holds to tell the other holders): at once when it is free,
    // else within the lock timeout, the transaction's write lock let go
    // meanwhile. `taken` tells whether it was; kRecLockTimeout (also for a
    // wait that ended a cycle of waits, which loses the transaction and lets
    // its locks go), or the error of a transaction lost while it waited.
    template <typename Acquire>
    support::Status waitForLock(Acquire acquire, bool& taken);
    // Every lock the engine holds, as a wait tells them (table_locks.h).
    std::vector<HeldLock> heldLocks() const;
    support::Status writeTransactionRecords();
    void releaseTransactionLocks();
    support::Status undoTransaction();
    // --- the transaction redo (transaction_redo.cpp) ---
    // SQLite's transaction for the program's, with the write lock, the rows
    // it changes noted from here on (noteChange).
    support::Status openWrites(bool patient);
    // The noting of the changes ends (the transaction ended).
    void endRecording();
    // SQLite's hook before each change of a row, while the transaction
    // notes its changes: the row's number, under its database's and table's
    // names (the main database's, or the temporary one's: the areas' tables
    // of keys and copies of queries, the program's temporary tables); one
    // made by a trigger is noted as triggered. A change that making the
    // changes anew would not bring back (one of an attached database, or of
    // one of SQLite's own tables but the appends' counters and, while the
    // areas change the schema themselves, the schema's) marks them.
    static void noteChange(void* engine, sqlite3* db, int op, const char* database, const char* table,
                           long long before, long long after);
    // While the transaction holds the write lock and must wait for a table
    // lock: the statements the areas stand on let go (a query's rows copied:
    // one of its changes), then each row it changed read as it left it and,
    // once its changes are undone, as it was before; then the write lock
    // let go (a record number an append took stays taken where the table
    // counts them). False, with nothing done but the areas' statements let
    // go, when the changes could not be made again exactly: a change marked
    // (see noteChange) or one the hook did not see (a table without row
    // ids), the schema changed but by the areas' own changes of it, a table
    // whose rows are not found by their row ids alone, or changes of a
    // trigger where a foreign key's action or a temporary trigger could have
    // made some of them.
    struct KeptWrites;
    support::Result<bool> letWritesGo(KeptWrites& kept);
    // The write lock taken again, however long that takes, and the changes
    // kept aside made anew; an error when another program changed a row
    // they touch meanwhile (the transaction is then lost: see txLost_).
    support::Status resumeWrites(const KeptWrites& kept);
    // Makes the changes kept aside anew: the areas' changes of the schema
    // in their order, then each row, checked first to be as it was before
    // the transaction (in the columns it changed), with the triggers off
    // (what they changed is among the rows).
    support::Status remakeWrites(const KeptWrites& kept);
    // Whether changes triggers made are all the triggers' of the main
    // database (made again as rows, with the triggers off): no foreign key
    // has an action and no temporary trigger is there, which stay on.
    bool triggersAlone();
    // Whether a table of the schema (main or temp) is there now.
    bool tableThere(const std::string& schema, const std::string& table);
    // Nothing of the transaction commits: its changes are undone, and its
    // later writes and its end fail with "transaction lost" and the reason.
    support::Status loseTransaction(const support::Error& why);
    // What making a table's changes anew needs to know of it: whether its
    // rows are found by their row ids and every column of theirs written
    // (a table of row ids, without generated or hidden columns), its
    // columns but the row id's alias, and whether it counts the numbers its
    // rows took (AUTOINCREMENT), so that one taken stays taken. Kept while
    // the schema does not change.
    struct TableFacts {
        bool redoable = false;
        bool counted = false;
        std::vector<std::string> columns;  // quoted
    };
    const TableFacts& factsOf(const std::string& schema, const std::string& table);
    // A table's count of numbers kept at `number` at least.
    support::Status keepNumbersTo(const std::string& table, int64_t number);
    // Runs a statement of the transaction's own (prepared once; `patient` as
    // stepWrite's); a transaction it ends wakes the waits for the write lock.
    support::Status runControl(const char* sql, bool patient = false);

    std::string path_;
    uint64_t busySeen_ = 0;  // the process's write ends counted at the last try
    int dueFrames_ = 0;         // a commit found the log this long; its checkpoint waits for the locks to go
    // A checkpoint waits this long at most for the readers of the moment
    // (busyWait); zero while none waits.
    std::chrono::steady_clock::duration readersWait_{};
    std::chrono::steady_clock::duration readersWaited_{};  // and has waited this long
    bool rawSql_ = false;           // raw SQL is being prepared (authorize)
    bool keepsMorePages_ = false;   // its page cache made larger (reset)
    bool rawSqlRan_ = false;        // since the last reset
    uint64_t tempNamesAtReset_ = 0;  // tempNames_ then
    bool settingsChanged_ = false;  // raw SQL changed the connection's settings
    std::shared_ptr<LockFile> lockFile_;  // opened at the first lock

    std::unordered_map<std::string, std::unique_ptr<WorkArea>> areas_;  // by alias key
    std::vector<WorkArea*> numbered_;  // by number - 1; null where no area is
    std::unordered_map<std::string, std::string> areaNames_;  // alias key -> table, where they differ
    WorkArea* selected_ = nullptr;
    uint64_t changes_ = 0;              // moves with raw SQL and rollbacks (see rowsChanged)
    uint64_t tickedUses_ = 0;           // uses() at the last tick
    int idleTicks_ = 0;                 // ticks since uses() last moved
    uint64_t tickedSnapshot_ = 0;       // the snapshot held at the last tick (snapshots_)
    // The frames the log may grow by while a query's area reads its rows
    // from a snapshot that keeps the log from starting again (4 MB of 4 KB
    // pages; see tick).
    static constexpr uint32_t kQueryHoldFrames = 1000;

    std::unordered_map<std::string, KeyOrder> orders_;       // by alias key
    std::unordered_map<std::string, RecordFilter> filters_;  // by alias key

    // The locks the engine holds, by table: its records' (each with its
    // table's intent lock) and the whole table's, each marked when it was
    // taken or let go inside the transaction under way, which keeps it to
    // its end; and the intent locks of records being added.
    struct HeldLocks {
        std::unordered_map<int64_t, bool> records;  // row id -> marked
        bool whole = false;
        bool wholeMarked = false;
        int intents = 0;
        bool empty() const { return records.empty() && !whole && intents == 0; }
    };
    std::unordered_map<std::string, HeldLocks> locks_;
    // The transaction: its open levels, and whether SQLite's is open (the
    // write lock held).
    int txDepth_ = 0;
    bool txOpen_ = false;
    // While SQLite's is open: what it changed (noteChange), by table of
    // the main database: the rows by number, in the order changed (repeats
    // possible), and the highest number a row added took (-1: none); and
    // the versions of both schemas when it began.
    struct TouchedTable {
        std::string schema;  // main or temp
        std::string name;
        std::vector<int64_t> rows;
        int64_t added = -1;
    };
    struct Touched {
        std::vector<TouchedTable> tables;
        bool marked = false;     // a change that would not come back
        bool triggered = false;  // a change a trigger made
        int64_t noted = 0;       // the changes noted, against SQLite's count
        int64_t countedAt = 0;   // SQLite's count of changes when it began
    };
    bool txRecording_ = false;
    Touched txTouched_;
    // The versions of both schemas as the transaction's own changes left
    // them (txSchemas_), and the areas' changes of the schema made inside it,
    // in their order (changeSchema).
    std::pair<int64_t, int64_t> txSchemas_{};
    std::vector<std::string> txSchemaChanges_;
    bool changingSchema_ = false;  // the areas change the schema (noteChange)
    std::unordered_map<std::string, TableFacts> tableFacts_;  // by schema "." table
    std::pair<int64_t, int64_t> factsSchemas_{-1, -1};      // the schemas' versions the facts are of
    // Why the transaction was lost (its changes could not be made anew):
    // every later write and its end fail with it, and nothing of it commits.
    std::optional<support::Error> txLost_;
    // The changes put aside while the program waits (writesAside_).
    std::shared_ptr<KeptWrites> aside_;
};

inline SQLiteEngine& AreaService::engine() { return static_cast<SQLiteEngine&>(*this); }

}  // namespace morlac::db
