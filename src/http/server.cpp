// The HTTP/1.1 server over Boost.Beast: the only file that includes it.
#include "http/server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "support/memory.h"
#include "support/spin.h"

namespace morlac::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace wire = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

bool sameAsciiText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// A body's first room; later ones are twice what came.
constexpr size_t kFirstBodyRoom = size_t(4) << 10;
// What a closing connection still reads and drops, in steps, so that the
// client sees its answer rather than a reset.
constexpr size_t kDrainStep = size_t(64) << 10;
constexpr size_t kDrainBytes = size_t(16) << 20;
constexpr std::chrono::seconds kDrainTime{2};

// How a request's Transfer-Encoding frames its body. The one coding done is
// chunked, named once: a list that names another is not done (501); one
// that is no list of codings, names chunked twice or with parameters, or
// comes in two fields is malformed (400). Such a request is refused and its
// connection closed: read any other way, what follows its headers would be
// taken for the next request, one that a proxy in front never sent.
enum class Framing { Plain, Chunked, Malformed, Unsupported };

bool tokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// One field's value: transfer-coding *( "," transfer-coding ), each a token
// with parameters (";" token "=" token or quoted string), blanks around the
// separators, empty elements allowed.
Framing codingsFraming(std::string_view value) {
    size_t at = 0, chunked = 0, others = 0, codings = 0;
    auto blanks = [&] {
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    };
    auto token = [&] {
        const size_t from = at;
        while (at < value.size() && tokenChar(value[at])) ++at;
        return value.substr(from, at - from);
    };
    auto quoted = [&] {
        for (++at; at < value.size(); ++at) {
            if (value[at] == '"') return ++at, true;
            if (value[at] == '\\' && ++at == value.size()) return false;
        }
        return false;
    };
    for (;;) {
        blanks();
        if (at < value.size() && value[at] != ',') {
            std::string_view name = token();
            if (name.empty()) return Framing::Malformed;
            bool parameters = false;
            for (blanks(); at < value.size() && value[at] == ';'; blanks()) {
                ++at;
                blanks();
                if (token().empty()) return Framing::Malformed;
                blanks();
                if (at == value.size() || value[at++] != '=') return Framing::Malformed;
                blanks();
                if ((at < value.size() && value[at] == '"') ? !quoted() : token().empty()) return Framing::Malformed;
                parameters = true;
            }
            ++codings;
            if (sameAsciiText(name, "chunked")) {
                // It has no parameters, and comes once, last.
                if (parameters || ++chunked > 1) return Framing::Malformed;
            } else {
                ++others;
            }
        }
        if (at == value.size()) break;
        if (value[at] != ',') return Framing::Malformed;
        ++at;
    }
    if (codings == 0) return Framing::Malformed;
    return others > 0 ? Framing::Unsupported : Framing::Chunked;
}

Framing requestFraming(const wire::fields& fields) {
    auto range = fields.equal_range(wire::field::transfer_encoding);
    if (range.first == range.second) return Framing::Plain;
    if (std::next(range.first) != range.second) return Framing::Malformed;
    const beast::string_view value = range.first->value();
    return codingsFraming(std::string_view(value.data(), value.size()));
}

