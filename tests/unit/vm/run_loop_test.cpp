// Run loop, instructions of values, variables, blocks and control flow,
// operators, handlers and unwinding.
#include <gtest/gtest.h>

#include "vm_assembler.h"

namespace morlac::vm::testing {
namespace {

using O = Opcode;

// A run's value is whatever lies on top of the stack at HALT. An empty stack is no error there:
// the run succeeds with Nil.
TEST(RunLoop, ResultIsTopOfStackOrNil) {
    Assembler empty;
    empty.emit(O::HALT);
    RunResult r = run(empty.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.value.isNil());

    Assembler value;
    value.pushNumber(42);
    value.emit(O::HALT);
    r = run(value.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value.string(), "42");
}

// Operand kinds: "n:<number>", "s:<text>", "T", "F", "NIL".
void pushOperand(Assembler& a, const std::string& operand) {
    // The search from position 0 makes "n:" a prefix test. Whatever matches no earlier branch is
    // taken as text with its first two characters cut off, unchecked, so a new case must keep the
    // "s:" prefix. A later colon stays: "s:Total: " pushes "Total: ".
    if (operand == "T") a.emit(O::TRUE);
    else if (operand == "F") a.emit(O::FALSE);
    else if (operand == "NIL") a.emit(O::NIL);
    else if (operand.rfind("n:", 0) == 0) a.pushNumber(std::stod(operand.substr(2)));
    else a.pushString(operand.substr(2));
}

// Each case runs as a program of its own, and results are compared as text, so a number 2 and a
// text "2" would both pass as "2".
TEST(Operators, BuiltInKinds) {
    struct Case {
        Opcode op;
        std::string left, right, expected;
    };
    // The rows fix how kinds mix. "10" - 3 reads the text as a number, while "abc" counts as 0 and
    // .T. as 1. MOD cuts its operands to whole numbers first (7.9 and 2.9 give 7 % 2 = 1) and its
    // result takes the left operand's sign (-7 % 3 = -1). EQ does not convert, so 1 and "1"
    // differ, but LT compares 10 with "9" as numbers: as texts, "10" would come first.
    const Case cases[] = {
        {O::ADD, "s:Total: ", "n:5", "Total: 5"},
        {O::ADD, "n:5", "s:x", "5x"},
        {O::ADD, "s:a", "NIL", "aNil"},
        {O::ADD, "s:x", "n:1.5", "x1.5"},
        {O::ADD, "n:1", "T", "2"},
        {O::SUB, "s:10", "n:3", "7"},
        {O::MUL, "s:abc", "n:2", "0"},
        {O::DIV, "n:7", "n:2", "3.5"},
        {O::POW, "n:2", "n:10", "1024"},
        {O::MOD, "n:-7", "n:3", "-1"},
        {O::MOD, "n:7", "n:-3", "1"},
        {O::MOD, "n:7.9", "n:2.9", "1"},
        {O::EQ, "s:abc", "s:abc", ".T."},
        {O::EQ, "s:abc", "s:ab", ".F."},
        {O::EQ, "n:1", "s:1", ".F."},
        {O::EQ, "NIL", "NIL", ".T."},
        {O::NEQ, "n:1", "n:2", ".T."},
        {O::LT, "s:B", "s:a", ".T."},
        {O::LT, "s:ab", "s:abc", ".T."},
        {O::LT, "n:10", "s:9", ".F."},
        {O::LT, "NIL", "n:1", ".T."},
        {O::LTE, "s:x", "s:x", ".T."},
        {O::GTE, "n:1", "n:2", ".F."},
        {O::AND, "T", "F", ".F."},
        {O::OR, "F", "T", ".T."},
        {O::DOLLAR, "s:bc", "s:abcd", ".T."},
        {O::DOLLAR, "s:abcd", "s:bc", ".F."},
        {O::DOLLAR, "n:1", "s:1", ".F."},
        {O::CONCAT, "n:1", "s:a", "1a"},
    };
    for (const Case& c : cases) {
        Assembler a;
        // The left operand goes first and so lies under the right one; swapped, SUB, DIV, POW, MOD
        // and the ordered comparisons would work the wrong way round.
        pushOperand(a, c.left);
        pushOperand(a, c.right);
        a.emit(c.op);
        a.emit(O::HALT);
        RunResult r = run(a.bc);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.value.string(), c.expected)
            << compiler::opcodeName(c.op) << " " << c.left << " " << c.right;
    }
}

// The three results stay on the stack until OUT takes them together, so they print in the order
// they were made.
TEST(Operators, NegAndNotAndNaNOrdering) {
    Assembler a;
    a.pushString("5");
    a.emit(O::NEG);
    a.emit(O::NUMBER, a.number(0));
    // Zero negated must print as "0", not as the "-0" that floating point negation gives.
    a.emit(O::NEG);
    a.pushString("");
    a.emit(O::NOT);
    a.callNative("OUT", 3);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "-5 0 .T.\n");
}

