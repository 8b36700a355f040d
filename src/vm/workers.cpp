// Worker threads: the one place that starts a thread running program code
// (see workers.h for the rule), their controls, and running out of memory
// inside a worker.
#include "vm/workers.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "runtime/cycles.h"
#include "support/freed_memory.h"
#include "support/memory.h"
#include "support/spin.h"
#include "vm/jobs.h"
#include "vm/program.h"
#include "vm/vm.h"

namespace morlac::vm {

namespace {

// A worker runs the same loop as the main program, so it gets the stack the
// main thread usually has rather than the thread library's default.
constexpr size_t kWorkerStackBytes = size_t(8) << 20;

thread_local WorkerControl* tControl = nullptr;

// The parked VM a worker with reuseVM left on this thread.
thread_local std::unique_ptr<Machine> tParkedVM;

support::Result<Value> runRequest(Machine& machine, const WorkerRequest& request, std::span<const Value> args) {
    if (request.entry || !request.function.empty()) {
        // A function alone misses what the main code would have set up.
        MORLAC_TRY(machine.initFileStatics());
        if (request.entry) return machine.runFunction(*request.entry, args);
        return machine.runFunction(request.function, args);
    }
    return machine.run();
}

}  // namespace

// One worker's run: its request and its control.
struct WorkerTask {
    WorkerRequest request;
    std::shared_ptr<WorkerControl> control;

    // The run, with finish told exactly once whatever happens.
    void run();
    // The run and everything after it, on the worker's thread: the thread
    // lets go of every value, then the starter hears the end.
    void perform();
};

namespace {

// The worker threads of the process. A thread that has performed its task
// waits a while, idle, for the next one (the most recently idle is given
// work first, its caches warm), so a server answering request after request
// starts no thread and maps no stack per request; one idle for long ends.
// Before the process exits, the workers that were stopped from outside
// (whose run is unwinding) get a few seconds to end, so no stopped worker is
// still unwinding while the process tears down its static state. The record
// is never destroyed, since a thread may still be ending then.
class WorkerThreads {
public:
    static WorkerThreads& instance() {
        static WorkerThreads* threads = [] {
            auto* made = new WorkerThreads;
            std::atexit([] {
                WorkerThreads::instance().waitStopped(std::chrono::steady_clock::now() + std::chrono::seconds(5));
            });
            return made;
        }();
        return *threads;
    }

    // Hands the task to an idle thread, or starts one for it. The task is
    // the thread's on success; on failure it is handed back untouched.
    support::Status perform(std::unique_ptr<WorkerTask>& task) {
        Idle* waiting = nullptr;
        bool asleep = false;
        {
            std::lock_guard lock(mutex_);
            running_.push_back(task->control);
            // The thread spinning for a task first, else the most recently idle.
            if (spinning_) {
                waiting = std::exchange(spinning_, nullptr);
                std::erase(idle_, waiting);
            } else if (!idle_.empty()) {
                waiting = idle_.back();
                idle_.pop_back();
            }
            if (waiting) {
                waiting->task = std::move(task);
                waiting->handed.store(true, std::memory_order_release);
                asleep = waiting->asleep;
            }
        }
        if (waiting) {
            // A thread still spinning for its next task sees it without a
            // wake-up (no system call on either side). One asleep is woken
            // past the lock, so that it does not wake only to wait for the
            // lock. The record outlives its thread (records are kept for the
            // next threads), so a thread that has already found its task and
            // ended meanwhile leaves a harmless wake-up behind.
            if (asleep) waiting->wake.notify_one();
            return {};
        }
        // Detached: a thread ends by itself when it has waited idle long
        // enough, and nothing waits for it (its worker's end is told
        // through its control).
        pthread_attr_t attr;
        pthread_t id;
        int status = pthread_attr_init(&attr);
        if (status == 0) {
            status = pthread_attr_setstacksize(&attr, kWorkerStackBytes);
            if (status == 0) status = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
            if (status == 0) status = pthread_create(&id, &attr, &WorkerThreads::threadMain, task.get());
            pthread_attr_destroy(&attr);
        }
        if (status != 0) {
            finished(task->control.get());
            return support::Error(std::string("cannot start a thread: ") + std::strerror(status));
        }
        task.release();  // the thread owns it now
        return {};
    }

