// Proxy choice of the classic HTTP client (see proxies.h).
#include "net/proxies.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "net/sockets.h"
#include "support/text.h"

namespace morlac::net {

namespace {

// The cast to unsigned char is required: std::tolower is undefined for a negative value, which a
// byte above 127 gives where char is signed.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// An IPv4 or IPv6 address as 16 bytes (IPv4 mapped into IPv6), so the two
// families compare as one.
struct Address {
    std::array<unsigned char, 16> bytes{};
};

// Takes literals only and looks no name up, so nullopt simply means the text is not an address.
// The copy into a string supplies the terminating NUL that inet_pton needs.
std::optional<Address> parseAddress(std::string_view text) {
    const std::string s(text);
    Address address;
    in_addr v4{};
    if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) {
        address.bytes[10] = address.bytes[11] = 0xFF;
        std::memcpy(address.bytes.data() + 12, &v4, 4);
        return address;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
        std::memcpy(address.bytes.data(), &v6, 16);
        return address;
    }
    return std::nullopt;
}

bool isV4(const Address& a) {
    static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(a.bytes.data(), kPrefix, 12) == 0;
}

bool isLoopback(const Address& a) {
    if (isV4(a)) return a.bytes[12] == 127;
    static constexpr unsigned char kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(a.bytes.data(), kOne, 16) == 0;
}

// Whether the first `bits` bits of the two addresses agree.
bool samePrefix(const Address& a, const Address& b, int bits) {
    for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
        if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
    }
    return true;
}

// One NO_PROXY entry.
struct Exception {
    enum Kind { Everything, Block, Ip, Domain } kind;
    Address address;
    int bits = 0;
    std::string domain;  // with its leading dot
    bool matchesItself = false;
    std::string port;  // empty: any port
};

// Expects an entry already trimmed and in lower case, as environmentRoute passes it. Nullopt marks
// an entry that cannot be used, which the caller skips.
std::optional<Exception> parseException(std::string_view entry) {
    Exception e{Exception::Domain, {}, 0, {}, false, {}};
    if (entry == "*") {
        e.kind = Exception::Everything;
        return e;
    }
    if (const size_t slash = entry.find('/'); slash != std::string_view::npos) {
        auto address = parseAddress(entry.substr(0, slash));
        const std::string length(entry.substr(slash + 1));
        char* end = nullptr;
        const long bits = std::strtol(length.c_str(), &end, 10);
        // An overlong number is refused as well, since strtol then returns the largest long,
        // beyond either limit.
        if (!address || length.empty() || *end || bits < 0 || bits > (isV4(*address) ? 32 : 128)) return std::nullopt;
        e.kind = Exception::Block;
        e.address = *address;
        e.bits = static_cast<int>(bits) + (isV4(*address) ? 96 : 0);
        return e;
    }
    std::string host(entry);
    if (auto split = splitHostPort(entry)) {
        if (split->host.empty()) return std::nullopt;
        host = split->host;
        e.port = split->port;
    }
    if (auto address = parseAddress(host)) {
        e.kind = Exception::Ip;
        e.address = *address;
        return e;
    }
    if (host.empty()) return std::nullopt;
    // Only the star goes: "*.example.com" becomes ".example.com", which then takes the path of an
    // entry written with a leading dot and does not match the domain itself.
    if (host.starts_with("*.")) host.erase(0, 1);
    if (host.front() != '.') {
        e.matchesItself = true;
        host.insert(0, ".");
    }
    e.domain = host;
    return e;
}