// Both errors must reach the handler as an object with properties, which are read here under names
// in mixed letter case.
TEST(Operators, DivisionAndModuloByZeroAreCatchable) {
    for (Opcode op : {O::DIV, O::MOD}) {
        Assembler a;
        a.bc.numGlobals = 1;
        // The handler's address is not known yet, so 0 stands in until the patch below. The next
        // operand is the slot that receives the error, here global 0.
        size_t tryAt = a.emit(O::TRY_BEGIN, 0, 0, "e");
        a.pushNumber(1);
        // MOD gets 0.5 rather than 0: cut to a whole number it is 0, so the error must come from
        // the cut divisor and not from the one written.
        a.pushNumber(op == O::DIV ? 0 : 0.5);
        a.emit(op);
        a.emit(O::POP);
        a.emit(O::TRY_END);
        // Passes over the handler when nothing was raised. The output would then be empty and the
        // comparison at the end would fail.
        size_t jump = a.emit(O::JUMP);
        a.patch(tryAt, a.here());
        a.emit(O::CATCH, 0, 0, "e");
        a.emit(O::LOAD_GLOBAL, 0);
        a.emit(O::GET_PROP, 0, 0, "description");
        a.emit(O::LOAD_GLOBAL, 0);
        a.emit(O::GET_PROP, 0, 0, "Severity");
        a.callNative("OUT", 2);
        a.emit(O::POP);
        a.patch(jump, a.here());
        a.emit(O::HALT);
        RunResult r = run(a.bc);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.output, op == O::DIV ? "division by zero ERROR\n" : "modulo by zero ERROR\n");
    }
}

// With no handler open, THROW ends the run as a failure whose message is the thrown text itself.
TEST(Handlers, UncaughtThrowEndsRunWithDescription) {
    Assembler a;
    a.pushString("boom");
    a.emit(O::THROW);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, "boom");
}

// A handler takes language errors, such as those of THROW. An unknown function, or a built-in that
// hands back an ordinary error, ends the run even inside a TRY; the empty output shows that the
// handler's code did not run.
TEST(Handlers, OrdinaryErrorsAreNotCaught) {
    for (std::string name : {"NOPE", "FAIL"}) {
        Assembler a;
        // Slot -1 means that the handler keeps the error in no variable.
        size_t tryAt = a.emit(O::TRY_BEGIN, 0, -1);
        a.pushString("ordinary");
        a.callNative(name, 1);
        a.emit(O::TRY_END);
        a.patch(tryAt, a.here());
        a.pushString("caught");
        a.callNative("OUT", 1);
        a.emit(O::HALT);
        RunResult r = run(a.bc);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error, name == "NOPE" ? "unknown function: NOPE" : "ordinary");
        EXPECT_EQ(r.output, "");
    }
}

// Two things must be undone when the throw leaves F: the stack goes back to its height at
// TRY_BEGIN, and the private X of F gives way to the caller's. Without the first, OUT would print
// the Nil in place of 99; without the second, it would print "inner".
TEST(Handlers, ThrowInCalledFunctionUnwindsAndRestoresPrivates) {
    Assembler a;
    a.pushString("outer");
    a.emit(O::STORE_DYN, 0, 0, "X");
    a.pushNumber(99);  // left on the stack: the handler's height keeps it
    // The stack holds one value here, the 99. That height is what the catch cuts back to.
    size_t tryAt = a.emit(O::TRY_BEGIN, 0, -1);
    a.emit(O::NIL);    // half-built expression cut away by the catch
    a.emit(O::CALL_FUNC, 0, 0, "F");
    a.emit(O::POP);
    a.emit(O::TRY_END);
    size_t jump = a.emit(O::JUMP);
    a.patch(tryAt, a.here());
    a.emit(O::LOAD_DYN, 0, 0, "X");
    // Takes two values although the handler pushed just one: the other is the 99 from before the
    // TRY.
    a.callNative("OUT", 2);
    a.emit(O::POP);
    a.patch(jump, a.here());
    a.emit(O::HALT);

    // Code emitted from here on belongs to F; the HALT above keeps the main program from running
    // into it.
    a.function("F", {}, 0);
    // Hides the caller's X, so the store of "inner" below goes to F's own variable and not to the
    // one holding "outer".
    a.emit(O::DECL_DYN, 0, 0, "X");
    a.pushString("inner");
    a.emit(O::STORE_DYN, 0, 0, "X");
    a.pushString("bad");
    a.emit(O::THROW);
    a.emit(O::RETURN);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "99 outer\n");
}

