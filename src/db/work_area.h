// WorkArea: the cursor of one open work area, which reads its table's rows as it moves.
//
// An area never holds its table: it stands on one record, known by its row
// id, and each move asks SQLite for the rows it needs — the first or last
// live record, the next or previous one after the current record in the
// area's order (natural order by row id, or a key order through an index),
// the record of a number, the first record of a key. The statement that
// found the current record stays open while the cursor goes on in the same
// direction, so a walk steps one statement as the sqlite3 shell would; it is
// let go before any write of the engine's connection (see
// AreaService::quiesce), and when a commit of any connection moved the
// database since it began (the cursor then asks again from where it stands,
// and sees what was committed).
//
// A record is live unless its D_E_L_E_T_ holds the text "*" (rowDeleted,
// isDeletedMark): every move but goTo passes over the others, and a
// filter's block is asked about each live record a move reaches. A query's
// area is read-only, with no column hidden or taken for a deletion mark; its
// records are the query's rows numbered by place. It reads them from the
// query's own statement as it moves on from the first, as the sqlite3 shell
// would, and copies them (a temporary table numbered by place, see copyRows)
// once something needs rows it has passed or the snapshot it reads must go.
//
// Changes: a field assigned while the area holds its table's lock (a record
// lock on that record, or the file lock) or on the record DBAPPEND just
// added is kept with the area until MSUNLOCK (or DBCOMMIT) writes the
// fields assigned back, wherever the cursor goes meanwhile. A field assigned without
// any of these is seen on the current record only, and dropped when the area
// moves or is selected again.
//
// Not thread-safe: an area belongs to its engine, which belongs to one task.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/area_service.h"
#include "db/column_types.h"
#include "db/cursor_position.h"
#include "db/field_names.h"
#include "db/key_expressions.h"
#include "db/sql_connection.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "support/result.h"

namespace morlac::db {

class AreaService;

// A record filter: whether the record under the cursor passes.
using RecordFilter = std::function<support::Result<bool>()>;

// The mark of a deleted record in its D_E_L_E_T_: the text "*" exactly, as
// stored (a text, or bytes: a BLOB reads as the text of its bytes). The one
// test of it serves DELETED() (WorkArea::deleted) and every move
// (WorkArea::rowDeleted).
inline constexpr std::string_view kDeletedMark = "*";
inline bool isDeletedMark(std::string_view stored) { return stored.size() == 1 && stored[0] == kDeletedMark[0]; }

class WorkArea final : private StatementHolder {
public:
    // The area of an alias (its key, upper case) over a table (its name
    // upper case and valid; areas of several aliases may read one table)
    // or, with `query`, over a query's copy (see SQLiteEngine::openQuery),
    // served by its engine.
    // Nothing is read yet: load() reads the columns. A query's relation is
    // the name its copy takes (see streamQuery).
    WorkArea(AreaService& engine, std::string key, std::string table, int number, std::string relation, bool query);
    ~WorkArea();
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

    // Reads the relation's columns (the table's, or the query's with their
    // names and declared types as the query gave them). Fails with "table %s
    // not found: %v" for a table that is not there.
    support::Status load(std::vector<ColumnInfo> queryColumns = {});
    // A query's area (loaded) reads its rows from the query's statement,
    // which it takes, from its first row on (see copyRows).
    void streamQuery(sqlite3_stmt* query);

    // --- identity ---
    // The alias the engine keeps the area under (upper case).
    const std::string& key() const { return key_; }
    // The table the area reads; empty for a query's.
    const std::string& table() const { return table_; }
    int number() const { return number_; }
    bool query() const { return query_; }
    // A query's area reading its rows from the query's own statement, in
    // the snapshot held (its rows are copied when that snapshot goes).
    bool live() const { return live_; }
    // The alias the area is open under (upper case): its key.
    const std::string& alias() const { return key_; }
    // The columns in table order, hidden ones included.
    const std::vector<ColumnInfo>& columns() const { return columns_; }

