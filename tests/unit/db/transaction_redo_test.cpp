// A transaction's wait for a table lock holds no write lock of the
// database: its changes are undone and kept aside while it waits, and made
// anew after it (a row another program changed meanwhile loses the
// transaction).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "unit/db/transactions_fixture.h"

namespace morlac::db {
namespace {

using runtime::Value;
using testing::TransactionsTest;
using namespace std::chrono_literals;

TEST_F(TransactionsTest, AWaitLetsTheWriteLockGoAndAChangedRowLosesTheTransaction) {
    SQLiteEngine::setLockTimeout(10s);
    ASSERT_TRUE(probe_->exec("CREATE TABLE TRL (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, L TEXT); "
                             "CREATE TABLE TRW (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, W TEXT); "
                             "INSERT INTO TRL (L) VALUES ('l'); INSERT INTO TRW (W) VALUES ('w'); "
                             "INSERT INTO TRX (T_N) VALUES (0), (0)",
                             {})
                    .ok());
    auto mover = openEngine();
    // As one a VM before used: its temporary database is open, which SQLite
    // write-locks with the main one.
    ASSERT_TRUE(mover->reset());
    auto waitBeside = [&](const char* table, const char* other) { return this->waitBeside(*mover, table, other); };
    auto stored = [&] {
        auto rows = probe_->queryRows("SELECT GROUP_CONCAT(T_N) AS N FROM TRX", {});
        return rows.ok() ? rows.value()[0]["N"] : rows.error().message();
    };
    auto writeFirst = [&](double value) {
        ASSERT_TRUE(mover->selectArea("TRX").ok());
        ASSERT_TRUE(mover->goTop().ok());
        ASSERT_TRUE(mover->recLock().ok());
        ASSERT_TRUE(mover->fieldPut("T_N", Value::number(value)).ok());
        ASSERT_TRUE(mover->msUnlock().ok());
    };

    ASSERT_TRUE(mover->beginTransaction().ok());
    writeFirst(1);
    support::Status waited = waitBeside("TRL", "UPDATE TRX SET T_N = 7 WHERE R_E_C_N_O_ = 2");
    EXPECT_TRUE(waited.ok()) << waited.error().message();
    ASSERT_TRUE(mover->selectArea("TRX").ok());
    ASSERT_TRUE(mover->append().ok());
    ASSERT_TRUE(mover->fieldPut("T_N", Value::number(5)).ok());
    ASSERT_TRUE(mover->selected()->commitInsert().ok());
    waited = waitBeside("TRW", "INSERT INTO TRX (T_N) VALUES (8)");
    EXPECT_TRUE(waited.ok()) << waited.error().message();
    ASSERT_TRUE(mover->endTransaction().ok());
    EXPECT_EQ(stored(), "1,7,5,8");

    ASSERT_TRUE(mover->beginTransaction().ok());
    writeFirst(2);
    waited = waitBeside("TRL", "UPDATE TRX SET T_N = 99 WHERE R_E_C_N_O_ = 1");
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().message(), "transaction lost: another program changed rows it had written");
    support::Status ended = mover->endTransaction();
    ASSERT_FALSE(ended.ok());
    EXPECT_TRUE(vm::isLanguageError(ended.error()));
    EXPECT_EQ(ended.error().message(), waited.error().message());
    EXPECT_EQ(stored(), "99,7,5,8");
    EXPECT_EQ(seen(), "4 rows, lock free");

