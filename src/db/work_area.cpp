// WorkArea: the area's columns, the statements it moves with, and the stream a walk steps.
//
// Its other files: work_area_moves.cpp (the moves), work_area_orders.cpp
// (key orders and seeks), query_rows.cpp (a query's rows as they come),
// work_area_fields.cpp (fields, locks and writes).
#include "db/work_area.h"

#include <sqlite3.h>

#include <algorithm>

#include "db/area_texts.h"
#include "db/key_expressions.h"
#include "support/unicode.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
using support::Status;

WorkArea::WorkArea(AreaService& engine, std::string key, std::string table, int number, std::string relation,
                   bool query)
    : engine_(engine),
      key_(std::move(key)),
      table_(std::move(table)),
      relation_(std::move(relation)),
      number_(number),
      query_(query) {
    currentRow_ = std::make_unique<FieldsRow>([this](std::string_view upper) { return keyField(upper); });
}

WorkArea::~WorkArea() {
    listed(false);
    stream_ = {};
    rowStmt_ = nullptr;
    for (OwnedStmt& stmt : statements_) {
        if (stmt.stmt) engine_.connection().give(stmt.release());
    }
}

namespace {

// How a field of a type letter reads its column (see storedKinds_): a
// table's by its type; a query's numbers and logicals (stored as numbers) 0
// for NULL, its other columns "" (its dates come as their texts), and a
// column of no declared type Nil.
StoredKind storedKind(char letter, bool undeclared, bool query) {
    if (query) {
        if (undeclared) return StoredKind::kAny;
        return letter == 'N' || letter == 'L' ? StoredKind::kNumber : StoredKind::kText;
    }
    switch (letter) {
        case 'N': return StoredKind::kNumber;
        case 'D': return StoredKind::kDate;
        case 'L': return StoredKind::kLogical;
        default: return StoredKind::kText;
    }
}


}  // namespace

// ---------------------------------------------------------------------------
// Columns
// ---------------------------------------------------------------------------

