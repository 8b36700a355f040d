// SQLiteEngine: selection into the record cache, navigation, orders and filters, write-back and raw SQL.
#include "db/sqlite_engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "db/column_types.h"
#include "db/config.h"
#include "db/table_locks.h"
#include "support/text.h"
#include "support/unicode.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
using support::Status;

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

bool validTableName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string quoteForMessage(std::string_view text) { return support::quote(text); }

std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

bool isHiddenColumn(std::string_view n) { return n == kRecnoColumn || n == kDeletedColumn || n == kRecDelColumn; }

namespace {


bool numericType(std::string_view upperType) {
    return contains(upperType, "INT") || contains(upperType, "REAL") || contains(upperType, "NUM");
}

// Date columns: the declared type reads back as the xBase letter D.
bool dateType(std::string_view upperType) { return dbGenSQLiteType(upperType).letter == "D"; }

Error dbError(sqlite3* db) { return Error(sqlite3_errmsg(db)); }

// ---------------------------------------------------------------------------
// Value conversions
// ---------------------------------------------------------------------------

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
        return runtime::NewString(s);
    }
    if (m < 1 || m > 12 || d < 1 || d > 31) return runtime::NewString(s);
    return Value::date(runtime::Date::fromCivilUTC(y, m, d));
}

namespace {

// A column as a value: NULL as Nil (in a date column the empty date),
// numbers, a date column's text (or YYYYMMDD number) as its date, texts and
// byte strings as strings.
// NOTE: columns are read through their sqlite3_value, which takes none of
// the checks and locks of the sqlite3_column_* calls: the engine serializes
// every use of its connection (see lockConnection).
Value valueOf(sqlite3_value* column, bool isDate) {
    switch (sqlite3_value_type(column)) {
        case SQLITE_NULL: return isDate ? Value::date(runtime::Date::empty()) : Value();
        case SQLITE_INTEGER: {
            int64_t n = sqlite3_value_int64(column);
            if (isDate && n >= 10000101 && n <= 99991231) return dateFromText(std::to_string(n));
            return Value::number(double(n));
        }
        case SQLITE_FLOAT: return Value::number(sqlite3_value_double(column));
        case SQLITE_BLOB: {
            // Bytes stay bytes, so writing the record back keeps them.
            const void* data = sqlite3_value_blob(column);
            size_t size = size_t(sqlite3_value_bytes(column));
            return runtime::NewString(data ? std::string_view(static_cast<const char*>(data), size) : "");
        }
        default: {
            const unsigned char* chars = sqlite3_value_text(column);
            std::string_view text(reinterpret_cast<const char*>(chars), size_t(sqlite3_value_bytes(column)));
            return isDate ? dateFromText(text) : runtime::NewString(text);
        }
    }
}

// The value of a column of the row under a statement.
Value columnValue(sqlite3_stmt* stmt, int col, bool isDate) { return valueOf(sqlite3_column_value(stmt, col), isDate); }

// One column of the row under a statement into a cached field (pushed after
// the record's earlier fields, or stored over one): texts and byte strings
// as their bytes, made into strings when first read; every other column as
// its value.
template <bool kAppend>
void storeColumn(RecordCache& cache, size_t record, size_t field, sqlite3_stmt* stmt, int col, bool isDate) {
    sqlite3_value* column = sqlite3_column_value(stmt, col);
    int type = sqlite3_value_type(column);
    if (isDate || (type != SQLITE_TEXT && type != SQLITE_BLOB)) {
        if constexpr (kAppend) {
            cache.pushValue(valueOf(column, isDate));
        } else {
            cache.storeValue(record, field, valueOf(column, isDate));
        }
        return;
    }
    const void* data = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(column))
                                           : sqlite3_value_blob(column);
    size_t size = size_t(sqlite3_value_bytes(column));
    std::string_view bytes = data ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
    if constexpr (kAppend) {
        cache.pushText(bytes);
    } else {
        cache.storeText(record, field, bytes);
    }
}

// Shortest round-trip text of a double, plain for decimal exponents -4..5,
// else with a signed exponent of at least two digits.
std::string realText(double x) {
    char buf[64];
    auto sci = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view s(buf, size_t(sci.ptr - buf));
    size_t e = s.find('e');
    int exponent = 0;
    if (e != std::string_view::npos) std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exponent);
    if (exponent >= -4 && exponent <= 5) {
        auto fixed = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
        return std::string(buf, fixed.ptr);
    }
    return std::string(s);
}

// One column as the text form of the SQL operations.
std::string columnText(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_NULL: return {};
        case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(stmt, col));
        case SQLITE_FLOAT: return realText(sqlite3_column_double(stmt, col));
        case SQLITE_BLOB: {
            const unsigned char* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, col));
            int size = sqlite3_column_bytes(stmt, col);
            std::string out = "[";
            for (int i = 0; i < size; ++i) {
                if (i) out += ' ';
                out += std::to_string(int(data[i]));
            }
            out += ']';
            return out;
        }
        default: {
            const unsigned char* text = sqlite3_column_text(stmt, col);
            return std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(stmt, col)));
        }
    }
}

// Binds a value for the database: Nil as NULL, a number as an integer when it
// is whole, a logical as 1/0, a date as its sortable YYYYMMDD text, a text as
// text (or as bytes for a BLOB column), anything else as its printed form.
int bindValue(sqlite3_stmt* stmt, int index, const Value& raw, bool asBlob = false) {
    const Value& v = raw.deref();
    if (v.isNil()) return sqlite3_bind_null(stmt, index);
    if (v.isNumber()) {
        double x = v.asNumber();
        if (x == double(int64_t(x)) && x > -9.0e15 && x < 9.0e15) return sqlite3_bind_int64(stmt, index, int64_t(x));
        return sqlite3_bind_double(stmt, index, x);
    }
    if (v.isLogical()) return sqlite3_bind_int64(stmt, index, v.asLogical() ? 1 : 0);
    if (v.isString()) {
        std::string_view s = v.stringView();
        if (asBlob) return sqlite3_bind_blob64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT);
        return sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    std::string text = v.isDate() ? dateDigits(v.asDate()) : v.String();
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// A statement prepared for one call and finalized when it goes.
struct OwnedStmt {
    sqlite3_stmt* stmt = nullptr;
    OwnedStmt() = default;
    OwnedStmt(const OwnedStmt&) = delete;
    OwnedStmt& operator=(const OwnedStmt&) = delete;
    ~OwnedStmt() {
        if (stmt) sqlite3_finalize(stmt);
    }
    sqlite3_stmt* release() { return std::exchange(stmt, nullptr); }
};

Status bindAll(sqlite3* db, sqlite3_stmt* stmt, std::span<const Value> args, size_t& next) {
    int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        int rc = next < args.size() ? bindValue(stmt, i, args[next]) : sqlite3_bind_null(stmt, i);
        ++next;
        if (rc != SQLITE_OK) return dbError(db);
    }
    return {};
}

