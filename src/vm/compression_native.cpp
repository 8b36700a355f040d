/*
 * Calling this registrar has no effect: its table parameter is unnamed and unused.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerCompressionBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
