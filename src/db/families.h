// The database built-in families, one per source file; installDatabase's
// registrar adds them in order.
#pragma once

#include "vm/native.h"

namespace morlac::db {

extern const vm::NativeFamily kWorkAreaFamily;  // workarea_native.cpp
extern const vm::NativeFamily kDbaccessFamily;  // dbaccess_native.cpp
extern const vm::NativeFamily kXBaseFamily;     // xbase_native.cpp
extern const vm::NativeFamily kGenericFamily;   // generic_native.cpp

}  // namespace morlac::db
