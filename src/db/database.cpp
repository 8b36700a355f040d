#include "db/database.h"

#include "db/registrars.h"
#include "vm/native.h"

namespace morlac::db {

namespace {

void registerDatabaseNatives(vm::NativeTable& table) {
    registerWorkAreaNatives(table);
    registerXBaseNatives(table);
    registerGenericNatives(table);
}

}  // namespace

void installDatabase() { vm::addNativeRegistrar(registerDatabaseNatives); }

}  // namespace morlac::db
