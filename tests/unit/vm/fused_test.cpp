// The fused instructions (vm/fused.h): which fused instructions the linker
// makes of the code that source snippets compile to, and their names.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "compiler/pipeline.h"
#include "temp_dir.h"
#include "vm/fused.h"
#include "vm/program.h"
#include "vm/vm.h"

namespace morlac::vm {
namespace {

class Fused : public morlac::testing::TempDirTest {
protected:
    // The fused instructions the run loop meets running the linked code
    // straight through: at each index, the fused instruction that starts there
    // (then past the instructions it covers) or nothing. Names joined by
    // spaces.
    // `patch`, when given, changes the compiled code before it is linked.
    std::string formsOf(std::string_view source, const std::function<void(compiler::Bytecode&)>& patch = {}) {
        auto bytecode = compiler::loadAndCompile(writeFile("snippet.prw", source), {});
        if (!bytecode.ok()) return "compile error: " + bytecode.error().message();
        if (patch) patch(*bytecode);
        auto program = linkProgram(std::move(bytecode).value());
        const std::vector<uint8_t>& ops = program->execOps();
        std::string forms;
        for (size_t at = 0; at + 1 < ops.size();) {
            const fused::Row* row = fused::serving(ops[at]);
            if (!row) {
                ++at;
                continue;
            }
            if (!forms.empty()) forms += ' ';
            forms += fused::name(ops[at]);
            // What the linker makes is among what the fused handlers' tally
            // counts (a copy for kinds no site can have would be missing).
            if (!fused::dispatchable(ops[at])) forms += "(not dispatchable)";
            at += row->length;
        }
        return forms;
    }
};

TEST_F(Fused, SnippetsBecomeTheirFusedInstructions) {
#ifdef MORLAC_NO_FUSION
    GTEST_SKIP() << "built without fused instructions";
#endif
    struct Case {
        const char* source;
        const char* forms;
    };
    const Case cases[] = {
        // FOR loops: the test, and the step that runs it on the new counter
        // (the step lies in a hidden variable, "i step").
        {"Local i, s := 0\nFor i := 1 To 10\n  s := s + i\nNext\n", "ForTest Increment StepLoop[vccc]"},
        {"Local i, n := 10\nFor i := 1 To n Step 2\nNext\n", "ForTest StepLoop[vcvc]"},
        // A step worked out at run time lies in a hidden variable.
        {"Local i, n := 10, k := 2\nFor i := 1 To n Step k\nNext\n", "ForTest StepLoop[vvvv]"},
        {"Local i, a := {1, 2}, s := 0\nFor i := 1 To Len(a)\n  s := s + a[i]\nNext\n",
         "ForLenTest AccumulateIndex StepLenLoop[vcvc]"},
        // A limit read from the counter itself: the step cannot run the test.
        {"Local i\nFor i := 1 To i\nNext\n", "ForTest StepForTest"},
        {"Local i\nFor i := 1 To Len(i)\nNext\n", "ForLenTest StepForLenTest"},
        // A limit that is LEN of an element: its test, and a plain back edge.
        {"Local i, a := {{1, 2}}, k := 1\nFor i := 1 To Len(a[k])\nNext\n", "ForIndexLenTest Increment"},
        // Arithmetic and stores; a copy's name gives its operands' kinds.
        {"Local s := 0, a := 3, b := 4, c := 5\ns := s + (a * b) % c\n", "Accumulate3[vvvv]"},
        {"Local s := 0, a := 3\ns := s + (a * 2) % 7\n", "Accumulate3[vvcc]"},
        {"Local s := 0, a := 3\ns := s - a * 3\n", "Accumulate[vvc]"},
        {"Local s := 0, i := 3, j := 4\ns := s + (i % 7) + j\n", "AccumulateTerms[vvcv]"},
        {"Local s := 9, x := 2\ns -= x\ns := s * 3\ns++\n", "Increment Increment Increment"},
        {"Local v, a := 3, b := 4, c := 5\nv := (a * b) % c\n", "Compute2Store"},
        {"Local v, a := 3, b := 4\nv := a < b\n", "Binary"},
        {"Local v, s := 0, a := 3, b := 4\nv := a / b\ns := s + a / b\nv := v - b\n",
         "ComputeStore Accumulate[vvv] Increment"},
        // Stored elsewhere than the variable read first: no Accumulate.
        {"Local t := 0, s := 0, a := 3, b := 4\nt := s + a * b\n", "LoadBinary BinaryStore"},
        // A text is no number operand: only the ADD and its store.
        {"Local s := ''\ns := s + 'x'\n", "BinaryStore"},
        {"Local x := 1, y := 2, z\nz := Max(x, y) * 2\n", "TopBinary"},
        // Conditions.
        {"Local a := 3, b := 4\nIf a < b\n  ConOut(a)\nEndIf\n", "CompareJump"},
        {"Local x := 1, y := 2\nIf Max(x, y) > 3\n  ConOut(x)\nEndIf\n", "TopCompareJump"},
        // A DO WHILE loop's back edge runs its condition at once.
        {"Local i := 1, s := 0\nDo While i <= 10\n  s += i\n  i++\nEndDo\n",
         "CompareJump Increment Increment JumpCompareJump"},
        {"Local a := {{1}}\nIf a[1][1] == 2\n  ConOut(a)\nEndIf\n", "Index2CompareJump[vccc]"},
        {"Local a := {1}, b := {2}, i := 1, x := 2\nIf a[i] < x\n  ConOut(a)\nEndIf\nIf a[i] > b[x - 1]\n"
         "  ConOut(b)\nEndIf\nIf a[i] < b[i]\n  ConOut(b)\nEndIf\n",
         "IndexCompareJump Index IndexBinary IndexPairCompareJump"},
        {"Local c := 'a'\nIf c == 'b'\n  ConOut(c)\nEndIf\n", "TextCompareJump"},
        {"Local i := 7\nIf i % 3 == 0\n  ConOut(i)\nEndIf\n", "BinaryCompareJump"},
        // Tests of one variable against constants, each failing into the
        // next: the first runs the chain.
        {"Local n := 2, c := 'b', x\nDo Case\nCase n == 1\n  x := 1\nCase n == 2\n  x := 2\nOtherwise\n  x := 3\n"
         "EndCase\nIf c == 'a'\n  x := 1\nElseIf c == 'b'\n  x := 2\nElseIf c == 'c'\n  x := 3\nEndIf\n",
         "CaseJump CompareJump TextCaseJump TextCompareJump TextCompareJump"},
        // No chain: another variable, another comparison, .Or., a number
        // and a text.
        {"Local n := 2, m := 1, c := 'b', x\nDo Case\nCase n == 1\n  x := 1\nCase m == 2\n  x := 2\nEndCase\nx := 0\n"
         "Do Case\nCase n == 1\n  x := 1\nCase n > 2\n  x := 2\nEndCase\nx := 0\n"
         "Do Case\nCase n == 1 .Or. n == 2\n  x := 1\nEndCase\nx := 0\n"
         "Do Case\nCase n == 1\n  x := 1\nCase c == 'b'\n  x := 2\nEndCase\n",
         "CompareJump CompareJump CompareJump CompareJump CompareJump CompareJump CompareJump TextCompareJump"},
        // .Or. jumps when its left test holds.
        {"Local a := 3, c := 'a'\nIf a < 2 .Or. c == 'b'\n  ConOut(c)\nEndIf\n", "CompareJump TextCompareJump"},
        // Arrays, and AADD and LEN done in place.
        {"Local a := {1}, i := 1, x\nx := a[i]\nx := a[i][1]\nConOut(a[i])\n", "IndexStore Index2 Index"},
        {"Local a := {1}, i := 1, x := 2\na[i] := x * 2\na[i] := 'text'\n", "Binary ElementSet ElementSet"},
        {"Local a := {1}, b := {2}, i := 1, x := 2\na[i] := x\na[i] := b[i + 0]\na[i] := b[1]\n",
         "ElementStore IndexBinary ElementSet ElementCopy"},
        // A computed index, the array in a variable.
        {"Local a := {1}, i := 1, x\nx := a[i + 1]\nx := a[i % 4 + 1]\nConOut(a[i + 1], a[i % 4 + 1])\n",
         "IndexBinaryStore IndexComputeStore IndexBinary IndexCompute"},
        {"Local a := {}, x := 1, y := 2\nAAdd(a, x)\nAAdd(a, x * y)\nAAdd(a, {x})\n",
         "AAddLoad AAddBinary IntrinsicAAddPop"},
        {"Local a := {}, b\nb := AAdd(a, 1)\nConOut(Len(a))\nConOut(Len({b}))\nIf Len(a) > b\n  ConOut(a)\nEndIf\n",
         "IntrinsicAAdd LocalLen IntrinsicLen LenCompareJump"},
        // A program's own LEN and AADD are called as its functions.
        {"Local a := {}\nAAdd(a, 1)\nConOut(Len(a))\n"
         "Function Len(x)\nReturn 0\nFunction AAdd(a, x)\nReturn x\n",
         "ReturnLocal"},
        // Calls and returns.
        {"ConOut(Twice(3 + 4))\nFunction Twice(n)\n  Local m := n * 2\nReturn m\n", "CallBinary ComputeStore ReturnLocal"},
        {"ConOut(Pair(1, 2))\nFunction Pair(a, b)\nReturn a * Pair(b, 0)\n", "ReturnBinary"},
        {"ConOut(Sum2(1, 2) + Diff(3, 4))\nFunction Sum2(a, b)\nReturn a * 2 + b\n"
         "Function Diff(a, b)\nReturn a - b\nFunction Half(a)\nReturn a / 2\nFunction Square(a)\nReturn a ** 2\n",
         "ReturnCompute ReturnArith ReturnArith"},
        // Self in methods.
        {"Class Counter\n  Data n Init 0\n  Method New() Constructor\n  Method Bump()\nEndClass\n"
         "Method New() Class Counter\nReturn Self\n"
         "Method Bump() Class Counter\n  ::n := ::n + 1\nReturn ::n\n",
         "ReturnSelf SelfGet TopBinary SelfSet SelfGet"},
        // A property of an object a local holds: compared, summed, read.
        {"Class Point\n  Data x\n  Data y\nEndClass\n"
         "Local p := Point():New(), s := 0, t\nIf p:x > 1\n  s := s + p:y\nEndIf\n"
         "t := s + p:y\nIf p:x > p:y\n  s := 0\nEndIf\ns += p:x * p:y\n",
         "PropCompareJump AccumulateProp LocalGet BinaryStore LocalGet LocalGet AccumulateProps"},
        // Method calls on an object a local holds, and through Self: no
        // argument, one variable or number; a text argument, two arguments
        // or a receiver that is no variable are ordinary calls.
        {"Class Box\n  Data n\n  Method Get()\n  Method Put(x)\n  Method Both(a, b)\nEndClass\n"
         "Method Get() Class Box\nReturn ::Both()\n"
         "Method Put(x) Class Box\n  ::n := x\nReturn Nil\n"
         "Method Both(a, b) Class Box\nReturn Nil\n"
         "Local o := Box():New(), v := 2\no:Get()\no:Put(v)\no:Put(3)\no:Put('t')\no:Both(v, v)\n"
         "v := Box():New():Get()\n",
         "LocalCall LocalCall1 LocalCall1 SelfCall SelfSet"},
        // Receiver and argument on the stack before a call without arguments:
        // only the receiver's load and the call are fused.
        {"Class Box\n  Method Get()\nEndClass\nMethod Get() Class Box\nReturn 1\n"
         "Local o := Box():New(), s := 0\ns := s + o:Get()\n",
         "LocalCall BinaryStore"},
    };
    for (const Case& c : cases) EXPECT_EQ(formsOf(c.source), c.forms) << c.source;
}

// A loop's step and test run as one only where the step's amount is the
// test's step, one variable or one constant, as the compiler writes every
// FOR loop; crafted code whose amount is of another kind keeps them apart,
// so no copy for such kinds is ever dispatched (fused::dispatchable).
TEST_F(Fused, StepOfAnotherKindThanTheTestsStaysApart) {
#ifdef MORLAC_NO_FUSION
    GTEST_SKIP() << "built without fused instructions";
#endif
    // The amount the back edge's step adds (LOAD "i step") read as a number.
    auto amountAsNumber = [](compiler::Bytecode& bytecode) {
        auto& code = bytecode.code;
        for (size_t at = 3; at < code.size(); ++at) {
            if (code[at].op != compiler::Opcode::JUMP || code[at].arg >= int64_t(at)) continue;
            bytecode.constants.push_back({compiler::ConstantType::Number, 2, ""});
            code[at - 3] = {compiler::Opcode::NUMBER, int64_t(bytecode.constants.size() - 1), 0, code[at - 3].line, ""};
        }
    };
    EXPECT_EQ(formsOf("Local i, k := 2\nFor i := 1 To 10 Step k\nNext\n", amountAsNumber), "ForTest StepForTest");
    EXPECT_EQ(formsOf("Local i, k := 2, a := {1}\nFor i := 1 To Len(a) Step k\nNext\n", amountAsNumber),
              "ForLenTest StepForLenTest");
}

// Where each Increment of a snippet goes on: "past" itself, or "on" where a
// forward JUMP right after it goes (a branch's last statement). A loop's
// back edge after it is no such jump: it runs, and checks for a stop.
TEST_F(Fused, IncrementsGoOnPastTheirBranchesJumps) {
#ifdef MORLAC_NO_FUSION
    GTEST_SKIP() << "built without fused instructions";
#endif
    auto goesOn = [&](std::string_view source) {
        auto bytecode = compiler::loadAndCompile(writeFile("snippet.prw", source), {});
        if (!bytecode.ok()) return "compile error: " + bytecode.error().message();
        auto program = linkProgram(std::move(bytecode).value());
        std::string answer;
        for (size_t at = 0; at < program->fusedSites().size(); ++at) {
            if (program->execOps()[at] != fused::Increment) continue;
            const bool past = program->fusedSites()[at].target == at + fused::Shape<fused::Increment>::length;
            answer += answer.empty() ? "" : " ";
            answer += past ? "past" : "on";
        }
        return answer;
    };
    struct Case {
        const char* source;
        const char* goes;
    };
    const Case cases[] = {
        {"Local n := 0, m := 0\nIf n > 0\n  n++\nElse\n  m++\nEndIf\nm++\n", "on past past"},
        {"Local k := 1, n := 0\nDo Case\nCase k == 1\n  n += 2\nCase k == 2\n  n -= 2\nOtherwise\n  n *= 2\nEndCase\n",
         "on on past"},
        {"Local n := 0, m := 0\nIf n > 0\n  If m > 0\n    m++\n  EndIf\n  n++\nElse\n  m--\nEndIf\n",
         "past on past"},
        {"Local n := 0, m := 0\nWhile n < 3\n  If n > 1\n    m++\n  Else\n    m--\n  EndIf\n  n++\nEndDo\n",
         "on past past"},
    };
    for (const Case& c : cases) EXPECT_EQ(goesOn(c.source), c.goes) << c.source;
}

TEST(FusedNames, NameFusedCopiesAndInstructions) {
    // A copy's name gives its operands' kinds, operand 0 first: a variable
    // (v) or a constant (c).
    EXPECT_EQ(fused::name(fused::ForTest), "ForTest");
    EXPECT_EQ(fused::name(fused::Accumulate + 1), "Accumulate[vcc]");
    EXPECT_EQ(fused::name(fused::Accumulate + 4), "Accumulate[vvv]");
    EXPECT_EQ(fused::name(fused::StepLoop + 8), "StepLoop[vvvv]");
    EXPECT_EQ(fused::name(uint8_t(compiler::Opcode::ADD)), "ADD");
    EXPECT_EQ(fused::name(fused::kEndOfCode), "EndOfCode");
}

}  // namespace
}  // namespace morlac::vm
