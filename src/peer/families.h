// The built-in families of the module, one per source file; module.cpp registers them.
#pragma once

#include "vm/args.h"
#include "vm/native.h"

namespace morlac::peer {

using namespace morlac::vm;

extern const NativeFamily kPeerApiFamily;  // peer_api.cpp

}  // namespace morlac::peer
