// Code generation of statements: the instructions each statement emits,
// compared as listings ("index: OP operands name").
#include <gtest/gtest.h>

#include <string>

#include "codegen_dump.h"

namespace morlac::compiler {
namespace {

using testing::compileError;
using testing::compileSource;
using testing::functionListing;
using testing::mainListing;

TEST(CodegenStatements, LocalsInFunctionsAreSlotsOtherNamesDynamic) {
    EXPECT_EQ(functionListing("Function F()\nLocal x\nx := 1\ny := x\nReturn x\n", "F"),
              "1: NUMBER 1\n"
              "2: STORE_LOCAL 0 x\n"
              "3: LOAD_LOCAL 0 x\n"
              "4: STORE_DYN 1 y\n"
              "5: LOAD_LOCAL 0 x\n"
              "6: RETURN_VALUE");
}

TEST(CodegenStatements, LocalValueIsCompiledBeforeTheNameIsRegistered) {
    // The x on the right is the dynamic variable: the LOCAL is not in force yet.
    EXPECT_EQ(functionListing("Function F()\nLocal x := x\nReturn Nil\n", "F"),
              "1: LOAD_DYN x\n"
              "2: STORE_LOCAL 0 x\n"
              "3: NIL\n"
              "4: RETURN_VALUE");
}

TEST(CodegenStatements, PrivateAndPublicDeclareDynamicVariables) {
    // DECL_DYN's arg 1 marks PUBLIC, whose binding the return does not undo.
    EXPECT_EQ(mainListing("PRIVATE cName\nPUBLIC nTot := 1\n"),
              "0: DECL_DYN cName\n"
              "1: DECL_DYN 1 nTot\n"
              "2: NUMBER 1\n"
              "3: STORE_DYN nTot\n"
              "4: HALT");
}

TEST(CodegenStatements, TypedDefaults) {
    EXPECT_EQ(functionListing("Function F()\n"
                              "Local d AS DATE, a AS ARRAY, l AS LOGICAL, o AS OBJECT, c AS CHARACTER, n AS NUMERIC\n"
                              "Return Nil\n",
                              "F"),
              "1: DATE 0\n"
              "2: STORE_LOCAL 0 d\n"
              "3: NEW_ARRAY 0\n"
              "4: STORE_LOCAL 1 a\n"
              "5: FALSE\n"
              "6: STORE_LOCAL 2 l\n"
              "7: NIL\n"
              "8: STORE_LOCAL 3 o\n"
              "9: STRING ''\n"
              "10: STORE_LOCAL 4 c\n"
              "11: NUMBER 0\n"
              "12: STORE_LOCAL 5 n\n"
              "13: NIL\n"
              "14: RETURN_VALUE");
}

TEST(CodegenStatements, StoreTargets) {
    // A field of any alias is the current work area's; M-> and MEMVAR-> name
    // the PRIVATE or PUBLIC variable.
    // A macro target assigns what its text names (MACRO form 2).
    EXPECT_EQ(mainListing("a[1] := 2\no:p := 3\nSA1->X := 4\n&c := 5\nM->cVar := 6\nx := MEMVAR->cVar\n"),
              "0: NUMBER 2\n"
              "1: LOAD_GLOBAL 0 a\n"
              "2: NUMBER 1\n"
              "3: ARRAY_SET\n"
              "4: NUMBER 3\n"
              "5: LOAD_GLOBAL 1 o\n"
              "6: SET_PROP p\n"
              "7: NUMBER 4\n"
              "8: DB_SELECT_AREA 1 SA1\n"
              "9: DB_FIELD_PUT X\n"
              "10: DB_SELECT_AREA 2\n"
              "11: NUMBER 5\n"
              "12: LOAD_GLOBAL 2 c\n"
              "13: MACRO 2 0\n"
              "14: NUMBER 6\n"
              "15: STORE_DYN cVar\n"
              "16: LOAD_DYN cVar\n"
              "17: STORE_GLOBAL 3 x\n"
              "18: HALT");
    // The result of a call cannot be assigned.
    for (const char* source : {"f() := 5\n", "o:m() := 5\n"})
        EXPECT_NE(compileError(source).find("cannot assign to the result of a call"), std::string::npos) << source;
    EXPECT_NE(compileError("&f(1) := 5\n"), "");
    EXPECT_EQ(functionListing("Function M()\n::p := 1\nReturn Self\n", "M"),
              "1: NUMBER 1\n"
              "2: LOAD_SELF\n"
              "3: SET_PROP p\n"
              "4: LOAD_SELF\n"
              "5: RETURN_VALUE");
}

TEST(CodegenStatements, ExpressionStatementsLeaveTheStackAsTheyFoundIt) {
    // A call's value is dropped; an assignment used as a statement stores
    // without the DUP its expression form needs.
    EXPECT_EQ(mainListing("ConOut(1)\nx++\n"),
              "0: NAMED_ARG\n"
              "1: NUMBER 1\n"
              "2: CALL_NATIVE 1 ConOut\n"
              "3: POP\n"
              "4: LOAD_GLOBAL 0 x\n"
              "5: NUMBER 1\n"
              "6: ADD\n"
              "7: STORE_GLOBAL 0 x\n"
              "8: HALT");
}

TEST(CodegenStatements, IfChainJumpsStraightToTheEnd) {
    EXPECT_EQ(mainListing("IF x\n ConOut(1)\nELSEIF y\n ConOut(2)\nELSEIF z\n ConOut(3)\nELSE\n ConOut(4)\nENDIF\n"),
              "0: LOAD_GLOBAL 0 x\n"
              "1: JUMP_IF_FALSE 7\n"
              "2: NAMED_ARG\n"
              "3: NUMBER 1\n"
              "4: CALL_NATIVE 1 ConOut\n"
              "5: POP\n"
              "6: JUMP 25\n"
              "7: LOAD_GLOBAL 1 y\n"
              "8: JUMP_IF_FALSE 14\n"
              "9: NAMED_ARG\n"
              "10: NUMBER 2\n"
              "11: CALL_NATIVE 1 ConOut\n"
              "12: POP\n"
              "13: JUMP 25\n"
              "14: LOAD_GLOBAL 2 z\n"
              "15: JUMP_IF_FALSE 21\n"
              "16: NAMED_ARG\n"
              "17: NUMBER 3\n"
              "18: CALL_NATIVE 1 ConOut\n"
              "19: POP\n"
              "20: JUMP 25\n"
              "21: NAMED_ARG\n"
              "22: NUMBER 4\n"
              "23: CALL_NATIVE 1 ConOut\n"
              "24: POP\n"
              "25: HALT");
}

TEST(CodegenStatements, ForLoopLayout) {
    // A step written as a number is read as that constant.
    EXPECT_EQ(mainListing("For i := 10 To 1 Step -3\n ConOut(i)\nNext\n"),
              "0: NUMBER 10\n"
              "1: STORE_GLOBAL 0 i\n"
              "2: LOAD_GLOBAL 0 i\n"
              "3: NUMBER 1\n"
              "4: NUMBER -3\n"
              "5: FORLOOP_CMP\n"
              "6: JUMP_IF_FALSE 16\n"
              "7: NAMED_ARG\n"
              "8: LOAD_GLOBAL 0 i\n"
              "9: CALL_NATIVE 1 ConOut\n"
              "10: POP\n"
              "11: LOAD_GLOBAL 0 i\n"
              "12: NUMBER -3\n"
              "13: ADD\n"
              "14: STORE_GLOBAL 0 i\n"
              "15: JUMP 2\n"
              "16: HALT");
    // Without STEP the step is the constant 1; the loop variable is a slot
    // of the function even when nothing declared it.
    EXPECT_EQ(functionListing("Function F(n)\nFor i := 1 To n\nNext\nReturn i\n", "F"),
              "1: NUMBER 1\n"
              "2: STORE_LOCAL 1 i\n"
              "3: LOAD_LOCAL 1 i\n"
              "4: LOAD_LOCAL 0 n\n"
              "5: NUMBER 1\n"
              "6: FORLOOP_CMP\n"
              "7: JUMP_IF_FALSE 13\n"
              "8: LOAD_LOCAL 1 i\n"
              "9: NUMBER 1\n"
              "10: ADD\n"
              "11: STORE_LOCAL 1 i\n"
              "12: JUMP 3\n"
              "13: LOAD_LOCAL 1 i\n"
              "14: RETURN_VALUE");
    // Any other step is worked out once, into a hidden variable.
    EXPECT_EQ(functionListing("Function F(n, k)\nFor i := 1 To n Step k\nNext\nReturn i\n", "F"),
              "1: NUMBER 1\n"
              "2: STORE_LOCAL 2 i\n"
              "3: LOAD_LOCAL 1 k\n"
              "4: STORE_LOCAL 3 i step\n"
              "5: LOAD_LOCAL 2 i\n"
              "6: LOAD_LOCAL 0 n\n"
              "7: LOAD_LOCAL 3 i step\n"
              "8: FORLOOP_CMP\n"
              "9: JUMP_IF_FALSE 15\n"
              "10: LOAD_LOCAL 2 i\n"
              "11: LOAD_LOCAL 3 i step\n"
              "12: ADD\n"
              "13: STORE_LOCAL 2 i\n"
              "14: JUMP 5\n"
              "15: LOAD_LOCAL 2 i\n"
              "16: RETURN_VALUE");
}

TEST(CodegenStatements, ExitAndLoopTargetTheInnermostLoopThroughDoCase) {
    // LOOP goes back to the condition, EXIT past the loop; DO CASE opens no
    // loop of its own. WHILE .T. needs no test at all.
    EXPECT_EQ(mainListing("While .T.\n"
                          " If n > 5\n  Exit\n EndIf\n"
                          " Do Case\n Case n == 1\n  Loop\n Case n == 2\n  Exit\n Otherwise\n  n := 0\n EndCase\n"
                          "EndDo\n"),
              "0: LOAD_GLOBAL 0 n\n"
              "1: NUMBER 5\n"
              "2: GT\n"
              "3: JUMP_IF_FALSE 5\n"
              "4: JUMP 20\n"
              "5: LOAD_GLOBAL 0 n\n"
              "6: NUMBER 1\n"
              "7: EQ\n"
              "8: JUMP_IF_FALSE 11\n"
              "9: JUMP 0\n"
              "10: JUMP 19\n"
              "11: LOAD_GLOBAL 0 n\n"
              "12: NUMBER 2\n"
              "13: EQ\n"
              "14: JUMP_IF_FALSE 17\n"
              "15: JUMP 20\n"
              "16: JUMP 19\n"
              "17: NUMBER 0\n"
              "18: STORE_GLOBAL 0 n\n"
              "19: JUMP 0\n"
              "20: HALT");
    EXPECT_EQ(mainListing("For i := 1 To 3\n For j := 1 To 3\n  Loop\n Next\n Exit\nNext\n").find("error"),
              std::string::npos);
}

TEST(CodegenStatements, ExitOrLoopOutsideALoopFailsWithItsLine) {
    EXPECT_EQ(compileError("x := 1\n\nIf x\n Exit\nEndIf\n"), "Exit fora de um loop (linha 4)");
    EXPECT_EQ(compileError("Function F()\nLoop\nReturn Nil\n"), "Loop fora de um loop (linha 2)");
    // A loop of the enclosing code is not reachable from a function.
    EXPECT_EQ(compileError("While .T.\n x := {|| 1}\nEndDo\nFunction F()\nExit\nReturn Nil\n"),
              "Exit fora de um loop (linha 5)");
}

TEST(CodegenStatements, ThrowAndBreak) {
    // BREAK(value) in an expression is the BREAK statement; the NIL after
    // it stands for its value.
    EXPECT_EQ(mainListing("Throw 'bad'\nBreak\nx := Break('y', 2)\n"),
              "0: STRING 'bad'\n"
              "1: THROW\n"
              "2: NIL\n"
              "3: THROW break\n"
              "4: STRING 'y'\n"
              "5: NUMBER 2\n"
              "6: POP\n"
              "7: THROW break\n"
              "8: NIL\n"
              "9: STORE_GLOBAL 0 x\n"
              "10: HALT");
}

TEST(CodegenStatements, TryCatchWithoutFinally) {
    // The catch variable is a top-level slot here; its number travels
    // without the marker bit.
    EXPECT_EQ(mainListing("Try\n x := 1 / 0\nCatch oErr\n ConOut(oErr)\nEndTry\n"),
              "0: TRY_BEGIN 7 0 oErr\n"
              "1: NUMBER 1\n"
              "2: NUMBER 0\n"
              "3: DIV\n"
              "4: STORE_GLOBAL 1 x\n"
              "5: TRY_END\n"
              "6: JUMP 12\n"
              "7: CATCH 0 oErr\n"
              "8: NAMED_ARG\n"
              "9: LOAD_GLOBAL 0 oErr\n"
              "10: CALL_NATIVE 1 ConOut\n"
              "11: POP\n"
              "12: HALT");
}

TEST(CodegenStatements, BeginSequenceRecoverUsing) {
    EXPECT_EQ(mainListing("Begin Sequence\n Break 'x'\nRecover Using oErr\n ConOut(oErr)\nEnd Sequence\n"),
              "0: TRY_BEGIN 5 0 oErr\n"
              "1: STRING 'x'\n"
              "2: THROW break\n"
              "3: TRY_END\n"
              "4: JUMP 10\n"
              "5: CATCH 0 oErr\n"
              "6: NAMED_ARG\n"
              "7: LOAD_GLOBAL 0 oErr\n"
              "8: CALL_NATIVE 1 ConOut\n"
              "9: POP\n"
              "10: HALT");
}

TEST(CodegenStatements, FinallyRunsOnEveryWayOut) {
    // Normal end and error both reach the FINALLY statements; an error raised
    // by the CATCH statements is held in a hidden variable, the FINALLY
    // statements run, and it is raised again.
    EXPECT_EQ(functionListing("Function F()\n"
                              "Try\n G()\nCatch e\n H(e)\nFinally\n ConOut('f')\nEndTry\n"
                              "Return Nil\n"
                              "Function G()\nReturn 1\nFunction H(x)\nReturn x\n",
                              "F"),
              "1: NIL\n"
              "2: STORE_LOCAL 1 finally 0\n"
              "3: TRY_BEGIN 8 0 e\n"
              "4: CALL_FUNC 0 G\n"
              "5: POP\n"
              "6: TRY_END\n"
              "7: JUMP 16\n"
              "8: CATCH 0 e\n"
              "9: TRY_BEGIN 15 1 finally 0\n"
              "10: NAMED_ARG\n"
              "11: LOAD_LOCAL 0 e\n"
              "12: CALL_FUNC 1 H\n"
              "13: POP\n"
              "14: TRY_END\n"
              "15: CATCH 1 finally 0\n"
              "16: NAMED_ARG\n"
              "17: STRING 'f'\n"
              "18: CALL_NATIVE 1 ConOut\n"
              "19: POP\n"
              "20: LOAD_LOCAL 1 finally 0\n"
              "21: JUMP_IF_FALSE 24\n"
              "22: LOAD_LOCAL 1 finally 0\n"
              "23: THROW again\n"
              "24: NIL\n"
              "25: RETURN_VALUE");
}

TEST(CodegenStatements, ExitLoopAndReturnLeaveTheirHandlersAndRunFinally) {
    // Each way out removes the TRY's handler record (TRY_END) and runs its
    // own copy of the FINALLY statements before jumping or returning. The
    // RETURN value is computed while the handler still protects it.
    EXPECT_EQ(functionListing("Function T(n)\n"
                              "Local i\n"
                              "For i := 1 To n\n"
                              "  Try\n"
                              "    If i == 2\n      Loop\n    EndIf\n"
                              "    If i == 3\n      Exit\n    EndIf\n"
                              "    Return i\n"
                              "  Finally\n"
                              "    ConOut('f')\n"
                              "  EndTry\n"
                              "Next\n"
                              "Return 0\n",
                              "T"),
              "1: NUMBER 1\n"
              "2: STORE_LOCAL 1 i\n"
              "3: LOAD_LOCAL 1 i\n"
              "4: LOAD_LOCAL 0 n\n"
              "5: NUMBER 1\n"
              "6: FORLOOP_CMP\n"
              "7: JUMP_IF_FALSE 47\n"
              "8: TRY_BEGIN 38 -1\n"
              "9: LOAD_LOCAL 1 i\n"
              "10: NUMBER 2\n"
              "11: EQ\n"
              "12: JUMP_IF_FALSE 19\n"
              "13: TRY_END\n"
              "14: NAMED_ARG\n"
              "15: STRING 'f'\n"
              "16: CALL_NATIVE 1 ConOut\n"
              "17: POP\n"
              "18: JUMP 42\n"
              "19: LOAD_LOCAL 1 i\n"
              "20: NUMBER 3\n"
              "21: EQ\n"
              "22: JUMP_IF_FALSE 29\n"
              "23: TRY_END\n"
              "24: NAMED_ARG\n"
              "25: STRING 'f'\n"
              "26: CALL_NATIVE 1 ConOut\n"
              "27: POP\n"
              "28: JUMP 47\n"
              "29: LOAD_LOCAL 1 i\n"
              "30: TRY_END\n"
              "31: NAMED_ARG\n"
              "32: STRING 'f'\n"
              "33: CALL_NATIVE 1 ConOut\n"
              "34: POP\n"
              "35: RETURN_VALUE\n"
              "36: TRY_END\n"
              "37: JUMP 38\n"
              "38: NAMED_ARG\n"
              "39: STRING 'f'\n"
              "40: CALL_NATIVE 1 ConOut\n"
              "41: POP\n"
              "42: LOAD_LOCAL 1 i\n"
              "43: NUMBER 1\n"
              "44: ADD\n"
              "45: STORE_LOCAL 1 i\n"
              "46: JUMP 3\n"
              "47: NUMBER 0\n"
              "48: RETURN_VALUE");
}

TEST(CodegenStatements, ExitFromASequenceInsideALoopRemovesOnlyInnerHandlers) {
    // The outer TRY was open before the loop began: EXIT leaves it in force.
    EXPECT_EQ(mainListing("Try\n While .T.\n  Begin Sequence\n   Exit\n  End Sequence\n EndDo\nCatch\nEndTry\n"),
              "0: TRY_BEGIN 9 -1\n"
              "1: TRY_BEGIN 6 -1\n"
              "2: TRY_END\n"
              "3: JUMP 7\n"
              "4: TRY_END\n"
              "5: JUMP 6\n"
              "6: JUMP 1\n"
              "7: TRY_END\n"
              "8: JUMP 9\n"
              "9: HALT");
}

TEST(CodegenStatements, ExitInsideACatchRunsFinallyWithoutAStaleTryEnd) {
    // Inside the CATCH statements (without FINALLY) the handler is already
    // gone: EXIT emits no TRY_END for it.
    const std::string code =
        mainListing("While .T.\n Try\n  x := 1\n Catch\n  Exit\n EndTry\nEndDo\n");
    EXPECT_EQ(code,
              "0: TRY_BEGIN 5 -1\n"
              "1: NUMBER 1\n"
              "2: STORE_GLOBAL 0 x\n"
              "3: TRY_END\n"
              "4: JUMP 6\n"
              "5: JUMP 7\n"
              "6: JUMP 0\n"
              "7: HALT");
}

TEST(CodegenStatements, DefaultAssignsOnlyANilVariable) {
    // Nil stands on the left of EQ, so an object's OPERATOR_COMPARE is never asked.
    EXPECT_EQ(functionListing("Function F(cName)\nDefault cName := 'x'\nDefault ::p := 2\nReturn Nil\n", "F"),
              "1: NIL\n"
              "2: LOAD_LOCAL 0 cName\n"
              "3: EQ\n"
              "4: JUMP_IF_FALSE 7\n"
              "5: STRING 'x'\n"
              "6: STORE_LOCAL 0 cName\n"
              "7: NIL\n"
              "8: LOAD_SELF\n"
              "9: GET_PROP p\n"
              "10: EQ\n"
              "11: JUMP_IF_FALSE 15\n"
              "12: NUMBER 2\n"
              "13: LOAD_SELF\n"
              "14: SET_PROP p\n"
              "15: NIL\n"
              "16: RETURN_VALUE");
    // Several items in one statement; a name that is no local still gets
    // its default (here the dynamic variable).
    EXPECT_EQ(functionListing("Function F()\nDefault a := 1, b := 2\nReturn Nil\n", "F"),
              "1: NIL\n"
              "2: LOAD_DYN a\n"
              "3: EQ\n"
              "4: JUMP_IF_FALSE 7\n"
              "5: NUMBER 1\n"
              "6: STORE_DYN 1 a\n"
              "7: NIL\n"
              "8: LOAD_DYN b\n"
              "9: EQ\n"
              "10: JUMP_IF_FALSE 13\n"
              "11: NUMBER 2\n"
              "12: STORE_DYN 1 b\n"
              "13: NIL\n"
              "14: RETURN_VALUE");
}

TEST(CodegenStatements, DeeplyNestedFinallyCopiesAreRefused) {
    // Every FINALLY that leaves through RETURN copies the outer ones again;
    // past a fixed depth the compiler refuses instead of growing the code.
    std::string source = "Function F()\n";
    const int depth = 12;
    for (int i = 0; i < depth; ++i) source += "Try\n";
    source += "Return 1\n";
    for (int i = 0; i < depth; ++i) source += "Finally\nReturn 2\nEndTry\n";
    source += "Return 0\n";
    EXPECT_NE(compileError(source).find("FINALLY nested too deeply"), std::string::npos);
    // A few levels compile.
    std::string shallow = "Function F()\nTry\nTry\nReturn 1\nFinally\nReturn 2\nEndTry\nFinally\nReturn 3\nEndTry\nReturn 0\n";
    EXPECT_EQ(compileError(shallow), "");
}

TEST(CodegenStatements, EveryJumpLandsInsideTheCode) {
    // A mixed program: every jump and handler target is an instruction index
    // of the program, and the bytecode passes the loader's checks.
    const auto c = compileSource(
        "Function F(n)\n"
        "Local i, s := 0\n"
        "For i := 1 To n Step 2\n"
        " While s < 100 .And. (i > 0 .Or. s == 0)\n"
        "  Begin Sequence\n   s := s + i\n   If s > 50\n    Break s\n   EndIf\n  Recover Using e\n   Exit\n  End Sequence\n"
        " EndDo\n"
        " Do Case\n Case s == 1\n  Loop\n Case !(s == 2)\n  s := 3\n EndCase\n"
        "Next\n"
        "Return s\n");
    ASSERT_EQ(c.error, "");
    for (const Instruction& in : c.bytecode.code) {
        const Operands kind = opcodeOperands(in.op);
        if (kind == Operands::Jump || kind == Operands::Try) {
            EXPECT_GE(in.arg, 0);
            EXPECT_LT(in.arg, int64_t(c.bytecode.code.size()));
        }
    }
    EXPECT_TRUE(validateBytecode(c.bytecode).ok()) << validateBytecode(c.bytecode).error().message();
}

}  // namespace
}  // namespace morlac::compiler
