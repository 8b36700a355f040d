// The database module's entry points: its registrar and the attachment of a VM's database.
#include "db/database.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "db/config.h"
#include "db/families.h"
#include "db/sqlite_engine.h"
#include "db/unavailable_database.h"
#include "vm/builtin.h"
#include "vm/native.h"

namespace morlac::db {

namespace {

// How many open engines wait for a VM at most (each holds its file open and
// SQLite's page cache of the pages it read).
constexpr size_t kIdleEngines = 16;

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
    //
    // OPTIMIZATION: opening the file and setting up its log cost a request
    // of a server more than its own work, so an engine whose VM has ended
    // (or been parked for the next request) stays open, its run let go
    // (SQLiteEngine::reset: no lock, no area, no snapshot), for the next VM
    // that needs one: each server worker keeps one, a few at most wait idle.
    struct Shared {
        std::string option;
        std::once_flag resolved;
        std::string path;
        std::once_flag warned;
        std::mutex mutex;
        std::vector<std::shared_ptr<SQLiteEngine>> idle;
    };
    auto shared = std::make_shared<Shared>();
    shared->option = pathOption;
    vm.setDBFactory([shared]() -> support::Result<std::shared_ptr<vm::DBEngine>> {
        std::call_once(shared->resolved, [&] { shared->path = resolveDatabasePath(shared->option); });
        const std::string& path = shared->path;
        std::shared_ptr<SQLiteEngine> kept;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->idle.empty()) {
                kept = std::move(shared->idle.back());
                shared->idle.pop_back();
            }
        }
        auto engine = kept ? support::Result<std::shared_ptr<SQLiteEngine>>(std::move(kept)) : SQLiteEngine::open(path);
        if (engine.ok()) {
            SQLiteEngine* handed = engine->get();
            return std::shared_ptr<vm::DBEngine>(
                handed, [own = std::move(engine).value(), back = std::weak_ptr<Shared>(shared)](vm::DBEngine*) mutable {
                    std::shared_ptr<Shared> pool = back.lock();
                    if (!pool || !own->reset()) return;
                    std::lock_guard lock(pool->mutex);
                    if (pool->idle.size() < kIdleEngines) pool->idle.push_back(std::move(own));
                });
        }
        std::string cause = engine.error().message();
        std::call_once(shared->warned, [&] {
            std::fprintf(stderr, "Warning: cannot open database %s: %s\n", path.c_str(), cause.c_str());
        });
        return unavailableEngine(path, cause);
    });
}

}  // namespace morlac::db
