// Workers: program code on threads of its own, stopped from outside at the
// next check whatever the run is doing, the VMs nested on a worker's thread
// stopped with it, and values shared with the starter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "compiler/pipeline.h"
#include "temp_dir.h"
#include "vm/jobs.h"
#include "vm/linking.h"
#include "vm/process_state.h"
#include "vm/vm.h"
#include "vm/workers.h"

namespace morlac::vm {
namespace {

using runtime::Value;
using namespace std::chrono_literals;

// Each function sets aFlag[1] once it runs, then does not end by itself
// (Calling only in some centuries, and without a loop).
constexpr std::string_view kProgram = R"(
Function Looping(aFlag)
    Local n := 0
    aFlag[1] := .T.
    While .T.
        n := n + 1
    EndDo
Return n

Function Counting(aFlag)
    Local i, n := 0
    aFlag[1] := .T.
    For i := 1 To 1e15
        n := n + i
    Next
Return n

Function Calling(aFlag)
    aFlag[1] := .T.
Return Fib(60)

Static Function Fib(n)
    If n < 2
        Return n
    EndIf
Return Fib(n - 1) + Fib(n - 2)

Function Sleeping(aFlag)
    aFlag[1] := .T.
    Sleep(600000)
Return "woke"

Function InBlocks(aFlag)
    Local aItems := {1}
    aFlag[1] := .T.
    While .T.
        AEval(aItems, {|x| x + 1})
    EndDo
Return

Function Catching(aFlag)
    Local oErr
    aFlag[1] := .T.
    While .T.
        Begin Sequence
            Try
                Sleep(1)
            Catch oErr
                ConOut("caught " + oErr:Description)
            End Try
        Recover
            ConOut("recovered")
        End Sequence
    EndDo
Return

Function Nesting(aFlag)
    StartJob("Looping", "env", .T., aFlag)
Return "after the nested one"

Function Leaving()
    Local cSeen := Type("cLeftPub") + Type("cLeftPriv") + GetGlbValue("LEFT")
    Public cLeftPub := "q"
    Private cLeftPriv := "p"
    PutGlbValue("LEFT", "v")
    If cSeen == "UU"
        UserException("fails with its frames and PRIVATE still in place")
    EndIf
Return cSeen

Function Starting(aFlag, aJobFlag)
    StartJob("Looping", "env", .F., aJobFlag)
Return Looping(aFlag)

Function Adding(aOut, nUnits)
    Local i
    For i := 1 To nUnits
        AAdd(aOut, i)
    Next
Return
)";

constexpr std::string_view kReason = "parado de fora";

class Workers : public morlac::testing::TempDirTest {
protected:
    std::shared_ptr<const Program> load() {
        auto bytecode = compiler::loadAndCompile(writeFile("workers.prw", kProgram), {});
        EXPECT_TRUE(bytecode.ok()) << bytecode.error().message();
        return linkProgram(std::move(bytecode).value());
    }

    static bool raised(const Value& flag) {
        Value first;
        return flag.asArray().get(0, first) && first.isTruthy();
    }

