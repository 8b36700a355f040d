/*
 * Defines a registrar with an empty body: it adds no entries.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerMatchingBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
