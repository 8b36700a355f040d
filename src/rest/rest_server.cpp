// Routing, the parameters of a request, the JSON answers, serving and stop.
#include "rest/rest_server.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <utility>

#include "rest/router.h"
#include "runtime/json_bridge.h"
#include "support/text.h"
#include "support/unicode.h"

namespace morlac::rest {

namespace json = support::json;

namespace {

std::string trimmedMethod(std::string_view method) { return support::upperCase(support::trimAsciiSpace(method)); }

// The parameter map as it is built: one member per name, upper-cased as the
// request object's property names are, a later value in the earlier one's
// place.
class ParamBuilder {
public:
    ParamBuilder() = default;
    explicit ParamBuilder(Params members) : members_(std::move(members)) {
        for (size_t i = 0; i < members_.size(); ++i) index_.emplace(members_[i].name, i);
    }
    void set(std::string_view given, json::Value value) {
        std::string name = support::upperCase(given);
        auto [at, added] = index_.emplace(name, members_.size());
        if (added) members_.push_back({std::move(name), std::move(value)});
        else members_[at->second].value = std::move(value);
    }
    size_t size() const { return members_.size(); }
    Params take() { return std::move(members_); }

private:
    Params members_;
    std::unordered_map<std::string, size_t> index_;
};

// Every name of the query with its first value; a pair whose escapes are
// malformed is left out.
void addQuery(std::string_view query, ParamBuilder& params) {
    std::vector<std::string> seen;
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
        size_t eq = pair.find('=');
        std::string name, value;
        if (!percentDecode(pair.substr(0, eq), name, true)) continue;
        if (eq != std::string_view::npos && !percentDecode(pair.substr(eq + 1), value, true)) continue;
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        params.set(name, json::Value(std::move(value)));
    }
}

void plainAnswer(http::Response& response, int status, std::string text) {
    response.status = status;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    response.body = std::move(text);
}

json::Value errorObject(std::string text) {
    json::Object members;
    members.push_back({"error", json::Value(std::move(text))});
    return json::Value(std::move(members));
}

// Every answer: the JSON text is made before the status is chosen, so a
// value without a JSON form (NaN, an infinity) answers 500 with the reason
// rather than a success with a broken body.
void writeJSON(http::Response& response, int status, const json::Value& value) {
    support::Result<std::string> text = runtime::writeServiceJson(value);
    if (!text.ok()) {
        status = 500;
        text = runtime::writeServiceJson(errorObject(text.error().message()));
    }
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(*text);
    response.body += '\n';
}

// The body as one JSON object (or null, or nothing at all).
support::Status addBody(std::string_view body, ParamBuilder& params) {
    std::string_view trimmed = support::trimAsciiSpace(body);
    if (trimmed.empty()) return {};
    json::Value document = MORLAC_TRY(runtime::parseServiceJson(body));
    if (document.isNull()) return {};
    if (!document.isObject())
        return support::Error(support::json::defaultErrorText("expected an object", size_t(trimmed.data() - body.data())));
    for (json::Member& member : document.asObject()) params.set(member.name, std::move(member.value));
    return {};
}

// What one Serve answers with: the routes and the router as they were when
// it began.
struct ServedRoutes {
    std::vector<Route> routes;  // index = the router's pattern index; the route list last
    Router router;
};

void dispatch(const Route& route, const Match& match, http::Request& request, http::Response& response) {
    ParamBuilder params;
    addQuery(request.query(), params);
    for (const std::string& name : pathParamNames(route.path)) {
        std::string value;
        for (const auto& [wildcard, text] : match.values)
            if (wildcard == name) value = text;
        params.set(name, json::Value(std::move(value)));
    }
    if (!request.bodyError.empty())
        return writeJSON(response, 400, errorObject("corpo da requisição inválido: " + request.bodyError));
    // The route's work runs in a request slot, elsewhere or on the server
    // thread that read the request (as the server chooses), and parses the
    // body there; its answer is written as it comes.
    struct Work {
        RouteHandler handler;
        std::shared_ptr<RouteRequest> request;
        RouteRun run;  // stopped from another thread while it runs in place
        void begin(bool inPlace, std::function<void(http::Response)> answer) {
            run.setInPlace(inPlace);
            handler(request, [request = request, answer = std::move(answer)](support::Result<json::Value> result) {
                http::Response response;
                if (result.ok()) {
                    writeJSON(response, 200, *result);
                } else {
                    writeJSON(response, request->refused() ? 400 : 500, errorObject(result.error().message()));
                }
                answer(std::move(response));
            }, run);
        }
    };
    auto work = std::make_shared<Work>();
    work->handler = route.handler;
    work->request = std::make_shared<RouteRequest>(params.take(), std::move(request.body));
    auto later = std::make_shared<http::Later>();
    later->start = [work](std::function<void(http::Response)> answer) { work->begin(false, std::move(answer)); };
    later->runHere = [work](std::function<void(http::Response)> answer) { work->begin(true, std::move(answer)); };
    later->abandon = [work] { work->run.stop(); };
    response.later = std::move(later);
}

double settingSeconds(const char* name, double fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    return (*end == '\0' && value > 0 && value < 1e6) ? value : fallback;
}

std::chrono::milliseconds seconds(double s) { return std::chrono::milliseconds(int64_t(s * 1000)); }

// The processors this process may run on (its affinity, as taskset or a
// container's limit sets it), not every processor of the host: more server
// threads than that only take turns on the same ones.
int processorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

support::Result<Params> RouteRequest::params() {
    ParamBuilder params(std::move(fromTarget_));
    std::string body = std::move(body_);
    support::Status read = addBody(body, params);
    if (!read.ok()) {
        refused_.store(true, std::memory_order_release);
        return support::Error("corpo JSON inválido: " + read.error().message());
    }
    if (params.size() > kMaxParams) {
        refused_.store(true, std::memory_order_release);
        return support::Error("parâmetros demais: a requisição tem mais de " + std::to_string(kMaxParams));
    }
    return params.take();
}

http::Limits serverLimits() {
    http::Limits limits;
    int processors = processorsAvailable();
    // The server's threads only read, route and write: one a processor,
    // never more. Two threads on one processor take turns in the
    // scheduler's slices, and a request that came to the one waiting for
    // its turn waited a whole slice (5 ms at the 99th percentile at 8
    // connections); a work that runs long on the only thread has its
    // loop's other connections served by the rescuer.
    // The requests' work (a worker VM each) takes request slots.
    limits.threads = std::max(1, processors);
    limits.requestSlots = int(settingSeconds("ZELVO_REST_MAX_REQUESTS", std::max(4, processors)));
    limits.headerTime = seconds(settingSeconds("ZELVO_REST_HEADER_TIMEOUT", 10));
    limits.bodyTime = seconds(settingSeconds("ZELVO_REST_READ_TIMEOUT", 30));
    limits.bodyPauseTime = seconds(settingSeconds("ZELVO_REST_BODY_PAUSE_TIMEOUT", 10));
    limits.idleTime = seconds(settingSeconds("ZELVO_REST_IDLE_TIMEOUT", 60));
    limits.maxBodyBytes = kMaxBodyBytes;
    limits.maxBodyBytesInFlight = 8 * kMaxBodyBytes;
    return limits;
}

void Server::addRoute(Route route) {
    route.method = trimmedMethod(route.method);
    std::lock_guard lock(mutex_);
    for (Route& existing : routes_) {
        if (existing.method == route.method && existing.path == route.path) {
            existing = std::move(route);
            return;
        }
    }
    routes_.push_back(std::move(route));
}

bool Server::addRouteIfNew(Route route) {
    route.method = trimmedMethod(route.method);
    std::lock_guard lock(mutex_);
    for (const Route& existing : routes_)
        if (existing.method == route.method && existing.path == route.path) return false;
    routes_.push_back(std::move(route));
    return true;
}

std::vector<Route> Server::routes() const {
    std::vector<Route> copy;
    {
        std::lock_guard lock(mutex_);
        copy = routes_;
    }
    std::stable_sort(copy.begin(), copy.end(), [](const Route& a, const Route& b) {
        return a.path != b.path ? a.path < b.path : a.method < b.method;
    });
    return copy;
}

support::Status Server::serve(std::string_view address, const http::Limits& limits, std::stop_token stop) {
    auto served = std::make_shared<ServedRoutes>();
    served->routes = routes();
    for (const Route& route : served->routes) MORLAC_TRY(served->router.add(MORLAC_TRY(parsePattern(route.method, route.path))));
    MORLAC_TRY(served->router.add(MORLAC_TRY(parsePattern("GET", "/_routes"))));

    auto handler = [self = weak_from_this(), served](http::Request& request, http::Response& response) {
        Match match;
        std::vector<std::string> allowed;
        if (!served->router.match(request.method, request.path(), match, &allowed)) {
            if (allowed.empty()) return plainAnswer(response, 404, "404 page not found\n");
            plainAnswer(response, 405, "Method Not Allowed\n");
            std::string allow;
            for (const std::string& method : allowed) allow += (allow.empty() ? "" : ", ") + method;
            response.headers.emplace_back("Allow", std::move(allow));
            return;
        }
        if (match.index < served->routes.size())
            return dispatch(served->routes[match.index], match, request, response);
        json::Array list;
        std::shared_ptr<Server> owner = self.lock();
        for (const Route& route : owner ? owner->routes() : served->routes) {
            json::Object entry;
            entry.push_back({"method", json::Value(route.method)});
            entry.push_back({"path", json::Value(route.path)});
            list.emplace_back(std::move(entry));
        }
        writeJSON(response, 200, json::Value(std::move(list)));
    };

    std::shared_ptr<http::Server> server = MORLAC_TRY(http::Server::open(address, limits, std::move(handler)));
    std::shared_ptr<http::Server> previous;  // dropped outside the lock: it waits for its requests
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(http_, server);
    }
    previous.reset();
    server->serve(std::move(stop));
    return {};
}

support::Status Server::shutdown(std::chrono::steady_clock::time_point deadline) {
    std::shared_ptr<http::Server> server;
    {
        std::lock_guard lock(mutex_);
        server = http_;
    }
    if (!server) return support::Error("rest: servidor não iniciado");
    return server->stop(deadline);
}

}  // namespace morlac::rest