// An interim answer that a client of HTTP/1.1 reads past whether it asked
// for one or not. Sent when the client has ended its side after a whole
// request, whose answer is still being made: a client that only
// half-closed its connection waits on for the answer, while one that has
// closed it altogether answers these bytes with a reset, which tells the
// two apart (the end of the client's side alone does not).
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// After kContinue: whether the client's reset came (the connection has an
// error or is closed both ways).
bool peerReset(int socket) {
    pollfd watch{socket, 0, 0};
    return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

// The refusal of a body past the cap, which it names.
std::string tooLargeText(size_t cap) {
    std::string text = "413 Payload Too Large: a request body may have at most " + std::to_string(cap) + " bytes";
    constexpr size_t kMiB = size_t(1) << 20;
    if (cap % kMiB == 0) text += " (" + std::to_string(cap / kMiB) + " MiB)";
    return text;
}

// How long a server thread with no other request in progress watches for
// a later answer before it goes back to its loop (which the answer then
// wakes): about what a short route's work takes on a worker.
constexpr std::chrono::microseconds kAnswerSpin{50};

// One event loop, run by one server thread, and the work a connection of
// it runs in place on that thread (Later::runHere), which the server's
// rescuer watches: once the work has run a while, the rescuer serves the
// loop's other connections and watches the work's client meanwhile.
struct Loop {
    asio::io_context context;  // run by its own thread, and at times by the rescuer
    std::mutex mutex;          // the work in place
    std::shared_ptr<Later> inPlace;
    int socket = -1;         // its connection's
    bool http11 = false;     // its request's version is 1.1: kContinue may tell a client gone
    bool probed = false;     // kContinue was sent, its client having ended its side
    bool abandoned = false;  // its client went away, or a stop passed its deadline
    std::atomic<int64_t> since{0};  // when it began (steady clock, ns); 0: none runs
    std::atomic<uint64_t> runs{0};  // works begun in place, ever

    // Whether the work ran abandoned.
    bool endInPlace() {
        since.store(0, std::memory_order_relaxed);
        std::lock_guard lock(mutex);
        inPlace.reset();
        socket = -1;
        probed = false;
        return std::exchange(abandoned, false);
    }
    // Stops the work in place, once.
    void abandonInPlace() {
        std::shared_ptr<Later> work;
        {
            std::lock_guard lock(mutex);
            if (!inPlace || abandoned) return;
            abandoned = true;
            work = inPlace;
        }
        if (work->abandon) work->abandon();
    }
};

// The loop whose own thread this is; none on other threads.
thread_local const Loop* tOwnLoop = nullptr;

int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long a work runs in place before its loop's other connections are
// served by the rescuer, and how often the rescuer looks while works run.
// Well above a scheduler's time slice: a loop thread merely waiting for a
// processor is not rescued (serving its connections elsewhere then only
// adds threads to wait).
constexpr int64_t kRescueAfterNs = 20'000'000;
constexpr auto kRescueTick = std::chrono::milliseconds(5);
// Ticks without a work in place after which the rescuer sleeps until the
// next one begins.
constexpr int kRescueQuietTicks = 20;

// A later answer on its way from the work to the connection: handed over
// directly while the connection's thread still watches for it, else posted.
struct AnswerBox {
    static constexpr int kPosted = 0, kWatched = 1, kHanded = 2;
    std::atomic<bool> answered{false};  // the work answers once
    std::atomic<int> state{kPosted};
    Response response;  // with kHanded
};

class Connection;

// Beast's request parser, except that a header field longer than Beast's
// fields can hold (64 KiB) is refused as an oversized header, where Beast
// would throw out of a server thread.
class RequestParser final : public wire::request_parser<wire::buffer_body> {
    void on_field_impl(wire::field name, beast::string_view nameText, beast::string_view value,
                       beast::error_code& ec) override {
        try {
            get().insert(name, nameText, value);
        } catch (const std::length_error&) {
            ec = wire::error::header_limit;
        }
    }
};

// The completion of one streamed piece, told exactly once: a piece dropped
// unsent (its connection or the whole server gone) reports false.
class PieceDone {
public:
    PieceDone() = default;
    explicit PieceDone(std::function<void(bool)> done) : done_(std::move(done)) {}
    PieceDone(PieceDone&& other) noexcept : done_(std::exchange(other.done_, nullptr)) {}
    PieceDone& operator=(PieceDone&& other) noexcept {
        report(false);
        done_ = std::exchange(other.done_, nullptr);
        return *this;
    }
    ~PieceDone() { report(false); }
    void report(bool sent) {
        std::function<void(bool)> done = std::move(done_);
        done_ = nullptr;
        if (done) done(sent);
    }

private:
    std::function<void(bool)> done_;
};

// The request slots of later answers, shared with the answer functions,
// which may outlive the server: once it has gone they drop what they get.
struct LaterSlots {
    std::mutex mutex;  // free and waiting
    // Held shared while work is handed to the server's threads (an answer,
    // the next waiting connection's start); the server takes it alone once,
    // to mark itself gone before its threads and their queue go. Posting
    // under it rather than under the mutex keeps the wake-up a post may
    // bring out of the slots' lock.
    std::shared_mutex alive;
    bool serverGone = false;
    int free = 0;
    // Connections whose later answer waits for a slot, oldest first.
    std::deque<std::weak_ptr<Connection>> waiting;
};

}  // namespace

struct Server::Impl {
    Limits limits;
    Handler handler;

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;  // stop() has begun
    // Requests whose headers were read and that are not yet answered; the
    // last to end tells `changed` once a stop has begun (only a stop waits).
    std::atomic<int> inFlight{0};
    std::unordered_set<Connection*> connections;
    std::atomic<bool> stopFlag{false};  // stopping, for reads without the lock
    std::atomic<int> connectionCount{0};
    std::atomic<size_t> bodyBytes{0};  // held by the requests' bodies (Limits::maxBodyBytesInFlight)
    std::vector<std::thread> threads;
    std::shared_ptr<LaterSlots> laterSlots = std::make_shared<LaterSlots>();

    // One event loop a server thread, each run by its thread (and the
    // rescuer, below): a connection's steps all run on the thread of the
    // loop it was given when accepted (in turn), so a request read,
    // answered and written wakes no other server thread, where loops
    // shared by every thread hand each completion to whichever thread is
    // idle. Destroyed before the members above: dropping the pending work
    // destroys the connections, which leave the set.
    std::vector<std::unique_ptr<Loop>> loops;
    size_t nextLoop = 0;  // the loop the next accepted connection gets (on the accept strand)
    // The acceptor, its retry timer and stop's closing run on one strand
    // of the first loop.
    asio::strand<asio::io_context::executor_type> acceptStrand;
    tcp::acceptor acceptor{acceptStrand};
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    asio::steady_timer acceptPause{acceptStrand};

    // The rescuer's thread sleeps here while no work runs in place.
    std::mutex rescueMutex;
    std::condition_variable rescueWake;
    bool rescueEnd = false;
    std::atomic<bool> rescuerAsleep{false};

