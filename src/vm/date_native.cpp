/*
 * Defines the date registrar; its empty body adds no built-ins to the table.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerDateBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
