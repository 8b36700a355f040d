// SQLiteEngine: the storage engine behind a VM's work areas and the DBAccess connections.
//
// One table at a time is selected. Its rows are first read one by one as the
// cursor walks forward from the top (the usual DBSKIP pass costs no more than
// stepping the selection's statement); anything else loads them all into
// memory (the record cache), where navigation, seeks and field reads and
// writes work on that copy. The database file changes only at Append (an
// immediate insert), at MsUnlock after RecLock / at CommitInsert (the whole
// current record written back) and through raw SQL.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/record_cache.h"
#include "runtime/value.h"
#include "support/result.h"
#include "vm/interfaces.h"

struct sqlite3;
struct sqlite3_stmt;

namespace morlac::db {

class LockFile;

// The table-name rule: every table, view, column and index name that goes
// into SQL text is one or more ASCII letters, digits and underscores.
bool validTableName(std::string_view name);

// The "%q" form of a name in messages: double quotes, with backslash escapes
// for quotes, backslashes and non-printable bytes.
std::string quoteForMessage(std::string_view text);

// The name as an SQL identifier: in double quotes, inner quotes doubled.
std::string quoteIdentifier(std::string_view name);

// The hidden columns of the xBase layout, and the test for one (exact names).
inline constexpr std::string_view kRecnoColumn = "R_E_C_N_O_";
inline constexpr std::string_view kDeletedColumn = "D_E_L_E_T_";
inline constexpr std::string_view kRecDelColumn = "R_E_C_D_E_L_";
bool isHiddenColumn(std::string_view upperName);

// The text of RecLock's refusal after the bounded wait for a table lock that
// another engine or process holds (the other RecLock failures are the errors
// of the cursor).
inline constexpr std::string_view kRecLockTimeout = "RecLock: timeout waiting for the table lock";

struct ColumnInfo {
    std::string name;     // upper case
    std::string sqlType;  // declared type, upper case; empty when undeclared
};

// Computes the key of cached record `record` (its index in the cache). While
// it runs, the engine's cursor stands on that record, so FieldGet, and the
// VM's alias->field reads, see it.
using KeyFunction = std::function<support::Result<std::string>(size_t record)>;
// Answers whether the record under the cursor passes a filter (the cursor is
// moved onto each candidate while it runs).
using RecordFilter = std::function<support::Result<bool>()>;

// Threads: an engine belongs to the task of the VM that owns it, and takes
// no lock. A DBAccess connection's engine, which every VM of the process
// uses through its SQL side (and never selects a table), is marked shared:
// each use of its connection then holds dbMu_.
class SQLiteEngine final : public vm::DBEngine,
                           public vm::SQLEngine,
                           public vm::DBCloser,
                           public vm::DBGoTo,
                           public vm::DBInsertState,
                           public vm::DBOrderedQuery,
                           public vm::DBAreaSwitch {
public:
    // Opens (creating when missing, owner-only bits) the database at path.
    static support::Result<std::shared_ptr<SQLiteEngine>> open(const std::string& path);
    // Releases a table lock still held, then closes the database.
    ~SQLiteEngine() override;
    SQLiteEngine(const SQLiteEngine&) = delete;
    SQLiteEngine& operator=(const SQLiteEngine&) = delete;

    // --- cursor (vm::DBEngine) ---
    support::Status Append() override;
    bool Bof() override;
    bool Eof() override;
    support::Result<runtime::Value> FieldGet(std::string_view field) override;
    int64_t FieldPos(std::string_view field) override;
    support::Status FieldPut(std::string_view field, const runtime::Value& value) override;
    support::Status GoBottom() override;
    support::Status GoTop() override;
    // Without a lock to give back (see isLocked): nothing. Otherwise writes
    // the current record back when the selected table is locked, then gives
    // back the record lock (on whatever table it is) and the selected
    // table's file lock, whatever the write did. File locks of other tables
    // stay.
    support::Status MsUnlock() override;
    // MsUnlock, then every file lock of the engine goes too.
    support::Status unlockAll();
    // The rows the selected table holds in the database, deleted ones
    // included: appends of this engine, of other engines and of other
    // processes count at once. While a walk reads its snapshot, the rows of
    // that snapshot. Without a selection, the cached records.
    int64_t RecCount() override;
    // Takes the record lock: the selected table's lock (unless the engine
    // holds it already) and the current record read afresh from the
    // database: the fields the program assigned since its last read or
    // write keep their values, every other field gets what is stored now.
    // Fails with "RecLock: no current record", "RecLock: record already
    // locked" (RecLock holds the record lock already, or the record lock is
    // on another table), or kRecLockTimeout after waiting lockTimeout() for
    // the holders in this and other processes.
    support::Status RecLock() override;
    // The number the current record is stored under (its R_E_C_N_O_); past
    // the last record, one more than the highest number. In a table without
    // that column, the record's place in natural order from 1.
    int64_t RecNo() override;
    // With an active key order: the first record in key order whose key
    // starts with the text (end of file when none). Otherwise the first record
    // having a field that prints exactly as the text (no move when none).
    support::Result<bool> Seek(std::string_view key) override;
    support::Status SelectArea(std::string_view alias) override;
    support::Status Skip(int64_t count) override;

    // --- extras ---
    support::Status Close() override;
    // Goes to the record stored under that number (RecNo's number); a
    // number no cached record has leaves the position unchanged.
    support::Status GoTo(int64_t record) override;
    bool InInsert() override;
    void SetInserting(bool inserting) override;
    // The area left, by SelectArea or SwitchArea, is kept; SwitchArea brings
    // it back as it was, SelectArea reads its table afresh. Record locks are
    // the engine's, not an area's. (sqlite_work_areas.cpp)
    support::Result<std::string> SwitchArea(std::string_view alias) override;

    // --- raw SQL (vm::SQLEngine, vm::DBOrderedQuery); never touch the cache ---
    support::Status Exec(std::string_view sql, std::span<const runtime::Value> args) override;
    support::Result<std::vector<std::map<std::string, std::string>>> QueryRows(
        std::string_view sql, std::span<const runtime::Value> args) override;
    // Columns as the database names them; values converted as for the cache.
    support::Result<vm::OrderedRows> QueryRowsOrdered(std::string_view sql,
                                                      std::span<const runtime::Value> args) override;
    // Runs the statements of a text one after another (no arguments).
    support::Status ExecScript(std::string_view sql);

    // Marks an engine several tasks use at once (see above). Call before the
    // engine is handed to another task.
    void shareBetweenTasks() { shared_ = true; }

    // --- state for the built-ins ---
    // Upper-cased name of the selected table. A failed selection changes
    // nothing, this name included.
    const std::string& alias() const { return alias_; }
    // The table whose rows are loaded; empty before any successful selection.
    const std::string& selectedTable() const { return selected_; }
    // The columns of the last selection, in table order (hidden ones included).
    const std::vector<ColumnInfo>& columns() const { return columns_; }
    // Whether MsUnlock has a lock to give back: the record lock, or a file
    // lock of the selected table.
    bool isLocked() const { return !recordTable_.empty() || fileLocked(selected_); }
    // The file lock (FLOCK): takes the selected table's lock as RecLock does
    // and reads every record afresh (new records of other writers join the
    // cache at its end). It covers that table only: locks of other tables
    // neither refuse it nor are refused by it. Held until MsUnlock on that
    // table or unlockAll. Nothing without a selection.
    support::Status lockTable();
    // A record lock by number (DBRLOCK): takes the record lock as RecLock
    // does and reads the record stored under `number` afresh, wherever the
    // cursor stands; the record lock already on this table covers it. Held
    // until MsUnlock. Nothing without a selection.
    support::Status lockRecord(int64_t number);
    // Writes the current record back when the insert flag is set, then clears
    // the flag; nothing when it is clear. Takes no table lock.
    support::Status CommitInsert();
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
    // GoTop, GoBottom, Skip and Seek follow the keys that `key` computes.
    // Keys are computed lazily and kept up to date after FieldPut, Append
    // and a new selection. An empty function removes the order.
    void setTableOrder(const std::string& table, KeyFunction key);
    void clearTableOrders();
    // Whether a key order governs the selected table now.
    bool ordered() const;
    // Record filter of a table: navigation skips records that fail it while
    // `table` is the selected one. An empty function removes it.
    void setTableFilter(const std::string& table, RecordFilter filter);
    void clearTableFilters();

    // How long RecLock waits for another engine's lock of the same table (in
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

    support::Result<sqlite3_stmt*> prepare(std::string_view sql);
    support::Status loadRows(sqlite3_stmt* query, const std::string& table, const std::vector<char>& dates,
                             RecordCache& records, size_t expectedRows);
    void walkStart(sqlite3_stmt* stream);
    void walkStop();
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
    // Whether some lock of the engine is on the table.
    bool holdsLockOf(const std::string& table) const;
    // The selected table's lock, unless the engine holds it already.
    support::Status takeTableLock();
    // Gives the table's lock back once no lock of the engine is on it.
    void releaseUnheld(const std::string& table);
    void releaseRecordLock();
    void applyRow(sqlite3_stmt* stmt, size_t record);
    support::Status refreshRecord(size_t record);
    support::Status refreshAll();
    int64_t recordNumber(size_t record) const;
    int64_t findNumber(int64_t number) const;
    int fieldSlot(std::string_view upperName) const;
    // The slot of a field name in any case; -1 when the table has none.
    int fieldSlotOf(std::string_view name);
    void markDirty(size_t record);
    support::Status buildOrder();
    Order* activeOrder();
    RecordFilter* activeFilter();
    support::Result<bool> passes(int64_t record);
    int64_t recordAt(int64_t position);
    int64_t positionOf(int64_t record);
    support::Result<int64_t> findVisible(int64_t position, int direction);
    support::Status writeBack(size_t record);
    support::Result<int64_t> countRows();
    support::Result<int64_t> storedCount();
    support::Result<int64_t> versionedCount();
    void rawSql();

    sqlite3* db_ = nullptr;
    std::string path_;
    std::shared_ptr<LockFile> lockFile_;  // opened at the first lock
    // The connection and the statement cache: held around every use of them
    // when the engine is shared; an engine of one task needs no lock.
    std::unique_lock<std::mutex> lockConnection() {
        return shared_ ? std::unique_lock<std::mutex>(dbMu_) : std::unique_lock<std::mutex>();
    }
    bool shared_ = false;
    std::mutex dbMu_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;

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
    RecordCache records_;
    // The walk: after a selection (without a key order or a filter) the rows
    // are read one at a time as the cursor moves forward, straight from the
    // selection's statement, each field made into a value when first read;
    // the cache stays empty until another operation needs the rows. While
    // walking_, current_ is the position of the statement's row.
    sqlite3_stmt* stream_ = nullptr;  // the statement while rows are left (none when paused)
    bool walking_ = false;
    bool walkEnded_ = false;          // no row left: the cursor is at end of file
    int64_t walkCount_ = -1;          // rows of the selection, -1 until counted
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
    // The connection's own mapping of the WAL index (the -shm file's first
    // page), whose header moves with every commit; null when the database
    // has none in shared memory. Looked for at the first count and again
    // after raw SQL, which may change the journal mode and so unmap it.
    uint32_t* walIndex_ = nullptr;
    bool walIndexSought_ = false;
    // Locks: a table's lock (exclusive across engines and processes, see
    // table_locks.h) is held while the record lock or a file lock is on it.
    // NOTE: the record lock is one for the engine, since MsUnlock names no
    // table and gives it back wherever it is; file locks are one a table.
    std::string recordTable_;              // the record lock's table; empty when none
    bool recordLocked_ = false;            // RecLock took it (a second RecLock is refused)
    std::vector<std::string> fileLocked_;  // tables of the file locks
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
        RecordCache records;
        bool walking = false;
        bool walkEnded = false;
        int64_t walkCount = -1;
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
    std::unordered_map<std::string, KeptArea> kept_;  // by table name
};

// The engine of a VM's work areas, opened through OpenSQLite's rules.
support::Result<std::shared_ptr<SQLiteEngine>> NewSQLiteEngine(const std::string& path);

}  // namespace morlac::db