// ---------------------------------------------------------------------------
// The bounded wait of the table locks
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

SQLiteEngine::SQLiteEngine(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

SQLiteEngine::~SQLiteEngine() { (void)Close(); }

Result<std::shared_ptr<SQLiteEngine>> SQLiteEngine::open(const std::string& path) {
    sqlite3* db = MORLAC_TRY(OpenSQLite(path));
    return std::shared_ptr<SQLiteEngine>(new SQLiteEngine(db, path));
}

Result<std::shared_ptr<SQLiteEngine>> NewSQLiteEngine(const std::string& path) { return SQLiteEngine::open(path); }

Status SQLiteEngine::Close() {
    walkStop();
    // A transaction still open when the engine goes (its VM ended, or its
    // run was stopped) is rolled back before its locks go: nothing of it
    // was committed.
    if (txOpen_) (void)execControl("ROLLBACK");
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
    auto guard = lockConnection();
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
    if (!db_) return {};
    int rc = sqlite3_close_v2(db_);
    Status status;
    if (rc != SQLITE_OK) status = Error(sqlite3_errstr(rc));
    db_ = nullptr;
    walIndex_ = nullptr;
    return status;
}

Result<sqlite3_stmt*> SQLiteEngine::prepare(std::string_view sql) {
    // Callers hold lockConnection(). Only statements the engine builds itself are kept,
    // so the cache is bounded by the tables a program touches.
    auto it = statements_.find(std::string(sql));
    if (it != statements_.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    if (!db_) return Error("sql: database is closed");
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) return dbError(db_);
    if (statements_.size() >= 256) {
        for (auto& [text, old] : statements_) sqlite3_finalize(old);
        statements_.clear();
    }
    statements_.emplace(std::string(sql), stmt);
    return stmt;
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
    return rc == SQLITE_DONE ? Status() : dbError(db_);
}

Status SQLiteEngine::SelectArea(std::string_view name) {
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
        auto guard = lockConnection();
        if (!db_) return Error("sql: database is closed");
        // Before the first row is read: a commit after this moves the stamp.
        stamped = commitStamp(stamp);
        OwnedStmt info;
        std::string pragma = "PRAGMA table_info(" + quoteIdentifier(table) + ")";
        if (sqlite3_prepare_v2(db_, pragma.c_str(), -1, &info.stmt, nullptr) != SQLITE_OK) return dbError(db_);
        int rc;
        while ((rc = sqlite3_step(info.stmt)) == SQLITE_ROW) {
            const unsigned char* n = sqlite3_column_text(info.stmt, 1);
            const unsigned char* t = sqlite3_column_text(info.stmt, 2);
            columns.push_back({support::asciiUpperText(n ? reinterpret_cast<const char*>(n) : ""),
                               support::asciiUpperText(t ? reinterpret_cast<const char*>(t) : "")});
        }
        if (rc != SQLITE_DONE) return dbError(db_);

        std::string select = "SELECT * FROM " + quoteIdentifier(table);
        if (sqlite3_prepare_v2(db_, select.c_str(), -1, &query.stmt, nullptr) != SQLITE_OK) {
            return Error("table " + table + " not found: " + sqlite3_errmsg(db_));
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
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return dbError(db_);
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
    if (!walking_) (void)GoTop();
    return {};
}

Status SQLiteEngine::openQuery(const std::string& key, std::string_view sql) {
    // As SelectArea: nothing changes before the rows are read.
    if (walking_) walkPause();
    std::vector<ColumnInfo> columns;
    std::vector<std::string> names;
    std::vector<char> dates;
    RecordCache records;
    {
        auto guard = lockConnection();
        if (!db_) return Error("sql: database is closed");
        OwnedStmt query;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &query.stmt, &tail) != SQLITE_OK) return dbError(db_);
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
    return GoTop();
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
        auto guard = lockConnection();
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
    auto guard = lockConnection();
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
        auto guard = lockConnection();
        for (int64_t step = 0; step < count && !walkEnded_;) {
            if (recnoSlot_ >= 0)
                lastNumber_ = std::max<int64_t>(lastNumber_, sqlite3_column_int64(stream_, recnoSlot_));
            int rc = sqlite3_step(stream_);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return dbError(db_);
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
        if (rc != SQLITE_ROW) return dbError(db_);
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
        auto guard = lockConnection();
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
        auto guard = lockConnection();
        if (!db_) return Error("sql: database is closed");
        OwnedStmt query;
        // After a walk to the end, the records are those the walk saw: the
        // ones other writers added since (with higher numbers) stay out.
        bool bounded = walkEnded_ && recnoSlot_ >= 0;
        std::string select = "SELECT * FROM " + quoteIdentifier(selected_);
        if (bounded) select += " WHERE " + quoteIdentifier(kRecnoColumn) + " <= ?";
        if (sqlite3_prepare_v2(db_, select.c_str(), -1, &query.stmt, nullptr) != SQLITE_OK) return dbError(db_);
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

Result<Value> SQLiteEngine::FieldGet(std::string_view field) {
    if (!onRecord()) return Value();
    int slot = fieldSlotOf(field);
    if (walking_) return slot >= 0 ? walkField(size_t(slot)) : Value();
    if (slot >= 0) return records_.get(size_t(current_), size_t(slot));
    const Value* v = records_.extra(size_t(current_), support::upperCase(field));
    return v ? *v : Value();
}

int64_t SQLiteEngine::FieldPos(std::string_view field) {
    std::string upper = support::upperCase(field);
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].name == upper) return int64_t(i + 1);
    }
    return 0;
}

