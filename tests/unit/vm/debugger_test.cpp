// Debugger hooks: breakpoints by line, stop on entry, stepping over, in and
// out, pauses, the views of a stopped VM, and resuming or detaching at the
// wrong time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compiler/pipeline.h"
#include "temp_dir.h"
#include "vm/debugger.h"
#include "vm/vm.h"

namespace morlac::vm {
namespace {

using namespace std::chrono_literals;

// A program run on its own thread under a debugger, the way a debug adapter
// drives one: every stop is queued as "reason@line" and the test answers it.
class Session {
public:
    explicit Session(compiler::Bytecode bytecode)
        : vm_(newVM(std::move(bytecode))), debugger_(std::make_shared<Debugger>()) {
        debugger_->setOnStop([this](std::string_view reason, int64_t line) {
            std::lock_guard lock(mutex_);
            stops_.push_back(std::string(reason) + "@" + std::to_string(line));
            changed_.notify_all();
        });
        vm_->setDebugger(debugger_);
    }
    ~Session() {
        // A failed expectation must not leave the VM waiting for ever.
        debugger_->detach();
        if (runner_.joinable()) runner_.join();
    }

    void start() {
        runner_ = std::thread([this] {
            auto result = vm_->run();
            std::lock_guard lock(mutex_);
            error_ = result.ok() ? "" : result.error().message();
            finished_ = true;
            changed_.notify_all();
        });
    }

    // The next stop, "end" when the run finished without one, "timeout" when
    // neither happened in time.
    std::string next() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [this] { return !stops_.empty() || finished_; });
        if (!stops_.empty()) {
            std::string stop = stops_.front();
            stops_.pop_front();
            return stop;
        }
        return finished_ ? "end" : "timeout";
    }

    // The adapter's resume requests: measured from the VM's current frames
    // and the line it stopped on.
    bool stepOver() { return debugger_->resume(StepMode::Over, frames(), debugger_->lastLine()); }
    bool stepIn() { return debugger_->resume(StepMode::In, frames(), debugger_->lastLine()); }
    bool stepOut() { return debugger_->resume(StepMode::Out, frames(), debugger_->lastLine()); }

