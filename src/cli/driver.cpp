// Command dispatch, option parsing and the usage text of the morlac binary.
#include "cli/driver.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/build.h"
#include "cli/frontend.h"
#include "compiler/bytecode.h"
#include "compiler/pipeline.h"
#include "support/large_stack.h"
#include "support/text.h"
#include "cli/modules.h"
#include "cli/out_of_memory.h"
#include "dap/debug_port.h"
#include "dap/server.h"
#include "db/config.h"
#include "db/database.h"
#include "peer/peer_command.h"
#include "ui/module.h"
#include "webui/web_server.h"
#include "vm/process_state.h"
#include "vm/linking.h"
#include "vm/vm.h"
#include "vm/workers.h"

namespace morlac::cli {

const std::string& usageText() {
    static const std::string text =
        "morlac \xe2\x80\x94 AdvPL/TLPP Compiler\n"
        "\n"
        "Usage:\n"
        "  morlac <command> <source.prw> [options]\n"
        "\n"
        "Commands:\n"
        "  run       Compile and execute an AdvPL/TLPP source file\n"
        "  compile   Compile source to bytecode file (use -o for output)\n"
        "  exec      Execute a compiled bytecode file\n"
        "  check     Validate syntax without executing (accepts multiple files)\n"
        "  serve     Run the program with the UI rendered in the browser (web mode)\n"
        "  build     Compile to a standalone desktop executable (desktop window) with\n"
        "            embedded bytecode (use -o for output); run it from within the\n"
        "            source tree, or set ZELVO_SRC to a checkout of the source tree\n"
        "  debug     Serve a Debug Adapter Protocol (DAP) session over stdio, for\n"
        "            the editor's \"Run and Debug\" (breakpoints, step, locals)\n"
        "  ast       Print the AST structure\n"
        "  bytecode  Print the compiled bytecode\n"
        "\n"
        "Options:\n"
        "  --include <path>, -I <path>   Add include path (repeatable)\n"
        "  --define <name=val>, -D       Define preprocessor symbol\n"
        "  --ui                          Enable UI (desktop window)\n"
        "  --headless                    Disable UI (default)\n"
        "  --db <backend>                Database backend: sqlite (default) or odbc\n"
        "  --db-path <path>              Path to SQLite database file\n"
        "                                (default: $ZELVO_DB, or the shared Zelvo\n"
        "                                database configured in ~/.zelvo, the same\n"
        "                                database the other Zelvo tools use)\n"
        "  -o <file>                     Output file for compile command\n"
        "  --port <n>                    Web mode port (default: webui_port in\n"
        "                                ~/.zelvo/zelvo_config.json, or 8080)\n"
        "  -w, --watch                   Web mode: recompile on source change and\n"
        "                                reload browser sessions (hot reload)\n"
        "  --gui                         build: mark the program as a desktop app;\n"
        "                                the executable always opens the desktop\n"
        "                                window instead of falling back to the\n"
        "                                terminal UI, and on Windows it is linked\n"
        "                                into the GUI subsystem (no console window);\n"
        "                                required for any program that uses MSDIALOG\n"
        "\n"
        "Examples:\n"
        "  morlac run hello.prw\n"
        "  morlac run ui_demo.prw --ui\n"
        "  morlac compile hello.prw -o hello.bytecode\n"
        "  morlac exec hello.bytecode\n"
        "  morlac check program.prw --include ./includes\n"
        "  morlac serve program.prw --port 9000 --watch\n"
        "  morlac build program.prw -o myapp --db-path ./data.db\n"
        "  morlac build app.prw -o MyApp --gui\n"
        "  morlac bytecode program.prw";
    return text;
}

support::Result<Options> parseOptions(const std::vector<std::string>& args) {
    Options options;
    // NOTE: a value-taking option consumes the next argument whatever it looks
    // like ("--port --watch" sets the port to "--watch").
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--include" || arg == "-I" || arg == "--define" || arg == "-D" ||
                                arg == "--db" || arg == "--db-path" || arg == "--port" || arg == "--debug-port" ||
                                arg == "-o";
        if (!takesValue) {
            if (arg == "--ui") options.uiEnabled = true;
            else if (arg == "--headless") options.uiEnabled = false;
            else if (arg == "--watch" || arg == "-w") options.watch = true;
            else if (arg == "--gui") options.gui = true;
            continue;
        }
        // A value-taking option with nothing behind it would leave its
        // setting at the default (--db-path at the shared database): refused.
        if (i + 1 == args.size()) return support::Error("option " + arg + " needs a value");
        const std::string& value = args[++i];
        if (arg == "--include" || arg == "-I") {
            options.includes.push_back(value);
        } else if (arg == "--define" || arg == "-D") {
            auto eq = value.find('=');
            if (eq == std::string::npos) options.defines[value] = "1";
            else options.defines[value.substr(0, eq)] = value.substr(eq + 1);
        } else if (arg == "--db") {
            options.dbBackend = value;
        } else if (arg == "--db-path") {
            options.dbPath = value;
        } else if (arg == "--port") {
            options.port = value;
        } else if (arg == "--debug-port") {
            options.debugPort = value;
        }
        // -o and its path are the output of compile and build, read there.
    }
    return options;
}

