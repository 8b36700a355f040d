// The changes a transaction keeps aside while it waits without the database's write lock, as the engine's transaction_redo.cpp takes and makes them anew, and its waits (sqlite_locks.cpp) hold them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlite_engine.h"

namespace morlac::db {

// A value of a row a transaction kept aside, as SQLite holds it.
struct KeptValueFree {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};
using KeptValues = std::vector<std::unique_ptr<sqlite3_value, KeptValueFree>>;

// The changes a transaction kept aside while it waits without the write
// lock: each row it changed (its columns as factsOf lists them) as it was
// before the transaction and as the transaction left it.
struct SQLiteEngine::KeptWrites {
    struct Row {
        int64_t rowid = 0;
        bool added = false;    // there was no such row before
        bool removed = false;  // there is none after
        KeptValues before;
        KeptValues after;
    };
    struct Table {
        std::string schema;  // main or temp
        std::string name;
        std::vector<std::string> columns;
        std::vector<Row> rows;
    };
    std::vector<Table> tables;
    // The areas' changes of the schema, in their order, made again first.
    std::vector<std::string> schemaChanges;
    bool triggered = false;  // triggers made some of the rows' changes
};

}  // namespace morlac::db