    // Performs the task on the calling thread, counted among the running
    // workers meanwhile (a stop at exit waits for it like the others).
    void performHere(std::unique_ptr<WorkerTask> task) {
        std::shared_ptr<WorkerControl> control = task->control;
        {
            std::lock_guard lock(mutex_);
            running_.push_back(control);
        }
        WorkerControl* outer = tControl;
        task.release()->perform();
        tControl = outer;
        finished(control.get());
    }

    void finished(const WorkerControl* control) {
        std::lock_guard lock(mutex_);
        forget(control);
    }

    // Stops every running worker and waits for them until the deadline;
    // false when one is still running then.
    bool stopAll(std::string_view reason, std::chrono::steady_clock::time_point deadline) {
        std::vector<std::shared_ptr<WorkerControl>> running;
        {
            std::lock_guard lock(mutex_);
            running = running_;
        }
        for (const auto& control : running) control->cancel(reason);
        bool ended = true;
        for (const auto& control : running) ended = control->waitUntil(deadline) && ended;
        return ended;
    }

private:
    // What a thread waits on for its next task: one a thread, taken when it
    // starts and kept for a later thread when it ends, never freed.
    struct Idle {
        std::condition_variable wake;
        std::unique_ptr<WorkerTask> task;
        bool asleep = false;  // waiting on `wake` (else spinning, or not idle)
        // A task was handed to it: what a spinning thread watches, unlocked.
        std::atomic<bool> handed{false};
    };

    // How long a thread waits idle, and how many may wait at once.
    static constexpr auto kIdleTime = std::chrono::seconds(10);
    static constexpr size_t kMostIdle = 64;
    // A thread that has just finished watches for its next task this long
    // before it sleeps, when no other worker runs and no other thread is
    // watching: a server answering one request after another hands the
    // next one over within that time, and a thread caught spinning costs
    // neither side a system call, where waking a sleeping one on another
    // processor costs more than the spin. With other workers running the
    // threads sleep at once: there the processor time the spinning takes
    // from them outweighs the wake-ups it saves. Bounded, and by one thread
    // at a time, so an idle process stays idle.
    static constexpr auto kSpinTime = std::chrono::microseconds(50);

    static void* threadMain(void* first) {
        std::unique_ptr<WorkerTask> task(static_cast<WorkerTask*>(first));
        WorkerThreads& threads = instance();
        Idle& idle = threads.takeIdle();
        while (task) {
            std::shared_ptr<WorkerControl> control = task->control;
            task.release()->perform();
            task = threads.nextTask(idle, control.get());
        }
        tParkedVM.reset();
        threads.ended(idle);
        return nullptr;
    }

    Idle& takeIdle() {
        std::lock_guard lock(mutex_);
        if (spareIdle_.empty()) return *new Idle;
        Idle* record = spareIdle_.back();
        spareIdle_.pop_back();
        return *record;
    }

    void forget(const WorkerControl* control) {
        std::erase_if(running_, [&](const std::shared_ptr<WorkerControl>& held) { return held.get() == control; });
    }

    // The next task for this thread once the worker of `done` has finished
    // on it, or none when it has waited long enough (or enough threads wait
    // already): then the thread ends.
    std::unique_ptr<WorkerTask> nextTask(Idle& self, const WorkerControl* done) {
        std::unique_lock lock(mutex_);
        forget(done);
        if (idle_.size() >= kMostIdle) return nullptr;
        self.handed.store(false, std::memory_order_relaxed);
        idle_.push_back(&self);
        if (!spinning_ && running_.empty()) {
            spinning_ = &self;
            lock.unlock();
            (void)support::spinFor(kSpinTime, [&] { return self.handed.load(std::memory_order_acquire); });
            lock.lock();
            if (spinning_ == &self) spinning_ = nullptr;
        }
        self.asleep = true;
        const bool handed = self.wake.wait_for(lock, kIdleTime, [&] { return self.task != nullptr; });
        self.asleep = false;
        if (!handed) {
            std::erase(idle_, &self);
            return nullptr;
        }
        return std::move(self.task);
    }

    // A thread past its last task gives its record to the next thread.
    void ended(Idle& idle) {
        std::lock_guard lock(mutex_);
        spareIdle_.push_back(&idle);
    }

