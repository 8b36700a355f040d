// The built-in classes of the module; module.cpp registers them.
#pragma once

#include "vm/args.h"
#include "vm/native.h"

namespace morlac::mcp {

using namespace morlac::vm;

void registerMcpServerClass(NativeTable& table);  // mcp_class.cpp: MCPServer

}  // namespace morlac::mcp