Status SQLiteEngine::FieldPut(std::string_view field, const Value& value) {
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
// Orders and filters
// ---------------------------------------------------------------------------

void SQLiteEngine::setTableOrder(const std::string& table, KeyFunction key) {
    if (!key) {
        orders_.erase(table);
        bindSelected();
        return;
    }
    Order& order = orders_[table];
    order = Order{};
    order.key = std::move(key);
    bindSelected();
}

void SQLiteEngine::clearTableOrders() {
    orders_.clear();
    bindSelected();
}

bool SQLiteEngine::ordered() const { return selectedOrder_ != nullptr; }

void SQLiteEngine::setTableFilter(const std::string& table, RecordFilter filter) {
    if (!filter) {
        filters_.erase(table);
        bindSelected();
        return;
    }
    filters_[table] = std::move(filter);
    bindSelected();
}

void SQLiteEngine::clearTableFilters() {
    filters_.clear();
    bindSelected();
}

void SQLiteEngine::bindSelected() {
    selectedOrder_ = nullptr;
    selectedFilter_ = nullptr;
    if (selected_.empty()) return;
    if (auto it = orders_.find(selected_); it != orders_.end() && it->second.key) selectedOrder_ = &it->second;
    if (auto it = filters_.find(selected_); it != filters_.end() && it->second) selectedFilter_ = &it->second;
}

// A key or filter callback that moves the cursor sees natural order.
SQLiteEngine::Order* SQLiteEngine::activeOrder() { return evaluating_ ? nullptr : selectedOrder_; }

RecordFilter* SQLiteEngine::activeFilter() { return evaluating_ ? nullptr : selectedFilter_; }

void SQLiteEngine::markDirty(size_t record) {
    Order* order = activeOrder();
    if (!order || !order->built || record >= order->keys.size()) return;
    order->dirty.push_back(uint32_t(record));
}

namespace {

// The (key, record) order of an index: ties keep the natural order.
struct KeyLess {
    const std::vector<std::string>& keys;
    bool operator()(uint32_t a, uint32_t b) const {
        int c = keys[a].compare(keys[b]);
        return c < 0 || (c == 0 && a < b);
    }
};

// The first 16 bytes of a key as two numbers that compare as the bytes do
// (zero bytes past the end).
std::pair<uint64_t, uint64_t> keyPrefix(const std::string& key) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, key.data(), std::min<size_t>(key.size(), sizeof bytes));
    uint64_t high = 0, low = 0;
    for (int i = 0; i < 8; ++i) high = high << 8 | bytes[i];
    for (int i = 8; i < 16; ++i) low = low << 8 | bytes[i];
    return {high, low};
}

// Every cache index in (key, index) order, as KeyLess orders them. The sort
// compares the keys' first bytes held beside the indexes, and reaches the
// keys themselves only for equal prefixes: the keys lie all over memory.
void sortByKey(const std::vector<std::string>& keys, std::vector<uint32_t>& sorted) {
    struct Entry {
        std::pair<uint64_t, uint64_t> prefix;
        uint32_t index;
    };
    std::vector<Entry> entries(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) entries[i] = {keyPrefix(keys[i]), uint32_t(i)};
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        int c = keys[a.index].compare(keys[b.index]);
        return c < 0 || (c == 0 && a.index < b.index);
    });
    sorted.resize(keys.size());
    for (size_t i = 0; i < entries.size(); ++i) sorted[i] = entries[i].index;
}

}  // namespace

Status SQLiteEngine::buildOrder() {
    Order* order = activeOrder();
    if (!order) return {};
    Status status;
    int64_t saved = current_;
    evaluating_ = true;
    auto keyOf = [&](size_t i) {
        current_ = int64_t(i);
        auto key = order->key(i);
        if (key.ok()) return std::move(key).value();
        if (status.ok()) status = key.error();
        return std::string();
    };
    size_t count = records_.size();
    KeyLess less{order->keys};
    if (!order->built || order->dirty.size() > count / 8 + 16) {
        if (!order->built) {
            order->keys.assign(count, std::string());
            for (size_t i = 0; i < count; ++i) order->keys[i] = keyOf(i);
        } else {
            for (uint32_t i : order->dirty) order->keys[i] = keyOf(i);
            for (size_t i = order->keys.size(); i < count; ++i) order->keys.push_back(keyOf(i));
        }
        sortByKey(order->keys, order->sorted);
    } else {
        std::sort(order->dirty.begin(), order->dirty.end());
        order->dirty.erase(std::unique(order->dirty.begin(), order->dirty.end()), order->dirty.end());
        for (uint32_t i : order->dirty) {
            auto at = std::lower_bound(order->sorted.begin(), order->sorted.end(), i, less);
            if (at != order->sorted.end() && *at == i) order->sorted.erase(at);
            order->keys[i] = keyOf(i);
            order->sorted.insert(std::lower_bound(order->sorted.begin(), order->sorted.end(), i, less), i);
        }
        for (size_t i = order->keys.size(); i < count; ++i) {
            order->keys.push_back(keyOf(i));
            uint32_t idx = uint32_t(i);
            order->sorted.insert(std::lower_bound(order->sorted.begin(), order->sorted.end(), idx, less), idx);
        }
    }
    order->dirty.clear();
    order->built = true;
    evaluating_ = false;
    current_ = saved;
    return status;
}

bool SQLiteEngine::isDeleted(size_t record) const {
    return deletedSlot_ >= 0 && records_.printsAs(record, size_t(deletedSlot_), "*");
}

Result<bool> SQLiteEngine::passes(int64_t record) {
    if (isDeleted(size_t(record))) return false;
    RecordFilter* filter = activeFilter();
    if (!filter) return true;
    int64_t saved = current_;
    evaluating_ = true;
    current_ = record;
    auto ok = (*filter)();
    evaluating_ = false;
    current_ = saved;
    return ok;
}

int64_t SQLiteEngine::recordAt(int64_t position) {
    Order* order = activeOrder();
    return order ? int64_t(order->sorted[size_t(position)]) : position;
}

int64_t SQLiteEngine::positionOf(int64_t record) {
    int64_t count = int64_t(records_.size());
    Order* order = activeOrder();
    if (!order || record < 0 || record >= count) return record < 0 ? 0 : (record > count ? count : record);
    KeyLess less{order->keys};
    return std::lower_bound(order->sorted.begin(), order->sorted.end(), uint32_t(record), less) -
           order->sorted.begin();
}