// `ip` is empty when the host is a name, so Block and Ip entries match only URLs that spell out an
// address; the name is not resolved.
bool excepted(const Exception& e, const std::string& host, const std::string& port, const std::optional<Address>& ip) {
    switch (e.kind) {
        case Exception::Everything: return true;
        case Exception::Block: return ip && samePrefix(*ip, e.address, e.bits);
        case Exception::Ip: return ip && ip->bytes == e.address.bytes && (e.port.empty() || e.port == port);
        case Exception::Domain:
            // The stored dot keeps the match on a label boundary: ".example.com" ends
            // "api.example.com" but not "badexample.com".
            if (host.ends_with(e.domain) || (e.matchesItself && host == std::string_view(e.domain).substr(1)))
                return e.port.empty() || e.port == port;
            return false;
    }
    return false;
}

// A variable set to the empty text counts as unset, so an empty upper-case one still lets the
// lower-case one answer.
std::optional<std::string> variable(const EnvironmentLookup& lookup, const char* upper, const char* lower) {
    auto value = lookup(upper);
    if (value && !value->empty()) return value;
    value = lookup(lower);
    if (value && !value->empty()) return value;
    return std::nullopt;
}

}  // namespace

bool hostIsNoProxy(const std::vector<std::string>& rules, std::string_view host) {
    const std::string name = lower(host);
    for (const std::string& raw : rules) {
        const std::string rule = lower(support::trim(raw));
        // Without this skip an empty rule would equal an empty host.
        if (rule.empty()) continue;
        if (rule.starts_with("*.")) {
            if (name.ends_with(std::string_view(rule).substr(1))) return true;
        } else if (rule.ends_with(".*")) {
            if (name.starts_with(std::string_view(rule).substr(0, rule.size() - 1))) return true;
        } else if (name == rule) {
            return true;
        }
    }
    return false;
}

curl::ProxyRoute legacyProxyRoute(std::string_view server, int64_t port, std::string_view user,
                                  std::string_view password) {
    std::string text(server);
    if (port > 0 && text.find(':') == std::string::npos) text += ":" + std::to_string(port);
    if (text.find("://") == std::string::npos) text.insert(0, "http://");
    curl::ProxyRoute route;
    route.url = text;
    if (!user.empty()) {
        route.authenticate = true;
        route.user = user;
        route.password = password;
    }
    return route;
}

curl::ProxyRoute environmentRoute(const curl::UrlParts& url, const EnvironmentLookup& lookup) {
    std::optional<std::string> proxy;
    if (url.scheme == "https") {
        proxy = variable(lookup, "HTTPS_PROXY", "https_proxy");
    } else if (url.scheme == "http") {
        auto cgi = lookup("REQUEST_METHOD");
        if (!cgi || cgi->empty()) proxy = variable(lookup, "HTTP_PROXY", "http_proxy");
    }
    if (!proxy) return {};

    std::string host = lower(url.host);
    // inet_pton takes no brackets, so "[::1]" must become "::1" before it can be recognised as an
    // address.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // The scheme's default port stands in for a missing one, so an entry "example.com:443" also
    // matches an https URL that names no port.
    const std::string port = !url.port.empty() ? url.port : url.scheme == "https" ? "443" : "80";
    if (host == "localhost") return {};
    const auto ip = parseAddress(host);
    if (ip && isLoopback(*ip)) return {};
    if (auto noProxy = variable(lookup, "NO_PROXY", "no_proxy")) {
        std::string_view rest = *noProxy;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            const std::string entry = lower(support::trim(rest.substr(0, comma)));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (entry.empty()) continue;
            // The first matching entry settles it; one that does not parse is passed over and the
            // rest still count.
            if (auto exception = parseException(entry); exception && excepted(*exception, host, port, ip)) return {};
        }
    }
    curl::ProxyRoute route;
    route.url = proxy->find("://") == std::string::npos ? "http://" + *proxy : *proxy;
    return route;
}

curl::ProxyRoute environmentRoute(const curl::UrlParts& url) {
    return environmentRoute(url, [](const char* name) -> std::optional<std::string> {
        // A null from getenv must be tested first, as a std::string cannot be built from it. The
        // value is copied at once because a later change to the environment may invalidate the
        // pointer.
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

}  // namespace morlac::net
