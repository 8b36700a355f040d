// What the run loop dispatches beyond the instruction set: one list of every
// fused instruction (a short instruction sequence the loop runs as one step),
// with the instructions it covers, its copies per kind of operand and whether
// it is a loop's back edge. Its place in the list gives its dispatch number,
// as an opcode's does; the list also generates the run loop's label table and
// switch cases, the linker's matcher and operand decoding (fused.cpp) and the
// names listings show. The list is made out of vm/fused_forms.inc, which holds
// every fused instruction's row beside its handler: adding one takes a block
// there, a row and a handler.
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
#include "vm/fused_list.h"  // MORLAC_FUSED, made by the build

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

// MORLAC_FUSED(X) calls X(NAME, COPIES, ORIGIN, STEPS...) for every fused
// instruction in the order of the dispatch numbers. The build makes it out of
// the rows of vm/fused_forms.inc, where every fused instruction has its home
// (its row, what it does and its handler) and which says what a row holds and
// how the homes are ordered.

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