TEST(Handlers, ThrowOfValuesAndErrorClassObjects) {
    // THROW of Nil gives the description "Nil"; an ErrorClass object in any
    // letter case gives its DESCRIPTION and GENCODE.
    Assembler a;
    a.bc.numGlobals = 1;
    size_t tryAt = a.emit(O::TRY_BEGIN, 0, 0, "e");
    // The class is named in lower case on purpose, and the properties below are written and read
    // in differing letter cases.
    a.emit(O::NEW_INSTANCE, 0, 0, "errorclass");
    a.emit(O::STORE_GLOBAL, 0);
    // SET_PROP finds the object on top of the stack and the value under it, so the value is pushed
    // first.
    a.pushString("custom");
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::SET_PROP, 0, 0, "Description");
    // The fraction shows that the code is kept as a whole number: 12.7 is read back as 12.
    a.pushNumber(12.7);
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::SET_PROP, 0, 0, "genCode");
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::THROW);
    a.emit(O::TRY_END);
    a.patch(tryAt, a.here());
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::GET_PROP, 0, 0, "DESCRIPTION");
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::GET_PROP, 0, 0, "GENCODE");
    a.emit(O::LOAD_GLOBAL, 0);
    // Nothing in this program set this property, and reading it gives Nil rather than an error.
    a.emit(O::GET_PROP, 0, 0, "stack");
    a.callNative("OUT", 3);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "custom 12 Nil\n");
}

// Entering a handler closes it. The throw of "second" therefore goes to the outer handler; were
// the inner one still open, it would catch its own error again and again. No TRY_END is needed, as
// both protected stretches end in a THROW.
TEST(Handlers, ErrorInsideCatchGoesToEnclosingHandler) {
    Assembler a;
    size_t outer = a.emit(O::TRY_BEGIN, 0, -1);
    size_t inner = a.emit(O::TRY_BEGIN, 0, -1);
    a.pushString("first");
    a.emit(O::THROW);
    a.patch(inner, a.here());
    a.pushString("second");
    a.emit(O::THROW);
    a.patch(outer, a.here());
    a.pushString("outer caught");
    a.callNative("OUT", 1);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "outer caught\n");
}

// An error that a built-in raises as a language error is caught just like one from THROW.
TEST(Handlers, BuiltInLanguageErrorIsCaught) {
    Assembler a;
    a.bc.numGlobals = 1;
    // The error lands in global 0 although no CATCH instruction follows, so these operands alone
    // name the variable. Printed as a value, the error shows its description.
    size_t tryAt = a.emit(O::TRY_BEGIN, 0, 0, "e");
    a.pushString("from native");
    a.callNative("raise", 1);
    a.emit(O::TRY_END);
    a.patch(tryAt, a.here());
    a.emit(O::LOAD_GLOBAL, 0);
    a.callNative("OUT", 1);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "from native\n");
}

// The limit is inclusive: the 10000th value still fits, and HALT needs no room of its own. The
// next push ends the run with an error.
TEST(Stack, TenThousandValuesFitAndOneMoreOverflows) {
    for (int count : {10000, 10001}) {
        Assembler a;
        for (int i = 0; i < count; ++i) a.emit(O::NIL);
        a.emit(O::HALT);
        RunResult r = run(a.bc);
        if (count == 10000) {
            EXPECT_TRUE(r.ok) << r.error;
        } else {
            ASSERT_FALSE(r.ok);
            EXPECT_EQ(r.error, "stack overflow: maximum stack size (10000) exceeded");
        }
    }
}

TEST(Stack, PopOnEmptyStackYieldsNil) {
    // JUMP_IF_FALSE on an empty stack jumps; POP, SWAP and DUP never fail.
    Assembler a;
    // Nothing has been pushed yet, so both instructions work on an empty stack. The condition
    // after them then reads as Nil, which counts as false, and the jump is taken.
    a.emit(O::POP);
    a.emit(O::SWAP);
    size_t jump = a.emit(O::JUMP_IF_FALSE);
    a.pushString("not jumped");
    a.callNative("OUT", 1);
    a.patch(jump, a.here());
    a.emit(O::DUP);
    a.callNative("OUT", 1);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "Nil\n");
}

