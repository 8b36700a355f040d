/*
 * Defines the form-record registrar; the table holds the same entries after the call as before.
 */
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

void registerFormRecordBuiltins(NativeTable&) {}

}  // namespace morlac::vm::builtins
