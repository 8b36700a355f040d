// Process-control built-ins: the argument count, the function list, and the
// jobs SMARTJOB and MANUALJOB start (or refuse to start).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compiler/pipeline.h"
#include "natives_helpers.h"
#include "temp_dir.h"
#include "vm/jobs.h"
#include "vm/process_state.h"

namespace morlac::vm {
namespace {

using runtime::Value;
using testing::callBuiltin;
using testing::callOk;
using testing::emptyVM;
using testing::num;
using testing::str;

// The functions are declared out of order so that a sorted listing can be told from declaration
// order. The code block in Zeta gets a function key of its own, __codeblock_0. Show prints its
// argument count and both parameters, which makes a job's arguments visible; missing ones print as
// Nil.
constexpr std::string_view kProgram = R"(
Function Zeta()
Return {|| 1}

Function Alpha()
Return

Function alpha2()
Return

Function Show(a, b)
    ConOut("show", PCount(), a, b)
Return

Function U_Prefixed()
Return
)";

class ProcessControl : public morlac::testing::TempDirTest {
protected:
    // Writes the program to the test's directory, compiles it and gives the caller ownership of
    // the machine. EXPECT is used because ASSERT needs a function returning void.
    std::unique_ptr<Machine> load() {
        auto bytecode = compiler::loadAndCompile(writeFile("program.prw", kProgram), {});
        EXPECT_TRUE(bytecode.ok()) << bytecode.error().message();
        return newVM(std::move(bytecode).value());
    }

