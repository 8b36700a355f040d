// Program control and parameter built-ins: choice, raised errors, the digest,
// file and environment look-ups, pauses, and STARTJOB's own failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

TEST(ProgramControl, EveryNameIsRegistered) {
    // This is a look-up in the table only, nothing is called. The streamed name tells which entry
    // is missing when the check fails.
    for (const char* name : {"IIF", "IF", "ISNIL", "USEREXCEPTION", "THROW", "FINDFUNCTION", "STARTJOB", "SLEEP",
                             "PROCNAME", "PROCLINE", "GETMV", "GETNEWPAR", "GETENV", "FWHASH", "FILE", "MAKEDIR",
                             "CURDIR", "GETSRVNAME"})
        EXPECT_NE(nativeTable().find(name), nullptr) << name;
}

// Results are compared through their text form, so one table covers numbers and Nil alike, and
// both names must give the same answers.
TEST(ProgramControl, IifChoosesAmongTheFirstThreeAndHandsTheValueItself) {
    struct Case {
        std::vector<Value> args;
        std::string expected;
    };
    // With fewer than three arguments the answer is Nil even when the condition holds: (.T., 1)
    // gives Nil, not 1. A fourth argument changes nothing. The last rows fix what counts as true:
    // a non-empty text does, 0 and Nil do not.
    const Case cases[] = {
        {{}, "Nil"},
        {{Value::logical(true), num(1)}, "Nil"},
        {{Value::logical(false), num(1), num(2), num(3)}, "2"},
        {{Value::logical(true), num(1), num(2), num(3)}, "1"},
        {{str("x"), num(1), num(2)}, "1"},
        {{num(0), num(1), num(2)}, "2"},
        {{Value(), num(1), num(2)}, "2"},
    };
    for (const char* name : {"IIF", "IF"})
        for (const Case& c : cases) EXPECT_EQ(callOk(name, c.args).string(), c.expected) << name;

    Value array = runtime::newArray({num(1)});
    Value chosen = callOk("IIF", {Value::logical(true), array, num(0), num(0)});
    ASSERT_TRUE(chosen.isArray());
    // Comparing addresses shows that the chosen array is the caller's own record. A copy would
    // have the same text, but changes made through it would not reach the original.
    EXPECT_EQ(&chosen.asArray(), &array.asArray());
}

TEST(ProgramControl, IsNilAndTheFixedAnswers) {
    // A missing argument counts as Nil, an empty text does not, and just the first argument is
    // looked at: (0, Nil) is false.
    EXPECT_TRUE(callOk("ISNIL", {}).isTruthy());
    EXPECT_TRUE(callOk("ISNIL", {Value()}).isTruthy());
    EXPECT_FALSE(callOk("ISNIL", {str("")}).isTruthy());
    EXPECT_FALSE(callOk("ISNIL", {num(0), Value()}).isTruthy());

    EXPECT_EQ(callOk("PROCNAME", {num(1)}).string(), "");
    EXPECT_EQ(callOk("PROCLINE", {}).string(), "0");
    EXPECT_EQ(callOk("CURDIR", {str("/x")}).string(), "./");
    EXPECT_EQ(callOk("GETSRVNAME", {}).string(), "localhost");
    // No parameter is set: GETMV answers its third argument, the existence
    // test (a second argument .T. alone) .F., and anything else Nil.
    struct Case {
        std::vector<Value> args;
        const char* answer;
    };
    // The second and third rows differ only in an explicit Nil at the end. That Nil makes three
    // arguments, so it is handed back as the answer, while .T. without it is the existence test. A
    // number in second place is not taken as a default.
    for (const Case& c : std::vector<Case>{{{str("MV_X"), Value(), num(10)}, "10"},
                                           {{str("MV_X"), Value::logical(true), Value()}, "Nil"},
                                           {{str("MV_X"), Value::logical(true)}, ".F."},
                                           {{str("MV_X"), Value::logical(false)}, "Nil"},
                                           {{str("MV_X"), num(10)}, "Nil"},
                                           {{str("MV_X")}, "Nil"}})
        EXPECT_EQ(callOk("GETMV", c.args).string(), c.answer) << c.args.size() << " " << c.answer;
    // The default stands second here, not third as in GETMV, and a further argument is ignored.
    EXPECT_EQ(callOk("GETNEWPAR", {str("MV_X"), str("d"), str("ignored")}).string(), "d");
}

