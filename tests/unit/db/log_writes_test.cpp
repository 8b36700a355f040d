// The writes of a commit to the write-ahead log are gathered into one
// (db/log_writes.h); what a writer wrote there without a commit (the pages
// a large transaction let out of its cache) and then rolled back never
// lands over the frames the next writer committed at the same place, and
// the log as written holds every commit whole, as a program that opens a
// copy of it finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/sql_connection.h"
#include "unit/db/db_fixture.h"

namespace morlac::db {
namespace {

class LogWritesTest : public testing::DatabaseTest {
protected:
    std::shared_ptr<SQLConnection> connect() {
        auto connection = SQLConnection::open(dbPath());
        EXPECT_TRUE(connection.ok()) << connection.error().message();
        return connection.ok() ? connection.value() : nullptr;
    }

    static std::string answer(SQLConnection& connection, const char* sql) {
        auto rows = connection.queryRows(sql, {});
        return rows.ok() ? rows.value()[0]["A"] : rows.error().message();
    }
};

TEST_F(LogWritesTest, FramesRolledBackNeverLandOverTheNextCommit) {
    auto rolling = connect();
    auto committing = connect();
    ASSERT_TRUE(rolling && committing);
    ASSERT_TRUE(rolling->exec("CREATE TABLE T (N INTEGER, B BLOB); PRAGMA cache_size = 5", {}).ok());
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // More pages than the cache holds: written to the log as they leave
        // it, then abandoned; the next commit's frames cover them.
        ASSERT_TRUE(rolling->exec("BEGIN; WITH RECURSIVE I(K) AS (SELECT 1 UNION ALL SELECT K + 1 FROM I "
                                  "WHERE K < 25) INSERT INTO T SELECT -K, randomblob(3000) FROM I; ROLLBACK",
                                  {})
                        .ok());
        ASSERT_TRUE(committing->exec("WITH RECURSIVE I(K) AS (SELECT 1 UNION ALL SELECT K + 1 FROM I WHERE K < 40) "
                                     "INSERT INTO T SELECT K, zeroblob(3000) FROM I",
                                     {})
                        .ok());
        // The rolled back writer reads the committed rows from the log.
        EXPECT_EQ(answer(*rolling, "SELECT COUNT(*) || ' ' || SUM(N) || ' ' || SUM(LENGTH(B)) AS A FROM T"),
                  std::to_string(40 * round) + " " + std::to_string(820 * round) + " " +
                      std::to_string(120000 * round));
        EXPECT_EQ(answer(*connect(), "SELECT integrity_check AS A FROM pragma_integrity_check"), "ok");
    }
}

TEST_F(LogWritesTest, ACopyOfTheLogRecoversEveryCommit) {
    auto writer = connect();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->exec("PRAGMA wal_autocheckpoint = 0; PRAGMA cache_size = 5; CREATE TABLE T (N INTEGER, B BLOB)",
                             {})
                    .ok());
    // Small commits, then one larger than the cache whose pages leave it
    // and are changed again before it commits.
    for (int k = 1; k <= 20; ++k) {
        ASSERT_TRUE(writer->exec("INSERT INTO T VALUES (" + std::to_string(k) + ", zeroblob(100))", {}).ok());
    }
    ASSERT_TRUE(writer->exec("BEGIN; WITH RECURSIVE I(K) AS (SELECT 21 UNION ALL SELECT K + 1 FROM I WHERE K < 50) "
                             "INSERT INTO T SELECT K, randomblob(3000) FROM I; "
                             "UPDATE T SET B = randomblob(2000) WHERE N > 20; UPDATE T SET N = N * 2; COMMIT",
                             {})
                    .ok());
    // The files as they are while the writer holds them: opening the copy
    // reads the log back frame by frame, checking each.
    namespace fs = std::filesystem;
    fs::copy_file(dbPath(), path("copy.db"));
    fs::copy_file(dbPath() + "-wal", path("copy.db-wal"));
    auto copy = SQLConnection::open(path("copy.db"));
    ASSERT_TRUE(copy.ok()) << copy.error().message();
    EXPECT_EQ(answer(*copy.value(), "SELECT COUNT(*) || ' ' || SUM(N) || ' ' || SUM(LENGTH(B)) AS A FROM T"),
              "50 2550 62000");
    EXPECT_EQ(answer(*copy.value(), "SELECT integrity_check AS A FROM pragma_integrity_check"), "ok");
}

}  // namespace
}  // namespace morlac::db