Status WorkArea::load(std::vector<ColumnInfo> queryColumns) {
    sqlite3* db = engine_.db();
    if (!db) return Error("sql: database is closed");
    std::vector<ColumnInfo> columns;
    std::vector<char> letters;
    std::vector<char> read;
    bool recnoIsRowid = false;
    const auto typeLetters = [&] {
        letters.reserve(columns.size());
        for (const ColumnInfo& c : columns) letters.push_back(dbGenSQLiteType(c.sqlType).letter[0]);
    };
    if (query_) {
        columns = std::move(queryColumns);
        typeLetters();
    } else if (AreaService::KnownTable& known = engine_.knownTable(relation_); known.columnsKnown) {
        // OPTIMIZATION: read when the table was last opened under the same
        // schema (a server's earlier request), with the fields read then.
        columns = known.columns;
        letters = known.letters;
        recnoIsRowid = known.recnoIsRowid;
        read = known.read;
    } else {
        std::string name = bareName(relation_);
        OwnedStmt info;
        std::string pragma = "PRAGMA table_info(" + quoteIdentifier(name) + ")";
        if (sqlite3_prepare_v2(db, pragma.c_str(), -1, &info.stmt, nullptr) != SQLITE_OK) return dbError(db);
        int rc;
        int keys = 0;
        bool recnoKey = false;
        while ((rc = sqlite3_step(info.stmt)) == SQLITE_ROW) {
            const unsigned char* n = sqlite3_column_text(info.stmt, 1);
            const unsigned char* t = sqlite3_column_text(info.stmt, 2);
            columns.push_back({support::asciiUpperText(n ? reinterpret_cast<const char*>(n) : ""),
                               support::asciiUpperText(t ? reinterpret_cast<const char*>(t) : "")});
            if (sqlite3_column_int(info.stmt, 5) > 0) {
                ++keys;
                recnoKey = columns.back().name == kRecnoColumn && columns.back().sqlType == "INTEGER";
            }
        }
        if (rc != SQLITE_DONE) return dbError(db);
        recnoIsRowid = keys == 1 && recnoKey;
        // A name that is no table is refused with SQLite's words.
        OwnedStmt probe;
        std::string select = "SELECT rowid FROM " + relation_;
        if (columns.empty() || sqlite3_prepare_v2(db, select.c_str(), -1, &probe.stmt, nullptr) != SQLITE_OK) {
            OwnedStmt any;
            std::string all = "SELECT * FROM " + relation_;
            (void)sqlite3_prepare_v2(db, all.c_str(), -1, &any.stmt, nullptr);
            return Error("table " + table_ + " not found: " + sqlite3_errmsg(db));
        }
        typeLetters();
        AreaService::KnownTable& learned = engine_.knownTable(relation_);
        learned.columns = columns;
        learned.letters = letters;
        learned.recnoIsRowid = recnoIsRowid;
        learned.columnsKnown = true;
        learned.read.clear();
    }
    auto sameColumn = [](const ColumnInfo& a, const ColumnInfo& b) { return a.name == b.name && a.sqlType == b.sqlType; };
    if (!columns_.empty() && recnoIsRowid == recnoIsRowid_ &&
        std::equal(columns.begin(), columns.end(), columns_.begin(), columns_.end(), sameColumn))
        return {};  // read again, unchanged
    pause();
    finalizeStatements();
    ++schemaVersion_;
    columns_ = std::move(columns);
    recnoIsRowid_ = recnoIsRowid;
    slots_.clear();
    for (NamedSlot& known : recentSlots_) known = NamedSlot{};
    const size_t n = columns_.size();
    blobSlots_.assign(n, 0);
    textSlots_.assign(n, 0);
    typeLetters_.assign(n, 'C');
    storedKinds_.assign(n, StoredKind::kAny);
    converts_.resize(n);
    convertedTypes_.resize(n);
    allColumns_.clear();
    columnSql_.assign(n, std::string());
    recnoSlot_ = deletedSlot_ = -1;
    for (size_t i = 0; i < n; ++i) {
        const ColumnInfo& c = columns_[i];
        slots_.emplace(c.name, int(i));
        columnSql_[i] = query_ ? "t.c" + std::to_string(i + 1) : "t." + quoteIdentifier(c.name);
        if (!allColumns_.empty()) allColumns_ += ", ";
        allColumns_ += columnSql_[i];
        // The declared type (its letter read once a table): whether it is a date.
        typeLetters_[i] = letters[i];
        storedKinds_[i] = storedKind(typeLetters_[i], c.sqlType.empty(), query_);
        if (query_) continue;  // a query's columns come as stored: a date stays its text
        blobSlots_[i] = contains(c.sqlType, "BLOB");
        textSlots_[i] = typeLetters_[i] != 'D' && textAffinity(c.sqlType);
        if (c.name == kRecnoColumn) recnoSlot_ = int(i);
        if (c.name == kDeletedColumn) deletedSlot_ = int(i);
    }
    // The statements read the deletion mark and the fields the program has
    // read so far (see rowValue).
    wanted_.assign(n, 0);
    if (read.size() == n) wanted_ = std::move(read);
    if (deletedSlot_ >= 0) wanted_[size_t(deletedSlot_)] = 1;
    project();
    values_.assign(n, Value());
    decodedAt_.assign(n, 0);
    ++rowGeneration_;
    loose_.clear();
    overlayChanged();
    return {};
}

// ---------------------------------------------------------------------------
// Statements
// ---------------------------------------------------------------------------

void WorkArea::finalizeStatements() {
    endStream();
    if (rowStmt_) materialize();
    for (OwnedStmt& stmt : statements_) {
        if (stmt.stmt) engine_.connection().give(stmt.release());
    }
}

void WorkArea::project() {
    columnList_.clear();
    columnOf_.assign(columns_.size(), -1);
    int column = 1;
    for (size_t slot = 0; slot < columns_.size(); ++slot) {
        if (!wanted_[slot]) continue;
        if (!columnList_.empty()) columnList_ += ", ";
        columnList_ += columnSql_[slot];
        columnOf_[slot] = column++;
    }
    projected_ = column - 1;
    deletedColumn_ = deletedSlot_ >= 0 ? columnOf_[size_t(deletedSlot_)] : -1;
    projectionChanged_ = false;
}

