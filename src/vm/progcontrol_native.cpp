// Program control and parameter built-ins.
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerProgramControlBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
