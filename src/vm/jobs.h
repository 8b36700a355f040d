// Background jobs: a compiled function of the running program started by name
// on a worker VM of its own, either waited for or beside the caller.
//
// A worker VM runs the parent's program with fresh per-VM state (no global
// values, sessions, PRIVATE variables or files of the parent); it receives
// the parent's database factory and an engine opened from it. It shares with
// the parent only its arguments, by reference, and process-wide state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/value.h"
#include "support/result.h"
#include "vm/builtin.h"

namespace morlac::vm {

class Machine;

// The most background jobs that may run at once in the whole process, counting
// every starter (STARTJOB, SMARTJOB, MANUALJOB and the FWJOBSTART family).
inline constexpr int32_t kMaxRunningJobs = 1000;

// The number of background jobs running now in the process.
int32_t runningJobs();

// The job counter's contract, for every starter of background jobs: takes one
// place, or refuses with "max concurrent jobs exceeded (1000)" and leaves the
// count as it was. Every place taken is given back once with releaseJobSlot
// when its job has ended, whatever the outcome.
support::Status reserveJobSlot();
void releaseJobSlot();

// A worker VM over the parent's program: UI off, no output writer, empty
// per-VM stores; the parent's database factory and, when there is one, an
// engine freshly opened from it (a failed open leaves the worker without).
std::unique_ptr<Machine> newWorkerVM(const VM& parent);

// What worker VMs are made from, taken from a VM and kept beyond its life
// (a server's handlers make workers after the VM that set them up is busy
// elsewhere or gone).
struct WorkerOrigin {
    std::shared_ptr<const Program> program;
    DBFactory dbFactory;
};
WorkerOrigin workerOrigin(const VM& vm);

// Runs the compiled function `name` (found as runFunction finds it; built-ins
// are not found) with `args` on a new worker VM. The function's result is not
// handed back.
//   wait: runs it on the calling thread and returns its error, if any. Not
//         counted against the job limit.
//   !wait: takes a place in the job counter (or returns its refusal), adds a
//         job to the parent's job group (VM::jobGroup), starts the function
//         on a worker thread (vm/workers.h) and returns at once. A failure
//         of the function (a stop of the group included) is printed as
//         "StartJob(<name>) error: <text>" on standard output; then the
//         place is released and the group is told.
// The parent's Run waits for the jobs of its own group, and a stop of the
// parent stops them.
support::Status startJob(VM& parent, std::string_view name, bool wait, std::vector<runtime::Value> args);

// What a background job's starter hears when the job's function has returned
// (its value) or failed (its error). Called on the job's thread before the
// place is released and the parent's wait group is told.
using JobOutcome = std::function<void(support::Result<runtime::Value>)>;
// StartJob without wait whose outcome goes to onEnd, not to the
// "StartJob(...) error" line.
support::Status startJob(VM& parent, std::string_view name, std::vector<runtime::Value> args, JobOutcome onEnd);

}  // namespace morlac::vm
