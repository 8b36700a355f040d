// WorkArea: the area's columns, the statements it moves with, its key order, and its moves.
#include "db/work_area.h"

#include <sqlite3.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "db/area_texts.h"
#include "db/key_expressions.h"
#include "db/stored_columns.h"
#include "support/unicode.h"
#include "vm/args.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
using support::Status;

KeyValue KeyValue::of(const Value& raw) {
    KeyValue key;
    key.assign(raw);
    return key;
}

void KeyValue::assign(const Value& raw) {
    const Value& v = raw.deref();
    number = v.isNumber();
    if (number) {
        value = v.asNumber();
    } else if (v.isString()) {
        text.assign(v.stringView());
    } else {
        text = KeyExpression::keyText(v);
    }
}

void KeyValue::bind(sqlite3_stmt* stmt, int index, sqlite3_destructor_type destructor) const {
    if (number) {
        sqlite3_bind_double(stmt, index, value);
    } else {
        sqlite3_bind_text64(stmt, index, text.data(), text.size(), destructor, SQLITE_UTF8);
    }
}

void KeyValue::read(sqlite3_stmt* stmt, int column) {
    sqlite3_value* key = sqlite3_column_value(stmt, column);
    const int type = sqlite3_value_type(key);
    number = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    if (number) {
        value = sqlite3_value_double(key);
        return;
    }
    const unsigned char* chars = sqlite3_value_text(key);
    text.assign(chars ? reinterpret_cast<const char*>(chars) : "", size_t(sqlite3_value_bytes(key)));
}

bool KeyValue::above(KeyValue& next) const {
    if (number) {
        next = KeyValue{true, std::nextafter(value, HUGE_VAL), {}};
        return true;
    }
    // The texts that begin with this one lie below its last byte raised
    // by one (after the bytes 0xFF at its end are dropped).
    std::string bound = text;
    while (!bound.empty() && static_cast<unsigned char>(bound.back()) == 0xFF) bound.pop_back();
    if (bound.empty()) return false;
    bound.back() = char(static_cast<unsigned char>(bound.back()) + 1);
    next = ofText(bound);
    return true;
}

namespace {

// The fields of the row a key is computed over: the area's current record.
class AreaRow final : public KeyRow {
public:
    explicit AreaRow(std::function<const Value*(std::string_view)> field) : field_(std::move(field)) {}
    const Value* field(std::string_view upperName) override { return field_(upperName); }

private:
    std::function<const Value*(std::string_view)> field_;
};

}  // namespace

WorkArea::WorkArea(AreaService& engine, std::string key, std::string table, int number, std::string relation,
                   bool query)
    : engine_(engine),
      key_(std::move(key)),
      table_(std::move(table)),
      relation_(std::move(relation)),
      number_(number),
      query_(query) {
    currentRow_ = std::make_unique<AreaRow>([this](std::string_view upper) { return keyField(upper); });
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

// The bare table name of a relation as the area names it ("SB1" for "SB1",
// zelvo_q_1 for temp."zelvo_q_1").
std::string bareName(std::string_view relation) {
    size_t quote = relation.find('"');
    if (quote == std::string_view::npos) return std::string(relation);
    std::string_view inner = relation.substr(quote + 1);
    return std::string(inner.substr(0, inner.rfind('"')));
}

}  // namespace

// ---------------------------------------------------------------------------
// Columns
// ---------------------------------------------------------------------------