// The first sequence position (natural or key order) from `position` on in
// `direction` (+1/-1) whose record passes the filter; -1 when none does.
Result<int64_t> SQLiteEngine::findVisible(int64_t position, int direction) {
    int64_t count = int64_t(records_.size());
    for (; position >= 0 && position < count; position += direction) {
        bool ok = MORLAC_TRY(passes(recordAt(position)));
        if (ok) return position;
    }
    return int64_t(-1);
}

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

// The walk moves itself only forward in natural order; every other move
// loads the selection first.
bool SQLiteEngine::walksOn() { return walking_ && (stream_ || walkEnded_) && !activeOrder() && !activeFilter(); }

Status SQLiteEngine::GoTop() {
    if (walksOn() && current_ == walkFirst_) return {};
    MORLAC_TRY(materialize());
    Status built = buildOrder();
    int64_t found = MORLAC_TRY(findVisible(0, +1));
    if (found < 0 && MORLAC_TRY(catchUp())) {
        built = buildOrder();
        found = MORLAC_TRY(findVisible(0, +1));
    }
    current_ = found < 0 ? int64_t(records_.size()) : recordAt(found);
    return built;
}

Status SQLiteEngine::GoBottom() {
    MORLAC_TRY(materialize());
    MORLAC_TRY(catchUp());
    int64_t count = int64_t(records_.size());
    if (count == 0) return {};
    Status built = buildOrder();
    int64_t found = MORLAC_TRY(findVisible(count - 1, -1));
    current_ = found < 0 ? count : recordAt(found);
    return built;
}

Status SQLiteEngine::GoEnd() {
    MORLAC_TRY(materialize());
    current_ = int64_t(records_.size());
    return {};
}

Status SQLiteEngine::Skip(int64_t n) {
    if (walksOn() && n >= 0) return walkForward(n);
    MORLAC_TRY(materialize());
    int64_t count = int64_t(records_.size());
    if (count == 0) return {};
    Status built = buildOrder();
    int64_t pos = positionOf(current_);
    if (n > 0) {
        // Each step moves to the next visible record. Past the last one,
        // rows that other writers added since may follow.
        for (int64_t step = 0; step < n && pos < count; ++step) {
            int64_t found = MORLAC_TRY(findVisible(pos + 1, +1));
            if (found < 0) {
                int64_t at = recordAt(pos);
                if (MORLAC_TRY(catchUp())) {
                    count = int64_t(records_.size());
                    Status rebuilt = buildOrder();
                    if (built.ok()) built = rebuilt;
                    pos = positionOf(at);
                    found = MORLAC_TRY(findVisible(pos + 1, +1));
                }
            }
            pos = found < 0 ? count : found;
        }
    } else if (n < 0) {
        for (int64_t step = 0; step < -n; ++step) {
            int64_t found = MORLAC_TRY(findVisible(pos - 1, -1));
            if (found < 0) {
                // Nothing visible before: stay on the first visible record.
                if (pos >= count) {
                    found = MORLAC_TRY(findVisible(0, +1));
                    pos = found < 0 ? count : found;
                }
                break;
            }
            pos = found;
        }
    }
    int64_t record = pos < count ? recordAt(pos) : count;
    current_ = record;
    return built;
}

Status SQLiteEngine::GoTo(int64_t record) {
    MORLAC_TRY(materialize());
    if (recnoSlot_ < 0) {
        if (record >= 1 && record <= int64_t(records_.size())) current_ = record - 1;
        return {};
    }
    int64_t index = findNumber(record);
    if (index < 0 && record > loadedMax_ && MORLAC_TRY(catchUp())) index = findNumber(record);
    if (index >= 0) current_ = index;
    return {};
}

bool SQLiteEngine::Eof() {
    // NOTE: before any selection there is no record to visit, so EOF holds
    // and a program's While !EOF() loop ends.
    if (walking_) return walkEnded_;
    return current_ < 0 || current_ >= int64_t(records_.size());
}

bool SQLiteEngine::Bof() {
    return current_ < 0;
}

int64_t SQLiteEngine::RecNo() {
    if (walking_) {
        if (recnoSlot_ < 0) return current_ + 1;
        if (walkEnded_) return std::max(lastNumber_, current_) + 1;
        const Value& number = walkField(size_t(recnoSlot_));
        return number.isNumber() ? runtime::saturateInt64(number.asNumber()) : current_ + 1;
    }
    int64_t count = int64_t(records_.size());
    if (recnoSlot_ < 0 || current_ < 0) return current_ + 1;
    if (current_ < count) {
        int64_t number = recordNumber(size_t(current_));
        return number > 0 ? number : current_ + 1;
    }
    // NOTE: past the last record, as xBase's LASTREC() + 1.
    return std::max(count > 0 ? recordNumber(size_t(count - 1)) : 0, count) + 1;
}

int64_t SQLiteEngine::RecCount() {
    if (walking_ && stream_) {
        // Counted once, under the walk's snapshot: the rows the walk reads.
        if (walkCount_ < 0) {
            auto guard = lockConnection();
            Result<int64_t> rows = countRows();
            if (rows.ok()) walkCount_ = *rows;
        }
        if (walkCount_ >= 0) return walkCount_;
    }
    if (selected_.empty() || query_) return int64_t(records_.size());
    Result<int64_t> stored = storedCount();
    if (stored.ok()) return *stored;
    (void)materialize();
    return int64_t(records_.size());
}

// The selected table's rows as the connection sees them now (inside a walk,
// its snapshot). Callers hold lockConnection().
Result<int64_t> SQLiteEngine::countRows() {
    if (!db_) return Error("sql: database is closed");
    sqlite3_stmt* count = MORLAC_TRY(prepare("SELECT count(*) FROM " + quoteIdentifier(selected_)));
    int rc = sqlite3_step(count);
    int64_t rows = rc == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
    sqlite3_reset(count);
    if (rc != SQLITE_ROW) return dbError(db_);
    return rows;
}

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
// Callers hold lockConnection().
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