// The main program's frame has numGlobals slots, here just slot 0. Slot 1 therefore does not
// exist: the store is dropped without touching slot 0, and the load gives Nil. Self is Nil too, as
// no method is running.
TEST(Slots, OutOfRangeSlotsReadNilAndDropStores) {
    Assembler a;
    a.bc.numGlobals = 1;
    a.pushNumber(1);
    a.emit(O::STORE_GLOBAL, 0);
    a.pushNumber(2);
    a.emit(O::STORE_LOCAL, 1);  // one past the frame's slots
    a.emit(O::LOAD_LOCAL, 1);
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::LOAD_SELF);
    a.callNative("OUT", 3);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "Nil 1 Nil\n");
}

// F leaves each kind of variable behind in its own way: P gets back "before", Q had no earlier
// value and reads Nil, PUB keeps 3, and FREE, assigned without a declaration, lives on with 4.
TEST(Dynamic, PrivateRestoredPublicKeptUndeclaredCreated) {
    Assembler a;
    a.pushString("before");
    a.emit(O::STORE_DYN, 0, 0, "P");
    a.emit(O::CALL_FUNC, 0, 0, "F");
    a.emit(O::POP);
    a.emit(O::LOAD_DYN, 0, 0, "P");
    a.emit(O::LOAD_DYN, 0, 0, "Q");
    a.emit(O::LOAD_DYN, 0, 0, "PUB");
    a.emit(O::LOAD_DYN, 0, 0, "FREE");
    a.emit(O::LOAD_DYN, 0, 0, "p");  // names are exact
    a.callNative("OUT", 5);
    a.emit(O::HALT);

    a.function("F", {}, 0);
    a.emit(O::DECL_DYN, 0, 0, "P");
    a.emit(O::DECL_DYN, 0, 0, "Q");
    // The operand 1 declares a public variable; the 0 of the two lines above declares privates,
    // which end with F.
    a.emit(O::DECL_DYN, 1, 0, "PUB");
    a.pushNumber(1);
    a.emit(O::STORE_DYN, 0, 0, "P");
    a.pushNumber(2);
    a.emit(O::STORE_DYN, 0, 0, "Q");
    a.pushNumber(3);
    a.emit(O::STORE_DYN, 0, 0, "PUB");
    a.pushNumber(4);
    a.emit(O::STORE_DYN, 0, 0, "FREE");
    a.emit(O::RETURN);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "before Nil 3 4 Nil\n");
}

// MakeCounter(): n := 0; b := {|| n := n + 1}; n := 10; RETURN b
void emitCounterProgram(Assembler& a) {
    // The block is evaluated twice, both times after MakeCounter has returned, so n must live on
    // outside its frame.
    a.bc.numGlobals = 1;
    a.emit(O::CALL_FUNC, 0, 0, "MakeCounter");
    a.emit(O::STORE_GLOBAL, 0);
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::EVAL_CODEBLOCK, 0, 0);
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::EVAL_CODEBLOCK, 0, 0);
    a.callNative("OUT", 2);
    a.emit(O::HALT);

    // Two slots: n is slot 0 and b is slot 1.
    a.function("MakeCounter", {}, 2);
    a.pushNumber(0);
    a.emit(O::STORE_LOCAL, 0);
    // The block is made while n is still 0, and n becomes 10 only afterwards. The block must share
    // the variable, not copy its value: a copy would count 1, 2 instead of 11, 12.
    a.emit(O::NEW_CODEBLOCK, 0, 0, "__codeblock_0");
    a.emit(O::STORE_LOCAL, 1);
    a.pushNumber(10);
    a.emit(O::STORE_LOCAL, 0);
    a.emit(O::LOAD_LOCAL, 1);
    a.emit(O::RETURN_VALUE);

    // A block's slot 0 is its "self", so a block without parameters still has one slot.
    compiler::FunctionInfo& block = a.function("__codeblock_0", {"self"}, 1);
    // Captured variable 0 is slot 0 of the frame that makes the block, here n.
    block.upvals.push_back({compiler::UpvalDesc::FromSlot, 0});
    a.emit(O::LOAD_UPVAL, 0);
    a.pushNumber(1);
    a.emit(O::ADD);
    // The store takes one value off the stack; the duplicate remains as the block's result.
    a.emit(O::DUP);
    a.emit(O::STORE_UPVAL, 0);
    a.emit(O::RETURN_VALUE);
}

