// The fixture of the transactions' tests (sqlite_locks_test.cpp,
// transaction_redo_test.cpp): a table TRX, a program that appends to it
// inside BEGIN TRANSACTION (or fails there), a probe engine beside the one
// under test, and a lock timeout of 100 ms.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "compiler/pipeline.h"
#include "unit/db/db_fixture.h"
#include "vm/linking.h"

namespace morlac::db::testing {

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

class TransactionsTest : public DatabaseTest {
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

    // The mover waits in RecLock of a table the probe holds, while the
    // probe runs a statement of raw SQL (one that writes waits for the
    // mover to let the write lock go); the wait's outcome.
    support::Status waitBeside(SQLiteEngine& mover, const char* table, const char* other) {
        EXPECT_TRUE(probe_->selectArea(table).ok() && probe_->recLock().ok());
        support::Status waited;
        std::atomic<bool> locking{false};
        std::thread waiting([&] {
            if (!mover.selectArea(table).ok()) return;
            locking = true;
            waited = mover.recLock();
        });
        while (!locking) std::this_thread::yield();
        std::this_thread::sleep_for(50ms);
        support::Status written = probe_->exec(other, {});
        EXPECT_TRUE(written.ok()) << written.error().message();
        EXPECT_TRUE(probe_->selectArea(table).ok() && probe_->msUnlock().ok());
        waiting.join();
        return waited;
    }

    std::shared_ptr<SQLiteEngine> probe_;
    std::shared_ptr<const vm::Program> program_;
    std::chrono::milliseconds saved_{};
};

}  // namespace morlac::db::testing
