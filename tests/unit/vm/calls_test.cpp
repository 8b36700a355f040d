// Calls of functions, built-ins, methods; named arguments; runFunction;
// operator overloading; object creation.
#include <gtest/gtest.h>

#include "vm_assembler.h"
#include "vm/program.h"

namespace morlac::vm::testing {
namespace {

using O = Opcode;

// F(a, b, c) prints its three parameters.
void emitPrintThree(Assembler& a) {
    // The body follows the caller's HALT, so the main code cannot run on into it. The parameters
    // take local slots 0 to 2 in declared order, and RETURN_VALUE hands back whatever OUT left on
    // the stack.
    a.function("F", {"a", "b", "c"}, 3);
    a.emit(O::LOAD_LOCAL, 0);
    a.emit(O::LOAD_LOCAL, 1);
    a.emit(O::LOAD_LOCAL, 2);
    a.callNative("OUT", 3);
    a.emit(O::RETURN_VALUE);
}

// One argument of a call: a name ("" for positional) and its value.
struct Arg {
    std::string name;
    double value;
};

TEST(Calls, PositionalAndNamedArguments) {
    struct Case {
        std::vector<Arg> args;
        std::string expected;
    };
    // Positional values fill parameters from the left, counted without the named ones: in the
    // third case 1 is the second argument but the first positional one, so it lands in a while c
    // takes 3. A name overrides a slot filled by position, the later of two equal names wins, and
    // surplus values or unknown names are dropped without an error.
    const Case cases[] = {
        {{{"", 1}}, "1 Nil Nil"},
        {{{"", 1}, {"", 2}, {"", 3}, {"", 4}}, "1 2 3"},
        {{{"c", 3}, {"", 1}}, "1 Nil 3"},
        {{{"", 1}, {"a", 5}}, "5 Nil Nil"},
        {{{"", 1}, {"x", 9}}, "1 Nil Nil"},
        {{{"B", 2}}, "Nil 2 Nil"},  // names match without regard to case
        {{{"b", 1}, {"b", 2}}, "Nil 2 Nil"},
    };
    for (const Case& c : cases) {
        Assembler a;
        for (const Arg& arg : c.args) {
            // The announcement must come before the code that pushes its value, for positional
            // arguments too.
            a.emit(O::NAMED_ARG, 0, 0, arg.name);
            a.pushNumber(arg.value);
        }
        // The count covers named and positional arguments alike. The call is by name, so F may be
        // defined further down.
        a.emit(O::CALL_FUNC, 0, int64_t(c.args.size()), "F");
        a.emit(O::HALT);
        emitPrintThree(a);
        RunResult r = run(a.bc);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.output, c.expected + "\n");
    }
}

TEST(Calls, NamedArgumentsSurviveCallsInsideTheArgumentList) {
    // F(b := 1, G()) and F(G(), c := 2): G's own call does not eat F's names.
    Assembler a;
    a.emit(O::NAMED_ARG, 0, 0, "b");
    a.pushNumber(1);
    // This announces the value that G() will produce. G is then called with 0 arguments while two
    // announcements are pending for F, and it must leave both alone.
    a.emit(O::NAMED_ARG, 0, 0, "");
    a.emit(O::CALL_FUNC, 0, 0, "G");
    a.emit(O::CALL_FUNC, 0, 2, "F");
    // Drops F's result so the second call starts from the same stack as the first.
    a.emit(O::POP);
    a.emit(O::NAMED_ARG, 0, 0, "");
    a.emit(O::CALL_FUNC, 0, 0, "G");
    a.emit(O::NAMED_ARG, 0, 0, "c");
    a.pushNumber(2);
    a.emit(O::CALL_FUNC, 0, 2, "F");
    a.emit(O::HALT);
    emitPrintThree(a);
    a.function("G", {}, 0);
    // G makes a call with an announced argument of its own while F's list is still being built, so
    // names pending in the caller's frame must survive that as well.
    a.emit(O::NAMED_ARG, 0, 0, "");
    a.pushNumber(7);
    a.callNative("ARGC", 1);
    a.emit(O::POP);
    a.pushNumber(7);
    a.emit(O::RETURN_VALUE);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "7 1 Nil\n7 Nil 2\n");
}

