// Text and date columns compared without their trailing blanks: the
// definitions the engine writes, the tables made before that an engine's
// opening gives the collation (rows untouched, indexes built again, another
// connection's write or an index of equal keys leaving the table as it was),
// and the indexes of key orders, which the work areas' statements still use.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "db/padded_columns.h"
#include "db/sqlite_engine.h"
#include "runtime/containers.h"
#include "unit/db/db_fixture.h"
#include "unit/lib/natives_helpers.h"

namespace morlac::db {
namespace {

using runtime::Value;
using vm::testing::num;
using vm::testing::str;

TEST(PaddedTableSql, GivesTheCollationToTheEngineLayoutAlone) {
    const std::string head = "CREATE TABLE \"T\" (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' '";
    const std::string padded = head + " COLLATE RTRIM";
    struct Case {
        std::string sql;
        std::string want;  // empty: nothing to change
    } cases[] = {
        {head + ", \"A\" TEXT, \"B\" DATE TEXT, \"C\" REAL, \"D\" INTEGER)",
         padded + ", \"A\" TEXT COLLATE RTRIM, \"B\" DATE TEXT COLLATE RTRIM, \"C\" REAL, \"D\" INTEGER)"},
        {head + ")", padded + ")"},
        // Columns added later, as SQLite keeps their text; names and defaults
        // that hold commas, parentheses and quotes; a comment; a constraint.
        {head + ", \"A,(\" TEXT DEFAULT 'x, (y)', B VARCHAR(10, 2) NOT NULL, C TEXT COLLATE NOCASE, "
                "[D)] CHAR /* a, b */, E BLOB, F, G DATE CHECK (G <> ','), CHECK (B <> ''))",
         padded + ", \"A,(\" TEXT DEFAULT 'x, (y)' COLLATE RTRIM, B VARCHAR(10, 2) NOT NULL COLLATE RTRIM, C TEXT "
                  "COLLATE NOCASE, [D)] CHAR /* a, b */ COLLATE RTRIM, E BLOB, F, G DATE CHECK (G <> ',') COLLATE "
                  "RTRIM, CHECK (B <> ''))"},
        // Given it already, or of another layout: left alone.
        {padded + ", \"A\" TEXT COLLATE RTRIM)", ""},
        {"CREATE TABLE T (R_E_C_N_O_ INTEGER PRIMARY KEY, D_E_L_E_T_ TEXT DEFAULT ' ', A TEXT)", ""},
        {"CREATE TABLE T (D_E_L_E_T_ TEXT DEFAULT ' ', R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, A TEXT)", ""},
        {"CREATE TABLE T (A TEXT, B TEXT)", ""},
        {"CREATE TABLE T (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ', A TEXT", ""},
    };
    for (const Case& c : cases) {
        std::optional<std::string> got = paddedTableSql(c.sql);
        EXPECT_EQ(got.value_or(""), c.want) << c.sql;
        // Whatever it writes is what SQLite reads.
        if (!got) continue;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, got->c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << *got;
        sqlite3_close(db);
    }
}

class PaddedColumnsTest : public testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_EQ(sqlite3_open(dbPath().c_str(), &raw_), SQLITE_OK);
        sqlite3_busy_timeout(raw_, 5000);
        run("PRAGMA journal_mode=WAL");
    }
    void TearDown() override {
        sqlite3_close(raw_);
        DatabaseTest::TearDown();
    }
    // A statement on the connection of another program.
    void run(const std::string& sql) {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(raw_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << message;
    }
    // The first column of every row of a query, joined by "|".
    std::string rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(raw_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql << sqlite3_errmsg(raw_);
        std::string out;
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            out += (out.empty() ? "" : "|") + std::string(text ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(stmt);
        return out;
    }
    // The plan of a statement, as the schema stands now (an EXPLAIN reads
    // the schema the connection has; a query brings it up to date).
    std::string planOf(const std::string& sql) {
        rows("SELECT count(*) FROM sqlite_master");
        sqlite3_stmt* stmt = nullptr;
        std::string explain = "EXPLAIN QUERY PLAN " + sql;
        EXPECT_EQ(sqlite3_prepare_v2(raw_, explain.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        std::string out;
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            out += (out.empty() ? "" : "|") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
        sqlite3_finalize(stmt);
        return out;
    }
    std::string definition(const std::string& table) {
        return rows("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'");
    }
    // T as DBCREATE made it before, with a column added since, rows whose
    // texts differ in trailing blanks alone (and a tab, which sorts below a
    // blank), and an index of the program's own and one of a key order.
    void makeOldTable() {
        run("CREATE TABLE \"T\" (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ', "
            "\"NAME\" TEXT, \"DUE\" DATE TEXT, \"QTY\" INTEGER)");
        run("ALTER TABLE T ADD COLUMN NOTE VARCHAR(10)");
        run("INSERT INTO T (NAME, DUE, QTY, NOTE) VALUES ('a', '', 1, 'x'), ('a ', '20240101', 2, 'x '), "
            "('a\t', '', 3, ''), ('', '', 4, NULL), (' ', '20240102', 5, ' ')");
        run("UPDATE T SET D_E_L_E_T_ = '' WHERE QTY = 5");
        run("CREATE INDEX T_NAME ON T (NAME, DUE)");
        run("CREATE INDEX T_ZK_1 ON T (ifnull(\"NAME\", ''))");
    }
    sqlite3* raw_ = nullptr;
};

TEST_F(PaddedColumnsTest, TablesMadeBeforeGetTheCollationWhenAnEngineOpens) {
    makeOldTable();
    run("CREATE TABLE U (NAME TEXT, D_E_L_E_T_ TEXT DEFAULT ' ')");  // another layout
    const std::string stored = rows("SELECT NAME || '.' || DUE || '.' || ifnull(NOTE, 'null') FROM T ORDER BY rowid");
    EXPECT_EQ(rows("SELECT count(*) FROM T WHERE NAME = ' '"), "1");

    auto engine = openEngine();
    ASSERT_TRUE(engine);
    // Read by the connection opened before, as another program reads it.
    EXPECT_EQ(definition("T"),
              "CREATE TABLE \"T\" (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ' COLLATE "
              "RTRIM, \"NAME\" TEXT COLLATE RTRIM, \"DUE\" DATE TEXT COLLATE RTRIM, \"QTY\" INTEGER, NOTE VARCHAR(10) "
              "COLLATE RTRIM)");
    EXPECT_EQ(definition("U"), "CREATE TABLE U (NAME TEXT, D_E_L_E_T_ TEXT DEFAULT ' ')");
    EXPECT_EQ(rows("SELECT NAME || '.' || DUE || '.' || ifnull(NOTE, 'null') FROM T ORDER BY rowid"), stored);
    EXPECT_EQ(rows("PRAGMA integrity_check"), "ok");
    struct Count {
        const char* where;
        const char* count;
    } counts[] = {
        {"NAME = ' '", "2"},    {"NAME = ''", "2"},           {"NAME = 'a'", "2"},
        {"NAME <> ' '", "3"},   {"NAME IN ('a  ', 'b')", "2"}, {"DUE = '        '", "3"},
        {"DUE <> ' '", "2"},    {"D_E_L_E_T_ = ''", "5"},     {"NOTE = 'x'", "2"},
        {"NAME LIKE 'a '", "1"}, {"length(NAME) = 2", "2"},    {"NAME || '' = 'a'", "1"},
    };
    for (const Count& c : counts) EXPECT_EQ(rows(std::string("SELECT count(*) FROM T WHERE ") + c.where), c.count) << c.where;
    EXPECT_EQ(rows("SELECT count(DISTINCT NAME) FROM T"), "3");
    EXPECT_EQ(rows("SELECT count(*) FROM T GROUP BY NAME ORDER BY NAME"), "2|2|1");
    EXPECT_EQ(rows("SELECT QTY FROM T ORDER BY NAME, QTY"), "4|5|1|2|3");
    // The program's index orders by the new comparison and serves it; the
    // key order's index keeps comparing byte by byte.
    EXPECT_EQ(planOf("SELECT QTY FROM T WHERE NAME = 'a' AND DUE = ' '"),
              "SEARCH T USING INDEX T_NAME (NAME=? AND DUE=?)");
    EXPECT_EQ(rows("SELECT QTY FROM T INDEXED BY T_NAME WHERE NAME >= '' ORDER BY NAME, DUE, QTY"), "4|5|1|2|3");
    EXPECT_EQ(planOf("SELECT QTY FROM T WHERE ifnull(NAME, '') >= 'a' ORDER BY ifnull(NAME, ''), rowid"),
              "SEARCH T USING INDEX T_ZK_1 (<expr>>?)");
    EXPECT_EQ(rows("SELECT QTY FROM T WHERE ifnull(NAME, '') >= 'a' ORDER BY ifnull(NAME, ''), rowid"), "1|3|2");
    // The engine's own connection reads the new definition too.
    auto seen = engine->queryRows("SELECT count(*) AS N FROM T WHERE NAME = ''", {});
    ASSERT_TRUE(seen.ok());
    EXPECT_EQ(seen->at(0).at("N"), "2");
    // A later opening finds nothing to do.
    const std::string version = rows("PRAGMA schema_version");
    EXPECT_TRUE(openEngine());
    EXPECT_EQ(rows("PRAGMA schema_version"), version);
}

TEST_F(PaddedColumnsTest, AnotherProgramsWriteLeavesTheTableForALaterOpening) {
    makeOldTable();
    const std::string before = definition("T");
    run("BEGIN IMMEDIATE");
    run("INSERT INTO T (NAME) VALUES ('b')");
    // The opening does not wait for the writer.
    auto engine = openEngine();
    ASSERT_TRUE(engine);
    run("COMMIT");
    EXPECT_EQ(definition("T"), before);
    auto seen = engine->queryRows("SELECT count(*) AS N FROM T WHERE NAME = ''", {});
    ASSERT_TRUE(seen.ok());
    EXPECT_EQ(seen->at(0).at("N"), "1");
    engine.reset();
    ASSERT_TRUE(openEngine());
    EXPECT_NE(definition("T").find("\"NAME\" TEXT COLLATE RTRIM"), std::string::npos);
    EXPECT_EQ(rows("SELECT count(*) FROM T WHERE NAME = ''"), "2");
}

TEST_F(PaddedColumnsTest, AnIndexOfOneKeyEachThatWouldHoldEqualKeysKeepsItsTable) {
    makeOldTable();
    run("CREATE UNIQUE INDEX T_ONE ON T (NAME)");  // 'a' and 'a ' would be one key
    run("CREATE TABLE \"V\" (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ', \"C\" TEXT)");
    run("INSERT INTO V (C) VALUES ('')");
    const std::string before = definition("T");
    auto engine = openEngine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(definition("T"), before);
    EXPECT_EQ(rows("PRAGMA integrity_check"), "ok");
    // The engine reads the definitions as stored, the table left as it was
    // and the next one given the collation.
    for (auto [sql, want] : {std::pair{"SELECT count(*) AS N FROM T WHERE NAME = 'a'", "1"},
                             std::pair{"SELECT count(*) AS N FROM V WHERE C = ' '", "1"}}) {
        auto seen = engine->queryRows(sql, {});
        ASSERT_TRUE(seen.ok()) << sql;
        EXPECT_EQ(seen->at(0).at("N"), want) << sql;
    }
    EXPECT_TRUE(engine->exec("INSERT INTO T (NAME) VALUES ('c')", {}).ok());
}

// Every statement of the engine's connection that orders by a key: its
// plan reads the key order's index, and sorts nothing itself.
TEST_F(PaddedColumnsTest, SeeksAndWalksOfKeyOrdersUseTheirIndexes) {
    auto engine = openEngine();
    ASSERT_TRUE(engine);
    auto machine = vm::testing::emptyVM();
    machine->setDBEngine(engine);
    auto call = [&](std::string_view name, std::vector<Value> args) {
        auto result = vm::testing::callBuiltin(*machine, name, std::move(args));
        EXPECT_TRUE(result.ok()) << name;
        return result.ok() ? result.value() : Value();
    };
    auto row = [](const char* name, const char* type, double len, double dec) {
        return runtime::newArray({str(name), str(type), num(len), num(dec)});
    };
    call("DBCREATE", {str("SB1"), runtime::newArray({row("B1_FILIAL", "C", 2, 0), row("B1_COD", "C", 15, 0),
                                                     row("B1_PRV1", "N", 12, 2), row("B1_DATREF", "D", 8, 0)})});
    ASSERT_TRUE(engine->exec("INSERT INTO SB1 (B1_FILIAL, B1_COD, B1_PRV1, B1_DATREF) VALUES ('01', 'P1', 1.5, "
                             "'20240101'), ('01', 'P1 ', 2, ''), ('', 'P2', 3, '20240102')",
                             {})
                    .ok());
    int ordered = 0;
    auto checkPlans = [&] {
        for (sqlite3_stmt* stmt = sqlite3_next_stmt(engine->db(), nullptr); stmt;
             stmt = sqlite3_next_stmt(engine->db(), stmt)) {
            const std::string sql = sqlite3_sql(stmt);
            if (sql.find("ORDER BY") == std::string::npos || sql.find("ZELVO_KEY") == std::string::npos) continue;
            ++ordered;
            const std::string steps = planOf(sql);
            EXPECT_NE(steps.find("USING INDEX SB1_ZK_"), std::string::npos) << sql << "\n" << steps;
            EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << steps;
        }
    };
    const char* keys[] = {"B1_FILIAL+B1_COD", "B1_PRV1", "DTOS(B1_DATREF)+B1_COD", "B1_COD"};
    for (size_t i = 0; i < std::size(keys); ++i) {
        call("ORDCREATE", {str("SB1"), str("K" + std::to_string(i)), str(keys[i])});
        call("DBGOTOP", {});
        call("DBSKIP", {});
        call("DBSKIP", {num(-1)});
        call("DBGOBOTTOM", {});
        call("DBSKIP", {num(-1)});
        call("DBSEEK", {str("01P1")});
        call("DBSEEK", {str("01P1"), Value::logical(false), Value::logical(true)});
        checkPlans();
    }
    EXPECT_GE(ordered, 16);
    // And they found the records by the stored texts: "P1 " is not "P1".
    call("ORDCREATE", {str("SB1"), str("KC"), str("B1_FILIAL+B1_COD")});
    EXPECT_TRUE(call("DBSEEK", {str("01P1 ")}).isTruthy());
    EXPECT_EQ(engine->fieldGet("B1_PRV1").value().asNumber(), 2);
}

}  // namespace
}  // namespace morlac::db
