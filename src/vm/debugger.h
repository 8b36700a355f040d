// Debugger hooks: breakpoints by source line, stepping, pause requests and
// the views of a stopped VM (its frames and their variables).
//
// Two threads meet here. The VM's own thread runs checkBreak before each
// instruction while a debugger is attached and, to stop, waits inside it until
// the controlling side (a debug adapter, a test) resumes it. The controlling
// thread sets breakpoints, requests pauses, resumes and detaches; it reads
// frames and variables only while the VM is stopped, when they do not change.
//
// A VM with no debugger attached never reaches this code: the run loop
// dispatches through its plain table and pays nothing for the hook.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "compiler/bytecode.h"

namespace morlac::vm {

class VM;

// 0 run on, 1 step over, 2 step in, 3 step out.
enum class StepMode : int { Run = 0, Over = 1, In = 2, Out = 3 };

// One variable of a frame as the debugger shows it.
struct VarInfo {
    std::string name;
    std::string value;  // the value's text form
    std::string type;   // its one-letter type code
};

// One entry of a stack trace, innermost first.
struct StackFrameInfo {
    std::string name;
    int64_t line = 0;
};

class Debugger {
public:
    // Called on the VM's thread each time the VM stops, without the lock
    // held: it may call back into the debugger (even resume at once).
    using StopHandler = std::function<void(std::string_view reason, int64_t line)>;

    Debugger() = default;
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    // Replaces the whole breakpoint set.
    void setBreakpoints(std::span<const int64_t> lines);
    // The VM stops at the next instruction that carries a line.
    void requestPause();
    // Stores the step settings and releases the stopped VM. Returns false and
    // changes nothing when the VM is not stopped (there is no one to wake,
    // and a wake-up kept for later would skip the next stop) or terminated.
    bool resume(StepMode mode, int64_t depth, int64_t fromLine);
    bool continueRun() { return resume(StepMode::Run, 0, -1); }
    void setStopOnEntry(bool flag);
    void setOnStop(StopHandler handler);

    // Ends the session: breakpoints, stepping, pause and stop-on-entry are
    // cleared, a stopped VM is released and runs on to its end, and the hook
    // does nothing from then on (the run loop drops back to its plain table).
    void detach();
    bool detached() const { return detached_.load(std::memory_order_acquire); }

    // Ends the program for good without ending its run: the VM runs no
    // further instruction. A stopped VM stays stopped, a running one stops
    // before its next instruction (a long built-in call finishes first), and
    // nothing releases it any more: its thread stays parked until the process
    // ends, which is what ending the program means for the one who asks.
    // (The run loop is left as it is, so a VM without a debugger still pays
    // nothing.)
    void terminate();
    bool terminated() const { return terminated_.load(std::memory_order_acquire); }
    // Whether the VM of a terminated run has parked.
    bool parked() const;

    // Whether the VM waits in a stop now.
    bool stopped() const;
    // The line of the last instruction the hook acted on (-1 before any).
    // Meant to be read while the VM is stopped.
    int64_t lastLine() const { return lastLine_.load(std::memory_order_acquire); }

    // The hook: called by the run loop on the VM's thread with the instruction
    // about to run. May block until resumed.
    void checkBreak(const VM& vm, const compiler::Instruction& in);

private:
    // Never returns: the terminated VM's thread waits here.
    [[noreturn]] void park();
    // Stops the VM at line for reason and waits for a resume or a detach.
    // resetStep is false for "pause" and "entry", which keep the step mode.
    void stop(std::string_view reason, int64_t line, bool resetStep);

    mutable std::mutex mu_;
    std::condition_variable released_;
    // Guarded by mu_.
    std::unordered_set<int64_t> breakpoints_;
    StepMode stepMode_ = StepMode::Run;
    int64_t stepDepth_ = 0;
    int64_t stepFromLine_ = -1;
    bool stopOnEntry_ = false;
    bool stopped_ = false;
    StopHandler onStop_;
    // A pause request, read and cleared by the hook; atomic so that the hook
    // can test it before each instruction without taking the lock.
    std::atomic<bool> pauseRequested_{false};
    std::atomic<bool> detached_{false};
    std::atomic<bool> terminated_{false};
    bool parked_ = false;  // guarded by mu_
    // Written by the VM's thread only.
    std::atomic<int64_t> lastLine_{-1};
    bool entrySeen_ = false;
    // VM thread only: the line each frame depth was last on, and the depth of
    // the last instruction, so that coming back from a call into the rest of
    // the calling line is told apart from arriving at that line.
    std::vector<int64_t> depthLines_;
    size_t lastDepth_ = 0;
};

// The stack trace of a stopped VM, innermost frame first: each frame's
// function name and the line of the instruction just before its IP (0 when
// its IP is 0 or that instruction has no line).
std::vector<StackFrameInfo> debugStackTrace(const VM& vm);

}  // namespace morlac::vm
