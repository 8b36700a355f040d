// Framework jobs collected by id, IPC semaphores and named locks.
//
// Jobs are threads of this process, each on a worker VM of its own, so the
// semaphores and the named locks are kept for the whole process: a program
// and its jobs signal and exclude one another through them. The job table
// belongs to the VM that started the jobs and goes with it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/families.h"
#include "host/process_wide.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "vm/builtin.h"
#include "vm/jobs.h"
#include "vm/process_state.h"

namespace morlac::host {

using runtime::Value;

namespace {

// --- FWJOBSTART, FWJOBDONE, FWJOBPOLL -------------------------------------------

struct JobEntry {
    bool done = false;
    Value value;
};

// Written by the jobs' threads, read by the starter's: one mutex.
struct JobTable {
    std::mutex mutex;
    std::unordered_map<std::string, JobEntry> entries;
};

// A VM's jobs: the table outlives the VM only while a job still holds it.
struct FrameworkJobs {
    std::shared_ptr<JobTable> table = std::make_shared<JobTable>();
    int64_t lastId = 0;  // the VM's own thread alone hands out ids
};

// FWJOBSTART(cFunction, args...): the job id "job-<n>". The number is used
// up even when the start is refused.
Answer fwJobStart(VM& vm, Args args) {
    std::string name = getArgString(args, 0, "Nil");
    if (name.empty()) return support::Error("FWJOBSTART: missing function name");
    FrameworkJobs& jobs = vm.extension<FrameworkJobs>();
    std::string id = "job-" + std::to_string(++jobs.lastId);
    std::shared_ptr<JobTable> table = jobs.table;
    {
        std::lock_guard lock(table->mutex);
        table->entries[id] = JobEntry{};
    }
    std::vector<Value> jobArgs;
    if (args.size() > 1) jobArgs.assign(args.begin() + 1, args.end());
    auto onEnd = [table, id, name](support::Result<Value> result) {
        JobEntry finished{true, Value()};
        if (result.ok()) {
            finished.value = std::move(result).value();
        } else {
            vm::consoleWriter().write("FWJOBSTART(" + name + ") error: " + result.error().message() + "\n");
            finished.value = runtime::newString("");
        }
        std::lock_guard lock(table->mutex);
        table->entries[id] = std::move(finished);
    };
    support::Status started = vm::startJob(vm, name, std::move(jobArgs), std::move(onEnd));
    if (!started.ok()) {
        std::lock_guard lock(table->mutex);
        table->entries.erase(id);
        return started.error();
    }
    return runtime::newString(id);
}

// FWJOBDONE(cJobId): .T. once finished, and for an id not in the table.
Answer fwJobDone(VM& vm, Args args) {
    JobTable& table = *vm.extension<FrameworkJobs>().table;
    std::string id = getArgString(args, 0, "Nil");
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(id);
    return Value::logical(it == table.entries.end() || it->second.done);
}

// FWJOBPOLL(cJobId): a finished job's value, once; Nil otherwise.
Answer fwJobPoll(VM& vm, Args args) {
    JobTable& table = *vm.extension<FrameworkJobs>().table;
    std::string id = getArgString(args, 0, "Nil");
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(id);
    if (it == table.entries.end() || !it->second.done) return Value();
    Value value = std::move(it->second.value);
    table.entries.erase(it);
    return value;
}

// --- IPC semaphores ---------------------------------------------------------------

constexpr size_t kQueueRoom = 100;
constexpr size_t kMaxSentValues = 15;
// The longest wait: far beyond any program's need, short of clock overflow.
constexpr int64_t kMaxWaitMs = int64_t(100) * 365 * 24 * 3600 * 1000;

// The waiters of one name. Invariant: waiters == (threads waiting) -
// (releases queued), so every queued release is taken by exactly one waiter.
struct Semaphore {
    int64_t waiters = 0;
    std::deque<std::vector<Value>> releases;  // the values each release sent
    std::condition_variable_any wake;  // also by a stop of a waiter's VM
};

struct Semaphores {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Semaphore>> byName;
};

Semaphores& semaphores() { return processWide<Semaphores>(); }

// The state of a name; nullptr when it has none. The table's mutex is held.
Semaphore* findSemaphore(Semaphores& table, const std::string& name) {
    auto it = table.byName.find(name);
    return it == table.byName.end() ? nullptr : it->second.get();
}

// IPCWAITEX(cName, nTimeoutMs): .T. when a release came within the time,
// .F. otherwise. A release already queued is taken even with no time at all.
// A stop of the VM ends the wait as the time-out would.
Answer ipcWaitEx(VM& vm, Args args) {
    std::string name = upperArg(args, 0, "");
    int64_t ms = std::clamp<int64_t>(wholeArg(args, 1), 0, kMaxWaitMs);
    vm.aboutToWait();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    Semaphores& table = semaphores();
    std::unique_lock lock(table.mutex);
    std::shared_ptr<Semaphore>& slot = table.byName[name];
    if (!slot) slot = std::make_shared<Semaphore>();
    std::shared_ptr<Semaphore> semaphore = slot;
    ++semaphore->waiters;
    semaphore->wake.wait_until(lock, vm.stopToken(), deadline, [&] { return !semaphore->releases.empty(); });
    if (!semaphore->releases.empty()) {
        // The releaser counted this waiter off already.
        semaphore->releases.pop_front();
        return Value::logical(true);
    }
    if (semaphore->waiters > 0) --semaphore->waiters;
    if (semaphore->waiters == 0) {
        auto it = table.byName.find(name);
        if (it != table.byName.end() && it->second == semaphore) table.byName.erase(it);
    }
    return Value::logical(false);
}

// IPCGO(cName, x1..x15): releases one waiter. Nobody waiting, or a full
// queue, answers .F. and changes nothing.
Answer ipcGo(VM&, Args args) {
    std::string name = upperArg(args, 0, "");
    Args sent = args.empty() ? args : args.subspan(1, std::min(args.size() - 1, kMaxSentValues));
    // The waiter's thread drops them.
    for (const Value& v : sent) runtime::share(v);
    Semaphores& table = semaphores();
    std::lock_guard lock(table.mutex);
    Semaphore* semaphore = findSemaphore(table, name);
    if (!semaphore || semaphore->waiters <= 0 || semaphore->releases.size() >= kQueueRoom) return Value::logical(false);
    semaphore->releases.emplace_back(sent.begin(), sent.end());
    --semaphore->waiters;
    semaphore->wake.notify_one();
    return Value::logical(true);
}

Answer ipcCount(VM&, Args args) {
    std::string name = upperArg(args, 0, "");
    Semaphores& table = semaphores();
    std::lock_guard lock(table.mutex);
    Semaphore* semaphore = findSemaphore(table, name);
    return Value::number(semaphore ? double(semaphore->waiters) : 0.0);
}

// --- named locks --------------------------------------------------------------------

// The held names, each with the VM that took it.
struct NamedLocks {
    std::mutex mutex;
    std::unordered_map<std::string, const void*> holders;
};

NamedLocks& namedLocks() { return processWide<NamedLocks>(); }

// Per VM: on the VM's end, the names it took and still holds are released,
// so a job that ends holding a lock does not keep it for ever.
struct LocksHeldByVM {
    LocksHeldByVM() = default;
    LocksHeldByVM(const LocksHeldByVM&) = delete;
    LocksHeldByVM& operator=(const LocksHeldByVM&) = delete;
    ~LocksHeldByVM() {
        NamedLocks& table = namedLocks();
        std::lock_guard lock(table.mutex);
        std::erase_if(table.holders, [this](const auto& entry) { return entry.second == this; });
    }
};

// Lock names are compared exactly; a name that is not a string is its text.
std::string lockName(Args args) {
    const Value& v = getArg(args, 0);
    return args.empty() ? std::string("Nil") : v.isString() ? std::string(v.stringView()) : v.string();
}

// GLBNMLOCK(cName): .T. when taken now, .F. when held already; never waits.
Answer glbNmLock(VM& vm, Args args) {
    const void* holder = &vm.extension<LocksHeldByVM>();
    std::string name = lockName(args);
    NamedLocks& table = namedLocks();
    std::lock_guard lock(table.mutex);
    return Value::logical(table.holders.emplace(std::move(name), holder).second);
}

// GLBNMUNLOCK(cName): .T. when a held name was released, whoever took it.
Answer glbNmUnlock(VM&, Args args) {
    std::string name = lockName(args);
    NamedLocks& table = namedLocks();
    std::lock_guard lock(table.mutex);
    return Value::logical(table.holders.erase(name) > 0);
}

}  // namespace

constexpr NativeEntry kJobsAndSignalsEntries[] = {
    {"FWJOBDONE", fwJobDone},
    {"FWJOBPOLL", fwJobPoll},
    {"FWJOBSTART", fwJobStart},
    {"GLBNMLOCK", glbNmLock},
    {"GLBNMUNLOCK", glbNmUnlock},
    {"IPCCOUNT", ipcCount},
    {"IPCGO", ipcGo},
    {"IPCWAITEX", ipcWaitEx},
};

constinit const NativeFamily kJobsAndSignalsFamily{"host/jobs_and_signals.cpp", kJobsAndSignalsEntries};

}  // namespace morlac::host
