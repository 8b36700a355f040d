// The linker's half of the fused instructions (fused.h): matching them in the
// code, decoding their operands, the back edges and copies built on them, and
// their names in listings.
#include "vm/fused.h"

#include <algorithm>

#include "vm/process_state.h"
#include "vm/program.h"
#include "vm/vm.h"

namespace morlac::vm {

using compiler::Opcode;

namespace {

using namespace fused;

// Whether an instruction of opcode op can be the step. STORE_BACK, LEN, SQRT,
// INT, AADD, CALL and SEND also ask about its operands
// (Program::fuseInstructions).
constexpr bool admits(Step step, Opcode op) {
    switch (step) {
    case LOAD: return op == Opcode::LOAD_LOCAL || op == Opcode::LOAD_GLOBAL || op == Opcode::NUMBER;
    case SLOT_LOAD: return op == Opcode::LOAD_LOCAL || op == Opcode::LOAD_GLOBAL;
    case LOCAL: return op == Opcode::LOAD_LOCAL;
    case SELF: return op == Opcode::LOAD_SELF;
    case TEXT: return op == Opcode::STRING;
    case NIL_LITERAL: return op == Opcode::NIL;
    case UPVAL: return op == Opcode::LOAD_UPVAL;
    case PLUS: return op == Opcode::ADD;
    case ARITH:
        return op == Opcode::ADD || op == Opcode::SUB || op == Opcode::MUL || op == Opcode::DIV || op == Opcode::MOD;
    case ACCUMULATE: return op == Opcode::ADD || op == Opcode::SUB || op == Opcode::MUL;
    case COMPARE:
        return op == Opcode::LT || op == Opcode::GT || op == Opcode::LTE || op == Opcode::GTE || op == Opcode::EQ ||
               op == Opcode::NEQ;
    case BINARY: return admits(ARITH, op) || admits(COMPARE, op);
    case STORE:
    case STORE_BACK:
    case STORE_OTHER: return op == Opcode::STORE_LOCAL || op == Opcode::STORE_GLOBAL;
    case ELEMENT_READ: return op == Opcode::ARRAY_GET;
    case ELEMENT_WRITE: return op == Opcode::ARRAY_SET;
    case PROPERTY_READ: return op == Opcode::GET_PROP;
    case PROPERTY_WRITE: return op == Opcode::SET_PROP;
    case FOR_TEST: return op == Opcode::FORLOOP_CMP;
    case EXIT_JUMP: return op == Opcode::JUMP_IF_FALSE;
    case JUMP_IF: return op == Opcode::JUMP_IF_FALSE || op == Opcode::JUMP_IF_TRUE;
    case GOTO: return op == Opcode::JUMP;
    case DROP: return op == Opcode::POP;
    case LEAVE: return op == Opcode::RETURN_VALUE;
    case LEN:
    case SQRT:
    case INT:
    case AADD: return op == Opcode::CALL_NATIVE;
    case CALL: return op == Opcode::CALL_FUNC;
    case SEND: return op == Opcode::CALL_METHOD;
    }
    return false;
}

// Whether one instruction can be both steps (LEN, SQRT, INT and AADD call
// different built-ins; STORE_BACK and STORE_OTHER store to different slots).
constexpr bool mayBeOne(Step a, Step b) {
    constexpr auto intrinsic = [](Step step) { return step == LEN || step == SQRT || step == INT || step == AADD; };
    if (intrinsic(a) && intrinsic(b) && a != b) return false;
    if ((a == STORE_BACK && b == STORE_OTHER) || (a == STORE_OTHER && b == STORE_BACK)) return false;
    for (int op = 0; op < compiler::kOpcodeCount; ++op)
        if (admits(a, Opcode(op)) && admits(b, Opcode(op))) return true;
    return false;
}

// At each index the linker takes the longest fused instruction that matches.
// Two fused instructions of one length that could match the same instructions
// would leave the choice to the list's order: none may.
constexpr bool rowsOfOneLengthDiffer() {
    for (size_t a = 0; a < kRowCount; ++a) {
        for (size_t b = a + 1; b < kRowCount; ++b) {
            const Row& x = kRows[a];
            const Row& y = kRows[b];
            if (!x.matched || !y.matched || x.length != y.length) continue;
            bool apart = false;
            for (size_t at = 0; at < x.length; ++at) apart = apart || !mayBeOne(x.steps[at], y.steps[at]);
            if (!apart) return false;
        }
    }
    return true;
}
static_assert(rowsOfOneLengthDiffer(), "two forms of one length match the same instructions");

// Per opcode, the fused instructions (rows) whose first step it can be, longest
// first: the matcher's candidates at an index.
struct Candidates {
    std::array<uint8_t, kRowCount> rows{};
    uint8_t count = 0;
};
constexpr std::array<Candidates, compiler::kOpcodeCount> kCandidates = [] {
    std::array<Candidates, compiler::kOpcodeCount> table{};
    for (int op = 0; op < compiler::kOpcodeCount; ++op) {
        Candidates& candidates = table[size_t(op)];
        for (size_t length = kMaxSteps; length > 0; --length) {
            for (size_t at = 0; at < kRowCount; ++at) {
                const Row& candidate = kRows[at];
                if (candidate.matched && candidate.length == length && admits(candidate.steps[0], Opcode(op)))
                    candidates.rows[candidates.count++] = uint8_t(at);
            }
        }
    }
    return table;
}();

}  // namespace

// A build without fusion (MORLAC_NO_FUSION), or a process started with
// ZELVO_VM_NO_FUSION, matches nothing, and so makes none of the fused
// instructions that are made from matched ones either.
namespace {
#ifdef MORLAC_NO_FUSION
bool fusion() { return false; }
#else
bool fusion() { return !fusionSwitchedOff(); }
#endif
}  // namespace

// The opcode each index dispatches: its own, or the number of the fused
// instruction that starts there.
void Program::fuseInstructions() {
    const auto& code = bytecode_->code;
    const bool fusing = fusion();
    execOps_.resize(code.size());
    const bool lenIntrinsic = !findFunction("LEN");
    const bool aaddIntrinsic = !findFunction("AADD");
    const bool sqrtIntrinsic = !findFunction("SQRT");
    const bool intIntrinsic = !findFunction("INT");
    auto intrinsic = [&](size_t at, std::string_view name, int64_t argc) {
        const NativeEntry* native = links_[at].native;
        return code[at].arg2 == argc && native && native->name == name;
    };
    // Whether the instruction at `at` can be the step of a fused instruction
    // starting at head.
    auto fits = [&](Step step, size_t at, size_t head) {
        if (!admits(step, code[at].op)) return false;
        switch (step) {
        case STORE_BACK: return code[at].arg == code[head].arg;
        case STORE_OTHER: return code[at].arg != code[head].arg;
        case LEN: return lenIntrinsic && intrinsic(at, "LEN", 1);
        case AADD: return aaddIntrinsic && intrinsic(at, "AADD", 2);
        case SQRT: return sqrtIntrinsic && intrinsic(at, "SQRT", 1);
        case INT: return intIntrinsic && intrinsic(at, "INT", 1);
        case CALL: return code[at].arg2 == 1 && links_[at].function && links_[at].paramSlots >= 1;
        case SEND: return code[at].arg2 == int64_t(at - head) - 1;
        default: return true;
        }
    };
    for (size_t i = 0; i < code.size(); ++i) {
        const int64_t own = int64_t(code[i].op);
        execOps_[i] = compiler::isOpcode(own) ? uint8_t(own) : kNotAnOpcode;
        if (!compiler::isOpcode(own) || !fusing) continue;
        const Candidates& candidates = kCandidates[size_t(own)];
        for (size_t c = 0; c < candidates.count; ++c) {
            const Row& candidate = kRows[candidates.rows[c]];
            if (candidate.length > code.size() - i) continue;
            size_t step = 0;
            while (step < candidate.length && fits(candidate.steps[step], i + step, i)) ++step;
            if (step == candidate.length) {
                execOps_[i] = candidate.number;
                break;
            }
        }
    }
    // Each fused instruction's operands; one that cannot be decoded stays
    // plain.
    fusedSites_.resize(code.size());
    for (size_t i = 0; i < code.size(); ++i) {
        if (!decodeFusedSite(i)) execOps_[i] = uint8_t(code[i].op);
    }
    chainCaseTests();
    // A JUMP to a JUMP goes where the chain of jumps ends.
    for (size_t i = 0; i < code.size(); ++i) {
        if (!fusing || execOps_[i] != uint8_t(Opcode::JUMP) || code[i].arg < 0 ||
            uint64_t(code[i].arg) >= code.size())
            continue;
        const uint32_t end = jumpChainEnd(uint32_t(code[i].arg), false);
        if (end == uint32_t(code[i].arg)) continue;
        fusedSites_[i].target = end;
        execOps_[i] = FoldedJump;
    }
    // Back edges, once every loop test is known (a chain's first test is none).
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i].op != Opcode::JUMP || code[i].arg < 0 || uint64_t(code[i].arg) >= code.size()) continue;
        if (execOps_[size_t(code[i].arg)] == ForTest) execOps_[i] = JumpForTest;
        if (execOps_[size_t(code[i].arg)] == ForLenTest) execOps_[i] = JumpForLenTest;
        if (execOps_[size_t(code[i].arg)] == CompareJump) execOps_[i] = JumpCompareJump;
    }
    // A FOR loop's step followed by its back edge.
    for (size_t i = 0; i + 4 < code.size(); ++i) {
        // (A FOR loop's step adds.)
        if (execOps_[i] != Increment || code[i + 2].op != Opcode::ADD) continue;
        if (execOps_[i + 4] == JumpForTest) execOps_[i] = StepForTest;
        if (execOps_[i + 4] == JumpForLenTest) execOps_[i] = StepForLenTest;
        // The test's counter is the variable just stepped, and the limit and
        // step lie elsewhere: the step can run the test on what it computed.
        const size_t test = size_t(code[i + 4].arg);
        const FusedSite& step = fusedSites_[i];
        const FusedSite& loop = fusedSites_[test];
        if (execOps_[i] == Increment || !(loop.slotOperands & 1u) || loop.slot[0] != step.slot[0]) continue;
        auto apart = [&](int n) { return !(loop.slotOperands & (1u << n)) || loop.slot[n] != step.slot[0]; };
        if (!apart(1) || !apart(2)) continue;
        // The step's amount is the test's step, one variable or one
        // constant, as the compiler writes it (fused::dispatchable).
        const bool amountInSlot = step.slotOperands & 2u;
        if (amountInSlot != bool(loop.slotOperands & 4u) ||
            (amountInSlot ? step.slot[1] != loop.slot[2] : step.constant[1] != loop.constant[2]))
            continue;
        FusedSite site = step;
        for (int n = 1; n <= 2; ++n) {
            site.constant[n + 1] = loop.constant[n];
            site.slot[n + 1] = loop.slot[n];
            if (loop.slotOperands & (1u << n)) site.slotOperands |= uint8_t(1u << (n + 1));
        }
        site.slotsNeeded = std::max(step.slotsNeeded, loop.slotsNeeded);
        site.target = loop.target;
        const bool len = execOps_[i] == StepForLenTest;
        site.resume = uint32_t(test + (len ? Shape<ForLenTest>::length : Shape<ForTest>::length));
        fusedSites_[i] = site;
        execOps_[i] = len ? StepLenLoop : StepLoop;
    }
    // The copy for each site's kinds of operands. And where an Increment
    // goes on: where a forward JUMP right after it goes, as the last
    // statement of a branch's body is followed (the jump stays in place for
    // whatever else jumps to it), past itself otherwise.
    for (size_t i = 0; i < code.size(); ++i) {
        if (execOps_[i] == Increment)
            fusedSites_[i].target = jumpChainEnd(uint32_t(i + Shape<Increment>::length), true);
        const Row* row = serving(execOps_[i]);
        const unsigned kinds = fusedSites_[i].slotOperands;
        if (!row || row->copies == 0 || !(kinds & 1u) || (kinds >> 1) >= row->copies) continue;
        execOps_[i] = uint8_t(row->number + 1 + (kinds >> 1));
    }
    execOps_.push_back(kEndOfCode);
    debugOps_.assign(code.size(), kDebugHook);
    debugOps_.push_back(kEndOfCode);
}

