// A run that ends inside BEGIN TRANSACTION, stopped from outside (a
// cancelled request) or by an error no handler catches, commits nothing of
// the block: the transaction is rolled back as the run ends, while its VM
// and engine are still there, and the table locks it kept are free.
#include <gtest/gtest.h>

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
    auto machine = std::make_unique<vm::VM>(program_, false);
    machine->setDBEngine(openEngine());
    auto result = machine->runFunction("Failing", {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "fails inside");
    EXPECT_EQ(seen(), "0 rows, lock free");
}

}  // namespace
}  // namespace morlac::db
