// MCP server: the MCPServer class, which offers a program's functions as tools over standard input and output.
#pragma once

namespace morlac::vm {
class NativeTable;
}

namespace morlac::mcp {

// Adds the module's built-in classes to a table (installMcp's registrar;
// tests that build a table of their own call it directly).
void registerModule(vm::NativeTable& table);

// Installs the module's registrar in the native table. The driver calls it
// (with every other module's) before the first VM is made.
void installMcp();

}  // namespace morlac::mcp