// n is 10 when MakeCounter returns. The first evaluation gives 11 and the second 12, so the
// captured variable also keeps its value from one call to the next.
TEST(CodeBlocks, CapturedLocalOutlivesItsFrame) {
    Assembler a;
    emitCounterProgram(a);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "11 12\n");
}

// Both printed values must be 5: the first is the outer block's own reading of x, the second the
// top level's slot. A copy made at either capture would leave a 1.
TEST(CodeBlocks, InnerBlockSharesOuterBlocksCell) {
    // x := 1 at top level; outer := {|| Eval({|| x := 5}), x}; Eval(outer), x
    Assembler a;
    a.bc.numGlobals = 1;
    a.pushNumber(1);
    a.emit(O::STORE_GLOBAL, 0);
    a.emit(O::NEW_CODEBLOCK, 0, 0, "__codeblock_0");
    a.emit(O::EVAL_CODEBLOCK, 0, 0);
    a.emit(O::LOAD_GLOBAL, 0);
    a.callNative("OUT", 2);
    a.emit(O::HALT);

    compiler::FunctionInfo& outer = a.function("__codeblock_0", {"self"}, 1);
    outer.upvals.push_back({compiler::UpvalDesc::FromSlot, 0});
    a.emit(O::NEW_CODEBLOCK, 0, 0, "__codeblock_1");
    a.emit(O::EVAL_CODEBLOCK, 0, 0);
    // Drops the inner block's Nil, so that the value returned is x, read after the inner block
    // changed it.
    a.emit(O::POP);
    a.emit(O::LOAD_UPVAL, 0);
    a.emit(O::RETURN_VALUE);

    compiler::FunctionInfo& inner = a.function("__codeblock_1", {"self"}, 1);
    // The inner block takes the outer block's captured variable 0. FromSlot would name the outer
    // block's slot 0 instead, which is its "self".
    inner.upvals.push_back({compiler::UpvalDesc::FromCapture, 0});
    a.pushNumber(5);
    a.emit(O::STORE_UPVAL, 0);
    a.emit(O::NIL);
    a.emit(O::RETURN_VALUE);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "5 5\n");
}

TEST(CodeBlocks, BlockStoredInItsOwnCapturedVariableIsReleased) {
    // F(): LOCAL b; b := {|| b}; RETURN Eval(b) == b. The block and the cell
    // hold each other; ending the frame cuts the cycle (the sanitizer builds
    // report a leak otherwise). The same at top level when the VM goes away.
    Assembler a;
    a.bc.numGlobals = 1;
    a.emit(O::CALL_FUNC, 0, 0, "F");
    // Made while the result of F still lies on the stack. That result, under the new block, is
    // what OUT prints once the store has taken the block away.
    a.emit(O::NEW_CODEBLOCK, 0, 0, "__codeblock_0");
    a.emit(O::STORE_GLOBAL, 0);
    a.callNative("OUT", 1);
    a.emit(O::HALT);

    a.function("F", {}, 1);
    a.emit(O::NEW_CODEBLOCK, 0, 0, "__codeblock_0");
    a.emit(O::STORE_LOCAL, 0);
    a.emit(O::LOAD_LOCAL, 0);
    a.emit(O::EVAL_CODEBLOCK, 0, 0);
    a.emit(O::LOAD_LOCAL, 0);
    a.emit(O::EQ);
    a.emit(O::RETURN_VALUE);

    // Both the main program and F make a block of this function. Captured variable 0 is slot 0 of
    // whichever frame makes it: global 0 in one, b in the other.
    compiler::FunctionInfo& block = a.function("__codeblock_0", {"self"}, 1);
    block.upvals.push_back({compiler::UpvalDesc::FromSlot, 0});
    a.emit(O::LOAD_UPVAL, 0);
    a.emit(O::RETURN_VALUE);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, ".T.\n");
}

// The block has one parameter and gets two arguments, so "second" is dropped. Evaluating the
// number 7 gives Nil and no error.
TEST(CodeBlocks, ArgumentsBeyondParametersAreDroppedAndNonBlockGivesNil) {
    Assembler a;
    a.emit(O::NEW_CODEBLOCK, 0, 1, "__codeblock_0");
    a.pushString("first");
    a.pushString("second");
    // The last operand counts the arguments; the block itself lies under them on the stack.
    a.emit(O::EVAL_CODEBLOCK, 0, 2);
    a.pushNumber(7);  // not a block
    a.pushNumber(1);
    a.emit(O::EVAL_CODEBLOCK, 0, 1);
    a.callNative("OUT", 2);
    a.emit(O::HALT);

    a.function("__codeblock_0", {"self", "x"}, 2);
    a.emit(O::LOAD_LOCAL, 1);
    a.emit(O::RETURN_VALUE);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "first Nil\n");
}