    explicit Impl(int threadCount)
        : loops(makeLoops(threadCount)), acceptStrand(asio::make_strand(loops.front()->context)) {}
    ~Impl();
    static std::vector<std::unique_ptr<Loop>> makeLoops(int count) {
        std::vector<std::unique_ptr<Loop>> made;
        for (int i = 0; i < std::max(1, count); ++i) made.push_back(std::make_unique<Loop>());
        return made;
    }
    void stopLoops() {
        for (auto& loop : loops) loop->context.stop();
        std::lock_guard lock(rescueMutex);
        rescueEnd = true;
        rescueWake.notify_all();
    }
    // A work begins in place on the loop's thread (the caller): the rescuer
    // is told when it sleeps.
    void beginInPlace(Loop& loop, std::shared_ptr<Later> work, int socket, bool http11) {
        {
            std::lock_guard lock(loop.mutex);
            loop.inPlace = std::move(work);
            loop.socket = socket;
            loop.http11 = http11;
            loop.probed = false;
            loop.abandoned = false;
        }
        loop.since.store(steadyNanoseconds(), std::memory_order_relaxed);
        // Either the rescuer, going to sleep, sees this run counted, or this
        // sees it asleep (both in one order).
        loop.runs.fetch_add(1);
        if (rescuerAsleep.load()) {
            std::lock_guard lock(rescueMutex);
            rescueWake.notify_all();
        }
    }
    void rescue();
    // The client of a work in place that has run a while: when it has
    // closed its connection, the work is abandoned.
    static void watchInPlaceClient(Loop& loop);
    void accept();
    // Runs the step on each connection open now, on its strand.
    void onEveryConnection(void (Connection::*step)());
    void requestStarted() { inFlight.fetch_add(1); }
    // Either this sees the stop's flag, or the stop, which raises the flag
    // before it reads the count, sees this request gone (both in one order).
    void requestEnded() {
        if (inFlight.fetch_sub(1) == 1 && stopFlag.load()) {
            std::lock_guard lock(mutex);
            changed.notify_all();
        }
    }
    void joinThreads() {
        std::vector<std::thread> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(threads);
        }
        for (std::thread& thread : taken)
            if (thread.joinable()) thread.join();
    }
};

namespace {

// One connection: its requests one after another, each read whole, handled
// on the reading thread and answered before the next is read. Every step
// runs on the connection's strand.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server::Impl& server, Loop& loop, tcp::socket socket)
        : server_(server), loop_(loop), stream_(std::move(socket)) {
        server_.connectionCount.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(server_.mutex);
        server_.connections.insert(this);
    }
    ~Connection() {
        endStream();
        endRequest();
        server_.connectionCount.fetch_sub(1, std::memory_order_relaxed);
        std::lock_guard lock(server_.mutex);
        server_.connections.erase(this);
    }

    void start() { readRequest(true); }

    asio::any_io_executor executor() { return stream_.get_executor(); }

