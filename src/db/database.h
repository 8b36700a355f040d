// The database module's entry points for the driver: its built-ins and the attachment of a VM's database.
#pragma once

#include <string>

namespace morlac::vm {
class VM;
}

namespace morlac::db {

// Adds the database built-ins to the native table. Call before the first VM
// is made (the driver does so first thing); calling it again does nothing.
void installDatabase();

// Gives the VM a factory that opens an engine on the database file, for the
// VM itself and for every worker VM. The VM opens its engine when a program
// first needs it; the factory resolves the path then, once (from the option,
// else ZELVO_DB, the configuration file and the local fallbacks). When opening
// fails it prints "Warning: cannot open database %s: %v" on standard error
// (once) and every work-area or table operation of the program then fails
// with "cannot open database %s: %v", an error TRY can catch.
void attachDatabase(vm::VM& vm, const std::string& pathOption);

}  // namespace morlac::db