TEST(Calls, LinkingDropsTheAnnouncementsOfPositionalArguments) {
    // Targets that were announcements move to what follows them: a jump, a
    // handler and a function entry.
    Assembler a;
    // The target is filled in by patch once it is known. The jump skips the printing of 99, so a
    // 99 in the output would mean it was not taken.
    const size_t jump = a.emit(O::JUMP);
    a.pushNumber(99);
    a.callNative("OUT", 1);
    a.patch(jump, a.here());
    a.emit(O::NAMED_ARG, 0, 0, "");
    a.pushNumber(1);
    a.emit(O::NAMED_ARG, 0, 0, "c");
    a.pushNumber(3);
    a.emit(O::CALL_FUNC, 0, 2, "F");
    a.emit(O::POP);
    // With -1 the handler gets no variable for the error. The overloading test further down passes
    // 1 and reads the error back from global 1.
    const size_t handler = a.emit(O::TRY_BEGIN, 0, -1);
    a.emit(O::NAMED_ARG, 0, 0, "");
    a.pushString("boom");
    a.callNative("RAISE", 1);
    a.emit(O::TRY_END);
    // The handler starts at index 14, which is itself an announcement, so linking has to move this
    // target too.
    a.patch(handler, a.here());
    a.emit(O::NAMED_ARG, 0, 0, "");
    a.pushString("caught");
    a.callNative("OUT", 1);
    a.emit(O::HALT);
    a.function("F", {"a", "b", "c"}, 3);
    a.emit(O::NAMED_ARG, 0, 0, "");
    a.emit(O::LOAD_LOCAL, 0);
    a.emit(O::NAMED_ARG, 0, 0, "");
    a.emit(O::LOAD_LOCAL, 1);
    a.emit(O::NAMED_ARG, 0, 0, "");
    a.emit(O::LOAD_LOCAL, 2);
    a.callNative("OUT", 3);
    a.emit(O::RETURN_VALUE);

    auto bytecode = std::make_shared<const compiler::Bytecode>(a.bc);
    auto program = linkProgram(bytecode, &testNatives());
    EXPECT_EQ(bytecode->code.size(), a.bc.code.size());  // the bytecode itself is left as it was
    const compiler::Bytecode& linked = program->bytecode();
    // Six announcements have no name: one before the value 1, one before "boom", one before
    // "caught" and three inside F. The one named c must stay, since the call needs it to place its
    // value.
    EXPECT_EQ(linked.code.size(), a.bc.code.size() - 6);
    for (const compiler::Instruction& in : linked.code)
        EXPECT_FALSE(in.op == O::NAMED_ARG && in.str.empty());
    // The jump pointed at index 3, an announcement. With that removed, index 3 holds the push of
    // 1, which used to be at index 4.
    EXPECT_EQ(linked.code[size_t(linked.code[0].arg)].op, O::NUMBER);
    // Three of the dropped announcements lie ahead of F, at 3, 10 and 14, so its entry moves from
    // 18 to 15. The source bytecode must still say 18.
    EXPECT_EQ(linked.functions.at("F")->offset, 15);
    EXPECT_EQ(bytecode->functions.at("F")->offset, 18);

    auto vm = newVM(program);
    auto result = vm->run();
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(vm->getOutput(), "1 Nil 3\ncaught\n");
    // Linked without them, the same code runs the same.
    RunResult plain = run(linked);
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.output, vm->getOutput());

    // A copy of the bytecode shares its records with the original; linking
    // the copy leaves the original's entries where they were, so the same
    // bytecode starts any number of machines (one per web session, say).
    for (int round = 0; round < 2; ++round) {
        auto again = newVM(linkProgram(a.bc, &testNatives()));
        auto ran = again->run();
        ASSERT_TRUE(ran.ok()) << ran.error().message();
        EXPECT_EQ(again->getOutput(), "1 Nil 3\ncaught\n") << round;
        // A link that wrote through the shared record would leave 15 here after the first round,
        // and the next round would then enter F at the wrong instruction.
        EXPECT_EQ(a.bc.functions.at("F")->offset, 18);
    }
}