    // At a stop: a connection between requests goes now; one with a
    // request in hand closes after answering it.
    void closeIfIdle() {
        if (!busy_) close();
    }

private:
    void readRequest(bool first) {
        busy_ = false;
        request_ = Request();
        parser_.emplace();
        parser_->header_limit(uint32_t(std::min<size_t>(server_.limits.maxHeaderBytes, UINT32_MAX)));
        parser_->body_limit(server_.limits.maxBodyBytes);
        bodyLength_ = 0;
        if (server_.stopFlag.load()) return close();
        if (buffer_.size() > 0) return readHeader();
        // The first byte of a request: on a new connection within the header
        // time, on a kept-alive one within the idle time.
        stream_.expires_after(first ? server_.limits.headerTime : server_.limits.idleTime);
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec) return self->close();
            self->buffer_.commit(n);
            self->readHeader();
        });
    }

    void readHeader() {
        stream_.expires_after(server_.limits.headerTime);
        wire::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        // Body bytes that came with the headers stop the parser until the
        // body's buffer is given: the headers are whole all the same.
        if (ec == wire::error::need_buffer) ec = {};
        if (ec) {
            if (ec == wire::error::header_limit) return refuse(431, "431 Request Header Fields Too Large");
            // A Content-Length past the cap, refused before any of the body.
            if (ec == wire::error::body_limit) return refuse(413, tooLargeText(server_.limits.maxBodyBytes));
            if (ec.category() == wire::make_error_code(wire::error::bad_target).category())
                return refuse(400, "400 Bad Request");
            return close();
        }
        switch (requestFraming(parser_->get())) {
            case Framing::Plain: break;
            // The body is read as the list says, or not at all.
            case Framing::Chunked:
                if (!parser_->chunked()) return refuse(400, "400 Bad Request");
                break;
            case Framing::Malformed: return refuse(400, "400 Bad Request");
            case Framing::Unsupported: return refuse(501, "501 Not Implemented");
        }
        // One Host field, which a request of HTTP/1.1 may not leave out
        // (RFC 9112, 3.2): a request that names no host, or two, is not
        // answered for either.
        const auto& head = parser_->get();
        const size_t hosts = head.count(wire::field::host);
        if (hosts > 1 || (hosts == 0 && head.version() >= 11)) return refuse(400, "400 Bad Request");
        busy_ = true;
        beginRequest();
        const auto& message = parser_->get();
        request_.method = std::string(message.method_string());
        request_.target = std::string(message.target());
        for (const auto& field : message)
            request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        const std::string* expect = request_.header("Expect");
        if (expect && sameAsciiText(*expect, "100-continue") && !parser_->is_done()) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(server_.limits.writeTime);
            return asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                                     [self = shared_from_this()](beast::error_code ec, size_t) {
                                         if (ec) return self->close();
                                         self->startBody();
                                     });
        }
        startBody();
    }

    void startBody() {
        bodyDeadline_ = std::chrono::steady_clock::now() + server_.limits.bodyTime;
        readBody();
    }

    // The body, read as it comes into a room that grows with it: while it
    // is read, request_.body is the whole room and bodyLength_ the bytes
    // that came. Each read waits at most the pause time, and all of them
    // end by the body's deadline.
    void readBody() {
        if (parser_->is_done()) return bodyRead();
        if (bodyLength_ == request_.body.size() && !growBody()) return;
        auto& room = parser_->get().body();
        room.data = request_.body.data() + bodyLength_;
        room.size = request_.body.size() - bodyLength_;
        room.more = true;
        const auto left = bodyDeadline_ - std::chrono::steady_clock::now();
        stream_.expires_after(std::min<std::chrono::steady_clock::duration>(
            server_.limits.bodyPauseTime, std::max<std::chrono::steady_clock::duration>(left, {})));
        wire::async_read_some(stream_, buffer_, *parser_,
                              [self = shared_from_this(), size = room.size](beast::error_code ec, size_t) {
                                  self->bodyLength_ += size - self->parser_->get().body().size;
                                  // Body bytes past the cap with no room left for them: the
                                  // parser refuses a chunk that announces them before that.
                                  if (ec == wire::error::body_limit || (ec == wire::error::need_buffer && size == 0))
                                      return self->refuse(413, tooLargeText(self->server_.limits.maxBodyBytes));
                                  if (ec == wire::error::need_buffer) ec = {};
                                  if (ec) {
                                      self->request_.bodyError = ec.message();
                                      return self->bodyRead();
                                  }
                                  self->readBody();
                              });
    }

    // A larger room for the body: twice what came (the first 4 KiB), up to
    // its stated length or else the cap. The budget takes the new room
    // before it is made; a room the budget or the system cannot give
    // refuses the request (503).
    bool growBody() {
        const auto length = parser_->content_length();
        const size_t most = length ? size_t(*length) : server_.limits.maxBodyBytes;
        const size_t room = std::min(most, std::max(kFirstBodyRoom, 2 * bodyLength_));
        // A chunked body as long as the cap reads its last chunk without room.
        if (room <= request_.body.size()) return true;
        if (!holdBody(room - request_.body.size())) {
            refuse(503, "503 Service Unavailable");
            return false;
        }
        try {
            support::FailingAlone alone;
            std::string grown;
            grown.reserve(room);
            grown.append(request_.body.data(), bodyLength_);
            grown.resize(room);
            request_.body.swap(grown);
        } catch (const std::bad_alloc&) {
            refuse(503, "503 Service Unavailable");
            return false;
        }
        return true;
    }

    void bodyRead() {
        request_.body.resize(bodyLength_);
        dispatch();
    }

    void dispatch() {
        Response response;
        try {
            server_.handler(request_, response);
        } catch (...) {
            response = Response{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "500 Internal Server Error\n", nullptr, nullptr};
        }
        if (response.later) return awaitLater(std::move(response.later));
        write(std::move(response), keepAlive());
    }

    bool keepAlive() const {
        return parser_->keep_alive() && parser_->is_done() && request_.bodyError.empty() && !server_.stopFlag.load();
    }

    // A later answer: the connection waits, watched, for a request slot and
    // then for the work's answer; nothing else reads meanwhile.
    void awaitLater(std::shared_ptr<Later> later) {
        later_ = std::move(later);
        laterStarted_ = false;
        laterAbandoned_ = false;
        stream_.expires_never();
        std::shared_ptr<LaterSlots> slots = server_.laterSlots;
        {
            std::lock_guard lock(slots->mutex);
            if (slots->free > 0) {
                --slots->free;
            } else {
                slots->waiting.push_back(weak_from_this());
                return watchClient();
            }
        }
        // A work in place is watched by the rescuer instead.
        if (!runsHere()) watchClient();
        beginLater();
    }

    // The client going away while its answer is awaited: a wait for the
    // socket to become readable, which reads what came (the client's next
    // requests, kept for later) or finds the connection's end.
    void watchClient() {
        const uint64_t serial = ++watchSerial_;
        stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this(), serial](beast::error_code ec) {
            if (serial != self->watchSerial_) return;
            if (ec) return self->abandonLater();
            self->readWhileAnswering();
        });
    }

    void readWhileAnswering() {
        auto& socket = stream_.socket();
        beast::error_code ec;
        socket.non_blocking(true, ec);
        size_t n = socket.read_some(buffer_.prepare(4096), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) return watchClient();
        if (ec == asio::error::eof && parser_->is_done() && request_.bodyError.empty()) return clientEnded();
        if (ec) return abandonLater();  // a reset, or its end in the middle of a request
        buffer_.commit(n);
        // What follows a body cut short is dropped; the next requests after
        // a whole one wait in the buffer, up to a header's worth, beyond
        // which the connection is no longer watched.
        if (!parser_->is_done()) buffer_.consume(buffer_.size());
        if (buffer_.size() > server_.limits.maxHeaderBytes) return;
        watchClient();
    }

    // The client ended its side after a whole request: a half-close, which
    // waits for the answer, or its going away. One of HTTP/1.1 is sent
    // kContinue, and gone once its reset comes; one of HTTP/1.0 is answered.
    void clientEnded() {
        ++watchSerial_;
        if (parser_->get().version() < 11) return;
        beast::error_code ec;
        stream_.socket().write_some(asio::buffer(kContinue.data(), kContinue.size()), ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return abandonLater();
        watchReset();
    }

    void watchReset() {
        resetWatched_ = true;
        const uint64_t serial = ++watchSerial_;
        stream_.socket().async_wait(tcp::socket::wait_error, [self = shared_from_this(), serial](beast::error_code ec) {
            if (serial != self->watchSerial_) return;
            if (ec || peerReset(self->stream_.socket().native_handle())) return self->abandonLater();
            self->watchReset();
        });
    }

public:
    // On the strand, with a request slot taken for this connection.
    void beginLater() {
        if (!later_ || laterAbandoned_) return freeLaterSlot(*server_.laterSlots);  // its client left while it waited
        laterStarted_ = true;
        if (runsHere()) return runLaterHere();
        // With no other request in progress this thread watches for the
        // answer a short while (see support/spin.h) and writes it itself;
        // else, or when the answer is slower, it comes through the loop.
        auto box = std::make_shared<AnswerBox>();
        const bool watch = server_.inFlight.load(std::memory_order_relaxed) <= 1;
        if (watch) box->state.store(AnswerBox::kWatched, std::memory_order_relaxed);
        later_->start([slots = server_.laterSlots, weak = weak_from_this(), box](Response response) {
            if (box->answered.exchange(true)) return;
            std::shared_lock alive(slots->alive);
            if (slots->serverGone) return;
            if (box->state.load(std::memory_order_acquire) == AnswerBox::kWatched) {
                // Only read by the watching thread once it sees kHanded.
                box->response = std::move(response);
                int watched = AnswerBox::kWatched;
                if (box->state.compare_exchange_strong(watched, AnswerBox::kHanded, std::memory_order_acq_rel))
                    return passLaterSlot(*slots);
                response = std::move(box->response);
            }
            if (std::shared_ptr<Connection> connection = weak.lock()) {
                asio::post(connection->executor(), [connection, response = std::move(response)]() mutable {
                    connection->laterAnswered(std::move(response));
                });
            }
            passLaterSlot(*slots);
        });
        if (!watch) return;
        (void)support::spinFor(kAnswerSpin, [&] { return box->state.load(std::memory_order_acquire) == AnswerBox::kHanded; });
        int watched = AnswerBox::kWatched;
        if (!box->state.compare_exchange_strong(watched, AnswerBox::kPosted, std::memory_order_acq_rel))
            laterAnswered(std::move(box->response));
    }

    // Whether the later answer's work runs in place: it can, and this is
    // the thread of the connection's own loop.
    bool runsHere() const { return later_->runHere && tOwnLoop == &loop_; }

    // The work in place, on the loop's own thread: this connection's strand
    // and the thread stay with it until it has answered.
    void runLaterHere() {
        std::shared_ptr<Later> work = later_;
        std::optional<Response> answer;
        server_.beginInPlace(loop_, work, stream_.socket().native_handle(), parser_->get().version() >= 11);
        work->runHere([&answer](Response response) { answer.emplace(std::move(response)); });
        const bool abandoned = loop_.endInPlace();
        freeLaterSlot(*server_.laterSlots);
        if (abandoned) return abandonLater();
        if (!answer)
            answer = Response{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "500 Internal Server Error\n", nullptr, nullptr};
        laterAnswered(std::move(*answer));
    }

    // The client closed its connection, or a stop's deadline passed.
    void abandonLater() {
        if (!later_ || laterAbandoned_) return;
        laterAbandoned_ = true;
        ++watchSerial_;
        if (laterStarted_ && later_->abandon) later_->abandon();
        close();
    }

    // A request slot is free again: the oldest connection still waiting for
    // one takes it, else it counts as free. With the alive lock held shared
    // and the server not gone.
    static void passLaterSlot(LaterSlots& slots) {
        std::shared_ptr<Connection> next;
        {
            std::lock_guard lock(slots.mutex);
            while (!next && !slots.waiting.empty()) {
                next = slots.waiting.front().lock();
                slots.waiting.pop_front();
            }
            if (!next) ++slots.free;
        }
        if (next) asio::post(next->executor(), [next] { next->beginLater(); });
    }
    static void freeLaterSlot(LaterSlots& slots) {
        std::shared_lock alive(slots.alive);
        if (!slots.serverGone) passLaterSlot(slots);
    }

private:
    void laterAnswered(Response response) {
        if (!later_) return;
        later_.reset();
        ++watchSerial_;  // the watch's wait, still pending, is ignored
        // A wait for the reset would hold up the reads that follow.
        if (std::exchange(resetWatched_, false)) {
            beast::error_code ignored;
            stream_.socket().cancel(ignored);
        }
        if (laterAbandoned_) return;
        write(std::move(response), keepAlive());
    }

    // An answer the server gives itself to a request it could not read;
    // the room its body took goes back to the budget at once.
    void refuse(int status, std::string_view text) {
        busy_ = true;
        releaseBody();
        std::string().swap(request_.body);
        Response response{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::string(text) + "\n", nullptr, nullptr};
        write(std::move(response), false);
    }

    void write(Response response, bool keepAlive) {
        if (response.stream) return writeStreamHead(response);
        auto message = std::make_shared<wire::response<wire::string_body>>();
        message->version(11);
        message->result(unsigned(response.status));
        for (auto& [name, value] : response.headers) message->insert(name, value);
        message->keep_alive(keepAlive);
        if (request_.method == "HEAD") {
            message->content_length(response.body.size());
        } else {
            message->body() = std::move(response.body);
            message->prepare_payload();
        }
        stream_.expires_after(server_.limits.writeTime);
        wire::async_write(stream_, *message,
                          [self = shared_from_this(), message, keepAlive](beast::error_code ec, size_t) {
                              self->endRequest();
                              if (ec) return self->close();
                              if (!keepAlive) return self->lingerAndClose();
                              self->readRequest(false);
                          });
    }

    // A streamed answer: the head with chunked coding, then the pieces its
    // handler sends, one write at a time in order. While it lasts a read
    // on the socket watches for the client going away (whatever it sends
    // is dropped); nothing else reads.
    void writeStreamHead(Response& response) {
        streamHandler_ = std::move(response.stream);
        auto message = std::make_shared<wire::response<wire::empty_body>>();
        message->version(11);
        message->result(unsigned(response.status));
        for (auto& [name, value] : response.headers) message->insert(name, value);
        message->keep_alive(false);
        message->chunked(true);
        auto serializer = std::make_shared<wire::response_serializer<wire::empty_body>>(*message);
        stream_.expires_after(server_.limits.writeTime);
        wire::async_write_header(stream_, *serializer,
                                 [self = shared_from_this(), message, serializer](beast::error_code ec, size_t) {
                                     self->endRequest();
                                     if (ec || self->server_.stopFlag.load()) {
                                         self->close();
                                         return self->endStream();
                                     }
                                     self->openStream();
                                 });
    }

    void openStream();

    void watchPeer() {
        stream_.socket().async_read_some(asio::buffer(watch_), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (!ec) return self->watchPeer();
            self->close();
            self->endStream();
        });
    }

