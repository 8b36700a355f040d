// The database module's entry points: its registrar and the attachment of a VM's database.
#include "db/database.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "db/config.h"
#include "db/families.h"
#include "db/sqlite_engine.h"
#include "db/unavailable_database.h"
#include "vm/native.h"
#include "vm/vm.h"

namespace morlac::db {

namespace {

void registerDatabaseNatives(vm::NativeTable& table) {
    for (const vm::NativeFamily* family :
         {&kWorkAreaFamily, &kDbaccessConnectionsFamily, &kDbaccessQueriesFamily, &kDbaccessViewsFamily, &kTablesFamily,
          &kOrdersFamily, &kLocksFamily, &kRecordInfoFamily, &kAreaSettingsFamily})
        table.add(*family);
}

}  // namespace

void installDatabase() { vm::addNativeRegistrar(registerDatabaseNatives); }

void attachDatabase(vm::VM& vm, const std::string& pathOption) {
    // The engine opens when the program first needs it (see VM::dbEngine),
    // and the path is resolved then too: opening a database costs
    // milliseconds, and resolving its path reads the configuration and may
    // probe the working folder with a file made and removed, which a program
    // without work areas need not pay. The VM and the workers that share its
    // factory resolve the path once, together.
    // NOTE: a database that cannot be opened is not the absence of one: the
    // VM gets an engine whose operations fail with the database's name and
    // the cause, so that nothing a program writes is dropped in silence. The
    // warning is printed once, by the first VM that tries.
    struct Shared {
        std::string option;
        std::once_flag resolved;
        std::string path;
        std::once_flag warned;
    };
    auto shared = std::make_shared<Shared>();
    shared->option = pathOption;
    vm.setDBFactory([shared]() -> support::Result<std::shared_ptr<vm::DBEngine>> {
        std::call_once(shared->resolved, [&] { shared->path = resolveDatabasePath(shared->option); });
        const std::string& path = shared->path;
        auto engine = SQLiteEngine::open(path);
        if (engine.ok()) return std::shared_ptr<vm::DBEngine>(std::move(engine).value());
        std::string cause = engine.error().message();
        std::call_once(shared->warned, [&] {
            std::fprintf(stderr, "Warning: cannot open database %s: %s\n", path.c_str(), cause.c_str());
        });
        return unavailableEngine(path, cause);
    });
}

}  // namespace morlac::db
