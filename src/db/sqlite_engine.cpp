// SQLiteEngine: its life, the selection into the record cache or the walk, field reads and writes, and raw SQL.
#include "db/sqlite_engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "db/config.h"
#include "db/stored_columns.h"
#include "db/table_locks.h"
#include "support/unicode.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
using support::Status;

bool isHiddenColumn(std::string_view n) { return n == kRecnoColumn || n == kDeletedColumn || n == kRecDelColumn; }

// ---------------------------------------------------------------------------
// Stored dates
// ---------------------------------------------------------------------------

namespace {

bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int digitsValue(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

Value dateFromText(std::string_view s) {
    if (s.find_first_not_of(' ') == std::string_view::npos) return Value::date(runtime::Date::empty());
    int y = 0, m = 0, d = 0;
    if (s.size() == 8 && allDigits(s)) {
        y = digitsValue(s.substr(0, 4)), m = digitsValue(s.substr(4, 2)), d = digitsValue(s.substr(6, 2));
    } else if (s.size() == 10 && s[2] == '/' && s[5] == '/' && allDigits(s.substr(0, 2)) &&
               allDigits(s.substr(3, 2)) && allDigits(s.substr(6, 4))) {
        d = digitsValue(s.substr(0, 2)), m = digitsValue(s.substr(3, 2)), y = digitsValue(s.substr(6, 4));
    } else {
        return runtime::newString(s);
    }
    if (!runtime::isCivilDay(y, m, d)) return runtime::newString(s);
    return Value::date(runtime::Date::fromCivilUTC(y, m, d));
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

SQLiteEngine::SQLiteEngine(sqlite3* db, std::string path) : connection_(db), path_(std::move(path)) {}

SQLiteEngine::~SQLiteEngine() { (void)close(); }

Result<std::shared_ptr<SQLiteEngine>> SQLiteEngine::open(const std::string& path) {
    sqlite3* db = MORLAC_TRY(OpenSQLite(path));
    return std::shared_ptr<SQLiteEngine>(new SQLiteEngine(db, path));
}

Status SQLiteEngine::close() {
    walkStop();
    // A transaction still open when the engine goes (its VM ended, or its
    // run was stopped) is rolled back before its locks go: nothing of it
    // was committed.
    if (txOpen_) (void)connection_.control("ROLLBACK");
    txOpen_ = false;
    txDepth_ = 0;
    // A lock held when the engine goes is given back, so a job that dies
    // holding one never blocks the others.
    std::vector<std::string> tables = std::exchange(txTables_, {});
    for (const auto& [table, number] : recordLocks_) tables.push_back(table);
    tables.insert(tables.end(), fileLocked_.begin(), fileLocked_.end());
    recordLocks_.clear();
    fileLocked_.clear();
    if (lockFile_) {
        for (const std::string& table : tables) releaseTableLock(*lockFile_, table, this);
        lockFile_.reset();
    }
    walIndex_ = nullptr;
    return connection_.close();
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

// Reads every row of a selection's statement into a cache; `dates` marks
// the date columns, one entry a column.
Status SQLiteEngine::loadRows(sqlite3_stmt* query, const std::string& table, const std::vector<char>& dates,
                              RecordCache& records, size_t expectedRows) {
    int count = sqlite3_column_count(query);
    if (size_t(count) != dates.size()) return Error("table " + table + " changed while it was read");
    records.reset(dates.size(), expectedRows);
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        size_t record = records.beginRecord();
        if (record == 1024) records.reserveTexts(expectedRows);
        for (int i = 0; i < count; ++i) storeColumn<true>(records, record, size_t(i), query, i, dates[size_t(i)]);
    }
    return rc == SQLITE_DONE ? Status() : dbError(db());
}

Status SQLiteEngine::selectArea(std::string_view name) {
    // NOTE: a failed selection leaves the engine exactly as it was: nothing
    // is stored before every step has succeeded.
    std::string table = support::upperCase(name);
    if (!validTableName(table)) return Error("invalid table name: " + quoteForMessage(table));
    // The selection must see the database as it is now, while a walk still
    // under way reads the snapshot of its start: the walk pauses on its row
    // (which stays readable should this selection fail), ending the snapshot.
    if (walking_) walkPause();

    std::vector<ColumnInfo> columns;
    std::vector<std::string> names;
    std::vector<char> dates;
    OwnedStmt query;
    RecordCache records;
    // Under a key order or a filter every row is needed at once; otherwise
    // the rows are read as the cursor walks (see materialize).
    bool walk = !orders_.count(table) && !filters_.count(table);
    bool rowsLeft = false;
    std::array<uint32_t, 12> stamp{};
    bool stamped = false;
    {
        if (!db()) return Error("sql: database is closed");
        // Before the first row is read: a commit after this moves the stamp.
        stamped = commitStamp(stamp);
        OwnedStmt info;
        std::string pragma = "PRAGMA table_info(" + quoteIdentifier(table) + ")";
        if (sqlite3_prepare_v2(db(), pragma.c_str(), -1, &info.stmt, nullptr) != SQLITE_OK) return dbError(db());
        int rc;
        while ((rc = sqlite3_step(info.stmt)) == SQLITE_ROW) {
            const unsigned char* n = sqlite3_column_text(info.stmt, 1);
            const unsigned char* t = sqlite3_column_text(info.stmt, 2);
            columns.push_back({support::asciiUpperText(n ? reinterpret_cast<const char*>(n) : ""),
                               support::asciiUpperText(t ? reinterpret_cast<const char*>(t) : "")});
        }
        if (rc != SQLITE_DONE) return dbError(db());

        std::string select = "SELECT * FROM " + quoteIdentifier(table);
        if (sqlite3_prepare_v2(db(), select.c_str(), -1, &query.stmt, nullptr) != SQLITE_OK) {
            return Error("table " + table + " not found: " + sqlite3_errmsg(db()));
        }
        int count = sqlite3_column_count(query.stmt);
        dates.assign(size_t(count), 0);
        for (int i = 0; i < count; ++i) {
            const char* n = sqlite3_column_name(query.stmt, i);
            names.push_back(support::asciiUpperText(n ? n : ""));
            for (const ColumnInfo& c : columns) {
                if (c.name == names.back()) dates[size_t(i)] = dateType(c.sqlType);
            }
        }
        if (walk) {
            rc = sqlite3_step(query.stmt);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return dbError(db());
            rowsLeft = rc == SQLITE_ROW;
            if (!rowsLeft) records.reset(size_t(count));
        } else {
            // A new selection of the table usually finds about as many rows
            // as the last one: room for them saves growing the cache.
            MORLAC_TRY(loadRows(query.stmt, table, dates, records, table == selected_ ? records_.size() : 0));
        }
    }

    keepSelected(table);
    walkStop();  // a walk paused above ends with the new selection
    adoptSelection(table, std::move(columns), std::move(names), std::move(dates));
    recnoSlot_ = fieldSlot(kRecnoColumn);
    deletedSlot_ = fieldSlot(kDeletedColumn);
    readStamped_ = stamped;
    readStamp_ = stamp;
    current_ = 0;
    if (rowsLeft) {
        records_.reset(fieldNames_.size());
        loadedMax_ = 0;
        walkStart(query.release());
        MORLAC_TRY(walkPastDeleted());
        walkFirst_ = current_;
    } else {
        records_ = std::move(records);
        loadedMax_ = records_.size() > 0 ? recordNumber(records_.size() - 1) : 0;
    }
    bindSelected();
    if (selectedOrder_) {
        selectedOrder_->built = false;
        selectedOrder_->dirty.clear();
    }
    // Under a key order or a filter, or past deleted records, the cursor
    // starts on the first record that navigation visits. A failing key or
    // filter leaves it on the first row.
    if (!walking_) (void)goTop();
    return {};
}

Status SQLiteEngine::openQuery(const std::string& key, std::string_view sql) {
    // As selectArea: nothing changes before the rows are read.
    if (walking_) walkPause();
    std::vector<ColumnInfo> columns;
    std::vector<std::string> names;
    std::vector<char> dates;
    RecordCache records;
    {
        if (!db()) return Error("sql: database is closed");
        OwnedStmt query;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db(), sql.data(), int(sql.size()), &query.stmt, &tail) != SQLITE_OK) return dbError(db());
        // One statement that only reads: the text of an area never changes
        // the database, nor runs a second statement after the first.
        std::string_view rest = tail ? sql.substr(size_t(tail - sql.data())) : std::string_view();
        bool alone = rest.find_first_not_of(" \t\r\n;") == std::string_view::npos;
        int count = query.stmt ? sqlite3_column_count(query.stmt) : 0;
        if (count == 0 || !alone || !sqlite3_stmt_readonly(query.stmt)) return Error(std::string(kNotAQuery));
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(query.stmt, i);
            const char* type = sqlite3_column_decltype(query.stmt, i);
            names.push_back(support::asciiUpperText(name ? name : ""));
            columns.push_back({names.back(), support::asciiUpperText(type ? type : "")});
        }
        // A query's columns come as stored: a date stays its text.
        dates.assign(size_t(count), 0);
        MORLAC_TRY(loadRows(query.stmt, key, dates, records, 0));
    }
    keepSelected(key);
    walkStop();
    adoptSelection(key, std::move(columns), std::move(names), std::move(dates));
    query_ = true;
    records_ = std::move(records);
    loadedMax_ = 0;
    current_ = 0;
    bindSelected();
    return goTop();
}