    // Waits, a while at most, until the running VM has come to line.
    void reach(int64_t line) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (debugger_->lastLine() != line && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

    int64_t frames() const { return int64_t(vm_->frames().size()); }
    Machine& vm() { return *vm_; }
    Debugger& debugger() { return *debugger_; }
    std::string error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    std::unique_ptr<Machine> vm_;
    std::shared_ptr<Debugger> debugger_;
    std::thread runner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> stops_;
    bool finished_ = false;
    std::string error_;
};

std::string show(const std::vector<VarInfo>& vars) {
    std::string text;
    for (const VarInfo& v : vars) text += v.name + "=" + v.value + ":" + v.type + " ";
    return text;
}

class Debugging : public morlac::testing::TempDirTest {
protected:
    std::unique_ptr<Session> session(std::string_view source) {
        auto bytecode = compiler::loadAndCompile(writeFile("prog.prw", source), {});
        EXPECT_TRUE(bytecode.ok()) << bytecode.error().message();
        return std::make_unique<Session>(std::move(bytecode).value());
    }
};

// Line numbers are those of the text, counted from 1.
constexpr std::string_view kLoop =
    "Local n := 0\n"                  // 1
    "Local s := 0\n"                  // 2
    "For n := 1 To 3\n"               // 3
    "   s := s + n ; s := s * 10\n"   // 4: several statements, one line
    "Next\n"                          // 5
    "ConOut(s)\n";                    // 6

TEST_F(Debugging, BreakpointStopsOncePerArrivalAtItsLine) {
    auto s = session(kLoop);
    const int64_t lines[] = {4, 6};
    s->debugger().setBreakpoints(lines);
    s->start();
    for (const char* expected : {"breakpoint@4", "breakpoint@4", "breakpoint@4", "breakpoint@6"}) {
        ASSERT_EQ(s->next(), expected);
        EXPECT_TRUE(s->debugger().stopped());
        EXPECT_TRUE(s->debugger().continueRun());
    }
    EXPECT_EQ(s->next(), "end");
    EXPECT_EQ(s->error(), "");
    // Under the debugger every instruction ran by itself, with the same result.
    EXPECT_EQ(s->vm().getOutput(), "1230\n");
}

TEST_F(Debugging, BreakpointsCanBeReplacedWhileStopped) {
    auto s = session(kLoop);
    const int64_t first[] = {4};
    s->debugger().setBreakpoints(first);
    s->start();
    ASSERT_EQ(s->next(), "breakpoint@4");
    const int64_t second[] = {6};
    s->debugger().setBreakpoints(second);
    s->debugger().continueRun();
    EXPECT_EQ(s->next(), "breakpoint@6");
    s->debugger().continueRun();
    EXPECT_EQ(s->next(), "end");
}

TEST_F(Debugging, StopOnEntryStopsBeforeTheFirstLineRuns) {
    auto s = session("Local x := 5\nx := x + 1\nConOut(x)\n");
    s->debugger().setStopOnEntry(true);
    s->start();
    ASSERT_EQ(s->next(), "entry@1");
    EXPECT_EQ(show(s->vm().debugLocals(0)), "local=Nil:U ");
    // A step from the entry stops at the next line, with line 1 done.
    EXPECT_TRUE(s->stepOver());
    ASSERT_EQ(s->next(), "step@2");
    EXPECT_EQ(show(s->vm().debugLocals(0)), "local=5:N ");
    s->debugger().continueRun();
    EXPECT_EQ(s->next(), "end");
    EXPECT_EQ(s->vm().getOutput(), "6\n");
}

constexpr std::string_view kCalls =
    "Local r := 0\n"            // 1
    "r := Twice(3)\n"           // 2
    "r := r + 1\n"              // 3
    "ConOut(r)\n"               // 4
    "Return\n"                  // 5
    "\n"                        // 6
    "User Function Twice(a)\n"  // 7
    "   Local b := a * 2\n"     // 8
    "   Return b\n";            // 9

// A breakpoint on a line that calls a function is met once: the call's
// return into the rest of the line is no new arrival.
TEST_F(Debugging, BreakpointOnACallingLineIsMetOnce) {
    auto s = session(kCalls);
    const int64_t lines[] = {2};
    s->debugger().setBreakpoints(lines);
    s->start();
    ASSERT_EQ(s->next(), "breakpoint@2");
    s->stepOver();
    EXPECT_EQ(s->next(), "step@3");
    s->debugger().continueRun();
    EXPECT_EQ(s->next(), "end");
    EXPECT_EQ(s->vm().getOutput(), "7\n");
}

TEST_F(Debugging, StepOverDoesNotEnterTheCalledFunction) {
    auto s = session(kCalls);
    const int64_t lines[] = {1};
    s->debugger().setBreakpoints(lines);
    s->start();
    ASSERT_EQ(s->next(), "breakpoint@1");
    s->stepOver();
    ASSERT_EQ(s->next(), "step@2");
    s->stepOver();
    EXPECT_EQ(s->next(), "step@3");
    s->stepOver();
    EXPECT_EQ(s->next(), "step@4");
    s->debugger().continueRun();
    EXPECT_EQ(s->next(), "end");
    EXPECT_EQ(s->vm().getOutput(), "7\n");
}

TEST_F(Debugging, StepOverStillStopsAtABreakpointInsideTheCall) {
    auto s = session(kCalls);
    const int64_t lines[] = {1, 9};
    s->debugger().setBreakpoints(lines);
    s->start();
    ASSERT_EQ(s->next(), "breakpoint@1");
    s->stepOver();
    ASSERT_EQ(s->next(), "step@2");
    s->stepOver();
    EXPECT_EQ(s->next(), "breakpoint@9");
    // The breakpoint reset the step: running on reaches the end.
    s->debugger().continueRun();
    EXPECT_EQ(s->next(), "end");
}

TEST_F(Debugging, StepInThenOutReturnsToTheCallingLine) {
    auto s = session(kCalls);
    const int64_t lines[] = {1};
    s->debugger().setBreakpoints(lines);
    s->start();
    ASSERT_EQ(s->next(), "breakpoint@1");
    s->stepIn();
    ASSERT_EQ(s->next(), "step@2");
    s->stepIn();
    ASSERT_EQ(s->next(), "step@8");
    EXPECT_EQ(show(s->vm().debugLocals(0)), "a=3:N b=Nil:U ");

    std::vector<StackFrameInfo> trace = debugStackTrace(s->vm());
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].name, "Twice");
    EXPECT_EQ(trace[0].line, 8);
    EXPECT_EQ(trace[1].name, "main");
    EXPECT_EQ(trace[1].line, 2);

    s->stepOver();
    ASSERT_EQ(s->next(), "step@9");
    EXPECT_EQ(show(s->vm().debugLocals(0)), "a=3:N b=6:N ");
    // Out of the function: the rest of line 2 (the assignment) stops.
    s->stepOut();
    ASSERT_EQ(s->next(), "step@2");
    EXPECT_EQ(s->frames(), 1);
    s->stepOver();
    EXPECT_EQ(s->next(), "step@3");
    s->debugger().continueRun();
    EXPECT_EQ(s->next(), "end");
}

