// Program code on threads of its own: the one way a VM is started on a
// thread other than the one that made its program run.
//
// THE RULE: every thread that runs program code, other than the thread a
// program was started on, is started by startWorker, or runs it through
// startWorker in place. Background jobs, the REST server's requests, the
// MCP server's tool calls, web sessions, FWGridProcess workers and the
// debugger's launched program all come here; no other thread in the tree runs a VM except through it (the
// HTTP server's threads run a REST request in place when they read it with
// nothing else to do; the debug port's socket threads, the source watcher,
// name lookups, the peer network's sockets and the tensor kernels never do). Code that needs program code run elsewhere
// asks for a worker; it never makes a thread. tests/thread_sites_test.py
// lists every other place that starts a thread and fails on a new one.
//
// startWorker does, before the thread starts, what sharing values between
// threads needs: the program's constants and the values handed over (the
// arguments, a block with its captured cells) are marked shared, so their
// counts become atomic, and the thread is counted among those that hold
// values. The VMs that only ever run on one thread keep their plain counts.
//
// Every worker can be stopped from outside through its WorkerControl: the
// VMs on its thread (the one made for it and any a built-in nests in it)
// fail their run at their next check (a call, a loop's back edge, the
// return of a built-in) with an ordinary error that no handler catches, so
// the run unwinds and frees what it holds; a built-in waiting on something
// outside (the network, a child process, a semaphore) ends its wait. The
// stop reaches the workers those VMs started as well (their JobGroup).
// Running out of memory inside a worker ends that worker's run with the
// error "out of memory", not the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"
#include "support/result.h"
#include "vm/builtin.h"

namespace morlac::vm {

// The text a worker's run fails with when memory ran out inside it.
inline constexpr std::string_view kWorkerOutOfMemory = "out of memory";

// What any thread holds to stop a worker, or to wait for its end.
class WorkerControl {
public:
    WorkerControl() = default;
    WorkerControl(const WorkerControl&) = delete;
    WorkerControl& operator=(const WorkerControl&) = delete;

    // Stops every VM on the worker's thread at its next check; their runs
    // fail with `reason` (the first one asked). Any thread, any time: before
    // the worker's VM exists it starts stopped, after its end nothing
    // happens. A blocking wait inside a built-in that watches for it (SLEEP)
    // ends early.
    void cancel(std::string_view reason);
    bool cancelRequested() const;

    // The worker's thread has let go of every value and is ending.
    bool finished() const;
    void wait() const;
    // False when the deadline came first.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;

private:
    friend class Machine;
    friend struct WorkerTask;
    // A VM made on the worker's thread joins its control, and leaves it
    // when it goes (VM's constructor and destructor).
    void attach(Machine& machine);
    void detach(Machine& machine);
    void markFinished();

    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    std::vector<Machine*> machines_;
    std::string reason_;
    bool cancelled_ = false;
    bool finished_ = false;
};

// The control of the worker running on this thread; none on a thread that
// startWorker did not start.
WorkerControl* currentWorkerControl();

// Workers started beside a run, which their starter waits for and stops as
// one: the background jobs and grid workers a VM started (its own group),
// or those that a server's requests started. A group made inside another
// (a server's inside the group of the VM that serves) counts its workers in
// the outer one too, and the outer one's stop reaches it. Any thread.
class JobGroup {
public:
    // Made shared: workers and inner groups hold it.
    static std::shared_ptr<JobGroup> make(std::shared_ptr<JobGroup> outer = nullptr);
    JobGroup(const JobGroup&) = delete;
    JobGroup& operator=(const JobGroup&) = delete;

    // Counts the worker until leave; one that joins a stopped group is
    // stopped at once.
    void join(const std::shared_ptr<WorkerControl>& worker);
    void leave(const WorkerControl& worker);
    // Stops every worker of the group and of the groups inside it, those
    // running and those that join later, with `reason` (the first asked).
    void stop(std::string_view reason);
    bool stopped() const;
    // Until no worker of the group, or of a group inside it, runs.
    void wait() const;
    // False when the deadline came first.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;

private:
    JobGroup() = default;
    // Adds delta to the running count of this group and every outer one.
    void count(int64_t delta);

