// The built-in class MCPServer: tools that run functions of the program on
// worker VMs, served over standard input and output.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <mutex>

#include "mcp/families.h"
#include "mcp/mcp_server.h"
#include "runtime/json_bridge.h"
#include "support/text.h"
#include "vm/builtin.h"
#include "vm/jobs.h"
#include "vm/process_state.h"
#include "vm/workers.h"

namespace morlac::mcp {

using runtime::Value;

namespace {

// The text the background work of the tool calls fails with once serving
// has ended.
constexpr std::string_view kServingEnded = "trabalho interrompido: o servidor MCP parou";

struct McpState final : runtime::NativeState {
    std::mutex mutex;  // ADDTOOL may come from another task while SERVE runs
    std::shared_ptr<Server> server;  // none until NEW
    // What the tool calls start runs on past their answers, until serving
    // ends.
    std::shared_ptr<vm::ServedWork> work = std::make_shared<vm::ServedWork>();

    std::shared_ptr<Server> current() {
        std::lock_guard lock(mutex);
        return server;
    }
};

std::unique_ptr<runtime::NativeState> newMcpState() { return std::make_unique<McpState>(); }

support::Result<McpState*> stateOf(const Value& self) {
    auto* state = dynamic_cast<McpState*>(self.asObject().native.get());
    if (!state) return support::Error("MCPServer: objeto sem estado interno");
    return state;
}

Answer mcpNew(VM&, const Value& self, Args args) {
    McpState* state = MORLAC_TRY(stateOf(self));
    std::string version = args.size() < 2 ? std::string("1.0.0") : std::string(TextArg(args, 1).view());
    auto server = std::make_shared<Server>(std::string(TextArg(args, 0).view()), std::move(version));
    std::lock_guard lock(state->mutex);
    state->server = std::move(server);
    return self;
}

// The text a tool call's work fails with when it is stopped early.
constexpr std::string_view kCallStopped = "chamada interrompida: cancelada pelo cliente ou fim da entrada";

// Each call runs the function on a worker VM of its own (vm/workers.h) with
// one JsonObject of the call's arguments, made on the worker's thread; the
// tool's text is the result's text form, made there too. A cancelled call
// stops at its next check. The call is answered when the function returns:
// the background work it started belongs to the server (McpState::work).
ToolHandler workerTool(const VM& vm, std::string function, std::shared_ptr<vm::ServedWork> work) {
    return [origin = vm::workerOrigin(vm), function = std::move(function), work = std::move(work)](
               const support::json::Object* arguments, ToolAnswer answer, ToolRun& run) {
        vm::WorkerRequest worker;
        worker.program = origin.program;
        worker.dbFactory = origin.dbFactory;
        worker.function = function;
        worker.jobGroup = work->current();
        worker.control = std::make_shared<vm::WorkerControl>();
        run.onStop([control = worker.control] { control->cancel(kCallStopped); });
        worker.arguments = [given = arguments ? *arguments : support::json::Object()]() {
            return support::Result<std::vector<Value>>(std::vector<Value>{runtime::jsonObjectToValue(given)});
        };
        worker.finish = [answer](support::Result<Value> result) {
            if (!result.ok()) return answer(support::Error(result.error().message()));
            answer(result->string());
        };
        if (auto started = vm::startWorker(std::move(worker)); !started.ok()) answer(started.error());
    };
}

Answer mcpAddTool(VM& vm, const Value& self, Args args) {
    McpState* state = MORLAC_TRY(stateOf(self));
    std::shared_ptr<Server> server = state->current();
    if (!server) return support::Error("MCPServer:AddTool: chame New() primeiro");
    Tool tool{std::string(TextArg(args, 0).view()), std::string(TextArg(args, 1).view()), std::nullopt,
              workerTool(vm, std::string(TextArg(args, 3).view()), state->work)};
    TextArg schema(args, 2);
    if (!support::trimUnicodeSpace(schema.view()).empty()) {
        support::Result<support::json::Value> read = runtime::parseServiceJson(schema.view());
        if (read.ok() && !read->isObject() && !read->isNull())
            read = support::Error(support::json::defaultErrorText("expected an object", 0));
        if (!read.ok()) return support::Error("MCPServer:AddTool: schema JSON inválido: " + read.error().message());
        if (read->isObject()) tool.inputSchema = std::move(*read);
    }
    server->addTool(std::move(tool));
    return Value();
}

// While it serves, standard output carries protocol lines only: the
// descriptor is pointed at standard error, so every line of the program,
// of its tools' worker VMs and of anything they start goes there, and the
// answers go to a copy of the original descriptor. A client that goes away
// fails the next write rather than ending the process by its signal.
class ProtocolOutput {
public:
    ProtocolOutput() {
        previousPipeAction_ = std::signal(SIGPIPE, SIG_IGN);
        vm::consoleWriter().flush();
        protocol_ = ::dup(STDOUT_FILENO);
        if (protocol_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~ProtocolOutput() {
        vm::consoleWriter().flush();
        if (protocol_ >= 0) {
            ::dup2(protocol_, STDOUT_FILENO);
            ::close(protocol_);
        }
        if (previousPipeAction_ != SIG_ERR) std::signal(SIGPIPE, previousPipeAction_);
    }
    ProtocolOutput(const ProtocolOutput&) = delete;
    ProtocolOutput& operator=(const ProtocolOutput&) = delete;

    int descriptor() const { return protocol_; }

private:
    int protocol_ = -1;
    void (*previousPipeAction_)(int) = SIG_ERR;
};

Answer mcpServe(VM& vm, const Value& self, Args) {
    McpState* state = MORLAC_TRY(stateOf(self));
    std::shared_ptr<Server> server = state->current();
    if (!server) return support::Error("MCPServer:Serve: chame New() primeiro");
    state->work->begin(vm.jobGroup());
    vm.aboutToWait();
    support::Status served;
    {
        ProtocolOutput output;
        if (output.descriptor() < 0) {
            served = support::Error("saída padrão indisponível");
        } else {
            served = server->serve(STDIN_FILENO, output.descriptor(), [] { vm::consoleWriter().flush(); }, vm.stopToken());
        }
    }
    state->work->stop(kServingEnded);
    // NOTE: standard error becomes the VM's extra output writer only now:
    // while serving, the console lines already reach it through the
    // redirected descriptor, and would otherwise arrive twice.
    vm.setOutputWriter([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });
    if (!served.ok()) return support::Error("MCPServer:Serve: " + served.error().message());
    return Value();
}

Answer mcpUnknown(VM&, const Value& self, std::string_view upperName, Args) {
    MORLAC_TRY(stateOf(self));
    return support::Error("MCPServer: método desconhecido " + support::quote(upperName));
}

constexpr MethodEntry kMethods[] = {
    {"NEW", mcpNew},
    {"ADDTOOL", mcpAddTool},
    {"SERVE", mcpServe},
};

constexpr ClassEntry kMcpServerClass{"MCPServer", {}, kMethods, newMcpState, false, true, mcpUnknown};

}  // namespace

void registerMcpServerClass(NativeTable& table) { table.addClass("mcp/mcp_class.cpp", kMcpServerClass); }

}  // namespace morlac::mcp
