// The request loop and the method handlers of the MCP server.
#include "mcp/mcp_server.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/json_bridge.h"
#include "support/text.h"
#include "support/unicode.h"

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

struct Outcome {
    std::optional<json::Value> result;
    int code = 0;  // an error when not 0
    std::string message;
};

Outcome failure(int code, std::string message) { return {std::nullopt, code, std::move(message)}; }

json::Value object(std::initializer_list<std::pair<const char*, json::Value>> members) {
    json::Object list;
    for (const auto& [name, value] : members) list.push_back({name, value});
    return json::Value(std::move(list));
}

}  // namespace

void Server::addTool(Tool tool) {
    std::lock_guard lock(mutex_);
    std::string name = tool.name;
    tools_.insert_or_assign(std::move(name), std::move(tool));
}

std::optional<std::string> Server::answer(std::string_view line) {
    if (support::trim(line, " \t\r\n").empty()) return std::nullopt;

    std::string id = "null";  // raw text of the request's id
    bool hasId = false;
    Outcome outcome;
    std::string method;
    std::string params;  // raw text; empty when absent
    support::Status read = [&]() -> support::Status {
        std::vector<RawMember> members = MORLAC_TRY(readRecord(line));
        std::string ignored;
        MORLAC_TRY(textField(line, members, "jsonrpc", ignored));
        MORLAC_TRY(textField(line, members, "method", method));
        if (const RawMember* member = field(members, "id")) {
            hasId = true;
            id = std::string(rawText(line, *member));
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
            support::Result<std::string> text = handler(arguments ? &arguments->asObject() : nullptr);
            bool failed = !text.ok();
            json::Value content = object({{"type", json::Value("text")},
                                          {"text", json::Value(failed ? text.error().message() : *text)}});
            outcome.result = object({{"content", json::Value(json::Array{std::move(content)})},
                                     {"isError", json::Value(failed)}});
        }
    } else {
        outcome = failure(kMethodNotFound, "method not found: " + method);
    }

    if (!hasId) return std::nullopt;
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

support::Status Server::serve(int input, int output, const std::function<void()>& after) {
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
    std::string buffer;
    size_t start = 0;     // the first byte of the line being gathered
    size_t scanFrom = 0;  // bytes before this hold no line feed of that line
    bool ended = false;
    for (;;) {
        size_t feed = buffer.find('\n', scanFrom);
        if (feed == std::string::npos) {
            if (ended) {
                if (start == buffer.size()) return {};
                feed = buffer.size();  // the last line needs no line feed
            } else {
                buffer.erase(0, start);
                start = 0;
                scanFrom = buffer.size();
                if (buffer.size() >= kMaxLineBytes) return support::Error("linha maior que 16 MiB na entrada");
                size_t have = buffer.size();
                buffer.resize(std::min(kMaxLineBytes, have + std::max<size_t>(size_t(64) << 10, have)));
                ssize_t n = ::read(input, buffer.data() + have, buffer.size() - have);
                buffer.resize(have + size_t(std::max<ssize_t>(n, 0)));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return support::Error(std::string("read: ") + std::strerror(errno));
                if (n == 0) ended = true;
                continue;
            }
        }
        std::string_view line(buffer.data() + start, feed - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::optional<std::string> reply = answer(line);
        if (after) after();
        if (reply) MORLAC_TRY(writeAll(std::move(*reply)));
        start = std::min(feed + 1, buffer.size());
        scanFrom = start;
    }
}

}  // namespace morlac::mcp