uint32_t Program::jumpChainEnd(uint32_t target, bool forwardOnly) const {
    // A chain that loops back on itself ends after as many jumps as the
    // longest chain a compiler writes could hold.
    constexpr int kLongestChain = 64;
    const auto& code = bytecode_->code;
    for (int step = 0; step < kLongestChain && target < code.size() && code[target].op == Opcode::JUMP; ++step) {
        const int64_t next = code[target].arg;
        if (next < 0 || uint64_t(next) > code.size() || (forwardOnly && next <= int64_t(target))) break;
        target = uint32_t(next);
    }
    return target;
}

bool Program::decodeFusedSite(size_t at) {
    const Row* row = serving(execOps_[at]);
    if (!row) return true;
    const auto& code = bytecode_->code;
    const auto& pool = bytecode_->constants;
    FusedSite& site = fusedSites_[at];
    auto slotIndex = [&](int64_t slot) {
        if (slot < 0 || slot >= int64_t(UINT32_MAX)) return false;
        site.slotsNeeded = std::max(site.slotsNeeded, uint32_t(slot) + 1);
        return true;
    };
    int operand = 0;
    for (size_t step = 0; step < row->length; ++step) {
        const compiler::Instruction& in = code[at + step];
        switch (row->steps[step]) {
        case LOAD:
        case SLOT_LOAD:
            if (in.op == Opcode::NUMBER) {
                if (in.arg < 0 || uint64_t(in.arg) >= pool.size()) return false;
                site.constant[operand] = pool[size_t(in.arg)].num;
            } else {
                if (!slotIndex(in.arg)) return false;
                site.slot[operand] = uint32_t(in.arg);
                site.slotOperands |= uint8_t(1u << operand);
            }
            ++operand;
            break;
        case STORE:
        case STORE_OTHER:
            if (!slotIndex(in.arg)) return false;
            site.store = uint32_t(in.arg);
            break;
        case EXIT_JUMP:
        case JUMP_IF:
            if (in.arg < 0 || uint64_t(in.arg) > code.size()) return false;
            site.target = jumpChainEnd(uint32_t(in.arg), true);
            break;
        default:
            break;
        }
    }
    return true;
}

