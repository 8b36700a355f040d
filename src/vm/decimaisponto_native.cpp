/*
 * Defines the decimal registrar, whose call has no effect on the table passed.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerDecimalBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
