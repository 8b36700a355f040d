// The MCP server: JSON-RPC 2.0 over a pair of file descriptors, one message
// a line, offering tools (a name, a description, an input schema and a
// handler) to a Model Context Protocol client. It knows nothing of the
// language; the MCPServer class binds tools to worker VMs.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace morlac::mcp {

// The protocol version answered to a client that names none.
inline constexpr std::string_view kProtocolVersion = "2024-11-05";
// The longest line read; a longer one ends serving with an error.
inline constexpr size_t kMaxLineBytes = size_t(16) << 20;

// Takes the call's arguments (null when the call sent none) and gives the
// tool's text, or an error whose text the client sees as a failed call.
using ToolHandler = std::function<support::Result<std::string>(const support::json::Object* arguments)>;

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
    // blank lines and notifications get none.
    std::optional<std::string> answer(std::string_view line);

    // Answers the lines of input on output, one after another, until the
    // input ends (no error), a line is longer than kMaxLineBytes, or a read
    // or write fails. after runs once each line has been handled.
    support::Status serve(int input, int output, const std::function<void()>& after = {});

private:
    std::string name_;
    std::string version_;
    std::mutex mutex_;  // tools_
    std::map<std::string, Tool> tools_;  // byte order of names
};

}  // namespace morlac::mcp
