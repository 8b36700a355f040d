// Worker threads: the one place that starts a thread running program code
// (see workers.h for the rule), their controls, and running out of memory
// inside a worker.
#include "vm/workers.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "runtime/cycles.h"
#include "vm/jobs.h"

namespace morlac::vm {

namespace {

// A worker runs the same loop as the main program, so it gets the stack the
// main thread usually has rather than the thread library's default.
constexpr size_t kWorkerStackBytes = size_t(8) << 20;

thread_local WorkerControl* tControl = nullptr;
// Worker runs in progress on this thread (runFailingAlone nests).
thread_local int tFailingAlone = 0;

// The workers of the process: those running, and the threads whose worker
// has ended but which nobody has joined yet. Each new worker joins the
// ended ones gathered so far. Before the process exits, the workers that
// were stopped from outside (whose run is unwinding) get a few seconds to
// end, and every ended thread is joined, so no worker thread is still
// unwinding while the process tears down its static state. The record is
// never destroyed for the same reason.
class EndedThreads {
public:
    static EndedThreads& instance() {
        static EndedThreads* threads = [] {
            auto* made = new EndedThreads;
            std::atexit([] {
                EndedThreads::instance().waitStopped(std::chrono::steady_clock::now() + std::chrono::seconds(5));
                EndedThreads::instance().joinAll();
            });
            return made;
        }();
        return *threads;
    }

    void started(std::shared_ptr<WorkerControl> control) {
        std::lock_guard lock(mutex_);
        running_.push_back(std::move(control));
    }
    void finished(const WorkerControl* control) {
        std::lock_guard lock(mutex_);
        std::erase_if(running_, [&](const std::shared_ptr<WorkerControl>& held) { return held.get() == control; });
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

    void add(pthread_t thread) {
        std::lock_guard lock(mutex_);
        ended_.push_back(thread);
    }

    // Joins every thread gathered so far. A thread is in the list only once
    // its worker is over, so joining waits at most for its last few steps.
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
    std::vector<std::shared_ptr<WorkerControl>> running_;
};

support::Result<Value> runSpec(VM& machine, const WorkerSpec& spec) {
    if (!spec.function.empty()) return machine.RunFunction(spec.function, spec.args);
    return machine.Run();
}

}  // namespace

// What a worker's thread owns: the spec and its control.
struct WorkerThread {
    WorkerSpec spec;
    std::shared_ptr<WorkerControl> control;

    static void* main(void* raw);
    // The run, with finish told exactly once whatever happens.
    void run();
};

void WorkerThread::run() {
    bool told = false;
    auto tell = [&](support::Result<Value> outcome) {
        if (spec.finish) spec.finish(std::move(outcome));
        told = true;
    };
    (void)runFailingAlone([&]() -> support::Result<Value> {
        std::unique_ptr<VM> machine = NewVM(spec.program, spec.uiEnabled);
        if (spec.dbFactory) machine->setDBFactory(spec.dbFactory);
        support::Status prepared = spec.prepare ? spec.prepare(*machine) : support::Status();
        support::Result<Value> result = prepared.ok() ? runSpec(*machine, spec) : prepared.error();
        // The jobs it started tell this VM when they end.
        machine->waitJobs();
        tell(std::move(result));
        return Value();
    });
    if (!told) {
        (void)runFailingAlone([&]() -> support::Result<Value> {
            tell(support::Error(std::string(kWorkerOutOfMemory)));
            return Value();
        });
    }
    spec.args.clear();
}

void* WorkerThread::main(void* raw) {
    std::unique_ptr<WorkerThread> self(static_cast<WorkerThread*>(raw));
    tControl = self->control.get();
    self->run();
    tControl = nullptr;
    // What the worker made and another VM still holds is shared already; the
    // rest goes to the process-wide list, and the thread holds no values.
    runtime::handOverThreadContainers();
    runtime::otherThreadDone();
    if (self->spec.ended) self->spec.ended();
    VM* parent = self->spec.parent;
    const bool job = self->spec.countsAsJob;
    EndedThreads& threads = EndedThreads::instance();
    threads.finished(self->control.get());
    self->control->markFinished();
    self.reset();
    threads.add(pthread_self());
    if (job) releaseJobSlot();
    // Last: the parent may go as soon as its wait group is empty.
    if (parent) parent->jobFinished();
    return nullptr;
}

void WorkerControl::cancel(std::string_view reason) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    reason_ = std::string(reason);
    for (VM* machine : machines_) machine->requestStop(reason_);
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

void WorkerControl::attach(VM& machine) {
    std::lock_guard lock(mutex_);
    machines_.push_back(&machine);
    if (cancelled_) machine.requestStop(reason_);
}

void WorkerControl::detach(VM& machine) {
    std::lock_guard lock(mutex_);
    machines_.erase(std::remove(machines_.begin(), machines_.end(), &machine), machines_.end());
}

void WorkerControl::markFinished() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    ended_.notify_all();
}

WorkerControl* currentWorkerControl() { return tControl; }

support::Result<std::shared_ptr<WorkerControl>> startWorker(WorkerSpec spec) {
    EndedThreads& threads = EndedThreads::instance();
    threads.joinAll();

    auto thread = std::make_unique<WorkerThread>();
    thread->control = std::make_shared<WorkerControl>();
    std::shared_ptr<WorkerControl> control = thread->control;
    // From here on other threads count the program's constants and the
    // values handed over, and this thread's cycle passes leave them alone.
    spec.program->shareWithOtherThreads();
    for (const Value& v : spec.args) runtime::share(v);
    runtime::otherThreadStarting();
    if (spec.parent) spec.parent->jobStarted();
    thread->spec = std::move(spec);
    threads.started(control);

    pthread_attr_t attr;
    pthread_t id;
    int status = pthread_attr_init(&attr);
    if (status == 0) {
        status = pthread_attr_setstacksize(&attr, kWorkerStackBytes);
        if (status == 0) status = pthread_create(&id, &attr, &WorkerThread::main, thread.get());
        pthread_attr_destroy(&attr);
    }
    if (status != 0) {
        VM* parent = thread->spec.parent;
        const bool job = thread->spec.countsAsJob;
        thread.reset();
        threads.finished(control.get());
        runtime::otherThreadDone();
        if (job) releaseJobSlot();
        if (parent) parent->jobFinished();
        return support::Error(std::string("cannot start a thread: ") + std::strerror(status));
    }
    thread.release();  // the thread owns it now
    return control;
}

support::Result<Value> runFailingAlone(const std::function<support::Result<Value>()>& body) {
    struct Scope {
        Scope() { ++tFailingAlone; }
        ~Scope() { --tFailingAlone; }
    } scope;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // What the run held was released as it unwound.
        return support::Error(std::string(kWorkerOutOfMemory));
    }
}

bool outOfMemoryFailsWorker() { return tFailingAlone > 0; }

}  // namespace morlac::vm
