// The module's registrar: its family, then its built-in classes.
#include "webui/module.h"

#include "webui/families.h"

namespace morlac::webui {

MORLAC_STARTUP_CODE void registerModule(NativeTable& table) {
    table.add(kScreenDialogsFamily);
    registerMsDialog(table);
    registerGridProcess(table);
}

MORLAC_STARTUP_CODE void installWebUI() { addNativeRegistrar(registerModule); }

}  // namespace morlac::webui
