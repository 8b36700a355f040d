/*
 * Adds no built-ins: the native table handed in stays as it was.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerGeometryNatives(NativeTable&) {}

}  // namespace morlac::vm::builtins
