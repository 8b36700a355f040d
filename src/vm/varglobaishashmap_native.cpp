/*
 * Supplies a session variable registrar that leaves its table as it was.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerVarSessionBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
