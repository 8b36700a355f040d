// A run that ends inside BEGIN TRANSACTION, stopped from outside (a
// cancelled request) or by an error no handler catches, commits nothing of
// the block: the transaction is rolled back as the run ends, while its VM
// and engine are still there, and the table locks it kept are free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "unit/db/transactions_fixture.h"
#include "vm/workers.h"

namespace morlac::db {
namespace {

using runtime::Value;
using testing::TransactionsTest;
using namespace std::chrono_literals;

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

}  // namespace
}  // namespace morlac::db
