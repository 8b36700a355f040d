// Every module of built-ins the driver runs programs with.
#pragma once

namespace morlac::cli {

// Installs each module's registrar in the native table, in the fixed order
// (the core library first). Call before the first VM is made.
void installModules();

}  // namespace morlac::cli
