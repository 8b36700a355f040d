// What every file of the core library is written against: the VM's built-in
// interface (entries, argument readers, language errors).
#pragma once

#include "vm/args.h"
#include "vm/native.h"

namespace morlac::lib {

using namespace morlac::vm;

}  // namespace morlac::lib