TEST(Calls, BuiltInsTakeArgumentsByPosition) {
    Assembler a;
    // A built-in has no parameter names to match, so the name x is ignored and the value is passed
    // as the first argument. The lower-case "out" below also shows that built-ins are found
    // without regard to case.
    a.emit(O::NAMED_ARG, 0, 0, "x");
    a.pushString("hi");
    a.callNative("out", 1);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "hi\n");
}

TEST(Calls, ProgramCallsFallBackToCaseFreeNamesButExactWins) {
    Assembler a;
    a.emit(O::CALL_FUNC, 0, 0, "calc");
    a.emit(O::CALL_FUNC, 0, 0, "Total");
    a.callNative("OUT", 2);
    a.emit(O::HALT);
    // CALC comes before calc on purpose: a lookup that settled for the first case-free match could
    // pick it and print "upper".
    a.function("CALC", {}, 0);
    a.pushString("upper");
    a.emit(O::RETURN_VALUE);
    a.function("calc", {}, 0);
    a.pushString("exact");
    a.emit(O::RETURN_VALUE);
    a.function("TOTAL", {}, 0);
    a.pushString("folded");
    a.emit(O::RETURN_VALUE);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "exact folded\n");
}

TEST(Calls, UnknownFunctionEndsTheRun) {
    Assembler a;
    a.emit(O::CALL_FUNC, 0, 0, "Missing");
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, "function Missing not found");
}

TEST(Calls, RunawayRecursionIsAnErrorNotACrash) {
    Assembler a;
    a.emit(O::CALL_FUNC, 0, 0, "R");
    a.emit(O::HALT);
    // Four local slots for one parameter: a frame may be larger than its parameter list. The
    // function calls itself with no end condition, so the RETURN_VALUE below is not reached.
    a.function("R", {"n"}, 4);
    a.emit(O::CALL_FUNC, 0, 0, "R");
    a.emit(O::RETURN_VALUE);
    RunResult r = run(a.bc);
    ASSERT_FALSE(r.ok);
    // Searching with rfind from position 0 tests for a prefix, so the rest of the message may
    // change without breaking this.
    EXPECT_EQ(r.error.rfind("stack overflow: maximum call depth", 0), 0u) << r.error;
}

TEST(Calls, RecursiveFunction) {
    // fib(n) = n < 2 ? n : fib(n-1) + fib(n-2)
    Assembler a;
    // No announcement precedes this value; an argument without one counts as positional.
    a.pushNumber(20);
    a.emit(O::CALL_FUNC, 0, 1, "fib");
    a.emit(O::HALT);
    a.function("fib", {"n"}, 1);
    a.emit(O::LOAD_LOCAL, 0);
    a.pushNumber(2);
    a.emit(O::LT);
    size_t jump = a.emit(O::JUMP_IF_FALSE);
    a.emit(O::LOAD_LOCAL, 0);
    a.emit(O::RETURN_VALUE);
    a.patch(jump, a.here());
    // The result of fib(n-1) stays on the stack while fib(n-2) runs, so each call must leave its
    // caller's operands untouched for ADD. For n = 2 that is 1 + 0 = 1.
    a.emit(O::LOAD_LOCAL, 0);
    a.pushNumber(1);
    a.emit(O::SUB);
    a.emit(O::CALL_FUNC, 0, 1, "fib");
    a.emit(O::LOAD_LOCAL, 0);
    a.pushNumber(2);
    a.emit(O::SUB);
    a.emit(O::CALL_FUNC, 0, 1, "fib");
    a.emit(O::ADD);
    a.emit(O::RETURN_VALUE);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    // Nothing pops the last result before HALT, and the run reports it as its value.
    EXPECT_EQ(r.value.string(), "6765");
}