// Raw SQL is about to run: it may add or remove rows, or change the journal
// mode (unmapping the WAL index). Callers hold lockConnection().
void SQLiteEngine::rawSql() {
    ++writes_;
    walIndex_ = nullptr;
    walIndexSought_ = false;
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
// transaction saw. Inside a transaction (raw SQL's BEGIN) the count keeps
// to the transaction's snapshot, so that pragma keys it there.
Result<int64_t> SQLiteEngine::storedCount() {
    auto guard = lockConnection();
    if (!db_) return Error("sql: database is closed");
    if (sqlite3_txn_state(db_, "main") == SQLITE_TXN_NONE) {
        WalHeader header;
        if (commitStamp(header)) {
            if (count_.byHeader && count_.header == header && count_.table == selected_ && count_.writes == writes_)
                return count_.rows;
            int64_t rows = MORLAC_TRY(countRows());
            count_ = StoredCount{selected_, writes_, true, header, -1, rows};
            return rows;
        }
    }
    return versionedCount();
}

// The count keyed by the data version, read in the transaction the count
// runs in. Callers hold lockConnection().
Result<int64_t> SQLiteEngine::versionedCount() {
    sqlite3_stmt* pragma = MORLAC_TRY(prepare("PRAGMA data_version"));
    int rc = sqlite3_step(pragma);
    int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(pragma, 0) : 0;
    sqlite3_reset(pragma);
    if (rc != SQLITE_ROW) return dbError(db_);
    if (!count_.byHeader && count_.version == version && count_.table == selected_ && count_.writes == writes_)
        return count_.rows;
    int64_t rows = MORLAC_TRY(countRows());
    count_ = StoredCount{selected_, writes_, false, {}, version, rows};
    return rows;
}

bool SQLiteEngine::commitStamp(std::array<uint32_t, 12>& stamp) {
    if (!db_) return false;
    if (!walIndexSought_) {
        walIndex_ = walIndexOf(db_);
        walIndexSought_ = true;
    }
    return walIndex_ && readWalHeader(walIndex_, stamp);
}

// OPTIMIZATION: navigation asks at every end it reaches; the query runs only
// when some commit came since the area last read rows (the stamp moved, or
// is unknown).
Result<bool> SQLiteEngine::catchUp() {
    if (selected_.empty() || recnoSlot_ < 0 || walking_) return false;
    std::array<uint32_t, 12> now{};
    bool stamped = false;
    {
        auto guard = lockConnection();
        if (!db_) return Error("sql: database is closed");
        stamped = commitStamp(now);
        if (stamped && readStamped_ && now == readStamp_) return false;
        sqlite3_stmt* query = MORLAC_TRY(prepare("SELECT * FROM " + quoteIdentifier(selected_) + " WHERE " +
                                                 quoteIdentifier(kRecnoColumn) + " > ? ORDER BY " +
                                                 quoteIdentifier(kRecnoColumn)));
        // Columns raw SQL added since: the area's rows are read again when it
        // is selected next (see SwitchArea), not here.
        if (sqlite3_column_count(query) != int(fieldNames_.size())) return false;
        sqlite3_bind_int64(query, 1, loadedMax_);
        int rc;
        bool added = false;
        while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
            int64_t number = sqlite3_column_int64(query, recnoSlot_);
            loadedMax_ = std::max(loadedMax_, number);
            if (findNumber(number) >= 0) continue;  // an append of this engine
            size_t record = records_.addRecord();
            for (size_t field = 0; field < fieldNames_.size(); ++field)
                storeColumn<false>(records_, record, field, query, int(field), dateSlots_[field]);
            added = true;
        }
        Status status = rc == SQLITE_DONE ? Status() : dbError(db_);
        sqlite3_reset(query);
        MORLAC_TRY(std::move(status));
        readStamped_ = stamped;
        readStamp_ = now;
        return added;
    }
}

Status SQLiteEngine::reread() {
    if (query_) return {};
    bool end = Eof();
    int64_t number = end ? 0 : RecNo();
    MORLAC_TRY(SelectArea(selected_));
    if (end) return GoEnd();
    MORLAC_TRY(materialize());
    if (int64_t index = findNumber(number); index >= 0) {
        current_ = index;
        return {};
    }
    return GoEnd();
}

// ---------------------------------------------------------------------------
// Transactions
// ---------------------------------------------------------------------------

