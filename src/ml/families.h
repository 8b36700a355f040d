// The built-in families and classes of the module, one family per source
// file; module.cpp registers them in order.
#pragma once

#include "vm/args.h"
#include "vm/native.h"

namespace morlac::ml {

using namespace morlac::vm;

// Each family file defines one of these, for example
//   extern const NativeFamily kExampleFamily;  // example.cpp

// The built-in classes (tensor_class.cpp).
void registerTensorClass(NativeTable& table);

}  // namespace morlac::ml
