// The FWHTTP client built-ins: FWHTTPGET, FWHTTPPOST, FWHTTPPUT, FWHTTPPATCH and FWHTTPDELETE, the read-backs of the last request, and the per-VM time limit and extra headers.
//
// The outcome of a request stays in the VM: a request answers the status
// code (0 for any failure, never an error), and FWHTTPBODY, FWHTTPSTATUS and
// FWHTTPERROR describe the latest request only. Every request is made
// afresh: no proxy (the environment is not read), no connection or cookie
// kept, at most four redirects followed.
#include <map>
#include <string>

#include "net/client_certificates.h"
#include "net/families.h"
#include "net/http_client.h"
#include "support/files.h"
#include "vm/builtin.h"

namespace morlac::net {

using runtime::Value;

namespace {

struct FwHttpState {
    std::string lastBody;
    long lastStatus = 0;
    std::string lastError;
    int64_t timeoutSeconds = 0;  // below 1: 30 seconds
    // By the name's text as given; sent under the canonical form.
    std::optional<std::map<std::string, std::string>> headers;
};

FwHttpState& fwHttpStateOf(VM& vm) { return vm.extension<FwHttpState>(); }

constexpr int kFwHttpMaxRequests = 5;
constexpr int64_t kFwHttpDefaultTimeoutSeconds = 30;

Answer fail(FwHttpState& state, std::string text) {
    state.lastError = std::move(text);
    return runtime::newNumber(0);
}

// The client certificate named by the two texts, when both are given.
support::Result<std::optional<curl::ClientCertificate>> certificateOf(std::string_view file, std::string_view password) {
    if (file.empty() || password.empty()) return std::optional<curl::ClientCertificate>();
    auto bytes = support::readFile(std::string(file), runtime::kMaxStringBytes);
    if (!bytes) return support::Error("Failed to read cert: " + bytes.error().message());
    auto certificate = clientCertificateFromPkcs12(*bytes, password);
    if (!certificate) return support::Error("Failed to decode PKCS12: " + certificate.error().message());
    return std::optional<curl::ClientCertificate>(std::move(certificate).value());
}

// One request of the family: GET and DELETE take (url, certFile,
// certPassword), the others (url, body, contentType, certFile,
// certPassword).
Answer fwHttpRequest(VM& vm, std::string_view method, Args args) {
    FwHttpState& state = fwHttpStateOf(vm);
    state.lastBody.clear();
    state.lastError.clear();
    state.lastStatus = 0;
    if (args.empty()) return fail(state, "URL is required");

    HttpRequest request;
    request.method = method;
    request.url = TextArg(args, 0, "").view();
    const bool takesBody = method == "POST" || method == "PUT" || method == "PATCH";
    const size_t certAt = takesBody ? 3 : 1;
    if (takesBody) {
        TextArg body(args, 1, "");
        TextArg contentType(args, 2, "");
        if (!body.empty()) {
            request.body = std::string(body.view());
            if (!contentType.empty()) request.headers.set("Content-Type", std::string(contentType.view()));
        }
    }
    auto certificate = certificateOf(TextArg(args, certAt, "").view(), TextArg(args, certAt + 1, "").view());
    if (!certificate) return fail(state, certificate.error().message());
    request.clientCertificate = std::move(certificate.value());

    const int64_t seconds = state.timeoutSeconds >= 1 ? state.timeoutSeconds : kFwHttpDefaultTimeoutSeconds;
    request.timeout = std::chrono::seconds(std::min<int64_t>(seconds, int64_t{1} << 31));
    if (state.headers) {
        for (const auto& [name, value] : *state.headers) request.headers.set(name, value);
    }
    request.maxRequests = kFwHttpMaxRequests;
    request.tooManyRedirects = "too many redirects (max 5)";

    request.stop = vm.stopToken();
    vm.aboutToWait();
    auto outcome = sendHttp(request);
    if (auto* failure = std::get_if<HttpFailure>(&outcome)) {
        switch (failure->kind) {
            case HttpFailureKind::Build: return fail(state, "Failed to create request: " + failure->text);
            case HttpFailureKind::Send: return fail(state, "Request failed: " + failure->text);
            case HttpFailureKind::ReadBody: return fail(state, "Failed to read response: " + failure->text);
        }
    }
    auto& response = std::get<HttpResponse>(outcome);
    state.lastStatus = response.status;
    state.lastBody = std::move(response.body);
    return runtime::newNumber(static_cast<double>(response.status));
}

template <const char* Method>
Answer request(VM& vm, Args args) {
    return fwHttpRequest(vm, Method, args);
}

constexpr char kGet[] = "GET";
constexpr char kPost[] = "POST";
constexpr char kPut[] = "PUT";
constexpr char kPatch[] = "PATCH";
constexpr char kDelete[] = "DELETE";

Answer body(VM& vm, Args) { return runtime::newString(fwHttpStateOf(vm).lastBody); }
Answer status(VM& vm, Args) { return runtime::newNumber(static_cast<double>(fwHttpStateOf(vm).lastStatus)); }
Answer error(VM& vm, Args) { return runtime::newString(fwHttpStateOf(vm).lastError); }

// FWHTTPTIMEOUT(seconds): without an argument nothing changes.
Answer timeout(VM& vm, Args args) {
    if (!args.empty()) fwHttpStateOf(vm).timeoutSeconds = wholeArg(args, 0);
    return Value();
}

// FWHTTPHEADER(name, value): with fewer than two arguments nothing changes.
Answer header(VM& vm, Args args) {
    if (args.size() < 2) return Value();
    auto& headers = fwHttpStateOf(vm).headers;
    if (!headers) headers.emplace();
    (*headers)[std::string(TextArg(args, 0).view())] = std::string(TextArg(args, 1).view());
    return Value();
}

Answer clearHeaders(VM& vm, Args) {
    fwHttpStateOf(vm).headers.reset();
    return Value();
}

constexpr NativeEntry kFwHttpEntries[] = {
    {"FWHTTPGET", request<kGet>},
    {"FWHTTPPOST", request<kPost>},
    {"FWHTTPPUT", request<kPut>},
    {"FWHTTPPATCH", request<kPatch>},
    {"FWHTTPDELETE", request<kDelete>},
    {"FWHTTPBODY", body},
    {"FWHTTPSTATUS", status},
    {"FWHTTPERROR", error},
    {"FWHTTPTIMEOUT", timeout},
    {"FWHTTPHEADER", header},
    {"FWHTTPCLEARHEADERS", clearHeaders},
};

}  // namespace

constinit const NativeFamily kFwHttpFamily{"net/fwhttp.cpp", kFwHttpEntries};

}  // namespace morlac::net