public:
    // On the strand, through the stream's writer.
    void sendPiece(std::string bytes, PieceDone done) {
        if (streamEnded_ || closing_) return done.report(false);
        if (bytes.empty()) return done.report(true);  // an empty chunk would end the answer
        outgoing_.push_back({std::move(bytes), std::move(done)});
        if (!pieceWriting_) writeNextPiece();
    }

    void closeStream() {
        if (streamEnded_ || closing_) return;
        closing_ = true;
        if (!pieceWriting_) writeNextPiece();
    }

private:
    struct Piece {
        std::string bytes;
        PieceDone done;
    };

    void writeNextPiece() {
        if (streamEnded_) return;
        if (outgoing_.empty()) {
            if (!closing_) return;
            pieceWriting_ = true;
            stream_.expires_after(server_.limits.writeTime);
            return asio::async_write(stream_, wire::make_chunk_last(),
                                     [self = shared_from_this()](beast::error_code, size_t) {
                                         self->pieceWriting_ = false;
                                         self->close();
                                         self->endStream();
                                     });
        }
        pieceWriting_ = true;
        stream_.expires_after(server_.limits.writeTime);
        asio::async_write(stream_, wire::make_chunk(asio::buffer(outgoing_.front().bytes)),
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                              self->pieceWriting_ = false;
                              Piece piece = std::move(self->outgoing_.front());
                              self->outgoing_.pop_front();
                              piece.done.report(!ec);
                              if (ec) {
                                  self->close();
                                  return self->endStream();
                              }
                              self->writeNextPiece();
                          });
    }

    // Tells the handler once; the pieces still queued fail (one being
    // written hears its own write's outcome).
    void endStream() {
        if (!streamHandler_ || streamEnded_) return;
        streamEnded_ = true;
        size_t keep = pieceWriting_ && !outgoing_.empty() ? 1 : 0;
        while (outgoing_.size() > keep) {
            outgoing_.back().done.report(false);
            outgoing_.pop_back();
        }
        std::shared_ptr<StreamHandler> handler = std::move(streamHandler_);
        handler->ended();
    }

    // Ends the sending side, then reads and drops what the client still
    // sends (the rest of a body past the cap) for a short while, so that
    // closing does not reset the connection before the client has read the
    // answer.
    void lingerAndClose() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kDrainTime);
        drain(0);
    }

    void drain(size_t dropped) {
        buffer_.consume(buffer_.size());
        stream_.async_read_some(buffer_.prepare(kDrainStep),
                                [self = shared_from_this(), dropped](beast::error_code ec, size_t n) {
                                    if (ec || dropped + n >= kDrainBytes) return self->close();
                                    self->drain(dropped + n);
                                });
    }

    // A request counts as in progress, for a stop to wait on, from its
    // headers until its answer is written or the connection drops.
    void beginRequest() {
        if (counted_) return;
        counted_ = true;
        server_.requestStarted();
    }
    void endRequest() {
        releaseBody();
        if (!counted_) return;
        counted_ = false;
        server_.requestEnded();
    }

    // Takes room for n more body bytes from the server's budget; false
    // when it does not have them.
    bool holdBody(size_t n) {
        size_t held = server_.bodyBytes.load(std::memory_order_relaxed);
        do {
            if (held + n > server_.limits.maxBodyBytesInFlight) return false;
        } while (!server_.bodyBytes.compare_exchange_weak(held, held + n, std::memory_order_relaxed));
        bodyHeld_ += n;
        return true;
    }
    void releaseBody() {
        if (bodyHeld_ == 0) return;
        server_.bodyBytes.fetch_sub(bodyHeld_, std::memory_order_relaxed);
        bodyHeld_ = 0;
    }

    void close() {
        endRequest();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    Server::Impl& server_;
    Loop& loop_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    Request request_;
    bool busy_ = false;     // a request's headers were read and it is not yet answered
    bool counted_ = false;  // ... and it counts in the server's requests in progress
    size_t bodyHeld_ = 0;   // the room its body holds in the server's budget
    size_t bodyLength_ = 0;  // the body's bytes read so far (request_.body is its room meanwhile)
    std::chrono::steady_clock::time_point bodyDeadline_;

    // A streamed answer (its handler is kept until it has heard the end).
    std::shared_ptr<StreamHandler> streamHandler_;
    bool streamEnded_ = false;
    bool closing_ = false;       // close() asked: the last chunk follows the queued pieces
    bool pieceWriting_ = false;  // a write of the stream is under way
    std::deque<Piece> outgoing_;
    std::array<char, 1024> watch_{};

    // A later answer awaited (kept until the work answers, also when
    // abandoned).
    std::shared_ptr<Later> later_;
    bool laterStarted_ = false;    // its start ran
    bool laterAbandoned_ = false;  // its client left, or the server stopped
    uint64_t watchSerial_ = 0;     // the watch whose completion counts
    bool resetWatched_ = false;    // a wait for the client's reset may be pending
};

