// Code generation of expressions, calls and code blocks, compared as listings
// ("index: OP operands name").
#include <gtest/gtest.h>

#include <string>

#include "codegen_dump.h"

namespace morlac::compiler {
namespace {

using testing::compileError;
using testing::compileSource;
using testing::functionListing;
using testing::mainListing;

TEST(CodegenExpressions, EqualConstantsShareOnePoolEntry) {
    const auto c = compileSource("x := 1\ny := 1.0\nz := 'a' + 'a'\nw := -0\n");
    ASSERT_EQ(c.error, "");
    ASSERT_EQ(c.bytecode.constants.size(), 3u);  // 1, 'a', 0
    EXPECT_EQ(c.bytecode.code[0].arg, c.bytecode.code[2].arg);
    EXPECT_EQ(c.bytecode.code[4].arg, c.bytecode.code[5].arg);
}

TEST(CodegenExpressions, OperatorsAndAccessors) {
    // $ binds like the comparisons, left to right: (7 % 2 <> 1) $ 's'.
    EXPECT_EQ(mainListing("x := -5\ny := -x\nz := a[1][2]\nw := o:p:q\nv := SA1->NOME\nu := &('a')\n"
                          "t := 7 % 2 <> 1 $ 's'\n"),
              "0: NUMBER -5\n"
              "1: STORE_GLOBAL 0 x\n"
              "2: LOAD_GLOBAL 0 x\n"
              "3: NEG\n"
              "4: STORE_GLOBAL 1 y\n"
              "5: LOAD_GLOBAL 2 a\n"
              "6: NUMBER 1\n"
              "7: ARRAY_GET\n"
              "8: NUMBER 2\n"
              "9: ARRAY_GET\n"
              "10: STORE_GLOBAL 3 z\n"
              "11: LOAD_GLOBAL 4 o\n"
              "12: GET_PROP p\n"
              "13: GET_PROP q\n"
              "14: STORE_GLOBAL 5 w\n"
              "15: DB_SELECT_AREA 1 SA1\n"
              "16: DB_FIELD_GET NOME\n"
              "17: DB_SELECT_AREA 2\n"
              "18: STORE_GLOBAL 6 v\n"
              "19: STRING 'a'\n"
              "20: MACRO\n"
              "21: STORE_GLOBAL 7 u\n"
              "22: NUMBER 7\n"
              "23: NUMBER 2\n"
              "24: MOD\n"
              "25: NUMBER 1\n"
              "26: NEQ\n"
              "27: STRING 's'\n"
              "28: DOLLAR\n"
              "29: STORE_GLOBAL 8 t\n"
              "30: HALT");
}

TEST(CodegenExpressions, AliasFormsOpenTheirWorkArea) {
    // A computed alias is pushed; a macro alias gives its text; FIELD-> is
    // the current area and opens none.
    EXPECT_EQ(mainListing("x := (cA)->(F(1))\ny := &cB->G\nz := FIELD->H\n(cA)->K := 1\n"),
              "0: LOAD_GLOBAL 0 cA\n"
              "1: DB_SELECT_AREA 1\n"
              "2: NAMED_ARG\n"
              "3: NUMBER 1\n"
              "4: CALL_NATIVE 1 F\n"
              "5: DB_SELECT_AREA 2\n"
              "6: STORE_GLOBAL 1 x\n"
              "7: LOAD_GLOBAL 2 cB\n"
              "8: DB_SELECT_AREA 1\n"
              "9: DB_FIELD_GET G\n"
              "10: DB_SELECT_AREA 2\n"
              "11: STORE_GLOBAL 3 y\n"
              "12: DB_FIELD_GET H\n"
              "13: STORE_GLOBAL 4 z\n"
              "14: NUMBER 1\n"
              "15: LOAD_GLOBAL 0 cA\n"
              "16: DB_SELECT_AREA 1\n"
              "17: DB_FIELD_PUT K\n"
              "18: DB_SELECT_AREA 2\n"
              "19: HALT");
}

TEST(CodegenExpressions, AndOrShortCircuitAndGiveALogical) {
    // The right operand runs only when the left one has not settled the
    // result, so guards like o != Nil .And. o:m() are safe.
    EXPECT_EQ(mainListing("x := a .And. F()\ny := a .Or. b .Or. c\n"),
              "0: LOAD_GLOBAL 0 a\n"
              "1: JUMP_IF_FALSE 6\n"
              "2: CALL_NATIVE 0 F\n"
              "3: JUMP_IF_FALSE 6\n"
              "4: TRUE\n"
              "5: JUMP 7\n"
              "6: FALSE\n"
              "7: STORE_GLOBAL 1 x\n"
              "8: LOAD_GLOBAL 0 a\n"
              "9: JUMP_IF_TRUE 14\n"
              "10: LOAD_GLOBAL 2 b\n"
              "11: JUMP_IF_TRUE 14\n"
              "12: LOAD_GLOBAL 3 c\n"
              "13: JUMP_IF_FALSE 16\n"
              "14: TRUE\n"
              "15: JUMP 17\n"
              "16: FALSE\n"
              "17: STORE_GLOBAL 4 y\n"
              "18: HALT");
}

TEST(CodegenExpressions, ConditionsJumpWithoutMakingALogical) {
    // .Not. turns the sense of the jumps around instead of computing NOT.
    EXPECT_EQ(mainListing("If !(a .Or. b) .And. c\n ConOut(1)\nEndIf\n"),
              "0: LOAD_GLOBAL 0 a\n"
              "1: JUMP_IF_TRUE 10\n"
              "2: LOAD_GLOBAL 1 b\n"
              "3: JUMP_IF_TRUE 10\n"
              "4: LOAD_GLOBAL 2 c\n"
              "5: JUMP_IF_FALSE 10\n"
              "6: NAMED_ARG\n"
              "7: NUMBER 1\n"
              "8: CALL_NATIVE 1 ConOut\n"
              "9: POP\n"
              "10: HALT");
    // o != Nil .And. o:m() guards the call.
    EXPECT_EQ(mainListing("If o != Nil .And. o:m()\nEndIf\n"),
              "0: LOAD_GLOBAL 0 o\n"
              "1: NIL\n"
              "2: NEQ\n"
              "3: JUMP_IF_FALSE 7\n"
              "4: LOAD_GLOBAL 0 o\n"
              "5: CALL_METHOD 0 m\n"
              "6: JUMP_IF_FALSE 7\n"
              "7: HALT");
}

TEST(CodegenExpressions, InlineIfEvaluatesOnlyTheChosenBranch) {
    EXPECT_EQ(mainListing("x := IIf(a, 1, 1 / 0)\ny := IIf(a, 1)\n"),
              "0: LOAD_GLOBAL 0 a\n"
              "1: JUMP_IF_FALSE 4\n"
              "2: NUMBER 1\n"
              "3: JUMP 7\n"
              "4: NUMBER 1\n"
              "5: NUMBER 0\n"
              "6: DIV\n"
              "7: STORE_GLOBAL 1 x\n"
              "8: NAMED_ARG\n"
              "9: LOAD_GLOBAL 0 a\n"
              "10: NAMED_ARG\n"
              "11: NUMBER 1\n"
              "12: CALL_NATIVE 2 IIf\n"
              "13: STORE_GLOBAL 2 y\n"
              "14: HALT");
}

TEST(CodegenExpressions, CallTargets) {
    // Every argument is announced by NAMED_ARG; a positional one, as every
    // argument of a built-in is, with an empty name.
    EXPECT_EQ(mainListing("ConOut('Hello')\n"),
              "0: NAMED_ARG\n"
              "1: STRING 'Hello'\n"
              "2: CALL_NATIVE 1 ConOut\n"
              "3: POP\n"
              "4: HALT");
    // Program functions by exact name, in another letter case or as U_name
    // (under the declared name); classes of the program by exact name only,
    // built-in classes in any case; EVAL with its block first.
    const char* source =
        "Function Main()\n"
        "Hello(1)\n"
        "HELLO(2)\n"
        "u_hello(3)\n"
        "o := Person()\n"
        "o := PERSON()\n"
        "o := JsonObject()\n"
        "o := tmailmessage()\n"
        "x := Eval(b, 1, 2)\n"
        "x := Eval()\n"
        "Return Nil\n"
        "Function Hello(n)\n"
        "Return n\n"
        "Class Person\n"
        "EndClass\n";
    EXPECT_EQ(functionListing(source, "Main"),
              "1: NAMED_ARG\n"
              "2: NUMBER 1\n"
              "3: CALL_FUNC 1 Hello\n"
              "4: POP\n"
              "5: NAMED_ARG\n"
              "6: NUMBER 2\n"
              "7: CALL_FUNC 1 Hello\n"
              "8: POP\n"
              "9: NAMED_ARG\n"
              "10: NUMBER 3\n"
              "11: CALL_FUNC 1 Hello\n"
              "12: POP\n"
              "13: NEW_INSTANCE 0 Person\n"
              "14: STORE_DYN 1 o\n"
              "15: CALL_NATIVE 0 PERSON\n"
              "16: STORE_DYN 1 o\n"
              "17: NEW_INSTANCE 0 JsonObject\n"
              "18: STORE_DYN 1 o\n"
              "19: NEW_INSTANCE 0 tmailmessage\n"
              "20: STORE_DYN 1 o\n"
              "21: NAMED_ARG\n"
              "22: LOAD_DYN b\n"
              "23: NAMED_ARG\n"
              "24: NUMBER 1\n"
              "25: NAMED_ARG\n"
              "26: NUMBER 2\n"
              "27: EVAL_CODEBLOCK 2\n"
              "28: STORE_DYN 1 x\n"
              "29: NIL\n"
              "30: EVAL_CODEBLOCK 0\n"
              "31: STORE_DYN 1 x\n"
              "32: NIL\n"
              "33: RETURN_VALUE");
}

TEST(CodegenExpressions, ReferencesPassTheVariableItself) {
    // @name of a local, a PRIVATE, a STATIC, M->name and a block's capture
    // pass the variable; @ of anything else passes its value. A built-in
    // call that passes one is marked.
    const char* source =
        "Function Main()\n"
        "Local nTot := 0, aList := {1}\n"
        "Private cMsg\n"
        "Static sCount\n"
        "Valida(@nTot, @cMsg, @sCount, @M->cMsg, @aList[1])\n"
        "FRead(1, @nTot, 2)\n"
        "FRead(1, aList, 2)\n"
        "b := {|| Valida(@nTot)}\n"
        "Return Nil\n"
        "Function Valida(a, b, c, d, e)\n"
        "Return .T.\n";
    const std::string main = functionListing(source, "Main");
    EXPECT_NE(main.find("7: NAMED_ARG\n"
                        "8: REF_LOCAL 0 nTot\n"
                        "9: NAMED_ARG\n"
                        "10: LOAD_DYN cMsg\n"
                        "11: REF_DYN cMsg\n"
                        "12: NAMED_ARG\n"
                        "13: LOAD_DYN static Main sCount\n"
                        "14: REF_DYN static Main sCount\n"
                        "15: NAMED_ARG\n"
                        "16: LOAD_DYN cMsg\n"
                        "17: REF_DYN cMsg\n"
                        "18: NAMED_ARG\n"
                        "19: LOAD_LOCAL 1 aList\n"
                        "20: NUMBER 1\n"
                        "21: ARRAY_GET\n"
                        "22: CALL_FUNC 5 Valida\n"),
              std::string::npos)
        << main;
    EXPECT_NE(main.find("42: REF_UPVAL 0 nTot\n"
                        "43: CALL_FUNC 1 Valida\n"),
              std::string::npos)
        << main;
    // EVAL evaluates its block: @ before the block passes its value.
    EXPECT_EQ(mainListing("Local b, n\nEval(@b, @n)\n"),
              "0: NAMED_ARG\n"
              "1: LOAD_GLOBAL 0 b\n"
              "2: NAMED_ARG\n"
              "3: REF_LOCAL 1 n\n"
              "4: EVAL_CODEBLOCK 1\n"
              "5: POP\n"
              "6: HALT");
    const testing::Compiled compiled = compileSource(source);
    int64_t marks[2] = {-1, -1};
    int calls = 0;
    for (const Instruction& in : compiled.bytecode.code)
        if (in.op == Opcode::CALL_NATIVE && calls < 2) marks[calls++] = in.arg;
    EXPECT_EQ(marks[0], kPassesReferences);
    EXPECT_EQ(marks[1], 0);
}

TEST(CodegenExpressions, NamedArgumentsAreAnnouncedRightBeforeTheirValue) {
    // NAMED_ARG stands right before the value it names, so the machine ties
    // the name to that stack position and the call of G made for a later
    // argument cannot wipe it. A built-in call reads name := value as an
    // inline assignment instead, announced as a positional argument.
    const char* source =
        "Function Main()\n"
        "F(b := 1, G())\n"
        "o:M(1, c := 2)\n"
        "ConOut(x := 'hi')\n"
        "Return Nil\n"
        "Function F(a, b)\nReturn a\n"
        "Function G()\nReturn 1\n";
    EXPECT_EQ(functionListing(source, "Main"),
              "1: NAMED_ARG b\n"
              "2: NUMBER 1\n"
              "3: NAMED_ARG\n"
              "4: CALL_FUNC 0 G\n"
              "5: CALL_FUNC 2 F\n"
              "6: POP\n"
              "7: LOAD_DYN o\n"
              "8: NAMED_ARG\n"
              "9: NUMBER 1\n"
              "10: NAMED_ARG c\n"
              "11: NUMBER 2\n"
              "12: CALL_METHOD 2 M\n"
              "13: POP\n"
              "14: NAMED_ARG\n"
              "15: STRING 'hi'\n"
              "16: DUP\n"
              "17: STORE_DYN 1 x\n"
              "18: CALL_NATIVE 1 ConOut\n"
              "19: POP\n"
              "20: NIL\n"
              "21: RETURN_VALUE");
}

TEST(CodegenExpressions, NamedValueThatCallsIsParkedUntilItsNameIsAnnounced) {
    // Every call forgets the names at or above its own arguments, which
    // includes a name announced for the very value being computed. A value
    // that may call is therefore computed first and parked while NAMED_ARG
    // runs: the inner b belongs to Show2, the outer b to Show.
    const char* source =
        "Function Main()\n"
        "Show(b := Show2(b := 4), c := x)\n"
        "Return Nil\n"
        "Function Show(a, b, c)\nReturn Nil\n"
        "Function Show2(a, b)\nReturn b\n";
    EXPECT_EQ(functionListing(source, "Main"),
              "1: NAMED_ARG b\n"
              "2: NUMBER 4\n"
              "3: CALL_FUNC 1 Show2\n"
              "4: STORE_LOCAL 0  named argument\n"
              "5: NAMED_ARG b\n"
              "6: LOAD_LOCAL 0  named argument\n"
              "7: NAMED_ARG c\n"
              "8: LOAD_DYN x\n"
              "9: CALL_FUNC 2 Show\n"
              "10: POP\n"
              "11: NIL\n"
              "12: RETURN_VALUE");
}

TEST(CodegenExpressions, AssignmentsAsValuesAndJson) {
    EXPECT_EQ(mainListing("y := x := 5\nj := {'a': 1, 'b': x}\n"),
              "0: NUMBER 5\n"
              "1: DUP\n"
              "2: STORE_GLOBAL 0 x\n"
              "3: STORE_GLOBAL 1 y\n"
              "4: STRING 'a'\n"
              "5: NUMBER 1\n"
              "6: STRING 'b'\n"
              "7: LOAD_GLOBAL 0 x\n"
              "8: NEW_OBJECT 2 json\n"
              "9: STORE_GLOBAL 2 j\n"
              "10: HALT");
}

TEST(CodegenExpressions, StepsAsValues) {
    // x++ answers x before the step: a variable is read once more ahead of
    // the step the statement x++ compiles to; an element is copied (DUP)
    // before it. ++x answers the value stored.
    EXPECT_EQ(mainListing("y := x++\ny := ++x\ny := a[2]--\n"),
              "0: LOAD_GLOBAL 0 x\n"
              "1: LOAD_GLOBAL 0 x\n"
              "2: NUMBER 1\n"
              "3: ADD\n"
              "4: STORE_GLOBAL 0 x\n"
              "5: STORE_GLOBAL 1 y\n"
              "6: LOAD_GLOBAL 0 x\n"
              "7: NUMBER 1\n"
              "8: ADD\n"
              "9: DUP\n"
              "10: STORE_GLOBAL 0 x\n"
              "11: STORE_GLOBAL 1 y\n"
              "12: LOAD_GLOBAL 2 a\n"
              "13: NUMBER 2\n"
              "14: ARRAY_GET\n"
              "15: DUP\n"
              "16: NUMBER 1\n"
              "17: SUB\n"
              "18: LOAD_GLOBAL 2 a\n"
              "19: NUMBER 2\n"
              "20: ARRAY_SET\n"
              "21: STORE_GLOBAL 1 y\n"
              "22: HALT");
}

TEST(CodegenExpressions, SelfReferencesAndMethodCalls) {
    EXPECT_EQ(functionListing("Method Go(n) Class Foo\n::total := ::total + n\n::Log(Self, a := n)\nReturn Nil\n",
                              "Foo::Go"),
              "1: LOAD_SELF\n"
              "2: GET_PROP total\n"
              "3: LOAD_LOCAL 1 n\n"
              "4: ADD\n"
              "5: LOAD_SELF\n"
              "6: SET_PROP total\n"
              "7: LOAD_SELF\n"
              "8: NAMED_ARG\n"
              "9: LOAD_SELF\n"
              "10: NAMED_ARG a\n"
              "11: LOAD_LOCAL 1 n\n"
              "12: CALL_METHOD 2 Log\n"
              "13: POP\n"
              "14: NIL\n"
              "15: RETURN_VALUE");
}

TEST(CodegenExpressions, SelfInBlocksAndParentCalls) {
    // ::Self is Self. A block written in a method captures the method's
    // slot 0, where the method puts its receiver before making the block;
    // _Super names the method's class for the parent's look-up.
    const char* source =
        "Method Go(n) Class Foo\n"
        "b := {|x| ::total += x, _Super:Go(x), x}\n"
        "Return ::Self\n";
    EXPECT_EQ(functionListing(source, "Foo::Go"),
              "1: JUMP 15\n"
              "2: LOAD_UPVAL 0 self\n"
              "3: GET_PROP total\n"
              "4: LOAD_LOCAL 1 x\n"
              "5: ADD\n"
              "6: LOAD_UPVAL 0 self\n"
              "7: SET_PROP total\n"
              "8: LOAD_UPVAL 0 self\n"
              "9: NAMED_ARG\n"
              "10: LOAD_LOCAL 1 x\n"
              "11: CALL_SUPER 1 Foo:Go\n"
              "12: POP\n"
              "13: LOAD_LOCAL 1 x\n"
              "14: RETURN_VALUE\n"
              "15: LOAD_SELF\n"
              "16: STORE_LOCAL 0 self\n"
              "17: NEW_CODEBLOCK 1 __codeblock_0\n"
              "18: STORE_DYN 1 b\n"
              "19: LOAD_SELF\n"
              "20: RETURN_VALUE");
}

TEST(CodegenExpressions, CodeBlocksAreHiddenFunctionsWithCaptures) {
    const char* source =
        "Function Main()\n"
        "Local n := 5, b\n"
        "b := {|x| x + n }\n"
        "b := {|x| {|| x + n } }\n"
        "Return b\n";
    const auto c = compileSource(source);
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(functionListing(source, "Main"),
              "1: NUMBER 5\n"
              "2: STORE_LOCAL 0 n\n"
              "3: JUMP 8\n"
              "4: LOAD_LOCAL 1 x\n"
              "5: LOAD_UPVAL 0 n\n"
              "6: ADD\n"
              "7: RETURN_VALUE\n"
              "8: NEW_CODEBLOCK 1 __codeblock_0\n"
              "9: STORE_LOCAL 1 b\n"
              "10: JUMP 18\n"
              "11: JUMP 16\n"
              "12: LOAD_UPVAL 0 x\n"
              "13: LOAD_UPVAL 1 n\n"
              "14: ADD\n"
              "15: RETURN_VALUE\n"
              "16: NEW_CODEBLOCK 0 __codeblock_2\n"
              "17: RETURN_VALUE\n"
              "18: NEW_CODEBLOCK 1 __codeblock_1\n"
              "19: STORE_LOCAL 1 b\n"
              "20: LOAD_LOCAL 1 b\n"
              "21: RETURN_VALUE");
    const FunctionInfo& first = *c.bytecode.functions.at("__codeblock_0");
    EXPECT_EQ(first.numParams, 2);
    EXPECT_EQ(first.numLocals, 2);
    EXPECT_EQ(first.offset, 4);
    EXPECT_EQ(first.paramNames, (std::vector<std::string>{"self", "x"}));
    ASSERT_EQ(first.upvals.size(), 1u);
    EXPECT_EQ(first.upvals[0].kind, UpvalDesc::FromSlot);
    EXPECT_EQ(first.upvals[0].index, 0);  // n's slot in Main
    // The inner block captures x and n from the outer block's cells; the
    // outer block captures n from Main's frame for it.
    const FunctionInfo& outer = *c.bytecode.functions.at("__codeblock_1");
    const FunctionInfo& inner = *c.bytecode.functions.at("__codeblock_2");
    ASSERT_EQ(outer.upvals.size(), 1u);
    EXPECT_EQ(outer.upvals[0].kind, UpvalDesc::FromSlot);
    EXPECT_EQ(outer.upvals[0].index, 0);
    ASSERT_EQ(inner.upvals.size(), 2u);
    EXPECT_EQ(inner.upvals[0].kind, UpvalDesc::FromSlot);  // x: slot 1 of the outer block
    EXPECT_EQ(inner.upvals[0].index, 1);
    EXPECT_EQ(inner.upvals[1].kind, UpvalDesc::FromCapture);  // n: the outer block's capture 0
    EXPECT_EQ(inner.upvals[1].index, 0);
    EXPECT_TRUE(validateBytecode(c.bytecode).ok()) << validateBytecode(c.bytecode).error().message();
}

TEST(CodegenExpressions, TopLevelBlocksCaptureTopLevelVariables) {
    // n is a top-level variable known at the block: captured from the main
    // frame's slot. m is not: a dynamic variable.
    const auto c = compileSource("n := 1\nb := {|| n + m}\n");
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(testing::listing(c.bytecode, 0, 10),
              "0: NUMBER 1\n"
              "1: STORE_GLOBAL 0 n\n"
              "2: JUMP 7\n"
              "3: LOAD_UPVAL 0 n\n"
              "4: LOAD_DYN m\n"
              "5: ADD\n"
              "6: RETURN_VALUE\n"
              "7: NEW_CODEBLOCK 0 __codeblock_0\n"
              "8: STORE_GLOBAL 1 b\n"
              "9: HALT");
    const FunctionInfo& block = *c.bytecode.functions.at("__codeblock_0");
    ASSERT_EQ(block.upvals.size(), 1u);
    EXPECT_EQ(block.upvals[0].kind, UpvalDesc::FromSlot);
    EXPECT_EQ(block.upvals[0].index, 0);
}

TEST(CodegenExpressions, EmptyBlockAndRepeatedParameters) {
    const auto c = compileSource("b := {||}\nc := {|x, x| x}\n");
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(testing::listing(c.bytecode, 0, 3),
              "0: JUMP 2\n"
              "1: RETURN\n"
              "2: NEW_CODEBLOCK 0 __codeblock_0");
    // Every parameter keeps a slot of its own, so the frame holds them all.
    const FunctionInfo& block = *c.bytecode.functions.at("__codeblock_1");
    EXPECT_EQ(block.numParams, 3);
    EXPECT_EQ(block.numLocals, 3);
}

TEST(CodegenExpressions, Failures) {
    // Nodes the front end never makes for these cases, built by hand.
    ast::Program program;
    ast::Position at{"t.prw", 7, 1};
    auto* op = program.make<ast::BinaryOp>(at);
    op->op = "??";
    op->left = program.make<ast::NilLit>(at);
    op->right = program.make<ast::NilLit>(at);
    auto* statement = program.make<ast::ExprStmt>(at);
    statement->expr = op;
    program.body.push_back(statement);
    auto result = compile(program);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "unknown operator: ??");

    op->op = "+";
    auto* unary = program.make<ast::UnaryOp>(at);
    unary->op = "~";
    unary->operand = op;
    statement->expr = unary;
    result = compile(program);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "unknown unary operator: ~");

    // More values than the operand stack holds.
    std::string source = "a := {";
    for (int i = 0; i <= 10'000; ++i) source += i == 0 ? "1" : ",1";
    source += "}\n";
    EXPECT_NE(compileError(source).find("too many array elements"), std::string::npos);
}

TEST(CodegenExpressions, StatementsOfAFunctionDoNotLeakIntoCodeBlocks) {
    // EXIT inside a loop that encloses a block's creation still belongs to
    // that loop; the block itself compiles on its own.
    EXPECT_EQ(compileError("While .T.\n b := {|| x := 1, x + 1}\n Exit\nEndDo\n"), "");
}

}  // namespace
}  // namespace morlac::compiler
