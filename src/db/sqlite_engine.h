// SQLiteEngine: the storage engine behind a VM's work areas, over one SQL connection.
//
// The engine keeps the program's open work areas (work_area.h), each with
// its number and the cursor that reads its table as it moves, the names
// (aliases) they are known by, the one selected now, and what is shared by
// every area of the engine: the connection, the table locks it holds, the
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
// orders and filters), area_service.cpp (what the areas ask of it: the
// snapshot, writes, counts and commit stamps), sqlite_locks.cpp (table
// locks, transactions), work_area.cpp (an area's statements, key orders and
// moves), work_area_fields.cpp (its fields, locks and writes). An area
// reaches its engine only through AreaService.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/area_service.h"
#include "db/sql_connection.h"
#include "db/work_area.h"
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

// The refusals of DBAPPEND without a work area, and of RECLOCK without a
// record to lock.
inline constexpr std::string_view kNoAreaToAppend = "DbAppend: nenhuma área selecionada";
inline constexpr std::string_view kRecLockNoRecord = "RecLock: no current record";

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

// Threads: an engine belongs to the task of the VM that owns it, and takes
// no lock; its connection is never shared.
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
    // selected one.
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
    // it opens at the first beginTransaction (BEGIN IMMEDIATE) and commits
    // when endTransaction has closed every level; rollbackTransaction undoes
    // it at once (the levels still open go on in a new one). While it lasts,
    // a table lock the engine takes or gives up is kept until it ends; then
    // the locks taken inside go, records still held being written back first
    // when it commits. After a rollback every area reads its record again.
    support::Status beginTransaction();
    support::Status endTransaction();
    support::Status rollbackTransaction();
    // vm::DBTransactions: the run ends.
    void runEnded() override;

    // How long recLock waits for another engine's lock of the same table (in
    // this process or another one on the same database file), and a write
    // for the database's write lock that another connection holds.
    // Process-wide; by default ZELVO_LOCK_TIMEOUT seconds, else 5 seconds.
    static std::chrono::milliseconds lockTimeout();
    static void setLockTimeout(std::chrono::milliseconds timeout);
    // vm::DBEngine: the waits end once the VM is stopped.
    void stopWaitsWith(std::stop_token stop) override { stop_ = std::move(stop); }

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
    SQLiteEngine(sqlite3* db, std::string path);

    support::Status close();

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
    // An area (not kept yet) over a copy of the rows a query answers now
    // (`table`: the view it reads, if any).
    support::Result<std::unique_ptr<WorkArea>> copyArea(const std::string& key, const std::string& table,
                                                        std::string_view sql);
    // Keeps an area made: under its key and its number.
    WorkArea* keepArea(std::unique_ptr<WorkArea> area);
    void makeSelected(WorkArea* area);
    int freeNumber() const;

    // --- what the areas ask (AreaService) ---
    void rowWritten(const WorkArea& writer, int64_t rowid) override;
    // Before raw SQL or a rollback: every area knows its place in its
    // order, which it keeps if its record goes (WorkArea::notePlace).
    void notePlaces();
    // Raw SQL ran or a transaction rolled back: every area reads its record
    // again, and its schema when raw SQL may have changed it.
    void rowsChanged();
    // SQLite's wait for the write lock another connection holds: short
    // sleeps until it is free, the lock timeout has passed, or the VM is
    // stopped; while `patient_`, the time does not end it.
    static int busyWait(void* engine, int count);
    // The area's order and filter handed to it again (after either changed,
    // or it was kept under another alias).
    void bindArea(WorkArea& area);

    // --- table locks (sqlite_locks.cpp; AreaService) ---
    bool holdsLockOf(const std::string& table) const override;
    support::Status takeTableLock(const std::string& table) override;
    void releaseUnheld(const std::string& table) override;
    support::Status writeTransactionRecords();
    void releaseTransactionLocks();
    support::Status undoTransaction();

    std::string path_;
    std::shared_ptr<LockFile> lockFile_;  // opened at the first lock

    std::unordered_map<std::string, std::unique_ptr<WorkArea>> areas_;  // by alias key
    std::vector<WorkArea*> numbered_;  // by number - 1; null where no area is
    std::unordered_map<std::string, std::string> areaNames_;  // alias key -> table, where they differ
    WorkArea* selected_ = nullptr;
    uint64_t changes_ = 0;              // moves with raw SQL and rollbacks (see rowsChanged)

    std::unordered_map<std::string, KeyOrder> orders_;       // by alias key
    std::unordered_map<std::string, RecordFilter> filters_;  // by alias key

    // The transaction: its open levels, whether SQLite's is open, and the
    // tables whose lock it keeps to its end.
    int txDepth_ = 0;
    bool txOpen_ = false;
    std::vector<std::string> txTables_;
};

}  // namespace morlac::db
