// A query's area: its rows read from the query's own statement as the cursor moves on from the first, and copied (a temporary table numbered by place) once something needs rows it has passed.
#include "db/work_area.h"

#include <sqlite3.h>

#include <string>

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;
using support::Status;

void WorkArea::streamQuery(sqlite3_stmt* query) {
    queryStmt_.stmt = query;
    live_ = true;
    // The statement's columns are the area's, in order, each read from the
    // row the statement stands on when the program first asks for it.
    wanted_.assign(columns_.size(), 1);
    for (size_t slot = 0; slot < columns_.size(); ++slot) columnOf_[slot] = int(slot);
}

void WorkArea::lapse() {
    if (!live_) return;
    materialize();
    endStream();
    sqlite3_reset(queryStmt_.stmt);
    live_ = false;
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

}  // namespace morlac::db
