// The module's registrar: its built-in class.
#include "mcp/module.h"

#include "mcp/families.h"

namespace morlac::mcp {

MORLAC_STARTUP_CODE void registerModule(NativeTable& table) { registerMcpServerClass(table); }

MORLAC_STARTUP_CODE void installMcp() { addNativeRegistrar(registerModule); }

}  // namespace morlac::mcp
