// Background jobs: the process-wide job counter, worker VMs, waited-for and
// background jobs, and the waits of the VM that started them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "compiler/pipeline.h"
#include "temp_dir.h"
#include "vm/jobs.h"
#include "vm/native.h"
#include "vm/process_state.h"
#include "vm/vm.h"
#include "vm_assembler.h"

namespace morlac::vm {
namespace {

using runtime::Value;

Value str(std::string_view s) { return runtime::newString(s); }
Value num(double d) { return Value::number(d); }

// Jobs that wait on a gate (an array whose first element the test sets) stay
// running until the test lets them go. The gate is read without a lock, as a
// program's own flag would be; a race detector reports it, and nothing else.
constexpr std::string_view kProgram = R"(
Function Record(aOut, x)
    AAdd(aOut, "[" + GetGlbValue("k") + "]")
    AAdd(aOut, x)
    aOut[1] := "changed"
Return "not handed back"

Function Fails()
    UserException("boom")
Return

Function Gated(aGate, aOut)
    Do While !aGate[1]
        Sleep(1)
    EndDo
    AAdd(aOut, "done")
Return

Function Late(cText)
    Sleep(20)
    ConOut(cText)
Return

Function GatedLate(aGate, cText)
    Do While !aGate[1]
        Sleep(1)
    EndDo
    Late(cText)
Return

Function Parent(cText)
    StartJob("Late", "env", .F., cText)
Return
)";

class Jobs : public morlac::testing::TempDirTest {
protected:
    std::unique_ptr<Machine> load(std::string_view source = kProgram) {
        auto bytecode = compiler::loadAndCompile(writeFile("jobs.prw", source), {});
        EXPECT_TRUE(bytecode.ok()) << bytecode.error().message();
        return newVM(std::move(bytecode).value());
    }

    // The job reads the gate meanwhile: one locked step, as a VM writes it.
    static void open(const Value& gate) { gate.asArray().set(0, Value::logical(true)); }
};

TEST(JobCounter, RefusesBeyondTheLimitWithoutChangingTheCount) {
    ASSERT_EQ(runningJobs(), 0);
    for (int i = 0; i < kMaxRunningJobs; ++i) ASSERT_TRUE(reserveJobSlot().ok()) << i;
    auto refused = reserveJobSlot();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "max concurrent jobs exceeded (1000)");
    EXPECT_EQ(runningJobs(), kMaxRunningJobs);
    releaseJobSlot();
    EXPECT_TRUE(reserveJobSlot().ok());
    for (int i = 0; i < kMaxRunningJobs; ++i) releaseJobSlot();
    EXPECT_EQ(runningJobs(), 0);
}

TEST(JobCounter, RacingStartersNeverPassTheLimit) {
    ASSERT_EQ(runningJobs(), 0);
    std::atomic<int> granted{0};
    std::vector<std::thread> starters;
    for (int t = 0; t < 8; ++t) {
        starters.emplace_back([&] {
            for (int i = 0; i < 300; ++i)
                if (reserveJobSlot().ok()) granted.fetch_add(1);
        });
    }
    for (std::thread& starter : starters) starter.join();
    EXPECT_EQ(granted.load(), kMaxRunningJobs);
    EXPECT_EQ(runningJobs(), kMaxRunningJobs);
    for (int i = 0; i < kMaxRunningJobs; ++i) releaseJobSlot();
}

TEST_F(Jobs, WorkerTakesTheParentsDatabaseFactory) {
    auto parent = load();
    EXPECT_EQ(newWorkerVM(*parent)->dbEngine(), nullptr);

    int opened = 0;
    parent->setDBFactory([&]() -> support::Result<std::shared_ptr<DBEngine>> {
        ++opened;
        return std::shared_ptr<DBEngine>(std::make_shared<testing::NullEngine>());
    });
    auto first = newWorkerVM(*parent);
    auto second = newWorkerVM(*parent);
    // Each worker opens its own engine, when it first needs one.
    EXPECT_EQ(opened, 0);
    ASSERT_NE(first->dbEngine(), nullptr);
    ASSERT_NE(second->dbEngine(), nullptr);
    EXPECT_EQ(opened, 2);
    EXPECT_NE(first->dbEngine(), second->dbEngine());  // no cursor shared between jobs
    EXPECT_TRUE(bool(first->dbFactory()));
    EXPECT_FALSE(first->uiEnabled());

    parent->setDBFactory([]() -> support::Result<std::shared_ptr<DBEngine>> { return support::Error("no file"); });
    EXPECT_EQ(newWorkerVM(*parent)->dbEngine(), nullptr);
}

