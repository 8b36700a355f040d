// Generic xBase built-ins: record flags, locks, filters, active fields, RDD names and table information.
#include "db/registrars.h"
#include "vm/native.h"

namespace morlac::db {

void registerGenericNatives(vm::NativeTable&) {}

}  // namespace morlac::db