TEST_F(Debugging, LocalsOfEachFrameAndOutOfRangeIndexes) {
    auto s = session(
        "Local bAdd := {|p| p + 1}\n"  // 1
        "Local n := 0\n"               // 2
        "n := Eval(bAdd, 41)\n"        // 3
        "ConOut(n)\n");                // 4
    const int64_t lines[] = {2};
    s->debugger().setBreakpoints(lines);
    s->start();
    ASSERT_EQ(s->next(), "breakpoint@2");
    s->stepOver();
    ASSERT_EQ(s->next(), "step@3");
    // Into the block: its body carries the line it was written on.
    s->stepIn();
    ASSERT_EQ(s->next(), "step@1");
    std::vector<VarInfo> block = s->vm().debugLocals(0);
    ASSERT_EQ(block.size(), 2u) << show(block);
    EXPECT_EQ(block[1].name + "=" + block[1].value + ":" + block[1].type, "p=41:N");
    int64_t frames = s->frames();
    EXPECT_FALSE(s->vm().debugLocals(frames - 1).empty());
    EXPECT_TRUE(s->vm().debugLocals(frames).empty());
    EXPECT_TRUE(s->vm().debugLocals(-1).empty());
    s->debugger().continueRun();
    EXPECT_EQ(s->next(), "end");
    EXPECT_EQ(s->vm().getOutput(), "42\n");
}

TEST_F(Debugging, AMethodShowsItsReceiverAsSelf) {
    auto s = session(
        "Class Counter\n"                    // 1
        "    Data n\n"                       // 2
        "    Method Add(k)\n"                // 3
        "EndClass\n"                         // 4
        "Method Add(k) Class Counter\n"      // 5
        "    ::n := k\n"                     // 6
        "Return Self\n"                      // 7
        "User Function Main()\n"             // 8
        "    Counter():Add(3)\n"             // 9
        "Return\n");                         // 10
    const int64_t lines[] = {6};
    s->debugger().setBreakpoints(lines);
    s->start();
    ASSERT_EQ(s->next(), "breakpoint@6");
    EXPECT_EQ(show(s->vm().debugLocals(0)), "self=Object:Counter:O k=3:N ");
    s->debugger().continueRun();
    EXPECT_EQ(s->next(), "end");
}

TEST_F(Debugging, PauseStopsALoopRunningOnOneLine) {
    // The loop runs until the test ends it, so the pause always meets it
    // however loaded the machine is.
    auto s = session(
        "Local lRun := .T.\n"                      // 1
        "Do While lRun ; EndDo\n"                  // 2
        "ConOut(\"left\")\n");                      // 3
    s->start();
    s->reach(2);
    s->debugger().requestPause();
    ASSERT_EQ(s->next(), "pause@2");
    EXPECT_EQ(s->debugger().lastLine(), 2);
    std::span<Value> slots = s->vm().locals(s->vm().frames().front());
    ASSERT_FALSE(slots.empty());
    ASSERT_TRUE(slots[0].isLogical());
    slots[0] = Value::logical(false);
    // A pause keeps nothing pending: running on leaves the loop.
    s->debugger().continueRun();
    EXPECT_EQ(s->next(), "end");
    EXPECT_EQ(s->vm().getOutput(), "left\n");
}

