/*
 * Supplies a registrar that ignores its table and registers nothing.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerMathBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
