// The web mode server: routes, sessions with their event queues and waiting
// questions, the page's provider and output writer, and the reaper that
// cancels runs whose page is gone.
#include "webui/web_server.h"

#include <sys/random.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <deque>
#include <optional>

#include "http/server.h"
#include "support/json.h"
#include "support/unicode.h"
#include "vm/process_state.h"
#include "webui/client_files.h"

namespace morlac::webui {

namespace json = support::json;
using support::Error;

namespace {

constexpr size_t kQueueCapacity = 64;
constexpr size_t kMaxSessionIdBytes = 64;
constexpr std::string_view kCancelled = "execu\xc3\xa7\xc3\xa3o cancelada: a p\xc3\xa1gina foi fechada";

std::string randomToken() {
    unsigned char bytes[16];
    size_t have = 0;
    while (have < sizeof bytes) {
        ssize_t got = ::getrandom(bytes + have, sizeof bytes - have, 0);
        if (got > 0) have += size_t(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

// The value of one query parameter, as sent (ids and tokens are plain
// characters, so nothing needs decoding).
std::string_view queryParameter(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

bool sameSecret(std::string_view given, std::string_view secret) {
    if (given.size() != secret.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return diff == 0;
}

bool plainId(std::string_view id) {
    if (id.empty() || id.size() > kMaxSessionIdBytes) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

void textAnswer(http::Response& response, int status, std::string_view text) {
    response.status = status;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    response.body = std::string(text) + "\n";
}

// One event as the stream writes it: "data: " and the JSON in key order
// type, id, kind, title, text, data (each but type only when set), then a
// blank line. `data` is a JSON text written in place.
struct Event {
    std::string_view type;
    int64_t id = 0;
    std::string_view kind;
    std::string_view title;
    std::string_view text;
    std::string_view data;
};

std::string wireText(const Event& event) {
    std::string out = "data: {\"type\":";
    json::appendString(out, event.type, json::Escaping::Web);
    if (event.id != 0) out += ",\"id\":" + std::to_string(event.id);
    auto member = [&out](std::string_view name, std::string_view value) {
        if (value.empty()) return;
        out += ",\"";
        out += name;
        out += "\":";
        json::appendString(out, value, json::Escaping::Web);
    };
    member("kind", event.kind);
    member("title", event.title);
    member("text", event.text);
    if (!event.data.empty()) {
        out += ",\"data\":";
        out += event.data;
    }
    out += "}\n\n";
    return out;
}

json::WriteOptions webJson() {
    json::WriteOptions options;
    options.escaping = json::Escaping::Web;
    options.numbers = json::NumberForm::Web;
    return options;
}

// The reply record {"id": integer, "result": text}; members named in any
// letter case, others skipped, null leaves the member empty.
support::Result<std::pair<int64_t, std::string>> decodeReply(std::string_view body) {
    json::Reader reader(body);
    int64_t id = 0;
    std::string result;
    MORLAC_TRY(reader.beginObject());
    for (std::string key;;) {
        bool more = MORLAC_TRY(reader.nextMember(key));
        if (!more) break;
        if (support::equalsFold(key, "id")) {
            if (reader.null()) continue;
            std::string_view number = MORLAC_TRY(reader.numberText());
            auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
            if (ec != std::errc() || end != number.data() + number.size())
                return Error("invalid reply: id " + std::string(number) + " is not an integer");
        } else if (support::equalsFold(key, "result")) {
            if (reader.null()) continue;
            MORLAC_TRY(reader.string(result));
        } else {
            MORLAC_TRY(reader.skipValue());
        }
    }
    MORLAC_TRY(reader.finish());
    return std::pair<int64_t, std::string>(id, std::move(result));
}

}  // namespace

// ---------------------------------------------------------------------------
// Session
// ---------------------------------------------------------------------------

// One page's run: its queue of event texts, the event stream attached to it
// (at most one: a newer one replaces the older), and the questions that
// wait for answers. All of it under one mutex, never held while a stream is
// written to.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Server& server, std::string id) : server_(server), id_(std::move(id)) {
        detachedAt_ = std::chrono::steady_clock::now();
    }

    const std::string& id() const { return id_; }

    // Queues an event. A waiting push blocks while the queue is full; one
    // that does not wait drops the event then. False when the event was not
    // queued (the queue was full, or the run is cancelled).
    bool push(const Event& event, bool wait) {
        std::string text = wireText(event);
        {
            std::unique_lock lock(mutex_);
            if (wait) room_.wait(lock, [&] { return queue_.size() < kQueueCapacity || cancelled_; });
            if (cancelled_ && wait) return false;
            if (queue_.size() >= kQueueCapacity) return false;
            queue_.push_back(std::move(text));
        }
        pump();
        return true;
    }

    // Asks the page: the event gets the next request id, and the answer to
    // that id is returned; nothing when the run was cancelled meanwhile.
    std::optional<std::string> ask(Event event) {
        std::shared_ptr<Waiting> waiting = std::make_shared<Waiting>();
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return std::nullopt;
            event.id = ++nextId_;
            waiting_[event.id] = waiting;
        }
        push(event, true);
        std::unique_lock lock(mutex_);
        answered_.wait(lock, [&] { return waiting->answer.has_value() || cancelled_; });
        waiting_.erase(event.id);
        return std::move(waiting->answer);
    }

    // Hands an answer to the question waiting for that id; ignored when
    // none is.
    void answer(int64_t id, std::string text) {
        std::lock_guard lock(mutex_);
        auto found = waiting_.find(id);
        if (found == waiting_.end()) return;
        found->second->answer = std::move(text);
        waiting_.erase(found);
        answered_.notify_all();
    }

    // A stream for this session opened: it takes the place of the one before.
    uint64_t attach(std::shared_ptr<http::StreamWriter> writer) {
        std::shared_ptr<http::StreamWriter> older;
        uint64_t serial;
        {
            std::lock_guard lock(mutex_);
            older = std::move(writer_);
            writer_ = std::move(writer);
            serial = ++streamSerial_;
            writing_ = false;
        }
        if (older) older->close();
        pump();
        return serial;
    }

    // The stream of that serial ended. A session left without a stream
    // after its run is over leaves the table.
    void detach(uint64_t serial) {
        {
            std::lock_guard lock(mutex_);
            if (serial != streamSerial_ || !writer_) return;
            writer_.reset();
            writing_ = false;
            detachedAt_ = std::chrono::steady_clock::now();
            if (!done_) return;
        }
        server_.remove(*this);
    }

    // The run's end: its closing events are queued.
    void finish() {
        std::lock_guard lock(mutex_);
        done_ = true;
    }

    enum class Fate { Keep, Cancel, Remove };
    // What the reaper does with the session now.
    Fate fate(std::chrono::steady_clock::time_point now, std::chrono::milliseconds grace) {
        std::lock_guard lock(mutex_);
        if (writer_ || now - detachedAt_ < grace) return Fate::Keep;
        if (done_) return Fate::Remove;
        return cancelled_ ? Fate::Keep : Fate::Cancel;
    }

    // The page is gone: the run stops at its next check (a call, a loop's
    // back edge, the return of a built-in) and its questions and writes
    // return at once.
    void cancel() {
        std::shared_ptr<vm::WorkerControl> control;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            control = control_;
        }
        if (control) control->cancel(kCancelled);
        room_.notify_all();
        answered_.notify_all();
    }

    bool cancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    // The worker that runs the page's program; a cancellation that came
    // first stops it at once.
    void runOn(std::shared_ptr<vm::WorkerControl> control) {
        bool cancelled;
        {
            std::lock_guard lock(mutex_);
            control_ = control;
            cancelled = cancelled_;
        }
        if (cancelled) control->cancel(kCancelled);
    }

private:
    struct Waiting {
        std::optional<std::string> answer;
    };

    // Sends what the queue holds to the attached stream, one write at a
    // time; the write's end sends what came meanwhile.
    void pump() {
        std::shared_ptr<http::StreamWriter> writer;
        std::string batch;
        uint64_t serial;
        {
            std::lock_guard lock(mutex_);
            if (!writer_ || writing_ || queue_.empty()) return;
            while (!queue_.empty()) {
                batch += queue_.front();
                queue_.pop_front();
            }
            writing_ = true;
            writer = writer_;
            serial = streamSerial_;
        }
        room_.notify_all();
        writer->send(std::move(batch), [self = shared_from_this(), serial](bool sent) {
            {
                std::lock_guard lock(self->mutex_);
                if (serial != self->streamSerial_) return;
                self->writing_ = false;
                // A failed write ends its stream: detach follows.
                if (!sent) return;
            }
            self->pump();
        });
    }

    Server& server_;
    const std::string id_;
    std::mutex mutex_;
    std::condition_variable room_;      // the queue has room, or the run is cancelled
    std::condition_variable answered_;  // an answer arrived, or the run is cancelled
    std::deque<std::string> queue_;
    std::shared_ptr<http::StreamWriter> writer_;
    uint64_t streamSerial_ = 0;
    bool writing_ = false;
    std::map<int64_t, std::shared_ptr<Waiting>> waiting_;
    int64_t nextId_ = 0;
    bool done_ = false;
    bool cancelled_ = false;
    std::chrono::steady_clock::time_point detachedAt_;
    std::shared_ptr<vm::WorkerControl> control_;
};

namespace {

// The event stream of one page: attaches to its session when the head is
// out and detaches when the connection ends.
class SessionStream final : public http::StreamHandler {
public:
    explicit SessionStream(std::shared_ptr<Session> session) : session_(std::move(session)) {}

    void opened(std::shared_ptr<http::StreamWriter> writer) override { serial_ = session_->attach(std::move(writer)); }

    void ended() override {
        if (serial_ != 0) session_->detach(serial_);
    }

private:
    std::shared_ptr<Session> session_;
    uint64_t serial_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Provider
// ---------------------------------------------------------------------------

namespace {

// No answer means the run was cancelled: its VM stops right after.
std::optional<std::string> askBox(Session& session, std::string_view kind, std::string_view text,
                                  std::string_view title) {
    return session.ask({"dialog", 0, kind, title, text, {}});
}

std::optional<std::string> askData(Session& session, std::string_view type, std::string_view data) {
    return session.ask({type, 0, {}, {}, {}, data});
}

}  // namespace

std::string Provider::inputText(std::string_view prompt, std::string_view defaultText, bool password) {
    std::string question;
    json::Writer writer(question, webJson());
    writer.beginObject();
    writer.stringMember("prompt", prompt);
    writer.stringMember("def", defaultText);
    if (password) {
        writer.booleanMember("pw", true);
    }
    writer.endObject();
    std::optional<std::string> answer = askData(*session_, "input", question);
    if (!answer || answer->empty()) return std::string(defaultText);
    return std::move(*answer);
}

int64_t Provider::menu(const std::vector<std::string>& items, std::string_view title) {
    std::string question;
    json::Writer writer(question, webJson());
    writer.beginObject();
    writer.stringMember("title", title);
    writer.key("items");
    writer.beginArray();
    for (const std::string& item : items) writer.string(item);
    writer.endArray();
    writer.endObject();
    std::optional<std::string> answer = askData(*session_, "menu", question);
    if (!answer) return 0;
    int64_t choice = 0;
    auto [end, ec] = std::from_chars(answer->data(), answer->data() + answer->size(), choice);
    if (ec != std::errc() || end != answer->data() + answer->size()) return 0;
    return choice;
}

void Provider::msgAlert(std::string_view text, std::string_view title) { askBox(*session_, "alert", text, title); }
void Provider::msgInfo(std::string_view text, std::string_view title) { askBox(*session_, "info", text, title); }
void Provider::msgStop(std::string_view text, std::string_view title) { askBox(*session_, "stop", text, title); }

bool Provider::msgYesNo(std::string_view text, std::string_view title) {
    std::optional<std::string> answer = askBox(*session_, "yesno", text, title);
    return answer && *answer == "yes";
}

support::Result<std::string> Provider::browse(std::string_view requestJson) {
    std::optional<std::string> answer = askData(*session_, "browse", requestJson);
    if (!answer) return Error(std::string(kCancelled));
    return std::move(*answer);
}

support::Result<std::string> Provider::dialog(std::string_view requestJson) {
    std::optional<std::string> answer = askData(*session_, "msdialog", requestJson);
    if (!answer) return Error(std::string(kCancelled));
    return std::move(*answer);
}

vm::OutputWriter Provider::outputWriter() const {
    return [session = session_](std::string_view bytes) {
        if (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
        // Not queued: the run was cancelled and stops at its next check.
        (void)session->push({"output", 0, {}, {}, bytes, {}}, true);
    };
}

// ---------------------------------------------------------------------------
// Server
// ---------------------------------------------------------------------------

Server::Server(std::string sourceName, RunFunc run, ServerOptions options)
    : sourceName_(std::move(sourceName)), run_(std::move(run)), options_(options), token_(randomToken()) {
    reaper_ = std::thread([this] { reap(); });
}

Server::~Server() {
    stop();
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& [id, session] : sessions_) live.push_back(session);
        changed_.notify_all();
    }
    if (reaper_.joinable()) reaper_.join();
    for (auto& session : live) session->cancel();
    // The runs end before the HTTP server goes: a run's last push may still
    // hold its stream's writer, whose executor belongs to that server.
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return liveRuns_ == 0; });
    }
    http_.reset();
}

support::Status Server::listen(std::string_view address) {
    std::string_view port = address.substr(address.rfind(':') + 1);
    http::Limits limits;
    limits.threads = options_.threads;
    limits.maxBodyBytes = size_t(4) << 20;
    auto opened = http::Server::open("127.0.0.1:" + std::string(port), limits,
                                     [this](const http::Request& request, http::Response& response) {
                                         handle(request, response);
                                     });
    std::string shown(address);
    if (opened.ok()) {
        port_ = (*opened)->port();
        if (port == "0") shown = std::string(address.substr(0, address.rfind(':') + 1)) + std::to_string(port_);
    }
    std::string banner = "Zelvo web: http://" + shown + "/?t=" + token_ + "  (fonte: " + sourceName_ + ")\n";
    std::fwrite(banner.data(), 1, banner.size(), stdout);
    std::fflush(stdout);
    if (!opened.ok()) {
        // The listener's error names the address the user asked for.
        const std::string bound = "listen tcp 127.0.0.1:" + std::string(port);
        std::string message = opened.error().message();
        if (message.rfind(bound, 0) == 0) message = "listen tcp " + std::string(address) + message.substr(bound.size());
        return Error(message);
    }
    http_ = std::move(opened).value();
    return {};
}

void Server::serve() {
    if (http_) http_->serve();
}

support::Status Server::serve(std::string_view address) {
    MORLAC_TRY(listen(address));
    serve();
    return {};
}

void Server::stop() {
    if (http_) (void)http_->stop(std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

int Server::port() const { return port_; }

size_t Server::sessionCount() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

void Server::broadcast(std::string_view type, std::string_view text) {
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, session] : sessions_) live.push_back(session);
    }
    for (auto& session : live) session->push({type, 0, {}, {}, text, {}}, false);
}