    // Runs f, waits for the jobs it started on vm, and returns what was printed.
    template <typename F>
    static std::string printedBy(Machine& vm, F f) {
        ::testing::internal::CaptureStdout();
        // Capturing is already on at this point, so output from a job that starts printing at once
        // is not lost.
        f();
        // Jobs may still be running when f returns. They have to finish first, and the console
        // writer must then be flushed, or the captured text would miss its last part.
        vm.waitJobs();
        consoleWriter().flush();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST(ProcessControlNames, EveryNameIsRegistered) {
    for (const char* name : {"EXUSEREXCEPTION", "GETPROGRAMS", "MANUALJOB", "PCOUNT", "SMARTJOB"})
        EXPECT_NE(nativeTable().find(name), nullptr) << name;
}

// The fresh VM is not running any function, and PCOUNT answers 0 there instead of failing.
TEST(ProcessControlNames, PCountWithoutAFrameIsZero) { EXPECT_EQ(callOk("PCOUNT", {}).string(), "0"); }

TEST_F(ProcessControl, GetProgramsListsEveryFunctionKeyInByteOrder) {
    auto vm = load();
    // Byte order puts upper case before the underscore and the underscore before lower case: Z is
    // 0x5A, _ is 0x5F, a is 0x61. That is why alpha2 comes last, far from Alpha.
    EXPECT_EQ(callOk(*vm, "GETPROGRAMS").string(), "{Alpha, Show, U_Prefixed, Zeta, __codeblock_0, alpha2}");
    EXPECT_EQ(callOk("GETPROGRAMS").string(), "{}");
}

TEST_F(ProcessControl, SmartJobStartsOnlyProgramFunctions) {
    auto vm = load();
    struct Case {
        std::vector<Value> args;
        bool started;
        std::string printed;
    };
    // The name is trimmed and matched in any case. The first three arguments are not handed on:
    // from five arguments Show gets 1 and 2 and counts 2. "u_alpha" starts Alpha, as the program
    // has no U_Alpha, but "prefixed" does not reach U_Prefixed.
    const Case cases[] = {
        {{}, false, ""},
        {{str("")}, false, ""},
        {{str("   ")}, false, ""},
        {{str("NoSuch")}, false, ""},
        {{str("CONOUT"), Value(), Value(), str("x")}, false, ""},  // a built-in cannot run as a job
        {{str("  show  "), str("env"), str("x"), num(1), num(2)}, true, "show 2 1 2\n"},
        {{str("Show"), str("env")}, true, "show 0 Nil Nil\n"},
        {{str("prefixed")}, false, ""},  // found as runFunction finds it: U_Prefixed is not Prefixed
        {{str("u_alpha")}, true, ""},
    };
    for (const Case& c : cases) {
        Value result;
        std::string printed = printedBy(*vm, [&] { result = callOk(*vm, "SMARTJOB", c.args); });
        EXPECT_EQ(result.isTruthy(), c.started) << c.args.size();
        EXPECT_EQ(printed, c.printed);
    }
}

TEST_F(ProcessControl, JobStartersAtTheJobLimit) {
    auto vm = load();
    // Slots are taken until one is refused, so the test works however many were in use before, and
    // held records how many to give back.
    int held = 0;
    while (reserveJobSlot().ok()) ++held;
    EXPECT_FALSE(callOk(*vm, "SMARTJOB", {str("Show")}).isTruthy());
    auto manual = callBuiltin(*vm, "MANUALJOB", {str("J"), Value(), str("MDI"), str("Show")});
    ASSERT_FALSE(manual.ok());
    EXPECT_EQ(manual.error().message(), "max concurrent jobs exceeded (1000)");
    EXPECT_FALSE(isLanguageError(manual.error()));
    // The count still stands exactly at the limit, so neither refused call took a slot or gave one
    // back.
    EXPECT_EQ(runningJobs(), kMaxRunningJobs);
    // Slots are counted outside any VM, so later tests in this process would be refused jobs if
    // these stayed taken.
    for (int i = 0; i < held; ++i) releaseJobSlot();
}

TEST_F(ProcessControl, ManualJobFailuresEndTheRun) {
    auto vm = load();
    struct Case {
        std::vector<Value> args;
        std::string message;
    };
    // Name and type are trimmed, and the type is upper-cased before it is quoted in the message.
    // MDI looks for its target in the fourth argument and WEB in the fifth, without falling back
    // on the other: MDI with just a fifth argument fails, and so does WEB with a blank fifth.
    const Case cases[] = {
        {{}, "ManualJob: missing job name"},
        {{str("   "), Value(), str("MDI"), str("Show")}, "ManualJob: missing job name"},
        {{str("A,B"), Value(), str("MDI"), str("Show")}, "ManualJob: job name cannot contain comma"},
        {{str(" J "), Value(), str("web"), str("Show"), str("  ")}, "ManualJob(J): no target function for job type \"WEB\""},
        // Skipped arguments are empty, never the text Nil.
        {{str("J")}, "ManualJob(J): no target function for job type \"\""},
        {{str("J"), Value(), str("MDI")}, "ManualJob(J): no target function for job type \"MDI\""},
        {{str("J"), Value(), str("MDI"), Value(), str("Show")}, "ManualJob(J): no target function for job type \"MDI\""},
        {{str("J"), Value(), str("a\"b")}, "ManualJob(J): no target function for job type \"A\\\"B\""},
    };
    for (const Case& c : cases) {
        auto result = callBuiltin(*vm, "MANUALJOB", c.args);
        ASSERT_FALSE(result.ok()) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_FALSE(isLanguageError(result.error()));
    }
}

TEST_F(ProcessControl, ManualJobRunsItsTargetWithTheSessionParameter) {
    auto vm = load();
    struct Case {
        std::vector<Value> args;
        std::string printed;
    };
    // With MDI the seventh argument reaches the target as its single parameter when it is given
    // and not Nil; with WEB it is not passed on. An unknown target does not fail the call itself:
    // MANUALJOB returns Nil, and the error shows up in the printed output.
    const Case cases[] = {
        {{str("J"), Value(), str(" mdi "), str(" Show "), str("Other"), Value(), str("p")}, "show 1 p Nil\n"},
        {{str("J"), Value(), str("MDI"), str("Show"), str("Other")}, "show 0 Nil Nil\n"},
        {{str("J"), Value(), str("MDI"), str("Show"), Value(), Value(), Value()}, "show 0 Nil Nil\n"},
        {{str("J"), Value(), str("WEB"), str("Other"), str("Show"), Value(), str("p")}, "show 0 Nil Nil\n"},
        {{str("J"), Value(), str("MDI"), str("NoSuch")}, "StartJob(NoSuch) error: function NoSuch not found\n"},
    };
    for (const Case& c : cases) {
        // A default Value is already Nil, so starting from true proves that the Nil checked below
        // came from the call.
        Value result = Value::logical(true);
        std::string printed = printedBy(*vm, [&] { result = callOk(*vm, "MANUALJOB", c.args); });
        EXPECT_TRUE(result.isNil());
        EXPECT_EQ(printed, c.printed);
    }
}

}  // namespace
}  // namespace morlac::vm
