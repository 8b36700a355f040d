// Background jobs: the process-wide job counter, worker VMs and the threads
// that run them.
#include "vm/jobs.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "runtime/cycles.h"
#include "vm/process_state.h"
#include "vm/program.h"
#include "vm/vm.h"
#include "vm/workers.h"

namespace morlac::vm {

using runtime::Value;

namespace {

std::atomic<int32_t> runningJobCount{0};

std::unique_ptr<Machine> makeWorker(std::shared_ptr<const Program> program, const DBFactory& factory) {
    std::unique_ptr<Machine> worker = newVM(std::move(program), false);
    // The worker opens its own engine from the factory when it first needs
    // one; when that fails it runs without an engine.
    if (factory) worker->setDBFactory(factory);
    return worker;
}

// Runs the function on a worker VM in place. The worker's own background
// jobs are waited for before it is dropped: they tell it, not the original
// parent, when they end.
support::Result<Value> runInPlace(std::shared_ptr<const Program> program, const DBFactory& factory,
                                  std::string_view name, std::span<const Value> args) {
    return runFailingAlone([&]() -> support::Result<Value> {
        std::unique_ptr<Machine> worker = makeWorker(std::move(program), factory);
        support::Status statics = worker->initFileStatics();
        support::Result<Value> result = statics.ok() ? worker->runFunction(name, args) : statics.error();
        worker->waitJobs();
        return result;
    });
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

std::unique_ptr<Machine> newWorkerVM(const VM& parent) { return makeWorker(parent.programPtr(), parent.dbFactory()); }

WorkerOrigin workerOrigin(const VM& vm) {
    // Workers made from it run on other threads, each reading the constants.
    vm.programPtr()->shareWithOtherThreads();
    return {vm.programPtr(), vm.dbFactory()};
}

support::Status startJob(VM& parent, std::string_view name, bool wait, std::vector<Value> args) {
    if (!wait) return startJob(parent, name, std::move(args), JobOutcome());
    // The job runs here, on an engine of its own, while the parent's waits.
    parent.aboutToWait();
    support::Result<Value> result = runInPlace(parent.programPtr(), parent.dbFactory(), name, args);
    // Whatever went wrong in the job, an uncaught language error included,
    // reaches the caller as an ordinary error.
    if (!result.ok()) return support::Error(result.error().message());
    return {};
}

support::Status startJob(VM& parent, std::string_view name, std::vector<Value> args, JobOutcome onEnd) {
    MORLAC_TRY(reserveJobSlot());
    WorkerRequest worker;
    worker.program = parent.programPtr();
    worker.dbFactory = parent.dbFactory();
    worker.function = std::string(name);
    worker.args = std::move(args);
    worker.group = parent.jobGroup();
    worker.countsAsJob = true;
    worker.finish = [name = std::string(name), onEnd = std::move(onEnd)](support::Result<Value> result) {
        if (!onEnd) {
            if (!result.ok())
                consoleWriter().write("StartJob(" + name + ") error: " + result.error().message() + "\n");
            return;
        }
        // The starter's VM reads the value.
        if (result.ok()) runtime::share(result.value());
        onEnd(std::move(result));
    };
    auto started = startWorker(std::move(worker));
    if (!started.ok()) return started.error().withPrefix("StartJob(" + std::string(name) + "): ");
    return {};
}

}  // namespace morlac::vm
