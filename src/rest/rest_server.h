// The REST server: routes from a method and a path pattern to handlers that
// take the request's parameters and give a JSON answer, served over the
// HTTP server. It knows nothing of the language; the WSRestServer class
// binds it to worker VMs.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "http/server.h"
#include "support/json.h"
#include "support/result.h"
#include "support/stop_waits.h"

namespace morlac::rest {

// A request's parameters under their upper-cased names, each once: the
// query's, then the path's, then the body's, a later source replacing an
// earlier one.
using Params = support::json::Object;

// What a route's work hands its result to: once, from any thread.
using RouteAnswer = std::function<void(support::Result<support::json::Value>)>;

// How one request's work runs, and how it is stopped early (its client went
// away, or the server stops past its deadline): the work then ends soon and
// still answers. The handler gives what stops its work (onStop); stop comes
// from any thread, also while the handler runs in place.
class RouteRun : public support::StopRelay {
public:
    // In place: the handler runs the work on the calling thread and returns
    // once it has answered; else it starts the work elsewhere and returns at
    // once.
    bool inPlace() const { return inPlace_; }
    void setInPlace(bool inPlace) { inPlace_ = inPlace; }

private:
    bool inPlace_ = false;
};

// The most parameters a request may have, from all its sources together
// (an object of the language holds no more properties).
inline constexpr size_t kMaxParams = 10'000;

// What a request's work reads: the parameters of its query and path, taken
// when it came, and its body, parsed only when the work reads the
// parameters, on the work's own thread and inside its memory budget.
class RouteRequest {
public:
    RouteRequest(Params fromTarget, std::string body)
        : fromTarget_(std::move(fromTarget)), body_(std::move(body)) {}
    RouteRequest(const RouteRequest&) = delete;
    RouteRequest& operator=(const RouteRequest&) = delete;

    // Every parameter once, under its upper-cased name: the query's, then
    // the path's, then the body's (a JSON object, null or nothing), a later
    // source replacing an earlier one. Once only. Fails when the body is no
    // such object or there are more than kMaxParams parameters: the request
    // is then answered 400 with the error's text, whatever the work answers.
    support::Result<Params> params();
    bool refused() const { return refused_.load(std::memory_order_acquire); }

private:
    Params fromTarget_;
    std::string body_;
    std::atomic<bool> refused_{false};
};

// A route's handler: the work for one request, answered through the
// RouteAnswer.
using RouteHandler = std::function<void(std::shared_ptr<RouteRequest> request, RouteAnswer answer, RouteRun& run)>;

struct Route {
    std::string method;  // upper case; empty: every method
    std::string path;
    RouteHandler handler;
};

// The largest request body; a longer one is refused (413).
inline constexpr size_t kMaxBodyBytes = size_t(8) << 20;

// The HTTP limits the REST server runs under: the built-in defaults, each
// replaceable from the environment:
//   ZELVO_REST_MAX_REQUESTS  requests whose work runs at once (the others
//     wait unread); 404s, 405s and the route list never wait
//   ZELVO_REST_HEADER_TIMEOUT, ZELVO_REST_READ_TIMEOUT, ZELVO_REST_IDLE_TIMEOUT
//     seconds for a request's headers, for its whole body, between two
//     requests of one connection
//   ZELVO_REST_BODY_PAUSE_TIMEOUT  seconds a body may stop arriving before
//     it is dropped
// The bodies being read or waiting for their work hold at most eight whole
// bodies' room at once, taken as their bytes come; a request past that is
// answered 503.
http::Limits serverLimits();

// Made shared (std::make_shared): the route list answer reaches the server
// through a weak reference.
class Server : public std::enable_shared_from_this<Server> {
public:
    Server(std::string name, std::string version) : name_(std::move(name)), version_(std::move(version)) {}

    const std::string& name() const { return name_; }
    const std::string& version() const { return version_; }

    // Trims and upper-cases the method; a route of the same method and path
    // (exact text) is replaced in place, any other appended.
    void addRoute(Route route);
    // The same, but a route already there stays: false then.
    bool addRouteIfNew(Route route);
    // The routes sorted by path, then method (byte order).
    std::vector<Route> routes() const;

    // Builds the router from the routes as they are now (refusing a set
    // that cannot be served) and serves on the address until shutdown()
    // begins the stop, or `stop` is asked (then the caller shuts down).
    support::Status serve(std::string_view address, const http::Limits& limits, std::stop_token stop = {});
    // Stops the last server serve() started; waits for its requests in
    // progress until the deadline. "rest: servidor não iniciado" before any.
    support::Status shutdown(std::chrono::steady_clock::time_point deadline);

private:
    std::string name_;
    std::string version_;
    mutable std::mutex mutex_;  // routes_ and http_
    std::vector<Route> routes_;
    std::shared_ptr<http::Server> http_;
};

}  // namespace morlac::rest
