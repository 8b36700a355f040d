/*
 * Leaves the table unchanged when registerNatives calls it, between dates and arrays.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerNumberBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
