/*
 * The registrar here adds no entries, leaving the caller's table unchanged.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerCompatBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
