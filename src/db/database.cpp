// The database module's entry points: its registrar and the attachment of a VM's database.
#include "db/database.h"

#include <cstdio>
#include <memory>

#include "db/config.h"
#include "db/families.h"
#include "db/sqlite_engine.h"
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
    std::string path = ResolveDatabasePath(pathOption);
    // The engine opens when the program first needs it (see VM::dbEngine):
    // opening a database costs milliseconds that a program without work
    // areas need not pay.
    vm.setDBFactory(
        [path]() -> support::Result<std::shared_ptr<vm::DBEngine>> {
            auto engine = NewSQLiteEngine(path);
            if (!engine.ok()) return engine.error();
            return std::shared_ptr<vm::DBEngine>(std::move(engine).value());
        },
        [path](const support::Error& error) {
            std::fprintf(stderr, "Warning: cannot open database %s: %s\n", path.c_str(), error.message().c_str());
        });
}

}  // namespace morlac::db