bool Server::allowed(const http::Request& request, http::Response& response) const {
    const std::string suffix = ":" + std::to_string(port_);
    auto loopback = [&](std::string_view host) {
        if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
        host.remove_suffix(suffix.size());
        return support::equalsFold(host, "localhost") || host == "127.0.0.1" || host == "[::1]";
    };
    const std::string* host = request.header("Host");
    if (!host || !loopback(*host)) {
        textAnswer(response, 403, "forbidden: host");
        return false;
    }
    // A page of another origin may send requests here (a form, a fetch);
    // the browser names its origin, and only this server's own is served.
    if (const std::string* origin = request.header("Origin")) {
        std::string_view text = *origin;
        constexpr std::string_view kScheme = "http://";
        if (text.substr(0, kScheme.size()) != kScheme || !loopback(text.substr(kScheme.size()))) {
            textAnswer(response, 403, "forbidden: origin");
            return false;
        }
    }
    return true;
}

void Server::handle(const http::Request& request, http::Response& response) {
    if (!allowed(request, response)) return;
    std::string_view path = request.path();
    if (path == "/events" || path == "/reply") {
        if (!sameSecret(queryParameter(request.query(), "t"), token_)) return textAnswer(response, 403, "forbidden");
        if (path == "/events") return openEvents(request, response);
        return reply(request, response);
    }
    const ClientFile* file = findClientFile(path == "/" ? std::string_view("index.html") : path.substr(1));
    if (!file) return textAnswer(response, 404, "404 page not found");
    response.status = 200;
    response.headers = {{"Content-Type", std::string(file->contentType)},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Referrer-Policy", "no-referrer"},
                        {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:"}};
    response.body = std::string(file->bytes);
}

void Server::openEvents(const http::Request& request, http::Response& response) {
    std::string_view id = queryParameter(request.query(), "s");
    if (id.empty()) return textAnswer(response, 400, "missing session");
    if (!plainId(id)) return textAnswer(response, 400, "invalid session");
    std::shared_ptr<Session> session;
    bool fresh = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return textAnswer(response, 503, "shutting down");
        auto found = sessions_.find(id);
        if (found != sessions_.end()) {
            session = found->second;
        } else {
            if (sessions_.size() >= options_.maxSessions) return textAnswer(response, 503, "too many sessions");
            session = std::make_shared<Session>(*this, std::string(id));
            sessions_.emplace(session->id(), session);
            fresh = true;
        }
    }
    response.status = 200;
    response.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
    response.stream = std::make_shared<SessionStream>(session);
    if (fresh) startRun(session);
}

void Server::reply(const http::Request& request, http::Response& response) {
    std::string_view id = queryParameter(request.query(), "s");
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        auto found = id.empty() ? sessions_.end() : sessions_.find(id);
        if (found != sessions_.end()) session = found->second;
    }
    if (!session) return textAnswer(response, 404, "unknown session");
    auto decoded = decodeReply(request.body);
    if (!decoded.ok()) return textAnswer(response, 400, decoded.error().message());
    session->answer(decoded->first, std::move(decoded->second));
    response.status = 204;
}

