// Every test of the host binary sees the host built-ins beside the core
// library's: they are added to the native table before main runs.
#include "host/module.h"

namespace {

const bool kHostInstalled = (morlac::host::installHost(), true);

}  // namespace
