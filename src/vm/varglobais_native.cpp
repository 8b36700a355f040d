/*
 * Supplies a global value registrar that leaves its table as it was.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerGlobalValueBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
