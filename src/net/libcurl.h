// The libcurl wrapper: one HTTP exchange with no redirect followed, and URL parsing, in the module's own types.
#pragma once

// libcurl is loaded when the first exchange needs it, after OpenSSL has been
// started the module's way (net/openssl.h), never at process start-up.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.h"

namespace morlac::net::curl {

// The parts of an absolute URL: the scheme in lower case, the host as
// written (an IPv6 address in brackets) and the port when the URL gives one.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
};

// An absolute URL as the library reads it, parsed once for both the
// caller's checks and the exchange.
class Url {
public:
    Url() = default;
    // The error is the parser's reason.
    static support::Result<Url> parse(std::string_view text);
    const std::string& text() const { return text_; }
    const UrlParts& parts() const { return parts_; }

private:
    friend struct UrlAccess;
    std::string text_;
    UrlParts parts_;
    std::shared_ptr<void> handle_;  // the library's parsed form
};

// Where one request goes first.
struct ProxyRoute {
    std::string url;  // empty: straight to the server
    bool authenticate = false;  // basic credentials to the proxy
    std::string user;
    std::string password;
};

// A client certificate with its chain, and its key, as unencrypted PEM.
struct ClientCertificate {
    std::string certificatesPem;
    std::string keyPem;
};

// One request. Only http and https are spoken. The server certificate is
// checked against the default trusted roots (the files SSL_CERT_FILE and
// SSL_CERT_DIR name, else the system's), with TLS 1.2 at least, on the way
// to the server and to an https proxy alike.
struct Exchange {
    std::string method;  // upper case; HEAD asks for no body
    Url url;
    std::optional<std::string> body;
    // Sent as given, after the client's own; a name given here replaces the
    // client's header of that name. The client adds no Content-Type and no
    // Expect of its own.
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds timeout{30000};  // the whole exchange, body included
    ProxyRoute proxy;
    bool verifyPeer = true;
    std::optional<ClientCertificate> clientCertificate;
    size_t maxBody = 0;  // a longer body fails the exchange
    // A stop ends the exchange, failed, within about a second.
    std::stop_token stop;
};

struct Reply {
    long status = 0;
    std::string body;
    std::string location;  // a redirect's target as an absolute URL; empty when none
};

struct Failure {
    bool gotResponse = false;  // the status line had come: the body failed
    std::string text;          // the library's description
};

std::variant<Reply, Failure> perform(const Exchange& exchange);

}  // namespace morlac::net::curl