// The name of a block's function is looked up while the program runs, and a missing one ends the
// run with an error that names it.
TEST(CodeBlocks, MissingBlockFunctionFails) {
    Assembler a;
    a.emit(O::NEW_CODEBLOCK, 0, 0, "__codeblock_9");
    a.emit(O::EVAL_CODEBLOCK, 0, 0);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, "codeblock function __codeblock_9 not found");
}

TEST(ControlFlow, ForLoopCompare) {
    struct Case {
        double counter, limit, step;
        bool expected;
    };
    // The step's sign chooses the comparison: counter <= limit going up, counter >= limit going
    // down. So 0 to 1 by -1 stops at once, while 1 to 1 by -1 runs. A step of 0 is not taken as
    // downward: 3 >= 1 would hold, but the answer is false.
    const Case cases[] = {{5, 5, 1, true}, {6, 5, 1, false}, {0, 1, -1, false}, {1, 1, -1, true}, {3, 1, 0, false}};
    for (const Case& c : cases) {
        Assembler a;
        a.pushNumber(c.counter);
        a.pushNumber(c.limit);
        a.pushNumber(c.step);
        a.emit(O::FORLOOP_CMP);
        a.emit(O::HALT);
        RunResult r = run(a.bc);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.value.isTruthy(), c.expected) << c.counter << " " << c.limit << " " << c.step;
    }
}

TEST(ControlFlow, CountingLoop) {
    // FOR i := 1 TO 5: sum += i
    Assembler a;
    // Global 0 is the counter and global 1 the sum. The body runs for 1 to 5, giving 1 + 2 + 3 + 4
    // + 5 = 15, and the test fails at 6.
    a.bc.numGlobals = 2;
    a.pushNumber(0);
    a.emit(O::STORE_GLOBAL, 1);
    a.pushNumber(1);
    a.emit(O::STORE_GLOBAL, 0);
    // The back jump can name this address directly, as it is already known; the exit lies ahead
    // and has to be patched.
    size_t top = a.here();
    a.emit(O::LOAD_GLOBAL, 0);
    a.pushNumber(5);
    a.pushNumber(1);
    a.emit(O::FORLOOP_CMP);
    size_t exit = a.emit(O::JUMP_IF_FALSE);
    a.emit(O::LOAD_GLOBAL, 1);
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::ADD);
    a.emit(O::STORE_GLOBAL, 1);
    a.emit(O::LOAD_GLOBAL, 0);
    a.pushNumber(1);
    a.emit(O::ADD);
    a.emit(O::STORE_GLOBAL, 0);
    a.emit(O::JUMP, int64_t(top));
    a.patch(exit, a.here());
    a.emit(O::LOAD_GLOBAL, 1);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value.string(), "15");
}

TEST(ControlFlow, FusedSequencesKeepTheirMeaningForAnyOperands) {
    // Sequences the loop runs fused when the operands are numbers: a FOR
    // test, an increment and a binary operator, here with a text, a captured
    // variable and a jump into the middle of a sequence.
    Assembler a;
    a.bc.numGlobals = 2;
    // A text counter lets the loop test pass as a number (3 <= 5), while ADD with the same text
    // joins: "3" + 1 prints "31".
    a.pushString("3");
    a.emit(O::STORE_GLOBAL, 0);
    a.emit(O::LOAD_GLOBAL, 0);  // FOR test with a text counter: "3" <= 5
    a.pushNumber(5);
    a.pushNumber(1);
    a.emit(O::FORLOOP_CMP);
    size_t skip = a.emit(O::JUMP_IF_FALSE);
    a.emit(O::LOAD_GLOBAL, 0);  // binary with a text: "3" + 1
    a.pushNumber(1);
    a.emit(O::ADD);
    a.callNative("OUT", 1);
    // Leaves the stack empty for what follows. The last OUT asks for two values and must find just
    // the product.
    a.emit(O::POP);
    a.patch(skip, a.here());
    a.pushNumber(10);
    a.emit(O::STORE_GLOBAL, 1);
    a.emit(O::NEW_CODEBLOCK, 0, 0, "__codeblock_0");  // captures slot 1
    a.emit(O::POP);
    // The slot is captured now, so this reads and writes the shared variable: 10 + 5 = 15.
    a.emit(O::LOAD_GLOBAL, 1);  // increment of a captured slot
    a.pushNumber(5);
    a.emit(O::ADD);
    a.emit(O::STORE_GLOBAL, 1);
    size_t jump = a.emit(O::JUMP);
    size_t middle = a.here();
    a.emit(O::LOAD_GLOBAL, 1);  // entered at its second instruction below
    a.pushNumber(100);
    a.emit(O::MUL);
    a.callNative("OUT", 2);
    a.emit(O::HALT);
    a.patch(jump, a.here());
    // Loads the left operand here, then enters the sequence behind its own load. Only 100 and MUL
    // are left to run: 15 * 100 = 1500. Starting at the first instruction instead would load the
    // 15 twice.
    a.emit(O::LOAD_GLOBAL, 1);
    a.emit(O::JUMP, int64_t(middle + 1));

    compiler::FunctionInfo& block = a.function("__codeblock_0", {"self"}, 1);
    block.upvals.push_back({compiler::UpvalDesc::FromSlot, 1});
    a.emit(O::LOAD_UPVAL, 0);
    a.emit(O::RETURN_VALUE);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    // OUT gets one value (the product; the Nil is the missing first one).
    EXPECT_EQ(r.output, "31\nNil 1500\n");
}

