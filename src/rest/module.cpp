// The module's registrar: its built-in class.
#include "rest/module.h"

#include "rest/families.h"

namespace morlac::rest {

MORLAC_STARTUP_CODE void registerModule(NativeTable& table) { registerRestServerClass(table); }

MORLAC_STARTUP_CODE void installRest() { addNativeRegistrar(registerModule); }

}  // namespace morlac::rest
