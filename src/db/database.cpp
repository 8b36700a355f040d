// The database module's entry points: its registrar and the attachment of a VM's database.
#include "db/database.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "db/config.h"
#include "db/families.h"
#include "db/sqlite_engine.h"
#include "db/unavailable_database.h"
#include "support/startup_code.h"
#include "vm/native.h"
#include "vm/vm.h"

namespace morlac::db {

namespace {

MORLAC_STARTUP_CODE void registerDatabaseNatives(vm::NativeTable& table) {
    for (const vm::NativeFamily* family :
         {&kWorkAreaFamily, &kDbaccessConnectionsFamily, &kDbaccessQueriesFamily, &kDbaccessViewsFamily, &kTablesFamily,
          &kOrdersFamily, &kLocksFamily, &kRecordInfoFamily, &kAreaSettingsFamily})
        table.add(*family);
}

}  // namespace

MORLAC_STARTUP_CODE void installDatabase() { vm::addNativeRegistrar(registerDatabaseNatives); }

MORLAC_STARTUP_CODE void attachDatabase(vm::VM& vm, const std::string& pathOption) {
    std::string path = ResolveDatabasePath(pathOption);
    // The engine opens when the program first needs it (see VM::dbEngine):
    // opening a database costs milliseconds that a program without work
    // areas need not pay.
    // NOTE: a database that cannot be opened is not the absence of one: the
    // VM gets an engine whose operations fail with the database's name and
    // the cause, so that nothing a program writes is dropped in silence. The
    // warning is printed once, by the first VM that tries.
    auto warned = std::make_shared<std::once_flag>();
    vm.setDBFactory([path, warned]() -> support::Result<std::shared_ptr<vm::DBEngine>> {
        auto engine = NewSQLiteEngine(path);
        if (engine.ok()) return std::shared_ptr<vm::DBEngine>(std::move(engine).value());
        std::string cause = engine.error().message();
        std::call_once(*warned, [&] {
            std::fprintf(stderr, "Warning: cannot open database %s: %s\n", path.c_str(), cause.c_str());
        });
        return unavailableEngine(path, cause);
    });
}

}  // namespace morlac::db