TEST(ControlFlow, SequencesWithOperandsOutOfRangeRunInstructionByInstruction) {
    // Bytecode from a file may name constants, slots and jump targets that
    // do not exist: such a sequence is not fused, and each instruction keeps
    // its own checks (a missing constant pushes nothing, a missing slot reads
    // Nil, a jump beyond the code ends it).
    struct Case {
        const char* what;
        void (*build)(Assembler&);
        const char* output;
    };
    // Each sequence runs with 5 in global 0, and a final OUT prints 7 if the code after it is
    // reached. An empty expected output therefore means that the jump ended the run, and did so
    // without an error.
    const Case cases[] = {
        {"loop test jumping beyond the code",
         [](Assembler& a) {
             // The test is 5 <= 1, which is false, so the jump to 999 is really taken.
             a.emit(O::LOAD_GLOBAL, 0);
             a.pushNumber(1);
             a.pushNumber(1);
             a.emit(O::FORLOOP_CMP);
             a.emit(O::JUMP_IF_FALSE, 999);
         },
         ""},
        {"comparison jumping before the code",
         [](Assembler& a) {
             // 5 > 9 is false, so the jump is taken, to an address before the first instruction.
             a.emit(O::LOAD_GLOBAL, 0);
             a.pushNumber(9);
             a.emit(O::GT);
             a.emit(O::JUMP_IF_FALSE, -3);
         },
         ""},
        {"increment by a missing constant",
         [](Assembler& a) {
             a.emit(O::LOAD_GLOBAL, 0);
             a.emit(O::NUMBER, 99);  // no value: the ADD below finds one operand
             a.pushNumber(2);
             // With the constant missing, MUL takes the 5 and the 2 and gives 10. ADD then has
             // that one operand left, and the 10 comes through unchanged.
             a.emit(O::MUL);
             a.emit(O::ADD);
             a.emit(O::STORE_GLOBAL, 0);
             a.emit(O::LOAD_GLOBAL, 0);
             a.callNative("OUT", 1);
         },
         "10\n7\n"},
        {"slot beyond the frame",
         [](Assembler& a) {
             // The missing slot serves first as an operand (Nil == 5 is false) and then as the
             // index into a value that is no array, which gives Nil.
             a.emit(O::LOAD_GLOBAL, 50);
             a.emit(O::LOAD_GLOBAL, 0);
             a.emit(O::EQ);
             a.emit(O::LOAD_GLOBAL, 0);
             a.emit(O::LOAD_GLOBAL, 50);
             a.emit(O::ARRAY_GET);
             a.callNative("OUT", 2);
         },
         ".F. Nil\n7\n"},
    };
    for (const Case& c : cases) {
        Assembler a;
        a.bc.numGlobals = 1;
        a.pushNumber(5);
        a.emit(O::STORE_GLOBAL, 0);
        c.build(a);
        a.pushNumber(7);
        a.callNative("OUT", 1);
        a.emit(O::HALT);
        RunResult r = run(a.bc);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        EXPECT_EQ(r.output, c.output) << c.what;
    }
}

