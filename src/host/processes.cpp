// Processes: PROCRUN with its output handed to blocks line by line, WAITRUN, SHELLEXECUTE and WINEXEC.
//
// No text is ever given to a command interpreter: the program and each of
// its arguments are separate texts, and a program named without "/" is
// looked up on PATH. Every child started is waited for, by the call itself
// or, for the ones that run on alone, by one reaper thread, so none is left
// a zombie.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/families.h"
#include "host/process_wide.h"
#include "runtime/containers.h"
#include "runtime/strings.h"
#include "support/files.h"
#include "support/stop_waits.h"
#include "runtime/value.h"
#include "support/text.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "vm/process_state.h"
#include "vm/builtin.h"

extern char** environ;

namespace morlac::host {

using runtime::Value;

namespace {

// --- starting children ----------------------------------------------------------

// What a child's standard stream is.
enum class Stream { Inherit, Null, Pipe };

struct ChildCommand {
    std::string program;  // as named: looked up on PATH when it holds no "/"
    std::vector<std::string> args;
    std::string directory;  // empty: the process's own
    Stream input = Stream::Null, output = Stream::Null, error = Stream::Null;
};

// A started child, or the error number of a start that failed (ENOENT for
// a program or folder that does not exist).
struct Child {
    pid_t pid = -1;
    int outputFd = -1;  // read ends of the pipes asked for
    int errorFd = -1;
    int error = 0;
    bool started() const { return error == 0; }
};

bool isExecutableRegular(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

// The program's path: as named when it holds a "/", else the first
// executable regular file of that name in an absolute PATH folder.
std::optional<std::string> resolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view folders = path;
    while (true) {
        size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        if (!folder.empty() && folder[0] == '/') {
            std::string candidate = std::string(folder) + "/" + name;
            if (isExecutableRegular(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

Child startChild(const ChildCommand& command) {
    // A program or folder named with a zero byte does not exist; an
    // argument holding one cannot be passed whole.
    if (support::holdsZeroByte(command.program) || support::holdsZeroByte(command.directory)) return Child{.error = ENOENT};
    for (const std::string& arg : command.args)
        if (support::holdsZeroByte(arg)) return Child{.error = EINVAL};
    std::optional<std::string> path = resolveProgram(command.program);
    if (!path || command.program.empty()) return Child{.error = ENOENT};

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    auto fail = [&](int code) {
        for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) closeIfOpen(*fd);
        return Child{.error = code};
    };
    if (command.output == Stream::Pipe && ::pipe2(outPipe, O_CLOEXEC) != 0) return fail(errno);
    if (command.error == Stream::Pipe && ::pipe2(errPipe, O_CLOEXEC) != 0) return fail(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto route = [&](Stream stream, int target, int pipeEnd, int nullMode) {
        if (stream == Stream::Null) posix_spawn_file_actions_addopen(&actions, target, "/dev/null", nullMode, 0);
        if (stream == Stream::Pipe) posix_spawn_file_actions_adddup2(&actions, pipeEnd, target);
    };
    route(command.input, STDIN_FILENO, -1, O_RDONLY);
    route(command.output, STDOUT_FILENO, outPipe[1], O_WRONLY);
    route(command.error, STDERR_FILENO, errPipe[1], O_WRONLY);
    if (!command.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.directory.c_str());

    // The child starts with no signal blocked and SIGPIPE at its default,
    // whatever this process set for its own threads.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, pipeSignal;
    sigemptyset(&none);
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    Child child;
    int status = posix_spawn(&child.pid, path->c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) return fail(status);
    closeIfOpen(outPipe[1]);
    closeIfOpen(errPipe[1]);
    child.outputFd = outPipe[0];
    child.errorFd = errPipe[0];
    return child;
}

// The child's exit status; -1 when it did not exit by itself or cannot be
// waited for.
int waitChild(pid_t pid) {
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// How long a child asked to end (SIGTERM) has before it is killed.
constexpr int kEndGraceMs = 1000;

// Waits until the child has ended, or the time has passed, or a stop came;
// true when it has ended (it is not reaped). Without a process descriptor
// the child is looked at every few milliseconds.
bool awaitChild(pid_t pid, int timeoutMs, support::StopDescriptor& watch) {
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        const int ready = watch.poll({&ended, 1}, timeoutMs);
        ::close(pidfd);
        return ready > 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return true;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        if (watch.poll({}, 10) < 0) return false;
    }
}

// The child's exit status as waitChild gives it, unless the stop comes
// first: then the child is asked to end, killed when it has not a second
// later, reaped, and nothing is answered.
std::optional<int> waitChildUnlessStopped(pid_t pid, std::stop_token stop) {
    support::StopDescriptor watch(stop);
    if (awaitChild(pid, -1, watch)) return waitChild(pid);
    ::kill(pid, SIGTERM);
    support::StopDescriptor never{std::stop_token()};
    if (!awaitChild(pid, kEndGraceMs, never)) ::kill(pid, SIGKILL);
    (void)waitChild(pid);
    return std::nullopt;
}

// Waits for the children that run on alone (SHELLEXECUTE, WINEXEC). One
// thread polls them without blocking while any is left, and sleeps
// otherwise; it never touches another child of the process.
class ChildReaper {
public:
    void adopt(pid_t pid) {
        std::lock_guard lock(mutex_);
        pending_.push_back(pid);
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return !pending_.empty(); });
            std::erase_if(pending_, [](pid_t pid) {
                int status;
                return ::waitpid(pid, &status, WNOHANG) != 0;
            });
            if (!pending_.empty()) wake_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<pid_t> pending_;
    bool started_ = false;
};

// Pieces of a command line: cut at every run of Unicode white space, no
// quoting or escaping.
std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> pieces;
    std::string current;
    for (size_t i = 0; i < line.size();) {
        char32_t cp = 0;
        size_t length = support::decodeUtf8(line, i, cp);
        if (length != 0 && support::isUnicodeSpace(cp)) {
            if (!current.empty()) pieces.push_back(std::move(current));
            current.clear();
        } else {
            current.append(line.substr(i, length == 0 ? 1 : length));
        }
        i += length == 0 ? 1 : length;
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

// The child of a split command line (at least one piece): the first piece
// names the program, the others are its arguments.
ChildCommand childCommand(const std::vector<std::string>& pieces) {
    ChildCommand command;
    command.program = pieces.front();
    command.args.assign(pieces.begin() + 1, pieces.end());
    return command;
}

// --- PROCRUN -----------------------------------------------------------------------

// The longest line handed to a block (8 MiB); a longer one stops the
// delivery of its stream.
constexpr size_t kMaxLineBytes = size_t(8) << 20;

// One output stream of the child, cut into lines. Once delivery stops (a
// failed block on standard output, an over-long line) the stream is still
// read to its end and dropped, so the child never blocks on a full pipe.
struct LineStream {
    // A block that is not a code block means none: the lines are dropped.
    LineStream(int fd, const Value& block, bool stopOnError)
        : fd(fd), block(block), stopOnError(stopOnError), delivering(block.isBlock()) {}

    int fd;
    Value block;
    bool stopOnError;  // a failing block stops the delivery
    bool delivering;
    std::string pending;

    void deliver(VM& vm, std::string_view line) {
        if (!delivering) return;
        std::vector<Value> args{runtime::newString(line)};
        support::Result<Value> result = vm.callBlockSync(block, args);
        if (!result.ok() && stopOnError) delivering = false;
    }

    // Takes bytes read from the pipe; hands over each finished line without
    // its LF and one CR before it.
    void take(VM& vm, std::string_view bytes) {
        while (!bytes.empty()) {
            size_t lf = bytes.find('\n');
            if (!delivering) return;
            if (lf == std::string_view::npos) {
                pending.append(bytes);
                if (pending.size() > kMaxLineBytes) stopDelivery();
                return;
            }
            pending.append(bytes.substr(0, lf));
            bytes.remove_prefix(lf + 1);
            if (pending.size() > kMaxLineBytes) {
                stopDelivery();
                return;
            }
            std::string line = std::move(pending);
            pending.clear();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            deliver(vm, line);
        }
    }

    // The last line, delivered even without a line end.
    void finish(VM& vm) {
        if (!pending.empty()) deliver(vm, pending);
        pending.clear();
    }

    void stopDelivery() {
        delivering = false;
        pending.clear();
        pending.shrink_to_fit();
    }
};

// Reads both streams at once until each has ended, or a stop of the VM
// comes. Blocks run on this thread, one call at a time.
void readStreams(VM& vm, LineStream& out, LineStream& err) {
    char buffer[65536];
    support::StopDescriptor watch(vm.stopToken());
    while (out.fd >= 0 || err.fd >= 0) {
        pollfd fds[2];
        nfds_t count = 0;
        LineStream* streams[2];
        for (LineStream* stream : {&out, &err}) {
            if (stream->fd < 0) continue;
            fds[count] = {stream->fd, POLLIN, 0};
            streams[count++] = stream;
        }
        int ready = watch.poll({fds, count}, -1);
        if (ready < 0) break;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            LineStream& stream = *streams[i];
            ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                stream.finish(vm);
                closeIfOpen(stream.fd);
                continue;
            }
            stream.take(vm, std::string_view(buffer, size_t(n)));
        }
    }
    closeIfOpen(out.fd);
    closeIfOpen(err.fd);
}

// PROCRUN(cProgram, aArgs, bStdout, bStderr): the child's exit status; -1
// for an empty program, one that cannot start, or an end other than exit.
Answer procRun(VM& vm, Args args) {
    ChildCommand command;
    command.program = getArgString(args, 0, "");
    if (command.program.empty()) return Value::number(-1);
    if (const Value& list = getArg(args, 1); list.isArray())
        for (const Value& arg : list.asArray().elements) command.args.push_back(arg.string());
    const Value& outBlock = getArg(args, 2);
    const Value& errBlock = getArg(args, 3);
    command.output = Stream::Pipe;
    command.error = errBlock.isBlock() ? Stream::Pipe : Stream::Null;

    vm.aboutToWait();
    Child child = startChild(command);
    if (!child.started()) return Value::number(-1);
    LineStream out(child.outputFd, outBlock, true);
    LineStream err(child.errorFd, errBlock, false);
    readStreams(vm, out, err);
    return Value::number(waitChildUnlessStopped(child.pid, vm.stopToken()).value_or(-1));
}

// WAITRUN(cCommand): runs the command on the process's own console streams
// and waits; 1 for a line with no piece, else as PROCRUN. A stop of the VM
// ends the wait and the child (PROCRUN's as well).
Answer waitRun(VM& vm, Args args) {
    std::vector<std::string> pieces = splitCommandLine(getArgString(args, 0, ""));
    if (pieces.empty()) return Value::number(1);
    ChildCommand command = childCommand(pieces);
    command.input = command.output = command.error = Stream::Inherit;
    // What the program printed so far comes before what the child prints.
    vm::consoleWriter().flush();
    vm.aboutToWait();
    Child child = startChild(command);
    if (!child.started()) return Value::number(-1);
    return Value::number(waitChildUnlessStopped(child.pid, vm.stopToken()).value_or(-1));
}

// --- SHELLEXECUTE and WINEXEC ------------------------------------------------------

// Starts a child that runs on alone (the reaper waits for it); 0, or the
// error number of the failed start.
int startDetached(const ChildCommand& command) {
    Child child = startChild(command);
    if (child.started()) processWide<ChildReaper>().adopt(child.pid);
    return child.error;
}

// 2 when the program or a file or folder of the start does not exist, 5
// for any other failure.
int shellErrorCode(int errorNumber) { return errorNumber == ENOENT ? 2 : 5; }

bool isURLFile(std::string_view text) {
    std::string lower = support::foldCase(text.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// A bare name is executable when PATH finds it; a path when it names a
// regular file (not a link) with an execute bit.
bool isExecutableFile(const std::string& name) {
    if (name.find_first_of("/\\") == std::string::npos) return resolveProgram(name).has_value();
    struct stat info{};
    return ::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

// SHELLEXECUTE(cAction, cFile, cParams, cDirectory): 33 when started, 2 or 5
// when not. "open" on something that is not a program hands it to the
// desktop's opener.
Answer shellExecute(VM&, Args args) {
    std::string action = support::foldCase(support::trimUnicodeSpace(getArgString(args, 0, "")));
    std::string file = getArgString(args, 1, "");
    if (file.empty() || support::holdsZeroByte(file)) return Value::number(2);
    ChildCommand command;
    command.directory = getArgString(args, 3, "");
    if (action != "open" || isExecutableFile(file)) {
        command.program = file;
        command.args = splitCommandLine(getArgString(args, 2, ""));
    } else {
        struct stat info{};
        if (!isURLFile(file) && ::stat(file.c_str(), &info) != 0) return Value::number(2);
        // NOTE: the Windows opener (rundll32) has its Linux counterpart here.
        command.program = "xdg-open";
        command.args = {file};
    }
    int error = startDetached(command);
    return Value::number(error == 0 ? 33 : shellErrorCode(error));
}

// WINEXEC(cCommand): 0 when started, 2 for no piece or a missing program, 5
// otherwise.
Answer winExec(VM&, Args args) {
    std::vector<std::string> pieces = splitCommandLine(getArgString(args, 0, ""));
    if (pieces.empty()) return Value::number(2);
    int error = startDetached(childCommand(pieces));
    return Value::number(error == 0 ? 0 : shellErrorCode(error));
}

}  // namespace

constexpr NativeEntry kProcessEntries[] = {
    {"PROCRUN", procRun},
    {"SHELLEXECUTE", shellExecute},
    {"WAITRUN", waitRun},
    {"WINEXEC", winExec},
};

constinit const NativeFamily kProcessFamily{"host/processes.cpp", kProcessEntries};

}  // namespace morlac::host