Result<sqlite3_stmt*> WorkArea::statement(Kind kind) {
    engine_.holdSnapshot();
    if (queryStmt_.stmt) [[unlikely]] {
        // The query's own statement reads on from its first row (again in
        // this snapshot after a lapse); any other way through the rows is
        // through their copy.
        live_ = true;
        if (kind == kTop) return queryStmt_.stmt;
        MORLAC_TRY(copyRows());
    }
    if (copyFailed_) [[unlikely]]
        return *copyFailed_;
    if (projectionChanged_) {
        // Fields read since the statements were made join them.
        finalizeStatements();
        project();
    }
    if (!keyTable_.empty() && kind != kAt && kind != kAtNumber) {
        // Rows other writers added since the keys were last computed join
        // the order.
        uint32_t now = 0;
        if (!keysCounted_ || !engine_.commitCounter(now) || now != keysCommits_) MORLAC_TRY(keyRows());
    }
    if (statements_[kind].stmt) return statements_[kind].stmt;
    MORLAC_TRY(prepareOrder());
    // Deleted records are passed over as the rows come (rowDeleted), not by
    // the statements: every move tests the one mark the same way.
    const bool byKey = !keySql_.empty();
    // The key order's rows come from the table of keys when there is one.
    const std::string rowid = keyTable_.empty() ? "t.rowid" : "k.R";
    const std::string from = keyTable_.empty() || !byKey ? relation_ + " AS t" : keyFrom_;
    const std::string columns = columnList_.empty() ? "" : ", " + columnList_;
    // A key SQLite computes is written once and named where it is read
    // again: a long key then costs one reading as the statement is made.
    const bool named = byKey && keyTable_.empty() && fieldSlot(kKeyName) < 0;
    const std::string select = "SELECT " + rowid + columns + (byKey ? ", " + keySql_ : "") +
                               (named ? " AS " + std::string(kKeyName) : "") + " FROM " + from;
    // One record by its number: from the table alone, the key (when the
    // order has one) beside it.
    std::string keyOfRow;
    if (byKey) {
        keyOfRow = ", " + (keyTable_.empty() ? keySql_
                                             : "(SELECT k.K FROM temp." + quoteIdentifier(keyTable_) +
                                                   " AS k WHERE k.R = t.rowid)");
    }
    const std::string one = "SELECT t.rowid" + columns + keyOfRow + " FROM " + relation_ + " AS t";
    const std::string key = named ? std::string(kKeyName) : keySql_;
    std::string sql;
    switch (kind) {
        case kTop: sql = select + " ORDER BY " + (byKey ? key + ", " : "") + rowid; break;
        case kBottom: sql = select + " ORDER BY " + (byKey ? key + " DESC, " : "") + rowid + " DESC"; break;
        case kNext: sql = select + " WHERE " + rowid + " > ?1 ORDER BY " + rowid; break;
        case kPrevious: sql = select + " WHERE " + rowid + " < ?1 ORDER BY " + rowid + " DESC"; break;
        case kSameAfter: sql = select + " WHERE " + key + " = ?1 AND " + rowid + " > ?2 ORDER BY " + rowid; break;
        case kAfterKey: sql = select + " WHERE " + key + " > ?1 ORDER BY " + key + ", " + rowid; break;
        case kSameBefore:
            sql = select + " WHERE " + key + " = ?1 AND " + rowid + " < ?2 ORDER BY " + rowid + " DESC";
            break;
        case kBeforeKey: sql = select + " WHERE " + key + " < ?1 ORDER BY " + key + " DESC, " + rowid + " DESC"; break;
        case kAt: sql = one + " WHERE t.rowid = ?1"; break;
        case kAtNumber:
            sql = one + " WHERE t." + quoteIdentifier(kRecnoColumn) + " = ?1 ORDER BY t.rowid LIMIT 1";
            break;
        case kSeek: sql = select + " WHERE " + key + " >= ?1 ORDER BY " + key + ", " + rowid; break;
        case kKinds: break;
    }
    // OPTIMIZATION: lent by the connection, which keeps them when the area
    // gives them back (finalizeStatements): a server's next request opening
    // the table again finds them prepared.
    sqlite3_stmt* stmt = MORLAC_TRY(engine_.connection().take(sql));
    statements_[kind].stmt = stmt;
    return stmt;
}

void WorkArea::rebind(const KeyOrder* order, RecordFilter* filter) {
    // A query read from its own statement follows no order and asks no
    // filter: its copy does.
    if (queryStmt_.stmt && (order || (filter && *filter))) (void)copyRows();
    if (!queryStmt_.stmt) {
        pause();
        finalizeStatements();
    }
    if (!keyTable_.empty()) {
        (void)engine_.changeSchema("DROP TABLE IF EXISTS temp." + quoteIdentifier(keyTable_));
        keyTable_.clear();
    }
    order_ = givenOrder_ = order;
    filter_ = filter && *filter ? filter : nullptr;
    keySql_.clear();
    keyFrom_.clear();
    orderReady_ = false;
    pos_.keyKnown = false;
}

const KeyOrder* WorkArea::order() const { return order_; }

void WorkArea::selectedAgain() {
    loose_.clear();
    overlayChanged();
}

void WorkArea::dropTables() {
    // A query's copy of its rows is there once copyRows made it (and let its
    // statement go), unless the copy failed, which dropped it.
    const bool copied = query_ && !queryStmt_.stmt && !copyFailed_;
    if (queryStmt_.stmt) {
        // The query's rows are needed no more: nothing is copied.
        live_ = false;
        endStream();
        rowStmt_ = nullptr;
        sqlite3_finalize(queryStmt_.release());
        listed(false);
    }
    pause();
    if (!keyTable_.empty()) (void)engine_.changeSchema("DROP TABLE IF EXISTS temp." + quoteIdentifier(keyTable_));
    keyTable_.clear();
    if (copied) (void)engine_.changeSchema("DROP TABLE IF EXISTS " + relation_);
}