// The writer a streamed answer's handler holds: every step goes to the
// connection's strand.
class ChunkWriter final : public StreamWriter {
public:
    ChunkWriter(std::weak_ptr<Connection> connection, asio::any_io_executor executor)
        : connection_(std::move(connection)), executor_(std::move(executor)) {}

    void send(std::string bytes, std::function<void(bool)> sent) override {
        auto done = std::make_shared<PieceDone>(std::move(sent));
        std::shared_ptr<Connection> connection = connection_.lock();
        if (!connection) return done->report(false);
        asio::post(executor_, [connection, bytes = std::move(bytes), done]() mutable {
            connection->sendPiece(std::move(bytes), std::move(*done));
        });
    }

    void close() override {
        if (std::shared_ptr<Connection> connection = connection_.lock())
            asio::post(executor_, [connection] { connection->closeStream(); });
    }

private:
    std::weak_ptr<Connection> connection_;
    asio::any_io_executor executor_;
};

void Connection::openStream() {
    // Not busy: a stop closes it like a connection between requests.
    busy_ = false;
    stream_.expires_never();
    watchPeer();
    streamHandler_->opened(std::make_shared<ChunkWriter>(weak_from_this(), stream_.get_executor()));
}

// "host:port" split at its last colon; a bracketed IPv6 host loses its brackets.
bool splitAddress(std::string_view address, std::string& host, std::string& port) {
    size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view h = address.substr(0, colon);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    host = std::string(h);
    port = std::string(address.substr(colon + 1));
    return true;
}

}  // namespace

