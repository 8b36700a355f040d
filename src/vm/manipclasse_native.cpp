/*
 * Provides a class registrar that leaves the given table unchanged.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerClassBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
