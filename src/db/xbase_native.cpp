// xBase tables: creation, selection, structure, orders and SQL execution.
#include "db/registrars.h"
#include "vm/native.h"

namespace morlac::db {

void registerXBaseNatives(vm::NativeTable&) {}

}  // namespace morlac::db