// A chain is a test `v == constant` that fails into another such test of the
// same variable and kind of constant, and so on, as a DO CASE or an IF/ELSEIF
// makes. Its first test becomes a CaseJump (TextCaseJump for texts) that runs
// the chain at once; the others keep their fused instructions, for whatever
// else jumps to them.
void Program::chainCaseTests() {
    const auto& code = bytecode_->code;
    constexpr size_t kLongestChain = UINT8_MAX;
    // The fused instruction of the test at `at` when it can be a chain's: a
    // variable compared by EQ with a number or a text constant, jumping on when
    // it fails; 0 otherwise.
    auto chainTest = [&](size_t at) -> uint8_t {
        const uint8_t test = execOps_[at];
        if (test != CompareJump && test != TextCompareJump) return 0;
        using Test = Shape<CompareJump>;
        static_assert(Shape<TextCompareJump>::length == Test::length);
        if (code[at + Test::at<COMPARE>].op != Opcode::EQ || code[at + Test::at<JUMP_IF>].op != Opcode::JUMP_IF_FALSE)
            return 0;
        const FusedSite& site = fusedSites_[at];
        if (test == CompareJump) return site.slotOperands == 1u ? test : 0;  // a variable and a constant
        const int64_t text = code[at + Shape<TextCompareJump>::at<TEXT>].arg;
        return text >= 0 && uint64_t(text) < constants_.size() && constants_[size_t(text)].isString() ? test : 0;
    };
    std::vector<bool> chained(code.size());
    std::vector<size_t> tests;
    for (size_t head = 0; head < code.size(); ++head) {
        const uint8_t test = chainTest(head);
        if (test == 0 || chained[head]) continue;
        tests.assign(1, head);
        for (size_t next = fusedSites_[head].target;
             tests.size() < kLongestChain && next > tests.back() && next < code.size() && chainTest(next) == test &&
             fusedSites_[next].slot[0] == fusedSites_[head].slot[0];
             next = fusedSites_[next].target)
            tests.push_back(next);
        if (tests.size() < 2) continue;
        FusedSite& site = fusedSites_[head];
        site.cases = uint32_t(caseEntries_.size());
        site.caseCount = uint8_t(tests.size());
        site.target = fusedSites_[tests.back()].target;
        for (size_t at : tests) {
            chained[at] = true;
            CaseEntry entry;
            if (test == CompareJump) {
                entry.number = fusedSites_[at].constant[1];
            } else {
                entry.text = uint32_t(code[at + Shape<TextCompareJump>::at<TEXT>].arg);
            }
            entry.body = uint32_t(at + Shape<CompareJump>::length);
            caseEntries_.push_back(entry);
        }
        execOps_[head] = test == CompareJump ? CaseJump : TextCaseJump;
    }
}

