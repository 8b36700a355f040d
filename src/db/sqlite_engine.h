// SQLiteEngine: the storage engine behind a VM's work areas, reading its tables through an SQL connection.
//
// One table at a time is selected; the areas of the tables selected before
// are kept aside with their cursors. Its rows are first read one by one as the
// cursor walks forward from the top (the usual DBSKIP pass costs no more than
// stepping the selection's statement); anything else loads them all into
// memory (the record cache), where navigation, seeks and field reads and
// writes work on that copy. Navigation passes over records marked deleted
// (D_E_L_E_T_ holding "*"); goTo still reaches them. The database file
// changes only at append (an immediate insert), at msUnlock after recLock /
// at commitInsert (the whole current record written back) and through raw
// SQL, inside the engine's transaction while one is open.
//
// The engine's files: sqlite_engine.cpp (life, selection, the walk, fields,
// raw SQL), sqlite_navigation.cpp (orders and filters, navigation, seeks,
// counts), sqlite_writes.cpp (transactions, writes, locks) and
// sqlite_work_areas.cpp (areas kept aside, areas by name).
//
// An area may also hold the rows of a query instead of a table's: read once
// when it opens, read-only, its records numbered by their place, and no
// column hidden or taken for a deletion mark.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/record_cache.h"
#include "db/sql_connection.h"
#include "runtime/value.h"
#include "support/result.h"
#include "vm/interfaces.h"

struct sqlite3;
struct sqlite3_stmt;

