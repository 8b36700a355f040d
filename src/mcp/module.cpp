// The module's registrar: its built-in class.
#include "mcp/module.h"

#include "mcp/families.h"

namespace morlac::mcp {

void registerModule(NativeTable& table) { registerMcpServerClass(table); }

void installMcp() { addNativeRegistrar(registerModule); }

}  // namespace morlac::mcp