// ---------------------------------------------------------------------------
// The stream
// ---------------------------------------------------------------------------

void WorkArea::startStream(sqlite3_stmt* stmt, int direction, bool sameKey) {
    if (stream_.stmt && stream_.stmt != stmt) endStream();
    // A query's statement starts from its first row (statement(kTop)).
    if (live_) liveRows_ = 0;
    stream_.stmt = stmt;
    stream_.direction = direction;
    stream_.sameKey = sameKey;
    stream_.counted = engine_.snapshotCommits(stream_.commits);
    listed(true);
}

void WorkArea::endStream() {
    if (stream_.stmt) {
        // Its parameters stay bound: every use binds them all again.
        if (rowStmt_ == stream_.stmt) rowStmt_ = nullptr;
        sqlite3_reset(stream_.stmt);
    }
    stream_ = {};
    // The area stays on the engine's list, which a move mostly puts it back
    // on at once: pause() takes it off.
}

void WorkArea::pause() {
    // A query's rows are copied while the snapshot its statement reads is
    // still there (a failure is kept for the area's next move).
    if (live_) (void)copyRows();
    materialize();
    endStream();
    listed(false);
}

void WorkArea::takeRow(sqlite3_stmt* stmt) {
    rowStmt_ = stmt;
    pos_.set(Position::State::kOnRecord);
    pos_.rowid = live_ ? ++liveRows_ : sqlite3_column_int64(stmt, 0);
    ++rowGeneration_;
    pos_.keyKnown = keyed() && !keySql_.empty();
    if (pos_.keyKnown) pos_.key.read(stmt, keyColumn());
    if (overlay_ || held_.active || insert_.active) overlayChanged();
}

void WorkArea::materialize() {
    if (!rowStmt_) return;
    // The fields the statement read; the others are read by the record's
    // row id when they are asked for.
    for (size_t slot = 0; slot < columns_.size(); ++slot) {
        if (columnOf_[slot] >= 0) (void)rowValue(slot);
    }
    rowStmt_ = nullptr;
}

Result<bool> WorkArea::askFilter(RecordFilter& filter) {
    evaluating_ = true;
    Result<bool> passes = filter();
    evaluating_ = false;
    return passes;
}

WorkArea::Candidate WorkArea::candidate() const {
    return Candidate{pos_, moves_, stream_.stmt};
}

bool WorkArea::Candidate::standsOn(const WorkArea& area) const {
    return area.moves_ == moves && area.stream_.stmt == stream && area.rowStmt_ == stream;
}

Status WorkArea::backTo(const Candidate& candidate) {
    pos_.restore(candidate.position);
    return rereadCurrent();
}

Result<bool> WorkArea::stepStream() {
    // Without a filter every row the statement gives is a live record of
    // the order. With one, its block is asked about each, the cursor on it;
    // none passing leaves the cursor where it stood.
    // Only a filter's candidates move the cursor before a record is found:
    // its place is saved for them.
    std::optional<Position> from;
    if (filter_ && !evaluating_) from = pos_;
    while (stream_.stmt) {
        int rc = sqlite3_step(stream_.stmt);
        if (rc == SQLITE_ROW) {
            if (rowDeleted(stream_.stmt)) continue;
            takeRow(stream_.stmt);
            if (!filter_ || evaluating_) return true;
            const int direction = stream_.direction;
            const Candidate candidate = this->candidate();
            Result<bool> passes = askFilter(*filter_);
            if (!passes.ok()) return passes.error();
            if (!candidate.standsOn(*this)) {
                // The block moved this area, or let go of its statement:
                // the cursor comes back to the candidate.
                MORLAC_TRY(backTo(candidate));
                if (*passes) return !pos_.eof();
                MORLAC_TRY(continueFrom(direction));
                continue;
            }
            if (*passes) return true;
            // The block read fields the statement does not select: the next
            // candidates come from one that does.
            if (projectionChanged_) MORLAC_TRY(continueFrom(direction));
            continue;
        }
        if (rc != SQLITE_DONE) {
            Error error = dbError(engine_.db());
            endStream();
            return error;
        }
        if (stream_.sameKey) {
            // The key's own records are done: those of the next keys follow
            // (every record of the phase has the key it began from).
            KeyValue key = pos_.key;
            int direction = stream_.direction;
            endStream();
            sqlite3_stmt* next = MORLAC_TRY(statement(direction > 0 ? kAfterKey : kBeforeKey));
            key.bind(next, 1, SQLITE_TRANSIENT);
            startStream(next, direction, false);
            continue;
        }
        endStream();
        rowStmt_ = nullptr;
        if (from) pos_.restore(std::move(*from));
        ++rowGeneration_;
        return false;
    }
    return false;
}