namespace morlac::db {

class LockFile;

// The hidden columns of the xBase layout, and the test for one (exact names).
inline constexpr std::string_view kRecnoColumn = "R_E_C_N_O_";
inline constexpr std::string_view kDeletedColumn = "D_E_L_E_T_";
inline constexpr std::string_view kRecDelColumn = "R_E_C_D_E_L_";
bool isHiddenColumn(std::string_view upperName);

// The refusal of every write to a query's area (field assignments, record
// locks, appends).
inline constexpr std::string_view kReadOnlyArea = "work area is read-only";

// The text of a stored date column as a date: YYYYMMDD (or an older
// DD/MM/YYYY); empty or blank is the empty date. Anything else stays text.
runtime::Value dateFromText(std::string_view text);

// The text of recLock's refusal after the bounded wait for a table lock that
// another engine or process holds (the other recLock failures are the errors
// of the cursor).
inline constexpr std::string_view kRecLockTimeout = "RecLock: timeout waiting for the table lock";

// The refusal of a text that is not one statement answering rows, offered
// as a query's area.
inline constexpr std::string_view kNotAQuery = "only one SELECT statement opens a query's work area";

struct ColumnInfo {
    std::string name;     // upper case
    std::string sqlType;  // declared type, upper case; empty when undeclared
};

// Computes the key of cached record `record` (its index in the cache). While
// it runs, the engine's cursor stands on that record, so fieldGet, and the
// VM's alias->field reads, see it.
using KeyFunction = std::function<support::Result<std::string>(size_t record)>;
// Answers whether the record under the cursor passes a filter (the cursor is
// moved onto each candidate while it runs).
using RecordFilter = std::function<support::Result<bool>()>;

// Threads: an engine belongs to the task of the VM that owns it, and takes
// no lock; its connection is never shared.
// Names: methods are in lower camel case, the interfaces' as well.
class SQLiteEngine final : public vm::DBEngine,
                           public vm::SQLEngine,
                           public vm::DBAreaSwitch,
                           public vm::DBTransactions {
public:
    // Opens (creating when missing, owner-only bits) the database at path,
    // under the rules of OpenSQLite.
    static support::Result<std::shared_ptr<SQLiteEngine>> open(const std::string& path);
    // Releases a table lock still held, then closes the database.
    ~SQLiteEngine() override;
    SQLiteEngine(const SQLiteEngine&) = delete;
    SQLiteEngine& operator=(const SQLiteEngine&) = delete;

    // --- cursor (vm::DBEngine) ---
    support::Status append() override;
    bool bof() override;
    bool eof() override;
    support::Result<runtime::Value> fieldGet(std::string_view field) override;
    int64_t fieldPos(std::string_view field) override;
    support::Status fieldPut(std::string_view field, const runtime::Value& value) override;
    support::Status goBottom() override;
    support::Status goTop() override;
    // Without a lock of the selected table to give back (see isLocked):
    // nothing. Otherwise writes the current record back, then gives back the
    // selected table's record lock and file lock, whatever the write did.
    // Locks of other tables stay.
    support::Status msUnlock() override;
    // msUnlock on every table the engine holds a lock of, each area's
    // current record written back.
    support::Status unlockAll();
    // The rows the selected table holds in the database, deleted ones
    // included: appends of this engine, of other engines and of other
    // processes count at once. While a walk reads its snapshot, the rows of
    // that snapshot. Without a selection, the cached records.
    int64_t recCount() override;
    // Takes the selected table's record lock on the current record: the
    // table's lock (unless the engine holds it already) and the record read
    // afresh from the database: the fields the program assigned since its
    // last read or write keep their values, every other field gets what is
    // stored now. The engine holds one record lock a table, so locks of
    // several tables live side by side; the record it holds already is
    // locked at once, and a lock on another record of the table moves here
    // once that record is written back. Fails with "recLock: no current
    // record", or kRecLockTimeout after waiting lockTimeout() for the
    // holders in this and other processes.
    support::Status recLock() override;
    // The number the current record is stored under (its R_E_C_N_O_); past
    // the last record, one more than the highest number. In a table without
    // that column, the record's place in natural order from 1.
    int64_t recNo() override;
    // With an active key order: the first record in key order whose key
    // starts with the text. Otherwise the first record having a field that
    // prints exactly as the text. End of file when none.
    support::Result<bool> seek(std::string_view key) override;
    support::Status selectArea(std::string_view alias) override;
    support::Status skip(int64_t count) override;

    // --- extras ---
    support::Status close();
    // Goes to the record stored under that number (recNo's number), a
    // deleted one too, reading the rows other writers added since when the
    // number is not among the area's; a number no record has leaves the
    // position unchanged.
    support::Status goTo(int64_t record);
    // Past the last record (end of file).
    support::Status goEnd();
    bool inInsert() const { return inserting_; }
    void setInserting(bool inserting) { inserting_ = inserting; }
    // The area left, by selectArea or switchArea, is kept; switchArea brings
    // it back as it was, selectArea reads its table afresh. An area whose
    // rows raw SQL or a rolled-back transaction of this engine may have
    // changed since it read them is read again when switchArea brings it
    // back (unless the engine holds a lock of its table), its cursor kept on
    // the same record. Record locks are the engine's, not an area's.
    // The alias is read through the names given by nameArea.
    // (sqlite_work_areas.cpp)
    support::Result<std::string> switchArea(std::string_view alias) override;

    // --- areas by name, and areas of queries (sqlite_work_areas.cpp) ---
    // The area an alias (upper case) stands for: the area named so by
    // nameArea, else the table of that name.
    std::string areaKey(const std::string& alias) const;
    // An alias (upper case) for the area `key` (a table name, or a query's
    // key) from now on; naming it for itself forgets the name.
    void nameArea(const std::string& alias, const std::string& key);
    void forgetAreaName(const std::string& alias);
    // Whether the area is open: selected, or kept aside.
    bool hasArea(const std::string& key) const { return key == selected_ || kept_.count(key) > 0; }
    // Opens the rows of a query (one statement that only reads) as the
    // selected area `key`, the cursor on its first row; an area open under
    // that key before is replaced. Fails with the database's error, or when
    // the statement is not a query (kNotAQuery).
    support::Status openQuery(const std::string& key, std::string_view sql);
    // Whether the selected area holds a query's rows.
    bool queryArea() const { return query_; }
    // Closes the area: its locked record written back and its locks given
    // back, then its records and cursor dropped (nothing is selected when it
    // was the selected one). Nothing for an area that is not open.
    support::Status closeArea(const std::string& key);
    // Closes every area and forgets every name.
    support::Status closeAll();
    // Replaces every value of a field of the query area `key` by what
    // `convert` makes of it. Nothing for a table's area or a field it has
    // not got.
    void convertQueryField(const std::string& key, std::string_view upperName,
                           const std::function<runtime::Value(const runtime::Value&)>& convert);

    // --- raw SQL (vm::SQLEngine); never touch the cache ---
    support::Status exec(std::string_view sql, std::span<const runtime::Value> args) override;
    support::Result<std::vector<std::map<std::string, std::string>>> queryRows(
        std::string_view sql, std::span<const runtime::Value> args) override;
    // Columns as the database names them, in order; values as texts.
    support::Result<OrderedRows> queryRowsOrdered(std::string_view sql, std::span<const runtime::Value> args);

    // --- state for the built-ins ---
    // Upper-cased name of the selected table. A failed selection changes
    // nothing, this name included.
    const std::string& alias() const { return alias_; }
    // The table whose rows are loaded; empty before any successful selection.
    const std::string& selectedTable() const { return selected_; }
    // The columns of the last selection, in table order (hidden ones included).
    const std::vector<ColumnInfo>& columns() const { return columns_; }
    // Whether msUnlock has a lock to give back: the record lock or the file
    // lock of the selected table.
    bool isLocked() const { return recordLocks_.count(selected_) > 0 || fileLocked(selected_); }
    // The file lock (FLOCK): takes the selected table's lock as recLock does
    // and reads every record afresh (new records of other writers join the
    // cache at its end). It covers that table only: locks of other tables
    // neither refuse it nor are refused by it. Held until msUnlock on that
    // table or unlockAll. Nothing without a selection.
    support::Status lockTable();
    // A record lock by number (DBRLOCK): the selected table's record lock,
    // taken as recLock does, on the record stored under `number`, which is
    // read afresh wherever the cursor stands. Held until msUnlock. Nothing
    // without a selection.
    support::Status lockRecord(int64_t number);
    // append under the selected table's record lock: the table's lock first
    // (kRecLockTimeout when the wait runs out, and nothing is inserted),
    // then the new record, which the record lock covers.
    support::Status appendLocked();

    // The program's database transaction. Nested blocks join the outermost:
    // it opens at the first beginTransaction (BEGIN IMMEDIATE) and commits
    // when endTransaction has closed every level; rollbackTransaction undoes
    // it at once (the levels still open go on in a new one). While it lasts,
    // a table lock the engine takes or gives up is kept until it ends; then
    // the locks taken inside go, records still locked being written back
    // first when it commits. After a rollback every area reads its rows
    // again (see switchArea).
    support::Status beginTransaction();
    support::Status endTransaction();
    support::Status rollbackTransaction();
    void abandonTransactions() override;
    // Writes the current record back when the insert flag is set, then clears
    // the flag; nothing when it is clear. Takes no table lock.
    support::Status commitInsert();
    // Appends the text of a field of cached record `record` that holds a
    // text, making no value of it; false for a field of any other kind or a
    // name that is no column.
    bool appendFieldText(size_t record, std::string_view upperName, std::string& out);
    // The value of a field of cached record `record` (0-based), nullptr when
    // the record or field is missing. The name must be upper case. Loads
    // the selection into the cache when a walk is under way.
    const runtime::Value* recordField(size_t record, std::string_view upperName);
    // Whether the cursor stands on a record (not before the first selection,
    // not at end of file).
    bool onRecord() const;

    // Key order of a table: while `table` (upper case) is the selected one,
    // goTop, goBottom, skip and seek follow the keys that `key` computes.
    // Keys are computed lazily and kept up to date after fieldPut, append
    // and a new selection. An empty function removes the order.
    void setTableOrder(const std::string& table, KeyFunction key);
    void clearTableOrders();
    // Whether a key order governs the selected table now.
    bool ordered() const;
    // Record filter of a table: navigation skips records that fail it while
    // `table` is the selected one. An empty function removes it.
    void setTableFilter(const std::string& table, RecordFilter filter);
    void clearTableFilters();

    // How long recLock waits for another engine's lock of the same table (in
    // this process or in another one on the same database file).
    // Process-wide; by default ZELVO_LOCK_TIMEOUT seconds, else 5 seconds.
    static std::chrono::milliseconds lockTimeout();
    static void setLockTimeout(std::chrono::milliseconds timeout);

private:
    struct Order {
        KeyFunction key;
        std::vector<std::string> keys;  // by cache index
        std::vector<uint32_t> sorted;   // cache indexes in (key, index) order
        std::vector<uint32_t> dirty;    // cache indexes whose key must be recomputed
        bool built = false;
    };

    SQLiteEngine(sqlite3* db, std::string path);

    // The connection's handle and cached statements.
    sqlite3* db() const { return connection_.handle(); }
    support::Result<sqlite3_stmt*> prepare(std::string_view sql) { return connection_.prepare(sql); }
    support::Status loadRows(sqlite3_stmt* query, const std::string& table, const std::vector<char>& dates,
                             RecordCache& records, size_t expectedRows);
    void walkStart(sqlite3_stmt* stream);
    void walkStop();
    // Whether the walk's row is marked deleted.
    bool walkRowDeleted();
    // Steps the walk past deleted rows from the one it stands on.
    support::Status walkPastDeleted();
    // Keeps the walk's row (every field read) and lets its statement, and
    // snapshot, go; a later move loads the selection as it is then.
    void walkPause();
    bool walksOn();
    support::Status walkForward(int64_t count);
    const runtime::Value& walkField(size_t slot);
    // Ends the walk: every row of the selection into the cache, the cursor
    // on the same record. Every operation but the walk's own calls it first.
    support::Status materialize();
    bool fileLocked(const std::string& table) const;
    // Whether the engine holds the table's lock: a record or file lock is
    // on it, or a transaction keeps it.
    bool holdsLockOf(const std::string& table) const;
    // The selected table's lock, unless the engine holds it already.
    support::Status takeTableLock();
    // Gives the table's lock back once no lock of the engine is on it (at
    // the end of the transaction while one lasts).
    void releaseUnheld(const std::string& table);
    // Puts the selected table's record lock on the cached record `record`:
    // a lock on another record of the table is moved, that record written
    // back first.
    support::Status holdRecord(size_t record);
    // Drops the table's record and file locks, the areas' records not
    // written, and gives the table's lock back.
    void dropLocks(const std::string& table);
    // Runs f with the area of `table` selected (the selected one, or one
    // kept aside), then brings the selected area back.
    template <class F>
    support::Status inKeptArea(const std::string& table, F f);
    // The selection's names, columns and slots, and the area's own
    // bookkeeping started afresh; the rows are the caller's.
    void adoptSelection(const std::string& table, std::vector<ColumnInfo> columns, std::vector<std::string> names,
                        std::vector<char> dates);
    // At the end of the transaction: the current records of the tables
    // still locked that it keeps written back; then every lock it keeps
    // given back.
    support::Status writeTransactionRecords();
    void releaseTransactionLocks();
    // Rolls SQLite's transaction back and gives back the locks it kept; the
    // areas are to read their rows again.
    support::Status undoTransaction();
    // The WAL index header as it stands, the database's commit stamp;
    // false when there is none to read.
    bool commitStamp(std::array<uint32_t, 12>& stamp);
    void applyRow(sqlite3_stmt* stmt, size_t record);
    support::Status refreshRecord(size_t record);
    support::Status refreshAll();
    // The selected area's rows read again, the cursor on the same record
    // (end of file when it is gone); pending assignments are lost.
    support::Status reread();
    // Whether the area's rows may be older than raw SQL or a rollback of
    // this engine.
    // A query's rows are never read again.
    bool stale() const { return !query_ && readAt_ != changes_; }
    // Rows other writers added since the area read its last row, loaded at
    // the cache's end (skipped when no commit came since); answers whether
    // any came.
    support::Result<bool> catchUp();
    int64_t recordNumber(size_t record) const;
    int64_t findNumber(int64_t number) const;
    int fieldSlot(std::string_view upperName) const;
    // The slot of a field name in any case; -1 when the table has none.
    int fieldSlotOf(std::string_view name);
    void markDirty(size_t record);
    support::Status buildOrder();
    Order* activeOrder();
    RecordFilter* activeFilter();
    bool isDeleted(size_t record) const;
    // Whether navigation may stop on the record: not deleted, and passing
    // the filter.
    support::Result<bool> passes(int64_t record);
    int64_t recordAt(int64_t position);
    int64_t positionOf(int64_t record);
    support::Result<int64_t> findVisible(int64_t position, int direction);
    support::Status writeBack(size_t record);
    support::Result<int64_t> countRows();
    support::Result<int64_t> storedCount();
    support::Result<int64_t> versionedCount();
    void rawSql();

    SQLConnection connection_;
    std::string path_;
    std::shared_ptr<LockFile> lockFile_;  // opened at the first lock

    std::string alias_;
    std::string selected_;
    std::vector<ColumnInfo> columns_;
    std::vector<std::string> fieldNames_;  // upper case, by slot
    // By upper-case name; looked up by a view of the name without a copy.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> slots_;
    struct NamedSlot {
        std::string name;  // as the program wrote it; empty in an unused entry
        int slot = -1;
    };
    std::array<NamedSlot, 4> recentSlots_;
    size_t nextRecent_ = 0;
    std::vector<char> dateSlots_;  // slot holds a date column
    std::vector<char> blobSlots_;  // slot holds a BLOB column
    int recnoSlot_ = -1;           // slot of R_E_C_N_O_, -1 when the table has none
    int deletedSlot_ = -1;         // slot of D_E_L_E_T_, -1 when the table has none
    bool query_ = false;           // the area holds a query's rows (see openQuery)
    RecordCache records_;
    // The highest R_E_C_N_O_ the area read from the database (its own
    // appends aside): rows above it are new to the area.
    int64_t loadedMax_ = 0;
    // The changes_ count when the area read its rows.
    uint64_t readAt_ = 0;
    // The database's commit stamp (the WAL index header) when the area last
    // read rows; unknown when the database has no WAL index in shared memory.
    bool readStamped_ = false;
    std::array<uint32_t, 12> readStamp_{};
    // The walk: after a selection (without a key order or a filter) the rows
    // are read one at a time as the cursor moves forward, straight from the
    // selection's statement, each field made into a value when first read;
    // the cache stays empty until another operation needs the rows. While
    // walking_, current_ is the position of the statement's row.
    sqlite3_stmt* stream_ = nullptr;  // the statement while rows are left (none when paused)
    bool walking_ = false;
    bool walkEnded_ = false;          // no row left: the cursor is at end of file
    int64_t walkCount_ = -1;          // rows of the selection, -1 until counted
    int64_t walkFirst_ = 0;           // the position of the walk's first live row
    int64_t lastNumber_ = 0;          // the highest R_E_C_N_O_ of the rows the walk left
    uint64_t walkRow_ = 0;            // moves on with every row the walk steps onto
    std::vector<runtime::Value> walkValues_;  // by slot: the row's fields read so far
    std::vector<uint64_t> walkDecoded_;       // by slot: the walkRow_ its value is of
    int64_t current_ = -1;
    // The last count of a table's rows, and what it was counted under:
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
    // Moves with raw SQL and with every rollback: an area read under an
    // older count may hold rows that changed since.
    uint64_t changes_ = 0;
    // The connection's own mapping of the WAL index (the -shm file's first
    // page), whose header moves with every commit; null when the database
    // has none in shared memory. Looked for at the first count and again
    // after raw SQL, which may change the journal mode and so unmap it.
    uint32_t* walIndex_ = nullptr;
    bool walIndexSought_ = false;
    // Locks: a table's lock (exclusive across engines and processes, see
    // table_locks.h) is held while a record lock or a file lock is on it,
    // and to the end of the transaction. One record lock and one file lock
    // a table.
    std::unordered_map<std::string, int64_t> recordLocks_;  // table -> locked record's number
    std::vector<std::string> fileLocked_;  // tables of the file locks
    // The transaction: its open levels, whether SQLite's is open, and the
    // tables whose lock it keeps to its end.
    int txDepth_ = 0;
    bool txOpen_ = false;
    std::vector<std::string> txTables_;
    bool inserting_ = false;

    // The order and filter of the selected table (nullptr when none); kept
    // up to date by bindSelected whenever the selection or the maps change.
    void bindSelected();
    Order* selectedOrder_ = nullptr;
    RecordFilter* selectedFilter_ = nullptr;
    std::unordered_map<std::string, Order> orders_;
    std::unordered_map<std::string, RecordFilter> filters_;
    bool evaluating_ = false;  // a key or filter callback is running

    // --- work areas kept aside (sqlite_work_areas.cpp) ---
    // Everything the engine holds for its selected table, a walk included
    // (paused: no statement open), with the cursor; locks are the engine's.
    // A new member of that kind belongs here and in exchangeArea.
    struct KeptArea {
        std::string alias;
        std::string selected;
        std::vector<ColumnInfo> columns;
        std::vector<std::string> fieldNames;
        std::unordered_map<std::string, int, NameHash, std::equal_to<>> slots;
        std::array<NamedSlot, 4> recentSlots;
        size_t nextRecent = 0;
        std::vector<char> dateSlots;
        std::vector<char> blobSlots;
        int recnoSlot = -1;
        int deletedSlot = -1;
        bool query = false;
        RecordCache records;
        int64_t loadedMax = 0;
        uint64_t readAt = 0;
        bool readStamped = false;
        std::array<uint32_t, 12> readStamp{};
        bool walking = false;
        bool walkEnded = false;
        int64_t walkCount = -1;
        int64_t walkFirst = 0;
        int64_t lastNumber = 0;
        uint64_t walkRow = 0;
        std::vector<runtime::Value> walkValues;
        std::vector<uint64_t> walkDecoded;
        int64_t current = -1;
        bool inserting = false;
    };
    // Swaps the selected table's state with the area's.
    void exchangeArea(KeptArea& area);
    // Puts the selected area (when there is one and it is not `next`) into
    // kept_, leaving nothing selected, and drops what was kept for `next`.
    void keepSelected(const std::string& next);
    // The selected area's records and cursor dropped: nothing selected.
    void dropSelected();
    // Makes the area of `table` (upper case) the selected one: the selected
    // area itself, one kept aside as it was left, or a new selection.
    support::Status switchTo(const std::string& table);
    std::unordered_map<std::string, KeptArea> kept_;  // by table name
    // Aliases (upper case) that stand for another area than the table of
    // their own name.
    std::unordered_map<std::string, std::string> areaNames_;
};

template <class F>
support::Status SQLiteEngine::inKeptArea(const std::string& table, F f) {
    if (table == selected_) return f();
    auto kept = kept_.find(table);
    if (kept == kept_.end()) return {};
    // The area is swapped in and out again; nothing else runs between.
    exchangeArea(kept->second);
    support::Status status = f();
    exchangeArea(kept->second);
    return status;
}

}  // namespace morlac::db