    // --- the cursor ---
    // Every move writes a record DBAPPEND added and the program did not
    // commit yet, drops the changes made without a lock, and clears BOF
    // unless it says otherwise.
    // The first live record (in the area's order, passing its filter); both
    // BOF and EOF when there is none.
    support::Status goTop();
    // goTop's move left for the area's next use, which finds the first live
    // record in the order it then has (a seek first finds its own): the
    // record DBAPPEND added is written, and the order made ready (its
    // failure is the call's), now.
    support::Status goTopLater();
    // The last live record; both BOF and EOF when there is none.
    support::Status goBottom();
    // `count` live records on (back when negative). Past the last: EOF.
    // Before the first: the first live record, with BOF until the next
    // move. 0 reads the current record again.
    // OPTIMIZATION: a walk's DBSKIP(1) is tried the quick way first, here
    // and nowhere else (see stepOn), at no call more.
    support::Status skip(int64_t count) {
        if (count == 1 && stepOn()) [[likely]]
            return {};
        return skipOver(count);
    }
    // The record stored under the number (recNo's), a deleted one too; a
    // number no record has leaves the cursor where it is.
    support::Status goTo(int64_t number);
    // Past the last record.
    support::Status goEnd();
    // With a key order: the first live record in key order whose key the
    // value's key finds (a text key beginning with the text, a numeric key
    // equal to the number; a date seeks its YYYYMMDD), with `last` the last
    // of them. Otherwise the first live record (natural order) having a
    // field that prints exactly as the value. EOF when there is none, or
    // with `soft` (and a key order) the first record of a greater key (EOF
    // when none is greater). Stores and answers the found flag.
    support::Result<bool> seek(const runtime::Value& key, bool soft = false, bool last = false);
    bool eof() {
        if (!pos_.ready()) [[unlikely]]
            return placedEof();
        return pos_.eof();
    }
    bool bof() {
        if (!pos_.ready()) [[unlikely]]
            return placedBof();
        return pos_.bof();
    }
    // The number the current record is stored under (its R_E_C_N_O_, else
    // its row id); past the last record, one more than the highest.
    int64_t recNo();
    // The rows the table holds, deleted ones included (a query's: its rows).
    int64_t recCount();
    bool found() const { return found_; }
    void setFound(bool found) { found_ = found; }
    // DELETED(): the current record is marked deleted (isDeletedMark), with
    // the changes the area keeps; .F. past the last record and for a query.
    bool deleted();
    // Whether the cursor stands on a record.
    bool onRecord();

    // --- fields ---
    // The current record as the row of a key: its fields as fieldGet reads
    // them, and a text field assigned Nil as the empty text there, a
    // numeric one as 0, as SQL's key reads a NULL.
    KeyRow& currentRow() { return *currentRow_; }
    // The field's value on the current record (with the changes the area
    // keeps); past the last record, and where the column holds NULL, the
    // empty value of the field's type ("", 0, the empty date, .F.). Fails
    // for a name that is no field of the area ("field %s does not exist in
    // alias %s").
    support::Result<runtime::Value> fieldGet(std::string_view name);
    // Position counting from 1 among every column; 0 when absent.
    int64_t fieldPos(std::string_view name) const;
    // Fails for a name that is no field, for a value the field's type
    // cannot hold ("type mismatch: ...": a text into an N field, a number
    // into a C or D field, ...; Nil goes anywhere), without a current
    // record, and on a query's area; nothing is kept then.
    support::Status fieldPut(std::string_view name, const runtime::Value& value);
    // Replaces every value a query area's field reads by what `convert`
    // makes of it, of the type given (TCSETFIELD); nothing for a table's
    // area.
    void convertField(std::string_view upperName, std::function<runtime::Value(const runtime::Value&)> convert,
                      XBaseType type);
    // The xBase type of the field of a slot (DBSTRUCT's row): a table's by
    // its declared type; a query's by the conversion TCSETFIELD gave it,
    // else its declared type, else (a computed column) its value's on the
    // current record.
    XBaseType fieldType(size_t slot);