TEST_F(Debugging, ResumeOfAVmThatIsNotStoppedDoesNothing) {
    auto s = session(kLoop);
    // Nothing is stopped yet: the resume is dropped, not kept for the first
    // stop, which would otherwise run straight through.
    EXPECT_FALSE(s->debugger().continueRun());
    EXPECT_FALSE(s->debugger().resume(StepMode::In, 1, -1));
    EXPECT_FALSE(s->debugger().stopped());
    const int64_t lines[] = {6};
    s->debugger().setBreakpoints(lines);
    s->start();
    ASSERT_EQ(s->next(), "breakpoint@6");
    EXPECT_TRUE(s->debugger().continueRun());
    EXPECT_EQ(s->next(), "end");
    EXPECT_FALSE(s->debugger().continueRun());
}

TEST_F(Debugging, DetachReleasesAStoppedVmAndClearsBreakpoints) {
    auto s = session(kLoop);
    const int64_t lines[] = {4, 6};
    s->debugger().setBreakpoints(lines);
    s->debugger().setStopOnEntry(true);
    s->start();
    ASSERT_EQ(s->next(), "entry@1");
    s->debugger().continueRun();
    ASSERT_EQ(s->next(), "breakpoint@4");
    s->debugger().requestPause();
    s->debugger().detach();
    // Neither the breakpoints nor the pending pause stop it again.
    EXPECT_EQ(s->next(), "end");
    EXPECT_EQ(s->error(), "");
    EXPECT_FALSE(s->debugger().stopped());
    EXPECT_FALSE(s->debugger().continueRun());
    EXPECT_EQ(s->vm().getOutput(), "1230\n");
}

TEST_F(Debugging, TerminateParksTheVmForGood) {
    // A terminated VM's thread never returns, so these runs are left parked
    // on detached threads that own their VM.
    auto bytecode = compiler::loadAndCompile(writeFile("prog.prw",
                                                       "Local n := 0\n"            // 1
                                                       "ConOut(\"before\")\n"      // 2
                                                       "Do While n >= 0\n"         // 3
                                                       "   n := n + 1\n"           // 4
                                                       "EndDo\n"),                 // 5
                                             {});
    ASSERT_TRUE(bytecode.ok());
    auto wait = [](const Debugger& debugger, auto condition) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!condition(debugger) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return condition(debugger);
    };
    for (bool stopFirst : {true, false}) {
        std::shared_ptr<Machine> machine = newVM(bytecode.value());
        auto debugger = std::make_shared<Debugger>();
        std::atomic<int> stops{0};
        debugger->setOnStop([&stops](std::string_view, int64_t) { ++stops; });
        const int64_t lines[] = {2};
        if (stopFirst) debugger->setBreakpoints(lines);
        machine->setDebugger(debugger);
        std::thread([machine] { (void)machine->run(); }).detach();
        if (stopFirst) {
            ASSERT_TRUE(wait(*debugger, [](const Debugger& d) { return d.stopped(); }));
        } else {
            ASSERT_TRUE(wait(*debugger, [](const Debugger& d) { return d.lastLine() >= 3; }));
        }
        debugger->terminate();
        ASSERT_TRUE(wait(*debugger, [](const Debugger& d) { return d.parked(); })) << stopFirst;
        // Nothing lets it go again, and nothing stops it again.
        EXPECT_FALSE(debugger->continueRun());
        debugger->detach();
        debugger->requestPause();
        EXPECT_TRUE(debugger->parked());
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(stops, stopFirst ? 1 : 0);
        if (stopFirst) {
            EXPECT_EQ(machine->getOutput(), "");
        }
    }
}

TEST_F(Debugging, OnStopMayResumeAtOnce) {
    // The handler runs without the lock and after the VM counts as stopped,
    // so an adapter answering on the VM's own thread cannot deadlock.
    auto bytecode = compiler::loadAndCompile(writeFile("prog.prw", kLoop), {});
    ASSERT_TRUE(bytecode.ok());
    auto machine = newVM(std::move(bytecode).value());
    auto debugger = std::make_shared<Debugger>();
    std::vector<std::string> stops;
    debugger->setOnStop([&](std::string_view reason, int64_t line) {
        stops.push_back(std::string(reason) + "@" + std::to_string(line));
        EXPECT_TRUE(debugger->continueRun());
    });
    const int64_t lines[] = {4};
    debugger->setBreakpoints(lines);
    machine->setDebugger(debugger);
    ASSERT_TRUE(machine->run().ok());
    EXPECT_EQ(stops, (std::vector<std::string>{"breakpoint@4", "breakpoint@4", "breakpoint@4"}));
}

}  // namespace
}  // namespace morlac::vm