namespace {

// The driver's own lines go out through stdio, as the programs' output does:
// the C++ standard streams would cost their set-up (and the locale's) at
// every start.
void printOut(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void printErr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void printUsage() {
    printOut(usageText());
    printOut("\n");
}

compiler::CompileOptions compileOptions(const Options& options) {
    return {options.includes, options.defines};
}

// Runs a compiled program to its end on a fresh VM.
support::Status runBytecode(compiler::Bytecode bytecode, const Options& options) {
    auto machine = vm::newVM(std::move(bytecode), options.uiEnabled);
    // Prompts and message boxes become terminal forms only when someone can
    // answer them; with standard input piped the built-ins take their plain
    // fallbacks.
    if (ui::isTerminal(STDIN_FILENO)) machine->setUIProvider(ui::terminalUIProvider());
    attachDatabase(*machine, options);
    auto result = machine->run();
    // The main screen, a visible cursor and the cooked mode come back before
    // any error line is printed.
    ui::restoreTerminal();
    // Program output first, then any error line on standard error.
    vm::consoleWriter().flush();
    if (!result.ok()) return result.error();
    return {};
}

}  // namespace

support::Status runFile(const std::string& path, const Options& options) {
    auto bytecode = compiler::loadAndCompile(path, compileOptions(options));
    if (!bytecode.ok()) return bytecode.error();
    return runBytecode(std::move(bytecode).value(), options);
}

support::Status execBytecode(const std::string& path, const Options& options) {
    auto bytecode = compiler::loadBytecode(path);
    if (!bytecode.ok()) return bytecode.error().withPrefix("cannot load bytecode: ");
    return runBytecode(std::move(bytecode).value(), options);
}

support::Status compileFile(const std::string& path, const std::string& outputPath, const Options& options) {
    auto bytecode = compiler::loadAndCompile(path, compileOptions(options));
    if (!bytecode.ok()) return bytecode.error();
    return compiler::saveBytecode(*bytecode, outputPath);
}

support::Status printAST(const std::string& path, const Options& options) {
    FrontEndRequest request{path, options.includes, {}, false};
    auto program = parseSourceFile(request);
    if (!program.ok()) return program.error();
    printOut(astSummary(path, **program));
    return {};
}

support::Status printBytecode(const std::string& path, const Options& options) {
    auto bytecode = compiler::loadAndCompile(path, compileOptions(options));
    if (!bytecode.ok()) return bytecode.error();
    printOut(vm::formatListing(*bytecode));
    return {};
}

void attachDatabase(vm::VM& machine, const Options& options) {
    // Every VM, worker VMs included, asks the factory it installs for its engine.
    db::attachDatabase(machine, options.dbPath);
}

namespace {

// The program new web sessions run: the watcher replaces it after each
// successful recompilation, while running sessions keep the one they began on.
class ProgramSlot {
public:
    explicit ProgramSlot(std::shared_ptr<const vm::Program> program) : program_(std::move(program)) {}
    std::shared_ptr<const vm::Program> get() const {
        std::lock_guard lock(mutex_);
        return program_;
    }
    void set(std::shared_ptr<const vm::Program> program) {
        std::lock_guard lock(mutex_);
        program_ = std::move(program);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const vm::Program> program_;
};

// --watch: every 500 ms a newer modification time of the source recompiles
// it; open pages reload on success and show the error on failure.
class SourceWatcher {
public:
    SourceWatcher(std::string path, compiler::CompileOptions compile, ProgramSlot& slot, webui::Server& server)
        : path_(std::move(path)), compile_(std::move(compile)), slot_(slot), server_(server) {
        seen_ = modified();
        thread_ = std::thread([this] { watch(); });
    }
    ~SourceWatcher() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::filesystem::file_time_type modified() const {
        std::error_code ignored;
        return std::filesystem::last_write_time(path_, ignored);
    }

