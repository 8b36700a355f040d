// The debug adapter's request loop, the launched program's thread and the
// binding of web sessions in attach mode.
#include "dap/server.h"

#include <cstring>
#include <filesystem>

#include "vm/linking.h"

namespace morlac::dap {

namespace json = support::json;

namespace {

// Each request's arguments are read as one record: a member of the wrong
// type spoils the whole record, which then reads as empty, as does anything
// that is not an object.
class Arguments {
public:
    explicit Arguments(const json::Value& arguments) : arguments_(arguments), valid_(arguments.isObject()) {}

    std::string text(std::string_view name) {
        const json::Value* member = find(name);
        if (!member) return {};
        if (!member->isString()) return spoil(std::string());
        return member->asString();
    }
    bool flag(std::string_view name) {
        const json::Value* member = find(name);
        if (!member) return false;
        if (!member->isBool()) return spoil(false);
        return member->asBool();
    }
    int64_t whole(std::string_view name) { return wholeOf(find(name)); }
    // The elements of a list member (none when it is absent).
    const json::Array* list(std::string_view name) {
        const json::Value* member = find(name);
        if (!member) return nullptr;
        if (!member->isArray()) return spoil(nullptr);
        return &member->asArray();
    }
    // A member of an object element of a list.
    int64_t wholeIn(const json::Value& element, std::string_view name) {
        if (element.isNull()) return 0;
        if (!element.isObject()) return spoil(0);
        return wholeOf(element.find(name));
    }
    bool valid() const { return valid_; }

private:
    const json::Value* find(std::string_view name) const {
        if (!valid_) return nullptr;
        const json::Value* member = arguments_.find(name);
        return member && !member->isNull() ? member : nullptr;
    }
    int64_t wholeOf(const json::Value* member) {
        if (!member || member->isNull()) return 0;
        std::optional<int64_t> whole = wholeNumber(*member);
        return whole ? *whole : spoil(0);
    }
    template <class T>
    T spoil(T value) {
        valid_ = false;
        return value;
    }