std::string_view Request::path() const { return std::string_view(target).substr(0, target.find('?')); }

std::string_view Request::query() const {
    size_t mark = target.find('?');
    return mark == std::string::npos ? std::string_view() : std::string_view(target).substr(mark + 1);
}

const std::string* Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameAsciiText(key, name)) return &value;
    return nullptr;
}

Server::Impl::~Impl() {
    {
        // Later answers from now on find no server to post to.
        std::unique_lock alive(laterSlots->alive);
        std::lock_guard lock(laterSlots->mutex);
        laterSlots->serverGone = true;
        laterSlots->waiting.clear();
    }
    {
        // While the threads run (a stop's deadline passed), the requests in
        // progress are answered first: every step they wait on has a time
        // limit. Once the threads are gone, what is left is dropped with
        // the pending work.
        stopFlag = true;
        std::unique_lock lock(mutex);
        if (!threads.empty()) changed.wait(lock, [&] { return inFlight.load() == 0; });
    }
    stopLoops();
    joinThreads();
}

void Server::Impl::rescue() {
    std::vector<uint64_t> seen(loops.size(), 0);
    auto begunSinceSeen = [&] {
        for (size_t i = 0; i < loops.size(); ++i)
            if (loops[i]->runs.load() != seen[i]) return true;
        return false;
    };
    int quiet = 0;
    std::unique_lock lock(rescueMutex);
    while (!rescueEnd) {
        if (quiet >= kRescueQuietTicks) {
            rescuerAsleep.store(true);
            rescueWake.wait(lock, [&] { return rescueEnd || begunSinceSeen(); });
            rescuerAsleep.store(false);
            quiet = 0;
        } else {
            rescueWake.wait_for(lock, kRescueTick, [&] { return rescueEnd; });
        }
        if (rescueEnd) break;
        lock.unlock();
        bool active = false;
        for (size_t i = 0; i < loops.size(); ++i) {
            Loop& loop = *loops[i];
            const uint64_t runs = loop.runs.load();
            active |= std::exchange(seen[i], runs) != runs;
            const int64_t since = loop.since.load(std::memory_order_relaxed);
            if (since == 0) continue;
            active = true;
            if (steadyNanoseconds() - since < kRescueAfterNs) continue;
            watchInPlaceClient(loop);
            loop.context.poll();
        }
        quiet = active ? 0 : quiet + 1;
        lock.lock();
    }
}

