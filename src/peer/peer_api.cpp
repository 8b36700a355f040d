// The peer built-ins: PEERAPI_GET, PEERAPI_UPDATE, ROUTER_FINDNEXTHOP and PEERAPI_SUBSCRIBE, through the process's chat bridge.
//
// Every argument reads as its text form (one not passed is "Nil"). The
// first call of any of them makes the bridge; its failures, and every
// other failure here, are ordinary errors that end the run, each with the
// built-in's own prefix.
#include "peer/chat_bridge.h"
#include "peer/families.h"
#include "runtime/json_bridge.h"
#include "support/text.h"

namespace morlac::peer {

using runtime::Value;
using support::Error;

namespace {

support::Result<ChatBridge*> bridgeFor(std::string_view prefix) {
    auto bridge = getChatBridge();
    if (!bridge.ok()) return bridge.error().withPrefix(prefix);
    return bridge;
}

// PEERAPI_GET(cKey): the entry's JSON list as an array (JsonObject
// elements); an empty array for a key no one wrote or a stored null.
Answer peerApiGet(VM&, Args args) {
    TextArg key(args, 0);
    ChatBridge* bridge = MORLAC_TRY(bridgeFor("PeerAPI_Get: "));
    auto stored = bridge->get(key.view());
    if (!stored.ok()) return runtime::newArray();
    auto decoded = [&]() -> support::Result<support::json::Value> {
        support::json::Value tree = MORLAC_TRY(runtime::parseServiceJson(*stored));
        if (!tree.isNull() && !tree.isArray()) return Error("json: the state is not a list");
        return tree;
    }();
    if (!decoded.ok())
        return decoded.error().withPrefix("PeerAPI_Get: decode state for " + support::quote(key.view()) + ": ");
    if (decoded->isNull()) return runtime::newArray();
    return runtime::jsonToValue(*decoded);
}

// PEERAPI_UPDATE(cKey, xValue, cMergeOp): merges the value's JSON text
// into the entry with the named rule and sends the result on; .T.
Answer peerApiUpdate(VM&, Args args) {
    TextArg key(args, 0);
    TextArg rule(args, 2);
    auto text = [&]() -> support::Result<std::string> {
        support::json::Value tree = MORLAC_TRY(runtime::valueToJson(getArg(args, 1)));
        return runtime::writeServiceJson(tree);
    }();
    if (!text.ok()) return text.error().withPrefix("PeerAPI_Update: encode update: ");
    ChatBridge* bridge = MORLAC_TRY(bridgeFor("PeerAPI_Update: "));
    if (auto updated = bridge->update(key.view(), *text, rule.view()); !updated.ok())
        return updated.error().withPrefix("PeerAPI_Update: ");
    return runtime::newBool(true);
}

// ROUTER_FINDNEXTHOP(cKey): the id of the next hop toward the key's ring
// location, or this peer's id.
Answer routerFindNextHop(VM&, Args args) {
    TextArg key(args, 0);
    ChatBridge* bridge = MORLAC_TRY(bridgeFor("Router_FindNextHop: "));
    return runtime::newString(bridge->findNextHop(key.view()));
}

// PEERAPI_SUBSCRIBE(cKey): asks every neighbour for its whole store (the
// key is read and not used); .T.
Answer peerApiSubscribe(VM&, Args args) {
    TextArg key(args, 0);
    (void)key;
    ChatBridge* bridge = MORLAC_TRY(bridgeFor("PeerAPI_Subscribe: "));
    bridge->subscribe();
    return runtime::newBool(true);
}

constexpr NativeEntry kPeerApiEntries[] = {
    {"PEERAPI_GET", peerApiGet},
    {"PEERAPI_UPDATE", peerApiUpdate},
    {"ROUTER_FINDNEXTHOP", routerFindNextHop},
    {"PEERAPI_SUBSCRIBE", peerApiSubscribe},
};

}  // namespace

constinit const NativeFamily kPeerApiFamily{"peer/peer_api.cpp", kPeerApiEntries};

}  // namespace morlac::peer
