// The floor of the work-area benchmark: the same work as workarea.prw through
// the sqlite3 C API alone, on a database opened with the engine's settings.
// Usage: sqlite_floor <database path>. Prints "phase seconds" lines.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string keyOf(long long n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%010lld", n);
    return buf;
}

// Every row a query gives, the sum of one of its columns.
long long sumOf(sqlite3* db, const char* sql, int column) {
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &scan, nullptr);
    long long sum = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) sum += sqlite3_column_int64(scan, column);
    sqlite3_finalize(scan);
    return sum;
}

// An index made, then `count` look-ups through a statement of one
// parameter: `bind(stmt, i)` binds the i-th one, `found(stmt)` tells whether
// the row it gave is the one sought. How many were found.
template <class Bind, class Found>
int lookups(sqlite3* db, const char* index, const char* sql, int count, Bind bind, Found found) {
    sqlite3_exec(db, index, nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    int hits = 0;
    for (int i = 1; i <= count; ++i) {
        bind(stmt, i);
        if (sqlite3_step(stmt) == SQLITE_ROW && found(stmt)) ++hits;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return hits;
}

bool check(sqlite3* db, int rc, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sqlite_floor <database>\n");
        return 2;
    }
    const int records = 100000, seeks = 10000;
    sqlite3* db = nullptr;
    if (!check(db, sqlite3_open(argv[1], &db), "open")) return 1;
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;"
                 "CREATE TABLE BENCH (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ',"
                 " B_KEY TEXT, B_VAL INTEGER)",
                 nullptr, nullptr, nullptr);

    // One autocommit INSERT per record, as a program's DBAPPEND commits each.
    auto t = std::chrono::steady_clock::now();
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO BENCH (D_E_L_E_T_, B_KEY, B_VAL) VALUES (' ', ?, ?)", -1, &insert, nullptr);
    for (int i = 1; i <= records; ++i) {
        std::string key = keyOf((static_cast<long long>(i) * 7919) % 100003);
        sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, i);
        if (!check(db, sqlite3_step(insert), "insert")) return 1;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    std::printf("append %.3f\n", since(t));

    // Read every row back in row-id order and sum a field.
    t = std::chrono::steady_clock::now();
    long long sum = sumOf(db, "SELECT * FROM BENCH", 3);
    std::printf("select+skip %.3f\n", since(t));

    // An index on the key, then point lookups by key prefix.
    t = std::chrono::steady_clock::now();
    int found = lookups(
        db, "CREATE INDEX BENCH_KEY ON BENCH (B_KEY)",
        "SELECT R_E_C_N_O_ FROM BENCH WHERE B_KEY >= ? ORDER BY B_KEY LIMIT 1", seeks,
        [](sqlite3_stmt* seek, int i) {
            std::string key = keyOf((static_cast<long long>(i) * 10 * 7919) % 100003);
            sqlite3_bind_text(seek, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        },
        [](sqlite3_stmt*) { return true; });
    std::printf("seek %.3f\n", since(t));

    // Every row again, in the key's order through its index.
    t = std::chrono::steady_clock::now();
    long long keySum = sumOf(db, "SELECT B_VAL FROM BENCH ORDER BY B_KEY, rowid", 0);
    std::printf("keywalk %.3f\n", since(t));

    // An index on the number, then point lookups of numbers.
    t = std::chrono::steady_clock::now();
    auto wanted = [&](int i) { return double((static_cast<long long>(i) * 7919) % records + 1); };
    int last = 0;
    int numFound = lookups(
        db, "CREATE INDEX BENCH_VAL ON BENCH (B_VAL)",
        "SELECT B_VAL FROM BENCH WHERE B_VAL >= ? ORDER BY B_VAL LIMIT 1", seeks,
        [&](sqlite3_stmt* number, int i) { sqlite3_bind_double(number, 1, wanted(last = i)); },
        [&](sqlite3_stmt* number) { return sqlite3_column_double(number, 0) == wanted(last); });
    std::printf("numseek %.3f\n", since(t));
    std::printf("checksum %lld %d %lld %d\n", sum, found, keySum, numFound);
    sqlite3_close(db);
    return 0;
}