void SQLiteEngine::adoptSelection(const std::string& table, std::vector<ColumnInfo> columns,
                                  std::vector<std::string> names, std::vector<char> dates) {
    alias_ = table;
    selected_ = table;
    columns_ = std::move(columns);
    fieldNames_ = std::move(names);
    dateSlots_ = std::move(dates);
    slots_.clear();
    for (NamedSlot& known : recentSlots_) known = NamedSlot{};
    blobSlots_.assign(fieldNames_.size(), 0);
    for (size_t i = 0; i < fieldNames_.size(); ++i) {
        slots_.emplace(fieldNames_[i], int(i));
        for (const ColumnInfo& c : columns_) {
            if (c.name == fieldNames_[i] && contains(c.sqlType, "BLOB")) blobSlots_[i] = 1;
        }
    }
    recnoSlot_ = -1;
    deletedSlot_ = -1;
    query_ = false;
    readAt_ = changes_;
    readStamped_ = false;
}

// ---------------------------------------------------------------------------
// The walk: a selection read row by row
// ---------------------------------------------------------------------------

void SQLiteEngine::walkStart(sqlite3_stmt* stream) {
    stream_ = stream;
    walking_ = true;
    walkEnded_ = false;
    walkCount_ = -1;
    lastNumber_ = 0;
    ++walkRow_;
    walkValues_.assign(fieldNames_.size(), Value());
    walkDecoded_.assign(fieldNames_.size(), 0);
}

