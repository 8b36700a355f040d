// UDP addresses of the peer network: reading "host:port" texts, their text form and the socket forms.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace morlac::peer {

struct UdpAddress {
    enum class Family : uint8_t { None, V4, V6 };  // None: a port without an IP
    Family family = Family::None;
    std::array<uint8_t, 16> ip{};  // V4 uses the first four bytes
    uint16_t port = 0;
    uint32_t scope = 0;  // interface index of an IPv6 zone; 0 without one
    std::string zone;    // the zone as written

    // "127.0.0.1:9000", "[::1]:9000", "[fe80::1%eth0]:9000", or ":9000"
    // without an IP.
    std::string text() const;
    // Whether the IP is 0.0.0.0 or :: (or absent): a socket bound to every
    // interface.
    bool wildcard() const;
    bool loopback() const;

    friend bool operator==(const UdpAddress& a, const UdpAddress& b) {
        return a.family == b.family && a.ip == b.ip && a.port == b.port && a.scope == b.scope;
    }
};

// Reads "host:port" as local configuration does: the host may be a name,
// which is looked up (the first IPv4 answer preferred), an IP literal or
// empty (every interface); an empty port is port 0.
support::Result<UdpAddress> resolveUdpAddress(std::string_view text);

// Reads "host:port" from a peer's message: IP literals only, so nothing a
// remote sender writes makes this process ask a name server.
std::optional<UdpAddress> parseUdpAddress(std::string_view text);

// A socket address in the address's form. A V6 socket reaches IPv4 peers
// through IPv4-mapped addresses.
socklen_t toSockaddr(const UdpAddress& address, bool v6Socket, sockaddr_storage& out);
// The address of a socket address; an IPv4-mapped IPv6 address reads as IPv4.
UdpAddress fromSockaddr(const sockaddr_storage& in);

}  // namespace morlac::peer
