// Background jobs: the process-wide job counter, worker VMs and the threads
// that run them.
#include "vm/jobs.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "runtime/cycles.h"
#include "vm/process_state.h"
#include "vm/vm.h"

namespace morlac::vm {

using runtime::Value;

namespace {

std::atomic<int32_t> runningJobCount{0};

// A job runs the same loop as the main program, so it gets the stack the
// main thread usually has rather than the thread library's default.
constexpr size_t kJobStackBytes = size_t(8) << 20;

// Threads whose job has ended but which nobody has joined yet. Each new job
// joins the ones gathered so far, and the process joins the rest before it
// exits, so no job thread is still unwinding while the process tears down
// its static state. The record is never destroyed for the same reason.
class EndedThreads {
public:
    static EndedThreads& instance() {
        static EndedThreads* threads = [] {
            auto* made = new EndedThreads;
            std::atexit([] { EndedThreads::instance().joinAll(); });
            return made;
        }();
        return *threads;
    }

    void add(pthread_t thread) {
        std::lock_guard lock(mutex_);
        ended_.push_back(thread);
    }

    // Joins every thread gathered so far. A thread is in the list only once
    // its job is over, so joining waits at most for its last few steps.
    void joinAll() {
        std::vector<pthread_t> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(ended_);
        }
        for (pthread_t thread : taken) pthread_join(thread, nullptr);
    }

private:
    std::mutex mutex_;
    std::vector<pthread_t> ended_;
};

// What a background job's thread owns. The worker VM is made on that thread,
// so starting many jobs does not make them one after another.
struct JobTask {
    VM* parent = nullptr;
    std::shared_ptr<const Program> program;
    DBFactory dbFactory;
    std::string name;
    std::vector<Value> args;
    JobOutcome onEnd;  // none: a failure is printed
};

std::unique_ptr<VM> makeWorker(std::shared_ptr<const Program> program, const DBFactory& factory) {
    std::unique_ptr<VM> worker = NewVM(std::move(program), false);
    // The worker opens its own engine from the factory when it first needs
    // one; when that fails it runs without an engine.
    if (factory) worker->setDBFactory(factory);
    return worker;
}

// The worker's own background jobs are waited for before it is dropped: they
// tell it, not the original parent, when they end.
void dropWorker(std::unique_ptr<VM>& worker) {
    worker->waitJobs();
    worker.reset();
}

void* runJob(void* raw) {
    std::unique_ptr<JobTask> task(static_cast<JobTask*>(raw));
    // Arrays and objects among the arguments are the parent's own, not
    // copies: they were marked shared before the thread started, so each
    // read or change of them from the job or the parent is one atomic step.
    std::unique_ptr<VM> worker = makeWorker(std::move(task->program), task->dbFactory);
    {
        support::Result<Value> result = worker->RunFunction(task->name, task->args);
        if (!result.ok() && !task->onEnd) {
            std::string line = "StartJob(" + task->name + ") error: " + result.error().message() + "\n";
            consoleWriter().write(line);
        }
        dropWorker(worker);
        task->args.clear();
        if (task->onEnd) {
            // The starter's VM reads the value.
            if (result.ok()) runtime::share(result.value());
            task->onEnd(std::move(result));
        }
    }
    VM* parent = task->parent;
    task.reset();
    // What the job made and another VM still holds is shared already; the
    // rest goes to the process-wide list, and the thread holds no values.
    runtime::handOverThreadContainers();
    runtime::otherThreadDone();
    EndedThreads::instance().add(pthread_self());
    releaseJobSlot();
    parent->jobFinished();
    return nullptr;
}

}  // namespace

int32_t runningJobs() { return runningJobCount.load(std::memory_order_acquire); }

support::Status reserveJobSlot() {
    static const std::string refusal = "max concurrent jobs exceeded (" + std::to_string(kMaxRunningJobs) + ")";
    if (runningJobCount.load(std::memory_order_acquire) >= kMaxRunningJobs) return support::Error(refusal);
    if (runningJobCount.fetch_add(1, std::memory_order_acq_rel) + 1 > kMaxRunningJobs) {
        runningJobCount.fetch_sub(1, std::memory_order_acq_rel);
        return support::Error(refusal);
    }
    return {};
}

void releaseJobSlot() { runningJobCount.fetch_sub(1, std::memory_order_acq_rel); }

std::unique_ptr<VM> newWorkerVM(const VM& parent) { return makeWorker(parent.programPtr(), parent.dbFactory()); }

WorkerOrigin workerOrigin(const VM& vm) {
    // Workers made from it run on other threads, each reading the constants.
    vm.programPtr()->shareWithOtherThreads();
    return {vm.programPtr(), vm.dbFactory()};
}

support::Result<Value> runOnWorker(const WorkerOrigin& origin, std::string_view name, std::span<const Value> args) {
    std::unique_ptr<VM> worker = makeWorker(origin.program, origin.dbFactory);
    support::Result<Value> result = worker->RunFunction(name, args);
    dropWorker(worker);
    return result;
}

void shareWithJob(const Program& program, std::span<const Value> values) {
    program.shareWithOtherThreads();
    for (const Value& v : values) runtime::share(v);
}

support::Status StartJob(VM& parent, std::string_view name, bool wait, std::vector<Value> args) {
    if (!wait) return StartJob(parent, name, std::move(args), JobOutcome());
    std::unique_ptr<VM> worker = newWorkerVM(parent);
    support::Result<Value> result = worker->RunFunction(name, args);
    dropWorker(worker);
    // Whatever went wrong in the job, an uncaught language error included,
    // reaches the caller as an ordinary error.
    if (!result.ok()) return support::Error(result.error().message());
    return {};
}

support::Status StartJob(VM& parent, std::string_view name, std::vector<Value> args, JobOutcome onEnd) {
    MORLAC_TRY(reserveJobSlot());
    EndedThreads& ended = EndedThreads::instance();
    ended.joinAll();

    auto task = std::make_unique<JobTask>();
    task->parent = &parent;
    task->program = parent.programPtr();
    task->dbFactory = parent.dbFactory();
    task->name = std::string(name);
    task->args = std::move(args);
    task->onEnd = std::move(onEnd);
    shareWithJob(*task->program, task->args);
    runtime::otherThreadStarting();
    parent.jobStarted();

    pthread_attr_t attr;
    pthread_t thread;
    int status = pthread_attr_init(&attr);
    if (status == 0) {
        status = pthread_attr_setstacksize(&attr, kJobStackBytes);
        if (status == 0) status = pthread_create(&thread, &attr, runJob, task.get());
        pthread_attr_destroy(&attr);
    }
    if (status != 0) {
        task.reset();
        runtime::otherThreadDone();
        releaseJobSlot();
        parent.jobFinished();
        return support::Error("StartJob(" + std::string(name) + "): cannot start a thread: " +
                              std::strerror(status));
    }
    task.release();  // the thread owns it now
    return {};
}

}  // namespace morlac::vm
