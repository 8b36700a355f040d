// The module's registrar: its families in their fixed order, then its
// built-in classes.
#include "ui/module.h"

#include "ui/families.h"

namespace morlac::ui {

void registerModule(NativeTable& table) {
    table.add(kLineEditorFamily);
    table.add(kRenderFamily);
    registerRecordBrowse(table);
}

void installTerminalUI() { addNativeRegistrar(registerModule); }

}  // namespace morlac::ui