void SQLiteEngine::walkStop() {
    // NOTE: touches nothing without a walk, so closing a shared engine (which
    // never walks) races with no other task's statement.
    if (!walking_) return;
    if (stream_) {
        sqlite3_finalize(stream_);
        stream_ = nullptr;
    }
    walking_ = false;
    walkEnded_ = false;
    walkValues_.clear();
    walkDecoded_.clear();
}

void SQLiteEngine::walkPause() {
    if (!stream_) return;
    for (size_t slot = 0; slot < walkValues_.size(); ++slot) (void)walkField(slot);
    sqlite3_finalize(stream_);
    stream_ = nullptr;
}

bool SQLiteEngine::walkRowDeleted() {
    if (deletedSlot_ < 0 || walkEnded_) return false;
    sqlite3_value* flag = sqlite3_column_value(stream_, deletedSlot_);
    return sqlite3_value_type(flag) == SQLITE_TEXT && sqlite3_value_bytes(flag) == 1 &&
           *sqlite3_value_text(flag) == '*';
}

// Steps the walk's statement `count` live rows on, passing over deleted
// ones. At the statement's end the walk is over; rows that other writers
// committed since its snapshot are then read into the cache, and the cursor
// goes on to the first of them.
Status SQLiteEngine::walkForward(int64_t count) {
    {
        for (int64_t step = 0; step < count && !walkEnded_;) {
            if (recnoSlot_ >= 0)
                lastNumber_ = std::max<int64_t>(lastNumber_, sqlite3_column_int64(stream_, recnoSlot_));
            int rc = sqlite3_step(stream_);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return dbError(db());
            ++current_;
            ++walkRow_;
            if (rc == SQLITE_DONE) {
                // The walk is over: the statement goes, and with it the snapshot.
                walkEnded_ = true;
                walkCount_ = current_;
                sqlite3_finalize(stream_);
                stream_ = nullptr;
            } else if (!walkRowDeleted()) {
                ++step;
            }
        }
        if (!walkEnded_) return {};
        std::array<uint32_t, 12> now{};
        bool stamped = commitStamp(now);
        if (stamped && readStamped_ && now == readStamp_) return {};
        // Something was committed since the walk began: rows past its end
        // may have come. Most often none did (the commit was elsewhere).
        if (recnoSlot_ < 0) return {};
        sqlite3_stmt* probe = MORLAC_TRY(prepare("SELECT 1 FROM " + quoteIdentifier(selected_) + " WHERE " +
                                                 quoteIdentifier(kRecnoColumn) + " > ? LIMIT 1"));
        sqlite3_bind_int64(probe, 1, lastNumber_);
        int rc = sqlite3_step(probe);
        sqlite3_reset(probe);
        if (rc == SQLITE_DONE) {
            readStamped_ = stamped;
            readStamp_ = now;
            return {};
        }
        if (rc != SQLITE_ROW) return dbError(db());
    }
    MORLAC_TRY(materialize());
    int64_t end = int64_t(records_.size());
    bool added = MORLAC_TRY(catchUp());
    if (added) {
        int64_t found = MORLAC_TRY(findVisible(end, +1));
        current_ = found < 0 ? int64_t(records_.size()) : found;
    }
    return {};
}

