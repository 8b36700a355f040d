// WorkArea's moves: to the top and the bottom, on and back, to a record's number, past the end; placing, and reading the record again.
#include "db/work_area.h"

#include <sqlite3.h>

#include <limits>

#include "db/area_texts.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
using support::Status;

Status WorkArea::place() { return placeNaturally_ ? placeNatural() : goTop(); }

Status WorkArea::placeNatural() {
    placing();
    MORLAC_TRY(refreshIfStale());
    const FilterSetAside aside(*this);
    // The rows by row id, with the order's key when it has one.
    sqlite3_stmt* first = MORLAC_TRY(statement(kNext));
    sqlite3_bind_int64(first, 1, std::numeric_limits<int64_t>::min());
    startStream(first, +1, false);
    if (!MORLAC_TRY(stepStream())) setEmpty();
    // A key order's next move goes on from the record in key order.
    if (keyed()) {
        materialize();
        endStream();
    }
    settle();
    return {};
}

void WorkArea::rebinding() {
    if (pos_.placed() || placeNaturally_) return;
    if (!order_ && !filter_) {
        placeNaturally_ = true;
        return;
    }
    (void)place();
}

Status WorkArea::goTopLater() {
    placing();
    MORLAC_TRY(refreshIfStale());
    MORLAC_TRY(leaveRecord());
    MORLAC_TRY(prepareOrder());
    setEof();
    pos_.set(Position::State::kUnplaced);
    return {};
}

Status WorkArea::refresh() {
    pos_.readAgain();
    // Raw SQL may have changed the table's columns too.
    if (!query_) {
        const uint64_t before = schemaVersion_;
        MORLAC_TRY(load());
        if (before != schemaVersion_) {
            held_.clear();
            insert_.clear();
            rebind(givenOrder_, filter_);
        }
    }
    loose_.clear();
    if (pos_.eof()) {
        overlayChanged();
        return {};
    }
    Status read = rereadCurrent();
    if (insert_.active && (pos_.eof() || insert_.rowid != pos_.rowid)) insert_.clear();
    overlayChanged();
    return read;
}

Status WorkArea::leaveChanges() {
    loose_.clear();
    if (insert_.active) {
        // The record DBAPPEND added is written as the area leaves it.
        MORLAC_TRY(writeBack(insert_));
        insert_.clear();
    }
    overlayChanged();
    return {};
}

void WorkArea::setEof() {
    endStream();
    rowStmt_ = nullptr;
    pos_.set(Position::State::kAtEnd);
    pos_.rowid = 0;
    pos_.keyKnown = false;
    ++rowGeneration_;
    overlayChanged();
}

void WorkArea::setEmpty() {
    setEof();
    pos_.set(Position::State::kEmpty);
}

Status WorkArea::rereadCurrent() {
    if (pos_.eof() || pos_.rowid == 0) return {};
    if (onLiveRow()) {
        // A query's row stays what it was: its fields are read again from
        // the statement (a conversion TCSETFIELD gave them since applies).
        ++rowGeneration_;
        return {};
    }
    endStream();
    rowStmt_ = nullptr;
    const Position::State was = pos_.settled();
    if (MORLAC_TRY(standOn(kAt, pos_.rowid))) {
        // Still on the first record after a move back past it.
        if (was == Position::State::kAtFirst) pos_.set(was);
    } else {
        // A record removed meanwhile (raw SQL, another program, a rollback)
        // leaves the cursor where it stood: the next move goes on from there.
        pos_.set(Position::State::kRemoved);
    }
    return {};
}

Result<bool> WorkArea::standOn(Kind kind, int64_t number) {
    sqlite3_stmt* at = MORLAC_TRY(statement(kind));
    sqlite3_bind_int64(at, 1, number);
    int rc = sqlite3_step(at);
    if (rc == SQLITE_ROW) {
        takeRow(at);
        startStream(at, 0, false);
        settle();
        return true;
    }
    sqlite3_reset(at);
    if (rc != SQLITE_DONE) return dbError(engine_.db());
    return false;
}

Status WorkArea::goTop() { return goFirst(kTop, +1); }

Status WorkArea::goBottom() { return goFirst(kBottom, -1); }

Status WorkArea::goFirst(Kind kind, int direction) {
    placing();
    MORLAC_TRY(refreshIfStale());
    MORLAC_TRY(leaveRecord());
    endStream();
    sqlite3_stmt* first = MORLAC_TRY(statement(kind));
    startStream(first, direction, false);
    if (!MORLAC_TRY(stepStream())) setEmpty();
    settle();
    return {};
}

Status WorkArea::goEnd() {
    MORLAC_TRY(ensurePlaced());
    MORLAC_TRY(leaveRecord());
    setEof();
    return {};
}

