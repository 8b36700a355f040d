/*
 * Defines the encoding registrar, which returns at once without reading or filling the table.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerEncodingBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
