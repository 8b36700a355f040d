// Reading and writing UDP addresses (see udp_address.h).
#include "peer/udp_address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace morlac::peer {

namespace {

using support::Error;

// An IPv4-mapped IPv6 address is these twelve bytes followed by the four of the IPv4 address.
// readLiteral and fromSockaddr strip the prefix, toSockaddr puts it on.
constexpr std::array<uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The host and port of "host:port" or "[host]:port", as Go's net package
// splits them; nullopt with the reason in `why`.
std::optional<std::pair<std::string_view, std::string_view>> splitHostPort(std::string_view text,
                                                                           std::string& why) {
    // Both results are views into `text`, which must outlive them. Either may be empty; that is
    // left to the callers to interpret.
    std::string_view host, port;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) {
            why = "missing ']' in address";
            return std::nullopt;
        }
        if (close + 1 == text.size()) {
            why = "missing port in address";
            return std::nullopt;
        }
        // Only a colon may follow the bracket. "[::1]9000" has none after it and is reported as a
        // missing port, "[::1]x:9000" as too many colons.
        if (text[close + 1] != ':') {
            why = text.find(':', close + 1) == std::string_view::npos ? "missing port in address"
                                                                       : "too many colons in address";
            return std::nullopt;
        }
        // For "[::1]:9000" the bracket closes at index 4, so the host is the three characters from
        // index 1, "::1", and the port starts at index 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            why = "missing port in address";
            return std::nullopt;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // The split is at the last colon, so another one in the host means an IPv6 literal without
        // brackets. "::1:9000" is refused because it could also be an address with no port.
        if (host.find(':') != std::string_view::npos) {
            why = "too many colons in address";
            return std::nullopt;
        }
    }
    if (host.find_first_of("[]") != std::string_view::npos || port.find_first_of("[]") != std::string_view::npos) {
        why = "unexpected bracket in address";
        return std::nullopt;
    }
    return std::pair{host, port};
}

std::optional<uint16_t> readPort(std::string_view text) {
    // An empty port counts as 0, which lets the kernel choose one when the address is bound.
    if (text.empty()) return 0;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not a digit, so the end is compared to
    // refuse "9000x". Signs, spaces and service names fail as well, and 70000 fails the range
    // test.
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return uint16_t(value);
}

// An IP literal (IPv6 with an optional "%zone"); nullopt for anything else.
std::optional<UdpAddress> readLiteral(std::string_view host) {
    UdpAddress address;
    // inet_pton needs a terminated string, which a view does not promise.
    std::string text(host);
    if (inet_pton(AF_INET, text.c_str(), address.ip.data()) == 1) {
        address.family = UdpAddress::Family::V4;
        return address;
    }
    std::string zone;
    // inet_pton does not read zones, so "fe80::1%eth0" is cut into "fe80::1" and "eth0" first. A
    // zone after an IPv4 literal is refused, since what remains is then read as IPv6.
    if (size_t percent = text.find('%'); percent != std::string::npos) {
        zone = text.substr(percent + 1);
        text.resize(percent);
        if (zone.empty()) return std::nullopt;
    }
    if (inet_pton(AF_INET6, text.c_str(), address.ip.data()) != 1) return std::nullopt;
    address.family = UdpAddress::Family::V6;
    if (std::memcmp(address.ip.data(), kMappedPrefix.data(), kMappedPrefix.size()) == 0 && zone.empty()) {
        // Turns a mapped literal into plain IPv4, the form fromSockaddr gives, so both compare
        // equal. The address is moved before its old place is cleared, and the clearing matters
        // because operator== compares all 16 bytes.
        std::memmove(address.ip.data(), address.ip.data() + 12, 4);
        std::memset(address.ip.data() + 4, 0, 12);
        address.family = UdpAddress::Family::V4;
        return address;
    }
    if (!zone.empty()) {
        unsigned index = 0;
        auto [end, ec] = std::from_chars(zone.data(), zone.data() + zone.size(), index);
        // A zone that is not entirely a number is looked up as an interface name. An unknown name
        // gives index 0, and the address is still accepted with its zone text kept.
        if (ec != std::errc() || end != zone.data() + zone.size()) index = if_nametoindex(zone.c_str());
        address.scope = index;
        address.zone = zone;
    }
    return address;
}

}  // namespace

std::string UdpAddress::text() const {
    std::string port_ = ":" + std::to_string(port);
    char buffer[INET6_ADDRSTRLEN] = {};
    switch (family) {
        case Family::None: return port_;
        case Family::V4: inet_ntop(AF_INET, ip.data(), buffer, sizeof buffer); return buffer + port_;
        case Family::V6: {
            inet_ntop(AF_INET6, ip.data(), buffer, sizeof buffer);
            std::string host = buffer;
            // The zone as written wins. An address from fromSockaddr has only the index, which is
            // shown as the interface's name, or as the number when no interface has it.
            if (!zone.empty()) host += "%" + zone;
            else if (scope != 0) {
                char name[IF_NAMESIZE] = {};
                host += "%" + std::string(if_indextoname(scope, name) ? name : std::to_string(scope));
            }
            return "[" + host + "]" + port_;
        }
    }
    return port_;
}