    // --- locks and writes ---
    // The current record's lock (waiting at most the lock timeout for its
    // holder in this or another process, or one of the whole table, or until
    // the VM is stopped), then the record read afresh: the fields assigned
    // since its last read keep their values. One record lock an area: a lock
    // on another record moves here once that record is written back (and
    // its lock given back, or kept to the end of a transaction); the record
    // held already answers at once. Fails with "RecLock: no current record",
    // kRecLockTimeout.
    support::Status recLock();
    // Writes the record the area holds changes of back (the locked record,
    // or under the file lock the record assigned last) and gives back the
    // area's record and file locks. Nothing without a lock. A write that
    // fails keeps the lock and the changes.
    support::Status msUnlock();
    // FLOCK: the whole table's lock, once no other holder has a record of it
    // locked, until msUnlock.
    support::Status lockTable();
    // DBRLOCK(n): the record lock on the record stored under `number`
    // (read afresh), wherever the cursor stands; a number no record has is
    // locked too.
    support::Status lockRecord(int64_t number);
    // Whether msUnlock has a lock to give back.
    bool isLocked() const { return held_.active || fileLocked_; }
    // DBAPPEND: inserts a record of starting values at once and makes it
    // current; its fields are kept until commitInsert, a lock, or a move
    // writes them.
    support::Status append();
    // RECLOCK(.T.): the table's intent lock first (nothing is inserted when
    // another holder has the whole table), then the new record, locked as
    // its own record.
    support::Status appendLocked();
    // Writes the record DBAPPEND added, when its fields were not written yet.
    support::Status commitInsert();
    bool inInsert() const { return insert_.active; }
    void setInserting(bool inserting);
    // Whether the area keeps changes of a record it holds locked; its row id.
    bool holdsRecord() const { return held_.active; }
    int64_t heldRowid() const { return held_.rowid; }
    // Whether it holds the whole table's lock (FLOCK).
    bool fileLocked() const { return fileLocked_; }
    // Writes the record it holds (at the end of a transaction), keeping
    // the lock.
    support::Status writeHeld();
    // The record's lock (the whole table's) is gone without its record
    // being written (a rollback, a lock dropped with its engine): the
    // changes go with it.
    void dropLocks(bool record = true, bool file = true);

