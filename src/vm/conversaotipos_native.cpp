/*
 * Defines the conversion registrar, which leaves the native table it receives unchanged.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerConversionBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
