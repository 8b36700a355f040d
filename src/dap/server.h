// The debug adapter: the editor's requests, the program being debugged and
// the events between them, in launch mode (the adapter compiles and runs the
// program) or attach mode (programs of web sessions are offered to it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>


#include "compiler/bytecode.h"
#include "dap/wire.h"
#include "support/result.h"
#include "vm/debugger.h"
#include "vm/vm.h"
#include "vm/workers.h"

namespace morlac::dap {

// The driver's compile pipeline: source path to bytecode.
using CompileFunc = std::function<support::Result<compiler::Bytecode>(const std::string& path)>;
// The driver's preparation of a launched VM (its database).
using AttachRuntime = std::function<void(vm::Machine&)>;

// A writer whose every write becomes the event "output" {category "stdout",
// output} on the connection.
vm::OutputWriter outputWriter(std::shared_ptr<Conn> conn);

// What a web session learns when it offers its VM to an attached editor.
struct SessionBinding {
    bool bound = false;
    // Set when bound: the session copies its program's output here too, and
    // calls done with the run's status when the program has ended.
    vm::OutputWriter output;
    std::function<void(const support::Status&)> done;
};

class Server : public std::enable_shared_from_this<Server> {
public:
    // The `debug` command's adapter: `launch` compiles the named program
    // with compile, prepares its VM with attach (may be empty) and runs it
    // on a thread of its own once configuration is done.
    static std::shared_ptr<Server> launchMode(std::shared_ptr<Conn> conn, CompileFunc compile, AttachRuntime attach);
    // A debug-port connection: programs come from offerSession; every stack
    // frame names sourcePath.
    static std::shared_ptr<Server> attachMode(std::shared_ptr<Conn> conn, std::string sourcePath);

    // Ends a launched program that still runs and waits for it.
    ~Server();

    // Answers requests until `terminate` or `disconnect` (no error) or until
    // a message cannot be read (that error, "EOF" at the end of input).
    support::Status run();

    // Attach mode: binds the VM of a session about to run when the editor
    // has finished configuring and no other session is bound, and installs
    // the debugger in it. Otherwise nothing happens and bound is false.
    SessionBinding offerSession(vm::Machine& vm);

    // The connection is gone: no session is bound from now on, and a bound
    // program is released from its debugger and runs on without stopping.
    void close();

    // Launch mode: ends the launched program if it still runs. It runs no
    // further instruction (one inside a long built-in finishes that first)
    // but its thread does not return: it stays parked until the process
    // ends. True when the program had ended by itself (its thread is joined);
    // false once it is parked, or after `grace` when it has not got so far.
    bool endProgram(std::chrono::milliseconds grace);

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

private:
    enum class Mode { Launch, Attach };
    Server(std::shared_ptr<Conn> conn, Mode mode);

    void handle(const Envelope& request);
    void respond(const Envelope& request, std::optional<support::json::Value> body = std::nullopt);
    void refuse(const Envelope& request, std::string_view message);

    void launch(const Envelope& request);
    void setBreakpoints(const Envelope& request);
    void configurationDone(const Envelope& request);
    void stackTrace(const Envelope& request);
    void variables(const Envelope& request);
    void resumeProgram(const Envelope& request, vm::StepMode mode);
    void pause(const Envelope& request);

    // The launched program and what its worker uses. The worker holds it
    // too, so a thread left parked keeps all it refers to.
    struct Launched {
        std::shared_ptr<const vm::Program> program;
        std::shared_ptr<vm::Debugger> debugger;
        vm::Machine* machine = nullptr;  // guarded by mutex: made on the worker's thread, none after the run
        std::shared_ptr<Conn> conn;
        std::mutex mutex;
        std::condition_variable changed;  // the VM was made, or the worker ended
        bool finished = false;     // guarded by mutex: the run is over (its VM about to go)
        bool threadEnded = false;  // guarded by mutex: the worker let go of everything
        bool terminating = false;  // guarded by mutex: the editor ended it
    };

    // A debugger with the current breakpoints whose stops become "stopped".
    // Called with mutex_ held.
    std::shared_ptr<vm::Debugger> makeDebugger(bool stopOnEntry);
    // The program the editor looks at and its debugger; none before a
    // launch, after the launched program has ended, or between sessions.
    std::pair<vm::Machine*, std::shared_ptr<vm::Debugger>> bound();
    // The bound program when it is stopped: only then are its frames still.
    vm::Machine* stoppedProgram();
    void startExecution();
    void sessionEnded(const std::shared_ptr<vm::Debugger>& debugger, const support::Status& status);

    std::shared_ptr<Conn> conn_;
    const Mode mode_;
    CompileFunc compile_;
    AttachRuntime attach_;

    std::mutex mutex_;
    // Guarded by mutex_: shared by the request loop, the program's thread and
    // the web session that offers its VM.
    std::string sourcePath_;
    std::vector<int64_t> breakpoints_;
    std::shared_ptr<vm::Debugger> debugger_;  // of the bound program
    vm::Machine* program_ = nullptr;               // the bound program (attach mode; launch mode's is launched_'s)
    bool attachReady_ = false;
    bool closed_ = false;

    // Launch mode: set by `launch`; the thread's state, request loop and
    // destructor only.
    std::shared_ptr<Launched> launched_;
    std::shared_ptr<vm::WorkerControl> worker_;  // once the program started
    bool threadDone_ = false;  // ended, or left parked
};

}  // namespace morlac::dap
