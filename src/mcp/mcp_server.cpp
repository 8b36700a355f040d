// The request loop and the method handlers of the MCP server.
#include "mcp/mcp_server.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <set>
#include <vector>

#include "runtime/json_bridge.h"
#include "support/stop_waits.h"
#include "support/text.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace morlac::mcp {

namespace json = support::json;

namespace {

constexpr int kParseError = -32700;
constexpr int kInternalError = -32603;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// One member of an object as its raw text, offsets into the read text.
struct RawMember {
    std::string name;
    size_t start = 0, end = 0;
};

// Reads a fixed record: one JSON object whose members are kept as raw text.
support::Result<std::vector<RawMember>> readRecord(std::string_view text) {
    json::Reader reader(text, runtime::kServiceJsonReading);
    MORLAC_TRY(reader.beginObject());
    std::vector<RawMember> members;
    std::string name;
    while (MORLAC_TRY(reader.nextMember(name))) {
        reader.peek();
        size_t start = reader.offset();
        MORLAC_TRY(reader.skipValue());
        members.push_back({name, start, reader.offset()});
    }
    MORLAC_TRY(reader.finish());
    return members;
}

// A record's member names match without regard to case; of several, the
// last one counts.
const RawMember* field(const std::vector<RawMember>& members, std::string_view name) {
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (support::equalsFold(it->name, name)) return &*it;
    return nullptr;
}

std::string_view rawText(std::string_view text, const RawMember& member) {
    return text.substr(member.start, member.end - member.start);
}

// A text member: its value, the empty text for null or absence; any other
// JSON type fails the reading.
support::Status textField(std::string_view text, const std::vector<RawMember>& members, std::string_view name,
                          std::string& out) {
    out.clear();
    const RawMember* member = field(members, name);
    if (!member) return {};
    json::Value value = MORLAC_TRY(runtime::parseServiceJson(rawText(text, *member)));
    if (value.isNull()) return {};
    if (!value.isString()) return support::Error(json::defaultErrorText("expected a string", member->start));
    out = value.asString();
    return {};
}

}  // namespace

// What a request is answered with. (Outside the unnamed namespace: a
// member of Server::Pending.)
struct Outcome {
    std::optional<json::Value> result;
    int code = 0;  // an error when not 0
    std::string message;
};

namespace {

Outcome failure(int code, std::string message) { return {std::nullopt, code, std::move(message)}; }

json::Value object(std::initializer_list<std::pair<const char*, json::Value>> members) {
    json::Object list;
    for (const auto& [name, value] : members) list.push_back({name, value});
    return json::Value(std::move(list));
}

// An id in one spelling for every way of writing it ("7" and "7.0" alike),
// to find the request a cancellation names; none when it does not parse.
std::optional<std::string> canonicalId(std::string_view raw) {
    support::Result<json::Value> value = runtime::parseServiceJson(raw);
    if (!value.ok()) return std::nullopt;
    support::Result<std::string> text = runtime::writeServiceJson(*value);
    if (!text.ok()) return std::nullopt;
    return std::move(*text);
}

// The request a "notifications/cancelled" line names (params.requestId);
// none for any other line.
std::optional<std::string> cancelledId(std::string_view line) {
    auto members = readRecord(line);
    if (!members.ok()) return std::nullopt;
    std::string method;
    if (!textField(line, *members, "method", method).ok() || method != "notifications/cancelled") return std::nullopt;
    const RawMember* params = field(*members, "params");
    if (!params) return std::nullopt;
    std::string_view text = rawText(line, *params);
    auto inner = readRecord(text);
    if (!inner.ok()) return std::nullopt;
    const RawMember* id = field(*inner, "requestId");
    return id ? canonicalId(rawText(text, *id)) : std::nullopt;
}

// The input as lines: what was read and not yet handled, read ahead while a
// tool call runs.
class InputLines {
public:
    explicit InputLines(int fd) : fd_(fd) {}