bool UdpAddress::wildcard() const {
    // Without an IP, toSockaddr leaves the address bytes zero, which is the wildcard in both
    // families.
    if (family == Family::None) return true;
    size_t length = family == Family::V4 ? 4 : 16;
    for (size_t i = 0; i < length; ++i)
        if (ip[i] != 0) return false;
    return true;
}

bool UdpAddress::loopback() const {
    if (family == Family::V4) return ip[0] == 127;
    if (family != Family::V6) return false;
    for (size_t i = 0; i < 15; ++i)
        if (ip[i] != 0) return false;
    return ip[15] == 1;
}

support::Result<UdpAddress> resolveUdpAddress(std::string_view text) {
    std::string why;
    auto parts = splitHostPort(text, why);
    if (!parts) return Error("address " + std::string(text) + ": " + why);
    auto [host, portText] = *parts;
    // The port is read before the host, so a bad port fails without waiting for a name lookup.
    std::optional<uint16_t> port = readPort(portText);
    if (!port) return Error("address " + std::string(text) + ": invalid port");
    UdpAddress address;
    if (!host.empty()) {
        if (auto literal = readLiteral(host)) {
            address = *literal;
        } else {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            // Without a socket type, getaddrinfo may list the same address once for each type.
            hints.ai_socktype = SOCK_DGRAM;
            addrinfo* found = nullptr;
            std::string name(host);
            if (int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found); rc != 0)
                return Error("lookup " + name + ": " + gai_strerror(rc));
            // Starts with the first answer, so a name that has only IPv6 addresses still resolves;
            // the loop replaces it with the first IPv4 answer, if there is one.
            const addrinfo* chosen = found;
            for (const addrinfo* at = found; at; at = at->ai_next)
                if (at->ai_family == AF_INET) {
                    chosen = at;
                    break;
                }
            sockaddr_storage storage{};
            // The answer is copied out because freeaddrinfo releases the list that `chosen` points
            // into.
            std::memcpy(&storage, chosen->ai_addr, std::min<size_t>(chosen->ai_addrlen, sizeof storage));
            freeaddrinfo(found);
            address = fromSockaddr(storage);
        }
    }
    // Set last because both branches above replace the whole address, port included.
    address.port = *port;
    return address;
}

std::optional<UdpAddress> parseUdpAddress(std::string_view text) {
    std::string why;
    auto parts = splitHostPort(text, why);
    if (!parts) return std::nullopt;
    std::optional<uint16_t> port = readPort(parts->second);
    if (!port) return std::nullopt;
    UdpAddress address;
    if (!parts->first.empty()) {
        auto literal = readLiteral(parts->first);
        // A host that is no literal ends here with nullopt, where resolveUdpAddress would go on to
        // look it up.
        if (!literal) return std::nullopt;
        address = *literal;
    }
    address.port = *port;
    return address;
}

socklen_t toSockaddr(const UdpAddress& address, bool v6Socket, sockaddr_storage& out) {
    // Zeroing first is what makes an address without an IP mean every interface, as neither branch
    // writes its IP bytes.
    std::memset(&out, 0, sizeof out);
    // An IPv6 address skips this branch even for an IPv4 socket. It keeps its own form, and the
    // kernel then refuses the bind or send instead of reaching a wrong host.
    if (!v6Socket && address.family != UdpAddress::Family::V6) {
        auto* in = reinterpret_cast<sockaddr_in*>(&out);
        in->sin_family = AF_INET;
        in->sin_port = htons(address.port);
        if (address.family == UdpAddress::Family::V4) std::memcpy(&in->sin_addr, address.ip.data(), 4);
        return sizeof(sockaddr_in);
    }
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(address.port);
    if (address.family == UdpAddress::Family::V4) {
        // 12 bytes of prefix and 4 of address fill the 16 of the IPv6 field, the form in which a
        // socket for both families reaches an IPv4 peer.
        std::memcpy(&in6->sin6_addr, kMappedPrefix.data(), 12);
        std::memcpy(reinterpret_cast<uint8_t*>(&in6->sin6_addr) + 12, address.ip.data(), 4);
    } else if (address.family == UdpAddress::Family::V6) {
        std::memcpy(&in6->sin6_addr, address.ip.data(), 16);
        // The kernel needs the interface index to route a link-local address; the zone text is not
        // used here.
        in6->sin6_scope_id = address.scope;
    }
    return sizeof(sockaddr_in6);
}

UdpAddress fromSockaddr(const sockaddr_storage& in) {
    UdpAddress address;
    // A family other than the two handled here gives the default address, without IP and with port
    // 0.
    if (in.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&in);
        address.family = UdpAddress::Family::V4;
        std::memcpy(address.ip.data(), &v4->sin_addr, 4);
        address.port = ntohs(v4->sin_port);
    } else if (in.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&in);
        address.port = ntohs(v6->sin6_port);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&v6->sin6_addr);
        // A socket for both families reports IPv4 senders in mapped form. Reading them as IPv4
        // lets a source match the IPv4 address written in its message, and gives one host the same
        // source key on either kind of socket.
        if (std::memcmp(bytes, kMappedPrefix.data(), 12) == 0) {
            address.family = UdpAddress::Family::V4;
            std::memcpy(address.ip.data(), bytes + 12, 4);
        } else {
            address.family = UdpAddress::Family::V6;
            std::memcpy(address.ip.data(), bytes, 16);
            address.scope = v6->sin6_scope_id;
        }
    }
    return address;
}

}  // namespace morlac::peer