// These opcodes have names but the run loop does not carry them out. Meeting one ends the run with
// an error that gives its name.
TEST(ControlFlow, UnexecutableOpcodesFail) {
    for (Opcode op : {O::JUMP_IF_FALSE_OR_POP, O::POP_AND_JUMP}) {
        Assembler a;
        a.emit(op);
        a.emit(O::HALT);
        RunResult r = run(a.bc);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error, "unknown opcode: " + std::string(compiler::opcodeName(op)));
    }
}

TEST(Values, DateDefaultIsTheEmptyDateAndConstantsOutOfRangePushNothing) {
    Assembler a;
    // Two dates are printed, this one and that of DATE 99 below, since a date constant out of
    // range also gives the empty date. NUMBER and STRING between them push nothing; a value from
    // either would be printed in place of the first date.
    a.emit(O::DATE, a.number(0));
    a.emit(O::NUMBER, 99);
    a.emit(O::STRING, 99);
    a.emit(O::DATE, 99);
    a.callNative("OUT", 2);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "  /  /       /  /    \n");
}

TEST(Values, ArraysAndObjects) {
    Assembler a;
    a.bc.numGlobals = 2;
    a.pushNumber(10);
    a.pushNumber(20);
    a.pushNumber(30);
    a.emit(O::NEW_ARRAY, 3);
    a.emit(O::STORE_GLOBAL, 0);
    // ARRAY_SET takes its operands in the order value, array, index, with the index on top.
    a.pushNumber(99);  // a[4] := 99 leaves the array alone
    a.emit(O::LOAD_GLOBAL, 0);
    a.pushNumber(4);
    a.emit(O::ARRAY_SET);
    a.pushNumber(21);  // a[2.9] := 21 writes element 2
    a.emit(O::LOAD_GLOBAL, 0);
    a.pushNumber(2.9);
    a.emit(O::ARRAY_SET);
    a.pushString("b");  // JSON literal {"b": 1, "a": 2}
    a.pushNumber(1);
    a.pushString("a");
    a.pushNumber(2);
    // The operand counts pairs, so 2 takes four values off the stack, each key under its value.
    a.emit(O::NEW_OBJECT, 2);
    a.emit(O::STORE_GLOBAL, 1);
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::LOAD_GLOBAL, 0);
    // Elements are counted from 1; reading element 0 gives Nil and no error.
    a.pushNumber(0);
    a.emit(O::ARRAY_GET);
    a.emit(O::LOAD_GLOBAL, 1);
    a.emit(O::GET_PROP, 0, 0, "b");
    a.emit(O::LOAD_GLOBAL, 1);
    // The object was made with a key "a", yet this lookup gives Nil, whereas GET_PROP above finds
    // "b". The two ways to reach a member are not interchangeable.
    a.pushString("a");  // indexing uses the text unchanged
    a.emit(O::ARRAY_GET);
    a.callNative("OUT", 4);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "{10, 21, 30} Nil 1 Nil\n");
}

// The built-in runs the block from within its own call. A result comes back through it (21 * 2 =
// 42), and an error thrown in the block passes out through it to the handler of the program that
// called it.
TEST(NestedEvaluation, BuiltInEvaluatesBlockAndErrorsPropagate) {
    // EVALB({|x| x * 2}, 21) and EVALB of a block that raises, inside TRY.
    Assembler a;
    a.bc.numGlobals = 1;
    a.emit(O::NEW_CODEBLOCK, 0, 1, "__codeblock_0");
    a.pushNumber(21);
    a.callNative("EVALB", 2);
    a.callNative("OUT", 1);
    a.emit(O::POP);
    size_t tryAt = a.emit(O::TRY_BEGIN, 0, 0, "e");
    a.emit(O::NEW_CODEBLOCK, 0, 0, "__codeblock_1");
    a.callNative("EVALB", 1);
    a.emit(O::TRY_END);
    // No jump passes over the handler. Had nothing been thrown, the code below would still run and
    // print a global that was never set, and the output would not match.
    a.patch(tryAt, a.here());
    a.emit(O::LOAD_GLOBAL, 0);
    a.callNative("OUT", 1);
    a.emit(O::HALT);

    // Slot 0 holds the block itself, so the argument x is slot 1.
    a.function("__codeblock_0", {"self", "x"}, 2);
    a.emit(O::LOAD_LOCAL, 1);
    a.pushNumber(2);
    a.emit(O::MUL);
    a.emit(O::RETURN_VALUE);
    a.function("__codeblock_1", {"self"}, 1);
    a.pushString("inside block");
    a.emit(O::THROW);
    a.emit(O::RETURN);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "42\ninside block\n");
}

}  // namespace
}  // namespace morlac::vm::testing