TEST(RunFunction, FindsByExactCaseFreeAndUserPrefixedNames) {
    Assembler a;
    a.emit(O::HALT);
    a.function("Calc", {"x"}, 1);
    a.emit(O::LOAD_LOCAL, 0);
    a.emit(O::RETURN_VALUE);
    auto vm = makeVM(a.bc);
    // Calc takes one parameter, so 6 and 7 are dropped and each spelling returns 5.
    const Value args[] = {Value::number(5), Value::number(6), Value::number(7)};
    for (const char* name : {"Calc", "u_calc", "CALC", "calc"}) {
        auto result = vm->runFunction(name, args);
        ASSERT_TRUE(result.ok()) << name << ": " << result.error().message();
        EXPECT_EQ(result.value().string(), "5") << name;
    }
    auto missing = vm->runFunction("u_nothing", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "function u_nothing not found");
    // Neither the four successful calls nor the failed one may leave values behind, or a machine
    // reused for many calls would grow its stack.
    EXPECT_EQ(vm->stackSize(), 0u);
}

TEST(RunFunction, UncaughtThrowGivesItsDescription) {
    Assembler a;
    a.emit(O::HALT);
    a.function("Job", {}, 0);
    a.pushString("job failed");
    a.emit(O::THROW);
    a.emit(O::RETURN);
    auto vm = makeVM(a.bc);
    auto result = vm->runFunction("Job", {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "job failed");
    EXPECT_FALSE(isLanguageError(result.error()));
}

TEST(Methods, ValuesAnswerTheUniversalMethods) {
    Assembler a;
    a.pushString("abc");
    a.emit(O::CALL_METHOD, 0, 0, "Type");
    a.emit(O::NIL);
    a.emit(O::CALL_METHOD, 0, 0, "IsTrue");
    a.pushNumber(5);
    a.emit(O::CALL_METHOD, 0, 0, "ToString");
    // Two separate arrays with the same single element compare as equal, so equals looks at
    // contents here and not at identity.
    a.pushNumber(1);
    a.emit(O::NEW_ARRAY, 1);
    a.pushNumber(1);
    a.emit(O::NEW_ARRAY, 1);
    a.emit(O::CALL_METHOD, 0, 1, "equals");
    a.pushString("abc");
    // Called without its argument, Equals answers .F. and does not fail.
    a.emit(O::CALL_METHOD, 0, 0, "Equals");
    a.callNative("OUT", 5);
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "C .F. 5 .T. .F.\n");
}

TEST(Methods, CallErrorsOnNonObjects) {
    struct Case {
        Opcode receiver;
        std::string expected;
    };
    const Case cases[] = {
        {O::NUMBER, "cannot call method Len on non-object (type *advplrt.NumberValue)"},
        {O::NIL, "cannot call method Len on non-object (type *advplrt.NilValue)"},
        {O::LOAD_SELF, "cannot call method Len on nil value"},  // absent outside a method
    };
    for (const Case& c : cases) {
        Assembler a;
        // NUMBER needs an operand, so it goes through pushNumber; the other two opcodes push their
        // receiver by themselves.
        if (c.receiver == O::NUMBER) a.pushNumber(1);
        else a.emit(c.receiver);
        a.emit(O::CALL_METHOD, 0, 0, "Len");
        a.emit(O::HALT);
        RunResult r = run(a.bc);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.expected);
    }
}