    // Waits until the deadline for the running workers that were asked to
    // stop. One left running on (a debugged program parked for good) is not
    // waited for.
    void waitStopped(std::chrono::steady_clock::time_point deadline) {
        std::vector<std::shared_ptr<WorkerControl>> stopped;
        {
            std::lock_guard lock(mutex_);
            for (const auto& control : running_)
                if (control->cancelRequested()) stopped.push_back(control);
        }
        for (const auto& control : stopped) (void)control->waitUntil(deadline);
    }

    std::mutex mutex_;
    std::vector<Idle*> idle_;  // most recently idle last
    std::vector<Idle*> spareIdle_;  // of ended threads
    Idle* spinning_ = nullptr;      // the idle thread spinning for its next task, if any
    std::vector<std::shared_ptr<WorkerControl>> running_;
};

}  // namespace

void WorkerTask::run() {
    bool told = false;
    auto tell = [&](support::Result<Value> outcome) {
        if (request.finish) request.finish(std::move(outcome));
        told = true;
    };
    (void)runFailingAlone([&]() -> support::Result<Value> {
        std::unique_ptr<Machine> machine;
        if (request.reuseVM && tParkedVM && tParkedVM->programPtr() == request.program &&
            tParkedVM->uiEnabled() == request.uiEnabled) {
            machine = std::move(tParkedVM);
            machine->unpark();
        } else {
            tParkedVM.reset();
            machine = newVM(request.program, request.uiEnabled);
        }
        if (request.dbFactory) machine->setDBFactory(request.dbFactory);
        if (request.jobGroup) machine->setJobGroup(request.jobGroup);
        support::Status prepared = request.prepare ? request.prepare(*machine) : support::Status();
        std::vector<Value> made;
        if (prepared.ok() && request.arguments) {
            support::Result<std::vector<Value>> arguments = request.arguments();
            if (arguments.ok()) made = std::move(arguments).value();
            else prepared = arguments.error();
        }
        if (!made.empty()) made.insert(made.begin(), request.args.begin(), request.args.end());
        // Stopped before it began: nothing runs.
        if (prepared.ok() && machine->stopRequested()) prepared = machine->stopError();
        support::Result<Value> result =
            prepared.ok() ? runRequest(*machine, request, made.empty() ? std::span<const Value>(request.args) : made)
                          : prepared.error();
        made.clear();
        // The jobs it started tell this VM when they end.
        machine->waitJobs();
        tell(std::move(result));
        if (request.reuseVM && !machine->stopRequested() && machine->park()) tParkedVM = std::move(machine);
        return Value();
    });
    if (!told) {
        (void)runFailingAlone([&]() -> support::Result<Value> {
            tell(support::Error(std::string(kWorkerOutOfMemory)));
            return Value();
        });
    }
    request.args.clear();
}

void WorkerTask::perform() {
    std::unique_ptr<WorkerTask> self(this);
    tControl = control.get();
    // A request or job that built a large value and dropped it gives the
    // memory back a while after (support/freed_memory.h).
    support::FreedMemoryWatch freed;
    run();
    tControl = nullptr;
    // What the worker made and another VM still holds is shared already; the
    // rest goes to the process-wide list, and the thread holds no values.
    runtime::handOverThreadContainers();
    runtime::otherThreadDone();
    freed.ended();
    if (request.ended) request.ended();
    std::shared_ptr<JobGroup> group = std::move(request.group);
    std::shared_ptr<WorkerControl> own = control;
    const bool job = request.countsAsJob;
    // The thread leaves the running list when it asks for its next task.
    control->markFinished();
    self.reset();
    if (job) releaseJobSlot();
    // Last: whoever waits for the group may go as soon as it is empty.
    if (group) group->leave(*own);
}

void WorkerControl::cancel(std::string_view reason) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    reason_ = std::string(reason);
    for (Machine* machine : machines_) machine->requestStop(reason_);
}

bool WorkerControl::cancelRequested() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool WorkerControl::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void WorkerControl::wait() const {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return finished_; });
}

bool WorkerControl::waitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return ended_.wait_until(lock, deadline, [this] { return finished_; });
}

void WorkerControl::attach(Machine& machine) {
    std::lock_guard lock(mutex_);
    machines_.push_back(&machine);
    if (cancelled_) machine.requestStop(reason_);
}

void WorkerControl::detach(Machine& machine) {
    std::lock_guard lock(mutex_);
    machines_.erase(std::remove(machines_.begin(), machines_.end(), &machine), machines_.end());
}

void WorkerControl::markFinished() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    ended_.notify_all();
}

