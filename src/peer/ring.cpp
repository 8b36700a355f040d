// Ring locations and the next-hop choice (see ring.h).
#include "peer/ring.h"

#include <cmath>

#include "support/sha256.h"

namespace morlac::peer {

double addressToLocation(std::string_view text) {
    std::array<uint8_t, 32> digest = support::sha256(text);
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i) head = (head << 8) | digest[i];
    // The conversion rounds to nearest, ties to even; scaling by a power of
    // two is exact.
    return std::ldexp(static_cast<double>(head), -64);
}

Peer newPeer(std::string id, const UdpAddress& address) {
    Peer peer;
    peer.id = std::move(id);
    peer.addr = address;
    peer.location = addressToLocation(address.text());
    return peer;
}

double ringDistance(double a, double b) {
    double d = std::fabs(a - b);
    return std::min(d, 1 - d);
}

const Peer* Router::findNextHop(double location) const {
    const Peer* best = nullptr;
    double bestDistance = 0;
    for (const Peer& neighbour : peer_.neighbors) {
        double d = ringDistance(location, neighbour.location);
        if (!best || d < bestDistance) {
            best = &neighbour;
            bestDistance = d;
        }
    }
    if (best && bestDistance < ringDistance(peer_.location, location)) return best;
    return nullptr;
}

}  // namespace morlac::peer