Status SQLiteEngine::execControl(const char* sql) {
    auto guard = lockConnection();
    if (!db_) return Error("sql: database is closed");
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
    Error error(message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return error;
}

Status SQLiteEngine::beginTransaction() {
    if (txDepth_ == 0) {
        // The walk's statement must not hold an older snapshot than the
        // transaction's: it lets go of it (its row stays readable).
        if (walking_) walkPause();
        // IMMEDIATE: the write lock is taken now, waiting as any write does,
        // so no write inside can fail later on a snapshot another writer
        // made old.
        MORLAC_TRY(execControl("BEGIN IMMEDIATE"));
        txOpen_ = true;
    }
    ++txDepth_;
    return {};
}

Status SQLiteEngine::writeTransactionRecords() {
    Status status;
    for (const std::string& table : txTables_) {
        if (!recordLocks_.count(table) && !fileLocked(table)) continue;
        Status written = inKeptArea(table, [&] {
            Status w = materialize();
            if (w.ok() && onRecord()) w = writeBack(size_t(current_));
            return w;
        });
        if (status.ok()) status = written;
    }
    return status;
}

void SQLiteEngine::releaseTransactionLocks() {
    std::vector<std::string> tables = std::exchange(txTables_, {});
    // Outside the transaction's keeping now: each lock goes for good.
    int depth = std::exchange(txDepth_, 0);
    for (const std::string& table : tables) dropLocks(table);
    txDepth_ = depth;
}

Status SQLiteEngine::endTransaction() {
    if (txDepth_ == 0 || --txDepth_ > 0) return {};
    Status status;
    if (txOpen_) {
        if (walking_) walkPause();
        status = writeTransactionRecords();
        if (status.ok()) status = execControl("COMMIT");
        txOpen_ = false;
        if (!status.ok()) {
            // Nothing of a transaction that could not commit stays.
            (void)execControl("ROLLBACK");
            ++changes_;
        }
    }
    // The locks go once what they guarded is committed.
    releaseTransactionLocks();
    return status;
}

Status SQLiteEngine::undoTransaction() {
    if (walking_) walkPause();
    Status status;
    if (txOpen_) status = execControl("ROLLBACK");
    txOpen_ = false;
    releaseTransactionLocks();
    // The areas' rows may hold what was undone.
    ++changes_;
    return status;
}

void SQLiteEngine::abandonTransactions() {
    if (txDepth_ == 0) return;
    (void)undoTransaction();
    txDepth_ = 0;
}

Status SQLiteEngine::rollbackTransaction() {
    if (txDepth_ == 0) return {};
    Status status = undoTransaction();
    if (!selected_.empty() && !isLocked()) {
        Status read = reread();
        if (status.ok()) status = read;
    }
    // The blocks still open go on in a transaction of their own.
    if (txDepth_ > 1) {
        Status begun = execControl("BEGIN IMMEDIATE");
        if (begun.ok()) txOpen_ = true;
        if (status.ok()) status = begun;
    }
    return status;
}

Result<bool> SQLiteEngine::Seek(std::string_view key) {
    MORLAC_TRY(materialize());
    int64_t count = int64_t(records_.size());
    if (activeOrder()) {
        // NOTE: with a key order, a seek finds the first record in key order
        // whose key starts with the text, and a failed seek goes to end of
        // file, as an xBase index does.
        MORLAC_TRY(buildOrder());
        Order* order = activeOrder();
        const auto& keys = order->keys;
        auto at = std::lower_bound(order->sorted.begin(), order->sorted.end(), key,
                                   [&](uint32_t i, std::string_view k) { return keys[i] < k; });
        for (; at != order->sorted.end(); ++at) {
            std::string_view k = keys[*at];
            if (k.substr(0, key.size()) != key) break;
            bool ok = MORLAC_TRY(passes(int64_t(*at)));
            if (ok) {
                current_ = int64_t(*at);
                return true;
            }
        }
        current_ = count;
        return false;
    }
    for (int64_t i = 0; i < count; ++i) {
        bool match = false;
        for (size_t field = 0; field < records_.fields() && !match; ++field)
            match = records_.printsAs(size_t(i), field, key);
        if (const auto* extras = records_.extras(size_t(i)); extras && !match) {
            for (size_t e = 0; !match && e < extras->size(); ++e) match = (*extras)[e].second.String() == key;
        }
        if (!match) continue;
        bool ok = MORLAC_TRY(passes(i));
        if (!ok) continue;
        current_ = i;
        return true;
    }
    current_ = count;
    return false;
}

// ---------------------------------------------------------------------------
// Writes
// ---------------------------------------------------------------------------

// Writes cached record `record` over its stored row, found by R_E_C_N_O_;
// the record's fields count as unchanged afterwards.
Status SQLiteEngine::writeBack(size_t record) {
    const Value* recno = recordField(record, kRecnoColumn);
    if (!recno || recno->isNil()) return Error("MsUnlock: registro sem R_E_C_N_O_");
    std::string sql = "UPDATE " + quoteIdentifier(selected_) + " SET ";
    bool first = true;
    for (const ColumnInfo& c : columns_) {
        if (c.name == kRecnoColumn) continue;
        if (!first) sql += ", ";
        first = false;
        sql += quoteIdentifier(c.name) + " = ?";
    }
    if (first) return {};  // nothing but the record number
    sql += " WHERE " + quoteIdentifier(kRecnoColumn) + " = ?";
    {
        auto guard = lockConnection();
        sqlite3_stmt* stmt = MORLAC_TRY(prepare(sql));
        int index = 1;
        for (const ColumnInfo& c : columns_) {
            if (c.name == kRecnoColumn) continue;
            int slot = fieldSlot(c.name);
            const Value* v = slot >= 0 ? &records_.get(record, size_t(slot)) : nullptr;
            bool blob = slot >= 0 && blobSlots_[size_t(slot)];
            int rc = v ? bindValue(stmt, index, *v, blob) : sqlite3_bind_null(stmt, index);
            if (rc != SQLITE_OK) return dbError(db_);
            ++index;
        }
        if (bindValue(stmt, index, *recno) != SQLITE_OK) return dbError(db_);
        int rc = sqlite3_step(stmt);
        Status status;
        if (rc != SQLITE_DONE) status = dbError(db_);
        sqlite3_reset(stmt);
        if (!status.ok()) return status;
    }
    records_.clearAssigned(record);
    records_.settle(record);
    return {};
}

// ---------------------------------------------------------------------------
// Locks and fresh reads
// ---------------------------------------------------------------------------

bool SQLiteEngine::fileLocked(const std::string& table) const {
    return std::find(fileLocked_.begin(), fileLocked_.end(), table) != fileLocked_.end();
}

bool SQLiteEngine::holdsLockOf(const std::string& table) const {
    return recordLocks_.count(table) > 0 || fileLocked(table) ||
           std::find(txTables_.begin(), txTables_.end(), table) != txTables_.end();
}

Status SQLiteEngine::takeTableLock() {
    if (holdsLockOf(selected_)) return {};
    if (!lockFile_) lockFile_ = MORLAC_TRY(lockFileFor(path_));
    LockWait wait = MORLAC_TRY(acquireTableLock(*lockFile_, selected_, this, lockTimeout()));
    if (wait == LockWait::TimedOut) return Error(std::string(kRecLockTimeout));
    // NOTE: a table locked inside a transaction stays locked to its end, so
    // no other writer reads a row it has changed before it commits.
    if (txDepth_ > 0) txTables_.push_back(selected_);
    return {};
}

void SQLiteEngine::releaseUnheld(const std::string& table) {
    if (lockFile_ && !holdsLockOf(table)) {
        if (txDepth_ > 0) {
            txTables_.push_back(table);
        } else {
            releaseTableLock(*lockFile_, table, this);
        }
    }
}

void SQLiteEngine::dropLocks(const std::string& table) {
    recordLocks_.erase(table);
    std::erase(fileLocked_, table);
    releaseUnheld(table);
}

Status SQLiteEngine::holdRecord(size_t record) {
    int64_t number = recordNumber(record);
    auto held = recordLocks_.find(selected_);
    if (held != recordLocks_.end()) {
        if (held->second == number) return {};
        // One record lock a table: the record it leaves is given back as
        // MsUnlock gives it, written back.
        if (int64_t left = findNumber(held->second); left >= 0) MORLAC_TRY(writeBack(size_t(left)));
        held->second = number;
        return refreshRecord(record);
    }
    MORLAC_TRY(takeTableLock());
    recordLocks_[selected_] = number;
    Status fresh = refreshRecord(record);
    if (!fresh.ok()) dropLocks(selected_);
    return fresh;
}

Status SQLiteEngine::RecLock() {
    if (query_) return Error(std::string(kReadOnlyArea));
    MORLAC_TRY(materialize());
    if (!onRecord()) return Error("RecLock: no current record");
    return holdRecord(size_t(current_));
}

Status SQLiteEngine::lockTable() {
    if (selected_.empty()) return {};
    if (query_) return Error(std::string(kReadOnlyArea));
    MORLAC_TRY(materialize());
    bool had = fileLocked(selected_);
    MORLAC_TRY(takeTableLock());
    if (!had) fileLocked_.push_back(selected_);
    Status fresh = refreshAll();
    if (!fresh.ok() && !had) {
        std::erase(fileLocked_, selected_);
        releaseUnheld(selected_);
    }
    return fresh;
}

Status SQLiteEngine::lockRecord(int64_t number) {
    if (selected_.empty()) return {};
    if (query_) return Error(std::string(kReadOnlyArea));
    MORLAC_TRY(materialize());
    int64_t index = findNumber(number);
    if (index < 0) {
        // The lock is on the number, even one the area has no record of.
        MORLAC_TRY(takeTableLock());
        recordLocks_[selected_] = number;
        return {};
    }
    return holdRecord(size_t(index));
}

Status SQLiteEngine::appendLocked() {
    if (selected_.empty() || columns_.empty()) return Error("DbAppend: nenhuma área selecionada");
    if (query_) return Error(std::string(kReadOnlyArea));
    MORLAC_TRY(materialize());
    bool had = holdsLockOf(selected_);
    MORLAC_TRY(takeTableLock());
    Status appended = Append();
    if (!appended.ok()) {
        if (!had) releaseUnheld(selected_);
        return appended;
    }
    auto held = recordLocks_.find(selected_);
    if (held != recordLocks_.end()) {
        if (int64_t left = findNumber(held->second); left >= 0) MORLAC_TRY(writeBack(size_t(left)));
    }
    recordLocks_[selected_] = recordNumber(size_t(current_));
    return {};
}

Status SQLiteEngine::MsUnlock() {
    if (!isLocked()) return {};
    Status status = materialize();
    if (status.ok() && onRecord()) status = writeBack(size_t(current_));
    dropLocks(selected_);
    return status;
}

Status SQLiteEngine::unlockAll() {
    std::vector<std::string> tables;
    for (const auto& [table, number] : recordLocks_) tables.push_back(table);
    for (const std::string& table : fileLocked_) {
        if (!recordLocks_.count(table)) tables.push_back(table);
    }
    Status status;
    for (const std::string& table : tables) {
        Status written = inKeptArea(table, [&] { return MsUnlock(); });
        dropLocks(table);  // an area no longer kept has no record to write
        if (status.ok()) status = written;
    }
    return status;
}

Status SQLiteEngine::CommitInsert() {
    if (!inserting_) return {};
    MORLAC_TRY(materialize());
    inserting_ = false;
    if (!onRecord()) return {};
    return writeBack(size_t(current_));
}

// The stored row of a statement's current result row over a cached record:
// every field the program has not assigned since takes the stored value.
void SQLiteEngine::applyRow(sqlite3_stmt* stmt, size_t record) {
    int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        int slot = fieldSlot(support::asciiUpperText(name ? name : ""));
        if (slot < 0 || records_.assigned(record, size_t(slot))) continue;
        storeColumn<false>(records_, record, size_t(slot), stmt, i, dateSlots_[size_t(slot)]);
    }
    markDirty(record);
}

