// A small HTTP/1.1 server: listens on one address, reads each request whole
// (a body past its cap is refused), hands it to one handler and writes the
// answer. The
// REST server and the web UI build their routing on top of it.
//
// Connections are served asynchronously by a fixed set of threads, which
// also run the handler. A handler that answers at once does so on its
// thread; one whose work takes long answers later (Response::later),
// elsewhere or in place (Later::runHere) without holding up the other
// connections of its thread: such answers take
// request slots, as many at once as the limits say, and further ones wait
// unread on their connections for a free slot. While a later answer is
// awaited the connection is watched, and the work is abandoned when its
// client goes away. Every wait has a time limit (the headers, the body and
// each pause within it, the pause between two requests of a kept-alive
// connection, the answer's write), so a slow or stalled client holds
// nothing but its own connection and the few bytes it sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace morlac::http {

struct Request {
    std::string method;  // as sent ("GET")
    std::string target;  // the request target as sent ("/a/b?x=1")
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Why the body could not be read whole (a broken connection, a malformed
    // chunk, a time limit); empty when it was.
    std::string bodyError;

    // The target's path (before "?"), still percent-encoded, and its query.
    std::string_view path() const;
    std::string_view query() const;
    // The first header of that name (compared without regard to ASCII case).
    const std::string* header(std::string_view name) const;
};

// The sending side of an answer that goes out in pieces (server-sent
// events). Any thread may use it.
class StreamWriter {
public:
    virtual ~StreamWriter() = default;
    // Sends the bytes as the next piece, after the pieces sent before, and
    // flushes it. `sent` runs once, on a server thread or (when the
    // connection is already gone) before send returns: true when the bytes
    // were written, false when they never will be.
    virtual void send(std::string bytes, std::function<void(bool sent)> sent) = 0;
    // Ends the answer after the pieces already sent and closes the connection.
    virtual void close() = 0;
};

// The owner of a streamed answer.
class StreamHandler {
public:
    virtual ~StreamHandler() = default;
    // The status and headers are out: pieces may be sent from now on.
    virtual void opened(std::shared_ptr<StreamWriter> writer) = 0;
    // The answer is over: the client went away, close() finished, a write
    // failed or timed out, or the server stopped. Called exactly once, on a
    // server thread, also when opened never was; sends after it fail.
    virtual void ended() = 0;
};

struct Later;

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // a HEAD request's answer states its length and sends none
    // When set, the answer is streamed: the status and headers go out with
    // chunked transfer coding (the body is ignored) and the handler sends
    // the pieces. A streamed answer ends its connection, holds no server
    // thread while it waits, and does not count as a request in progress:
    // a stop closes it.
    std::shared_ptr<StreamHandler> stream;
    // When set, the answer comes later (status, headers and body are
    // ignored): see Later.
    std::shared_ptr<Later> later;
};

// An answer that work elsewhere gives later. Once a request slot is free
// the server calls start, which begins the work and returns; the work hands
// its answer to `answer` exactly once, from any thread (the answer function
// may outlive the server: then it drops the answer). When the answer is no
// longer wanted, because the client closed its connection or a stop's
// deadline passed, the server calls abandon, at most once and only after
// start: the work should end soon, and still answer. The slot stays taken
// until the work answers. start and abandon run on a server thread, never
// at the same time.
struct Later {
    std::function<void(std::function<void(Response)> answer)> start;
    std::function<void()> abandon;
    // When set, the server may run the work in place instead of start: on
    // the thread that read the request, when that is the thread of the
    // connection's own loop. runHere answers before it returns. abandon may
    // then come from another thread while runHere runs. Meanwhile the
    // loop's other connections are served by another thread once the work
    // has taken a while (20 ms), so a long work holds up nothing
    // but its own connection.
    std::function<void(std::function<void(Response)> answer)> runHere;
};

// Runs on one of the server's threads; any number run at once, up to the
// thread count. It may take the request's body (move it out).
using Handler = std::function<void(Request&, Response&)>;

struct Limits {
    std::chrono::milliseconds headerTime{std::chrono::seconds(10)};    // from a request's first byte to its blank line
    std::chrono::milliseconds bodyTime{std::chrono::seconds(30)};      // reading the whole body
    std::chrono::milliseconds bodyPauseTime{std::chrono::seconds(10)}; // the longest wait for a body's next bytes
    std::chrono::milliseconds idleTime{std::chrono::seconds(60)};      // between requests of one connection
    std::chrono::milliseconds writeTime{std::chrono::seconds(30)};     // writing one answer
    size_t maxHeaderBytes = size_t(1) << 20;
    // A longer body is refused at once, 413 with a text naming this cap: a
    // Content-Length past it as soon as the headers are read, a chunked
    // body when a chunk's size would take it past.
    size_t maxBodyBytes = size_t(8) << 20;
    // The room all bodies hold at once, from the first read of a body until
    // its request is answered. A body's room grows as its bytes come (4 KiB
    // first, then twice what came, up to its stated length), so a client
    // that states a large body and sends little holds little. A request
    // whose body does not fit, or whose room cannot be had from the
    // system, is answered 503 and its connection closed: many large bodies
    // at once cannot exhaust the memory, nor end the process.
    size_t maxBodyBytesInFlight = size_t(64) << 20;
    // Threads that read, answer at once and write.
    int threads = 4;
    // Later answers (Response::later) in progress at once; a further one
    // waits, its connection unread, until one of them has answered.
    int requestSlots = 4;
    // Connections open at once; a further one is answered 503 and closed.
    int maxConnections = 10'000;
};

class Server {
public:
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the address: "host:port", ":port" (every interface), "host:" or
    // "" (port 80). Fails with "listen tcp <address>: <reason>".
    static support::Result<std::unique_ptr<Server>> open(std::string_view address, const Limits& limits,
                                                         Handler handler);

    // Serves until stop() begins, or `stop` is asked (then the caller is
    // to call stop()); returns then, while requests in progress may still
    // be finishing. Called once.
    void serve(std::stop_token stop = {});

    // Closes the listener, the connections that wait between requests and
    // the streamed answers, lets serve() return, and waits until the
    // requests in progress are answered or the deadline passes ("context
    // deadline exceeded"). After that the remaining requests are not
    // answered: the later answers still awaited are abandoned and their
    // connections closed.
    support::Status stop(std::chrono::steady_clock::time_point deadline);

    // The port bound (useful with port 0).
    int port() const;

    struct Impl;

private:
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace morlac::http
