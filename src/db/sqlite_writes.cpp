// SQLiteEngine: the program's transaction, writes back and appends, and the record and table locks.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

#include "db/sqlite_engine.h"
#include "db/stored_columns.h"
#include "db/table_locks.h"
#include "support/unicode.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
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

// ---------------------------------------------------------------------------
// Transactions
// ---------------------------------------------------------------------------

Status SQLiteEngine::beginTransaction() {
    if (txDepth_ == 0) {
        // The walk's statement must not hold an older snapshot than the
        // transaction's: it lets go of it (its row stays readable).
        if (walking_) walkPause();
        // IMMEDIATE: the write lock is taken now, waiting as any write does,
        // so no write inside can fail later on a snapshot another writer
        // made old.
        MORLAC_TRY(connection_.control("BEGIN IMMEDIATE"));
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
        if (status.ok()) status = connection_.control("COMMIT");
        txOpen_ = false;
        if (!status.ok()) {
            // Nothing of a transaction that could not commit stays.
            (void)connection_.control("ROLLBACK");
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
    if (txOpen_) status = connection_.control("ROLLBACK");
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
        Status begun = connection_.control("BEGIN IMMEDIATE");
        if (begun.ok()) txOpen_ = true;
        if (status.ok()) status = begun;
    }
    return status;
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
        sqlite3_stmt* stmt = MORLAC_TRY(prepare(sql));
        int index = 1;
        for (const ColumnInfo& c : columns_) {
            if (c.name == kRecnoColumn) continue;
            int slot = fieldSlot(c.name);
            const Value* v = slot >= 0 ? &records_.get(record, size_t(slot)) : nullptr;
            bool blob = slot >= 0 && blobSlots_[size_t(slot)];
            int rc = v ? bindValue(stmt, index, *v, blob) : sqlite3_bind_null(stmt, index);
            if (rc != SQLITE_OK) return dbError(db());
            ++index;
        }
        if (bindValue(stmt, index, *recno) != SQLITE_OK) return dbError(db());
        int rc = sqlite3_step(stmt);
        Status status;
        if (rc != SQLITE_DONE) status = dbError(db());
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
        // msUnlock gives it, written back.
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

Status SQLiteEngine::recLock() {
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
    Status appended = append();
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

Status SQLiteEngine::msUnlock() {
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
        Status written = inKeptArea(table, [&] { return msUnlock(); });
        dropLocks(table);  // an area no longer kept has no record to write
        if (status.ok()) status = written;
    }
    return status;
}

Status SQLiteEngine::commitInsert() {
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
    sqlite3_stmt* stmt = MORLAC_TRY(prepare("SELECT * FROM " + quoteIdentifier(selected_) + " WHERE " +
                                            quoteIdentifier(kRecnoColumn) + " = ?"));
    sqlite3_bind_int64(stmt, 1, number);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        applyRow(stmt, index);
    }
    Status status = rc == SQLITE_ROW || rc == SQLITE_DONE ? Status() : dbError(db());
    sqlite3_reset(stmt);
    return status;
}

Status SQLiteEngine::refreshAll() {
    if (recnoSlot_ < 0) return {};
    OwnedStmt query;
    std::string select = "SELECT * FROM " + quoteIdentifier(selected_);
    if (sqlite3_prepare_v2(db(), select.c_str(), -1, &query.stmt, nullptr) != SQLITE_OK) return dbError(db());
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
    return rc == SQLITE_DONE ? Status() : dbError(db());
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

Status SQLiteEngine::append() {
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
        sqlite3_stmt* stmt = MORLAC_TRY(prepare(sql));
        for (size_t i = 0; i < starts.size(); ++i) {
            const Start& start = starts[i];
            int rc = start.zero ? sqlite3_bind_int64(stmt, int(i + 1), 0)
                                : sqlite3_bind_text(stmt, int(i + 1), start.text.data(), int(start.text.size()),
                                                    SQLITE_STATIC);
            if (rc != SQLITE_OK) return dbError(db());
        }
        int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        ++writes_;
        if (rc != SQLITE_DONE) return dbError(db());
        rowid = sqlite3_last_insert_rowid(db());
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

}  // namespace morlac::db