TEST(ProgramControl, RaisedErrorsAreCatchableErrorObjects) {
    struct Case {
        std::vector<Value> args;
        std::string description;
    };
    // An argument that is no error gives its text as the description, and a missing one reads like
    // an explicit Nil. An error value passes on its own description, "inner", not a text form of
    // the whole object.
    const Case cases[] = {
        {{}, "Nil"},
        {{Value()}, "Nil"},
        {{str("Falha")}, "Falha"},
        {{num(12)}, "12"},
        {{makeErrorValue("inner", 7)}, "inner"},
    };
    for (const char* name : {"USEREXCEPTION", "THROW", "EXUSEREXCEPTION"}) {
        for (const Case& c : cases) {
            // Each case gets a new VM, so no state left by one raised error can reach the next.
            auto vm = emptyVM();
            auto result = callBuiltin(*vm, name, c.args);
            ASSERT_FALSE(result.ok()) << name;
            const Value* error = languageErrorValue(result.error());
            // A null pointer here means the failure is no language error. The test must stop then,
            // because the following lines read through the pointer.
            ASSERT_NE(error, nullptr) << name;
            ASSERT_TRUE(error->isError());
            const runtime::ErrorData& data = error->asError();
            EXPECT_EQ(data.description, c.description) << name;
            EXPECT_EQ(result.error().message(), c.description);
            // These fields are the same for every row, including the one that passes in a
            // ready-made error value.
            EXPECT_EQ(data.severity, "ERROR");
            EXPECT_EQ(data.className, "ErrorClass");
            EXPECT_EQ(data.genCode, 0);
            EXPECT_EQ(data.stack, "");
        }
    }
}

