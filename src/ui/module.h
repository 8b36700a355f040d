// The terminal front-end: the UI provider, the console line editor, the record browse and the render built-ins.
#pragma once

#include <memory>

namespace morlac::vm {
class NativeTable;
class UIProvider;
}

namespace morlac::ui {

// Adds the module's built-in families and classes to a table (installTerminalUI's
// registrar; tests that build a table of their own call it directly).
void registerModule(vm::NativeTable& table);

// True when the descriptor is a console.
bool isTerminal(int fd);

// The terminal front-end's provider (one shared, stateless instance).
std::shared_ptr<vm::UIProvider> terminalUIProvider();

// Puts the terminal back as the process found it: cooked mode, cursor shown,
// main screen. Call when a run ends, before printing its error.
void restoreTerminal();

// SIGINT and SIGTERM end the process as they would uncaught, with the same
// status, once the program output still held is written and the terminal
// is put back. The driver installs it at start.
void installStopSignals();

// Installs the module's registrar in the native table. The driver calls it
// (with every other module's) before the first VM is made.
void installTerminalUI();

}  // namespace morlac::ui
