// The module's registrar: its one family.
#include "peer/module.h"

#include "peer/families.h"

namespace morlac::peer {

MORLAC_STARTUP_CODE void registerModule(NativeTable& table) { table.add(kPeerApiFamily); }

MORLAC_STARTUP_CODE void installPeer() { addNativeRegistrar(registerModule); }

}  // namespace morlac::peer
