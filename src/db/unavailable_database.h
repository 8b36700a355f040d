// The engine a VM holds when its database cannot be opened: every operation fails, naming the database and the cause.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "support/result.h"
#include "vm/builtin.h"
#include "vm/interfaces.h"

namespace morlac::db {

// An engine whose every fallible operation fails with the catchable error
// "cannot open database <path>: <cause>"; the others answer as for an empty
// work area (end of file, no records, no fields).
std::shared_ptr<vm::DBEngine> unavailableEngine(const std::string& path, const std::string& cause);

namespace detail {
// Set once any VM of the process was given an unavailable engine, so that
// the test below costs one load until then.
extern std::atomic<bool> anyUnavailable;
support::Status unavailableError(vm::DBEngine& engine);
}  // namespace detail

// The error of the VM's engine when its database could not be opened (the
// engine is opened now if the VM has not opened it yet); success otherwise,
// also for a VM without any database.
inline support::Status databaseAvailable(vm::VM& vm) {
    vm::DBEngine* engine = vm.dbEngine();
    if (!engine || !detail::anyUnavailable.load(std::memory_order_relaxed)) return {};
    return detail::unavailableError(*engine);
}

}  // namespace morlac::db
