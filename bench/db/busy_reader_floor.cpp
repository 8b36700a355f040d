// The floor of bench/db/busy_readers.py: a reader of the same table through
// the sqlite3 C API, as a program that uses SQLite directly reads it, until
// the file <stop> exists. Each look-up is one prepared statement bound,
// stepped once and reset (a read transaction of its own); a walk is one
// statement stepped through every row, then started again.
// Usage: busy_reader_floor <database> <walk|goto|seek> <rows> <ready file> <stop file>
// Prints the reads it made (records walked, or look-ups) and how many of
// them found the record they looked for.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long long seed = 12345;

long long nextRandom() {
    seed = seed * 48271 % 2147483647;
    return seed;
}

// The key SQL of the order's index the benchmark's set-up made (the
// engine's own): a seek names it so, or SQLite would not use the index.
std::string orderKey(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    std::string sql;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'SA1' "
                           "AND name LIKE 'SA1^_ZK^_%' ESCAPE '^'", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    const size_t open = sql.find('(');
    const size_t close = sql.rfind(')');
    return open == std::string::npos || close == std::string::npos ? "A1_COD" : sql.substr(open + 1, close - open - 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: busy_reader_floor <database> <walk|goto|seek> <rows> <ready> <stop>\n");
        return 2;
    }
    const std::string kind = argv[2];
    const long long rows = std::atoll(argv[3]);
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
    sqlite3_busy_timeout(db, 5000);
    const std::string key = orderKey(db);
    std::string sql = "SELECT t.rowid, t.D_E_L_E_T_, t.A1_COD FROM SA1 AS t";
    if (kind == "goto") sql += " WHERE t.rowid = ?1";
    if (kind == "seek") sql += " WHERE " + key + " >= ?1 ORDER BY " + key + ", t.rowid";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    if (FILE* ready = std::fopen(argv[4], "w")) std::fclose(ready);
    long long reads = 0, found = 0;
    for (long long turn = 0; turn % 200 != 0 || ::access(argv[5], F_OK) != 0; ++turn) {
        if (kind == "walk") {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                ++reads;
                if (sqlite3_column_bytes(stmt, 2) > 0) ++found;
            }
        } else {
            char code[16];
            const long long record = nextRandom() % rows + 1;
            if (kind == "goto") {
                sqlite3_bind_int64(stmt, 1, record);
            } else {
                std::snprintf(code, sizeof code, "%06lld", record);
                sqlite3_bind_text(stmt, 1, code, -1, SQLITE_STATIC);
            }
            ++reads;
            if (sqlite3_step(stmt) == SQLITE_ROW) {
                const auto* at = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
                if (kind == "goto" ? at != nullptr : at && std::strcmp(at, code) == 0) ++found;
            }
        }
        sqlite3_reset(stmt);
    }
    std::printf("%lld %lld\n", reads, found);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return 0;
}