Status WorkArea::readRowKey() {
    // The record's key, read with the record.
    rowStmt_ = nullptr;
    sqlite3_stmt* at = MORLAC_TRY(statement(kAt));
    sqlite3_bind_int64(at, 1, pos_.rowid);
    int rc = sqlite3_step(at);
    if (rc == SQLITE_ROW) {
        pos_.key.read(at, keyColumn());
    } else {
        pos_.key = KeyValue();
    }
    sqlite3_reset(at);
    pos_.keyKnown = true;
    return {};
}

void WorkArea::notePlace() {
    if (pos_.eof() || pos_.removed() || pos_.keyKnown || !keyed() || keySql_.empty()) return;
    (void)readRowKey();
}

Status WorkArea::continueFrom(int direction) {
    endStream();
    if (pos_.eof()) {
        // From past the end only back: the last record on.
        if (direction > 0) return {};
        sqlite3_stmt* bottom = MORLAC_TRY(statement(kBottom));
        startStream(bottom, -1, false);
        return {};
    }
    MORLAC_TRY(prepareOrder());
    if (!keyed() || keySql_.empty()) {
        sqlite3_stmt* next = MORLAC_TRY(statement(direction > 0 ? kNext : kPrevious));
        sqlite3_bind_int64(next, 1, pos_.rowid);
        startStream(next, direction, false);
        return {};
    }
    if (!pos_.keyKnown) MORLAC_TRY(readRowKey());
    sqlite3_stmt* same = MORLAC_TRY(statement(direction > 0 ? kSameAfter : kSameBefore));
    pos_.key.bind(same, 1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(same, 2, pos_.rowid);
    startStream(same, direction, true);
    return {};
}

Result<bool> WorkArea::moveOne(int direction) {
    uint32_t now = 0;
    // Going on with the statement the cursor stands on, while nothing was
    // committed since it began (else the move asks again from here, and sees
    // what was committed).
    // A query's statement goes on in the snapshot it began in whatever was
    // committed since: its rows are the query's answer as it began.
    bool goesOn = stream_.stmt && stream_.direction == direction && rowStmt_ == stream_.stmt &&
                  (live_ || (stream_.counted && !projectionChanged_ && engine_.commitCounter(now) &&
                             now == stream_.commits && !engine_.snapshotCopied()));
    if (goesOn && !filter_) {
        int rc;
        while ((rc = sqlite3_step(stream_.stmt)) == SQLITE_ROW) {
            if (rowDeleted(stream_.stmt)) continue;
            takeRow(stream_.stmt);
            return true;
        }
        sqlite3_reset(stream_.stmt);
        if (rc != SQLITE_DONE) return dbError(engine_.db());
        // A query's statement, which starts at its first row, went through
        // them all: their count is known (RECNO at EOF asks for it).
        if (live_ && direction > 0) queryRows_ = liveRows_;
        if (!stream_.sameKey) {
            // Past the statement's end: other writers commit nothing while
            // the counter stands.
            endStream();
            rowStmt_ = nullptr;
            ++rowGeneration_;
            if (direction < 0 || live_ || (engine_.commitCounter(now) && now == stream_.commits)) return false;
            MORLAC_TRY(continueFrom(direction));
            return stepStream();
        }
        // The key's own records are done: those of the next keys follow.
        rowStmt_ = nullptr;
        ++rowGeneration_;
        sqlite3_stmt* next = MORLAC_TRY(statement(direction > 0 ? kAfterKey : kBeforeKey));
        pos_.key.bind(next, 1, SQLITE_TRANSIENT);
        startStream(next, direction, false);
        if (MORLAC_TRY(stepStream())) return true;
        return false;
    }
    if (!goesOn) MORLAC_TRY(continueFrom(direction));
    const bool counted = stream_.counted;
    const uint32_t began = stream_.commits;
    if (MORLAC_TRY(stepStream())) return true;
    if (direction > 0 && !live_ && (!counted || !engine_.commitCounter(now) || now != began)) {
        // Past the statement's end: rows committed since it began may follow.
        MORLAC_TRY(continueFrom(direction));
        if (MORLAC_TRY(stepStream())) return true;
    }
    return false;
}

}  // namespace morlac::db