    // A row of a temporary table, which making the changes anew would not
    // bring back, keeps the write lock through the wait.
    ASSERT_TRUE(mover->exec("CREATE TEMP TABLE TMP (A)", {}).ok());
    ASSERT_TRUE(mover->beginTransaction().ok());
    ASSERT_TRUE(mover->exec("INSERT INTO TMP VALUES (1)", {}).ok());
    waited = waitBeside("TRL", "SELECT 1");
    EXPECT_TRUE(waited.ok()) << waited.error().message();
    ASSERT_TRUE(mover->endTransaction().ok());
    auto temporary = mover->queryRows("SELECT COUNT(*) AS N FROM TMP", {});
    ASSERT_TRUE(temporary.ok());
    EXPECT_EQ(temporary.value()[0]["N"], "1");
}

// What a transaction changed comes back after the wait as it was made: a
// row removed stays removed, a column it changed takes its value while
// another program's change of another column of the row stays, rows of a
// table without an alias of its row id are found by the row id; a row
// another program removed or changed in a column the transaction changed
// loses it. Changes a trigger made keep the write lock through the wait,
// so that the trigger does not run a second time.
TEST_F(TransactionsTest, TheChangesMadeAnewAreTheTransactionsOwn) {
    SQLiteEngine::setLockTimeout(10s);
    ASSERT_TRUE(probe_->exec("CREATE TABLE TRL (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, L TEXT); "
                             "INSERT INTO TRL (L) VALUES ('l'); "
                             "CREATE TABLE TRD (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, A TEXT, B TEXT); "
                             "CREATE TABLE TRN (A TEXT, B INTEGER); "
                             "CREATE TABLE TRG (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, G TEXT); "
                             "CREATE TRIGGER TRG_COPY AFTER INSERT ON TRD BEGIN "
                             "INSERT INTO TRG (G) VALUES (NEW.A); END",
                             {})
                    .ok());
    struct Case {
        const char* inside;     // the transaction's changes, before the wait
        const char* meanwhile;  // another program's, while it waits
        const char* stored;     // TRD, TRN and TRG afterwards
        bool lost;
    };
    const Case cases[] = {
        {"DELETE FROM TRD WHERE R_E_C_N_O_ = 2; UPDATE TRD SET A = 'x' WHERE R_E_C_N_O_ = 1",
         "UPDATE TRD SET B = 'y' WHERE R_E_C_N_O_ = 1", "1 x y | k 1, m 2 | ", false},
        {"UPDATE TRN SET B = 5 WHERE A = 'k'; DELETE FROM TRN WHERE A = 'm'", "UPDATE TRD SET B = 'z'",
         "1 a z, 2 c z | k 5 | ", false},
        {"UPDATE TRD SET A = 'x' WHERE R_E_C_N_O_ = 1", "UPDATE TRD SET A = 'w' WHERE R_E_C_N_O_ = 1",
         "1 w b, 2 c d | k 1, m 2 | ", true},
        {"UPDATE TRD SET A = 'x' WHERE R_E_C_N_O_ = 2", "DELETE FROM TRD WHERE R_E_C_N_O_ = 2",
         "1 a b | k 1, m 2 | ", true},
        {"DELETE FROM TRD WHERE R_E_C_N_O_ = 1; INSERT INTO TRD (A, B) VALUES ('t', 'u')", "SELECT 1",
         "2 c d, 3 t u | k 1, m 2 | t", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inside);
        ASSERT_TRUE(probe_->exec("DELETE FROM TRD; DELETE FROM TRN; DELETE FROM sqlite_sequence; "
                                 "INSERT INTO TRD (A, B) VALUES ('a', 'b'), ('c', 'd'); "
                                 "INSERT INTO TRN VALUES ('k', 1), ('m', 2); DELETE FROM TRG",
                                 {})
                        .ok());
        auto mover = openEngine();
        ASSERT_TRUE(mover->beginTransaction().ok());
        ASSERT_TRUE(mover->exec(c.inside, {}).ok());
        support::Status waited = waitBeside(*mover, "TRL", c.meanwhile);
        EXPECT_EQ(waited.ok(), !c.lost) << (waited.ok() ? "" : waited.error().message());
        EXPECT_EQ(mover->endTransaction().ok(), !c.lost);
        auto rows = probe_->queryRows(
            "SELECT (SELECT IFNULL(GROUP_CONCAT(R_E_C_N_O_ || ' ' || A || ' ' || B, ', '), '') FROM TRD) || ' | ' || "
            "(SELECT IFNULL(GROUP_CONCAT(A || ' ' || B, ', '), '') FROM TRN) || ' | ' || "
            "(SELECT IFNULL(GROUP_CONCAT(G), '') FROM TRG) AS S",
            {});
        ASSERT_TRUE(rows.ok()) << rows.error().message();
        EXPECT_EQ(rows.value()[0]["S"], c.stored);
    }
}

}  // namespace
}  // namespace morlac::db
