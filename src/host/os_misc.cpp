// Miscellaneous OS built-ins: the in-process clipboard, library handles, TONE, PING, ERRORBLOCK, GETPORT and MATVECTERN.
//
// The clipboard and the library table are shared by every VM of the
// process, each under a lock of its own; neither is saved anywhere. The
// error block is each VM's own.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/families.h"
#include "host/host_facts.h"
#include "host/process_wide.h"
#include "runtime/containers.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "support/stop_waits.h"
#include "support/unicode.h"
#include "vm/builtin.h"
#include "vm/process_state.h"

namespace morlac::host {

using runtime::Value;

namespace {

// --- clipboard ---------------------------------------------------------------------

struct Clipboard {
    std::mutex mutex;
    std::string text;
};

// COPYTOCLIPBOARD(x): keeps x's text in the process; the desktop's
// clipboard is never touched.
Answer copyToClipboard(VM&, Args args) {
    std::string text = getArgString(args, 0, "");
    Clipboard& clipboard = processWide<Clipboard>();
    std::lock_guard lock(clipboard.mutex);
    clipboard.text = std::move(text);
    return Value();
}

Answer pasteFromClipboard(VM&, Args) {
    Clipboard& clipboard = processWide<Clipboard>();
    std::lock_guard lock(clipboard.mutex);
    return runtime::newString(clipboard.text);
}

Answer tone(VM&, Args) {
    vm::consoleWriter().write("\a");
    return Value::logical(true);
}

// --- library handles -----------------------------------------------------------------

// Stands in for loaded libraries: nothing is ever loaded or called. Handles
// count up from 1 and are never reused in the process.
struct Libraries {
    std::mutex mutex;
    std::unordered_map<std::string, int64_t> handleByKey;  // upper-cased file name
    std::map<int64_t, std::string> pathByHandle;           // the path as given
    int64_t lastHandle = 0;
};

std::string libraryKey(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    return support::upperCase(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Answer execInDllOpen(VM&, Args args) {
    std::string path = getArgString(args, 0, "");
    if (path.empty()) return Value();
    std::string key = libraryKey(path);
    Libraries& libraries = processWide<Libraries>();
    std::lock_guard lock(libraries.mutex);
    if (auto it = libraries.handleByKey.find(key); it != libraries.handleByKey.end()) return Value::number(double(it->second));
    const int64_t handle = ++libraries.lastHandle;
    libraries.handleByKey[key] = handle;
    libraries.pathByHandle[handle] = path;
    return Value::number(double(handle));
}

Answer execInDllClose(VM&, Args args) {
    const int64_t handle = wholeArg(args, 0);
    Libraries& libraries = processWide<Libraries>();
    std::lock_guard lock(libraries.mutex);
    if (auto it = libraries.pathByHandle.find(handle); it != libraries.pathByHandle.end()) {
        libraries.handleByKey.erase(libraryKey(it->second));
        libraries.pathByHandle.erase(it);
    }
    return Value();
}

bool liveHandle(Args args) {
    const int64_t handle = wholeArg(args, 0);
    Libraries& libraries = processWide<Libraries>();
    std::lock_guard lock(libraries.mutex);
    return libraries.pathByHandle.contains(handle);
}

Answer execInDllRun(VM&, Args args) { return liveHandle(args) ? runtime::newString("") : Value(); }

// EXEDLLRUN2 and EXEDLLRUN3.
Answer exeDllRun(VM&, Args args) { return liveHandle(args) ? Value::number(0) : Value(); }

// --- fixed answers and the server's side -------------------------------------------------

Answer getChildCt(VM&, Args args) { return Value::number(getArg(args, 0).isNil() ? -1 : 0); }

Answer getClientDir(VM&, Args) {
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    return runtime::newString(error ? std::string() : current.string());
}

Answer getResArray(VM&, Args) { return runtime::newArray(); }

// A decimal integer with an optional sign and nothing else, in range.
std::optional<int64_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, negative ? -digit : digit, &value))
            return std::nullopt;
    }
    return value;
}

// GETPORT(1): ZELVO_PORT as an integer; -1 for any other type, or when the
// variable is unset or not an integer.
Answer getPort(VM&, Args args) {
    if (wholeArg(args, 0) != 1) return Value::number(-1);
    std::optional<int64_t> port;
    if (auto text = envSet("ZELVO_PORT")) port = parseInteger(*text);
    return Value::number(port ? double(*port) : -1.0);
}

// One TCP connection attempt to an address, within the time left and
// before a stop.
bool connectWithin(const addrinfo& address, std::chrono::steady_clock::time_point deadline,
                   support::StopDescriptor& watch) {
    int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return false;
    bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd waiting{fd, POLLOUT, 0};
            int ready = watch.poll({&waiting, 1}, int(std::min<int64_t>(left.count(), INT_MAX)));
            if (ready == 1) {
                int error = 0;
                socklen_t length = sizeof error;
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            }
            break;
        }
    }
    ::close(fd);
    return connected;
}

// A name lookup that may outlast the caller's patience: the caller waits
// until its deadline, the lookup thread finishes on its own and whoever is
// last frees the answer.
struct Lookup {
    std::mutex mutex;
    std::condition_variable_any done;
    bool finished = false;
    addrinfo* result = nullptr;
    ~Lookup() {
        if (result) ::freeaddrinfo(result);
    }
};

