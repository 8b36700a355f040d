// Host, file and XML services: environment and server information, jobs and IPC, named locks, processes, files, archives, INI files and XML.
#pragma once

namespace morlac::vm {
class NativeTable;
}

namespace morlac::host {

// Adds the module's built-in families and classes to a table (installHost's
// registrar; tests that build a table of their own call it directly).
void registerModule(vm::NativeTable& table);

// Installs the module's registrar in the native table. The driver calls it
// (with every other module's) before the first VM is made.
void installHost();

}  // namespace morlac::host
