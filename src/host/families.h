// The built-in families and classes of the module, one family per source
// file; module.cpp registers them in order.
#pragma once

#include "vm/args.h"
#include "vm/native.h"

namespace morlac::host {

using namespace morlac::vm;

// Each family file defines one of these, for example
//   extern const NativeFamily kExampleFamily;  // example.cpp
extern const NativeFamily kServerInfoFamily;      // server_info.cpp
extern const NativeFamily kMetricsFamily;         // metrics.cpp
extern const NativeFamily kJobsAndSignalsFamily;  // jobs_and_signals.cpp
extern const NativeFamily kRepositoryStubFamily;  // repository_stubs.cpp
extern const NativeFamily kProcessFamily;         // processes.cpp
extern const NativeFamily kOsMiscFamily;          // os_misc.cpp

}  // namespace morlac::host