std::string fused::name(uint8_t number) {
    if (compiler::isOpcode(number)) return std::string(compiler::opcodeSpelling(Opcode(number)));
    if (number == kEndOfCode) return "EndOfCode";
    if (number == kDebugHook) return "DebugHook";
    if (number == kNotAnOpcode) return "NotAnOpcode";
    const Row* row = serving(number);
    if (!row) return "?";
    std::string text(row->name);
    if (number == row->number) return text;
    // Copy k: operand 0 a variable, operand n + 1 one where bit n of k is set.
    const unsigned kinds = (unsigned(number - row->number - 1) << 1) | 1u;
    text += '[';
    for (unsigned bit = 1; bit <= row->copies; bit <<= 1) text += kinds & bit ? 'v' : 'c';
    text += ']';
    return text;
}

std::string formatListing(const compiler::Bytecode& bytecode) {
    auto program = linkProgram(std::make_shared<const compiler::Bytecode>(bytecode));
    const auto& code = bytecode.code;
    const std::vector<uint8_t>& dispatched = program->execOps();
    std::vector<std::string> notes(code.size());
    // The linked code is the listed one without the instructions linking
    // drops: `linked` follows the listed index into it.
    for (size_t listed = 0, linked = 0; listed < code.size(); ++listed) {
        if (droppedByLinking(code[listed])) continue;
        if (serving(dispatched[linked])) notes[listed] = "fused=" + fused::name(dispatched[linked]);
        ++linked;
    }
    return compiler::formatBytecodeListing(bytecode, notes);
}

}  // namespace morlac::vm
