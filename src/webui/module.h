// Web mode and the framework screens it serves: the web UI server, the dialog built-ins with the MsDialog class, and FWGridProcess.
#pragma once

namespace morlac::vm {
class NativeTable;
}

namespace morlac::webui {

// Adds the module's built-in families and classes to a table (installWebUI's
// registrar; tests that build a table of their own call it directly).
void registerModule(vm::NativeTable& table);

// Installs the module's registrar in the native table. The driver calls it
// (with every other module's) before the first VM is made.
void installWebUI();

}  // namespace morlac::webui
