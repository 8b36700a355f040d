// Test fixture of the database tests: a fresh folder per test with the
// database file "t.db" in it, engines opened on that file and VMs that hold
// one.
#pragma once

#include <memory>
#include <string>

#include "db/database.h"
#include "db/sqlite_engine.h"
#include "temp_dir.h"
#include "unit/lib/natives_helpers.h"
#include "vm/vm.h"

namespace morlac::db::testing {

class DatabaseTest : public morlac::testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        installDatabase();
    }

    std::string dbPath() const { return path("t.db"); }

    std::shared_ptr<SQLiteEngine> openEngine() {
        auto engine = SQLiteEngine::open(dbPath());
        EXPECT_TRUE(engine.ok()) << engine.error().message();
        return engine.ok() ? engine.value() : nullptr;
    }

    std::unique_ptr<vm::Machine> newVM() {
        auto machine = vm::testing::emptyVM();
        if (auto engine = openEngine()) machine->setDBEngine(engine);
        return machine;
    }
};

}  // namespace morlac::db::testing
