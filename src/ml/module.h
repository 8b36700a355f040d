// Machine learning: tensors and linear algebra, automatic differentiation, optimisers and layers, and the local language model.
#pragma once

namespace morlac::vm {
class NativeTable;
}

namespace morlac::ml {

// Adds the module's built-in families and classes to a table (installMachineLearning's
// registrar; tests that build a table of their own call it directly).
void registerModule(vm::NativeTable& table);

// Installs the module's registrar in the native table. The driver calls it
// (with every other module's) before the first VM is made.
void installMachineLearning();

}  // namespace morlac::ml