    // --- what the engine asks ---
    // Lets go of the statement the cursor stands on (its row is kept), so
    // that no snapshot outlives this moment (StatementHolder).
    void pause() override;
    // The run ended: a query read from its own statement lets the snapshot
    // go without copying its rows (none may be needed again); its next use
    // runs the query again, in the snapshot of the moment.
    void lapse();
    // Moves with every move of the cursor.
    uint64_t moves() const { return moves_; }
    // A filter's block or a key runs, inside a move.
    bool evaluating() const { return evaluating_; }
    // Before raw SQL or a rollback: the current record's key is known, so
    // that the cursor keeps its place in the order if the record goes.
    void notePlace();
    // Raw SQL or a rollback may have changed the rows: the current record is
    // read again before its next use (its unlocked changes gone; a record
    // it holds keeps its changes).
    void markStale() { pos_.markStale(); }
    // The area's order or filter changed (none: nullptr; the engine keeps
    // both): statements made for the old one go.
    void rebind(const KeyOrder* order, RecordFilter* filter);
    // Before the engine changes the area's order or filter: an area not
    // placed yet keeps the first record its first use would have found
    // (with neither, the first live record in natural order, found when it
    // is used; else found now).
    void rebinding();
    // Selected again: the changes made without a lock are dropped.
    void selectedAgain();
    // Kept under another alias (DBCHANGEALIAS).
    void renamed(std::string key) { key_ = std::move(key); }
    // Closing: the temporary tables of the area's own go (its table of
    // keys, a query's copy of its rows).
    void dropTables();
    // Another area of the table wrote the record of `rowid`: standing on
    // it, the area reads its fields again.
    void rowWritten(int64_t rowid);
    // The table's order's keys of the area's own writes, when the area keeps
    // them itself (see KeyOrder).
    const KeyOrder* order() const;

private:
    struct Buffer {
        bool active = false;
        int64_t rowid = 0;
        bool full = false;                // every field holds the record's value (not only the assigned ones)
        std::vector<runtime::Value> values;  // by slot
        std::vector<char> assigned;          // by slot: assigned since the record was last read or written
        void clear() {
            active = false;
            rowid = 0;
            full = false;
            values.clear();
            assigned.clear();
        }
    };
    // What a statement of the area is for. The select list of each is the
    // row id, every column in table order, and under a key order the key.
    enum Kind {
        kTop,         // every live record from the first
        kBottom,      // every live record from the last, backwards
        kNext,        // natural order: after a row id
        kPrevious,    // natural order: before a row id
        kSameAfter,   // key order: the key's records after a row id
        kAfterKey,    // key order: the records of greater keys
        kSameBefore,  // key order: the key's records before a row id, backwards
        kBeforeKey,   // key order: the records of smaller keys, backwards
        kAt,          // the record of a row id
        kAtNumber,    // the record of a R_E_C_N_O_ (when it is not the row id)
        kSeek,        // key order: the live records from a key on
        kKinds
    };
    // The statement the cursor stands on, and where going on with it leads.
    struct Stream {
        sqlite3_stmt* stmt = nullptr;
        int direction = 0;     // +1 on, -1 back, 0 a statement of one record
        bool sameKey = false;  // kSameAfter/kSameBefore: the key's records come first
        uint32_t commits = 0;  // the database's commit counter when it began
        bool counted = false;  // there is one (a WAL database)
    };

    // --- statements ---
    support::Result<sqlite3_stmt*> statement(Kind kind);
    void finalizeStatements();
    // The key SQL of the active order (an index of SQLite's, or the table of
    // keys), made ready; empty for natural order.
    support::Status prepareOrder();
    // Whether the database holds an index of that name.
    bool hasIndex(const std::string& name);
    support::Status buildKeyTable();
    support::Status keyRows();
    support::Status updateKeys(int64_t rowid, const std::vector<runtime::Value>& values);
    bool keyed() const { return order_ != nullptr; }
    // The name a statement gives the key SQLite computes.
    static constexpr std::string_view kKeyName = "ZELVO_KEY";
    int keyColumn() const { return projected_ + 1; }
    // Whether the row under a statement is marked deleted (isDeletedMark of
    // its D_E_L_E_T_'s text or bytes).
    bool rowDeleted(sqlite3_stmt* stmt) const {
        if (deletedColumn_ < 0) return false;
        sqlite3_value* flag = sqlite3_column_value(stmt, deletedColumn_);
        const int type = sqlite3_value_type(flag);
        if (type == SQLITE_TEXT) [[likely]] {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(flag));
            return isDeletedMark(std::string_view(text, size_t(sqlite3_value_bytes(flag))));
        }
        return type == SQLITE_BLOB &&
               isDeletedMark(std::string_view(static_cast<const char*>(sqlite3_value_blob(flag)),
                                              size_t(sqlite3_value_bytes(flag))));
    }

