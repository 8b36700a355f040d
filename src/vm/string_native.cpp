/*
 * Supplies a string registrar that adds nothing to the table it receives.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerStringBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
