// The libcurl wrapper: the only file of the module that includes libcurl's headers.
#include "net/libcurl.h"

// The type-checking macros would hide the functions called through the
// table below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "net/openssl.h"
#include "support/shared_library.h"

namespace morlac::net::curl {

namespace {

// Every function of libcurl the wrapper calls. The executable does not link
// the library (nor the thirty others it brings along): it is loaded by the
// first exchange, so a program that makes none pays nothing for it.
#define MORLAC_LIBCURL_FUNCTIONS(X)                                                                         \
    X(curl_easy_cleanup) X(curl_easy_getinfo) X(curl_easy_init) X(curl_easy_perform) X(curl_easy_setopt) \
    X(curl_easy_strerror) X(curl_free) X(curl_global_init) X(curl_slist_append) X(curl_slist_free_all)   \
    X(curl_url) X(curl_url_cleanup) X(curl_url_get) X(curl_url_set) X(curl_url_strerror)

MORLAC_LIBRARY_TABLE(LibCurl, MORLAC_LIBCURL_FUNCTIONS)

const LibCurl* load() {
    // OpenSSL first, the module's way: libcurl's own start then finds it
    // started and does not read the host's configuration file.
    openssl::start();
    LibCurl* api = support::loadSharedLibrary<LibCurl>("libcurl.so.4", resolveLibCurl);
    if (api && api->curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "Warning: cannot start libcurl\n");
        delete api;
        return nullptr;
    }
    return api;
}

// The library, loaded by the first call; null for good when it cannot be.
const LibCurl* library() {
    static const LibCurl* const instance = load();
    return instance;
}

struct EasyDeleter {
    const LibCurl* api;
    void operator()(CURL* h) const { api->curl_easy_cleanup(h); }
};
struct UrlDeleter {
    const LibCurl* api;
    void operator()(CURLU* h) const { api->curl_url_cleanup(h); }
    void operator()(void* h) const { api->curl_url_cleanup(static_cast<CURLU*>(h)); }
};
struct ListDeleter {
    const LibCurl* api;
    void operator()(curl_slist* list) const { api->curl_slist_free_all(list); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

std::string urlPart(const LibCurl& api, CURLU* handle, CURLUPart part) {
    char* value = nullptr;
    if (api.curl_url_get(handle, part, &value, 0) != CURLUE_OK || !value) return {};
    std::string out(value);
    api.curl_free(value);
    return out;
}

// The body as it arrives, up to the exchange's limit.
struct BodySink {
    std::string* body;
    size_t limit;
    bool tooLarge = false;
};

size_t receive(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    if (sink->body->size() + bytes > sink->limit) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body->append(data, bytes);
    return bytes;
}

// Called by the library while the exchange runs (at least once a second
// while it waits): a nonzero answer ends it.
int watchStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

bool hasHeader(const Exchange& exchange, std::string_view name) {
    for (const auto& [key, value] : exchange.headers) {
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return true;
    }
    return false;
}

}  // namespace

struct UrlAccess {
    static CURLU* handle(const Url& url) { return static_cast<CURLU*>(url.handle_.get()); }
    static void adopt(Url& url, UrlPtr handle) {
        const LibCurl* api = handle.get_deleter().api;
        url.handle_ = std::shared_ptr<void>(handle.release(), UrlDeleter{api});
    }
};

std::variant<Reply, Failure> perform(const Exchange& exchange) {
    const LibCurl* api = library();
    if (!api) return Failure{false, "libcurl unavailable"};
    CURLU* url = UrlAccess::handle(exchange.url);
    if (!url) return Failure{false, "no URL"};
    std::unique_ptr<CURL, EasyDeleter> easy(api->curl_easy_init(), EasyDeleter{api});
    if (!easy) return Failure{false, "out of memory"};
    CURL* h = easy.get();
    auto set = api->curl_easy_setopt;

    set(h, CURLOPT_CURLU, url);
    set(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_NOSIGNAL, 1L);
    const long timeout = static_cast<long>(std::max<int64_t>(1, exchange.timeout.count()));
    set(h, CURLOPT_TIMEOUT_MS, timeout);
    set(h, CURLOPT_CONNECTTIMEOUT_MS, timeout);

    // TLS to the server and to an https proxy.
    const long verify = exchange.verifyPeer ? 1L : 0L;
    set(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(h, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(h, CURLOPT_SSL_VERIFYPEER, verify);
    set(h, CURLOPT_SSL_VERIFYHOST, verify * 2);
    set(h, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
    set(h, CURLOPT_PROXY_SSL_VERIFYHOST, verify * 2);
    // The roots OpenSSL itself would take: its two variables move them.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) {
        set(h, CURLOPT_CAINFO, file);
        set(h, CURLOPT_PROXY_CAINFO, file);
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) {
        set(h, CURLOPT_CAPATH, dir);
        set(h, CURLOPT_PROXY_CAPATH, dir);
    }
    if (exchange.clientCertificate) {
        curl_blob certificate{const_cast<char*>(exchange.clientCertificate->certificatesPem.data()),
                              exchange.clientCertificate->certificatesPem.size(), CURL_BLOB_COPY};
        curl_blob key{const_cast<char*>(exchange.clientCertificate->keyPem.data()),
                      exchange.clientCertificate->keyPem.size(), CURL_BLOB_COPY};
        set(h, CURLOPT_SSLCERT_BLOB, &certificate);
        set(h, CURLOPT_SSLCERTTYPE, "PEM");
        set(h, CURLOPT_SSLKEY_BLOB, &key);
        set(h, CURLOPT_SSLKEYTYPE, "PEM");
    }

    // The route is decided by the caller: the environment is never read
    // here (an empty proxy and an empty exception list override it).
    set(h, CURLOPT_PROXY, exchange.proxy.url.c_str());
    set(h, CURLOPT_NOPROXY, "");
    if (!exchange.proxy.url.empty() && exchange.proxy.authenticate) {
        set(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        set(h, CURLOPT_PROXYUSERNAME, exchange.proxy.user.c_str());
        set(h, CURLOPT_PROXYPASSWORD, exchange.proxy.password.c_str());
    }

    // Method and body. POST, PUT and PATCH without a body still say their
    // length (zero), as servers expect of them.
    const std::string& method = exchange.method;
    const bool sendsLength = exchange.body || method == "POST" || method == "PUT" || method == "PATCH";
    if (method == "HEAD") {
        set(h, CURLOPT_NOBODY, 1L);
    } else if (sendsLength) {
        const std::string& body = exchange.body ? *exchange.body : method;  // any pointer for an empty body
        set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body ? body.size() : 0));
        set(h, CURLOPT_POSTFIELDS, body.c_str());
        if (method != "POST") set(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        set(h, CURLOPT_HTTPGET, 1L);
    } else {
        set(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    curl_slist* lines = nullptr;
    auto addLine = [&](const std::string& line) {
        if (curl_slist* longer = api->curl_slist_append(lines, line.c_str())) lines = longer;
    };
    if (!hasHeader(exchange, "Expect")) addLine("Expect:");
    if (sendsLength && !hasHeader(exchange, "Content-Type")) addLine("Content-Type:");
    for (const auto& [name, value] : exchange.headers) addLine(value.empty() ? name + ";" : name + ": " + value);
    const std::unique_ptr<curl_slist, ListDeleter> list(lines, ListDeleter{api});
    set(h, CURLOPT_HTTPHEADER, lines);

    Reply reply;
    BodySink sink{&reply.body, exchange.maxBody};
    set(h, CURLOPT_WRITEFUNCTION, receive);
    set(h, CURLOPT_WRITEDATA, &sink);
    char detail[CURL_ERROR_SIZE] = {};
    set(h, CURLOPT_ERRORBUFFER, detail);
    if (exchange.stop.stop_possible()) {
        set(h, CURLOPT_XFERINFOFUNCTION, watchStop);
        set(h, CURLOPT_XFERINFODATA, &exchange.stop);
        set(h, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = api->curl_easy_perform(h);
    long status = 0;
    api->curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        Failure failure{status > 0, detail[0] ? detail : api->curl_easy_strerror(code)};
        if (sink.tooLarge) failure.text = "response body larger than " + std::to_string(exchange.maxBody) + " bytes";
        return failure;
    }
    reply.status = status;
    char* location = nullptr;
    if (api->curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) reply.location = location;
    return reply;
}

support::Result<Url> Url::parse(std::string_view text) {
    const LibCurl* api = library();
    if (!api) return support::Error("libcurl unavailable");
    UrlPtr handle(api->curl_url(), UrlDeleter{api});
    if (!handle) return support::Error("out of memory");
    const std::string copy(text);
    const CURLUcode code =
        api->curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
    if (code != CURLUE_OK) return support::Error(api->curl_url_strerror(code));
    Url url;
    url.text_ = copy;
    url.parts_.scheme = urlPart(*api, handle.get(), CURLUPART_SCHEME);
    for (char& c : url.parts_.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    url.parts_.host = urlPart(*api, handle.get(), CURLUPART_HOST);
    url.parts_.port = urlPart(*api, handle.get(), CURLUPART_PORT);
    UrlAccess::adopt(url, std::move(handle));
    return url;
}

}  // namespace morlac::net::curl
