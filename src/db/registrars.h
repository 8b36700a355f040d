// The registration functions of the database built-ins; installDatabase's
// registrar calls them in order. Each family's source file defines its own.
#pragma once

namespace morlac::vm {
class NativeTable;
}

namespace morlac::db {

void registerWorkAreaNatives(vm::NativeTable& table);  // workarea_native.cpp
void registerGenericNatives(vm::NativeTable& table);   // generic_native.cpp
void registerXBaseNatives(vm::NativeTable& table);     // xbase_native.cpp
void registerDbaccessNatives(vm::NativeTable& table);  // dbaccess_native.cpp

}  // namespace morlac::db