    // --- moving ---
    support::Status ensurePlaced() { return pos_.placed() ? support::Status() : place(); }
    // Before a move that places the area: until it lands, past the end.
    void placing() {
        if (!pos_.placed()) pos_.set(Position::State::kAtEnd);
        placeNaturally_ = false;
    }
    support::Status place();
    // The first live record in natural order, passing no filter, whatever the
    // area's order and filter (see rebinding).
    support::Status placeNatural();
    // The area's filter set aside while it lives.
    struct FilterSetAside {
        WorkArea& area;
        RecordFilter* filter;
        explicit FilterSetAside(WorkArea& owner) : area(owner), filter(std::exchange(owner.filter_, nullptr)) {}
        FilterSetAside(const FilterSetAside&) = delete;
        FilterSetAside& operator=(const FilterSetAside&) = delete;
        ~FilterSetAside() { area.filter_ = filter; }
    };
    support::Status refreshIfStale() { return pos_.stale() ? refresh() : support::Status(); }
    support::Status refresh();
    // Before a move: a DBAPPEND record written, unlocked changes gone.
    support::Status leaveRecord() {
        ++moves_;
        if (!insert_.active && !loose_.active) return {};
        return leaveChanges();
    }
    support::Status leaveChanges();
    // After a move: without a commit counter to tell when the database
    // moved on (a journal other than WAL, whose readers block writers), no
    // statement stays open.
    void settle() {
        if (stream_.stmt && !stream_.counted) pause();
    }
    // On or off the engine's list of areas standing on a statement.
    void listed(bool on) {
        if (listed_ == on) return;
        listed_ = on;
        engine_.streaming(this, on);
    }
    // Starts `stream_` on a statement (bound by the caller) in a direction.
    void startStream(sqlite3_stmt* stmt, int direction, bool sameKey);
    void endStream();
    // Steps the stream to its next row that passes the filter; false at its
    // end. The cursor stands on each candidate while the filter runs.
    support::Result<bool> stepStream();
    // A record a filter's block is asked about, and whether the block left
    // the cursor on it (a block may move its own area).
    struct Candidate {
        Position position;
        uint64_t moves;
        sqlite3_stmt* stream;
        bool standsOn(const WorkArea& area) const;
    };
    Candidate candidate() const;
    support::Result<bool> askFilter(RecordFilter& filter);
    // The cursor back on a candidate, its record read again.
    support::Status backTo(const Candidate& candidate);
    // Starts a stream that goes on from the current record in `direction`.
    support::Status continueFrom(int direction);
    // The current record's key in the active order, read by its row id.
    support::Status readRowKey();
    // One record on in `direction` from the current one; false when there
    // is none (the cursor is then back on the record it stood on).
    support::Result<bool> moveOne(int direction);
    // skip() past its quick way.
    support::Status skipOver(int64_t count);
    // A walk's DBSKIP(1) the quick way: one record on with the statement the
    // cursor stands on, when the move is a plain step (plainStep) and that
    // statement still reads the database as it is (streamCurrent). Whether
    // it moved; false leaves the move to skipOver, the cursor where it stood.
    bool stepOn();
    // A move that is nothing but a step: the cursor on a record it need not
    // read again (settled: not stale), no changes to leave behind (a DBAPPEND record, changes
    // made without a lock), no filter to ask, and the statement selecting
    // every field the program reads.
    bool plainStep() const {
        return pos_.state < Position::State::kAtEnd && !insert_.active && !loose_.active && !filter_ && !projectionChanged_;
    }
    // The statement the cursor stands on goes on in `direction`, and nothing
    // was committed since it began (the commit counter stands, the
    // snapshot's frames are still in the log).
    bool streamCurrent(int direction) {
        uint32_t now = 0;
        return stream_.stmt && stream_.direction == direction && rowStmt_ == stream_.stmt && stream_.counted &&
               engine_.commitCounter(now) && now == stream_.commits && !engine_.snapshotCopied();
    }
    // eof() and bof() of an area not ready (not placed yet, or stale).
    bool placedEof();
    bool placedBof();
    // What a seek's stream reached: a record the key finds, with `soft` the
    // first of a greater key, or nothing.
    enum class Reached { kFound, kGreater, kNothing };
    support::Result<Reached> seekStream(bool soft);
    // The cursor on the row under the stream's statement.
    void takeRow(sqlite3_stmt* stmt);
    // The cursor on the record of a number (kAt: a row id, kAtNumber: a
    // R_E_C_N_O_); false when none has it (the cursor is then nowhere).
    support::Result<bool> standOn(Kind kind, int64_t number);
    // Reads the record of the current row id again; EOF when it is gone.
    support::Status rereadCurrent();
    // A query's rows, while the area reads them from the query's statement
    // (live_), copied into the temporary table of its relation, numbered by
    // place, from a run of the query again in the snapshot the statement
    // reads (so the same rows, in the same order). What asks for rows by
    // number, from the end, backwards or in an order calls it first, and so
    // does pause(), before the snapshot goes. The cursor keeps its place; a
    // failure is the area's error from then on (copyFailed_).
    support::Status copyRows();
    // Whether the cursor stands on the row a query's statement stepped to.
    bool onLiveRow() const { return live_ && rowStmt_ && rowStmt_ == queryStmt_.stmt && !pos_.eof(); }
    // The rows a query's statement gives, counted by a run of its own.
    support::Result<int64_t> countLiveRows();
    void setEof();
    void setEmpty();
    // The first record of a statement of every record (kTop, kBottom).
    support::Status goFirst(Kind kind, int direction);
    // The cursor on a record just inserted, whose changes `changes` keeps.
    void standOnNew(Buffer& changes, int64_t rowid, std::vector<runtime::Value> values);

