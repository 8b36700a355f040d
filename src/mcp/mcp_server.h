// The MCP server: JSON-RPC 2.0 over a pair of file descriptors, one message
// a line, offering tools (a name, a description, an input schema and a
// handler) to a Model Context Protocol client. It knows nothing of the
// language; the MCPServer class binds tools to worker VMs.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"
#include "support/stop_waits.h"

namespace morlac::mcp {

// The protocol version answered to a client that names none.
inline constexpr std::string_view kProtocolVersion = "2024-11-05";
// The longest line read; a longer one ends serving with an error.
inline constexpr size_t kMaxLineBytes = size_t(16) << 20;

// How one tool call's work is stopped early: the client cancelled the
// call, the input ended and the grace after it passed, or serving was
// stopped. The handler gives what stops its work (onStop); the work then
// ends soon and still answers.
using ToolRun = support::StopRelay;

// What a tool's work hands its text to, or an error whose text the client
// sees as a failed call: once, from any thread.
using ToolAnswer = std::function<void(support::Result<std::string>)>;
// Begins the work for the call's arguments (null when the call sent none)
// and returns; the work answers through `answer`, then or later. `run`
// lives until the work has answered.
using ToolHandler = std::function<void(const support::json::Object* arguments, ToolAnswer answer, ToolRun& run)>;

// How long the tool calls still to answer may run once the input has
// ended; then each is stopped.
inline constexpr std::chrono::seconds kInputEndGrace{5};

struct Tool {
    std::string name;
    std::string description;
    std::optional<support::json::Value> inputSchema;  // an object, or none
    ToolHandler handler;
};

class Server {
public:
    Server(std::string name, std::string version) : name_(std::move(name)), version_(std::move(version)) {}

    // Stores the tool under its name, replacing one of the same name.
    void addTool(Tool tool);

    // The answer line to one input line (without its line feed), or none:
    // blank lines and notifications get none. Waits for a tool call's work.
    std::optional<std::string> answer(std::string_view line);

    // Answers the lines of input on output, one after another, until the
    // input ends (no error), a line is longer than kMaxLineBytes, a read or
    // write fails, or `stop` is asked (no error). While a tool call runs the
    // input is read on: "notifications/cancelled" naming its id (or the id
    // of a call still waiting) stops it, and the call gets no answer. The
    // lines read before the input ended are still answered; tool calls run
    // then for kInputEndGrace at most, and those that begin later are
    // stopped at once. after runs once each line has been handled.
    support::Status serve(int input, int output, const std::function<void()>& after = {}, std::stop_token stop = {});

private:
    // One request read from a line: answered at once, or a tool call whose
    // work is under way (stopped from the start when `stopped`).
    struct Pending;
    std::shared_ptr<Pending> begin(std::string_view line, bool stopped);
    // The answer line once the request has been answered (waiting for a
    // tool call's work), or none.
    std::optional<std::string> finish(Pending& pending);

    std::string name_;
    std::string version_;
    std::mutex mutex_;  // tools_
    std::map<std::string, Tool> tools_;  // byte order of names
};

}  // namespace morlac::mcp
