// Peers on the unit ring: the ring location of a text, the distance between two locations and the next-hop choice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "peer/udp_address.h"

namespace morlac::peer {

// A participant of the network as one peer knows it.
struct Peer {
    std::string id;
    double location = 0;  // on the unit ring, [0, 1]
    UdpAddress addr;
    std::vector<Peer> neighbors;  // in the order they were added
    int64_t lastSeen = 0;         // kept for the record's shape; nothing sets it
};

// The first 8 bytes of the text's SHA-256 digest as a big-endian unsigned
// integer, rounded to the nearest double and scaled by 2^-64. Exactly 1 only
// for integers within 1,024 of 2^64.
double addressToLocation(std::string_view text);

// A peer with that id and address, at the ring location of the address's
// text form, without neighbours.
Peer newPeer(std::string id, const UdpAddress& address);

// min(|a - b|, 1 - |a - b|).
double ringDistance(double a, double b);

// Chooses among the local peer's neighbours. Takes no lock: whoever adds
// neighbours while others route makes the two exclusive.
class Router {
public:
    explicit Router(const Peer& local) : peer_(local) {}

    // The neighbour nearest to the location (the first of equals in list
    // order), when it is strictly nearer than the local peer; else nullptr.
    const Peer* findNextHop(double location) const;
    // Whether findNextHop has an answer for the location.
    bool canRoute(double location) const { return findNextHop(location) != nullptr; }

private:
    const Peer& peer_;
};

}  // namespace morlac::peer
