// A bytecode linked for execution: the fused instructions and their decoded
// operands, the case tables of equality chains, per-instruction links (call
// targets, built-ins, property names) and the constants as ready values.
// What the run loop, the linker and the few places that inspect a linked
// program need; built-ins see only vm.h, which names Program without its
// contents.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/bytecode.h"
#include "runtime/containers.h"
#include "runtime/value.h"
#include "vm/fused.h"
#include "vm/linking.h"
#include "vm/native.h"

namespace morlac::vm {

using runtime::Value;

// What a fused instruction (fused.h) reads, decoded once when the program is
// linked: each number operand is a constant (its value) or a frame slot (its
// index), so the run loop neither looks at the load instructions nor checks
// the pool. Forms whose constants, slots or jump targets are out of range
// are not fused.
struct alignas(64) FusedSite {
    double constant[fused::kMaxOperands] = {};  // operand n's value when it is a constant
    uint32_t slot[fused::kMaxOperands] = {};    // operand n's slot when it is a variable
    uint32_t slotsNeeded = 0;   // highest slot read or stored + 1: the frame must have as many
    uint32_t target = 0;        // where its JUMP_IF_FALSE, a FoldedJump or an Increment goes (at most the code's size)
    union {
        uint32_t resume = 0;    // StepLoop, StepLenLoop: the loop body's first instruction
        uint32_t store;         // a STORE step's slot
        uint32_t cases;         // CaseJump, TextCaseJump: its first entry in Program::caseEntries
    };
    uint8_t slotOperands = 0;   // bit n: operand n is a slot
    uint8_t caseCount = 0;      // CaseJump, TextCaseJump: its entries (the tests of its chain)
};

// One test of a chain that a CaseJump or TextCaseJump runs at once: the
// constant compared with (a number, or a text's constant index) and the
// first instruction of the body it guards.
struct CaseEntry {
    double number = 0;
    uint32_t text = 0;
    uint32_t body = 0;
};
static_assert(sizeof(FusedSite) == 64, "a site is one cache line");

// Per-instruction resolution done once when a bytecode is linked, so the run
// loop only indexes arrays: call targets, native handlers, upper-cased
// property names. One cache line; the members an opcode reads share their
// room with those another one reads, and the linker writes the one each
// instruction reads.
struct LinkedInstruction {
    union {
        const compiler::FunctionInfo* function = nullptr;  // CALL_FUNC, NEW_CODEBLOCK, CALL_SUPER
        // CALL_NATIVE of Arg kPassesReferences: the built-in, which
        // callNative runs with the references kept aside (VM::withReferences).
        const NativeEntry* referenceNative;
    };
    union {
        // CALL_NATIVE of any other Arg; nullptr = unknown built-in.
        const NativeEntry* native = nullptr;
        // CALL_FUNC whose function is null: in a macro's code, a function of
        // the program the macro runs in (Program::host), which callFunc
        // enters there; null otherwise.
        const compiler::FunctionInfo* hostFunction;
    };
    std::string upperName;  // GET_PROP, SET_PROP, CALL_METHOD, NEW_INSTANCE; CALL_SUPER: the method's
    bool anyValueMethod = false;  // CALL_METHOD, CALL_SUPER of a method every value answers (EQUALS, STRING, ...)
    // CALL_FUNC of a known function: the frame slots it needs (beyond
    // kMaxTotalSlots when it asks for more than a frame may hold) and how
    // many of them its parameters fill. NEW_CODEBLOCK of a known function:
    // the same of the blocks it makes, the block in slot 0 and its
    // parameters after it (runtime::BlockData).
    uint32_t slotCount = 0;
    uint32_t paramSlots = 0;
    union {
        // NEW_CODEBLOCK of a known function: where its code starts (at
        // most the code's size).
        uint32_t blockEntry;
        // GET_PROP, SET_PROP: the site's entry in a VM's property cache,
        // numbered from 0 in each program (Program::propSiteCount).
        uint32_t propSite = 0;
        // CALL_METHOD: the site's entry in a VM's method cache, numbered
        // from 0 in each program (Program::methodSiteCount).
        uint32_t methodSite;
    };
};
static_assert(sizeof(LinkedInstruction) == 64, "an instruction's link is one cache line");

class Program : public std::enable_shared_from_this<Program> {
public:
    const compiler::Bytecode& bytecode() const { return *bytecode_; }
    const std::shared_ptr<const compiler::Bytecode>& bytecodePtr() const { return bytecode_; }
    const NativeTable& natives() const { return *natives_; }
    const std::vector<LinkedInstruction>& links() const { return links_; }
    // How many GET_PROP and SET_PROP instructions the code holds.
    uint32_t propSiteCount() const { return propSiteCount_; }
    // How many CALL_METHOD instructions the code holds.
    uint32_t methodSiteCount() const { return methodSiteCount_; }
    // The number the loop dispatches at each index: the instruction's own
    // opcode, or the fused instruction (fused.h) that starts there. It holds one more
    // entry than the code, fused::kEndOfCode, and nothing from kDispatchCount on.
    const std::vector<uint8_t>& execOps() const { return execOps_; }
    // What to dispatch under a debugger: kDebugHook everywhere but the end.
    const std::vector<uint8_t>& debugOps() const { return debugOps_; }
    // Parallel to the code: the decoded operands of the fused instruction that
    // starts at an index (unused elsewhere).
    const std::vector<FusedSite>& fusedSites() const { return fusedSites_; }
    // The tests of the chains that CaseJump and TextCaseJump sites run.
    const std::vector<CaseEntry>& caseEntries() const { return caseEntries_; }
    // Constant pool as ready values (index = constant index); STRING pushes
    // them as they are (a string value is never changed in place).
    const std::vector<Value>& constants() const { return constants_; }
    // Marks the constants shared before a VM on another thread first runs
    // the program (they count without atomics until then). The first call
    // comes from the only thread that runs the program so far.
    void shareWithOtherThreads() const;