Status SQLiteEngine::refreshRecord(size_t index) {
    int64_t number = recordNumber(index);
    if (recnoSlot_ < 0 || number <= 0) return {};  // no stored number to find it by
    auto guard = lockConnection();
    sqlite3_stmt* stmt = MORLAC_TRY(prepare("SELECT * FROM " + quoteIdentifier(selected_) + " WHERE " +
                                            quoteIdentifier(kRecnoColumn) + " = ?"));
    sqlite3_bind_int64(stmt, 1, number);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        applyRow(stmt, index);
    }
    Status status = rc == SQLITE_ROW || rc == SQLITE_DONE ? Status() : dbError(db_);
    sqlite3_reset(stmt);
    return status;
}

Status SQLiteEngine::refreshAll() {
    if (recnoSlot_ < 0) return {};
    auto guard = lockConnection();
    OwnedStmt query;
    std::string select = "SELECT * FROM " + quoteIdentifier(selected_);
    if (sqlite3_prepare_v2(db_, select.c_str(), -1, &query.stmt, nullptr) != SQLITE_OK) return dbError(db_);
    int numberColumn = -1;
    for (int i = 0; i < sqlite3_column_count(query.stmt); ++i) {
        const char* name = sqlite3_column_name(query.stmt, i);
        if (name && support::asciiUpperText(name) == kRecnoColumn) numberColumn = i;
    }
    if (numberColumn < 0) return {};
    int rc;
    while ((rc = sqlite3_step(query.stmt)) == SQLITE_ROW) {
        int64_t number = sqlite3_column_int64(query.stmt, numberColumn);
        int64_t index = findNumber(number);
        // A record another writer added since the selection joins at the end.
        if (index < 0) index = int64_t(records_.addRecord());
        applyRow(query.stmt, size_t(index));
    }
    return rc == SQLITE_DONE ? Status() : dbError(db_);
}

int64_t SQLiteEngine::recordNumber(size_t index) const {
    if (recnoSlot_ < 0) return 0;
    const Value& number = records_.get(index, size_t(recnoSlot_));
    return number.isNumber() ? runtime::saturateInt64(number.asNumber()) : 0;
}

int64_t SQLiteEngine::findNumber(int64_t number) const {
    if (recnoSlot_ < 0 || number <= 0) return -1;
    // The cache is in row-id order, which for the xBase layout is the order
    // of the numbers; a table that breaks it is searched in full.
    size_t low = 0, high = records_.size();
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (recordNumber(middle) < number) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < records_.size() && recordNumber(low) == number) return int64_t(low);
    for (size_t i = 0; i < records_.size(); ++i) {
        if (recordNumber(i) == number) return int64_t(i);
    }
    return -1;
}