Status WorkArea::load(std::vector<ColumnInfo> queryColumns) {
    sqlite3* db = engine_.db();
    if (!db) return Error("sql: database is closed");
    std::vector<ColumnInfo> columns;
    bool recnoIsRowid = false;
    if (query_) {
        columns = std::move(queryColumns);
    } else if (AreaService::KnownTable& known = engine_.knownTable(relation_); known.columnsKnown) {
        // OPTIMIZATION: read when the table was last opened under the same
        // schema (a server's earlier request).
        columns = known.columns;
        recnoIsRowid = known.recnoIsRowid;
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
        AreaService::KnownTable& learned = engine_.knownTable(relation_);
        learned.columns = columns;
        learned.recnoIsRowid = recnoIsRowid;
        learned.columnsKnown = true;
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
        // The declared type read once: its letter and whether it is a date.
        typeLetters_[i] = dbGenSQLiteType(c.sqlType).letter[0];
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
    if (deletedSlot_ >= 0) wanted_[size_t(deletedSlot_)] = 1;
    project();
    values_.assign(n, Value());
    decodedAt_.assign(n, 0);
    ++rowGeneration_;
    loose_.clear();
    overlayChanged();
    return {};
}

void WorkArea::streamQuery(sqlite3_stmt* query) {
    queryStmt_.stmt = query;
    live_ = true;
    // The statement's columns are the area's, in order, each read from the
    // row the statement stands on when the program first asks for it.
    wanted_.assign(columns_.size(), 1);
    for (size_t slot = 0; slot < columns_.size(); ++slot) columnOf_[slot] = int(slot);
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

namespace {

// FNV-1a of a text, as 16 hex digits: the name of an index of a key.
std::string hashText(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016" PRIx64, hash);
    return digits;
}

}  // namespace

// The key order made ready: an index of SQLite's over the key's SQL, when
// the key can be written in SQL and the index made (it stays in the
// database, as an xBase index stays beside its table); otherwise a table of
// keys of the connection's own.
Status WorkArea::prepareOrder() {
    if (orderReady_) return {};
    orderReady_ = true;
    keySql_.clear();
    keyFrom_.clear();
    if (!order_) return {};
    // A query's copy names its columns by place: its keys are the
    // program's to compute.
    std::optional<std::string> sql = order_->sql && !query_ ? order_->sql(columns_) : std::nullopt;
    if (sql && !sql->empty()) {
        std::string table = bareName(relation_);
        std::string index = table + "_ZK_" + hashText(*sql);
        // An index another program (or an earlier order) made serves as it
        // stands: nothing is written, and the other areas keep their walks.
        if (hasIndex(index)) {
            keySql_ = *sql;
            return {};
        }
        engine_.quiesce();
        std::string create = "CREATE INDEX IF NOT EXISTS " + quoteIdentifier(index) + " ON " + quoteIdentifier(table) +
                             " (" + *sql + ")";
        if (engine_.changeSchema(create).ok()) {
            keySql_ = *sql;
            return {};
        }
    }
    Status built = buildKeyTable();
    // Without an order the area can follow: natural order, and the error.
    if (!built.ok()) order_ = nullptr;
    return built;
}

bool WorkArea::hasIndex(const std::string& name) {
    // OPTIMIZATION: an index found under the same schema is there still.
    AreaService::KnownTable& known = engine_.knownTable(relation_);
    if (std::find(known.indexes.begin(), known.indexes.end(), name) != known.indexes.end()) return true;
    auto stmt = engine_.connection().prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
    if (!stmt.ok()) return false;
    sqlite3_bind_text64(*stmt, 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    const bool found = sqlite3_step(*stmt) == SQLITE_ROW;
    sqlite3_reset(*stmt);
    if (found) known.indexes.push_back(name);
    return found;
}

Status WorkArea::buildKeyTable() {
    if (!engine_.db()) return Error("sql: database is closed");
    engine_.quiesce();
    std::string name = engine_.tempName("zelvo_k_");
    // One key a row, found by the row's id (its own: a change to it is one
    // a transaction notes, see SQLiteEngine::noteChange), walked in order
    // of key and row id by the index.
    MORLAC_TRY(engine_.changeSchema("CREATE TEMP TABLE " + quoteIdentifier(name) +
                                    " (R INTEGER PRIMARY KEY, K NOT NULL); CREATE INDEX temp." +
                                    quoteIdentifier(name + "_K") + " ON " + quoteIdentifier(name) + " (K, R)"));
    keyTable_ = name;
    keyFrom_ = "temp." + quoteIdentifier(name) + " AS k CROSS JOIN " + relation_ + " AS t ON t.rowid = k.R";
    keySql_ = "k.K";
    keyedUpTo_ = 0;
    Status keyed = keyRows();
    if (!keyed.ok()) {
        (void)engine_.changeSchema("DROP TABLE IF EXISTS temp." + quoteIdentifier(name));
        keyTable_.clear();
        keyFrom_.clear();
        keySql_.clear();
    }
    return keyed;
}

// The keys of the rows above keyedUpTo_ (all of them at first; later the
// rows other writers added), each computed with the cursor on its row (the
// key's functions may read the area's fields), deleted ones too; the cursor
// comes back after.
Status WorkArea::keyRows() {
    sqlite3* db = engine_.db();
    if (!db) return Error("sql: database is closed");
    engine_.quiesce();
    keysCounted_ = engine_.commitCounter(keysCommits_);
    const Position was = pos_;
    OwnedStmt scan;
    // Every field is read from the scan: the key may read any.
    std::string all = "SELECT t.rowid" + std::string(allColumns_.empty() ? "" : ", " + allColumns_) + " FROM " +
                      relation_ + " AS t WHERE t.rowid > ? ORDER BY t.rowid";
    const std::vector<int> projection = columnOf_;
    const int projected = projected_;
    for (size_t slot = 0; slot < columnOf_.size(); ++slot) columnOf_[slot] = int(slot) + 1;
    projected_ = int(columns_.size());
    OwnedStmt insert;
    std::string add = "INSERT OR REPLACE INTO temp." + quoteIdentifier(keyTable_) + " (K, R) VALUES (?, ?)";
    Status status;
    if (sqlite3_prepare_v2(db, all.c_str(), -1, &scan.stmt, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, add.c_str(), -1, &insert.stmt, nullptr) != SQLITE_OK) {
        status = dbError(db);
    } else {
        sqlite3_bind_int64(scan.stmt, 1, keyedUpTo_);
    }
    KeyRow& row = currentRow();
    evaluating_ = true;
    int rc = SQLITE_DONE;
    while (status.ok() && (rc = sqlite3_step(scan.stmt)) == SQLITE_ROW) {
        takeRow(scan.stmt);
        Result<KeyValue> key = order_->evaluate(row);
        if (!key.ok()) {
            status = key.error();
            break;
        }
        key->bind(insert.stmt, 1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert.stmt, 2, pos_.rowid);
        int added = sqlite3_step(insert.stmt);
        sqlite3_reset(insert.stmt);
        if (added != SQLITE_DONE) status = dbError(db);
        keyedUpTo_ = std::max(keyedUpTo_, pos_.rowid);
    }
    if (status.ok() && rc != SQLITE_DONE) status = dbError(db);
    evaluating_ = false;
    rowStmt_ = nullptr;
    ++rowGeneration_;
    columnOf_ = projection;
    projected_ = projected;
    pos_ = was;
    MORLAC_TRY(std::move(status));
    return was.eof() ? Status() : rereadCurrent();
}

Status WorkArea::updateKeys(int64_t rowid, const std::vector<Value>& values) {
    if (keyTable_.empty() || !order_) return {};
    AreaRow row([&](std::string_view upper) -> const Value* {
        int slot = fieldSlot(upper);
        if (slot < 0 || size_t(slot) >= values.size()) return nullptr;
        return keyValueOf(size_t(slot), values[size_t(slot)]);
    });
    evaluating_ = true;
    Result<KeyValue> key = order_->evaluate(row);
    evaluating_ = false;
    if (!key.ok()) return key.error();
    std::string table = "temp." + quoteIdentifier(keyTable_);
    std::vector<Value> args{Value::number(double(rowid))};
    MORLAC_TRY(engine_.connection().exec("DELETE FROM " + table + " WHERE R = ?", args));
    Value keyValue = key->number ? Value::number(key->value) : runtime::newString(key->text);
    std::vector<Value> pair{std::move(keyValue), Value::number(double(rowid))};
    return engine_.connection().exec("INSERT OR REPLACE INTO " + table + " (K, R) VALUES (?, ?)", pair);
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

void WorkArea::lapse() {
    if (!live_) return;
    materialize();
    endStream();
    sqlite3_reset(queryStmt_.stmt);
    live_ = false;
    listed(false);
}

void WorkArea::pause() {
    // A query's rows are copied while the snapshot its statement reads is
    // still there (a failure is kept for the area's next move).
    if (live_) (void)copyRows();
    materialize();
    endStream();
    listed(false);
}

// OPTIMIZATION: a query's area opens on its statement's first row and
// walks on as the statement steps, with no copy; the copy waits for what
// needs it (see copyRows), and a count (RECCOUNT, LASTREC) runs the query
// once more without copying.
Status WorkArea::copyRows() {
    if (!queryStmt_.stmt) return {};
    live_ = false;
    // The current row's fields before the statement starts again.
    materialize();
    sqlite3_stmt* query = queryStmt_.release();
    if (stream_.stmt == query) endStream();
    sqlite3_reset(query);
    sqlite3* db = engine_.db();
    // Its columns are named by place (a query's names may repeat) and take
    // no affinity, so every value stays as the query gave it; the row ids
    // are the places.
    const size_t count = columns_.size();
    std::string name = quoteIdentifier(bareName(relation_));
    std::string create = "CREATE TEMP TABLE " + name + " (";
    std::string insert = "INSERT INTO " + relation_ + " VALUES (";
    for (size_t i = 0; i < count; ++i) {
        create += (i ? ", c" : "c") + std::to_string(i + 1);
        insert += i ? ", ?" : "?";
    }
    create += ")";
    insert += ")";
    Status status = engine_.changeSchema(create);
    if (status.ok()) {
        OwnedStmt add;
        int rc = sqlite3_prepare_v2(db, insert.c_str(), -1, &add.stmt, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(query)) == SQLITE_ROW) {
            for (size_t i = 0; i < count; ++i) sqlite3_bind_value(add.stmt, int(i + 1), sqlite3_column_value(query, int(i)));
            rc = sqlite3_step(add.stmt);
            sqlite3_reset(add.stmt);
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        if (rc != SQLITE_DONE) status = dbError(db);
    }
    sqlite3_finalize(query);
    // Every column comes from the copy's statements from now on.
    wanted_.assign(count, 1);
    project();
    if (!status.ok()) {
        (void)engine_.changeSchema("DROP TABLE IF EXISTS " + relation_);
        copyFailed_ = status.error();
    }
    return status;
}

Result<int64_t> WorkArea::countLiveRows() {
    sqlite3* db = engine_.db();
    OwnedStmt again;
    if (sqlite3_prepare_v2(db, sqlite3_sql(queryStmt_.stmt), -1, &again.stmt, nullptr) != SQLITE_OK)
        return dbError(db);
    int64_t rows = 0;
    int rc;
    while ((rc = sqlite3_step(again.stmt)) == SQLITE_ROW) ++rows;
    if (rc != SQLITE_DONE) return dbError(db);
    return rows;
}

void WorkArea::takeRow(sqlite3_stmt* stmt) {
    rowStmt_ = stmt;
    pos_.state = Position::State::kOnRecord;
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
    pos_ = candidate.position;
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
        if (from) pos_ = std::move(*from);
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

// ---------------------------------------------------------------------------
// Moves
// ---------------------------------------------------------------------------

Status WorkArea::place() { return goTop(); }

Status WorkArea::refresh() {
    stale_ = false;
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
    pos_.state = Position::State::kAtEnd;
    pos_.rowid = 0;
    pos_.keyKnown = false;
    ++rowGeneration_;
    overlayChanged();
}

void WorkArea::setEmpty() {
    setEof();
    pos_.state = Position::State::kEmpty;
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
    const Position::State was = pos_.state;
    if (MORLAC_TRY(standOn(kAt, pos_.rowid))) {
        // Still on the first record after a move back past it.
        if (was == Position::State::kAtFirst) pos_.state = was;
    } else {
        // A record removed meanwhile (raw SQL, another program, a rollback)
        // leaves the cursor where it stood: the next move goes on from there.
        pos_.state = Position::State::kRemoved;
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
    uint32_t now = 0;
    if (stale_ || pos_.eof() || insert_.active || loose_.active || filter_ || projectionChanged_ || !stream_.stmt ||
        stream_.direction <= 0 || rowStmt_ != stream_.stmt || !stream_.counted || !engine_.commitCounter(now) ||
        now != stream_.commits || engine_.snapshotCopied())
        return false;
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
        if (pos_.state == Position::State::kOnRecord) pos_.state = Position::State::kAtFirst;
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
        pos_.state = Position::State::kOnRecord;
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

// Steps the stream a seek started (with the filter set aside: the key ends
// the search before the filter is asked) to the first record the key finds
// or, with `soft`, of a greater key, that passes the filter.
Result<WorkArea::Reached> WorkArea::seekStream(bool soft) {
    RecordFilter* filter = std::exchange(filter_, nullptr);
    struct Restore {
        WorkArea& area;
        RecordFilter* filter;
        ~Restore() { area.filter_ = filter; }
    } restore{*this, filter};
    const int direction = stream_.direction;
    while (MORLAC_TRY(stepStream())) {
        const bool found = pos_.key.found(seekKey_);
        if (!found && !soft) break;
        if (!filter || evaluating_) return found ? Reached::kFound : Reached::kGreater;
        const Candidate candidate = this->candidate();
        const bool passes = MORLAC_TRY(askFilter(*filter));
        if (!candidate.standsOn(*this)) {
            MORLAC_TRY(backTo(candidate));
            if (!passes) MORLAC_TRY(continueFrom(direction));
        }
        if (passes && !pos_.eof()) return found ? Reached::kFound : Reached::kGreater;
    }
    return Reached::kNothing;
}

Result<bool> WorkArea::seek(const Value& wanted, bool soft, bool last) {
    MORLAC_TRY(ensurePlaced());
    MORLAC_TRY(refreshIfStale());
    MORLAC_TRY(leaveRecord());
    endStream();
    found_ = false;
    MORLAC_TRY(prepareOrder());
    if (keyed() && !keySql_.empty()) {
        // NOTE: with a key order, a seek finds the first record in key order
        // whose key begins with the text (or equals the number), and a failed
        // seek goes to end of file, as an xBase index does.
        // The statements read the key from the area's own copy, which only
        // the next seek changes (after ending the stream).
        seekKey_.assign(wanted);
        if (last) {
            // Back from the first key above every one the key finds.
            KeyValue above;
            const bool bounded = seekKey_.above(above);
            sqlite3_stmt* back = MORLAC_TRY(statement(bounded ? kBeforeKey : kBottom));
            if (bounded) above.bind(back, 1, SQLITE_TRANSIENT);
            startStream(back, -1, false);
            if (MORLAC_TRY(seekStream(false)) == Reached::kFound) {
                found_ = true;
                settle();
                return true;
            }
            if (!soft) {
                setEof();
                return false;
            }
        }
        sqlite3_stmt* from = MORLAC_TRY(statement(kSeek));
        seekKey_.bind(from, 1, SQLITE_STATIC);
        startStream(from, +1, false);
        const Reached reached = MORLAC_TRY(seekStream(soft));
        if (reached == Reached::kNothing) {
            setEof();
            return false;
        }
        found_ = reached == Reached::kFound;
        settle();
        return found_;
    }
    // Without a key: the first live record (passing the filter) with a field
    // that prints as the value.
    vm::TextArg text(wanted);
    const std::string_view key = text.view();
    sqlite3_stmt* top = MORLAC_TRY(statement(kTop));
    startStream(top, +1, false);
    while (MORLAC_TRY(stepStream())) {
        bool match = false;
        for (size_t slot = 0; slot < columns_.size() && !match; ++slot) {
            const Value& v = rowValue(slot);
            match = v.isString() ? v.stringView() == key : v.string() == key;
        }
        if (match) {
            found_ = true;
            settle();
            return true;
        }
        // Every field is compared: the next records come from a statement
        // that selects them all.
        if (projectionChanged_) MORLAC_TRY(continueFrom(+1));
    }
    setEof();
    return false;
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