    // Exact name first; then (for program calls, which the platform treats
    // case-insensitively) the first function whose name matches without
    // regard to letter case. nullptr when none.
    const compiler::FunctionInfo* findFunction(std::string_view name) const;
    const compiler::FunctionInfo* findFunctionExact(std::string_view name) const;
    // runFunction's search: exact, then without regard to case, also without a
    // leading "U_" of the request.
    const compiler::FunctionInfo* findEntryFunction(std::string_view name) const;
    // The function that initialises the file-level STATIC variables
    // (compiler::kFileStaticsFunction); nullptr when the program has none.
    const compiler::FunctionInfo* fileStatics() const { return fileStatics_; }

    // A program class by name: exact, then the first whose name matches
    // without regard to letter case (parents are written in any case).
    const compiler::ClassInfo* findClass(std::string_view name) const;

    // The method a call runs: found is false when no class offers the name;
    // function is the compiled code to enter, or null when the name belongs
    // to a built-in class (its handler answers).
    struct MethodLookup {
        bool found = false;
        const compiler::FunctionInfo* function = nullptr;
    };
    // The method of an object of class className: the nearest class of its
    // chain that defines the name in any letter case (within one class the
    // spelling of the call, then the upper-cased one, comes first), else the
    // method of the built-in class the chain ends in.
    MethodLookup findMethod(std::string_view className, std::string_view methodName) const;
    // The same from the parent of className: what `_Super:Name()` runs in a
    // method of that class. Nothing for a class without a parent.
    MethodLookup findParentMethod(std::string_view className, std::string_view methodName) const;

    // A macro's program: the program whose functions its code calls; null
    // for any other.
    const Program* host() const { return host_.get(); }

    // What gives a new object of a program class the INIT values of its
    // properties: the initializer of one class of its chain (root first) and
    // the upper-cased properties it decides, those whose nearest declaration
    // is in that class.
    struct Initializer {
        const compiler::FunctionInfo* function = nullptr;
        std::vector<std::string> properties;
    };
    // Empty for a class none of whose properties has an INIT value.
    std::span<const Initializer> initializers(const runtime::ClassDef* cls) const {
        if (initializers_.empty()) return {};
        auto it = initializers_.find(cls);
        return it == initializers_.end() ? std::span<const Initializer>() : std::span<const Initializer>(it->second);
    }

    // Class key -> run-time class: the program's classes under their names as
    // written, then the four built-in classes under upper-case keys.
    const std::map<std::string, std::shared_ptr<const runtime::ClassDef>, std::less<>>& classes() const {
        return classes_;
    }

private:
    friend std::shared_ptr<const Program> linkProgram(std::shared_ptr<const compiler::Bytecode>,
                                                      const NativeTable*, std::shared_ptr<const Program>);
    // The steps of linking, in order.
    void foldNames();
    void makeConstants();
    void linkInstructions();
    // The fused instructions of the code and their sites (fused.cpp).
    void fuseInstructions();
    // Fills the FusedSite of the fused instruction at index at; false when its operands
    // or jump cannot be taken for granted.
    bool decodeFusedSite(size_t at);
    // Makes CaseJump and TextCaseJump of the chains of equality tests.
    void chainCaseTests();
    // Where a jump to target lands once the JUMPs it meets there are
    // followed: the first instruction that is no JUMP. A conditional jump
    // follows forward JUMPs only (forwardOnly): a backward one is a loop's
    // back edge, whose check for a stop must stay on the way.
    uint32_t jumpChainEnd(uint32_t target, bool forwardOnly) const;
    void registerClasses();
    // The method each CALL_SUPER runs, found from the parent of its class.
    void linkParentCalls();
    std::shared_ptr<const compiler::Bytecode> bytecode_;
    const NativeTable* natives_ = nullptr;
    std::vector<LinkedInstruction> links_;
    uint32_t propSiteCount_ = 0;
    uint32_t methodSiteCount_ = 0;
    std::vector<uint8_t> execOps_;
    std::vector<uint8_t> debugOps_;
    std::vector<FusedSite> fusedSites_;
    std::vector<CaseEntry> caseEntries_;
    std::vector<Value> constants_;
    mutable std::atomic<bool> constantsShared_{false};
    const compiler::FunctionInfo* fileStatics_ = nullptr;
    std::unordered_map<std::string, const compiler::FunctionInfo*> foldedFunctions_;  // upper-cased names
    std::unordered_map<std::string, const compiler::ClassInfo*> foldedClasses_;       // upper-cased names
    std::map<std::string, std::shared_ptr<const runtime::ClassDef>, std::less<>> classes_;
    std::unordered_map<const runtime::ClassDef*, std::vector<Initializer>> initializers_;
    // NOTE: last, after what the run loop reads at every call (execOps_):
    // placed beside natives_ it made bench/vm's fib twice as slow, by the
    // layout alone.
    std::shared_ptr<const Program> host_;
};

// Whether linking leaves the instruction out (see linkProgram).
bool droppedByLinking(const compiler::Instruction& in);
// The method a CALL_SUPER names (its text after "Class:").
std::string_view parentCallMethod(const compiler::Instruction& in);
// Whether every value answers the method of that upper-cased name (EQUALS,
// ISTRUE, ISTRUTHY, STRING, TOSTRING, TYPE), whatever its class.
bool answeredByAnyValue(std::string_view upperName);

}  // namespace morlac::vm
