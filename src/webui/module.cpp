// The module's registrar: its family, then its built-in classes.
#include "webui/module.h"

#include "webui/families.h"

namespace morlac::webui {

void registerModule(NativeTable& table) {
    table.add(kScreenDialogsFamily);
    registerMsDialog(table);
    registerGridProcess(table);
}

void installWebUI() { addNativeRegistrar(registerModule); }

}  // namespace morlac::webui
