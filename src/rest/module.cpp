// The module's registrar: its built-in class.
#include "rest/module.h"

#include "rest/families.h"

namespace morlac::rest {

void registerModule(NativeTable& table) { registerRestServerClass(table); }

void installRest() { addNativeRegistrar(registerModule); }

}  // namespace morlac::rest