// OPTIMIZATION: moving to the next live record, or past the last one.
bool WorkArea::stepOn() {
    if (!plainStep() || !streamCurrent(+1)) return false;
    int rc;
    while ((rc = sqlite3_step(stream_.stmt)) == SQLITE_ROW) {
        if (rowDeleted(stream_.stmt)) continue;
        ++moves_;
        takeRow(stream_.stmt);
        return true;
    }
    const bool sameKey = stream_.sameKey;
    endStream();
    rowStmt_ = nullptr;
    ++rowGeneration_;
    if (rc != SQLITE_DONE || sameKey) return false;
    // Past the statement's end, and no writer committed since it began.
    ++moves_;
    setEof();
    return true;
}

Status WorkArea::skipOver(int64_t count) {
    MORLAC_TRY(ensurePlaced());
    MORLAC_TRY(refreshIfStale());
    MORLAC_TRY(leaveRecord());
    if (count == 0) return rereadCurrent();
    const int direction = count > 0 ? +1 : -1;
    uint64_t steps = count > 0 ? uint64_t(count) : uint64_t(-(count + 1)) + 1;
    if (pos_.eof()) {
        // Past the end only a move back leads anywhere: to the last record.
        // NOTE: BOF holds at the end of file only for an empty table, which
        // stays at both ends.
        if (direction > 0) return {};
        sqlite3_stmt* bottom = MORLAC_TRY(statement(kBottom));
        startStream(bottom, -1, false);
        if (!MORLAC_TRY(stepStream())) {
            setEmpty();
            return {};
        }
        --steps;
    }
    for (; steps > 0; --steps) {
        if (MORLAC_TRY(moveOne(direction))) continue;
        if (direction > 0) {
            setEof();
            break;
        }
        // Before the first: on the first, with BOF until the next move (from
        // a record removed, the first is found anew).
        if (pos_.removed()) {
            sqlite3_stmt* top = MORLAC_TRY(statement(kTop));
            startStream(top, +1, false);
            if (!MORLAC_TRY(stepStream())) setEmpty();
        } else {
            MORLAC_TRY(rereadCurrent());
        }
        if (pos_.settled() == Position::State::kOnRecord) pos_.set(Position::State::kAtFirst);
        break;
    }
    settle();
    return {};
}

Status WorkArea::goTo(int64_t number) {
    MORLAC_TRY(ensurePlaced());
    MORLAC_TRY(refreshIfStale());
    MORLAC_TRY(leaveRecord());
    if (onLiveRow() && number == pos_.rowid) {
        // The row a query's statement stands on: it stays.
        pos_.set(Position::State::kOnRecord);
        return {};
    }
    endStream();
    bool byNumber = recnoSlot_ >= 0 && !recnoIsRowid_;
    if (MORLAC_TRY(standOn(byNumber ? kAtNumber : kAt, number))) return {};
    // No record has the number: the cursor stays where it stood (a failed
    // look-up moves nothing), its record read again.
    rowStmt_ = nullptr;
    ++rowGeneration_;
    return pos_.eof() ? Status() : rereadCurrent();
}

bool WorkArea::placedEof() {
    if (!ensurePlaced().ok() || !refreshIfStale().ok()) return true;
    return pos_.eof();
}

bool WorkArea::placedBof() {
    if (!ensurePlaced().ok() || !refreshIfStale().ok()) return true;
    return pos_.bof();
}

bool WorkArea::onRecord() { return !eof(); }

int64_t WorkArea::recNo() {
    // NOTE: past the last row of a query, its count of rows + 1.
    if (query_ && eof()) return recCount() + 1;
    if (eof()) {
        // NOTE: past the last record, as xBase's LASTREC() + 1.
        std::string number = recnoSlot_ >= 0 ? "t." + quoteIdentifier(kRecnoColumn) : "t.rowid";
        engine_.holdSnapshot();
        Result<sqlite3_stmt*> max = engine_.connection().prepare("SELECT max(" + number + ") FROM " + relation_ + " AS t");
        if (!max.ok()) return 1;
        int64_t highest = sqlite3_step(*max) == SQLITE_ROW ? sqlite3_column_int64(*max, 0) : 0;
        sqlite3_reset(*max);
        return highest + 1;
    }
    if (recnoSlot_ >= 0) {
        const Value& number = rowValue(size_t(recnoSlot_));
        if (number.isNumber() && number.asNumber() > 0) return runtime::saturateInt64(number.asNumber());
    }
    return pos_.rowid;
}

int64_t WorkArea::recCount() {
    if (query_) {
        if (queryRows_ < 0) {
            // In the snapshot the query's statement reads, when it still
            // reads it.
            engine_.holdSnapshot();
            Result<int64_t> rows = queryStmt_.stmt ? countLiveRows() : engine_.countRows(relation_);
            queryRows_ = rows.ok() ? *rows : 0;
        }
        return queryRows_;
    }
    Result<int64_t> rows = engine_.storedCount(relation_);
    return rows.ok() ? *rows : 0;
}

}  // namespace morlac::db
