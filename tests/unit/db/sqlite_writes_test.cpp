// A run that ends inside BEGIN TRANSACTION, stopped from outside (a
// cancelled request) or by an error no handler catches, commits nothing of
// the block: the transaction is rolled back as the run ends, while its VM
// and engine are still there, and the table locks it kept are free. A
// transaction's wait for a table lock holds no write lock of the database.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "compiler/pipeline.h"
#include "unit/db/db_fixture.h"
#include "vm/linking.h"
#include "vm/workers.h"

namespace morlac::db {
namespace {

using runtime::Value;
using namespace std::chrono_literals;

constexpr std::string_view kProgram = R"(
Function Appending(aFlag)
    Local i := 0
    DbUseArea(.T., "TOPCONN", "TRX", "TRX")
    Begin Transaction
        While .T.
            RecLock("TRX", .T.)
            TRX->T_N := ++i
            MsUnlock()
            If i == 100
                aFlag[1] := .T.
            EndIf
        EndDo
    End Transaction
Return

Function Failing()
    DbUseArea(.T., "TOPCONN", "TRX", "TRX")
    Begin Transaction
        RecLock("TRX", .T.)
        MsUnlock()
        UserException("fails inside")
    End Transaction
Return
)";

class TransactionsTest : public testing::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        probe_ = openEngine();
        ASSERT_TRUE(probe_);
        ASSERT_TRUE(probe_->exec("CREATE TABLE TRX (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "D_E_L_E_T_ TEXT DEFAULT ' ', T_N INTEGER)",
                                 {})
                        .ok());
        auto bytecode = compiler::loadAndCompile(writeFile("trx.prw", kProgram), {});
        ASSERT_TRUE(bytecode.ok()) << bytecode.error().message();
        program_ = vm::linkProgram(std::move(bytecode).value());
        saved_ = SQLiteEngine::lockTimeout();
        SQLiteEngine::setLockTimeout(100ms);
    }
    void TearDown() override { SQLiteEngine::setLockTimeout(saved_); }

    // What another engine finds: the rows, and whether the table's lock is free.
    std::string seen() {
        auto rows = probe_->queryRows("SELECT COUNT(*) AS N FROM TRX", {});
        if (!rows.ok()) return rows.error().message();
        bool free = probe_->selectArea("TRX").ok() && probe_->selected()->lockTable().ok();
        (void)probe_->msUnlock();
        return rows.value()[0]["N"] + (free ? " rows, lock free" : " rows, locked");
    }

    std::shared_ptr<SQLiteEngine> probe_;
    std::shared_ptr<const vm::Program> program_;
    std::chrono::milliseconds saved_{};
};

TEST_F(TransactionsTest, AStoppedRunRollsBackItsBlock) {
    Value flag = runtime::newArray({Value::logical(false)});
    auto outcome = std::make_shared<std::string>();
    vm::WorkerRequest worker;
    worker.program = program_;
    worker.function = "Appending";
    worker.args = {flag};
    std::string path = dbPath();
    worker.dbFactory = [path]() -> support::Result<std::shared_ptr<vm::DBEngine>> {
        return std::shared_ptr<vm::DBEngine>(MORLAC_TRY(SQLiteEngine::open(path)));
    };
    worker.finish = [this, outcome](support::Result<Value> result) {
        *outcome = (result.ok() ? std::string("ended by itself") : result.error().message()) + ": " + seen();
    };
    auto started = vm::startWorker(std::move(worker));
    ASSERT_TRUE(started.ok());
    auto deadline = std::chrono::steady_clock::now() + 30s;
    auto raised = [&] {
        Value first;
        return flag.asArray().get(0, first) && first.isTruthy();
    };
    while (!raised() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(raised());
    (*started)->cancel("cancelled");
    ASSERT_TRUE((*started)->waitUntil(std::chrono::steady_clock::now() + 30s));
    EXPECT_EQ(*outcome, "cancelled: 0 rows, lock free");
}

TEST_F(TransactionsTest, AnUncaughtErrorEndsTheRunAfterTheRollback) {
    auto machine = std::make_unique<vm::Machine>(program_, false);
    machine->setDBEngine(openEngine());
    auto result = machine->runFunction("Failing", {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "fails inside");
    EXPECT_EQ(seen(), "0 rows, lock free");
}

// A transaction that has written and must wait for a table lock lets the
// database's write lock go meanwhile (another engine writes), and makes its
// changes anew once it has the lock, a wait after another included, the
// numbers its appends took kept; a row another program changed in between
// (raw SQL, which no lock holds back) loses it: the lock's wait and the
// block's end fail with the catchable "transaction lost", and nothing of it
// commits. Changes it could not make anew keep the write lock.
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
    // The mover waits in RecLock of a table the probe holds, while the
    // probe runs a statement of raw SQL (one that writes waits for the
    // mover to let the write lock go); the wait's outcome.
    auto waitBeside = [&](const char* table, const char* other) {
        EXPECT_TRUE(probe_->selectArea(table).ok() && probe_->recLock().ok());
        support::Status waited;
        std::atomic<bool> locking{false};
        std::thread waiting([&] {
            if (!mover->selectArea(table).ok()) return;
            locking = true;
            waited = mover->recLock();
        });
        while (!locking) std::this_thread::yield();
        std::this_thread::sleep_for(50ms);
        support::Status written = probe_->exec(other, {});
        EXPECT_TRUE(written.ok()) << written.error().message();
        EXPECT_TRUE(probe_->selectArea(table).ok() && probe_->msUnlock().ok());
        waiting.join();
        return waited;
    };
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

}  // namespace
}  // namespace morlac::db
