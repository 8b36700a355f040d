#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerBuiltinClassMethods(NativeTable&) {}

}  // namespace morlac::vm::builtins
