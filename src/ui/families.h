// The built-in families and classes of the module, one family per source
// file; module.cpp registers them in order.
#pragma once

#include "vm/args.h"
#include "vm/native.h"

namespace morlac::ui {

using namespace morlac::vm;

extern const NativeFamily kLineEditorFamily;  // line_editor.cpp
extern const NativeFamily kRenderFamily;      // render.cpp

void registerRecordBrowse(NativeTable& table);  // record_browse.cpp: FWMBrowse

}  // namespace morlac::ui
