// Process-control built-ins: jobs started by name, the parameter count, the
// program list and the user exception.
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerProcessControlBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