TEST_F(Jobs, WaitedJobRunsOnAFreshWorkerWithTheParentsArrays) {
    auto vm = load();
    NativeFn put = nativeTable().find("PUTGLBVALUE")->fn;
    std::vector<Value> putArgs = {str("k"), str("parent")};
    ASSERT_TRUE(put(*vm, putArgs).ok());

    Value out = runtime::newArray({str("first")});
    ASSERT_TRUE(startJob(*vm, "record", true, {out, num(5)}).ok());
    EXPECT_EQ(out.string(), "{changed, [], 5}");  // no global value of the parent; same array
    EXPECT_EQ(runningJobs(), 0);                   // a waited-for job is not counted
}

TEST_F(Jobs, WaitedJobErrorsComeBackAsOrdinaryErrors) {
    auto vm = load();
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"Fails", "boom"},
        {"NoSuch", "function NoSuch not found"},
        {"CONOUT", "function CONOUT not found"},
    };
    for (const Case& c : cases) {
        auto status = startJob(*vm, c.name, true, {});
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_EQ(status.error().message(), c.message);
        EXPECT_FALSE(isLanguageError(status.error()));
    }
}

TEST_F(Jobs, BackgroundJobHoldsItsPlaceUntilItEnds) {
    auto vm = load();
    Value gate = runtime::newArray({Value::logical(false)});
    Value out = runtime::newArray();
    ASSERT_TRUE(startJob(*vm, "Gated", false, {gate, out}).ok());
    EXPECT_EQ(runningJobs(), 1);
    EXPECT_EQ(out.string(), "{}");

    // Even at the limit, a waited-for job runs.
    int held = 0;
    while (reserveJobSlot().ok()) ++held;
    EXPECT_EQ(held, kMaxRunningJobs - 1);
    EXPECT_FALSE(startJob(*vm, "Gated", false, {gate, out}).ok());
    Value waitedOut = runtime::newArray();
    Value openGate = runtime::newArray({Value::logical(true)});
    EXPECT_TRUE(startJob(*vm, "Gated", true, {openGate, waitedOut}).ok());
    EXPECT_EQ(waitedOut.string(), "{done}");
    for (int i = 0; i < held; ++i) releaseJobSlot();

    open(gate);
    vm->waitJobs();
    EXPECT_EQ(out.string(), "{done}");
    EXPECT_EQ(runningJobs(), 0);  // given back before the parent hears of the end
}

TEST_F(Jobs, BackgroundFailuresArePrintedOnStandardOutput) {
    auto vm = load();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(startJob(*vm, "Fails", false, {}).ok());
    vm->waitJobs();
    EXPECT_TRUE(startJob(*vm, "NoSuch", false, {}).ok());
    vm->waitJobs();
    consoleWriter().flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "StartJob(Fails) error: boom\nStartJob(NoSuch) error: function NoSuch not found\n");
    EXPECT_EQ(runningJobs(), 0);
}

TEST_F(Jobs, RunWaitsForTheJobsItStarted) {
    auto vm = load(std::string(R"(
Local aGate := {.F.}
StartJob("GatedLate", "env", .F., aGate, "late line")
ConOut("main line")
aGate[1] := .T.
)") + std::string(kProgram));
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(vm->run().ok());
    consoleWriter().flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "main line\nlate line\n");
    EXPECT_EQ(runningJobs(), 0);
}

// A VM dropped while its jobs run (one that only used runFunction) waits for
// them, and a job's own background jobs end before it does.
TEST_F(Jobs, DroppedVMsWaitForTheirJobs) {
    auto vm = load();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(vm->runFunction("Parent", std::vector<Value>{str("started by RunFunction")}).ok());
    ASSERT_TRUE(startJob(*vm, "Parent", false, {str("started by a job")}).ok());
    ASSERT_TRUE(startJob(*vm, "Parent", true, {str("started by a waited job")}).ok());
    // One capture across the drop: a background job may print at any moment.
    vm.reset();
    consoleWriter().flush();
    std::string all = "\n" + ::testing::internal::GetCapturedStdout();
    EXPECT_NE(all.find("\nstarted by a waited job\n"), std::string::npos);
    EXPECT_NE(all.find("\nstarted by RunFunction\n"), std::string::npos);
    EXPECT_NE(all.find("\nstarted by a job\n"), std::string::npos);
    EXPECT_EQ(runningJobs(), 0);
}

}  // namespace
}  // namespace morlac::vm