addrinfo lookupHints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    return hints;
}

// The addresses of host and port (to be freed with freeaddrinfo), found
// before the deadline and a stop; nullptr otherwise. A numeric host is read
// at once.
addrinfo* resolveWithin(const std::string& host, const std::string& port, std::chrono::steady_clock::time_point deadline,
                        std::stop_token stop) {
    addrinfo* found = nullptr;
    addrinfo numeric = lookupHints(AI_NUMERICHOST);
    int status = ::getaddrinfo(host.c_str(), port.c_str(), &numeric, &found);
    if (status == 0) return found;
    if (status != EAI_NONAME) return nullptr;
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, port] {
            addrinfo hints = lookupHints(0);
            addrinfo* answer = nullptr;
            if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &answer) != 0) answer = nullptr;
            std::lock_guard lock(lookup->mutex);
            lookup->result = answer;
            lookup->finished = true;
            lookup->done.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, stop, deadline, [&] { return lookup->finished; })) return nullptr;
    return std::exchange(lookup->result, nullptr);
}

// PING(cHost, nPort, nTimeout): whether a TCP connection to the port opens
// within the time-out (2000 ms unless a positive one is given), the name
// lookup included. A number as
// the host answers the number 0.
Answer ping(VM& vm, Args args) {
    if (getArg(args, 0).isNumber()) return Value::number(0);
    std::string host = args.empty() ? std::string("localhost") : args[0].string();
    const int64_t port = wholeArg(args, 1);
    int64_t timeoutMs = wholeArg(args, 2);
    if (timeoutMs <= 0) timeoutMs = 2000;
    timeoutMs = std::min<int64_t>(timeoutMs, INT_MAX);
    if (port < 0 || port > 65535) return Value::logical(false);
    vm.aboutToWait();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo* found = resolveWithin(host, std::to_string(port), deadline, vm.stopToken());
    if (!found) return Value::logical(false);
    bool reached = false;
    support::StopDescriptor watch(vm.stopToken());
    for (const addrinfo* address = found; address && !reached && !watch.stopped(); address = address->ai_next)
        reached = connectWithin(*address, deadline, watch);
    ::freeaddrinfo(found);
    return Value::logical(reached);
}

// ERRORBLOCK(bNew): the calling VM's error block before the call (Nil when
// none); any argument, Nil included, becomes the new one, which the VM
// evaluates with the error object whenever a language error is raised.
Answer errorBlock(VM& vm, Args args) {
    Value previous = vm.errorBlock();
    if (!args.empty()) vm.setErrorBlock(args[0]);
    return previous;
}

// The VM's remote-memory store, which nothing in the system fills.
struct RemoteMemory {
    std::unordered_map<std::string, std::vector<Value>> entries;
};

Answer deleteRmt(VM& vm, Args args) {
    vm.extension<RemoteMemory>().entries.erase(getArgString(args, 0, ""));
    return Value();
}

// MATVECTERN(aMatrix, aVector): each row summed at the vector's nonzero
// positions, added where the element is positive and subtracted where it is
// negative; the vector's magnitudes do not count.
Answer matVecTern(VM&, Args args) {
    const Value& matrix = getArg(args, 0);
    const Value& vector = getArg(args, 1);
    if (!matrix.isArray() || !vector.isArray()) return runtime::newArray();
    struct Term {
        size_t position;
        bool add;
    };
    std::vector<Term> terms;
    const std::vector<Value>& weights = vector.asArray().elements;
    for (size_t i = 0; i < weights.size(); ++i) {
        double w = runtime::toFloat(weights[i]);
        if (w > 0) terms.push_back({i, true});
        if (w < 0) terms.push_back({i, false});
    }
    std::vector<Value> sums;
    sums.reserve(matrix.asArray().elements.size());
    for (const Value& row : matrix.asArray().elements) {
        double sum = 0;
        if (row.isArray()) {
            const std::vector<Value>& cells = row.asArray().elements;
            for (const Term& term : terms) {
                if (term.position >= cells.size()) continue;
                double x = runtime::toFloat(cells[term.position]);
                sum += term.add ? x : -x;
            }
        }
        sums.push_back(Value::number(sum));
    }
    return runtime::newArray(std::move(sums));
}

}  // namespace

constexpr NativeEntry kOsMiscEntries[] = {
    {"COPYTOCLIPBOARD", copyToClipboard},
    {"ERRORBLOCK", errorBlock},
    {"EXECINDLLCLOSE", execInDllClose},
    {"EXECINDLLOPEN", execInDllOpen},
    {"EXECINDLLRUN", execInDllRun},
    {"EXEDLLRUN2", exeDllRun},
    {"EXEDLLRUN3", exeDllRun},
    {"GETCHILDCT", getChildCt},
    {"GETCLIENTDIR", getClientDir},
    {"GETPORT", getPort},
    {"GETRESARRAY", getResArray},
    {"MATVECTERN", matVecTern},
    {"PASTEFROMCLIPBOARD", pasteFromClipboard},
    {"PING", ping},
    {"TONE", tone},
    {"__DELETERMT", deleteRmt},
};

constinit const NativeFamily kOsMiscFamily{"host/os_misc.cpp", kOsMiscEntries};

}  // namespace morlac::host
