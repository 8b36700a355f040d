// The code-block built-ins, and the built-ins that read the current work
// area (DBEVAL, TYPE), run against a compiled program and a small in-memory
// work area.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "compiler/pipeline.h"
#include "natives_helpers.h"
#include "temp_dir.h"

namespace morlac::vm {
namespace {

using runtime::Value;
using testing::callBuiltin;
using testing::num;
using testing::str;

// A table of records numbered 1..count whose field ID holds the record
// number; the field BROKEN cannot be read.
class TableEngine final : public DBEngine {
public:
    // Positions count from 1. An empty table starts at 0, which eof() already treats as the end.
    explicit TableEngine(int64_t count) : count_(count), position_(count > 0 ? 1 : 0) {}

    support::Status append() override { return support::Error("read-only"); }
    bool bof() override { return false; }
    // Two positions count as the end: 0 in an empty table, and count_ + 1 after the last record.
    bool eof() override { return position_ < 1 || position_ > count_; }
    // BROKEN is tested before the end of file, so it fails at every position. An unknown field, or
    // ID read past the end, gives Nil without an error.
    support::Result<Value> fieldGet(std::string_view field) override {
        if (support::equalsFold(field, "BROKEN")) return support::Error("cannot read BROKEN");
        if (eof() || !support::equalsFold(field, "ID")) return Value();
        return num(double(position_));
    }
    // Field positions start at 1, and 0 means there is no such field. BROKEN has a position
    // although reading it fails, so a caller can find the field and then get the error.
    int64_t fieldPos(std::string_view field) override {
        if (support::equalsFold(field, "ID")) return 1;
        return support::equalsFold(field, "BROKEN") ? 2 : 0;
    }
    support::Status fieldPut(std::string_view, const Value&) override { return support::Error("read-only"); }
    support::Status goBottom() override {
        if (count_ > 0) position_ = count_;
        return {};
    }
    support::Status goTop() override {
        if (count_ > 0) position_ = 1;
        return {};
    }
    support::Status msUnlock() override { return {}; }
    int64_t recCount() override { return count_; }
    support::Status recLock() override { return {}; }
    // At the end the answer is one past the last record: 4 for three records, and 1 for an empty
    // table even though position_ is 0 there.
    int64_t recNo() override { return eof() ? count_ + 1 : position_; }
    support::Result<bool> seek(std::string_view) override { return false; }
    support::Status selectArea(std::string_view) override { return {}; }
    // The cursor stays between the first record and one past the last. With three records, skip(1)
    // from 3 gives 4, which is the end, and another skip(1) stays there; skip(-1) from 1 stays at
    // 1.
    support::Status skip(int64_t count) override {
        position_ = std::clamp<int64_t>(position_ + count, 1, count_ + 1);
        return {};
    }

    // Unlike skip, this does not clamp, so the test is responsible for giving a sensible record.
    void moveTo(int64_t record) { position_ = record; }

private:
    int64_t count_;
    int64_t position_;
};

// The order of the blocks matters: SetUp picks them by index, and the GETCBSOURCE test expects the
// hidden names to be numbered the same way. nTotal and aSeen are not declared in the program, so a
// test sets them on the VM before it runs a block that uses them.
constexpr std::string_view kProgram = R"(
Function Blocks()
Return {{|a, b| {a, b}}, {|| nTotal * 2}, {|| 1 / 0}, {|| AAdd(aSeen, SA1->ID)}, {|| SA1->ID != 2}}
)";

// Each test gets a fresh VM with the program loaded and the five blocks already made, so variables
// and engines set by one test do not reach another.
class BlockBuiltinsTest : public morlac::testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        auto bytecode = compiler::loadAndCompile(writeFile("blocks.prw", kProgram), {});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null vm_ or unset blocks.
        ASSERT_TRUE(bytecode.ok()) << bytecode.error().message();
        vm_ = newVM(std::move(bytecode).value());
        auto blocks = vm_->runFunction("Blocks", {});
        // The message reads error() only when the call failed; a successful call that returned
        // something other than an array prints an empty text.
        ASSERT_TRUE(blocks.ok() && blocks->isArray()) << (blocks.ok() ? "" : blocks.error().message());
        const auto& made = blocks->asArray().elements;
        pair_ = made[0];
        doubleTotal_ = made[1];
        divideByZero_ = made[2];
        recordSeen_ = made[3];
        notTwo_ = made[4];
    }

    // Records the IDs the action saw.
    std::string seen() const {
        // A variable that was never set gives "none", which keeps it apart from a list that exists
        // but received nothing, "{}".
        const Value* list = vm_->findDyn("aSeen");
        return list ? list->string() : "none";
    }

    std::unique_ptr<Machine> vm_;
    Value pair_, doubleTotal_, divideByZero_, recordSeen_, notTwo_;
};