TEST(Methods, LookupThroughTheParentChain) {
    // Base implements Save (returns ::name); Child inherits it. A call
    // spelled in another letter case still reaches it; a name no class has
    // ends the run.
    for (std::string spelling : {"Save", "save", "Load"}) {
        Assembler a;
        a.bc.numGlobals = 1;
        a.classInfo("Base");
        a.classInfo("Child", "Base");
        a.emit(O::NEW_INSTANCE, 0, 0, "Child");
        a.emit(O::STORE_GLOBAL, 0);
        // SET_PROP expects the value below the object, so the value is pushed first.
        a.pushString("kid");
        a.emit(O::LOAD_GLOBAL, 0);
        a.emit(O::SET_PROP, 0, 0, "name");
        a.emit(O::LOAD_GLOBAL, 0);
        a.emit(O::NAMED_ARG, 0, 0, "suffix");
        a.pushString("!");
        a.emit(O::CALL_METHOD, 0, 1, spelling);
        a.callNative("OUT", 1);
        a.emit(O::HALT);
        // Slot 0 of a method holds the receiver, so two parameters need three slots: prefix is 1
        // and suffix is 2. Only suffix is passed, which leaves prefix Nil.
        a.method("Base", "Save", {"prefix", "suffix"}, 3);
        a.emit(O::LOAD_SELF);
        a.emit(O::GET_PROP, 0, 0, "name");
        a.emit(O::LOAD_LOCAL, 1);
        a.emit(O::LOAD_LOCAL, 2);
        a.callNative("OUT", 3);
        a.emit(O::RETURN_VALUE);
        RunResult r = run(a.bc);
        if (spelling != "Load") {
            ASSERT_TRUE(r.ok) << r.error;
            // The second line is the caller printing what Save returned, namely the Nil that OUT
            // gave back.
            EXPECT_EQ(r.output, "kid Nil !\nNil\n");
        } else {
            ASSERT_FALSE(r.ok);
            // The message names the object's own class, not Base, where the search ended.
            EXPECT_EQ(r.error, "unknown method Load on object Child");
        }
    }
}

TEST(Objects, ClassDefaultsAndUnknownClasses) {
    Assembler a;
    a.bc.numGlobals = 1;
    compiler::ClassInfo& person = a.classInfo("Person");
    // The declared type picks the starting value, in any letter case: empty text, 0, a blank date,
    // an empty array, and Nil when no type is given.
    person.properties = {{"cName", "CHARACTER"}, {"nAge", "numeric"}, {"dBirth", "DATE"},
                         {"aTags", "ARRAY"},     {"xAny", ""}};
    a.emit(O::NEW_INSTANCE, 0, 0, "Person");
    a.emit(O::STORE_GLOBAL, 0);
    for (const char* prop : {"cname", "NAGE", "dBirth", "aTags", "xAny"}) {
        a.emit(O::LOAD_GLOBAL, 0);
        a.emit(O::GET_PROP, 0, 0, prop);
    }
    a.emit(O::LOAD_GLOBAL, 0);
    a.callNative("OUT", 6);
    a.emit(O::NEW_INSTANCE, 0, 0, "JsonArray");
    a.emit(O::HALT);
    RunResult r = run(a.bc);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, "unknown class: JsonArray");
    // What was printed before the failure is kept. The leading blank is the separator after the
    // empty cName.
    EXPECT_EQ(r.output, " 0   /  /     {} Nil Object:Person\n");
}

// Class Num with OPERATOR_ADD (returns "added " + arg), OPERATOR_COMPARE
// (returns "yes") and OPERATOR_DIV (raises "bad div").
void emitOverloadClass(Assembler& a) {
    a.classInfo("Num");
    // The right operand arrives in slot 1, after the receiver in slot 0.
    a.method("Num", "OPERATOR_ADD", {"other"}, 2);
    a.pushString("added ");
    a.emit(O::LOAD_LOCAL, 1);
    a.emit(O::ADD);
    a.emit(O::RETURN_VALUE);
    a.method("Num", "OPERATOR_COMPARE", {"other"}, 2);
    a.pushString("yes");
    a.emit(O::RETURN_VALUE);
    a.method("Num", "OPERATOR_DIV", {"other"}, 2);
    a.pushString("bad div");
    a.emit(O::THROW);
    a.emit(O::RETURN);
}