    // --- fields ---
    support::Error noSuchField(std::string_view name) const;
    // A loop reads the same few fields over and over: their names are kept
    // as written, with their slots, until the columns change; the one found
    // last is tried first, inline.
    int slotOf(std::string_view name) {
        const NamedSlot& last = recentSlots_[lastRecent_];
        return sameFieldName(last.name, name) ? last.slot : findSlot(name);
    }
    int findSlot(std::string_view name);
    int fieldSlot(std::string_view upperName) const;
    const runtime::Value& rowValue(size_t slot);
    bool fetchRest();
    // The statements' columns made again from wanted_.
    void project();
    void materialize();
    // The value of a field whose column holds nothing: by its type, "", 0,
    // the empty date or .F. (a query's conversion's of Nil).
    runtime::Value emptyValue(size_t slot) const;
    runtime::Value converted(size_t slot, const runtime::Value& value) const;
    // A field as a key reads it (see currentRow).
    const runtime::Value* keyField(std::string_view upperName);
    const runtime::Value* keyValueOf(size_t slot, const runtime::Value& value) const;
    void overlayChanged();

    // --- writes ---
    support::Status writeBack(Buffer& buffer);
    support::Status insertRow(int64_t& rowid, std::vector<runtime::Value>& values);
    // Removes a row insertRow added (its lock refused).
    support::Status removeRow(int64_t rowid);
    // The record of a row id, its fields as stored (storedKinds_).
    support::Status readRecord(int64_t rowid, std::vector<runtime::Value>& values, bool& exists);
    support::Status holdRecord(int64_t rowid);
    // The held record written back, and its lock given back (kept to the
    // end of a transaction) unless another area holds it; its failure keeps
    // it held.
    support::Status releaseHeld();

    AreaService& engine_;

    // --- identity ---
    std::string key_;       // the alias the engine keeps it under
    std::string table_;     // the table's name; empty for a query
    std::string relation_;  // schema-qualified and quoted: main."SB1", temp."zq_1"
    int number_;
    bool query_;