    std::shared_ptr<JobGroup> outer_;
    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    int64_t running_ = 0;  // workers of this group and of the groups inside it
    bool stopped_ = false;
    std::string reason_;
    std::vector<std::shared_ptr<WorkerControl>> workers_;
    std::vector<std::weak_ptr<JobGroup>> inner_;
};

// Where the background work of a server's calls goes (the jobs and grid
// workers that the functions of its requests or tool calls start): a group
// the server makes when it starts serving, inside the group of the VM that
// serves, so that the program waits for that work as for its own jobs, and
// stops when serving ends. None while not serving: the work then stays
// with the call's own VM. Any thread.
class ServedWork {
public:
    // A new group inside `outer`, in place of the one before.
    void begin(std::shared_ptr<JobGroup> outer);
    std::shared_ptr<JobGroup> current() const;
    // Stops the current group's work with `reason`.
    void stop(std::string_view reason) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<JobGroup> group_;
};

// Stops every worker still running in the process with `reason` and waits
// for them until the deadline: the end of the program, once its main run
// and the jobs it waits for are over. False when some did not end in time
// (one held in a wait that no stop reaches).
bool stopAllWorkers(std::string_view reason, std::chrono::steady_clock::time_point deadline);

// A worker to start: which program, what it runs, and what its starter
// hears. The VM itself is made on the worker's thread.
struct WorkerRequest {
    std::shared_ptr<const Program> program;
    bool uiEnabled = false;
    // The worker's VM opens its own engine from it when it first needs one.
    DBFactory dbFactory;

    // What runs: `entry`, a function of the program found beforehand, when
    // set; else the compiled function of this name (found as runFunction
    // finds it) when set, else the program's main code (Run, which waits for
    // the jobs the run starts).
    const compiler::FunctionInfo* entry = nullptr;
    std::string function;
    // The function's arguments; shared with the starter.
    std::vector<Value> args;

    // On the worker's thread, before the run: readies the VM (screen,
    // output, debugger). An error here is the run's error, and nothing runs.
    // Must not hold values: what it captures is not marked shared.
    std::function<support::Status(Machine&)> prepare;
    // On the worker's thread after prepare, inside the run's memory guard:
    // makes the arguments that follow `args` (values made there belong to
    // the worker alone). An error here is the run's error, and nothing runs.
    std::function<support::Result<std::vector<Value>>()> arguments;
    // On the worker's thread, once the run and the jobs it started have
    // ended, with the VM still there: the run's value or error. When memory
    // runs out before it returns, it is called again with that error.
    std::function<void(support::Result<Value>)> finish;
    // On the worker's thread after the VM has gone (or been parked) and the
    // thread holds no value any more.
    std::function<void()> ended;

    // The run may take the VM an earlier worker of the same program (and the
    // same uiEnabled) asking this too left on the thread, parked (VM::park):
    // nothing of that run is left in it, and the VM starts as a new one
    // would. Afterwards its VM is parked and left on the thread for the
    // next, unless the run was stopped or grew the VM's stores too far. For many short runs of one program
    // (the REST server's requests), which then skip building a VM each.
    bool reuseVM = false;

    // The group the worker belongs to, counted there until the worker's
    // thread has let go of every value; the group's stop stops it. A VM's
    // own group is waited for by its Run and its destructor.
    std::shared_ptr<JobGroup> group;
    // The group that background work started by the run joins, instead of
    // the VM's own: the REST server's requests hand theirs to the server,
    // so that their answers do not wait for it.
    std::shared_ptr<JobGroup> jobGroup;
    // Runs the worker on the calling thread, startWorker returning once its
    // finish and ended have run: for a server thread that reads a request
    // while it has nothing else to do. Everything else is as on a thread of
    // its own (sharing, stops, out of memory ending only this run, a parked
    // VM taken and left on this thread).
    bool inPlace = false;
    // The worker's control, made beforehand so that another thread can stop
    // a run in place while it is under way; startWorker makes one when none
    // is given.
    std::shared_ptr<WorkerControl> control;

    // Holds a place the starter took in the process's job counter
    // (reserveJobSlot): the worker gives it back at its end, or startWorker
    // when it fails.
    bool countsAsJob = false;
};

// Starts the worker on a thread of its own (one that waits idle after an
// earlier worker, or a new one) and returns at once, or runs it in place
// (WorkerRequest::inPlace). Fails when no thread can be had; then none of the
// worker's steps (prepare, run, finish) has run.
support::Result<std::shared_ptr<WorkerControl>> startWorker(WorkerRequest request);

// Runs body on the calling thread as a worker VM's run: running out of
// memory inside it fails it with "out of memory" instead of ending the
// process. For a worker VM that runs in place, on its starter's thread (a
// waited job).
support::Result<Value> runFailingAlone(const std::function<support::Result<Value>()>& body);

}  // namespace morlac::vm
