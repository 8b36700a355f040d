/*
 * Adds no entries to the table; registerNatives calls it right after the string registrar.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerNumberTextBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