    void watch() {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; })) {
            auto now = modified();
            if (now <= seen_) continue;
            seen_ = now;
            auto bytecode = compiler::loadAndCompile(path_, compile_);
            if (!bytecode.ok()) {
                printErr("watch: erro de compila\xc3\xa7\xc3\xa3o: " + bytecode.error().message() + "\n");
                server_.broadcast("error", "erro de compila\xc3\xa7\xc3\xa3o: " + bytecode.error().message());
                continue;
            }
            slot_.set(vm::linkProgram(std::move(bytecode).value()));
            printOut("watch: " + std::filesystem::path(path_).filename().string() +
                     " recompilado, recarregando sess\xc3\xb5" "es\n");
            std::fflush(stdout);
            server_.broadcast("reload", "fonte alterado");
        }
    }

    const std::string path_;
    const compiler::CompileOptions compile_;
    ProgramSlot& slot_;
    webui::Server& server_;
    std::filesystem::file_time_type seen_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

support::Status serveFile(const std::string& path, const Options& options) {
    // A server runs until it is stopped: its lines (the banner, the
    // watcher's, the programs') go out as they are written, also to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    auto bytecode = compiler::loadAndCompile(path, compileOptions(options));
    if (!bytecode.ok()) return bytecode.error();
    ProgramSlot slot(vm::linkProgram(std::move(bytecode).value()));
    // With --debug-port an editor may attach and debug the next session; a
    // port that cannot be opened leaves web mode running without it.
    std::unique_ptr<dap::DebugPort> debugPort;
    if (!options.debugPort.empty()) {
        auto listening = dap::DebugPort::listen(options.debugPort, path);
        if (listening.ok()) {
            debugPort = std::move(listening).value();
        } else {
            printErr("debug-port: " + listening.error().message() + "\n");
        }
    }
    webui::Server server(
        std::filesystem::path(path).filename().string(),
        [&slot, &options, &debugPort](const std::shared_ptr<webui::Provider>& provider, vm::OutputWriter output) {
            // Made in the preparation, on the run's thread; heard at its end.
            auto binding = std::make_shared<dap::SessionBinding>();
            vm::WorkerRequest worker;
            worker.program = slot.get();
            worker.uiEnabled = true;
            worker.prepare = [provider, output = std::move(output), &options, &debugPort,
                            binding](vm::Machine& machine) -> support::Status {
                machine.setUIProvider(provider);
                attachDatabase(machine, options);
                if (debugPort) *binding = debugPort->offerSession(machine);
                if (binding->bound) {
                    machine.setOutputWriter([page = output, editor = binding->output](std::string_view text) {
                        page(text);
                        editor(text);
                    });
                } else {
                    machine.setOutputWriter(output);
                }
                return {};
            };
            worker.finish = [binding](support::Result<runtime::Value> result) {
                if (binding->bound) binding->done(result.ok() ? support::Status() : support::Status(result.error()));
            };
            return worker;
        });
    std::optional<SourceWatcher> watcher;
    if (options.watch) watcher.emplace(path, compileOptions(options), slot, server);
    return server.serve("localhost:" + db::resolveWebUIPort(options.port));
}

namespace {

struct CheckResult {
    std::string file;
    support::Status status;
};

}  // namespace

// Checks the files on up to one worker per processor; the caller alone prints,
// in the order in which the workers finish.
int checkFilesParallel(const std::vector<std::string>& paths, const Options& options) {
    size_t processors = std::max(1u, std::thread::hardware_concurrency());
    size_t workers = std::min(paths.size(), processors);
    const compiler::CompileOptions compile = compileOptions(options);

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<CheckResult> results;
    size_t next = 0;

    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w) {
        // Each worker checks its files on one large stack of its own.
        threads.emplace_back([&] {
            support::runWithLargeStack([&] {
                for (;;) {
                    size_t index;
                    {
                        std::lock_guard lock(mutex);
                        if (next == paths.size()) return;
                        index = next++;
                    }
                    CheckResult result{paths[index], compiler::checkSourceFileOnThisThread(paths[index], compile)};
                    std::lock_guard lock(mutex);
                    results.push_back(std::move(result));
                    ready.notify_one();
                }
            });
        });
    }