TEST_F(BlockBuiltinsTest, EvalRunsTheBlockOnTheCallingVmWithOneArgument) {
    // Only the second argument reaches the block.
    auto result = callBuiltin(*vm_, "EVAL", {pair_, num(1), num(2)});
    ASSERT_TRUE(result.ok());
    // The block has two parameters: a gets 1, and b stays Nil because the 2 is dropped.
    EXPECT_EQ(result->string(), "{1, Nil}");
    EXPECT_EQ(callBuiltin(*vm_, "EVAL", {pair_})->string(), "{Nil, Nil}");

    // The caller's PRIVATE/PUBLIC variables are the block's.
    vm_->setDyn("nTotal", num(4));
    // nTotal is looked up when the block runs, so the 4 set just above gives 4 * 2 = 8.
    EXPECT_EQ(callBuiltin(*vm_, "EVAL", {doubleTotal_})->asNumber(), 8);
    // A finished block must leave nothing behind on the VM's stack.
    EXPECT_EQ(vm_->stackSize(), 0u);
}

// EVAL wraps a block's error in its own message and returns it as something other than a language
// error. AEVAL, in the next test, hands the same division by zero on unchanged and as a language
// error.
TEST_F(BlockBuiltinsTest, EvalFailuresEndTheRun) {
    struct Case {
        std::vector<Value> args;
        std::string_view message;
    } cases[] = {
        {{num(5)}, "Eval: primeiro argumento deve ser um bloco de código"},
        {{}, "Eval: primeiro argumento deve ser um bloco de código"},
        {{divideByZero_}, "Eval: erro ao executar bloco: division by zero"},
    };
    for (const Case& c : cases) {
        auto result = callBuiltin(*vm_, "EVAL", c.args);
        ASSERT_FALSE(result.ok()) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_FALSE(isLanguageError(result.error())) << c.message;
    }
    // The failed calls must also unwind: a frame or stack value left over from the block would
    // still be there for the next call on this VM.
    EXPECT_EQ(vm_->stackSize(), 0u);
    EXPECT_TRUE(vm_->frames().empty());
}

TEST_F(BlockBuiltinsTest, AevalPassesTheBlocksErrorOnAndStopsThere) {
    vm_->setDyn("aSeen", runtime::newArray());
    auto result = callBuiltin(*vm_, "AEVAL", {runtime::newArray({num(1), num(2)}), divideByZero_});
    ASSERT_FALSE(result.ok());
    ASSERT_TRUE(isLanguageError(result.error()));
    EXPECT_EQ(result.error().message(), "division by zero");
    EXPECT_TRUE(vm_->frames().empty());

    // One argument is wrong at a time: first a text in place of the array, then a text in place of
    // the block.
    for (auto args : {std::vector<Value>{str("x"), pair_}, std::vector<Value>{runtime::newArray(), str("x")}}) {
        auto refused = callBuiltin(*vm_, "AEVAL", args);
        ASSERT_FALSE(refused.ok());
        EXPECT_FALSE(isLanguageError(refused.error())) << refused.error().message();
    }
}

