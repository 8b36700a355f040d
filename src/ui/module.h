// The terminal front-end: the UI provider, the console line editor, the record browse and the render built-ins.
#pragma once

namespace morlac::vm {
class NativeTable;
}

namespace morlac::ui {

// Adds the module's built-in families and classes to a table (installTerminalUI's
// registrar; tests that build a table of their own call it directly).
void registerModule(vm::NativeTable& table);

// Installs the module's registrar in the native table. The driver calls it
// (with every other module's) before the first VM is made.
void installTerminalUI();

}  // namespace morlac::ui