    const json::Value& arguments_;
    bool valid_;
};

json::Value object(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
    json::Value value = json::Value::object();
    for (const auto& [name, member] : members) value.set(name, member);
    return value;
}

// The end of a run: "output" on stderr for a failure (not when the editor
// ended it), then "terminated" and "exited" with 1 after a failure.
void reportEnd(Conn& conn, const support::Status& status, bool endedByEditor) {
    if (!status.ok() && !endedByEditor)
        (void)conn.sendEvent("output", object({{"category", "stderr"}, {"output", status.error().message() + "\n"}}));
    (void)conn.sendEvent("terminated");
    (void)conn.sendEvent("exited", object({{"exitCode", status.ok() ? 0 : 1}}));
}

}  // namespace

vm::OutputWriter outputWriter(std::shared_ptr<Conn> conn) {
    return [conn = std::move(conn)](std::string_view text) {
        (void)conn->sendEvent("output", object({{"category", "stdout"}, {"output", text}}));
    };
}

Server::Server(std::shared_ptr<Conn> conn, Mode mode) : conn_(std::move(conn)), mode_(mode) {}

std::shared_ptr<Server> Server::launchMode(std::shared_ptr<Conn> conn, CompileFunc compile, AttachRuntime attach) {
    std::shared_ptr<Server> server(new Server(std::move(conn), Mode::Launch));
    server->compile_ = std::move(compile);
    server->attach_ = std::move(attach);
    return server;
}

std::shared_ptr<Server> Server::attachMode(std::shared_ptr<Conn> conn, std::string sourcePath) {
    std::shared_ptr<Server> server(new Server(std::move(conn), Mode::Attach));
    server->sourcePath_ = std::move(sourcePath);
    return server;
}

Server::~Server() {
    if (!worker_ || threadDone_) return;
    if (endProgram(std::chrono::milliseconds(0))) return;
    // Parked, or about to park once a built-in returns: the thread keeps
    // its program, and what it may still print goes nowhere, since the
    // connection's descriptors are about to be the caller's again.
    conn_->closeWrites();
    threadDone_ = true;
}

support::Status Server::run() {
    for (;;) {
        auto message = conn_->readMessage();
        if (!message.ok()) return message.error();
        const Envelope& request = *message;
        if (request.type != "request") continue;
        handle(request);
        if (request.command == "terminate" || request.command == "disconnect") return {};
    }
}

void Server::respond(const Envelope& request, std::optional<json::Value> body) {
    (void)conn_->sendResponse(request.seq, request.command, true, "", std::move(body));
}

void Server::refuse(const Envelope& request, std::string_view message) {
    (void)conn_->sendResponse(request.seq, request.command, false, message);
}

void Server::handle(const Envelope& request) {
    const std::string& command = request.command;
    if (command == "initialize") {
        respond(request, object({{"supportsConfigurationDoneRequest", true}}));
        (void)conn_->sendEvent("initialized");
    } else if (command == "launch") {
        launch(request);
    } else if (command == "attach") {
        // Each session bound later gets a debugger of its own, made with the
        // breakpoints of that moment; there is nothing to make yet.
        if (mode_ == Mode::Attach)
            respond(request);
        else
            refuse(request, "attach is not available: this session launches its program");
    } else if (command == "setBreakpoints") {
        setBreakpoints(request);
    } else if (command == "configurationDone") {
        configurationDone(request);
    } else if (command == "threads") {
        json::Array threads;
        threads.push_back(object({{"id", 1}, {"name", "main"}}));
        respond(request, object({{"threads", json::Value(std::move(threads))}}));
    } else if (command == "stackTrace") {
        stackTrace(request);
    } else if (command == "scopes") {
        Arguments arguments(request.arguments);
        int64_t frameId = arguments.whole("frameId");
        if (!arguments.valid()) frameId = 0;
        json::Array scopes;
        scopes.push_back(object({{"name", "Locals"}, {"variablesReference", frameId + 1000}, {"expensive", false}}));
        respond(request, object({{"scopes", json::Value(std::move(scopes))}}));
    } else if (command == "variables") {
        variables(request);
    } else if (command == "continue") {
        resumeProgram(request, vm::StepMode::Run);
    } else if (command == "next") {
        resumeProgram(request, vm::StepMode::Over);
    } else if (command == "stepIn") {
        resumeProgram(request, vm::StepMode::In);
    } else if (command == "stepOut") {
        resumeProgram(request, vm::StepMode::Out);
    } else if (command == "pause") {
        pause(request);
    } else {
        // terminate, disconnect (Run ends after them) and whatever this
        // adapter does not offer.
        respond(request);
    }
}

void Server::launch(const Envelope& request) {
    if (mode_ != Mode::Launch) {
        refuse(request, "launch is not available on an attached connection");
        return;
    }
    if (launched_) {
        refuse(request, "a program is already launched");
        return;
    }
    Arguments arguments(request.arguments);
    std::string program = arguments.text("program");
    bool stopOnEntry = arguments.flag("stopOnEntry");
    if (!arguments.valid()) {
        program.clear();
        stopOnEntry = false;
    }
    {
        std::lock_guard lock(mutex_);
        sourcePath_ = program;
    }
    auto bytecode = compile_ ? compile_(program) : support::Result<compiler::Bytecode>(support::Error("no compiler"));
    if (!bytecode.ok()) {
        (void)conn_->sendResponse(request.seq, request.command, false, "compile error: " + bytecode.error().message());
        (void)conn_->sendEvent("terminated");
        return;
    }
    // The VM is made when the program starts, on its own thread.
    auto launched = std::make_shared<Launched>();
    launched->program = vm::linkProgram(std::move(bytecode).value());
    launched->conn = conn_;
    {
        std::lock_guard lock(mutex_);
        launched->debugger = makeDebugger(stopOnEntry);
        debugger_ = launched->debugger;
    }
    launched_ = std::move(launched);
    respond(request);
}

std::shared_ptr<vm::Debugger> Server::makeDebugger(bool stopOnEntry) {
    auto debugger = std::make_shared<vm::Debugger>();
    debugger->setBreakpoints(breakpoints_);
    debugger->setStopOnEntry(stopOnEntry);
    debugger->setOnStop([conn = conn_](std::string_view reason, int64_t line) {
        (void)conn->sendEvent("stopped", object({{"reason", reason},
                                                 {"threadId", 1},
                                                 {"allThreadsStopped", true},
                                                 {"line", line}}));
    });
    return debugger;
}

void Server::setBreakpoints(const Envelope& request) {
    Arguments arguments(request.arguments);
    std::vector<int64_t> lines;
    if (const json::Array* requested = arguments.list("breakpoints"))
        for (const json::Value& breakpoint : *requested) lines.push_back(arguments.wholeIn(breakpoint, "line"));
    if (!arguments.valid()) lines.clear();
    {
        // Kept for programs bound later, and for a launch still to come.
        std::lock_guard lock(mutex_);
        breakpoints_ = lines;
        if (debugger_) debugger_->setBreakpoints(lines);
    }
    json::Array verified;
    for (int64_t line : lines) verified.push_back(object({{"verified", true}, {"line", line}}));
    respond(request, object({{"breakpoints", json::Value(std::move(verified))}}));
}

void Server::configurationDone(const Envelope& request) {
    if (mode_ == Mode::Attach) {
        // Ready before the editor hears so: a session that starts once it
        // has the answer is bound.
        {
            std::lock_guard lock(mutex_);
            attachReady_ = true;
        }
        respond(request);
        return;
    }
    // The answer first: the program's first events follow it.
    respond(request);
    startExecution();
}

std::pair<vm::Machine*, std::shared_ptr<vm::Debugger>> Server::bound() {
    std::shared_ptr<Launched> launched;
    std::pair<vm::Machine*, std::shared_ptr<vm::Debugger>> found;
    {
        std::lock_guard lock(mutex_);
        found = {program_, debugger_};
        launched = launched_;
    }
    if (launched) {
        std::lock_guard lock(launched->mutex);
        found.first = launched->finished ? nullptr : launched->machine;
    }
    if (!found.first || !found.second) return {};
    return found;
}

vm::Machine* Server::stoppedProgram() {
    auto [machine, debugger] = bound();
    return machine && debugger->stopped() ? machine : nullptr;
}

void Server::stackTrace(const Envelope& request) {
    json::Array frames;
    if (vm::Machine* machine = stoppedProgram()) {
        std::string path;
        {
            std::lock_guard lock(mutex_);
            path = sourcePath_;
        }
        json::Value source = object({{"name", std::filesystem::path(path).filename().string()}, {"path", path}});
        std::vector<vm::StackFrameInfo> trace = vm::debugStackTrace(*machine);
        for (size_t i = 0; i < trace.size(); ++i)
            frames.push_back(object({{"id", int64_t(i)},
                                     {"name", trace[i].name},
                                     {"line", trace[i].line},
                                     {"column", 1},
                                     {"source", source}}));
    }
    int64_t total = int64_t(frames.size());
    respond(request, object({{"stackFrames", json::Value(std::move(frames))}, {"totalFrames", total}}));
}

void Server::variables(const Envelope& request) {
    Arguments arguments(request.arguments);
    int64_t reference = arguments.whole("variablesReference");
    if (!arguments.valid()) reference = 0;
    json::Array list;
    if (vm::Machine* machine = stoppedProgram()) {
        for (const vm::VarInfo& variable : machine->debugLocals(reference - 1000))
            list.push_back(object({{"name", variable.name},
                                   {"value", variable.value},
                                   {"type", variable.type},
                                   {"variablesReference", 0}}));
    }
    respond(request, object({{"variables", json::Value(std::move(list))}}));
}

// The action comes before the response, so the program's next "stopped" may
// reach the editor first. A request while the program runs is refused at
// once: waiting for the next stop would hold the request loop.
void Server::resumeProgram(const Envelope& request, vm::StepMode mode) {
    auto [machine, debugger] = bound();
    if (!machine) {
        refuse(request, "no program is being debugged");
        return;
    }
    // Only this loop resumes the program, so once stopped it stays stopped
    // (its frames still) until the resume below.
    if (!debugger->stopped()) {
        refuse(request, "the program is running");
        return;
    }
    if (mode == vm::StepMode::Run) {
        debugger->resume(mode, 0, -1);
        respond(request, object({{"allThreadsContinued", true}}));
        return;
    }
    debugger->resume(mode, int64_t(machine->frames().size()), debugger->lastLine());
    respond(request);
}

void Server::pause(const Envelope& request) {
    auto [machine, debugger] = bound();
    if (!machine) {
        refuse(request, "no program is being debugged");
        return;
    }
    // A pause asked of a stopped program would only stop it again right
    // after the next resume.
    if (!debugger->stopped()) debugger->requestPause();
    respond(request);
}

void Server::startExecution() {
    if (!launched_ || worker_) return;
    std::shared_ptr<Launched> launched = launched_;
    vm::WorkerRequest worker;
    worker.program = launched->program;
    // No UI provider: message boxes and prompts take their answers without
    // a front-end. The request loop sees the VM once it is made, until the
    // run's end: requests touch it only while it is stopped.
    worker.prepare = [attach = attach_, launched](vm::Machine& machine) {
        if (attach) attach(machine);
        machine.setOutputWriter(outputWriter(launched->conn));
        machine.setDebugger(launched->debugger);
        std::lock_guard lock(launched->mutex);
        launched->machine = &machine;
        launched->changed.notify_all();
        return support::Status();
    };
    worker.finish = [launched](support::Result<runtime::Value> ran) {
        support::Status result = ran.ok() ? support::Status() : support::Status(ran.error());
        bool endedByEditor;
        {
            // Finished before the editor hears of it, so requests it sends on
            // hearing find no program.
            std::lock_guard lock(launched->mutex);
            endedByEditor = launched->terminating;
            launched->finished = true;
            launched->machine = nullptr;
        }
        reportEnd(*launched->conn, result, endedByEditor);
    };
    worker.ended = [launched] {
        std::lock_guard lock(launched->mutex);
        launched->threadEnded = true;
        launched->changed.notify_all();
    };
    auto started = vm::startWorker(std::move(worker));
    if (!started.ok()) {
        {
            std::lock_guard lock(launched_->mutex);
            launched_->finished = true;
        }
        reportEnd(*conn_, support::Error("cannot start the program: " + started.error().message()), false);
        return;
    }
    worker_ = std::move(started).value();
    // Requests after configurationDone find the program, running.
    std::unique_lock lock(launched->mutex);
    launched->changed.wait(lock, [&] { return launched->machine || launched->finished; });
}

bool Server::endProgram(std::chrono::milliseconds grace) {
    if (!worker_) return true;
    if (threadDone_) {
        std::lock_guard lock(launched_->mutex);
        return launched_->finished;
    }
    {
        std::lock_guard lock(launched_->mutex);
        launched_->terminating = true;
    }
    launched_->debugger->terminate();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    std::unique_lock lock(launched_->mutex);
    while (!launched_->threadEnded) {
        if (launched_->debugger->parked() || std::chrono::steady_clock::now() >= deadline) return false;
        launched_->changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    lock.unlock();
    worker_->wait();
    threadDone_ = true;
    return true;
}

SessionBinding Server::offerSession(vm::Machine& vm) {
    std::lock_guard lock(mutex_);
    if (mode_ != Mode::Attach || !attachReady_ || program_ || closed_) return {};
    std::shared_ptr<vm::Debugger> debugger = makeDebugger(false);
    vm.setDebugger(debugger);
    program_ = &vm;
    debugger_ = debugger;
    SessionBinding binding;
    binding.bound = true;
    binding.output = outputWriter(conn_);
    binding.done = [self = shared_from_this(), debugger](const support::Status& status) {
        self->sessionEnded(debugger, status);
    };
    return binding;
}

void Server::sessionEnded(const std::shared_ptr<vm::Debugger>& debugger, const support::Status& status) {
    {
        // Free for the next session before the editor hears of the end, so
        // a session it starts on hearing it finds the adapter free.
        std::lock_guard lock(mutex_);
        if (debugger_ == debugger) {
            debugger_.reset();
            program_ = nullptr;
        }
    }
    reportEnd(*conn_, status, false);
}

void Server::close() {
    std::shared_ptr<vm::Debugger> debugger;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        debugger = debugger_;
    }
    if (debugger) debugger->detach();
}

}  // namespace morlac::dap