Status SQLiteEngine::walkPastDeleted() {
    if (!walkRowDeleted()) return {};
    return walkForward(1);
}

const Value& SQLiteEngine::walkField(size_t slot) {
    if (walkDecoded_[slot] != walkRow_) {
        walkValues_[slot] = columnValue(stream_, int(slot), dateSlots_[slot]);
        walkDecoded_[slot] = walkRow_;
    }
    return walkValues_[slot];
}

Status SQLiteEngine::materialize() {
    if (!walking_) return {};
    // NOTE: while the walk is under way its statement keeps the snapshot
    // the walk reads, so the rows loaded beside it are the ones the walk
    // saw, and the cursor keeps its place. A walk that ended or paused let
    // its snapshot go: the rows are read as they are now (after an ended
    // walk only up to the highest number it saw), and the cursor stays at
    // the end, or on the record of the paused row's number.
    RecordCache records;
    int64_t number = 0;
    if (!walkEnded_ && recnoSlot_ >= 0) {
        const Value& stored = walkField(size_t(recnoSlot_));
        if (stored.isNumber()) number = runtime::saturateInt64(stored.asNumber());
    }
    {
        if (!db()) return Error("sql: database is closed");
        OwnedStmt query;
        // After a walk to the end, the records are those the walk saw: the
        // ones other writers added since (with higher numbers) stay out.
        bool bounded = walkEnded_ && recnoSlot_ >= 0;
        std::string select = "SELECT * FROM " + quoteIdentifier(selected_);
        if (bounded) select += " WHERE " + quoteIdentifier(kRecnoColumn) + " <= ?";
        if (sqlite3_prepare_v2(db(), select.c_str(), -1, &query.stmt, nullptr) != SQLITE_OK) return dbError(db());
        if (bounded) sqlite3_bind_int64(query.stmt, 1, lastNumber_);
        MORLAC_TRY(loadRows(query.stmt, selected_, dateSlots_, records, size_t(std::max<int64_t>(current_, 0))));
    }
    bool ended = walkEnded_;
    walkStop();
    records_ = std::move(records);
    loadedMax_ = records_.size() > 0 ? recordNumber(records_.size() - 1) : 0;
    if (ended) {
        current_ = int64_t(records_.size());
    } else if (int64_t index = findNumber(number); index >= 0) {
        current_ = index;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Records and fields
// ---------------------------------------------------------------------------

int SQLiteEngine::fieldSlot(std::string_view upperName) const {
    auto it = slots_.find(upperName);
    return it == slots_.end() ? -1 : it->second;
}

int SQLiteEngine::fieldSlotOf(std::string_view name) {
    // A loop reads the same few fields over and over: their names are kept
    // as written, with their slots, until the next selection.
    for (const NamedSlot& known : recentSlots_) {
        if (known.name == name) return known.slot;
    }
    // Programs mostly write field names in upper case: those need no copy.
    bool upper = std::none_of(name.begin(), name.end(),
                              [](char c) { return (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80; });
    int slot = upper ? fieldSlot(name) : fieldSlot(support::upperCase(name));
    NamedSlot& entry = recentSlots_[nextRecent_++ % recentSlots_.size()];
    entry.name.assign(name);
    entry.slot = slot;
    return slot;
}

bool SQLiteEngine::onRecord() const {
    if (walking_) return !walkEnded_;
    return current_ >= 0 && current_ < int64_t(records_.size());
}

const Value* SQLiteEngine::recordField(size_t record, std::string_view upperName) {
    if (walking_ && !materialize().ok()) return nullptr;
    if (record >= records_.size()) return nullptr;
    int slot = fieldSlot(upperName);
    if (slot >= 0) return &records_.get(record, size_t(slot));
    return records_.extra(record, upperName);
}

bool SQLiteEngine::appendFieldText(size_t record, std::string_view upperName, std::string& out) {
    if (walking_ && !materialize().ok()) return false;
    int slot = fieldSlotOf(upperName);
    return slot >= 0 && records_.appendText(record, size_t(slot), out);
}

Result<Value> SQLiteEngine::fieldGet(std::string_view field) {
    if (!onRecord()) return Value();
    int slot = fieldSlotOf(field);
    if (walking_) return slot >= 0 ? walkField(size_t(slot)) : Value();
    if (slot >= 0) return records_.get(size_t(current_), size_t(slot));
    const Value* v = records_.extra(size_t(current_), support::upperCase(field));
    return v ? *v : Value();
}

int64_t SQLiteEngine::fieldPos(std::string_view field) {
    std::string upper = support::upperCase(field);
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name == upper) return int64_t(i + 1);
    }
    return 0;
}

Status SQLiteEngine::fieldPut(std::string_view field, const Value& value) {
    if (query_) return Error(std::string(kReadOnlyArea));
    MORLAC_TRY(materialize());
    if (!onRecord()) return Error("no current record");
    int slot = fieldSlotOf(field);
    if (slot >= 0) {
        records_.assign(size_t(current_), size_t(slot), value.deref());
    } else {
        records_.setExtra(size_t(current_), support::upperCase(field), value.deref());
    }
    markDirty(size_t(current_));
    return {};
}

// ---------------------------------------------------------------------------
// Raw SQL
// ---------------------------------------------------------------------------

// The engine's raw SQL runs on its connection. A walk under way would hold
// the statement in the walk's snapshot (and a write's commit until the walk
// ends): its rows are loaded first.

Status SQLiteEngine::exec(std::string_view sql, std::span<const Value> args) {
    MORLAC_TRY(materialize());
    rawSql();
    ++changes_;
    return connection_.exec(sql, args);
}

Result<std::vector<std::map<std::string, std::string>>> SQLiteEngine::queryRows(std::string_view sql,
                                                                                std::span<const Value> args) {
    MORLAC_TRY(materialize());
    rawSql();
    return connection_.queryRows(sql, args);
}

Result<OrderedRows> SQLiteEngine::queryRowsOrdered(std::string_view sql, std::span<const Value> args) {
    MORLAC_TRY(materialize());
    rawSql();
    return connection_.queryRowsOrdered(sql, args);
}

}  // namespace morlac::db
