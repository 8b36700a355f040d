/*
 * Contains a do-nothing registrar: the table passed in stays as it was.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerHashMapBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
