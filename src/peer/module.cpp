// The module's registrar: its one family.
#include "peer/module.h"

#include "peer/families.h"

namespace morlac::peer {

void registerModule(NativeTable& table) { table.add(kPeerApiFamily); }

void installPeer() { addNativeRegistrar(registerModule); }

}  // namespace morlac::peer