    // The next whole line without its line feed (and one CR before it); the
    // last one needs no line feed once the input ended. None while more
    // must be read first, or when nothing is left. Valid until read.
    std::optional<std::string_view> next() {
        size_t feed = buffer_.find('\n', scanFrom_);
        if (feed == std::string::npos) {
            scanFrom_ = buffer_.size();
            if (!ended_ || start_ == buffer_.size()) return std::nullopt;
            feed = buffer_.size();
        }
        std::string_view line(buffer_.data() + start_, feed - start_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start_ = std::min(feed + 1, buffer_.size());
        scanFrom_ = start_;
        return line;
    }

    bool ended() const { return ended_; }
    bool exhausted() const { return ended_ && start_ == buffer_.size(); }

    // Reads once what the input has, waiting at most timeoutMs (-1: no
    // bound) and ending the wait early when `also` is readable or a stop
    // comes. Fails when a read fails or a line passes kMaxLineBytes.
    support::Status read(support::StopDescriptor& watch, int timeoutMs, int also = -1) {
        // Read ahead no further than this: then only the end of the wait is
        // watched, and the input waits.
        const bool full = buffer_.size() - start_ >= kMostAhead;
        pollfd fds[2] = {{ended_ || full ? -1 : fd_, POLLIN, 0}, {also, POLLIN, 0}};
        const int ready = watch.poll(fds, timeoutMs);
        if (ready < 0 && errno != ECANCELED) return support::Error(std::string("poll: ") + std::strerror(errno));
        if (ready <= 0 || fds[0].revents == 0) return {};
        // What was handled goes; what is left moves to the front.
        buffer_.erase(0, start_);
        scanFrom_ -= start_;
        ahead_ -= std::min(ahead_, start_);
        start_ = 0;
        if (buffer_.size() >= kMaxLineBytes && buffer_.find('\n') == std::string::npos)
            return support::Error("linha maior que 16 MiB na entrada");
        const size_t have = buffer_.size();
        buffer_.resize(have + std::max<size_t>(size_t(64) << 10, std::min(have, kMaxLineBytes)));
        ssize_t n = ::read(fd_, buffer_.data() + have, buffer_.size() - have);
        buffer_.resize(have + size_t(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) return {};
        if (n < 0) return support::Error(std::string("read: ") + std::strerror(errno));
        if (n == 0) ended_ = true;
        if (buffer_.size() - start_ >= kMaxLineBytes && buffer_.find('\n', start_) == std::string::npos)
            return support::Error("linha maior que 16 MiB na entrada");
        return {};
    }

    // Calls f with each whole line read beyond the one handled last that it
    // has not been given yet.
    template <typename F>
    void eachNewLine(F f) {
        ahead_ = std::max(ahead_, start_);
        for (;;) {
            size_t feed = buffer_.find('\n', ahead_);
            if (feed == std::string::npos) return;
            f(std::string_view(buffer_.data() + ahead_, feed - ahead_));
            ahead_ = feed + 1;
        }
    }

private:
    static constexpr size_t kMostAhead = 2 * kMaxLineBytes;
    int fd_;
    std::string buffer_;
    size_t start_ = 0;     // the first byte of the line to handle next
    size_t scanFrom_ = 0;  // bytes before this hold no line feed of that line
    size_t ahead_ = 0;     // bytes before this were given to eachNewLine
    bool ended_ = false;
};

}  // namespace

// A tool call's answer, told once from the work's thread: the serving
// thread waits on the condition, or polls the descriptor (readable once
// answered) beside its input.
struct ToolCall {
    ToolRun run;
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<support::Result<std::string>> result;
    int ready = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    ToolCall() = default;
    ToolCall(const ToolCall&) = delete;
    ToolCall& operator=(const ToolCall&) = delete;
    ~ToolCall() {
        if (ready >= 0) ::close(ready);
    }

