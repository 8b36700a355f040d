// What the run loop dispatches beyond the instruction set: one list of every
// fused instruction (a short instruction sequence the loop runs as one step),
// with the instructions it covers, its copies per kind of operand and whether
// it is a loop's back edge. Its place in the list gives its dispatch number,
// as an opcode's does; the list also generates the run loop's label table and
// switch cases, the linker's matcher and operand decoding (fused.cpp) and the
// names listings show. Adding a fused instruction takes a row and a handler.
//
// A fused instruction stands for its instructions only where they are numbers
// (or what the fused instruction expects): its handler falls back to the first
// instruction's own opcode otherwise, and the instructions it covers stay in
// place, so a jump into the middle of a fused instruction is still right.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "compiler/opcodes.h"

namespace morlac::vm::fused {

// What one instruction a fused instruction covers must be. A fused
// instruction's number operands are its LOAD and SLOT_LOAD steps in order:
// operand 0 is the first of them. Each operand is decoded when the program is
// linked into a constant's value or a frame slot's index (FusedSite).
enum Step : uint8_t {
    LOAD,           // LOAD_LOCAL, LOAD_GLOBAL or NUMBER: a number operand
    SLOT_LOAD,      // LOAD_LOCAL or LOAD_GLOBAL: an operand read from a frame slot
    LOCAL,          // LOAD_LOCAL, read by the handler itself (no operand)
    SELF,           // LOAD_SELF
    TEXT,           // STRING: a text constant, read by the handler itself (no operand)
    NIL_LITERAL,    // NIL: the value Nil, read by the handler itself (no operand)
    UPVAL,          // LOAD_UPVAL: a block's captured variable, read by the handler itself (no operand)
    PLUS,           // ADD
    ARITH,          // ADD, SUB, MUL, DIV or MOD
    ACCUMULATE,     // ADD, SUB or MUL: what a store back into a variable applies
    COMPARE,        // LT, GT, LTE, GTE, EQ or NEQ
    BINARY,         // ARITH or COMPARE
    STORE,          // STORE_LOCAL or STORE_GLOBAL, its slot decoded
    STORE_BACK,     // STORE_LOCAL or STORE_GLOBAL to the slot the first instruction loads
    STORE_OTHER,    // STORE_LOCAL or STORE_GLOBAL to another slot than that, its slot decoded
    ELEMENT_READ,   // ARRAY_GET
    ELEMENT_WRITE,  // ARRAY_SET
    PROPERTY_READ,  // GET_PROP
    PROPERTY_WRITE, // SET_PROP
    FOR_TEST,       // FORLOOP_CMP
    EXIT_JUMP,      // JUMP_IF_FALSE: where the fused instruction goes when its test fails, decoded
    JUMP_IF,        // JUMP_IF_FALSE or JUMP_IF_TRUE (as .Or. makes), its target decoded
    GOTO,           // JUMP
    DROP,           // POP
    LEAVE,          // RETURN_VALUE
    // The intrinsics: CALL_NATIVE of the built-in under its own name, where
    // the program defines no function of that name. The run loop performs
    // them in place with the built-in's own definition (vm/intrinsics.h).
    LEN,            // LEN with one argument
    SQRT,           // SQRT with one argument
    INT,            // INT with one argument
    AADD,           // AADD with two arguments
    CALL,           // CALL_FUNC of a known function with one argument, which a parameter takes
    // CALL_METHOD whose receiver is the fused instruction's first step and
    // whose arguments are the steps between: as many arguments as those steps.
    SEND,
};

// How a fused instruction is found in the code.
enum Origin : uint8_t { MATCHED, BACK_EDGE, MADE };

// X(NAME, COPIES, ORIGIN, STEPS...), in the order of the dispatch numbers:
// the first fused instruction follows the instruction set, each other one the
// last copy of the one before it.
//
// The rows stand in the order of the handlers in run_loop_fused.inc, in the
// same groups, so a row and its handler are found at the same place of the
// two files (a fused instruction with copies has its handler in
// run_loop_helpers.h, run<NAME>, and its copies' entries are made from its
// row). A row's place gives only its dispatch number: the run loop's compiled
// code is the same whatever the order of the rows (only the numbers it
// compares with change), so a new row goes into its group. The place of a
// handler is another matter: the compiler's register choices over the whole
// loop follow the order of the handlers, and moving one has cost others up to
// 0.15% of a benchmark's instructions, which is why two groups are continued
// further down. A new handler goes where cachegrind counts of bench/ show no
// loss, its row at the same place of the list.
//   COPIES     0, or the copies of the handler per kind of operand (4 or 8),
//              numbered right after the fused instruction: copy k serves the sites whose
//              operand 0 is a slot and whose operand n + 1 is a slot where
//              bit n of k is set (a constant otherwise). The fused instruction's own
//              number serves any site.
//   ORIGIN     MATCHED: found by its steps; BACK_EDGE: a loop's back edge,
//              made by the linker from the loop test it jumps to (never
//              matched by its steps alone), which checks for a stop asked
//              from outside, as JUMP does; MADE: made by the linker from
//              fused instructions it has matched (never matched by its steps alone)
//   STEPS      the instructions it covers, the first at its own index
// A doc comment above each row says what the fused instruction does; "v" is a
// variable (LOAD_LOCAL or LOAD_GLOBAL), "op" an operator of the steps.
#define MORLAC_FUSED(X)                                                                                     \
    /* --- FOR loops --- */                                                                                 \
    /* The loop test on counter, limit and step: into the body, or out of the loop. */                      \
    X(ForTest, 0, MATCHED, LOAD, LOAD, LOAD, FOR_TEST, EXIT_JUMP)                                           \
    /* The same up to LEN of a variable: operand 1 is the variable's slot. */                               \
    X(ForLenTest, 0, MATCHED, LOAD, SLOT_LOAD, LEN, LOAD, FOR_TEST, EXIT_JUMP)                              \
    /* JUMP to a ForTest, which runs at once. */                                                            \
    X(JumpForTest, 0, BACK_EDGE, GOTO)                                                                      \
    /* JUMP to a ForLenTest, likewise. */                                                                   \
    X(JumpForLenTest, 0, BACK_EDGE, GOTO)                                                                   \
    /* An Increment, then JUMP to a ForTest: a FOR loop's step and back edge. */                            \
    X(StepForTest, 0, BACK_EDGE, SLOT_LOAD, LOAD, PLUS, STORE_BACK, GOTO)                                   \
    /* The same with a ForLenTest. */                                                                       \
    X(StepForLenTest, 0, BACK_EDGE, SLOT_LOAD, LOAD, PLUS, STORE_BACK, GOTO)                                \
    /* A StepForTest whose test reads the stepped counter, its limit and step   */                          \
    /* lying elsewhere: the step and the test in one, resuming in the loop's    */                          \
    /* body. Operands 2 and 3 are the test's limit and step.                    */                          \
    X(StepLoop, 8, BACK_EDGE, SLOT_LOAD, LOAD, PLUS, STORE_BACK, GOTO)                                      \
    /* The same with a ForLenTest: operand 2 is the slot whose LEN is the limit. */                         \
    X(StepLenLoop, 8, BACK_EDGE, SLOT_LOAD, LOAD, PLUS, STORE_BACK, GOTO)                                   \
    /* --- arithmetic and stores --- */                                                                     \
    /* v := v op x (op ADD, SUB or MUL), as v++ or v -= x */                                                \
    X(Increment, 0, MATCHED, SLOT_LOAD, LOAD, ACCUMULATE, STORE_BACK)                                       \
    /* a op b, an arithmetic or a comparison, pushed. */                                                    \
    X(Binary, 0, MATCHED, LOAD, LOAD, BINARY)                                                               \
    /* x op b, x on the stack. */                                                                           \
    X(TopBinary, 0, MATCHED, LOAD, ARITH)                                                                   \
    /* x, then a op b, both pushed (as the arguments of f(x, a * b)). */                                    \
    X(LoadBinary, 0, MATCHED, LOAD, LOAD, LOAD, ARITH)                                                      \
    /* ADD, SUB or MUL of the two values on the stack, stored into a variable. */                           \
    X(BinaryStore, 0, MATCHED, ACCUMULATE, STORE)                                                           \
    /* v := (a op b) op c */                                                                                \
    X(Compute2Store, 0, MATCHED, LOAD, LOAD, ARITH, LOAD, ARITH, STORE)                                     \
    /* v := a op b, v another variable than a (v := v + b is an Increment) */                               \
    X(ComputeStore, 0, MATCHED, LOAD, LOAD, ARITH, STORE_OTHER)                                             \
    /* s := s op (a op b) */                                                                                \
    X(Accumulate, 4, MATCHED, SLOT_LOAD, LOAD, LOAD, ARITH, ACCUMULATE, STORE_BACK)                         \
    /* s := s op ((a op b) op c), as s := s + (a * b) % c */                                                \
    X(Accumulate3, 8, MATCHED, SLOT_LOAD, LOAD, LOAD, ARITH, LOAD, ARITH, ACCUMULATE, STORE_BACK)           \
    /* s := (s op (a op b)) op c: two terms taken into s in turn, as       */                               \
    /* s := s + (i % 7) + j                                                */                               \
    X(AccumulateTerms, 8, MATCHED, SLOT_LOAD, LOAD, LOAD, ARITH, ACCUMULATE, LOAD, ACCUMULATE,              \
      STORE_BACK)                                                                                           \
    /* --- conditions --- */                                                                                \
    /* If a op b: a comparison and its jump. */                                                             \
    X(CompareJump, 0, MATCHED, LOAD, LOAD, COMPARE, JUMP_IF)                                                \
    /* JUMP to a CompareJump, which runs at once: a DO WHILE loop's back edge. */                           \
    X(JumpCompareJump, 0, BACK_EDGE, GOTO)                                                                  \
    /* The same with the left operand on the stack. */                                                      \
    X(TopCompareJump, 0, MATCHED, LOAD, COMPARE, JUMP_IF)                                                   \
    /* If (a op b) op c, as If i % 3 == 0 */                                                                \
    X(BinaryCompareJump, 0, MATCHED, LOAD, LOAD, ARITH, LOAD, COMPARE, JUMP_IF)                             \
    /* If v op "text", v a variable holding a text. */                                                      \
    X(TextCompareJump, 0, MATCHED, SLOT_LOAD, TEXT, COMPARE, JUMP_IF)                                       \
    /* --- chains of tests --- */                                                                           \
    /* The first of two or more tests `v == constant` (CompareJump) of one variable, each failing into */   \
    /* the next, as a DO CASE or IF/ELSEIF makes: goes to the body of the first that holds, or where */     \
    /* the last goes when it fails. */                                                                      \
    X(CaseJump, 0, MADE, SLOT_LOAD, LOAD, COMPARE, JUMP_IF)                                                 \
    /* The same of tests `v == "text"` (TextCompareJump). */                                                \
    X(TextCaseJump, 0, MADE, SLOT_LOAD, TEXT, COMPARE, JUMP_IF)                                             \
    /* --- arrays --- */                                                                                    \
    /* a[i], the array held in a slot. */                                                                   \
    X(Index, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ)                                                     \
    /* a[x op y], the array held in a slot, as a[i + 1]. */                                                 \
    X(IndexBinary, 0, MATCHED, SLOT_LOAD, LOAD, LOAD, ARITH, ELEMENT_READ)                                  \
    /* a[(x op y) op z], the array held in a slot, as a[k % n + 1]. */                                      \
    X(IndexCompute, 0, MATCHED, SLOT_LOAD, LOAD, LOAD, ARITH, LOAD, ARITH, ELEMENT_READ)                    \
    /* a[i][j], an element of an array held in an array in a slot. */                                       \
    X(Index2, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ, LOAD, ELEMENT_READ)                                \
    /* x op a[i], x on the stack (worked out before), the array held in a slot. */                          \
    X(TopIndexBinary, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ, ARITH)                                     \
    /* x op a[i][j], x on the stack, as s + a[i][k] * b[k][j] takes b's element. */                         \
    X(TopIndex2Binary, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ, LOAD, ELEMENT_READ, ARITH)                \
    /* v := a[i], the array held in a slot. */                                                              \
    X(IndexStore, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ, STORE)                                         \
    /* v := a[x op y] */                                                                                    \
    X(IndexBinaryStore, 0, MATCHED, SLOT_LOAD, LOAD, LOAD, ARITH, ELEMENT_READ, STORE)                      \
    /* v := a[(x op y) op z] */                                                                             \
    X(IndexComputeStore, 0, MATCHED, SLOT_LOAD, LOAD, LOAD, ARITH, LOAD, ARITH, ELEMENT_READ, STORE)        \
    /* a[i] := v, v a variable. */                                                                          \
    X(ElementStore, 0, MATCHED, SLOT_LOAD, SLOT_LOAD, LOAD, ELEMENT_WRITE)                                  \
    /* a[i] := b[j], both arrays held in slots. */                                                          \
    X(ElementCopy, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ, SLOT_LOAD, LOAD, ELEMENT_WRITE)               \
    /* a[i] := x, x worked out before (on the stack), the array held in a slot. */                          \
    X(ElementSet, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_WRITE)                                               \
    /* a[i][j] := x, x worked out before, as a[i][j] := a[i][j] + x. */                                     \
    X(ElementSet2, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ, LOAD, ELEMENT_WRITE)                          \
    /* a[i] := x op y, x and y on the stack, as a[i] := a[i] - n * b[k]. */                                 \
    X(BinaryElementSet, 0, MATCHED, ARITH, SLOT_LOAD, LOAD, ELEMENT_WRITE)                                  \
    /* a[i][j] := x op y, x and y on the stack, as a[i][j] := a[i][j] + b[i][k] * c[k][j]. */               \
    X(BinaryElementSet2, 0, MATCHED, ARITH, SLOT_LOAD, LOAD, ELEMENT_READ, LOAD, ELEMENT_WRITE)             \
    /* If a[i] op x, x a variable or a number */                                                            \
    X(IndexCompareJump, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ, LOAD, COMPARE, JUMP_IF)                  \
    /* If a[i] op b[j], both arrays held in slots */                                                        \
    X(IndexPairCompareJump, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ, SLOT_LOAD, LOAD, ELEMENT_READ, COMPARE, \
      JUMP_IF)                                                                                              \
    /* If a[i][j] op k */                                                                                   \
    X(Index2CompareJump, 8, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ, LOAD, ELEMENT_READ, LOAD, COMPARE,      \
      JUMP_IF)                                                                                              \
    /* s := s op a[i] */                                                                                    \
    X(AccumulateIndex, 0, MATCHED, SLOT_LOAD, SLOT_LOAD, LOAD, ELEMENT_READ, ACCUMULATE, STORE_BACK)        \
    /* AAdd(a, x) as a statement (its answer dropped). */                                                   \
    X(AAddLoad, 0, MATCHED, SLOT_LOAD, LOAD, AADD, DROP)                                                    \
    /* AAdd(a, x op y) as a statement. */                                                                   \
    X(AAddBinary, 0, MATCHED, SLOT_LOAD, LOAD, LOAD, ARITH, AADD, DROP)                                     \
    /* --- Self, an object --- */                                                                           \
    /* ::name read */                                                                                       \
    X(SelfGet, 0, MATCHED, SELF, PROPERTY_READ)                                                             \
    /* ::name := x */                                                                                       \
    X(SelfSet, 0, MATCHED, SELF, PROPERTY_WRITE)                                                            \
    /* v:name read, v a variable holding an object. */                                                      \
    X(LocalGet, 0, MATCHED, SLOT_LOAD, PROPERTY_READ)                                                       \
    /* If v:name op x, v a variable holding an object. */                                                   \
    X(PropCompareJump, 0, MATCHED, SLOT_LOAD, PROPERTY_READ, LOAD, COMPARE, JUMP_IF)                        \
    /* s := s op v:name, v a variable holding an object. */                                                 \
    X(AccumulateProp, 0, MATCHED, SLOT_LOAD, SLOT_LOAD, PROPERTY_READ, ACCUMULATE, STORE_BACK)              \
    /* s := s op (v:name op w:name), as s += o:nQty * o:nPrice */                                           \
    X(AccumulateProps, 0, MATCHED, SLOT_LOAD, SLOT_LOAD, PROPERTY_READ, SLOT_LOAD, PROPERTY_READ, ARITH, ACCUMULATE, \
      STORE_BACK)                                                                                           \
    /* Return Self: Self handed over, not copied. */                                                        \
    X(ReturnSelf, 0, MATCHED, SELF, LEAVE)                                                                  \
    /* --- calls and returns --- */                                                                         \
    /* Return v of a local: the local handed over, not copied. */                                           \
    X(ReturnLocal, 0, MATCHED, LOCAL, LEAVE)                                                                \
    /* Return a op b, the operands on the stack. */                                                         \
    X(ReturnBinary, 0, MATCHED, ACCUMULATE, LEAVE)                                                          \
    /* Return a op b, a and b variables or numbers. */                                                      \
    X(ReturnArith, 0, MATCHED, LOAD, LOAD, ARITH, LEAVE)                                                    \
    /* Return (a op b) op c */                                                                              \
    X(ReturnCompute, 0, MATCHED, LOAD, LOAD, ARITH, LOAD, ARITH, LEAVE)                                     \
    /* f(a op b) of a known function: the argument made in its first slot. */                               \
    X(CallBinary, 0, MATCHED, LOAD, LOAD, ARITH, CALL)                                                      \
    /* v:Method() with v a variable holding an object: Self counted once, */                                \
    /* straight from the variable. */                                                                       \
    X(LocalCall, 0, MATCHED, SLOT_LOAD, SEND)                                                               \
    /* v:Method(x), x a variable or a number: made in the first parameter. */                               \
    X(LocalCall1, 0, MATCHED, SLOT_LOAD, LOAD, SEND)                                                        \
    /* ::Method() */                                                                                        \
    X(SelfCall, 0, MATCHED, SELF, SEND)                                                                     \
    /* --- built-ins performed in place --- */                                                              \
    /* Len(x) */                                                                                            \
    X(IntrinsicLen, 0, MATCHED, LEN)                                                                        \
    /* Sqrt(x) of a number */                                                                               \
    X(IntrinsicSqrt, 0, MATCHED, SQRT)                                                                      \
    /* Int(x) of a number */                                                                                \
    X(IntrinsicInt, 0, MATCHED, INT)                                                                        \
    /* Len(v), taken where v lies. */                                                                       \
    X(LocalLen, 0, MATCHED, SLOT_LOAD, LEN)                                                                 \
    /* If Len(v) op x, x a variable or a number */                                                          \
    X(LenCompareJump, 0, MATCHED, SLOT_LOAD, LEN, LOAD, COMPARE, JUMP_IF)                                   \
    /* AAdd(a, x) as a value */                                                                             \
    X(IntrinsicAAdd, 0, MATCHED, AADD)                                                                      \
    /* AAdd(a, x) as a statement, its operands computed before. */                                          \
    X(IntrinsicAAddPop, 0, MATCHED, AADD, DROP)                                                             \
    /* --- the questions blocks answer, and arrays continued --- */                                         \
    /* a[i] op c, c a variable the block captured, pushed: as AScan(a, {|x| x[1] == cKey}) asks. */         \
    X(IndexUpvalCompare, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ, UPVAL, COMPARE)                         \
    /* a[i] op b[j], both arrays held in slots, pushed: as ASort(a, , , {|x, y| x[2] < y[2]}) asks. */      \
    X(IndexPairCompare, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ, SLOT_LOAD, LOAD, ELEMENT_READ, COMPARE)  \
    /* x op a[i], x a variable or a number, pushed: as nQty * aPrices[i]. */                                \
    X(VarIndexBinary, 0, MATCHED, LOAD, SLOT_LOAD, LOAD, ELEMENT_READ, ARITH)                               \
    /* --- tests of any kind of value --- */                                                                \
    /* If v op Nil, as If aNode == Nil or While aNode != Nil */                                             \
    X(NilCompareJump, 0, MATCHED, SLOT_LOAD, NIL_LITERAL, COMPARE, JUMP_IF)                                 \
    /* If a[i] op Nil */                                                                                    \
    X(IndexNilCompareJump, 0, MATCHED, SLOT_LOAD, LOAD, ELEMENT_READ, NIL_LITERAL, COMPARE, JUMP_IF)        \
    /* If x op Nil, x on the stack (worked out before), as If oJson[cKey] == Nil */                         \
    X(TopNilCompareJump, 0, MATCHED, NIL_LITERAL, COMPARE, JUMP_IF)                                         \
    /* If x op a[i], x a variable or a number, as If nKey < aNode[1] */                                     \
    X(VarIndexCompareJump, 0, MATCHED, LOAD, SLOT_LOAD, LOAD, ELEMENT_READ, COMPARE, JUMP_IF)               \
    /* --- FOR loops, continued --- */                                                                      \
    /* The loop test up to LEN of an element, as For i := 1 To Len(a[k]): operand 1 is the array's */       \
    /* slot, operand 2 the element's index. */                                                              \
    X(ForIndexLenTest, 0, MATCHED, LOAD, SLOT_LOAD, LOAD, ELEMENT_READ, LEN, LOAD, FOR_TEST, EXIT_JUMP)     \
    /* --- jumps --- */                                                                                     \
    /* A JUMP to a JUMP: straight to where the chain of jumps ends (the site's target), made by the */      \
    /* linker; it checks for a stop as JUMP does. */                                                        \
    X(FoldedJump, 0, MADE, GOTO)

namespace detail {
// Each fused instruction's place in the list, and its copies.
enum class Place : uint8_t {
#define MORLAC_FORM_PLACE(NAME, ...) NAME,
    MORLAC_FUSED(MORLAC_FORM_PLACE)
#undef MORLAC_FORM_PLACE
};
inline constexpr uint8_t kCopies[] = {
#define MORLAC_FORM_COPIES(NAME, COPIES, ...) COPIES,
    MORLAC_FUSED(MORLAC_FORM_COPIES)
#undef MORLAC_FORM_COPIES
};
// The dispatch number of the fused instruction at place: past the
// instruction set and every instruction before it with its copies.
constexpr int numberAt(size_t place) {
    int number = compiler::kOpcodeCount;
    for (size_t at = 0; at < place; ++at) number += kCopies[at] + 1;
    return number;
}
// Every number the run loop dispatches fits in a byte (the fused
// instructions, then the three entries after them).
static_assert(numberAt(std::size(kCopies)) + 3 <= 256, "too many fused instructions");
}  // namespace detail

// Each fused instruction's number, to compare with and store into the
// dispatched bytes.
enum : uint8_t {
#define MORLAC_FORM_NUMBER(NAME, ...) NAME = detail::numberAt(size_t(detail::Place::NAME)),
    MORLAC_FUSED(MORLAC_FORM_NUMBER)
#undef MORLAC_FORM_NUMBER
};

// The longest fused instruction's instructions.
inline constexpr size_t kMaxSteps = 8;
// The most number operands of a fused instruction (after the linker has merged
// a loop's step with its test).
inline constexpr int kMaxOperands = 4;

// One fused instruction of the list, in a shape code can read.
struct Row {
    std::string_view name;
    uint8_t number = 0;
    uint8_t copies = 0;
    bool backEdge = false;
    bool matched = false;  // found by its steps (not made by the linker)
    uint8_t length = 0;    // instructions covered
    std::array<Step, kMaxSteps> steps{};