void Server::Impl::watchInPlaceClient(Loop& loop) {
    {
        std::lock_guard lock(loop.mutex);
        if (!loop.inPlace || loop.abandoned) return;
        // A byte to read (the client's next request) or nothing yet: still
        // there. An error: gone. The end of its side: it may wait for the
        // answer all the same (see kContinue); one of HTTP/1.0 is answered.
        char byte;
        const ssize_t n = ::recv(loop.socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) return;
        if (n == 0 && !loop.http11) return;
        if (n == 0 && !loop.probed) {
            loop.probed = true;
            if (::send(loop.socket, kContinue.data(), kContinue.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return;
        } else if (n == 0 && !peerReset(loop.socket)) {
            return;
        }
    }
    loop.abandonInPlace();
}

void Server::Impl::accept() {
    Loop& loop = *loops[nextLoop++ % loops.size()];
    acceptor.async_accept(asio::make_strand(loop.context), [this, &loop](beast::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open() || stopFlag.load()) return;
        if (ec) {
            // Out of descriptors and the like: try again shortly rather than
            // spin or give up.
            acceptPause.expires_after(std::chrono::milliseconds(100));
            acceptPause.async_wait([this](beast::error_code waited) {
                if (!waited) accept();
            });
            return;
        }
        if (connectionCount.load(std::memory_order_relaxed) >= limits.maxConnections) {
            static constexpr std::string_view kBusy =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            beast::error_code ignored;
            socket.non_blocking(true, ignored);
            socket.write_some(asio::buffer(kBusy.data(), kBusy.size()), ignored);
            socket.close(ignored);
        } else {
            // Its first step on its own loop's thread, like every later one.
            auto connection = std::make_shared<Connection>(*this, loop, std::move(socket));
            asio::post(connection->executor(), [connection] { connection->start(); });
        }
        accept();
    });
}

void Server::Impl::onEveryConnection(void (Connection::*step)()) {
    std::vector<std::shared_ptr<Connection>> live;
    {
        std::lock_guard lock(mutex);
        for (Connection* connection : connections)
            if (auto held = connection->weak_from_this().lock()) live.push_back(std::move(held));
    }
    for (auto& connection : live) {
        auto executor = connection->executor();
        asio::post(executor, [connection = std::move(connection), step] { ((*connection).*step)(); });
    }
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() = default;

support::Result<std::unique_ptr<Server>> Server::open(std::string_view address, const Limits& limits,
                                                      Handler handler) {
    auto impl = std::make_unique<Impl>(std::max(1, limits.threads));
    impl->limits = limits;
    impl->limits.threads = int(impl->loops.size());
    impl->laterSlots->free = std::max(1, limits.requestSlots);
    impl->handler = std::move(handler);
    auto failure = [&](std::string_view reason) {
        return support::Error("listen tcp " + std::string(address) + ": " + std::string(reason));
    };
    std::string host, port;
    if (!splitAddress(address.empty() ? ":80" : address, host, port)) return failure("missing port in address");
    if (port.empty()) port = "80";

    beast::error_code ec;
    tcp::endpoint endpoint;
    if (host.empty()) {
        endpoint = tcp::endpoint(tcp::v6(), 0);
    } else {
        tcp::resolver resolver(impl->loops.front()->context);
        auto found = resolver.resolve(host, port, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
        if (ec || found.empty()) return failure(ec ? ec.message() : "no address");
        endpoint = found.begin()->endpoint();
    }
    if (host.empty()) {
        char* end = nullptr;
        unsigned long number = std::strtoul(port.c_str(), &end, 10);
        if (*end != '\0' || number > 65535) return failure("invalid port " + port);
        endpoint.port(uint16_t(number));
    }
    tcp::acceptor& acceptor = impl->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (ec && host.empty()) {
        // No IPv6 here: every IPv4 interface instead.
        endpoint = tcp::endpoint(tcp::v4(), endpoint.port());
        ec = {};
        acceptor.open(endpoint.protocol(), ec);
    }
    if (ec) return failure(ec.message());
    if (host.empty() && endpoint.protocol() == tcp::v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (ec) return failure("bind: " + ec.message());
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failure(ec.message());
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

void Server::serve(std::stop_token stop) {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.stopping) return;
        for (auto& loop : impl.loops) impl.work.push_back(asio::make_work_guard(loop->context));
        impl.accept();
        for (auto& loop : impl.loops)
            impl.threads.emplace_back([&loop = *loop] {
                tOwnLoop = &loop;
                loop.context.run();
            });
        impl.threads.emplace_back([&impl] { impl.rescue(); });
    }
    std::stop_callback wake(stop, [&impl] {
        std::lock_guard lock(impl.mutex);
        impl.changed.notify_all();
    });
    std::unique_lock lock(impl.mutex);
    impl.changed.wait(lock, [&] { return impl.stopping || stop.stop_requested(); });
}

support::Status Server::stop(std::chrono::steady_clock::time_point deadline) {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.mutex);
        impl.stopping = true;
        impl.stopFlag = true;
        impl.changed.notify_all();
        if (impl.threads.empty()) {
            beast::error_code ignored;
            impl.acceptor.close(ignored);
            return {};
        }
    }
    asio::post(impl.acceptStrand, [&impl] {
        beast::error_code ignored;
        impl.acceptor.close(ignored);
        impl.acceptPause.cancel();
        impl.onEveryConnection(&Connection::closeIfIdle);
    });
    {
        std::unique_lock lock(impl.mutex);
        if (!impl.changed.wait_until(lock, deadline, [&] { return impl.inFlight.load() == 0; })) {
            lock.unlock();
            impl.onEveryConnection(&Connection::abandonLater);
            for (auto& loop : impl.loops) loop->abandonInPlace();
            return support::Error("context deadline exceeded");
        }
    }
    impl.work.clear();
    impl.stopLoops();
    impl.joinThreads();
    return {};
}

int Server::port() const {
    beast::error_code ec;
    tcp::endpoint endpoint = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

}  // namespace morlac::http