void Server::startRun(const std::shared_ptr<Session>& session) {
    {
        std::lock_guard lock(mutex_);
        ++liveRuns_;
    }
    std::string first = "\xe2\x94\x80\xe2\x94\x80 executando " + sourceName_ + " \xe2\x94\x80\xe2\x94\x80";
    session->push({"output", 0, {}, {}, first, {}}, true);
    auto provider = std::make_shared<Provider>(session);
    vm::WorkerRequest worker = run_(provider, provider->outputWriter());
    // The run's end: its last events, after what the driver does with it.
    auto ending = [session, then = std::move(worker.finish)](support::Result<runtime::Value> result) {
        support::Status status = result.ok() ? support::Status() : support::Status(result.error());
        if (then) then(std::move(result));
        // A cancelled run's page is gone: its last events are dropped when
        // they do not fit.
        const bool wait = !session->cancelled();
        if (!status.ok()) {
            session->push({"error", 0, {}, {}, status.error().message(), {}}, wait);
            // The server's terminal tells it too, as a run of the program
            // there would; a run its closed page ended says so.
            std::string line = "Error: " + status.error().message() + "\n";
            vm::consoleWriter().flush();
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
        session->push({"done", 0, {}, {}, {}, {}}, wait);
        session->finish();
    };
    worker.finish = ending;
    worker.ended = [this] {
        std::lock_guard lock(mutex_);
        --liveRuns_;
        changed_.notify_all();
    };
    auto started = vm::startWorker(std::move(worker));
    if (started.ok()) {
        session->runOn(std::move(started).value());
        return;
    }
    ending(started.error());
    std::lock_guard lock(mutex_);
    --liveRuns_;
    changed_.notify_all();
}

void Server::remove(const Session& session) {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(session.id());
    if (found != sessions_.end() && found->second.get() == &session) sessions_.erase(found);
}

void Server::reap() {
    const auto interval = std::clamp(options_.grace / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        changed_.wait_for(lock, interval);
        if (stopping_) break;
        std::vector<std::shared_ptr<Session>> live;
        for (auto& [id, session] : sessions_) live.push_back(session);
        lock.unlock();
        const auto now = std::chrono::steady_clock::now();
        for (auto& session : live) {
            switch (session->fate(now, options_.grace)) {
                case Session::Fate::Keep: break;
                case Session::Fate::Cancel: session->cancel(); break;
                case Session::Fate::Remove: remove(*session); break;
            }
        }
        live.clear();
        lock.lock();
    }
}

}  // namespace morlac::webui