    size_t ok = 0, failed = 0;
    for (size_t received = 0; received < paths.size(); ++received) {
        CheckResult result;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return !results.empty(); });
            result = std::move(results.front());
            results.pop_front();
        }
        if (result.status.ok()) {
            printOut("OK   " + result.file + "\n");
            ++ok;
        } else {
            printErr("FAIL " + result.file + ": " + result.status.error().message() + "\n");
            ++failed;
        }
    }
    for (auto& thread : threads) thread.join();
    printOut("checked " + std::to_string(paths.size()) + " files: " + std::to_string(ok) + " ok, " +
             std::to_string(failed) + " failed (" + std::to_string(workers) + " workers)\n");
    return failed > 0 ? 1 : 0;
}

namespace {

int fail(const support::Error& error) {
    vm::consoleWriter().flush();
    printErr("Error: " + error.message() + "\n");
    return 1;
}

int finish(const support::Status& status) { return status.ok() ? 0 : fail(status.error()); }

int runCheck(const std::vector<std::string>& argv) {
    std::vector<std::string> sources;
    size_t i = 2;
    for (; i < argv.size() && !(argv[i].size() > 0 && argv[i][0] == '-'); ++i) sources.push_back(argv[i]);
    if (sources.empty()) {
        printErr("Error: missing source file\n");
        return 1;
    }
    auto parsed = parseOptions(std::vector<std::string>(argv.begin() + long(i), argv.end()));
    if (!parsed.ok()) return fail(parsed.error());
    const Options& options = *parsed;
    if (sources.size() > 1) return checkFilesParallel(sources, options);
    support::Status status = compiler::checkSourceFile(sources[0], compileOptions(options));
    if (!status.ok()) return fail(status.error());
    printOut("OK: syntax check passed\n");
    return 0;
}

// NOTE: -o is honoured wherever it stands behind the source (the first one
// that has a path behind it), not only directly behind it.
std::string outputPathOption(const std::vector<std::string>& argv, const std::string& fallback) {
    for (size_t i = 3; i + 1 < argv.size(); ++i)
        if (argv[i] == "-o") return argv[i + 1];
    return fallback;
}

int missingFile(const std::string& command) {
    printErr(command == "exec" ? "Error: missing bytecode file\n" : "Error: missing source file\n");
    return 1;
}

// Writing the output over the source would lose the source: refused when
// both name one file (also through another spelling or a hard link).
support::Status checkOutputIsNotSource(const std::string& source, const std::string& output) {
    struct stat a, b;
    if (::stat(source.c_str(), &a) == 0 && ::stat(output.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        return support::Error("output file " + output + " is the source file");
    return {};
}

// --port names a TCP port: a whole number from 0 (any free port) to 65535.
// Anything else would only fail later as an address the server cannot
// resolve.
support::Status checkPortOption(const std::string& port) {
    if (port.empty()) return {};
    unsigned value = 0;
    const char* end = port.data() + port.size();
    auto [stop, error] = std::from_chars(port.data(), end, value);
    if (error != std::errc() || stop != end || value > 65535)
        return support::Error("--port " + support::quote(port) + ": the port is not a number from 0 to 65535");
    return {};
}

// The commands that take one file (argv[2]) and their options from argv[3] on.
int runFileCommand(const std::string& command, const std::vector<std::string>& argv) {
    if (argv.size() < 3) return missingFile(command);
    const std::string& path = argv[2];
    auto parsed = parseOptions(std::vector<std::string>(argv.begin() + 3, argv.end()));
    if (!parsed.ok()) return fail(parsed.error());
    const Options& options = *parsed;
    if (command == "run") return endProgram(finish(runFile(path, options)));
    if (command == "serve") {
        if (auto port = checkPortOption(options.port); !port.ok()) return fail(port.error());
        return finish(serveFile(path, options));
    }
    if (command == "exec") return endProgram(finish(execBytecode(path, options)));
    if (command == "ast") return finish(printAST(path, options));
    if (command == "bytecode") return finish(printBytecode(path, options));
    if (command == "build") {
        std::string output = outputPathOption(argv, "output");
        if (auto same = checkOutputIsNotSource(path, output); !same.ok()) return fail(same.error());
        auto built = buildStandalone(path, output, options);
        if (!built.ok()) return fail(built.error());
        printOut("Standalone executable built: " + output + "\n");
        return 0;
    }
    // compile
    std::string output = outputPathOption(argv, "output.bytecode");
    if (auto same = checkOutputIsNotSource(path, output); !same.ok()) return fail(same.error());
    auto status = compileFile(path, output, options);
    if (!status.ok()) return fail(status.error());
    printOut("Bytecode saved to: " + output + "\n");
    return 0;
}

// The `debug` command: the debug adapter over standard input and output,
// launching the program the editor names.
int runDebugAdapter(const Options& options) {
    // The two streams belong to the protocol. The program's own output (and
    // anything else printed) goes to the null device and reaches the editor
    // only as output events; its reads of standard input find it ended
    // rather than taking the editor's requests.
    vm::consoleWriter().flush();
    int protocolIn = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    int protocolOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (protocolIn < 0 || protocolOut < 0) return fail(support::Error("cannot take the standard streams"));
    if (int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    // An editor that goes away must not end the process in the middle of a
    // write.
    std::signal(SIGPIPE, SIG_IGN);
    auto conn = std::make_shared<dap::Conn>(protocolIn, protocolOut);
    const compiler::CompileOptions compile = compileOptions(options);
    auto server = dap::Server::launchMode(
        conn, [compile](const std::string& path) { return compiler::loadAndCompile(path, compile); },
        [&options](vm::VM& machine) { attachDatabase(machine, options); });
    int status = finish(server->run());
    // A program still running ends with the session. One held inside a
    // built-in that does not return (a server's loop) ends with the process.
    if (!server->endProgram(std::chrono::seconds(2))) {
        vm::consoleWriter().flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace

int endProgram(int status) {
    if (!vm::stopAllWorkers("execution stopped: the program ended", std::chrono::steady_clock::now() + kEndGrace)) {
        // Held in a wait no stop reaches: the process does not wait for it,
        // nor tear down what it may still use.
        vm::consoleWriter().flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

void setUpProcess() {
    tuneAllocator();
    installOutOfMemoryExit();
    ui::installStopSignals();
    vm::initProcessState();
    installModules();
}

int runMain(const std::vector<std::string>& argv) {
    setUpProcess();
    if (argv.size() < 2) {
        printUsage();
        return 1;
    }
    const std::string& command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") {
        printUsage();
        return 0;
    }
    if (command == "version" || command == "--version" || command == "-v") {
        printOut(std::string("morlac ") + kVersion + "\n");
        return 0;
    }
    if (command == "check") return runCheck(argv);
    if (command == "peer") return peer::cmdPeer(std::vector<std::string>(argv.begin() + 2, argv.end()));
    if (command == "debug") {
        auto parsed = parseOptions(std::vector<std::string>(argv.begin() + 2, argv.end()));
        if (!parsed.ok()) return fail(parsed.error());
        return runDebugAdapter(*parsed);
    }
    if (command == "run" || command == "exec" || command == "compile" || command == "ast" ||
        command == "bytecode" || command == "build" || command == "serve")
        return runFileCommand(command, argv);
    printErr("Unknown command: " + command + "\n");
    printUsage();
    return 1;
}

}  // namespace morlac::cli
