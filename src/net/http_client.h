// The HTTP exchange both client families build on: header names and values, the redirect loop with its count and time limit, and the failure texts.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "net/libcurl.h"

namespace morlac::net {

// The canonical form of a header name: the first letter and every letter
// after a hyphen upper case, the rest lower case. A name holding a byte that
// no header name may hold is left as it is (the request then fails).
std::string canonicalHeaderName(std::string_view name);

// Headers by canonical name, in the order first set.
class HeaderSet {
public:
    // Sets the header under the canonical form of the name, replacing the
    // value of that name.
    void set(std::string_view name, std::string value);
    void remove(std::string_view canonicalName);
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// One request as a program makes it, redirects included.
struct HttpRequest {
    std::string method;  // upper case
    std::string url;
    std::optional<std::string> body;
    HeaderSet headers;
    // Bounds the whole exchange: every request of the chain and the body.
    std::chrono::milliseconds timeout{30000};
    bool followRedirects = true;
    // A redirect is refused once this many requests of the chain were sent,
    // with this text.
    int maxRequests = 10;
    std::string tooManyRedirects;
    bool verifyPeer = true;
    std::optional<curl::ClientCertificate> clientCertificate;
    // The route of each request of the chain (by its URL); straight to the
    // server when not set.
    std::function<curl::ProxyRoute(const curl::UrlParts&)> route;
    // A stop ends the exchange (see curl::Exchange).
    std::stop_token stop;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

enum class HttpFailureKind {
    Build,     // the request cannot be made (a URL that does not parse)
    Send,      // connection, TLS, proxy, time-out, redirect refused
    ReadBody,  // the response came but its body did not
};

struct HttpFailure {
    HttpFailureKind kind;
    // Build: `parse "<url>": <reason>`; Send: `<Method> "<url>": <cause>`
    // (the method as Get, Post, ..., a password in the URL masked);
    // ReadBody: the cause.
    std::string text;
};

// Sends the request and follows its redirects (301, 302 and 303 go on with
// GET and no body unless the method was GET or HEAD; 307 and 308 repeat the
// method and body; a redirect to another host drops the credentials and
// cookie headers). The body is kept whole, up to the longest string a value
// may hold.
std::variant<HttpResponse, HttpFailure> sendHttp(const HttpRequest& request);

}  // namespace morlac::net