TEST_F(BlockBuiltinsTest, DbEvalWalksTheCurrentWorkArea) {
    const Value nil;
    struct Case {
        const char* what;
        // The places are: for condition, while condition, next count, record number, rest flag. A
        // nil fills a place that the case leaves out, so {nil, nil, num(2)} sets only the next
        // count.
        std::vector<Value> args;  // after the action block
        // Without a true rest flag the walk begins at the top wherever the cursor stands: starting
        // at 3 still sees {1, 2, 3}. With the flag, starting at 2 sees {2, 3}.
        int64_t startAt;          // where the cursor stands before the call
        std::string_view seen;
    } cases[] = {
        {"every record", {}, 3, "{1, 2, 3}"},
        {"next 2", {nil, nil, num(2)}, 1, "{1, 2}"},
        {"next 0 means all", {nil, nil, num(0)}, 1, "{1, 2, 3}"},
        {"next below 0 means all", {nil, nil, num(-1)}, 1, "{1, 2, 3}"},
        {"rest from the current record", {nil, nil, nil, nil, Value::logical(true)}, 2, "{2, 3}"},
        {"rest is the truth of its value", {nil, nil, nil, nil, num(0)}, 2, "{1, 2, 3}"},
        {"for skips record 2", {notTwo_}, 1, "{1, 3}"},
        {"a false while skips, not stops", {nil, notTwo_}, 1, "{1, 3}"},
        {"next counts processed records", {notTwo_, nil, num(2)}, 1, "{1, 3}"},
        {"a condition that is no block passes", {Value::logical(false), num(0)}, 1, "{1, 2, 3}"},
        {"record 1 is the first", {nil, nil, nil, num(1)}, 3, "{1}"},
        {"record 2 is never reached", {nil, nil, nil, num(2)}, 1, "{}"},
        {"the record number is truncated", {nil, nil, nil, num(1.9)}, 2, "{1}"},
    };
    for (const Case& c : cases) {
        // A walk moves the cursor and fills aSeen, so each case needs a new engine and a new list.
        auto engine = std::make_shared<TableEngine>(3);
        engine->moveTo(c.startAt);
        vm_->setDBEngine(engine);
        vm_->setDyn("aSeen", runtime::newArray());
        std::vector<Value> args{recordSeen_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = callBuiltin(*vm_, "DBEVAL", args);
        ASSERT_TRUE(result.ok()) << c.what << ": " << result.error().message();
        EXPECT_TRUE(result->isNil()) << c.what;
        // The list shows which records ran the action. With the for block and a next count of 2,
        // record 1 is counted, record 2 is filtered out without being counted, and record 3 is the
        // second, which gives {1, 3}.
        EXPECT_EQ(seen(), c.seen) << c.what;
    }
}

TEST_F(BlockBuiltinsTest, DbEvalEndsAtEndOfFileAndPassesErrorsOn) {
    auto engine = std::make_shared<TableEngine>(3);
    vm_->setDBEngine(engine);
    vm_->setDyn("aSeen", runtime::newArray());
    ASSERT_TRUE(callBuiltin(*vm_, "DBEVAL", {recordSeen_}).ok());
    EXPECT_TRUE(engine->eof());

    // No cap on the number of records walked.
    auto big = std::make_shared<TableEngine>(150'000);
    vm_->setDBEngine(big);
    // The action used for the long walk multiplies nTotal, so the variable must hold a number
    // first. It also keeps aSeen from growing with each record.
    vm_->setDyn("nTotal", num(0));
    ASSERT_TRUE(callBuiltin(*vm_, "DBEVAL", {doubleTotal_}).ok());
    EXPECT_TRUE(big->eof());

    // An error of the action or of a condition reaches the program.
    for (auto args : {std::vector<Value>{divideByZero_}, std::vector<Value>{recordSeen_, divideByZero_},
                      std::vector<Value>{recordSeen_, Value(), divideByZero_}}) {
        // The failing call may leave its cursor anywhere, so each case starts with a new table.
        vm_->setDBEngine(std::make_shared<TableEngine>(3));
        auto result = callBuiltin(*vm_, "DBEVAL", args);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(isLanguageError(result.error()));
        EXPECT_EQ(result.error().message(), "division by zero");
    }
    EXPECT_TRUE(vm_->frames().empty());
    EXPECT_EQ(vm_->stackSize(), 0u);
}

// No engine is set on the VM. DBEVAL then succeeds with Nil and never runs the action, so the list
// stays "{}", but it still refuses a first argument that is not a block.
TEST_F(BlockBuiltinsTest, DbEvalWithoutAWorkAreaEngine) {
    vm_->setDyn("aSeen", runtime::newArray());
    auto result = callBuiltin(*vm_, "DBEVAL", {recordSeen_});
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->isNil());
    EXPECT_EQ(seen(), "{}");

    auto refused = callBuiltin(*vm_, "DBEVAL", {str("x")});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "DBEval: primeiro argumento deve ser um bloco de código");
    EXPECT_FALSE(isLanguageError(refused.error()));
}

TEST_F(BlockBuiltinsTest, GetCbSourceNamesTheHiddenFunction) {
    // The number follows the block's place in the program: pair_ is the first, 0, and notTwo_ is
    // the fifth, 4.
    EXPECT_EQ(callBuiltin(*vm_, "GETCBSOURCE", {pair_})->stringView(), "__codeblock_0");
    EXPECT_EQ(callBuiltin(*vm_, "GETCBSOURCE", {notTwo_})->stringView(), "__codeblock_4");
    auto refused = callBuiltin(*vm_, "GETCBSOURCE", {});
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(isLanguageError(refused.error()));
}

TEST_F(BlockBuiltinsTest, TypeLooksAtTheCurrentWorkAreaFirst) {
    // The variables share the fields' names but hold text, while the ID field holds a number. The
    // answer therefore tells which source was used: C for the variable, N for the field.
    vm_->setDyn("ID", str("x"));
    vm_->setDyn("BROKEN", str("x"));
    vm_->setDyn("OTHER", num(1));
    vm_->setDBEngine(std::make_shared<TableEngine>(3));
    // Without a current alias the work area is not consulted.
    EXPECT_EQ(callBuiltin(*vm_, "TYPE", {str("ID")})->stringView(), "C");

    // From here on the same engine is consulted, and the same text ID changes its answer from C to
    // N.
    vm_->setCurrentAlias("SA1");
    struct Case {
        std::string_view name, type;
    } cases[] = {
        {"ID", "N"},      // the field wins over the variable
        {" id ", "N"},    // the engine matches field names without regard to case
        {"BROKEN", "U"},  // a field that cannot be read
        {"OTHER", "N"},   // no such field: the variable
        {"other", "U"},
    };
    // BROKEN shows that a field which exists but fails does not fall back to the variable of that
    // name. For "other" there is no field, and variable names must match exactly, so OTHER is not
    // found.
    for (const Case& c : cases) EXPECT_EQ(callBuiltin(*vm_, "TYPE", {str(c.name)})->stringView(), c.type) << c.name;
}

}  // namespace
}  // namespace morlac::vm
