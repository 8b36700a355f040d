// SQLiteEngine's transaction redo: the rows its writes change, noted by SQLite's hook before each change; before a wait for a lock, undone and kept aside with the write lock let go; after it, checked and made anew.
#include "db/transaction_redo.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "vm/native.h"

namespace morlac::db {

using support::Error;
using support::Result;
using support::Status;

namespace {

// Whether two values are the same: of one type, and the same number, text
// or bytes.
bool sameValue(sqlite3_value* a, sqlite3_value* b) {
    const int type = sqlite3_value_type(a);
    if (type != sqlite3_value_type(b)) return false;
    switch (type) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_value_int64(a) == sqlite3_value_int64(b);
        case SQLITE_FLOAT: {
            const double x = sqlite3_value_double(a), y = sqlite3_value_double(b);
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        default: {
            const void* p = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
            const void* q = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(b)) : sqlite3_value_blob(b);
            const int bytes = sqlite3_value_bytes(a);
            return bytes == sqlite3_value_bytes(b) && (bytes == 0 || std::memcmp(p, q, size_t(bytes)) == 0);
        }
    }
}

bool sameValues(const KeptValues& a, const KeptValues& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return sameValue(x.get(), y.get()); });
}

// Reads the row of a table's number (the table in its schema, main or
// temp), its `columns` (quoted) in order, into `values`; whether there is one.
Result<bool> readKept(SQLConnection& connection, const std::string& schema, const std::string& table,
                      const std::vector<std::string>& columns, int64_t rowid, KeptValues& values) {
    std::string sql = "SELECT ";
    for (const std::string& column : columns) sql += column + ", ";
    sql += "1 FROM " + schema + "." + quoteIdentifier(table) + " WHERE rowid = ?1";
    sqlite3_stmt* stmt = MORLAC_TRY(connection.prepare(sql));
    sqlite3_bind_int64(stmt, 1, rowid);
    values.clear();
    int rc = sqlite3_step(stmt);
    for (size_t column = 0; rc == SQLITE_ROW && column < columns.size(); ++column) {
        values.emplace_back(sqlite3_value_dup(sqlite3_column_value(stmt, int(column))));
        if (!values.back()) rc = SQLITE_NOMEM;
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Error(sqlite3_errstr(rc));
    return rc == SQLITE_ROW;
}

// The text a query of the table's name (?1) answers first, into `text`
// (empty for none); false when it fails.
bool readText(SQLConnection& connection, const char* sql, const std::string& table, std::string& text) {
    auto stmt = connection.prepare(sql);
    if (!stmt.ok()) return false;
    sqlite3_bind_text(*stmt, 1, table.data(), int(table.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(*stmt);
    const unsigned char* answer = rc == SQLITE_ROW ? sqlite3_column_text(*stmt, 0) : nullptr;
    text = answer ? reinterpret_cast<const char*>(answer) : "";
    sqlite3_reset(*stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

}  // namespace

namespace {

// The savepoint that opens SQLite's transaction for the program's: undoing
// to it keeps the transaction (and the write lock) for the numbers appends
// took (letWritesGo).
constexpr const char* kSavepoint = "SAVEPOINT engine_writes";
constexpr const char* kUndoWrites = "ROLLBACK TO engine_writes";

}  // namespace

Status SQLiteEngine::openWrites(bool patient) {
    Status opened = runControl("BEGIN IMMEDIATE", patient);
    if (opened.ok()) opened = runControl(kSavepoint);
    if (!opened.ok()) {
        if (!sqlite3_get_autocommit(db())) (void)runControl("ROLLBACK");
        return opened;
    }
    txOpen_ = true;
    txSchemas_ = schemaVersions();
    // OPTIMIZATION: the changes are noted by row number alone, and read
    // only when the write lock must go; a session of SQLite's read each
    // table's columns anew at its first change (two statements prepared
    // for each table, every transaction) and copied every row it changed,
    // all under the write lock.
    txTouched_.tables.clear();
    txTouched_.marked = false;
    txTouched_.triggered = false;
    txTouched_.noted = 0;
    txSchemaChanges_.clear();
    txTouched_.countedAt = sqlite3_total_changes64(db());
    sqlite3_preupdate_hook(db(), &SQLiteEngine::noteChange, this);
    txRecording_ = true;
    return {};
}

void SQLiteEngine::endRecording() {
    if (txRecording_ && db()) sqlite3_preupdate_hook(db(), nullptr, nullptr);
    txRecording_ = false;
    txTouched_.tables.clear();
    txSchemaChanges_.clear();
}

Status SQLiteEngine::changeSchema(const std::string& sql) {
    if (!txRecording_) return connection_.exec(sql, {});
    // Noted only where the schema is as the transaction's own changes left
    // it: after raw SQL changed it, nothing of the transaction is made again.
    const bool own = schemaVersions() == txSchemas_;
    changingSchema_ = true;
    Status status = connection_.exec(sql, {});
    changingSchema_ = false;
    if (status.ok() && own) {
        txSchemas_ = schemaVersions();
        txSchemaChanges_.push_back(sql);
    }
    return status;
}

Status AreaService::changeSchema(const std::string& sql) { return engine().changeSchema(sql); }

void SQLiteEngine::noteChange(void* engine, sqlite3* db, int op, const char* database, const char* table,
                              long long before, long long after) {
    auto* self = static_cast<SQLiteEngine*>(engine);
    Touched& touched = self->txTouched_;
    const bool temporary = std::strcmp(database, "temp") == 0;
    if (!temporary && std::strcmp(database, "main") != 0) {
        touched.marked = true;
        return;
    }
    if (sqlite3_strnicmp(table, "sqlite_", 7) == 0) {
        // The appends' counters follow the rows added, which come back
        // with their numbers; the areas' own changes of the schema are made
        // again as they were made.
        if (sqlite3_stricmp(table, "sqlite_sequence") != 0 && !self->changingSchema_) touched.marked = true;
        return;
    }
    if (sqlite3_preupdate_depth(db) > 0) touched.triggered = true;
    ++touched.noted;
    TouchedTable* into = nullptr;
    for (auto it = touched.tables.rbegin(); it != touched.tables.rend() && !into; ++it) {
        if (it->name == table && (it->schema == "temp") == temporary) into = &*it;
    }
    if (!into) {
        into = &touched.tables.emplace_back();
        into->schema = temporary ? "temp" : "main";
        into->name = table;
    }
    auto note = [into](int64_t rowid) {
        if (into->rows.empty() || into->rows.back() != rowid) into->rows.push_back(rowid);
    };
    if (op != SQLITE_INSERT) note(before);
    if (op != SQLITE_DELETE) note(after);
    // A row added, or one given another number, takes that number.
    if (op == SQLITE_INSERT || (op == SQLITE_UPDATE && after != before)) into->added = std::max<int64_t>(into->added, after);
}

const SQLiteEngine::TableFacts& SQLiteEngine::factsOf(const std::string& schema, const std::string& table) {
    // Known under the schemas as the transaction left them (letWritesGo has
    // checked they are the schemas now).
    if (factsSchemas_ != txSchemas_) {
        tableFacts_.clear();
        factsSchemas_ = txSchemas_;
    }
    const std::string qualified = schema + "." + table;
    if (auto known = tableFacts_.find(qualified); known != tableFacts_.end()) return known->second;
    TableFacts& facts = tableFacts_[qualified];
    std::string created;
    if (!readText(connection_, ("SELECT upper(sql) FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ?1").c_str(),
                  table, created) ||
        created.empty() || created.rfind("CREATE VIRTUAL", 0) == 0)
        return facts;
    // A table of rows without row ids (WITHOUT ROWID) has none to select.
    std::string probe = "SELECT rowid FROM " + schema + "." + quoteIdentifier(table) + " LIMIT 0";
    sqlite3_stmt* rowids = nullptr;
    const int prepared = sqlite3_prepare_v2(db(), probe.c_str(), int(probe.size()), &rowids, nullptr);
    sqlite3_finalize(rowids);
    if (prepared != SQLITE_OK) return facts;
    auto columns = connection_.prepare("SELECT name, upper(type), pk, hidden FROM pragma_table_xinfo(?1, '" + schema + "')");
    if (!columns.ok()) return facts;
    sqlite3_bind_text(*columns, 1, table.data(), int(table.size()), SQLITE_TRANSIENT);
    std::vector<std::string> names;
    std::string key;
    int keys = 0;
    bool integerKey = false, plain = true;
    int rc = SQLITE_ROW;
    while (plain && (rc = sqlite3_step(*columns)) == SQLITE_ROW) {
        std::string name = reinterpret_cast<const char*>(sqlite3_column_text(*columns, 0));
        // A generated or hidden column is not written; a column named as
        // the row id hides it.
        plain = sqlite3_column_int(*columns, 3) == 0 && sqlite3_stricmp(name.c_str(), "rowid") != 0 &&
                sqlite3_stricmp(name.c_str(), "oid") != 0 && sqlite3_stricmp(name.c_str(), "_rowid_") != 0;
        if (sqlite3_column_int(*columns, 2) > 0) {
            ++keys;
            key = name;
            integerKey = std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(*columns, 1))) == "INTEGER";
        }
        names.push_back(std::move(name));
    }
    sqlite3_reset(*columns);
    if (!plain || rc != SQLITE_DONE) return facts;
    // The one INTEGER key is the row id's alias, unless the table keeps an
    // index of its key (INTEGER PRIMARY KEY DESC is no alias).
    std::string indexed;
    const bool alias = keys == 1 && integerKey &&
                       readText(connection_,
                                ("SELECT 'pk' FROM pragma_index_list(?1, '" + schema + "') WHERE origin = 'pk'").c_str(),
                                table, indexed) &&
                       indexed.empty();
    for (const std::string& name : names) {
        if (!alias || name != key) facts.columns.push_back(quoteIdentifier(name));
    }
    facts.counted = created.find("AUTOINCREMENT") != std::string::npos;
    facts.redoable = true;
    return facts;
}

Status SQLiteEngine::keepNumbersTo(const std::string& table, int64_t number) {
    for (const char* sql : {"UPDATE main.sqlite_sequence SET seq = ?2 WHERE name = ?1 AND seq < ?2",
                            "INSERT INTO main.sqlite_sequence (name, seq) SELECT ?1, ?2 "
                            "WHERE NOT EXISTS (SELECT 1 FROM main.sqlite_sequence WHERE name = ?1)"}) {
        sqlite3_stmt* keep = MORLAC_TRY(connection_.prepare(sql));
        sqlite3_bind_text(keep, 1, table.data(), int(table.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(keep, 2, number);
        MORLAC_TRY(stepWrite(keep));
        // The counter's row was there.
        if (sqlite3_changes(db()) > 0) break;
    }
    return {};
}

Result<bool> SQLiteEngine::letWritesGo(KeptWrites& kept) {
    if (!txRecording_) return false;
    // The statements the areas stand on go first: a query's copy of the
    // rows it reads is one of the transaction's changes. Should the changes
    // not come back, every area keeps its place.
    notePlaces();
    quiesce();
    // Every change was noted (SQLite counts the changes of the statements
    // that ran; none the hook did not see), and each comes back as made.
    if (txTouched_.marked || sqlite3_db_name(db(), 2)) return false;
    if (sqlite3_total_changes64(db()) - txTouched_.countedAt != txTouched_.noted) return false;
    if (schemaVersions() != txSchemas_) return false;
    if (txTouched_.triggered && !triggersAlone()) return false;
    // (A table the transaction made and dropped again, a query's copy it no
    // longer needs, leaves no rows to make again.)
    std::erase_if(txTouched_.tables, [&](const TouchedTable& table) { return !tableThere(table.schema, table.name); });
    for (const TouchedTable& table : txTouched_.tables) {
        if (!factsOf(table.schema, table.name).redoable) return false;
    }
    kept = KeptWrites{};
    kept.schemaChanges = txSchemaChanges_;
    kept.triggered = txTouched_.triggered;
    std::vector<std::pair<size_t, int64_t>> taken;  // a kept table's place, the highest number its appends took
    for (TouchedTable& table : txTouched_.tables) {
        KeptWrites::Table& into = kept.tables.emplace_back();
        into.schema = table.schema;
        into.name = table.name;
        const TableFacts& facts = factsOf(table.schema, table.name);
        into.columns = facts.columns;
        std::sort(table.rows.begin(), table.rows.end());
        table.rows.erase(std::unique(table.rows.begin(), table.rows.end()), table.rows.end());
        for (int64_t rowid : table.rows) {
            KeptWrites::Row& row = into.rows.emplace_back();
            row.rowid = rowid;
            Result<bool> found = readKept(connection_, into.schema, into.name, into.columns, rowid, row.after);
            if (!found.ok()) return false;
            row.removed = !*found;
        }
        if (table.added >= 0 && table.schema == "main" && facts.counted)
            taken.emplace_back(kept.tables.size() - 1, table.added);
    }
    endRecording();
    txOpen_ = false;
    if (Status undone = runControl(kUndoWrites); !undone.ok()) return loseTransaction(undone.error()).error();
    // Each row as it was before (none, in a table the transaction made);
    // one the transaction left as it was is not made anew.
    for (size_t place = 0; place < kept.tables.size(); ++place) {
        KeptWrites::Table& table = kept.tables[place];
        const bool there = tableThere(table.schema, table.name);
        for (KeptWrites::Row& row : table.rows) {
            row.added = true;
            row.before.clear();
            if (!there) continue;
            Result<bool> found = readKept(connection_, table.schema, table.name, table.columns, row.rowid, row.before);
            if (!found.ok()) return loseTransaction(found.error()).error();
            row.added = !*found;
        }
        std::erase_if(table.rows, [](const KeptWrites::Row& row) {
            return row.added == row.removed && (row.added || sameValues(row.before, row.after));
        });
        if (!there) std::erase_if(taken, [&](const auto& each) { return each.first == place; });
    }
    if (taken.empty()) {
        MORLAC_TRY(runControl("ROLLBACK"));
        return true;
    }
    // NOTE: the numbers appends took stay taken (the table's counter is kept
    // past them), so no other program's append takes one of them while the
    // write lock is let go: the program may hold them already (RECNO).
    // (Should that fail, or the table not count them, an append of another
    // program may take one, and making the changes anew then fails: the
    // transaction is lost.)
    for (const auto& [place, number] : taken) (void)keepNumbersTo(kept.tables[place].name, number);
    if (!runControl("COMMIT").ok()) (void)runControl("ROLLBACK");
    return true;
}

bool SQLiteEngine::tableThere(const std::string& schema, const std::string& table) {
    std::string there;
    return readText(connection_, ("SELECT 't' FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ?1").c_str(),
                    table, there) &&
           !there.empty();
}

bool SQLiteEngine::triggersAlone() {
    std::string found;
    return readText(connection_,
                    "SELECT 'found' FROM temp.sqlite_master WHERE type = 'trigger' AND ?1 = ?1 UNION ALL "
                    "SELECT 'found' FROM main.sqlite_master AS m, pragma_foreign_key_list(m.name) AS f "
                    "WHERE m.type = 'table' AND (f.on_update NOT IN ('NO ACTION', 'RESTRICT') OR "
                    "f.on_delete NOT IN ('NO ACTION', 'RESTRICT')) LIMIT 1",
                    std::string(), found) &&
           found.empty();
}

namespace {

// The connection's triggers off (one more level of SQLite's, kept as it was
// when this goes).
class TriggersOff {
public:
    TriggersOff(sqlite3* db, bool off) : db_(off ? db : nullptr) {
        if (db_) sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &was_);
    }
    ~TriggersOff() {
        if (db_) sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, was_, nullptr);
    }
    TriggersOff(const TriggersOff&) = delete;
    TriggersOff& operator=(const TriggersOff&) = delete;

private:
    sqlite3* db_;
    int was_ = 1;
};

}  // namespace

Status SQLiteEngine::remakeWrites(const KeptWrites& kept) {
    const Error changed("another program changed rows it had written");
    // The areas' changes of the schema, as they were made (their tables of
    // keys and copies, which other programs do not see, among them).
    for (const std::string& sql : kept.schemaChanges) MORLAC_TRY(changeSchema(sql));
    for (const KeptWrites::Table& table : kept.tables) {
        // The schema may have changed meanwhile.
        const TableFacts& facts = factsOf(table.schema, table.name);
        if (!facts.redoable || facts.columns != table.columns) return changed;
    }
    // What triggers changed is among the rows: made again, they stay off.
    TriggersOff triggers(db(), kept.triggered);
    // As SQLite applies a changeset: the foreign keys are checked once all
    // is made.
    MORLAC_TRY(runControl("PRAGMA defer_foreign_keys = ON"));
    // The rows removed first, then the ones changed, then the ones added.
    for (int pass = 0; pass < 3; ++pass) {
        for (const KeptWrites::Table& table : kept.tables) {
            const std::string relation = table.schema + "." + quoteIdentifier(table.name);
            for (const KeptWrites::Row& row : table.rows) {
                if ((pass == 0) != row.removed || (pass == 2) != row.added) continue;
                // The row as it is now: as it was before the transaction (in
                // the columns it changed), or still missing for one it added.
                KeptValues now;
                const bool found =
                    MORLAC_TRY(readKept(connection_, table.schema, table.name, table.columns, row.rowid, now));
                std::vector<size_t> changedColumns;
                for (size_t column = 0; !row.added && !row.removed && column < row.after.size(); ++column) {
                    if (!sameValue(row.before[column].get(), row.after[column].get())) changedColumns.push_back(column);
                }
                bool same = found != row.added;
                for (size_t column = 0; same && !row.added && column < row.before.size(); ++column) {
                    if (row.removed || std::find(changedColumns.begin(), changedColumns.end(), column) !=
                                           changedColumns.end())
                        same = sameValue(now[column].get(), row.before[column].get());
                }
                if (!same) return changed;
                std::string sql;
                if (row.removed) {
                    sql = "DELETE FROM " + relation + " WHERE rowid = ?1";
                } else if (row.added) {
                    sql = "INSERT INTO " + relation + " (rowid";
                    for (const std::string& column : table.columns) sql += ", " + column;
                    sql += ") VALUES (?1";
                    for (size_t i = 0; i < table.columns.size(); ++i) sql += ", ?" + std::to_string(i + 2);
                    sql += ")";
                } else {
                    sql = "UPDATE " + relation + " SET ";
                    for (size_t i = 0; i < changedColumns.size(); ++i) {
                        sql += (i ? ", " : "") + table.columns[changedColumns[i]] + " = ?" + std::to_string(i + 2);
                    }
                    sql += " WHERE rowid = ?1";
                }
                OwnedStmt stmt;
                if (sqlite3_prepare_v2(db(), sql.c_str(), int(sql.size()), &stmt.stmt, nullptr) != SQLITE_OK)
                    return dbError(db());
                sqlite3_bind_int64(stmt.stmt, 1, row.rowid);
                if (row.added) {
                    for (size_t i = 0; i < row.after.size(); ++i) sqlite3_bind_value(stmt.stmt, int(i + 2), row.after[i].get());
                } else if (!row.removed) {
                    for (size_t i = 0; i < changedColumns.size(); ++i) {
                        sqlite3_bind_value(stmt.stmt, int(i + 2), row.after[changedColumns[i]].get());
                    }
                }
                MORLAC_TRY(stepWrite(stmt.stmt, true));
            }
        }
    }
    int pending = 0, highest = 0;
    sqlite3_db_status(db(), SQLITE_DBSTATUS_DEFERRED_FKS, &pending, &highest, 0);
    if (pending > 0) return Error("the rows it had written break a foreign key now");
    return runControl("PRAGMA defer_foreign_keys = OFF");
}

void SQLiteEngine::putWritesAside() {
    auto kept = std::make_shared<KeptWrites>();
    Result<bool> letGo = letWritesGo(*kept);
    if (!letGo.ok() || !*letGo) return;
    aside_ = std::move(kept);
    writesAside_ = true;
}

void SQLiteEngine::resumeAside() {
    writesAside_ = false;
    // A failure loses the transaction: its later writes and its end raise.
    if (std::shared_ptr<KeptWrites> kept = std::exchange(aside_, nullptr)) (void)resumeWrites(*kept);
}

void AreaService::resumeAside() { engine().resumeAside(); }

Status SQLiteEngine::resumeWrites(const KeptWrites& kept) {
    // As a write-back: the changes were made under locks the program holds.
    Status status = openWrites(true);
    if (status.ok()) status = remakeWrites(kept);
    if (status.ok()) return status;
    // Nothing of it may commit now: the transaction is lost.
    return loseTransaction(status.error());
}

Status SQLiteEngine::loseTransaction(const Error& why) {
    if (!sqlite3_get_autocommit(db())) (void)runControl("ROLLBACK");
    txOpen_ = false;
    writesAside_ = false;
    aside_.reset();
    endRecording();
    txLost_ = vm::raiseError(std::string(kTransactionLost) + ": " + why.message());
    rowsChanged();
    return *txLost_;
}

}  // namespace morlac::db
