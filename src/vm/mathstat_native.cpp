/*
 * Holds one registrar whose call has no effect on the table.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerMathStatNatives(NativeTable&) {}

}  // namespace morlac::vm::builtins
