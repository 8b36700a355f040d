// The peer network: the peer built-ins (PEERAPI_GET, PEERAPI_UPDATE, ROUTER_FINDNEXTHOP, PEERAPI_SUBSCRIBE) over the process's chat bridge.
#pragma once

namespace morlac::vm {
class NativeTable;
}

namespace morlac::peer {

// Adds the module's built-in families to a table (installPeer's registrar;
// tests that build a table of their own call it directly).
void registerModule(vm::NativeTable& table);

// Installs the module's registrar in the native table. The driver calls it
// (with every other module's) before the first VM is made.
void installPeer();

}  // namespace morlac::peer
