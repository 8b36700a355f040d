// The built-in families and classes of the module, one family per source
// file; module.cpp registers them in order.
#pragma once

#include "vm/args.h"
#include "vm/native.h"

namespace morlac::webui {

using namespace morlac::vm;

extern const NativeFamily kScreenDialogsFamily;  // screen_dialogs.cpp

void registerMsDialog(NativeTable& table);      // screen_dialogs.cpp: MsDialog
void registerGridProcess(NativeTable& table);   // grid_process.cpp: FWGridProcess

}  // namespace morlac::webui