    void answer(support::Result<std::string> text) {
        {
            std::lock_guard lock(mutex);
            if (result) return;
            result = std::move(text);
            answered.notify_all();
        }
        const uint64_t one = 1;
        if (ready >= 0) (void)!::write(ready, &one, sizeof one);
    }
    bool done() {
        std::lock_guard lock(mutex);
        return result.has_value();
    }
    support::Result<std::string> wait() {
        std::unique_lock lock(mutex);
        answered.wait(lock, [this] { return result.has_value(); });
        return *result;
    }
};

struct Server::Pending {
    bool hasId = false;
    std::string id = "null";  // raw text of the request's id
    Outcome outcome;
    std::shared_ptr<ToolCall> call;  // a tool call under way
};


void Server::addTool(Tool tool) {
    std::lock_guard lock(mutex_);
    std::string name = tool.name;
    tools_.insert_or_assign(std::move(name), std::move(tool));
}

std::shared_ptr<Server::Pending> Server::begin(std::string_view line, bool stopped) {
    auto pending = std::make_shared<Pending>();
    if (support::trim(line, " \t\r\n").empty()) return pending;

    std::string& id = pending->id;
    bool& hasId = pending->hasId;
    Outcome& outcome = pending->outcome;
    std::string method;
    std::string params;  // raw text; empty when absent
    support::Status read = [&]() -> support::Status {
        std::vector<RawMember> members = MORLAC_TRY(readRecord(line));
        std::string ignored;
        MORLAC_TRY(textField(line, members, "jsonrpc", ignored));
        MORLAC_TRY(textField(line, members, "method", method));
        if (const RawMember* member = field(members, "id")) {
            hasId = true;
            // The id goes back as it came, so it must be JSON on its own: a
            // string holding bytes outside UTF-8 makes the line no JSON text.
            std::string_view raw = rawText(line, *member);
            if (!support::isValidUtf8(raw))
                return support::Error(json::defaultErrorText("id not in UTF-8", member->start));
            id = std::string(raw);
        }
        if (const RawMember* member = field(members, "params")) params = std::string(rawText(line, *member));
        return {};
    }();

    if (!read.ok()) {
        // NOTE: answered with "id": null, as JSON-RPC asks of an answer to
        // a request whose id could not be read.
        hasId = true;
        id = "null";
        outcome = failure(kParseError, "parse error: " + read.error().message());
    } else if (method == "initialize") {
        std::string version;
        if (auto members = readRecord(params); members.ok()) (void)textField(params, *members, "protocolVersion", version);
        if (version.empty()) version = std::string(kProtocolVersion);
        outcome.result = object({{"protocolVersion", json::Value(version)},
                                 {"capabilities", object({{"tools", json::Value::object()}})},
                                 {"serverInfo", object({{"name", json::Value(name_)}, {"version", json::Value(version_)}})}});
    } else if (method == "notifications/initialized") {
        // Nothing to answer; a request that carries an id still gets an
        // empty result, so the client is not left waiting.
        outcome.result = json::Value::object();
    } else if (method == "ping") {
        outcome.result = json::Value::object();
    } else if (method == "tools/list") {
        json::Array tools;
        std::lock_guard lock(mutex_);
        for (const auto& [name, tool] : tools_) {
            json::Value schema = tool.inputSchema ? *tool.inputSchema
                                                  : object({{"type", json::Value("object")}, {"properties", json::Value::object()}});
            tools.push_back(object({{"name", json::Value(name)},
                                    {"description", json::Value(tool.description)},
                                    {"inputSchema", std::move(schema)}}));
        }
        outcome.result = object({{"tools", json::Value(std::move(tools))}});
    } else if (method == "tools/call") {
        std::string toolName;
        std::optional<json::Value> arguments;
        support::Status call = [&]() -> support::Status {
            if (support::trim(params, " \t\r\n") == "null") return {};
            std::vector<RawMember> members = MORLAC_TRY(readRecord(params));
            MORLAC_TRY(textField(params, members, "name", toolName));
            if (const RawMember* member = field(members, "arguments")) {
                json::Value value = MORLAC_TRY(runtime::parseServiceJson(rawText(params, *member)));
                if (value.isObject()) arguments = std::move(value);
                else if (!value.isNull()) return support::Error(json::defaultErrorText("expected an object", member->start));
            }
            return {};
        }();
        ToolHandler handler;
        if (call.ok()) {
            std::lock_guard lock(mutex_);
            if (auto found = tools_.find(toolName); found != tools_.end()) handler = found->second.handler;
        }
        if (!call.ok()) {
            outcome = failure(kInvalidParams, "invalid params: " + call.error().message());
        } else if (!handler) {
            outcome = failure(kInvalidParams, "tool desconhecida: " + support::quote(toolName));
        } else {
            auto call = std::make_shared<ToolCall>();
            pending->call = call;
            if (stopped) call->run.stop();
            handler(arguments ? &arguments->asObject() : nullptr,
                    [call](support::Result<std::string> text) { call->answer(std::move(text)); }, call->run);
        }
    } else {
        outcome = failure(kMethodNotFound, "method not found: " + method);
    }
    return pending;
}

std::optional<std::string> Server::finish(Pending& pending) {
    Outcome& outcome = pending.outcome;
    if (pending.call) {
        support::Result<std::string> text = pending.call->wait();
        bool failed = !text.ok();
        json::Value content = object({{"type", json::Value("text")},
                                      {"text", json::Value(failed ? text.error().message() : *text)}});
        outcome.result = object({{"content", json::Value(json::Array{std::move(content)})},
                                 {"isError", json::Value(failed)}});
    }
    if (!pending.hasId) return std::nullopt;
    const std::string& id = pending.id;
    std::string body;
    if (outcome.result) {
        support::Result<std::string> text = runtime::writeServiceJson(*outcome.result);
        if (text.ok()) body = ",\"result\":" + *text;
        else outcome = failure(kInternalError, "internal error: " + text.error().message());
    }
    if (!outcome.result || body.empty()) {
        body = ",\"error\":{\"code\":" + std::to_string(outcome.code) + ",\"message\":";
        json::appendString(body, outcome.message, runtime::kServiceJsonWriting.escaping);
        body += '}';
    }
    return "{\"jsonrpc\":\"2.0\",\"id\":" + id + body + "}";
}

std::optional<std::string> Server::answer(std::string_view line) {
    std::shared_ptr<Pending> pending = begin(line, false);
    return finish(*pending);
}

support::Status Server::serve(int input, int output, const std::function<void()>& after, std::stop_token stop) {
    auto writeAll = [&](std::string text) -> support::Status {
        text += '\n';
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(output, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return support::Error(std::string("write: ") + std::strerror(errno));
            done += size_t(n);
        }
        return {};
    };
    using Clock = std::chrono::steady_clock;
    InputLines lines(input);
    support::StopDescriptor watch(stop);
    std::set<std::string> cancelled;  // ids that cancellations read ahead named
    std::optional<Clock::time_point> graceEnd;
    auto noteEnd = [&] {
        if (lines.ended() && !graceEnd) graceEnd = Clock::now() + kInputEndGrace;
    };
    while (!watch.stopped()) {
        std::optional<std::string_view> line = lines.next();
        if (!line) {
            if (lines.exhausted()) return {};
            MORLAC_TRY(lines.read(watch, -1));
            noteEnd();
            continue;
        }
        // A call cancelled before it began is not answered at all.
        std::optional<std::string> lineId;
        if (auto members = readRecord(*line); members.ok())
            if (const RawMember* member = field(*members, "id")) lineId = canonicalId(rawText(*line, *member));
        if (lineId && cancelled.count(*lineId)) continue;
        const bool late = watch.stopped() || (graceEnd && Clock::now() >= *graceEnd);
        std::shared_ptr<Pending> pending = begin(*line, late);
        bool answered = true;
        if (std::shared_ptr<ToolCall> call = pending->call) {
            // While the work runs the input is read on, for cancellations
            // and for its end.
            while (!call->done()) {
                // finish waits for the stopped work.
                if (watch.stopped() || (graceEnd && Clock::now() >= *graceEnd)) {
                    call->run.stop();
                    break;
                }
                int timeout = -1;
                if (graceEnd) {
                    auto left = std::chrono::ceil<std::chrono::milliseconds>(*graceEnd - Clock::now()).count();
                    timeout = int(std::max<int64_t>(left, 0));
                }
                if (support::Status read = lines.read(watch, timeout, call->ready); !read.ok()) {
                    call->run.stop();
                    (void)call->wait();
                    return read;
                }
                noteEnd();
                lines.eachNewLine([&](std::string_view ahead) {
                    std::optional<std::string> named = cancelledId(ahead);
                    if (!named) return;
                    if (lineId && *named == *lineId) {
                        answered = false;
                        call->run.stop();
                    } else {
                        cancelled.insert(*named);
                    }
                });
            }
        }
        std::optional<std::string> reply = finish(*pending);
        if (after) after();
        if (reply && answered) MORLAC_TRY(writeAll(std::move(*reply)));
    }
    return {};
}

}  // namespace morlac::mcp
