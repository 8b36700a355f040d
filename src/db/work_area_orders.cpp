// WorkArea's key orders: the index of SQLite's or the table of keys an order walks by, kept up to date with the area's writes, and seeks.
#include "db/work_area.h"

#include <sqlite3.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "db/key_expressions.h"
#include "vm/args.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
using support::Status;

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
    std::optional<std::string> sql;
    std::string table = bareName(relation_);
    std::string index;
    if (order_->sql && !query_) {
        // OPTIMIZATION: a key of fields and literals is written in SQL once
        // a schema (a server's earlier request wrote it), for areas that
        // read the table with that schema's columns.
        AreaService::KnownTable* known = order_->sqlOfColumns ? &engine_.knownTable(relation_) : nullptr;
        if (known && !(known->columnsKnown && known->columns == columns_)) known = nullptr;
        const AreaService::KnownTable::KeySql* kept = nullptr;
        for (size_t i = 0; known && !kept && i < known->keys.size(); ++i)
            if (known->keys[i].text == order_->text) kept = &known->keys[i];
        if (kept) {
            sql = kept->sql;
            index = kept->index;
        } else {
            sql = order_->sql(columns_);
            if (sql && !sql->empty()) {
                index = table + "_ZK_" + hashText(*sql);
                if (known) known->keys.push_back({order_->text, *sql, index});
            }
        }
    }
    if (sql && !sql->empty()) {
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
    pos_.restore(was);
    MORLAC_TRY(std::move(status));
    return was.eof() ? Status() : rereadCurrent();
}

Status WorkArea::updateKeys(int64_t rowid, const std::vector<Value>& values) {
    if (keyTable_.empty() || !order_) return {};
    FieldsRow row([&](std::string_view upper) -> const Value* {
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

// Steps the stream a seek started (with the filter set aside: the key ends
// the search before the filter is asked) to the first record the key finds
// or, with `soft`, of a greater key, that passes the filter.
Result<WorkArea::Reached> WorkArea::seekStream(bool soft) {
    const FilterSetAside aside(*this);
    RecordFilter* filter = aside.filter;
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
    // Not placed yet, the area has no record to leave: the seek places it.
    placing();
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

}  // namespace morlac::db