TEST(ProgramControl, FwHashIsSha256OfTheBytes) {
    struct Case {
        std::string text;
        const char* digest;
    };
    // SHA-256 padding adds one marker byte and eight length bytes. So 55 bytes still fit one block
    // (55 + 1 + 8 = 64), while 56 need a second. The million letters fill exactly 15625 blocks,
    // which leaves a last block of padding alone.
    const Case cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Lengths around the padding boundary of a 64-byte block.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Bytes as they are: no character-set conversion, NUL included.
        {std::string("\xc3\xa7\x00\xff", 4), "55763bb5ca0091d6c2820f56291e4a78d0a5f021f2fea7a20b7cd5c0b3204649"},
    };
    // The length is printed on failure instead of the text, which may be a million letters or raw
    // bytes.
    for (const Case& c : cases) EXPECT_EQ(callOk("FWHASH", {str(c.text)}).string(), c.digest) << c.text.size();
    EXPECT_EQ(callOk("FWHASH", {}).string(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(callOk("FWHASH", {str("abc"), str("x")}).string(), callOk("FWHASH", {str("abc")}).string());
    // An explicit Nil is hashed as its three-letter text, unlike a missing argument, which is
    // hashed as no bytes at all.
    EXPECT_EQ(callOk("FWHASH", {Value()}).string(), callOk("FWHASH", {str("Nil")}).string());
}

class ProgramControlFiles : public morlac::testing::TempDirTest {};

TEST_F(ProgramControlFiles, FileIsAnExistingEntryThatIsNoFolder) {
    std::string file = writeFile("a.txt", "x");
    std::filesystem::create_directories(path("folder"));
    // Links are followed, so the answer depends on the target: true for a file, false for a folder
    // or for a target that was never created.
    std::filesystem::create_symlink(file, path("link-to-file"));
    std::filesystem::create_symlink(path("folder"), path("link-to-folder"));
    std::filesystem::create_symlink(path("missing"), path("dangling"));
    struct Case {
        std::string path;
        bool expected;
    };
    // The last row appends a NUL and an "x" to the path of a real file. Code that handed the text
    // on as a C string would stop at the NUL, find the file and wrongly answer true.
    const Case cases[] = {
        {file, true},
        {path("link-to-file"), true},
        {path("folder"), false},
        {path("link-to-folder"), false},
        {path("dangling"), false},
        {path("missing"), false},
        {"", false},
        {file + std::string("\0x", 2), false},
    };
    for (const Case& c : cases) EXPECT_EQ(callOk("FILE", {str(c.path)}).isTruthy(), c.expected) << c.path;
    EXPECT_FALSE(callOk("FILE", {}).isTruthy());
}

TEST(ProgramControl, GetEnvTellsAnEmptyVariableFromAnUnsetOne) {
    ::setenv("MORLAC_PROGCONTROL_SET", "value", 1);
    ::setenv("MORLAC_PROGCONTROL_EMPTY", "", 1);
    ::unsetenv("MORLAC_PROGCONTROL_UNSET");
    EXPECT_EQ(callOk("GETENV", {str("MORLAC_PROGCONTROL_SET"), str("d")}).string(), "value");
    // A variable set to nothing still counts as set, so the default must not replace it.
    EXPECT_EQ(callOk("GETENV", {str("MORLAC_PROGCONTROL_EMPTY"), str("d")}).string(), "");
    EXPECT_EQ(callOk("GETENV", {str("MORLAC_PROGCONTROL_UNSET"), str("d")}).string(), "d");
    EXPECT_EQ(callOk("GETENV", {str("MORLAC_PROGCONTROL_UNSET")}).string(), "Nil");
    // The default comes back as text whatever its type: the number 5 becomes the string "5".
    Value numeric = callOk("GETENV", {str("MORLAC_PROGCONTROL_UNSET"), num(5)});
    EXPECT_TRUE(numeric.isString());
    EXPECT_EQ(numeric.string(), "5");
    // The length 24 is the 22 letters of the name, a NUL and an "x". Cut at the NUL, the name
    // would match the set variable and give "value" instead of the default.
    EXPECT_EQ(callOk("GETENV", {str(std::string("MORLAC_PROGCONTROL_SET\0x", 24)), str("d")}).string(), "d");
    ::unsetenv("MORLAC_PROGCONTROL_SET");
    ::unsetenv("MORLAC_PROGCONTROL_EMPTY");
}

TEST(ProgramControl, SleepPausesOnlyForPositiveCounts) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    // None of these is a positive count. The value -1e300 lies far outside any integer type, so it
    // must not be converted unchecked into a long pause.
    for (const Value& arg : {num(0), num(-5), num(-1e300), str("x"), Value()})
        EXPECT_TRUE(callOk("SLEEP", {arg}).isNil());
    EXPECT_TRUE(callOk("SLEEP", {}).isNil());
    // The bound is wide so that a slow, busy machine does not fail the test.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));

    start = Clock::now();
    EXPECT_TRUE(callOk("SLEEP", {num(20.9)}).isNil());
    // The count is in milliseconds. Only the whole part of 20.9 is required, so dropping the
    // fraction is allowed, but waking early is not.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

TEST(ProgramControl, FindFunctionKnowsTheBuiltIns) {
    // Names match in any letter case, but a leading blank is not trimmed away, as the last check
    // shows.
    EXPECT_TRUE(callOk("FINDFUNCTION", {str("conout")}).isTruthy());
    EXPECT_TRUE(callOk("FINDFUNCTION", {str("FwHash")}).isTruthy());
    EXPECT_FALSE(callOk("FINDFUNCTION", {str("")}).isTruthy());
    EXPECT_FALSE(callOk("FINDFUNCTION", {}).isTruthy());
    EXPECT_FALSE(callOk("FINDFUNCTION", {str(" conout")}).isTruthy());
}

// STARTJOB's failures end the run: none of them is a catchable error.
TEST(ProgramControl, StartJobFailuresAreOrdinaryErrors) {
    struct Case {
        std::vector<Value> args;
        std::string message;
    };
    // An empty name is refused at once, with or without the .T. in third place. The rows with .T.
    // hand the job's failure back to the caller. CONOUT is not found here although FINDFUNCTION
    // knows it, so being a built-in is not enough for a job.
    const Case cases[] = {
        {{str("")}, "StartJob: missing function name"},
        {{str(""), str("env"), Value::logical(true)}, "StartJob: missing function name"},
        {{}, "function Nil not found"},  // run in the background: its failure is printed, not returned
        {{str("CONOUT"), str("env"), Value::logical(true), str("x")}, "function CONOUT not found"},
        {{str("NoSuch"), str("env"), Value::logical(true)}, "function NoSuch not found"},
    };
    for (const Case& c : cases) {
        auto vm = emptyVM();
        ::testing::internal::CaptureStdout();
        auto result = callBuiltin(*vm, "STARTJOB", c.args);
        // The order matters: the job must have ended before its output is complete, and the
        // console writer must be flushed before the capture is closed. Otherwise the message could
        // be missing from the captured text.
        vm->waitJobs();
        consoleWriter().flush();
        std::string printed = ::testing::internal::GetCapturedStdout();
        // The row without arguments is the background one: the call itself succeeds and the
        // failure shows up only as printed text.
        if (c.args.empty()) {
            ASSERT_TRUE(result.ok());
            EXPECT_TRUE(result.value().isTruthy());
            EXPECT_EQ(printed, "StartJob(Nil) error: " + c.message + "\n");
            continue;
        }
        ASSERT_FALSE(result.ok()) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_FALSE(isLanguageError(result.error()));
        // A failure handed back to the caller must not be printed as well.
        EXPECT_EQ(printed, "");
    }
}

// The refusal is a language error: a program catches it in TRY.
TEST(ProgramControl, StartJobIsRefusedAtTheJobLimit) {
    auto vm = emptyVM();
    // This counts the slots taken here, which may be fewer than the limit if others are already in
    // use. Just that many are given back at the end.
    int held = 0;
    while (reserveJobSlot().ok()) ++held;
    ASSERT_EQ(runningJobs(), kMaxRunningJobs);
    auto result = callBuiltin(*vm, "STARTJOB", {str("Anything"), str("env"), Value::logical(false)});
    ASSERT_FALSE(result.ok());
    // The limit is written out in the expected text, so a change of kMaxRunningJobs needs a change
    // here too.
    EXPECT_EQ(result.error().message(), "max concurrent jobs exceeded (1000)");
    EXPECT_TRUE(isLanguageError(result.error()));
    // A refused start must neither keep a slot nor free one that it did not take.
    EXPECT_EQ(runningJobs(), kMaxRunningJobs);
    // The slots are counted outside this VM, so they would stay taken for later tests in the same
    // process if they were not released.
    for (int i = 0; i < held; ++i) releaseJobSlot();
}

}  // namespace
}  // namespace morlac::vm
