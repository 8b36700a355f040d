// Proxy choice of the classic HTTP client: SETPROXY's proxy with its bypass rules, and the proxy the environment names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/libcurl.h"

namespace morlac::net {

// Whether SETNOPROXYFOR's rules send a request for `host` (the URL's host,
// with ":port" when the URL names one) straight to the server. Compared
// lower case, each rule trimmed: "*.domain" matches every name below the
// domain but not the domain itself, "prefix.*" every host that begins with
// "prefix." (ports included), any other rule only the host equal to it.
bool hostIsNoProxy(const std::vector<std::string>& rules, std::string_view host);

// SETPROXY's proxy: the port is appended when given and the server text
// holds no colon, "http://" put in front when it names no scheme; with a
// user, basic credentials go to the proxy (even an empty password).
curl::ProxyRoute legacyProxyRoute(std::string_view server, int64_t port, std::string_view user,
                                  std::string_view password);

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The route the conventional variables give a URL: HTTPS_PROXY for https,
// HTTP_PROXY for http (each also in lower case, the upper-case name first;
// HTTP_PROXY is not taken when REQUEST_METHOD is set, as a CGI program's
// environment can be set by its client), with NO_PROXY's exceptions ("*",
// names that match themselves and the names below them, ".names" that match
// only below, IP addresses, CIDR blocks, each with an optional port).
// localhost and loopback addresses always go straight.
curl::ProxyRoute environmentRoute(const curl::UrlParts& url, const EnvironmentLookup& lookup);

// environmentRoute over the process's environment.
curl::ProxyRoute environmentRoute(const curl::UrlParts& url);

}  // namespace morlac::net
