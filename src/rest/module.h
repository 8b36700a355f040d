// REST server: the WSRestServer class, which serves a program's functions over HTTP.
#pragma once

namespace morlac::vm {
class NativeTable;
}

namespace morlac::rest {

// Adds the module's built-in classes to a table (installRest's registrar;
// tests that build a table of their own call it directly).
void registerModule(vm::NativeTable& table);

// Installs the module's registrar in the native table. The driver calls it
// (with every other module's) before the first VM is made.
void installRest();

}  // namespace morlac::rest