    // --- fields ---
    std::vector<ColumnInfo> columns_;
    std::vector<std::string> columnSql_;  // by slot: the column in SQL, qualified with "t."
    std::string allColumns_;              // every column, comma-separated
    // What the statements select (see rowValue): the fields read so far and
    // the deletion mark; by slot, the statement's column (-1: not selected).
    std::vector<char> wanted_;
    std::vector<int> columnOf_;
    std::string columnList_;  // the selected columns, comma-separated
    int projected_ = 0;       // how many
    int deletedColumn_ = -1;  // the statement's column of D_E_L_E_T_
    bool projectionChanged_ = false;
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
    size_t lastRecent_ = 0;  // the entry found last
    std::vector<char> blobSlots_;  // slot holds a BLOB column
    std::vector<char> textSlots_;  // slot holds texts (SQLite's text affinity), dates aside
    std::vector<char> typeLetters_;  // by slot: the field's type letter (N, C, D, L, M)
    // By slot: how the field reads its column (a date column's text as its
    // date, NULL as the field's empty value); one TCSETFIELD converts is
    // given NULL as Nil.
    std::vector<StoredKind> storedKinds_;
    runtime::Value emptyText_ = runtime::newString("");
    runtime::Value zero_ = runtime::Value::number(0);
    std::vector<std::function<runtime::Value(const runtime::Value&)>> converts_;  // query fields, by slot
    std::vector<XBaseType> convertedTypes_;  // query fields, by slot: the type of the conversion (empty letter: none)
    int recnoSlot_ = -1;    // R_E_C_N_O_, -1 when the table has none
    int deletedSlot_ = -1;  // D_E_L_E_T_, -1 when the table has none
    bool recnoIsRowid_ = false;  // R_E_C_N_O_ is the table's INTEGER PRIMARY KEY

    // --- position ---
    Position pos_;  // where the cursor stands: the one record of it (see Position)
    // Not placed yet, its first use goes to the first live record in
    // natural order (the order and filter it had when it was left unplaced
    // were none; see rebinding). Read only while pos_ is kUnplaced.
    bool placeNaturally_ = false;
    bool found_ = false;
    uint64_t moves_ = 0;  // moves with every move, so a filter's block that moves the area is seen

    // --- the current record ---
    // Its fields are read from the statement that found it while that
    // statement stands on it (each made into a value when first read), and
    // from values_ once the statement went on or was let go.
    sqlite3_stmt* rowStmt_ = nullptr;
    std::vector<runtime::Value> values_;  // by slot
    std::vector<uint64_t> decodedAt_;     // by slot: the rowGeneration_ its value is of
    uint64_t rowGeneration_ = 1;
    KeyValue seekKey_;  // what the last seek looked for (bound to its statement)

    // --- changes ---
    Buffer loose_;   // made without a lock: seen on this record only
    Buffer held_;    // of the locked record (or under the file lock)
    Buffer insert_;  // of the record DBAPPEND added
    Buffer* overlay_ = nullptr;  // the one of these for the current record, if any
    bool fileLocked_ = false;

    // --- order, filter, statements ---
    const KeyOrder* order_ = nullptr;       // the order in effect (none once its keys could not be made)
    const KeyOrder* givenOrder_ = nullptr;  // the area's key order, as the engine gave it (rebind)
    RecordFilter* filter_ = nullptr;
    bool evaluating_ = false;  // a filter's block or a key runs
    std::string keySql_;        // the order's key over the area's row ("t."-qualified), when ready
    std::string keyTable_;      // temp table of keys (when SQLite cannot compute the key)
    std::string keyFrom_;       // the FROM clause under the order
    int64_t keyedUpTo_ = 0;     // the highest row id the table of keys has a key of
    uint32_t keysCommits_ = 0;  // the commit counter when the keys were last computed
    bool keysCounted_ = false;
    bool orderReady_ = false;
    std::array<OwnedStmt, kKinds> statements_;
    Stream stream_;
    bool listed_ = false;  // on the engine's list of areas standing on a statement (AreaService::streaming)
    std::unique_ptr<KeyRow> currentRow_;
    uint64_t schemaVersion_ = 0;  // moves each time load() finds other columns
    int64_t queryRows_ = -1;     // a query's rows, counted once

    // --- a query's rows as they come (streamQuery) ---
    OwnedStmt queryStmt_;  // the query itself, until its rows are copied
    bool live_ = false;    // the area reads it in the snapshot held (and is on the engine's list meanwhile)
    int64_t liveRows_ = 0;  // rows stepped since the statement began: the number of the one it stands on
    std::optional<support::Error> copyFailed_;
};

}  // namespace morlac::db
