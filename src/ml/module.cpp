// The module's registrar: its families in their fixed order, then its
// built-in classes.
#include "ml/module.h"

#include "ml/families.h"

namespace morlac::ml {

void registerModule(NativeTable& table) {
    registerTensorClass(table);
    registerVariableClass(table);
    registerOptimizerClasses(table);
    registerLayerClasses(table);
    registerLlmClass(table);
}

void installMachineLearning() { addNativeRegistrar(registerModule); }

}  // namespace morlac::ml
