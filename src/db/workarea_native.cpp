// Work-area and cursor built-ins.
#include "db/registrars.h"
#include "vm/native.h"

namespace morlac::db {

void registerWorkAreaNatives(vm::NativeTable&) {}

}  // namespace morlac::db