Status SQLiteEngine::Append() {
    if (selected_.empty() || columns_.empty()) return Error("DbAppend: nenhuma área selecionada");
    if (query_) return Error(std::string(kReadOnlyArea));
    MORLAC_TRY(materialize());
    // The starting value of each column: a text (" " for D_E_L_E_T_, else
    // empty; a date column reads it back as the empty date) or the number 0.
    struct Start {
        int slot;
        std::string_view text;
        bool zero = false;
        bool date = false;
    };
    std::vector<Start> starts;
    std::string names;
    std::string marks;
    for (const ColumnInfo& c : columns_) {
        if (c.name == kRecnoColumn) continue;
        Start start{fieldSlot(c.name), ""};
        if (c.name == kDeletedColumn) {
            start.text = " ";
        } else if (c.name == kRecDelColumn || numericType(c.sqlType)) {
            start.zero = true;
        } else {
            start.date = dateType(c.sqlType);
        }
        starts.push_back(start);
        if (!names.empty()) names += ',', marks += ',';
        names += quoteIdentifier(c.name);
        marks += '?';
    }
    std::string sql = "INSERT INTO " + quoteIdentifier(selected_) +
                      (names.empty() ? std::string(" DEFAULT VALUES") : " (" + names + ") VALUES (" + marks + ")");
    int64_t rowid = 0;
    {
        auto guard = lockConnection();
        sqlite3_stmt* stmt = MORLAC_TRY(prepare(sql));
        for (size_t i = 0; i < starts.size(); ++i) {
            const Start& start = starts[i];
            int rc = start.zero ? sqlite3_bind_int64(stmt, int(i + 1), 0)
                                : sqlite3_bind_text(stmt, int(i + 1), start.text.data(), int(start.text.size()),
                                                    SQLITE_STATIC);
            if (rc != SQLITE_OK) return dbError(db_);
        }
        int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        ++writes_;
        if (rc != SQLITE_DONE) return dbError(db_);
        rowid = sqlite3_last_insert_rowid(db_);
    }
    // Nothing between the area's last row and the new one: the area has
    // read every row up to it.
    int64_t last = records_.size() > 0 ? recordNumber(records_.size() - 1) : 0;
    if (last == loadedMax_ && rowid == last + 1) loadedMax_ = rowid;
    size_t record = records_.addRecord();
    for (const Start& start : starts) {
        if (start.slot < 0) continue;
        if (start.zero) {
            records_.storeValue(record, size_t(start.slot), Value::number(0));
        } else if (start.date) {
            records_.storeValue(record, size_t(start.slot), Value::date(runtime::Date::empty()));
        } else {
            records_.storeText(record, size_t(start.slot), start.text);
        }
    }
    if (recnoSlot_ >= 0) {
        records_.storeValue(record, size_t(recnoSlot_), Value::number(double(rowid)));
    } else {
        records_.setExtra(record, std::string(kRecnoColumn), Value::number(double(rowid)));
    }
    current_ = int64_t(record);
    inserting_ = true;
    return {};
}

bool SQLiteEngine::InInsert() {
    return inserting_;
}

void SQLiteEngine::SetInserting(bool inserting) {
    inserting_ = inserting;
}

// ---------------------------------------------------------------------------
// Raw SQL
// ---------------------------------------------------------------------------

Status SQLiteEngine::Exec(std::string_view sql, std::span<const Value> args) {
    // A walk under way would hold this statement in the walk's snapshot (and
    // a write's commit until the walk ends): its rows are loaded first.
    MORLAC_TRY(materialize());
    auto guard = lockConnection();
    rawSql();
    ++changes_;
    if (!db_) return Error("sql: database is closed");
    // Every statement of the text runs in turn; the arguments are consumed
    // by their "?" parameters in order.
    const char* at = sql.data();
    const char* end = sql.data() + sql.size();
    size_t next = 0;
    while (at < end) {
        OwnedStmt stmt;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, at, int(end - at), &stmt.stmt, &tail) != SQLITE_OK) return dbError(db_);
        // SQLite reads a text only up to a NUL byte, and stops there without
        // moving on: the rest is not read, as everywhere else.
        if (tail == at) break;
        at = tail ? tail : end;
        if (!stmt.stmt) continue;  // blank or comment
        MORLAC_TRY(bindAll(db_, stmt.stmt, args, next));
        int rc;
        while ((rc = sqlite3_step(stmt.stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) return dbError(db_);
    }
    return {};
}

Status SQLiteEngine::ExecScript(std::string_view sql) { return Exec(sql, {}); }

Result<std::vector<std::map<std::string, std::string>>> SQLiteEngine::QueryRows(std::string_view sql,
                                                                                std::span<const Value> args) {
    MORLAC_TRY(materialize());
    auto guard = lockConnection();
    rawSql();
    if (!db_) return Error("sql: database is closed");
    OwnedStmt stmt;
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt.stmt, nullptr) != SQLITE_OK) return dbError(db_);
    std::vector<std::map<std::string, std::string>> rows;
    if (!stmt.stmt) return rows;
    size_t next = 0;
    MORLAC_TRY(bindAll(db_, stmt.stmt, args, next));
    int count = sqlite3_column_count(stmt.stmt);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const char* n = sqlite3_column_name(stmt.stmt, i);
        names.push_back(support::upperCase(n ? n : ""));
    }
    int rc;
    while ((rc = sqlite3_step(stmt.stmt)) == SQLITE_ROW) {
        std::map<std::string, std::string> row;
        for (int i = 0; i < count; ++i) row[names[size_t(i)]] = columnText(stmt.stmt, i);
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return dbError(db_);
    return rows;
}

Result<vm::OrderedRows> SQLiteEngine::QueryRowsOrdered(std::string_view sql, std::span<const Value> args) {
    MORLAC_TRY(materialize());
    auto guard = lockConnection();
    rawSql();
    if (!db_) return Error("sql: database is closed");
    OwnedStmt stmt;
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt.stmt, nullptr) != SQLITE_OK) return dbError(db_);
    vm::OrderedRows result;
    if (!stmt.stmt) return result;
    size_t next = 0;
    MORLAC_TRY(bindAll(db_, stmt.stmt, args, next));
    int count = sqlite3_column_count(stmt.stmt);
    for (int i = 0; i < count; ++i) {
        const char* n = sqlite3_column_name(stmt.stmt, i);
        result.columns.emplace_back(n ? n : "");
    }
    int rc;
    while ((rc = sqlite3_step(stmt.stmt)) == SQLITE_ROW) {
        std::vector<Value> row;
        row.reserve(size_t(count));
        for (int i = 0; i < count; ++i) row.push_back(runtime::NewString(columnText(stmt.stmt, i)));
        result.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return dbError(db_);
    return result;
}

}  // namespace morlac::db