    // A worker running the function on the arguments, whose outcome (its
    // error's text, or "ended by itself") goes to *outcome.
    static WorkerRequest recorded(std::shared_ptr<const Program> program, std::string function, std::vector<Value> args,
                               std::shared_ptr<std::string> outcome) {
        WorkerRequest worker;
        worker.program = std::move(program);
        worker.function = std::move(function);
        worker.args = std::move(args);
        worker.finish = [outcome = std::move(outcome)](support::Result<Value> result) {
            *outcome = result.ok() ? "ended by itself" : result.error().message();
        };
        return worker;
    }
};

// Whatever the run is doing (a loop, a counted loop, calls, a pause, blocks
// a built-in evaluates, handlers that catch errors), a stop asked from
// another thread ends it with the reason, and no handler catches it.
TEST_F(Workers, AStopEndsEveryKindOfRun) {
    auto program = load();
    for (const char* function : {"Looping", "Counting", "Calling", "Sleeping", "InBlocks", "Catching", "Nesting"}) {
        SCOPED_TRACE(function);
        Value flag = runtime::newArray({Value::logical(false)});
        auto outcome = std::make_shared<std::string>();
        ::testing::internal::CaptureStdout();
        auto started = startWorker(recorded(program, function, {flag}, outcome));
        ASSERT_TRUE(started.ok());
        std::shared_ptr<WorkerControl> control = *started;
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!raised(flag) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(raised(flag));
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(control->finished());
        control->cancel(kReason);
        control->cancel("a later reason is not taken");
        EXPECT_TRUE(control->waitUntil(std::chrono::steady_clock::now() + 30s));
        consoleWriter().flush();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(*outcome, kReason);
        EXPECT_TRUE(control->cancelRequested());
    }
}

// A stop asked before the worker's VM exists stops it at its first check;
// one asked after the end changes nothing.
TEST_F(Workers, AStopBeforeTheRunOrAfterItsEnd) {
    auto program = load();
    Value flag = runtime::newArray({Value::logical(false)});
    auto outcome = std::make_shared<std::string>();
    WorkerRequest worker = recorded(program, "Looping", {flag}, outcome);
    worker.prepare = [](VM& machine) {
        // The stop is asked while the VM is being readied.
        currentWorkerControl()->cancel(kReason);
        EXPECT_TRUE(machine.stopRequested());
        return support::Status();
    };
    auto started = startWorker(std::move(worker));
    ASSERT_TRUE(started.ok());
    (*started)->wait();
    EXPECT_EQ(*outcome, kReason);
    (*started)->cancel("too late");
    EXPECT_TRUE((*started)->finished());
}

// Workers share the arrays handed to them with their starter: each step on
// them is whole, so four workers adding at once lose nothing, and their
// group is waited for until all have ended.
TEST_F(Workers, ShareTheirArgumentsAndAreWaitedFor) {
    auto program = load();
    std::shared_ptr<JobGroup> group = JobGroup::make();
    Value out = runtime::newArray();
    std::atomic<int> ended{0};
    for (int i = 0; i < 4; ++i) {
        WorkerRequest worker;
        worker.program = program;
        worker.function = "Adding";
        worker.args = {out, Value::number(5000)};
        worker.group = group;
        worker.ended = [&ended] { ended.fetch_add(1); };
        ASSERT_TRUE(startWorker(std::move(worker)).ok());
    }
    group->wait();
    EXPECT_EQ(ended.load(), 4);
    EXPECT_EQ(out.asArray().size(), 20000u);
}

// Workers asking for it run on a VM an earlier one parked on the thread,
// which starts as a new one: nothing the earlier run left (a PUBLIC, a
// PRIVATE of frames a failure left in place, a global value) is seen.
TEST_F(Workers, AReusedVMStartsAsANewOne) {
    auto program = load();
    auto other = load();
    std::vector<const VM*> machines;
    std::vector<std::string> outcomes;
    auto runOn = [&](const std::shared_ptr<const Program>& which) {
        auto used = std::make_shared<const VM*>(nullptr);
        auto outcome = std::make_shared<std::string>();
        WorkerRequest worker;
        worker.program = which;
        worker.function = "Leaving";
        worker.reuseVM = true;
        worker.prepare = [used](VM& machine) {
            *used = &machine;
            return support::Status();
        };
        worker.finish = [outcome](support::Result<Value> result) {
            *outcome = result.ok() ? result->string() : result.error().message();
        };
        auto started = startWorker(std::move(worker));
        ASSERT_TRUE(started.ok());
        (*started)->wait();
        machines.push_back(*used);
        outcomes.push_back(*outcome);
    };
    // The thread that ran a worker waits for the next one a moment after
    // its control reports the end: a later worker may get another thread.
    for (int i = 0; i < 200 && (machines.size() < 2 || machines.back() != machines[machines.size() - 2]); ++i) {
        runOn(program);
        if (machines.size() >= 2 && machines.back() != machines[machines.size() - 2])
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(machines.size(), 2u);
    ASSERT_EQ(machines.back(), machines[machines.size() - 2]) << "no VM was reused";
    // A worker of another program after them starts fresh too.
    runOn(other);
    for (const std::string& outcome : outcomes) EXPECT_EQ(outcome, "fails with its frames and PRIVATE still in place");
}

// A stopped worker's VM stops the background job it started: the worker
// waits for its jobs before it ends, and does end.
TEST_F(Workers, AStopReachesTheJobsTheRunStarted) {
    auto program = load();
    Value flag = runtime::newArray({Value::logical(false)});
    Value jobFlag = runtime::newArray({Value::logical(false)});
    WorkerRequest worker;
    worker.program = program;
    worker.function = "Starting";
    worker.args = {flag, jobFlag};
    ::testing::internal::CaptureStdout();
    auto started = startWorker(std::move(worker));
    ASSERT_TRUE(started.ok());
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(raised(flag) && raised(jobFlag)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    (*started)->cancel(kReason);
    EXPECT_TRUE((*started)->waitUntil(std::chrono::steady_clock::now() + 30s));
    consoleWriter().flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "StartJob(Looping) error: " + std::string(kReason) + "\n");
}

// A group's stop reaches its workers, those of the groups made inside it
// (whose workers it counts too) and those that join later.
TEST_F(Workers, AGroupStopsItsWorkersAndItsInnerGroups) {
    auto program = load();
    std::shared_ptr<JobGroup> outer = JobGroup::make();
    std::shared_ptr<JobGroup> inner = JobGroup::make(outer);
    std::vector<std::shared_ptr<std::string>> outcomes;
    std::vector<Value> flags;
    auto start = [&](const std::shared_ptr<JobGroup>& group) {
        auto outcome = std::make_shared<std::string>();
        Value flag = runtime::newArray({Value::logical(false)});
        WorkerRequest worker = recorded(program, "Looping", {flag}, outcome);
        worker.group = group;
        ASSERT_TRUE(startWorker(std::move(worker)).ok());
        outcomes.push_back(outcome);
        flags.push_back(flag);
    };
    start(outer);
    start(inner);
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(raised(flags[0]) && raised(flags[1])) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(outer->waitUntil(std::chrono::steady_clock::now() + 20ms));
    outer->stop(kReason);
    EXPECT_TRUE(outer->waitUntil(std::chrono::steady_clock::now() + 30s));
    EXPECT_TRUE(inner->stopped());
    start(inner);
    EXPECT_TRUE(outer->waitUntil(std::chrono::steady_clock::now() + 30s));
    for (const auto& outcome : outcomes) EXPECT_EQ(*outcome, kReason);
}

// At the end of the program every worker still running is stopped; one
// held where no stop reaches makes the wait give up at its deadline.
TEST_F(Workers, StoppingAllWorkersAtTheEnd) {
    auto program = load();
    Value flag = runtime::newArray({Value::logical(false)});
    auto outcome = std::make_shared<std::string>();
    auto started = startWorker(recorded(program, "Looping", {flag}, outcome));
    ASSERT_TRUE(started.ok());
    EXPECT_TRUE(stopAllWorkers(kReason, std::chrono::steady_clock::now() + 30s));
    EXPECT_EQ(*outcome, kReason);

    auto release = std::make_shared<std::promise<void>>();
    WorkerRequest held = recorded(program, "Looping", {flag}, outcome);
    held.prepare = [waiting = release->get_future().share()](VM&) {
        waiting.wait();
        return support::Status();
    };
    auto holding = startWorker(std::move(held));
    ASSERT_TRUE(holding.ok());
    EXPECT_FALSE(stopAllWorkers(kReason, std::chrono::steady_clock::now() + 50ms));
    release->set_value();
    EXPECT_TRUE((*holding)->waitUntil(std::chrono::steady_clock::now() + 30s));
}

}  // namespace
}  // namespace morlac::vm