WorkerControl* currentWorkerControl() { return tControl; }

std::shared_ptr<JobGroup> JobGroup::make(std::shared_ptr<JobGroup> outer) {
    std::shared_ptr<JobGroup> group(new JobGroup);
    if (!outer) return group;
    group->outer_ = outer;
    std::string reason;
    {
        std::lock_guard lock(outer->mutex_);
        std::erase_if(outer->inner_, [](const std::weak_ptr<JobGroup>& inner) { return inner.expired(); });
        outer->inner_.push_back(group);
        if (!outer->stopped_) return group;
        reason = outer->reason_;
    }
    group->stop(reason);
    return group;
}

void JobGroup::join(const std::shared_ptr<WorkerControl>& worker) {
    std::string reason;
    bool stopped;
    {
        std::lock_guard lock(mutex_);
        workers_.push_back(worker);
        stopped = stopped_;
        if (stopped) reason = reason_;
    }
    count(1);
    if (stopped) worker->cancel(reason);
}

void JobGroup::leave(const WorkerControl& worker) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(workers_.begin(), workers_.end(),
                               [&](const std::shared_ptr<WorkerControl>& held) { return held.get() == &worker; });
        if (it == workers_.end()) return;
        workers_.erase(it);
    }
    count(-1);
}

void JobGroup::count(int64_t delta) {
    for (JobGroup* group = this; group; group = group->outer_.get()) {
        std::lock_guard lock(group->mutex_);
        group->running_ += delta;
        if (group->running_ <= 0) group->idle_.notify_all();
    }
}

void JobGroup::stop(std::string_view reason) {
    std::vector<std::shared_ptr<WorkerControl>> workers;
    std::vector<std::shared_ptr<JobGroup>> inner;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        reason_ = std::string(reason);
        workers = workers_;
        for (const auto& held : inner_)
            if (auto group = held.lock()) inner.push_back(std::move(group));
    }
    // Unlocked: a worker's stop reaches the groups of the VMs it runs.
    for (const auto& worker : workers) worker->cancel(reason);
    for (const auto& group : inner) group->stop(reason);
}

bool JobGroup::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

void JobGroup::wait() const {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ <= 0; });
}

bool JobGroup::waitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return idle_.wait_until(lock, deadline, [this] { return running_ <= 0; });
}

void ServedWork::begin(std::shared_ptr<JobGroup> outer) {
    std::shared_ptr<JobGroup> group = JobGroup::make(std::move(outer));
    std::lock_guard lock(mutex_);
    group_ = std::move(group);
}

std::shared_ptr<JobGroup> ServedWork::current() const {
    std::lock_guard lock(mutex_);
    return group_;
}

void ServedWork::stop(std::string_view reason) const {
    if (std::shared_ptr<JobGroup> group = current()) group->stop(reason);
}

bool stopAllWorkers(std::string_view reason, std::chrono::steady_clock::time_point deadline) {
    return WorkerThreads::instance().stopAll(reason, deadline);
}

support::Result<std::shared_ptr<WorkerControl>> startWorker(WorkerRequest request) {
    auto task = std::make_unique<WorkerTask>();
    task->control = request.control ? std::move(request.control) : std::make_shared<WorkerControl>();
    std::shared_ptr<WorkerControl> control = task->control;
    // From here on other threads count the program's constants and the
    // values handed over, and this thread's cycle passes leave them alone.
    request.program->shareWithOtherThreads();
    for (const Value& v : request.args) runtime::share(v);
    runtime::otherThreadStarting();
    if (request.group) request.group->join(control);
    task->request = std::move(request);
    if (task->request.inPlace) {
        WorkerThreads::instance().performHere(std::move(task));
        return control;
    }
    if (support::Status started = WorkerThreads::instance().perform(task); !started.ok()) {
        std::shared_ptr<JobGroup> group = std::move(task->request.group);
        const bool job = task->request.countsAsJob;
        task.reset();
        runtime::otherThreadDone();
        if (job) releaseJobSlot();
        if (group) group->leave(*control);
        return started.error();
    }
    return control;
}

support::Result<Value> runFailingAlone(const std::function<support::Result<Value>()>& body) {
    support::FailingAlone scope;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // What the run held was released as it unwound.
        return support::Error(std::string(kWorkerOutOfMemory));
    }
}

}  // namespace morlac::vm
