#include "db/database.h"

#include "vm/native.h"

namespace morlac::db {

namespace {

void registerDatabaseNatives(vm::NativeTable&) {}

}  // namespace

void installDatabase() { vm::addNativeRegistrar(registerDatabaseNatives); }

}  // namespace morlac::db
