// The HTTP exchange both client families build on (see http_client.h).
#include "net/http_client.h"

#include <algorithm>
#include <cctype>

#include "runtime/strings.h"
#include "runtime/value.h"
#include "support/text.h"

namespace morlac::net {

namespace {

using Clock = std::chrono::steady_clock;

// Takes unsigned char because std::isalnum is undefined for negative values other than EOF.
bool isTokenChar(unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The empty name needs its own test, as std::all_of is true for an empty range. sendHttp applies
// the same rule to the method.
bool validHeaderName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// No control character but the tab: a line break would start a header of
// the value's own.
bool validHeaderValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // refused as control characters; UTF-8 text is let through.
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7F;
    });
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "Get", "Post", ...: how a failure names the request's method.
std::string methodWord(std::string_view method) {
    std::string out = lower(method);
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// The URL with the password of its user part masked, for error texts.
std::string withoutPassword(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const size_t start = scheme + 3;
    // The authority ends at the first "/", "?" or "#", so an "@" further on, in a path or query,
    // is not taken for the end of the user part.
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    // The last "@" counts, so a password that itself holds an "@" is masked whole.
    const size_t at = url.rfind('@', end);
    if (at == std::string_view::npos || at < start) return std::string(url);
    const size_t colon = url.find(':', start);
    if (colon == std::string_view::npos || colon > at) return std::string(url);
    return std::string(url.substr(0, colon + 1)) + "***" + std::string(url.substr(at));
}

// Whether `host` is `parent` or a name below it.
bool sameDomainOrBelow(std::string_view host, std::string_view parent) {
    if (host == parent) return true;
    // The dot keeps "myshop.test" from passing as a name below "shop.test", while "api.shop.test"
    // has it at index 13 - 9 - 1 = 3. The size test comes first so that this index cannot wrap
    // around.
    return host.size() > parent.size() && host.ends_with(parent) && host[host.size() - parent.size() - 1] == '.';
}

// Other 3xx answers, such as 304, go back to the caller as ordinary responses.
bool isRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

std::string canonicalHeaderName(std::string_view name) {
    if (!validHeaderName(name)) return std::string(name);
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
        // The hyphen sets the case of the letter after it: "x-api-KEY" becomes "X-Api-Key".
        upper = c == '-';
    }
    return out;
}

void HeaderSet::set(std::string_view name, std::string value) {
    std::string key = canonicalHeaderName(name);
    for (auto& entry : entries_) {
        // A replaced header keeps its place in the order. The FWHTTP client sets the program's
        // extra headers after its own Content-Type, so theirs wins.
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

void HeaderSet::remove(std::string_view canonicalName) {
    // The name is compared as given, so a caller passing "cookie" would remove nothing; a name
    // that is not set is no error.
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == canonicalName; });
}

std::variant<HttpResponse, HttpFailure> sendHttp(const HttpRequest& request) {
    // Fixed once, before the loop, so that redirects share one time limit; the steady clock is not
    // moved by changes to the system time.
    const Clock::time_point deadline = Clock::now() + request.timeout;
    const std::string op = methodWord(request.method);
    auto sendFailure = [&](const std::string& url, const std::string& cause) {
        return HttpFailure{HttpFailureKind::Send, op + " " + support::quote(withoutPassword(url)) + ": " + cause};
    };

    if (!validHeaderName(request.method))
        return HttpFailure{HttpFailureKind::Build, "net/http: invalid method \"" + request.method + "\""};
    auto first = curl::Url::parse(request.url);
    if (!first) {
        return HttpFailure{HttpFailureKind::Build,
                           "parse " + support::quote(withoutPassword(request.url)) + ": " + first.error().message()};
    }
    // Checked before anything is sent. These failures are of kind Send, so their text names the
    // method and URL.
    for (const auto& [name, value] : request.headers.entries()) {
        if (!validHeaderName(name)) return sendFailure(request.url, "net/http: invalid header field name \"" + name + "\"");
        if (!validHeaderValue(value)) return sendFailure(request.url, "net/http: invalid header field value for \"" + name + "\"");
    }
    // Read before the URL is moved out of first below; later hosts are compared with this one.
    const std::string firstHost = lower(first->parts().host);

    curl::Exchange exchange;
    exchange.method = request.method;
    exchange.url = std::move(first.value());
    exchange.body = request.body;
    // A copy, because a redirect may remove headers and the caller's request is const.
    HeaderSet headers = request.headers;
    exchange.verifyPeer = request.verifyPeer;
    exchange.clientCertificate = request.clientCertificate;
    exchange.maxBody = runtime::kMaxStringBytes;
    exchange.stop = request.stop;
    // The loop ends only through the returns inside it; sent counts the requests made so far.
    for (int sent = 0;;) {
        const curl::UrlParts& parts = exchange.url.parts();
        // Tested for each URL of the chain, so a redirect to another scheme is refused too.
        if (parts.scheme != "http" && parts.scheme != "https")
            return sendFailure(exchange.url.text(), "unsupported protocol scheme \"" + parts.scheme + "\"");
        // The cast drops fractions of a millisecond, so 0.4 ms left counts as 0 and ends the
        // exchange here instead of passing on a limit of zero.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return sendFailure(exchange.url.text(), "time limit exceeded");
        exchange.timeout = left;
        // Set again on each round, since a redirect may have removed headers or changed the host
        // that the route depends on.
        exchange.headers = headers.entries();
        exchange.proxy = request.route ? request.route(parts) : curl::ProxyRoute{};

        auto outcome = curl::perform(exchange);
        ++sent;
        // Once a response has begun the failure concerns its body and carries the bare cause;
        // before that it names the method and URL.
        if (auto* failure = std::get_if<curl::Failure>(&outcome)) {
            if (failure->gotResponse) return HttpFailure{HttpFailureKind::ReadBody, failure->text};
            return sendFailure(exchange.url.text(), failure->text);
        }
        auto& reply = std::get<curl::Reply>(outcome);
        // A redirect status without a location is an answer like any other, not a failure.
        if (!request.followRedirects || !isRedirect(reply.status) || reply.location.empty())
            return HttpResponse{reply.status, std::move(reply.body)};

        // With a maxRequests of 5 the fifth reply may not redirect again, so four redirects are
        // followed. The text names the target that was refused, not the URL that sent it.
        if (sent >= request.maxRequests) return sendFailure(reply.location, request.tooManyRedirects);
        auto next = curl::Url::parse(reply.location);
        if (!next)
            return sendFailure(exchange.url.text(), "failed to parse Location header " + support::quote(reply.location) +
                                                        ": " + next.error().message());
        // A POST answered with 302 goes on as GET without its body; HEAD stays HEAD, and a PUT
        // answered with 307 is sent again whole.
        if (reply.status != 307 && reply.status != 308) {
            if (exchange.method != "GET" && exchange.method != "HEAD") exchange.method = "GET";
            exchange.body.reset();
        }
        // Compared with the first host, not the previous one. Headers dropped on the way to a
        // foreign host stay dropped even if the chain returns.
        if (!sameDomainOrBelow(lower(next->parts().host), firstHost)) {
            for (const char* name : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) headers.remove(name);
        }
        // Moved last, because the host check reads next and the failure texts above still need the
        // current URL.
        exchange.url = std::move(next.value());
    }
}

}  // namespace morlac::net
