// WorkArea: field reads and writes, the changes it keeps, record and file locks, appends and write-backs.
#include <sqlite3.h>

#include <algorithm>

#include "db/area_texts.h"
#include "db/column_types.h"
#include "db/stored_columns.h"
#include "db/work_area.h"
#include "support/unicode.h"
#include "vm/native.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
using support::Status;

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

int WorkArea::fieldSlot(std::string_view upperName) const {
    auto it = slots_.find(upperName);
    return it == slots_.end() ? -1 : it->second;
}

int WorkArea::findSlot(std::string_view name) {
    for (size_t i = 0; i < recentSlots_.size(); ++i) {
        if (!sameFieldName(recentSlots_[i].name, name)) continue;
        lastRecent_ = i;
        return recentSlots_[i].slot;
    }
    // Programs mostly write field names in upper case: those need no copy.
    bool upper = std::none_of(name.begin(), name.end(),
                              [](char c) { return (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80; });
    int slot = upper ? fieldSlot(name) : fieldSlot(support::upperCase(name));
    lastRecent_ = nextRecent_++ % recentSlots_.size();
    NamedSlot& entry = recentSlots_[lastRecent_];
    entry.name.assign(name);
    entry.slot = slot;
    return slot;
}

// OPTIMIZATION: a statement decodes every column it selects for every row
// it steps onto, so the area's statements select only the fields the
// program reads (and the deletion mark). A field no statement selects yet is
// read with the rest of the record by its row id, and joins the statements
// from their next start: a loop reads its fields that way once.
const Value& WorkArea::rowValue(size_t slot) {
    if (decodedAt_[slot] == rowGeneration_) return values_[slot];
    if (int(slot) == recnoSlot_ && recnoIsRowid_) {
        values_[slot] = Value::number(double(pos_.rowid));
    } else if (rowStmt_ && columnOf_[slot] >= 0) [[likely]] {
        values_[slot] = columnValue(rowStmt_, columnOf_[slot], storedKinds_[slot]);
        if (query_ && converts_[slot]) values_[slot] = converts_[slot](values_[slot]);
    } else {
        if (!wanted_[slot]) {
            wanted_[slot] = 1;
            projectionChanged_ = true;
            if (!query_) {
                // Read by the next areas of the table from the start.
                AreaService::KnownTable& known = engine_.knownTable(relation_);
                if (known.columnsKnown && known.columns.size() == columns_.size()) {
                    known.read.resize(columns_.size(), 0);
                    known.read[slot] = 1;
                }
            }
        }
        if (!pos_.eof() && pos_.rowid != 0 && fetchRest()) return values_[slot];
        // A record removed under the cursor reads the fields it had read.
        values_[slot] = pos_.removed() ? emptyValue(slot) : Value();
    }
    decodedAt_[slot] = rowGeneration_;
    return values_[slot];
}

// The fields of the current record no statement read, by its row id.
bool WorkArea::fetchRest() {
    // A query's row the statement no longer stands on is read from the copy.
    if (queryStmt_.stmt && !copyRows().ok()) return false;
    std::vector<Value> values;
    bool exists = false;
    if (!readRecord(pos_.rowid, values, exists).ok() || !exists) return false;
    for (size_t slot = 0; slot < columns_.size(); ++slot) {
        if (decodedAt_[slot] == rowGeneration_) continue;
        values_[slot] = converts_[slot] ? converts_[slot](values[slot]) : std::move(values[slot]);
        decodedAt_[slot] = rowGeneration_;
    }
    return true;
}

Value WorkArea::emptyValue(size_t slot) const {
    if (converts_[slot]) return converts_[slot](Value());
    switch (typeLetters_[slot]) {
        case 'N': return Value::number(0);
        case 'D': return Value::date(runtime::Date::empty());
        case 'L': return Value::logical(false);
        default: return runtime::newString("");
    }
}

const Value* WorkArea::keyField(std::string_view upperName) {
    int slot = fieldSlot(upperName);
    if (slot < 0) return nullptr;
    const Value* value = nullptr;
    if (overlay_ && (overlay_->full || overlay_->assigned[size_t(slot)])) {
        value = &overlay_->values[size_t(slot)];
    } else {
        value = &rowValue(size_t(slot));
    }
    return keyValueOf(size_t(slot), *value);
}

const Value* WorkArea::keyValueOf(size_t slot, const Value& value) const {
    if (!value.isNil()) return &value;
    if (textSlots_[slot]) return &emptyText_;
    return typeLetters_[slot] == 'N' && !query_ ? &zero_ : &value;
}

void WorkArea::overlayChanged() {
    overlay_ = nullptr;
    if (pos_.eof()) return;
    if (held_.active && held_.rowid == pos_.rowid) {
        overlay_ = &held_;
    } else if (insert_.active && insert_.rowid == pos_.rowid) {
        overlay_ = &insert_;
    } else if (loose_.active && loose_.rowid == pos_.rowid) {
        overlay_ = &loose_;
    }
}

// The program's own mistakes: language errors it can catch.
Error WorkArea::noSuchField(std::string_view name) const {
    return vm::raiseError("field " + support::upperCase(name) + " does not exist in alias " + key_);
}

Result<Value> WorkArea::fieldGet(std::string_view name) {
    if (!pos_.ready()) {
        MORLAC_TRY(ensurePlaced());
        MORLAC_TRY(refreshIfStale());
    }
    int slot = slotOf(name);
    if (slot < 0) [[unlikely]]
        return noSuchField(name);
    if (pos_.eof()) [[unlikely]]
        return emptyValue(size_t(slot));
    if (overlay_ && (overlay_->full || overlay_->assigned[size_t(slot)])) return overlay_->values[size_t(slot)];
    return rowValue(size_t(slot));
}

namespace {

// Whether a field of a type letter can hold a value: N a number (or a
// logical, which an L field made by DBCREATE keeps in a numeric column), C
// and M a text, D a date, L a logical; any field Nil.
bool fieldHolds(char letter, const Value& value) {
    if (value.isNil()) return true;
    switch (letter) {
        case 'N': return value.isNumber() || value.isLogical();
        case 'D': return value.isDate();
        case 'L': return value.isLogical();
        default: return value.isString();
    }
}

}  // namespace

bool WorkArea::deleted() {
    if (query_ || deletedSlot_ < 0 || eof()) return false;
    const Value& flag = overlay_ && (overlay_->full || overlay_->assigned[size_t(deletedSlot_)])
                            ? overlay_->values[size_t(deletedSlot_)]
                            : rowValue(size_t(deletedSlot_));
    return flag.isString() && isDeletedMark(flag.stringView());
}

int64_t WorkArea::fieldPos(std::string_view name) const {
    int slot = fieldSlot(support::upperCase(name));
    return slot < 0 ? 0 : slot + 1;
}

Status WorkArea::fieldPut(std::string_view name, const Value& raw) {
    if (query_) return Error(std::string(kReadOnlyArea));
    MORLAC_TRY(ensurePlaced());
    MORLAC_TRY(refreshIfStale());
    const int slot = slotOf(name);
    if (slot < 0) return noSuchField(name);
    const Value& value = raw.deref();
    if (const char letter = typeLetters_[size_t(slot)]; !fieldHolds(letter, value)) {
        return vm::raiseError("type mismatch: field " + columns_[size_t(slot)].name + " is " + std::string(1, letter) +
                              ", the value " + std::string(runtime::valType(value)));
    }
    if (pos_.eof()) return Error("no current record");
    Buffer* target = overlay_;
    if (target == &loose_ && fileLocked_) target = nullptr;
    if (!target) {
        if (fileLocked_) {
            // Under the file lock every record is the area's to change: the
            // one assigned is held as a record lock holds it.
            MORLAC_TRY(holdRecord(pos_.rowid));
            target = &held_;
        } else {
            loose_.clear();
            loose_.active = true;
            loose_.rowid = pos_.rowid;
            loose_.values.assign(columns_.size(), Value());
            loose_.assigned.assign(columns_.size(), 0);
            target = &loose_;
            overlay_ = &loose_;
        }
    }
    target->values[size_t(slot)] = value;
    target->assigned[size_t(slot)] = 1;
    return {};
}

void WorkArea::rowWritten(int64_t rowid) {
    if (pos_.eof() || pos_.rowid != rowid) return;
    rowStmt_ = nullptr;
    ++rowGeneration_;
    pos_.keyKnown = false;
}

XBaseType WorkArea::fieldType(size_t slot) {
    if (!convertedTypes_[slot].letter.empty()) return convertedTypes_[slot];
    const std::string& declared = columns_[slot].sqlType;
    if (!query_ || !declared.empty() || eof()) return dbGenSQLiteType(declared);
    const Value& value = rowValue(slot);
    if (value.isNumber()) return dbGenSQLiteType("NUMERIC");
    if (value.isDate()) return dbGenSQLiteType("DATE");
    if (value.isLogical()) return dbGenSQLiteType("BOOLEAN");
    return dbGenSQLiteType(declared);
}

void WorkArea::convertField(std::string_view upperName, std::function<Value(const Value&)> convert, XBaseType type) {
    if (!query_) return;
    int slot = fieldSlot(upperName);
    if (slot < 0) return;
    converts_[size_t(slot)] = std::move(convert);
    convertedTypes_[size_t(slot)] = std::move(type);
    // The conversion is given NULL as Nil, and makes its own value of it.
    storedKinds_[size_t(slot)] = StoredKind::kAny;
    // The record is read again, converted.
    if (!pos_.eof()) (void)rereadCurrent();
}

// ---------------------------------------------------------------------------
// Reads and writes of whole records
// ---------------------------------------------------------------------------

Status WorkArea::readRecord(int64_t rowid, std::vector<Value>& values, bool& exists) {
    sqlite3_stmt* stmt = MORLAC_TRY(engine_.connection().prepare(
        "SELECT t.rowid" + std::string(allColumns_.empty() ? "" : ", " + allColumns_) + " FROM " + relation_ +
        " AS t WHERE t.rowid = ?"));
    sqlite3_bind_int64(stmt, 1, rowid);
    int rc = sqlite3_step(stmt);
    exists = rc == SQLITE_ROW;
    values.assign(columns_.size(), Value());
    if (exists) {
        for (size_t slot = 0; slot < columns_.size(); ++slot) values[slot] = columnValue(stmt, int(slot) + 1, storedKinds_[slot]);
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return dbError(engine_.db());
    return {};
}

// Writes the fields assigned since the record was last read or written over
// its stored row, found by its row id (its number never changes); nothing
// when none was. The others stay as stored: a column another writer changed
// meanwhile keeps its change, and an index over columns left alone is not
// touched. The record's fields count as unchanged afterwards.
Status WorkArea::writeBack(Buffer& buffer) {
    std::vector<size_t> slots;
    std::string sets;
    for (size_t slot = 0; buffer.full && slot < columns_.size(); ++slot) {
        if (!buffer.assigned[slot] || int(slot) == recnoSlot_) continue;
        slots.push_back(slot);
        if (!sets.empty()) sets += ", ";
        sets += quoteIdentifier(columns_[slot].name) + " = ?";
    }
    if (slots.empty()) {
        std::fill(buffer.assigned.begin(), buffer.assigned.end(), 0);
        return {};
    }
    // A record held under its lock is written however long another writer
    // keeps the database.
    const bool patient = &buffer == &held_;
    sqlite3_stmt* stmt =
        MORLAC_TRY(engine_.prepareWrite("UPDATE " + relation_ + " SET " + sets + " WHERE rowid = ?", patient));
    int index = 1;
    for (size_t slot : slots) {
        if (bindValue(stmt, index++, buffer.values[slot], blobSlots_[slot]) != SQLITE_OK) {
            sqlite3_reset(stmt);
            return dbError(engine_.db());
        }
    }
    sqlite3_bind_int64(stmt, index, buffer.rowid);
    MORLAC_TRY(engine_.stepWrite(stmt, patient));
    engine_.rowWritten(*this, buffer.rowid);
    std::fill(buffer.assigned.begin(), buffer.assigned.end(), 0);
    if (!pos_.eof() && buffer.rowid == pos_.rowid) {
        // The record reads what was written.
        rowStmt_ = nullptr;
        values_ = buffer.values;
        ++rowGeneration_;
        std::fill(decodedAt_.begin(), decodedAt_.end(), rowGeneration_);
        pos_.keyKnown = false;
    }
    return updateKeys(buffer.rowid, buffer.values);
}

// A new record of starting values: a text (" " for D_E_L_E_T_, else empty; a
// date column reads it back as the empty date) or the number 0; its number
// is the row id SQLite gives it.
Status WorkArea::insertRow(int64_t& rowid, std::vector<Value>& values) {
    std::string names;
    std::string marks;
    values.assign(columns_.size(), Value());
    std::vector<size_t> bound;
    for (size_t slot = 0; slot < columns_.size(); ++slot) {
        const ColumnInfo& c = columns_[slot];
        if (c.name == kRecnoColumn) continue;
        if (c.name == kDeletedColumn) {
            values[slot] = runtime::newString(" ");
        } else if (c.name == kRecDelColumn || numericType(c.sqlType)) {
            values[slot] = Value::number(0);
        } else if (storedKinds_[slot] == StoredKind::kDate) {
            values[slot] = Value::date(runtime::Date::empty());
        } else {
            values[slot] = runtime::newString("");
        }
        bound.push_back(slot);
        if (!names.empty()) names += ',', marks += ',';
        names += quoteIdentifier(c.name);
        marks += '?';
    }
    std::string sql = "INSERT INTO " + relation_ +
                      (names.empty() ? std::string(" DEFAULT VALUES") : " (" + names + ") VALUES (" + marks + ")");
    sqlite3_stmt* stmt = MORLAC_TRY(engine_.prepareWrite(sql));
    for (size_t i = 0; i < bound.size(); ++i) {
        const Value& v = values[bound[i]];
        // A date column starts as the empty text.
        int rc = v.isDate() ? sqlite3_bind_text(stmt, int(i + 1), "", 0, SQLITE_STATIC) : bindValue(stmt, int(i + 1), v);
        if (rc != SQLITE_OK) {
            sqlite3_reset(stmt);
            return dbError(engine_.db());
        }
    }
    MORLAC_TRY(engine_.stepWrite(stmt));
    engine_.countWrite();
    rowid = sqlite3_last_insert_rowid(engine_.db());
    if (recnoSlot_ >= 0) values[size_t(recnoSlot_)] = Value::number(double(rowid));
    return updateKeys(rowid, values);
}

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

Status WorkArea::releaseHeld() {
    if (!held_.active) return {};
    MORLAC_TRY(writeBack(held_));
    const int64_t rowid = held_.rowid;
    held_.clear();
    overlayChanged();
    engine_.releaseRecordUnheld(table_, rowid);
    return {};
}

// Puts the record lock on the record of `rowid`, read afresh; the fields
// assigned to it since its last read (without a lock, or since DBAPPEND)
// keep their values.
Status WorkArea::holdRecord(int64_t rowid) {
    if (held_.active && held_.rowid == rowid) return {};
    MORLAC_TRY(engine_.takeRecordLock(table_, rowid));
    // Read as it is stored now.
    Status read = releaseHeld();
    std::vector<Value> fresh;
    bool exists = false;
    if (read.ok()) {
        engine_.holdSnapshot();
        read = readRecord(rowid, fresh, exists);
    }
    if (!read.ok()) {
        engine_.releaseRecordUnheld(table_, rowid);
        return read;
    }
    Buffer held;
    held.active = true;
    held.rowid = rowid;
    held.full = exists;
    held.values = std::move(fresh);
    held.assigned.assign(columns_.size(), 0);
    for (Buffer* before : {&insert_, &loose_}) {
        if (!before->active || before->rowid != rowid) continue;
        for (size_t slot = 0; slot < columns_.size(); ++slot) {
            if (!before->assigned[slot]) continue;
            held.values[slot] = before->values[slot];
            held.assigned[slot] = 1;
        }
        before->clear();
    }
    held_ = std::move(held);
    overlayChanged();
    return {};
}

Status WorkArea::recLock() {
    if (query_) return Error(std::string(kReadOnlyArea));
    MORLAC_TRY(ensurePlaced());
    MORLAC_TRY(refreshIfStale());
    if (pos_.eof() || pos_.removed()) return Error(std::string(kRecLockNoRecord));
    return holdRecord(pos_.rowid);
}

Status WorkArea::lockRecord(int64_t number) {
    if (query_) return Error(std::string(kReadOnlyArea));
    int64_t rowid = number;
    if (recnoSlot_ >= 0 && !recnoIsRowid_) {
        engine_.holdSnapshot();
        sqlite3_stmt* find = MORLAC_TRY(engine_.connection().prepare(
            "SELECT rowid FROM " + relation_ + " WHERE " + quoteIdentifier(kRecnoColumn) + " = ? LIMIT 1"));
        sqlite3_bind_int64(find, 1, number);
        if (sqlite3_step(find) == SQLITE_ROW) rowid = sqlite3_column_int64(find, 0);
        sqlite3_reset(find);
    }
    return holdRecord(rowid);
}

Status WorkArea::lockTable() {
    if (query_) return Error(std::string(kReadOnlyArea));
    MORLAC_TRY(ensurePlaced());
    MORLAC_TRY(refreshIfStale());
    MORLAC_TRY(engine_.takeTableLock(table_));
    fileLocked_ = true;
    // The record's changes made so far are held now.
    if (!pos_.eof() && loose_.active) return holdRecord(pos_.rowid);
    return {};
}

Status WorkArea::msUnlock() {
    if (!isLocked()) return {};
    if (held_.active) MORLAC_TRY(writeBack(held_));
    const bool record = held_.active;
    const int64_t rowid = held_.rowid;
    const bool file = fileLocked_;
    dropLocks();
    if (record) engine_.releaseRecordUnheld(table_, rowid);
    if (file) engine_.releaseTableUnheld(table_);
    return {};
}

Status WorkArea::writeHeld() {
    if (!held_.active) return {};
    return writeBack(held_);
}

void WorkArea::dropLocks(bool record, bool file) {
    if (record) held_.clear();
    if (file) fileLocked_ = false;
    overlayChanged();
}

// ---------------------------------------------------------------------------
// Appends
// ---------------------------------------------------------------------------

Status WorkArea::append() {
    if (query_) return Error(std::string(kReadOnlyArea));
    if (columns_.empty()) return Error(std::string(kNoAreaToAppend));
    placing();
    MORLAC_TRY(refreshIfStale());
    MORLAC_TRY(leaveRecord());
    endStream();
    int64_t rowid = 0;
    std::vector<Value> values;
    MORLAC_TRY(insertRow(rowid, values));
    standOnNew(insert_, rowid, std::move(values));
    return {};
}

void WorkArea::standOnNew(Buffer& changes, int64_t rowid, std::vector<Value> values) {
    changes.clear();
    changes.active = true;
    changes.rowid = rowid;
    changes.full = true;
    changes.values = values;
    changes.assigned.assign(columns_.size(), 0);
    rowStmt_ = nullptr;
    pos_.set(Position::State::kOnRecord);
    pos_.rowid = rowid;
    pos_.keyKnown = false;
    values_ = std::move(values);
    ++rowGeneration_;
    std::fill(decodedAt_.begin(), decodedAt_.end(), rowGeneration_);
    overlayChanged();
}

Status WorkArea::appendLocked() {
    if (query_) return Error(std::string(kReadOnlyArea));
    if (columns_.empty()) return Error(std::string(kNoAreaToAppend));
    placing();
    MORLAC_TRY(refreshIfStale());
    MORLAC_TRY(engine_.takeIntentLock(table_));
    Status status = leaveRecord();
    if (status.ok()) status = releaseHeld();
    int64_t rowid = 0;
    std::vector<Value> values;
    if (status.ok()) {
        endStream();
        status = insertRow(rowid, values);
        // NOTE: the new record's lock waits only where another holder has
        // locked its number before it was stored (DBRLOCK of a number no
        // record had, or a record another program removed) or a record of
        // the same byte: refused, the record goes again.
        if (status.ok()) {
            status = engine_.takeRecordLock(table_, rowid);
            if (!status.ok()) (void)removeRow(rowid);
        }
    }
    engine_.dropIntentLock(table_);
    MORLAC_TRY(std::move(status));
    standOnNew(held_, rowid, std::move(values));
    return {};
}

Status WorkArea::removeRow(int64_t rowid) {
    sqlite3_stmt* stmt = MORLAC_TRY(engine_.prepareWrite("DELETE FROM " + relation_ + " WHERE rowid = ?"));
    sqlite3_bind_int64(stmt, 1, rowid);
    return engine_.stepWrite(stmt);
}

Status WorkArea::commitInsert() {
    if (!insert_.active) return {};
    MORLAC_TRY(writeBack(insert_));
    insert_.clear();
    overlayChanged();
    return {};
}

void WorkArea::setInserting(bool inserting) {
    if (!inserting) (void)commitInsert();
}

}  // namespace morlac::db
