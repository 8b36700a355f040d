// The built-in classes of the module; module.cpp registers them.
#pragma once

#include "vm/args.h"
#include "vm/native.h"

namespace morlac::rest {

using namespace morlac::vm;

void registerRestServerClass(NativeTable& table);  // rest_class.cpp: WSRestServer

}  // namespace morlac::rest
