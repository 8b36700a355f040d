// Debugger hooks: the stop decision before each instruction, the hand-over
// between the VM's thread and the controlling thread, and the views of a
// stopped VM.
#include "vm/debugger.h"

#include "vm/vm.h"

namespace morlac::vm {

void Debugger::setBreakpoints(std::span<const int64_t> lines) {
    std::lock_guard lock(mu_);
    breakpoints_.clear();
    breakpoints_.insert(lines.begin(), lines.end());
}

void Debugger::requestPause() { pauseRequested_.store(true, std::memory_order_release); }

bool Debugger::resume(StepMode mode, int64_t depth, int64_t fromLine) {
    {
        std::lock_guard lock(mu_);
        if (!stopped_ || terminated()) return false;
        stepMode_ = mode;
        stepDepth_ = depth;
        stepFromLine_ = fromLine;
        stopped_ = false;
    }
    released_.notify_all();
    return true;
}

void Debugger::setStopOnEntry(bool flag) {
    std::lock_guard lock(mu_);
    stopOnEntry_ = flag;
}

void Debugger::setOnStop(StopHandler handler) {
    std::lock_guard lock(mu_);
    onStop_ = std::move(handler);
}

void Debugger::detach() {
    {
        std::lock_guard lock(mu_);
        if (terminated()) return;
        detached_.store(true, std::memory_order_release);
        breakpoints_.clear();
        stepMode_ = StepMode::Run;
        stopOnEntry_ = false;
        stopped_ = false;
        pauseRequested_.store(false, std::memory_order_relaxed);
    }
    released_.notify_all();
}

void Debugger::terminate() {
    std::lock_guard lock(mu_);
    if (detached()) return;
    terminated_.store(true, std::memory_order_release);
    pauseRequested_.store(false, std::memory_order_relaxed);
}

bool Debugger::parked() const {
    std::lock_guard lock(mu_);
    return terminated() && (parked_ || stopped_);
}

void Debugger::park() {
    std::unique_lock lock(mu_);
    parked_ = true;
    for (;;) released_.wait(lock);
}

bool Debugger::stopped() const {
    std::lock_guard lock(mu_);
    return stopped_;
}

void Debugger::stop(std::string_view reason, int64_t line, bool resetStep) {
    StopHandler handler;
    {
        std::unique_lock lock(mu_);
        if (detached()) return;
        if (terminated()) {
            lock.unlock();
            park();
        }
        if (resetStep) stepMode_ = StepMode::Run;
        // Stopped before the handler runs: a resume that the handler causes,
        // on this thread or another, already finds the VM stopped.
        stopped_ = true;
        handler = onStop_;
    }
    if (handler) handler(reason, line);
    std::unique_lock lock(mu_);
    released_.wait(lock, [this] { return !stopped_; });
}

void Debugger::checkBreak(const VM& vm, const compiler::Instruction& in) {
    if (terminated()) park();
    const int64_t line = in.line;
    if (line == 0 || detached()) return;
    // A pause takes effect at the next instruction with a line, even on the
    // line the VM is already on.
    if (pauseRequested_.load(std::memory_order_relaxed) &&
        pauseRequested_.exchange(false, std::memory_order_acq_rel)) {
        lastLine_.store(line, std::memory_order_release);
        stop("pause", line, false);
        return;
    }
    // The hook acts once per line change. A call returning into the rest of
    // its line changes the line back without arriving anew: a breakpoint
    // there is not met a second time (a step may still stop there).
    const size_t depth = vm.frames().size();
    const bool returned = depth < lastDepth_;
    lastDepth_ = depth;
    if (depthLines_.size() <= depth) depthLines_.resize(depth + 1, 0);
    if (line == lastLine_.load(std::memory_order_relaxed)) return;
    const bool backOnCallingLine = returned && depthLines_[depth] == line;
    depthLines_[depth] = line;
    lastLine_.store(line, std::memory_order_release);
    if (!entrySeen_) {
        entrySeen_ = true;
        bool onEntry;
        {
            std::lock_guard lock(mu_);
            onEntry = stopOnEntry_;
        }
        if (onEntry) {
            stop("entry", line, false);
            return;
        }
    }
    const int64_t frames = int64_t(depth);
    std::string_view reason;
    {
        std::lock_guard lock(mu_);
        if (!backOnCallingLine && breakpoints_.count(line)) {
            reason = "breakpoint";
        } else if (line != stepFromLine_) {
            switch (stepMode_) {
            case StepMode::Over:
                if (frames <= stepDepth_) reason = "step";
                break;
            case StepMode::In: reason = "step"; break;
            case StepMode::Out:
                if (frames < stepDepth_) reason = "step";
                break;
            case StepMode::Run: break;
            }
        }
    }
    if (!reason.empty()) stop(reason, line, true);
}

std::vector<StackFrameInfo> debugStackTrace(const VM& vm) {
    const FrameStack& frames = vm.frames();
    std::vector<StackFrameInfo> trace;
    trace.reserve(frames.size());
    for (size_t i = frames.size(); i-- > 0;) {
        const CallFrame& frame = frames[i];
        StackFrameInfo info;
        info.name = std::string(frame.funcName);
        if (frame.ip > 0 && uint64_t(frame.ip) <= frame.codeSize) info.line = frame.code[frame.ip - 1].line;
        trace.push_back(std::move(info));
    }
    return trace;
}

std::vector<VarInfo> Machine::debugLocals(int64_t k) const {
    if (k < 0 || uint64_t(k) >= frames_.size()) return {};
    const CallFrame& frame = frames_[frames_.size() - 1 - size_t(k)];
    // The frame's own function record names its slots; the main program's
    // slots (its global variables) have no names.
    std::vector<std::string_view> names(frame.slotCount);
    if (const compiler::FunctionInfo* fn = frame.function) {
        for (const auto& [name, index] : fn->localNames)
            if (index >= 0 && uint64_t(index) < names.size()) names[size_t(index)] = name;
        // A parameter's name wins over a local name for the same slot.
        for (size_t i = 0; i < fn->paramNames.size() && i < names.size(); ++i) names[i] = fn->paramNames[i];
    }
    std::vector<VarInfo> vars;
    for (size_t i = 0; i < frame.slotCount; ++i) {
        const Value& held = slots_[frame.slotBase + i];
        // A method's receiver is held by the frame's self; its slot 0 stays empty.
        const Value& value = i == 0 && frame.self.isObject() ? frame.self
                             : held.isCell()                    ? held.asCell().value
                                                                : held;
        if (value.isAbsent()) continue;
        VarInfo info;
        info.name = names[i].empty() ? std::string("local") : std::string(names[i]);
        info.value = value.string();
        info.type = std::string(runtime::valType(value));
        vars.push_back(std::move(info));
    }
    return vars;
}

}  // namespace morlac::vm
