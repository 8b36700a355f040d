// The built-in families and classes of the module, one family per source
// file; module.cpp registers them in order.
#pragma once

#include "vm/args.h"
#include "vm/native.h"

namespace morlac::ml {

using namespace morlac::vm;

// Each family file defines one of these, for example
//   extern const NativeFamily kExampleFamily;  // example.cpp

// The built-in classes, one registrar per file.
void registerTensorClass(NativeTable& table);       // tensor_class.cpp
void registerVariableClass(NativeTable& table);     // variable_class.cpp
void registerOptimizerClasses(NativeTable& table);  // optimizer_classes.cpp
void registerLayerClasses(NativeTable& table);      // layer_classes.cpp
void registerLlmClass(NativeTable& table);          // llm_class.cpp

}  // namespace morlac::ml