    constexpr Row(std::string_view name_, uint8_t number_, uint8_t copies_, Origin origin,
                  std::initializer_list<Step> steps_)
        : name(name_),
          number(number_),
          copies(copies_),
          backEdge(origin == BACK_EDGE),
          matched(origin == MATCHED),
          length(uint8_t(steps_.size())) {
        size_t at = 0;
        for (Step step : steps_) steps[at++] = step;
    }
    // Where its nth step of kind `step` lies, counted from its first
    // instruction; -1 when it has fewer.
    constexpr int position(Step step, int nth = 0) const {
        for (int at = 0; at < length; ++at)
            if (steps[size_t(at)] == step && nth-- == 0) return at;
        return -1;
    }
    // Its number operands: its LOAD and SLOT_LOAD steps.
    constexpr int operands() const {
        int count = 0;
        for (int at = 0; at < length; ++at) count += steps[size_t(at)] == LOAD || steps[size_t(at)] == SLOT_LOAD;
        return count;
    }
};

inline constexpr Row kRows[] = {
#define MORLAC_FORM_ROW(NAME, COPIES, ORIGIN, ...) {#NAME, NAME, COPIES, ORIGIN, {__VA_ARGS__}},
    MORLAC_FUSED(MORLAC_FORM_ROW)
#undef MORLAC_FORM_ROW
};
inline constexpr size_t kRowCount = std::size(kRows);

// Not instructions: kEndOfCode follows the last instruction of every program
// (running off the end needs no bound test), kDebugHook is what every index
// dispatches while a debugger is attached, and kNotAnOpcode stands for an
// instruction whose opcode is outside the instruction set (only in code no
// loader has checked): it fails the run as an unknown opcode.
inline constexpr uint8_t kEndOfCode = uint8_t(kRows[kRowCount - 1].number + kRows[kRowCount - 1].copies + 1);
inline constexpr uint8_t kDebugHook = kEndOfCode + 1;
inline constexpr uint8_t kNotAnOpcode = kEndOfCode + 2;
// Every number the run loop dispatches lies below it.
inline constexpr size_t kDispatchCount = kNotAnOpcode + 1;

// The row of the fused instruction numbered `number` (not one of its copies),
// for constant expressions.
constexpr const Row& row(uint8_t number) {
    for (const Row& candidate : kRows)
        if (candidate.number == number) return candidate;
    throw "not a fused instruction's number";  // no constant: a compile-time error
}

// Per dispatched number, the index of the row of the fused instruction it is or
// copies; -1 for the instructions and the entries after the fused instructions.
inline constexpr std::array<int8_t, kDispatchCount> kRowIndex = [] {
    std::array<int8_t, kDispatchCount> index{};
    for (int8_t& entry : index) entry = -1;
    for (size_t at = 0; at < kRowCount; ++at)
        for (int copy = 0; copy <= kRows[at].copies; ++copy) index[kRows[at].number + copy] = int8_t(at);
    return index;
}();

// The fused instruction a dispatched number is or copies; nullptr for anything
// else.
constexpr const Row* serving(uint8_t number) {
    return number < kDispatchCount && kRowIndex[number] >= 0 ? &kRows[size_t(kRowIndex[number])] : nullptr;
}

// Whether the linker dispatches the number at some site: a fused instruction
// without copies, or a copy that serves kinds of operands a site can have.
// Not the own number of an instruction with copies (operand 0 is always a
// slot, so every site takes a copy), nor a copy that serves as a constant
// an operand always read from a slot (a SLOT_LOAD step; the slot whose LEN
// is StepLenLoop's limit), nor a loop step whose amount and test step differ
// in kind (the linker makes StepLoop and StepLenLoop only where the two are
// one operand, as the compiler writes every FOR loop).
constexpr bool dispatchable(uint8_t number) {
    const Row* found = serving(number);
    if (!found) return false;
    const Row& row = *found;
    if (row.copies == 0) return true;
    if (number == row.number) return false;
    const unsigned kinds = (unsigned(number - row.number - 1) << 1) | 1u;
    for (int operand = 0, at = 0; at < row.length; ++at) {
        const Step step = row.steps[size_t(at)];
        if (step != LOAD && step != SLOT_LOAD) continue;
        if (step == SLOT_LOAD && !(kinds & (1u << operand))) return false;
        ++operand;
    }
    if (row.backEdge && bool(kinds & 2u) != bool(kinds & 8u)) return false;
    if (row.number == StepLenLoop && !(kinds & 4u)) return false;
    return true;
}

namespace detail {
constexpr bool listIsWellFormed() {
    for (const Row& candidate : kRows) {
        if (candidate.length == 0 || candidate.operands() > kMaxOperands) return false;
        if (candidate.copies != 0 && candidate.copies != 4 && candidate.copies != 8) return false;
        // A copy per kind of every operand but the first, always a slot (a
        // loop's step also has its test's two).
        const int operands = candidate.operands() + (candidate.backEdge ? 2 : 0);
        if (candidate.copies != 0 && candidate.copies != 1 << (operands - 1)) return false;
    }
    return true;
}
static_assert(listIsWellFormed(), "a fused instruction's steps or copies are out of shape");
}  // namespace detail

// A fused instruction as constants, for the run loop's handlers: F::length, and
// F::at<STEP, N> (where its Nth step of kind STEP lies, counted from its first
// instruction), so a handler names what it reads instead of counting.
template <uint8_t Number>
struct Shape {
    static constexpr const Row& row = fused::row(Number);
    static constexpr size_t length = row.length;
    template <Step S, int N = 0>
    static constexpr size_t at = [] {
        constexpr int found = row.position(S, N);
        static_assert(found >= 0, "the form has no such step");
        return size_t(found);
    }();
};

// The name listings give a dispatched number: the fused instruction's, with the
// kinds a copy serves ("Accumulate3[vvvc]": operands 0 to 2 variables, 3 a
// constant); the spelling of an opcode; "EndOfCode" and the like.
std::string name(uint8_t number);

}  // namespace morlac::vm::fused
