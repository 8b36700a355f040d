/*
 * The block built-ins' registration hook, which leaves the table it receives unchanged.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerBlockBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
