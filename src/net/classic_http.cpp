// The classic HTTP client built-ins: HTTPGET, HTTPPOST, HTTPCGET, HTTPCPOST, HTTPQUOTE, HTTPSGET, HTTPSPOST and HTTPSQUOTE, HTTPGETSTATUS, and the per-VM basic authentication (HTTPSETPASS) and proxy (SETPROXY, SETNOPROXYFOR).
//
// The eight request built-ins differ only in where their arguments stand
// (one constant layout each). A request answers the response body, or Nil
// for any failure, which the program cannot tell apart: HTTPGETSTATUS
// answers 0 after every one. ZELVO_HTTP_INSECURE, read at each request,
// turns the check of the server's certificate off.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "net/client_certificates.h"
#include "net/families.h"
#include "net/http_client.h"
#include "net/openssl.h"
#include "net/proxies.h"
#include "support/files.h"
#include "support/text.h"
#include "vm/builtin.h"

namespace morlac::net {

using runtime::Value;

namespace {

struct ClassicHttpState {
    long status = 0;  // of the last request whose body was read
    std::string user;
    std::string password;
    std::string proxyServer;  // empty: the environment's proxy
    int64_t proxyPort = 0;
    std::string proxyUser;
    std::string proxyPassword;
    std::vector<std::string> noProxyFor;
};

ClassicHttpState& stateOf(VM& vm) { return vm.extension<ClassicHttpState>(); }

// Where a built-in's arguments stand: 1-based positions, 0 for none.
struct LegacyHttpLayout {
    std::string_view method;  // empty: the upper-cased text at methodIdx, GET when that is empty
    uint8_t methodIdx;
    bool clientCert;
    uint8_t urlIdx, certIdx, keyIdx, passIdx, queryIdx, bodyIdx, timeoutIdx, headersIdx, redirectIdx;
};

//                                       method  at  cert  url cert key pass query body time hdrs redir
constexpr LegacyHttpLayout kHttpGet{"GET", 0, false, 1, 0, 0, 0, 2, 0, 3, 4, 6};
constexpr LegacyHttpLayout kHttpPost{"POST", 0, false, 1, 0, 0, 0, 2, 3, 4, 5, 0};
constexpr LegacyHttpLayout kHttpCGet{"GET", 0, false, 1, 0, 0, 0, 2, 0, 3, 4, 0};
constexpr LegacyHttpLayout kHttpCPost{"POST", 0, false, 1, 0, 0, 0, 0, 2, 3, 4, 0};
constexpr LegacyHttpLayout kHttpQuote{"", 2, false, 1, 0, 0, 0, 3, 4, 5, 6, 0};
constexpr LegacyHttpLayout kHttpsGet{"GET", 0, true, 1, 2, 3, 4, 5, 0, 6, 7, 0};
constexpr LegacyHttpLayout kHttpsPost{"POST", 0, true, 1, 2, 3, 4, 5, 6, 7, 8, 0};
constexpr LegacyHttpLayout kHttpsQuote{"", 5, true, 1, 2, 3, 4, 6, 7, 8, 9, 0};

constexpr int kMaxRequests = 10;
constexpr int64_t kDefaultTimeoutSeconds = 120;
constexpr int64_t kLongestTimeoutSeconds = int64_t{1} << 31;

// The argument at a position; Nil for none or past the arguments passed.
const Value& at(Args args, uint8_t position) {
    static const Value nil;
    return position == 0 ? nil : getArg(args, position - 1);
}

// The text at a position: empty for none or not passed, "Nil" for Nil.
std::string textAt(Args args, uint8_t position) {
    if (position == 0 || position > args.size()) return {};
    return std::string(TextArg(args, position - 1).view());
}

// The header array: "name|value", else "name:value", both trimmed; an
// element with neither or with an empty name is skipped, a later name
// replaces an earlier one.
void parseLegacyHeaders(const Value& value, HeaderSet& headers) {
    if (!value.isArray()) return;
    std::vector<std::pair<std::string, std::string>> byName;
    for (const Value& element : value.asArray().elements) {
        const std::string text = element.string();
        size_t cut = text.find('|');
        if (cut == std::string::npos) cut = text.find(':');
        if (cut == std::string::npos) continue;
        const std::string name(support::trim(std::string_view(text).substr(0, cut)));
        if (name.empty()) continue;
        std::string content(support::trim(std::string_view(text).substr(cut + 1)));
        auto same = std::find_if(byName.begin(), byName.end(), [&](const auto& e) { return e.first == name; });
        if (same != byName.end()) {
            same->second = std::move(content);
        } else {
            byName.emplace_back(name, std::move(content));
        }
    }
    for (auto& [name, content] : byName) headers.set(name, std::move(content));
}

// The path with "." and ".." elements and repeated slashes resolved as
// text (no link is followed). A path holding a zero byte stays as it is,
// for the reader to refuse: cleaning could drop the element that holds it.
std::string cleanPath(std::string_view path) {
    if (support::holdsZeroByte(path)) return std::string(path);
    const std::string clean = std::filesystem::path(path).lexically_normal().string();
    return clean.empty() ? "." : clean;
}

// A Windows drive or UNC path names a file on the client's machine, which a
// server-side program may not reach.
bool isClientPath(std::string_view path) {
    return (path.size() >= 2 && path[0] == '\\') ||
           (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'));
}

// A key block as the key-pair loader can read it: a legacy-encrypted block
// decrypted with the password (kept as it is when that fails); an RSA key
// in PKCS#1 re-encoded as an unencrypted PKCS#8 "PRIVATE KEY" block; any
// other block, headers included, unchanged.
std::string pemEncryptLegacy(const openssl::PemBlock& block, std::string_view password) {
    std::string der = block.der;
    if (block.headers.find("DEK-Info:") != std::string::npos) {
        if (auto plain = openssl::decryptLegacyPem(block, password)) der = std::move(plain.value());
    }
    if (openssl::Key key = openssl::readPkcs1PrivateKey(der)) {
        if (auto pkcs8 = openssl::writePkcs8PrivateKey(key)) return openssl::writePemBlock({"PRIVATE KEY", {}, *pkcs8});
    }
    return openssl::writePemBlock(block);
}

support::Result<std::optional<curl::ClientCertificate>> loadLegacyClientCert(Args args, const LegacyHttpLayout& layout) {
    const std::string certFile = textAt(args, layout.certIdx);
    const std::string keyFile = textAt(args, layout.keyIdx);
    const std::string password = textAt(args, layout.passIdx);
    if (certFile.empty() || keyFile.empty()) return std::optional<curl::ClientCertificate>();
    if (isClientPath(certFile) || isClientPath(keyFile))
        return support::Error("only server path are allowed to Certificate on HTTPS request");
    auto certificates = support::readFile(cleanPath(certFile), runtime::kMaxStringBytes);
    if (!certificates) return support::Error("failed to read certificate: " + certificates.error().message());
    auto key = support::readFile(cleanPath(keyFile), runtime::kMaxStringBytes);
    if (!key) return support::Error("failed to read private key: " + key.error().message());
    if (!password.empty()) {
        const auto blocks = openssl::readPemBlocks(*key, 1);
        if (!blocks.empty() && (blocks[0].label == "ENCRYPTED PRIVATE KEY" ||
                                blocks[0].headers.find("DEK-Info:") != std::string::npos))
            key = pemEncryptLegacy(blocks[0], password);
    }
    auto pair = clientCertificateFromPem(*certificates, *key);
    if (!pair) return support::Error("failed to load key pair: " + pair.error().message());
    return std::optional<curl::ClientCertificate>(std::move(pair).value());
}

// Verification is off while ZELVO_HTTP_INSECURE is set; the process says so
// once, the first time.
bool insecure() {
    const char* flag = std::getenv("ZELVO_HTTP_INSECURE");
    if (!flag || !*flag) return false;
    static std::once_flag warned;
    std::call_once(warned, [] {
        std::fputs("Warning: ZELVO_HTTP_INSECURE is set: HTTPS server certificates are not verified\n", stderr);
    });
    return true;
}

Answer legacyHttpRequest(VM& vm, Args args, const LegacyHttpLayout& layout) {
    ClassicHttpState& state = stateOf(vm);
    state.status = 0;
    const Value nil;

    HttpRequest request;
    request.url = textAt(args, layout.urlIdx);
    if (request.url.empty()) return nil;
    if (layout.method.empty()) {
        request.method = layout.methodIdx <= args.size() ? upperArg(args, layout.methodIdx - 1, "") : "";
        if (request.method.empty()) request.method = "GET";
    } else {
        request.method = layout.method;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        std::string body = textAt(args, layout.bodyIdx);
        if (!body.empty()) request.body = std::move(body);
    }
    if (const std::string query = textAt(args, layout.queryIdx); !query.empty())
        request.url += (request.url.find('?') == std::string::npos ? "?" : "&") + query;

    const double seconds = layout.timeoutIdx ? runtime::toFloat(at(args, layout.timeoutIdx)) : 0;
    const int64_t limit = seconds > 0 ? std::clamp<int64_t>(runtime::saturateInt64(seconds), 1, kLongestTimeoutSeconds)
                                      : kDefaultTimeoutSeconds;
    request.timeout = std::chrono::seconds(limit);
    parseLegacyHeaders(at(args, layout.headersIdx), request.headers);
    if (layout.redirectIdx && layout.redirectIdx <= args.size() && !at(args, layout.redirectIdx).isNil())
        request.followRedirects = at(args, layout.redirectIdx).isTruthy();
    request.maxRequests = kMaxRequests;
    request.tooManyRedirects = "stopped after 10 redirects";

    if (layout.clientCert) {
        auto certificate = loadLegacyClientCert(args, layout);
        if (!certificate) return nil;
        request.clientCertificate = std::move(certificate.value());
    }
    request.verifyPeer = !insecure();
    if (!state.user.empty() || !state.password.empty())
        request.headers.set("Authorization", "Basic " + openssl::base64Encode(state.user + ":" + state.password));

    if (state.proxyServer.empty()) {
        request.route = [](const curl::UrlParts& url) { return environmentRoute(url); };
    } else {
        request.route = [rules = state.noProxyFor,
                         proxy = legacyProxyRoute(state.proxyServer, state.proxyPort, state.proxyUser,
                                                  state.proxyPassword)](const curl::UrlParts& url) {
            const std::string host = url.port.empty() ? url.host : url.host + ":" + url.port;
            return hostIsNoProxy(rules, host) ? curl::ProxyRoute{} : proxy;
        };
    }

    request.stop = vm.stopToken();
    vm.aboutToWait();
    auto outcome = sendHttp(request);
    auto* response = std::get_if<HttpResponse>(&outcome);
    if (!response) return nil;
    state.status = response->status;
    return runtime::newString(response->body);
}

template <const LegacyHttpLayout& Layout>
Answer request(VM& vm, Args args) {
    return legacyHttpRequest(vm, args, Layout);
}

Answer getStatus(VM& vm, Args) { return runtime::newNumber(static_cast<double>(stateOf(vm).status)); }

// HTTPSETPASS(user, password): both cleared when not passed.
Answer setPass(VM& vm, Args args) {
    ClassicHttpState& state = stateOf(vm);
    state.user = TextArg(args, 0, "").view();
    state.password = TextArg(args, 1, "").view();
    return Value();
}

// SETPROXY(server, port, user, password): all cleared when not passed.
Answer setProxy(VM& vm, Args args) {
    ClassicHttpState& state = stateOf(vm);
    state.proxyServer = TextArg(args, 0, "").view();
    state.proxyPort = wholeArg(args, 1);
    state.proxyUser = TextArg(args, 2, "").view();
    state.proxyPassword = TextArg(args, 3, "").view();
    return Value();
}

// SETNOPROXYFOR(list): the comma-separated rules replace the old ones.
Answer setNoProxyFor(VM& vm, Args args) {
    std::vector<std::string> rules;
    TextArg list(args, 0, "");
    std::string_view rest = list.view();
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view rule = support::trim(rest.substr(0, comma));
        if (!rule.empty()) rules.emplace_back(rule);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    stateOf(vm).noProxyFor = std::move(rules);
    return Value();
}

constexpr NativeEntry kClassicHttpEntries[] = {
    {"HTTPGET", request<kHttpGet>},
    {"HTTPPOST", request<kHttpPost>},
    {"HTTPCGET", request<kHttpCGet>},
    {"HTTPCPOST", request<kHttpCPost>},
    {"HTTPQUOTE", request<kHttpQuote>},
    {"HTTPGETSTATUS", getStatus},
    {"HTTPSETPASS", setPass},
    {"SETPROXY", setProxy},
    {"SETNOPROXYFOR", setNoProxyFor},
    {"HTTPSGET", request<kHttpsGet>},
    {"HTTPSPOST", request<kHttpsPost>},
    {"HTTPSQUOTE", request<kHttpsQuote>},
};

}  // namespace

constinit const NativeFamily kClassicHttpFamily{"net/classic_http.cpp", kClassicHttpEntries};

}  // namespace morlac::net