TEST(Overloading, LeftOperandsClassIsAsked) {
    Assembler a;
    a.bc.numGlobals = 1;
    a.emit(O::NEW_INSTANCE, 0, 0, "Num");
    a.emit(O::STORE_GLOBAL, 0);
    a.emit(O::LOAD_GLOBAL, 0);
    a.pushNumber(5);
    a.emit(O::ADD);  // "added 5"
    a.pushNumber(5);
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::ADD);  // 5: the object on the right reads as 0
    a.emit(O::LOAD_GLOBAL, 0);
    a.pushNumber(1);
    a.emit(O::SUB);  // -1: no OPERATOR_SUB
    a.emit(O::LOAD_GLOBAL, 0);
    a.pushNumber(1);
    a.emit(O::EQ);  // "yes", used as it is
    // The object is compared with itself, so identity gives .F. for "not equal"; had
    // OPERATOR_COMPARE been asked, "yes" would appear instead.
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::LOAD_GLOBAL, 0);
    a.emit(O::NEQ);  // identity, never the method
    a.callNative("OUT", 5);
    a.emit(O::HALT);
    emitOverloadClass(a);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "added 5 5 -1 yes .F.\n");
}

TEST(Overloading, ErrorInsideTheMethodReachesHandlerAroundTheOperator) {
    Assembler a;
    // Global 0 holds the object and global 1 receives the caught error.
    a.bc.numGlobals = 2;
    a.emit(O::NEW_INSTANCE, 0, 0, "Num");
    a.emit(O::STORE_GLOBAL, 0);
    size_t tryAt = a.emit(O::TRY_BEGIN, 0, 1, "e");
    a.emit(O::LOAD_GLOBAL, 0);
    a.pushNumber(2);
    a.emit(O::DIV);
    // Skipped when DIV throws: control goes from inside OPERATOR_DIV straight to the patched
    // handler.
    a.emit(O::POP);
    a.emit(O::TRY_END);
    a.patch(tryAt, a.here());
    a.emit(O::LOAD_GLOBAL, 1);
    a.callNative("OUT", 1);
    a.emit(O::LOAD_GLOBAL, 0);  // the machine is usable afterwards
    a.pushNumber(3);
    a.emit(O::ADD);
    a.callNative("OUT", 1);
    a.emit(O::HALT);
    emitOverloadClass(a);
    RunResult r = run(a.bc);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.output, "bad div\nadded 3\n");
}

TEST(Overloading, UncaughtErrorInsideTheMethodEndsTheRun) {
    Assembler a;
    a.emit(O::NEW_INSTANCE, 0, 0, "Num");
    a.pushNumber(2);
    a.emit(O::DIV);
    a.emit(O::HALT);
    emitOverloadClass(a);
    RunResult r = run(a.bc);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, "bad div");
}

TEST(VMRecord, FreshVMAndFunctionExists) {
    Assembler a;
    a.emit(O::HALT);
    a.function("Calc", {}, 0);
    a.emit(O::RETURN);
    a.classInfo("Shape");
    auto vm = makeVM(a.bc);
    // Only Shape is declared here, so a new machine already brings four classes of its own. Adding
    // or removing one of those changes this count.
    EXPECT_EQ(vm->classes().size(), 5u);
    EXPECT_EQ(vm->stackSize(), 0u);
    EXPECT_TRUE(vm->frames().empty());
    EXPECT_EQ(vm->getOutput(), "");
    EXPECT_TRUE(vm->functionExists("Calc"));
    // For program functions this check is exact, unlike runFunction, which accepts CALC for Calc.
    // Built-ins are still matched without regard to case.
    EXPECT_FALSE(vm->functionExists("CALC"));
    EXPECT_TRUE(vm->functionExists("out"));
}

}  // namespace
}  // namespace morlac::vm::testing
