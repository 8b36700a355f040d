// The floor of the scale benchmark's look-ups: bench/db/scale.prw's DbGoTo,
// DbSeek and DbSeek of a number, each as one prepared statement of the
// sqlite3 C API bound, stepped and reset per look-up, on a copy of the same
// file; and its queries with a blank literal, a look-up as a statement of
// its own text (prepared, stepped and finalized, as the program's embedded
// query is) and a walk as one statement stepped. The records, codes and
// prices come from the same Lehmer generator.
// Usage: lookup_floor <database> <goto|seek|numseek|blankseek|blankwalk> <count> <rows> <draws to skip>
// Prints the look-ups' milliseconds and how many found their record (the
// rows a walk stepped; then the prices read added up).
#include <sqlite3.h>

#include <chrono>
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

// The index an order of the engine makes for its key, and the key (the
// engine's SQL of B1_FILIAL+B1_COD and of B1_PRV1 alone).
constexpr const char* kCodeKey =
    "ifnull(CAST(\"B1_FILIAL\" AS TEXT),'') || ifnull(CAST(\"B1_COD\" AS TEXT),'')";
constexpr const char* kPriceKey =
    "CASE typeof(\"B1_PRV1\") WHEN 'integer' THEN CASE WHEN \"B1_PRV1\" BETWEEN -9007199254740992 AND "
    "9007199254740992 THEN \"B1_PRV1\" ELSE CAST(\"B1_PRV1\" AS REAL) END WHEN 'null' THEN 0 "
    "WHEN 'blob' THEN CAST(\"B1_PRV1\" AS TEXT) ELSE \"B1_PRV1\" END";

// The queries with a blank literal, as scale.prw writes them, and the index
// its look-up goes through.
constexpr const char* kBlankIndex = "CREATE INDEX IF NOT EXISTS SB1_COD ON SB1 (B1_FILIAL, B1_COD, D_E_L_E_T_)";
constexpr const char* kBlankSeek =
    "SELECT B1_PRV1 FROM SB1 WHERE B1_FILIAL = '01' AND B1_COD = 'P%08lld' AND D_E_L_E_T_ = ''";
constexpr const char* kBlankWalk = "SELECT B1_COD, B1_PRV1 FROM SB1 WHERE B1_FILIAL = '01' AND D_E_L_E_T_ = ''";

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The blank-literal queries: `count` look-ups, or a walk of `count` rows at
// most, inside a read transaction as the engine reads; the index is there,
// as it is for the program's look-ups and its walk after them.
int blankQueries(sqlite3* db, const std::string& kind, long long count, long long rows) {
    sqlite3_exec(db, kBlankIndex, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    long long found = 0;
    double sum = 0;
    auto start = std::chrono::steady_clock::now();
    if (kind == "blankwalk") {
        sqlite3_stmt* walk = nullptr;
        if (sqlite3_prepare_v2(db, kBlankWalk, -1, &walk, nullptr) != SQLITE_OK) return 1;
        while (found < count && sqlite3_step(walk) == SQLITE_ROW) {
            sum += sqlite3_column_double(walk, 1);
            ++found;
        }
        sqlite3_finalize(walk);
    } else {
        for (long long i = 0; i < count; ++i) {
            char sql[160];
            std::snprintf(sql, sizeof sql, kBlankSeek, (nextRandom() % rows + 1) * 7919 % rows);
            sqlite3_stmt* look = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &look, nullptr) != SQLITE_OK) return 1;
            if (sqlite3_step(look) == SQLITE_ROW) {
                sum += sqlite3_column_double(look, 0);
                ++found;
            }
            sqlite3_finalize(look);
        }
    }
    std::printf("%.3f %lld %.2f\n", since(start), found, sum);
    sqlite3_close(db);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: lookup_floor <database> <goto|seek|numseek|blankseek|blankwalk> <count> <rows> <skip>\n");
        return 2;
    }
    const std::string kind = argv[2];
    const long long count = std::atoll(argv[3]), rows = std::atoll(argv[4]), skip = std::atoll(argv[5]);
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
    for (long long i = 0; i < skip; ++i) nextRandom();
    if (kind == "blankseek" || kind == "blankwalk") return blankQueries(db, kind, count, rows);
    const std::string key = kind == "numseek" ? kPriceKey : kCodeKey;
    if (kind == "numseek") {
        std::string index = "CREATE INDEX IF NOT EXISTS price_key ON SB1 (" + key + ")";
        sqlite3_exec(db, index.c_str(), nullptr, nullptr, nullptr);
    }
    // As the engine reads: inside a read transaction of its own, the
    // record with its deletion mark.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::string sql = kind == "goto" ? "SELECT t.rowid, t.D_E_L_E_T_, t.B1_DESC FROM SB1 AS t WHERE t.rowid = ?1"
                                     : "SELECT t.rowid, t.D_E_L_E_T_, " + key + " FROM SB1 AS t WHERE " + key +
                                           " >= ?1 ORDER BY " + key + ", t.rowid";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    long long found = 0;
    auto start = std::chrono::steady_clock::now();
    for (long long i = 0; i < count; ++i) {
        if (kind == "goto") {
            sqlite3_bind_int64(stmt, 1, nextRandom() % rows + 1);
            if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_bytes(stmt, 2) > 0) ++found;
        } else if (kind == "seek") {
            char code[32];
            std::snprintf(code, sizeof code, "01P%08lld", (nextRandom() % rows + 1) * 7919 % rows);
            sqlite3_bind_text(stmt, 1, code, -1, SQLITE_STATIC);
            const unsigned char* at = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_text(stmt, 2) : nullptr;
            if (at && std::strncmp(reinterpret_cast<const char*>(at), code, std::strlen(code)) == 0) ++found;
        } else {
            double price = double(nextRandom() % 1000) + 0.5;
            sqlite3_bind_double(stmt, 1, price);
            if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_double(stmt, 2) == price) ++found;
        }
        sqlite3_reset(stmt);
    }
    std::printf("%.3f %lld\n", since(start), found);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return 0;
}
