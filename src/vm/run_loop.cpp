// The run loop: fetch and execute, handler unwinding, and the entry points
// Run, RunFunction and callBlockSync.
//
// Dispatch is computed goto (GCC labels as values); defining
// MORLAC_VM_SWITCH_DISPATCH selects a plain switch instead (test builds).
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <new>
#include <type_traits>
#include <cstdio>

#include "compiler/macro.h"
#include "support/unicode.h"
#include "vm/intrinsics.h"
#include "vm/process_state.h"
#include "vm/vm.h"

namespace morlac::vm {

using compiler::Opcode;
using runtime::Value;

namespace {

std::string callDepthMessage() {
    return "stack overflow: maximum call depth (" + std::to_string(kMaxFrames) + ") exceeded";
}

Value defaultForDateConstant(double seconds) {
    // NOTE: the DATE instruction only ever comes from a declaration typed AS
    // DATE with the constant 0; it gives the empty date, the same default an
    // object's DATA ... AS DATE gets, rather than 1970-01-01.
    if (seconds == 0) return Value::date(runtime::Date::zero());
    return Value::date(runtime::Date::fromUnixSeconds(runtime::saturateInt64(seconds)));
}

// The number-only remainder of the truncated operands: false when the
// general path must decide (an operand of magnitude 2^53 or more, or a
// divisor that truncates to zero). Operands within 32 bits divide in 32 bits,
// which is several times faster on many cores and gives the same result
// (neither can be INT32_MIN, so the division cannot overflow).
__attribute__((always_inline)) inline bool fastRemainder(double a, double b, double& out) {
    constexpr double k31 = 2147483648.0;
    constexpr double kExact = 9007199254740992.0;  // 2^53
    double magnitudeA = std::fabs(a), magnitudeB = std::fabs(b);
    if (__builtin_expect(magnitudeA < k31 && magnitudeB < k31, 1)) {
        if (int32_t(b) == 0) return false;
        out = double(int32_t(a) % int32_t(b));
        return true;
    }
    if (!(magnitudeA < kExact && magnitudeB < kExact) || int64_t(b) == 0) return false;
    out = double(int64_t(a) % int64_t(b));
    return true;
}

// ADD, SUB, MUL or MOD of two numbers, as the fused instructions use them;
// false when MOD must take the general path.
__attribute__((always_inline)) inline bool fusedArithmetic(Opcode op, double a, double b, double& out) {
    switch (op) {
    case Opcode::ADD: out = a + b; return true;
    case Opcode::SUB: out = a - b; return true;
    case Opcode::MUL: out = a * b; return true;
    default: return fastRemainder(a, b, out);  // MOD
    }
}

// ADD, SUB or MUL of two numbers: what an accumulating store applies.
__attribute__((always_inline)) inline double accumulated(Opcode op, double a, double b) {
    return op == Opcode::ADD ? a + b : op == Opcode::SUB ? a - b : a * b;
}

// LT, GT, LTE, GTE, EQ or NEQ of two numbers, as the operators give them.
__attribute__((always_inline)) inline bool numberComparison(Opcode op, double a, double b) {
    switch (op) {
    case Opcode::LT: return a < b;
    case Opcode::GT: return a > b;
    // NOTE: orderings compare as -1/0/1 with NaN giving 0, so NaN <= x holds.
    case Opcode::LTE: return !(a > b);
    case Opcode::GTE: return !(a < b);
    case Opcode::EQ: return a == b;
    default: return !(a == b);  // NEQ
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

support::Status VM::checkCallDepth(size_t slots) const {
    if (!frameFits(slots))
        return support::Error(callDepthMessage());
    return {};
}

void VM::popFrame() {
    CallFrame& frame = frames_.back();
    if (!frame.dynRestore.empty()) restoreDyn(frame);
    if (frame.Macro) --macroDepth_;
    size_t slotBase = frame.SlotBase;
    size_t stackBase = frame.StackBase;
    frames_.pop_back();
    dropSlotsFrom(slotBase);
    cutStack(stackBase);
    dropNamedArgsFrom(stackBase);
}

void VM::releaseCapturedCycles(size_t fromSlot, size_t toSlot) {
    for (size_t i = fromSlot; i < toSlot; ++i) {
        const Value& slotValue = slots_[i];
        if (!slotValue.isCell()) continue;
        runtime::CellData& cell = slotValue.asCell();
        // Another VM may hold a shared cell: the collector's business.
        if (cell.isShared() || !cell.value.isBlock()) continue;
        runtime::BlockData& block = cell.value.asBlock();
        if (block.refs.load(std::memory_order_acquire) != 1) continue;
        uint32_t ownRefs = 0;
        for (const auto& captured : block.Upvalues)
            if (captured.get() == &cell) ++ownRefs;
        // Held only by this slot and by the block itself: unreachable once
        // the slot is gone.
        if (ownRefs == 0 || cell.refs.load(std::memory_order_acquire) != 1 + ownRefs) continue;
        cell.value = Value();
    }
}

support::Result<size_t> VM::argumentBase(int64_t argc) {
    if (argc <= 0) return stackTop_;
    size_t count = size_t(argc);
    if (count > kMaxStack) return stackOverflow();
    if (count <= stackTop_) return stackTop_ - count;
    // Fewer values than arguments: the missing first ones read as Nil.
    size_t missing = count - stackTop_;
    for (size_t i = stackTop_; i-- > 0;) stack_[i + missing] = std::move(stack_[i]);
    for (size_t i = 0; i < missing; ++i) stack_[i] = Value();
    stackTop_ = count;
    return size_t(0);
}

bool VM::handleCatch(const Value& error, size_t floorDepth) {
    while (frames_.size() > floorDepth) {
        CallFrame& frame = frames_.back();
        if (!frame.TryCatches.empty()) {
            TryCatch handler = std::move(frame.TryCatches.back());
            frame.TryCatches.pop_back();
            cutStack(handler.StackBase);
            dropNamedArgsFrom(handler.StackBase);
            leaveAreasTo(handler.AreaDepth);
            if (handler.CatchVarIdx >= 0 && uint64_t(handler.CatchVarIdx) < frame.SlotCount) {
                Value& target = slot(frame, size_t(handler.CatchVarIdx));
                if (target.isCell()) {
                    target.asCell().Set(error);
                } else {
                    target = error;
                }
            }
            frame.IP = handler.CatchIP;
            return true;
        }
        popFrame();
    }
    return false;
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

support::Result<Value> VM::Run() {
    const compiler::Bytecode& bc = program_->bytecode();
    if (traceEnabled()) {
        char line[96];
        std::snprintf(line, sizeof line, "Run() starting: MainOffset=%" PRId64 ", CodeLen=%zu\n", bc.MainOffset,
                      bc.Code.size());
        traceLine(line);
    }
    size_t globals = bc.NumGlobals > 0 ? size_t(bc.NumGlobals) : 0;
    if (auto depth = checkCallDepth(globals); !depth.ok()) return depth.error();
    pushFrame(*program_, nullptr, "main", globals, 0, 0);
    if (traceEnabled()) traceLine("Run() frame created, about to runLoop()\n");
    support::Result<Value> result = runLoop(0, true);
    if (traceEnabled()) {
        std::string line = "Run() runLoop() returned: result=";
        line += result.ok() ? result.value().String() : std::string("Nil");
        line += ", err=";
        line += result.ok() ? std::string("<nil>") : result.error().message();
        line += '\n';
        traceLine(line);
    }
    waitJobs();
    return result;
}

support::Result<Value> VM::RunFunction(std::string_view name, std::span<const Value> args) {
    const compiler::FunctionInfo* fn = program_->findEntryFunction(name);
    if (!fn) return support::Error("function " + std::string(name) + " not found");
    size_t slotCount = fn->NumLocals > 0 ? size_t(fn->NumLocals) : 0;
    if (auto depth = checkCallDepth(slotCount); !depth.ok()) return depth.error();
    size_t floor = frames_.size();
    // The frame keeps a view of its name: the function's own name outlives it.
    CallFrame& frame = pushFrame(*program_, fn, fn->Name, slotCount, stackTop_, int64_t(args.size()));
    size_t params = fn->NumParams > 0 ? size_t(fn->NumParams) : 0;
    for (size_t i = 0; i < args.size() && i < params && i < slotCount; ++i) slot(frame, i) = args[i];
    return runLoop(floor, true);
}

support::Result<Value> VM::runNested(size_t stopDepth) {
    if (nestedLoops_ >= kMaxNestedLoops) {
        while (frames_.size() > stopDepth) popFrame();
        return support::Error(callDepthMessage());
    }
    ++nestedLoops_;
    support::Result<Value> result = runLoop(stopDepth, false);
    --nestedLoops_;
    return result;
}

support::Result<Value> VM::callBlockSync(const Value& block, std::span<const Value> args) {
    return callBlock(block, args);
}

support::Result<Value> VM::callBlockSyncMove(const Value& block, std::span<Value> args) {
    return callBlock(block, args);
}

template <typename Arg>
support::Result<Value> VM::callBlock(const Value& block, std::span<Arg> args) {
    if (!block.isBlock()) return support::Error("valor não é um bloco de código");
    // The block's frame is made directly: nothing goes through the stack.
    const runtime::BlockData& data = block.asBlock();
    const Program* prog = program_.get();
    const compiler::FunctionInfo* fn = data.Function;
    if (!fn || data.Owner) fn = MORLAC_TRY(blockFunction(data, prog));
    size_t slotCount = fn->NumLocals > 0 ? size_t(fn->NumLocals) : 0;
    if (!frameFits(slotCount)) MORLAC_TRY(checkCallDepth(slotCount));
    size_t depth = frames_.size();
    CallFrame& frame = pushFrame(*prog, fn, fn->Name, slotCount, stackTop_, int64_t(args.size()));
    Value* slots = slots_.data() + frame.SlotBase;
    // The caller holds the block for the whole call: the frame borrows it and
    // slot 0 stays empty.
    frame.Block = &data;
    size_t params = fn->NumParams > 1 ? size_t(fn->NumParams) - 1 : 0;
    size_t copied = std::min(std::min(args.size(), params), slotCount > 0 ? slotCount - 1 : 0);
    // The new slots hold Nil: the arguments are made in place.
    for (size_t i = 0; i < copied; ++i) {
        if constexpr (std::is_const_v<Arg>) {
            ::new (static_cast<void*>(slots + 1 + i)) Value(args[i]);
        } else {
            ::new (static_cast<void*>(slots + 1 + i)) Value(std::move(args[i]));
        }
    }
    return runNested(depth);
}

// ---------------------------------------------------------------------------
// The loop
// ---------------------------------------------------------------------------

support::Error VM::throwValue(const Value& v) {
    if (v.isError()) return raiseError(v);
    if (v.isObject() && support::equalsFold(v.asObject().ClassName, "ErrorClass")) {
        const runtime::ObjectData& object = v.asObject();
        Value description, genCode;
        bool described = object.ReadProp("DESCRIPTION", description);
        object.ReadProp("GENCODE", genCode);
        return raiseError(described ? description.String() : std::string(),
                          runtime::saturateInt64(runtime::ToFloat(genCode)));
    }
    return raiseError(v.String());
}

#if defined(MORLAC_VM_SWITCH_DISPATCH) || !defined(__GNUC__)
#define VM_SWITCH 1
#else
#define VM_SWITCH 0
#endif
// The debugger hook. Defining MORLAC_VM_NO_DEBUG_HOOK leaves it out, only to
// measure that a VM without a debugger pays nothing for it.
#ifdef MORLAC_VM_NO_DEBUG_HOOK
#define VM_DEBUG_HOOK 0
#else
#define VM_DEBUG_HOOK 1
#endif

support::Result<Value> VM::runLoop(size_t stopDepth, bool topLevel) {
#if !VM_SWITCH
    // Indexed by the opcode byte: every value without an opcode lands on
    // unknownOpcode, so dispatch needs no range check.
#define VM_U1 &&unknownOpcode,
#define VM_U8 VM_U1 VM_U1 VM_U1 VM_U1 VM_U1 VM_U1 VM_U1 VM_U1
#define VM_U4 VM_U1 VM_U1 VM_U1 VM_U1
#define VM_U16 VM_U8 VM_U8
#define VM_U32 VM_U8 VM_U8 VM_U8 VM_U8
    static void* const kLabels[256] = {
#define MORLAC_VM_LABEL(NAME, NUMBER, NAMED, OPERANDS) &&op_##NAME,
        MORLAC_OPCODES(MORLAC_VM_LABEL)
#undef MORLAC_VM_LABEL
        VM_U8 VM_U4 VM_U1                            // 87 .. 99
        &&fused_ForTest, &&fused_Increment, &&fused_Binary,  // 100 .. 102
        &&fused_JumpForTest, &&fused_BinaryStore, &&fused_CompareJump,  // 103 .. 105
        &&fused_LoadBinary, &&fused_Accumulate, &&fused_Index,           // 106 .. 108
        &&fused_SelfGet, &&fused_SelfSet, &&fused_ReturnSelf,            // 109 .. 111
        &&intrinsic_Len, &&intrinsic_AAdd, &&intrinsic_AAddPop,          // 112 .. 114
        &&fused_ForLenTest, &&fused_JumpForLenTest,                      // 115 .. 116
        &&fused_Index2, &&fused_TopCompareJump, &&fused_TopBinary,       // 117 .. 119
        &&fused_StepForTest, &&fused_StepForLenTest,                     // 120 .. 121
        &&endOfCode, &&debugHook,                                        // 122 .. 123
        &&fused_Accumulate3, &&fused_AccumulateIndex, &&fused_AAddLoad,  // 124 .. 126
        &&fused_AAddBinary, &&fused_Index2CompareJump,                   // 127 .. 128
        &&fused_StepLoop, &&fused_StepLenLoop,                           // 129 .. 130
#define VM_K4(NAME) &&fused_##NAME##_0, &&fused_##NAME##_1, &&fused_##NAME##_2, &&fused_##NAME##_3,
#define VM_K8(NAME) VM_K4(NAME) &&fused_##NAME##_4, &&fused_##NAME##_5, &&fused_##NAME##_6, &&fused_##NAME##_7,
        VM_K8(StepLoop) VM_K4(Accumulate) VM_K8(Accumulate3)             // 131 .. 150
        VM_K8(StepLenLoop) VM_U1                                         // 151 .. 159
        &&fused_ReturnLocal, &&fused_CallBinary, &&fused_ReturnBinary,   // 160 .. 162
        VM_K8(Index2CompareJump)                                         // 163 .. 170
#undef VM_K8
#undef VM_K4
        &&fused_Compute2Store,                                           // 171
        VM_U32 VM_U32 VM_U16 VM_U4                                       // 172 .. 255
    };
    static_assert(compiler::kOpcodeCount + 13 == kFusedForTest && kFusedBinary == 102);
    static_assert(kFusedJumpForTest == 103 && kFusedBinaryStore == 104 && kFusedCompareJump == 105 &&
                  kFusedLoadBinary == 106 && kFusedAccumulate == 107 && kFusedIndex == 108);
    static_assert(kFusedSelfGet == 109 && kFusedSelfSet == 110 && kFusedReturnSelf == 111);
    static_assert(kIntrinsicLen == 112 && kIntrinsicAAdd == 113 && kIntrinsicAAddPop == 114 &&
                  kFusedForLenTest == 115 && kFusedJumpForLenTest == 116);
    static_assert(kFusedIndex2 == 117 && kFusedTopCompareJump == 118);
    static_assert(kFusedTopBinary == 119 && kFusedStepForTest == 120 && kFusedStepForLenTest == 121);
    static_assert(kEndOfCode == 122 && kDebugHook == 123);
    static_assert(kFusedAccumulate3 == 124 && kFusedAccumulateIndex == 125 && kFusedAAddLoad == 126 &&
                  kFusedAAddBinary == 127 && kFusedIndex2CompareJump == 128);
    static_assert(kFusedStepLoop == 129 && kFusedStepLenLoop == 130);
    static_assert(kFusedStepLoopKinds == 131 && kFusedAccumulateKinds == 139 && kFusedAccumulate3Kinds == 143);
    static_assert(kFusedStepLenLoopKinds == 151 && kFusedReturnLocal == 160 && kFusedCallBinary == 161 &&
                  kFusedReturnBinary == 162);
    static_assert(kFusedIndex2CompareJumpKinds == 163 && kFusedCompute2Store == 171);
    static_assert(172 + 2 * 32 + 16 + 4 == 256);
#undef VM_U1
#undef VM_U8
#undef VM_U32
#undef VM_U16
#undef VM_U4
#endif

    // The running frame's state lives in locals (registers) while the loop
    // runs: VM_SYNC writes ip and the stack height back before anything that
    // can look at them (calls, unwinding, nested loops, built-ins), and
    // VM_RELOAD reads them again afterwards, since the frame may have changed.
    CallFrame* frame = nullptr;
    const compiler::Instruction* code = nullptr;
    const LinkedInstruction* links = nullptr;
    const uint8_t* ops = nullptr;
    const FusedSite* sites = nullptr;
    uint8_t op = 0;
    size_t codeSize = 0;
    size_t ip = 0;
    Value* locals = nullptr;
    size_t localCount = 0;
    Value* const stack = stack_.get();
    Value* const stackEnd = stack + kMaxStack;
    Value* sp = stack + stackTop_;
    // The running frame's constant pools (a macro's frames have their own).
    const Program* pools = nullptr;
    const compiler::Constant* numberPool = nullptr;
    const Value* stringPool = nullptr;
    const Value* sparePool = nullptr;  // Program::spareConstants, parallel to stringPool
    size_t poolSize = 0;
    const compiler::Instruction* in = nullptr;
    // Operand n of a fused site as a number: its constant, or what its slot
    // holds when that is a plain number (not a captured cell, not another
    // kind). The caller has checked the site's slotsNeeded.
    // kinds stands for the site's slotOperands (a constant where the handler
    // has a copy per kind).
    auto kindNumber = [&](unsigned kinds, const FusedSite& site, int n, double& out) __attribute__((always_inline)) {
        if (!(kinds & (1u << n))) {
            out = site.constant[n];
            return true;
        }
        const Value& v = locals[site.slot[n]];
        if (!v.isNumber()) return false;
        out = v.asNumber();
        return true;
    };
    auto siteNumber = [&](const FusedSite& site, int n, double& out) __attribute__((always_inline)) {
        return kindNumber(site.slotOperands, site, n, out);
    };
    // The element at a number index of the array held directly in a slot
    // (read in place, not counted); nullptr when the slot holds no array of
    // this VM's own or the index is out of range.
    auto slotElement = [&](uint32_t at, double index) __attribute__((always_inline)) -> const Value* {
        const Value& held = locals[at];
        if (!held.isArray() || held.heap()->isShared()) return nullptr;
        const auto& elements = held.asArray().Elements;
        int64_t i = runtime::saturateInt64(index);
        return i >= 1 && uint64_t(i) <= elements.size() ? &elements[size_t(i - 1)] : nullptr;
    };
    // a[i][j] with a held directly in a slot, in the same way.
    auto slotElement2 = [&](uint32_t at, double first, double second)
                            __attribute__((always_inline)) -> const Value* {
        const Value* row = slotElement(at, first);
        if (!row || !row->isArray() || row->heap()->isShared()) return nullptr;
        const auto& inner = row->asArray().Elements;
        int64_t j = runtime::saturateInt64(second);
        return j >= 1 && uint64_t(j) <= inner.size() ? &inner[size_t(j - 1)] : nullptr;
    };
    // LEN of what a slot holds (a captured variable's value); an array of
    // this VM's own is read first, in place.
    auto slotLength = [&](uint32_t at) __attribute__((always_inline)) {
        const Value& held = locals[at];
        if (held.isArray() && !held.heap()->isShared()) return double(held.asArray().Elements.size());
        return lengthOf(held.isCell() ? held.asCell().value : held);
    };
    // The elements of the array held directly in a slot when one more fits
    // without growing it; nullptr otherwise (AADD then takes its own path).
    auto appendRoom = [&](uint32_t at) __attribute__((always_inline)) -> std::vector<Value>* {
        const Value& held = locals[at];
        if (!held.isArray() || held.heap()->isShared()) return nullptr;
        std::vector<Value>& elements = held.asArray().Elements;
        return elements.size() < elements.capacity() && elements.size() < runtime::ArrayData::kMaxElements
                   ? &elements
                   : nullptr;
    };
    // ADD of two values on the stack followed by a store, done whole:
    // s := s + x (and s += x) with text. When the variable stored to (a
    // block's captured one included) and the left operand are the text's
    // only holders, the variable lets go of it and the text grows in place
    // (its room doubling) rather than being copied whole on every append.
    // False, with nothing changed, when that does not apply.
    auto appendToStoredText = [&]() __attribute__((always_inline)) {
        Value& left = sp[-2];
        if (!left.isString() || ip >= codeSize) return false;
        const compiler::Instruction& store = in[1];
        if ((store.Op != Opcode::STORE_LOCAL && store.Op != Opcode::STORE_GLOBAL) ||
            uint64_t(store.Arg) >= localCount)
            return false;
        Value* target = &locals[size_t(store.Arg)];
        if (target->isCell() && !target->asCell().isShared()) target = &target->asCell().value;
        const Value& right = sp[-1].deref();
        if (!target->isString() || target->heap() != left.heap() || left.heap()->isShared() ||
            left.heap()->refs.load(std::memory_order_relaxed) != 2 || !right.isString())
            return false;
        const std::string_view added = right.stringView();
        // A replaced left text fails the test too (see lengthWord).
        if (!runtime::joinFits(left.asString().lengthWord(), added.size())) return false;
        *target = Value();
        Value joined = runtime::concatInto(std::move(left), added);
        sp[-2] = Value();
        sp[-1] = Value();
        sp -= 2;
        *target = std::move(joined);
        ++ip;
        return true;
    };
    support::Error err;
    support::Status status;
#if VM_DEBUG_HOOK
    // Under a debugger every index dispatches kDebugHook (the program's
    // debugOps); the loop never tests for one otherwise.
    bool hooked = debugHookActive();
#else
    constexpr bool hooked = false;
#endif

#define VM_SYNC()                          \
    do {                                   \
        frame->IP = int64_t(ip);           \
        stackTop_ = size_t(sp - stack);    \
    } while (0)
#define VM_RELOAD()                                     \
    do {                                                \
        sp = stack + stackTop_;                         \
        if (frames_.size() <= stopDepth) goto finished; \
        frame = &frames_.back();                        \
        code = frame->Code;                             \
        links = frame->Links;                           \
        ops = frame->Ops;                               \
        codeSize = frame->CodeSize;                     \
        ip = std::min(size_t(frame->IP), codeSize);     \
        locals = slots_.data() + frame->SlotBase;       \
        localCount = frame->SlotCount;                  \
        if (__builtin_expect(frame->Prog != pools, 0)) { \
            pools = frame->Prog;                        \
            numberPool = pools->bytecode().Constants.data(); \
            stringPool = pools->constants().data();     \
            sparePool = pools->spareConstants().data(); \
            poolSize = pools->bytecode().Constants.size(); \
            sites = pools->fusedSites().data();         \
        }                                               \
        if (__builtin_expect(hooked, 0)) ops = pools->debugOps().data(); \
    } while (0)
#define VM_FAIL(error_)  \
    do {                 \
        err = (error_);  \
        VM_SYNC();       \
        goto failSynced; \
    } while (0)
// The loop's check for a stop asked from outside (requestStop, perhaps from
// another thread): made at every call and every loop's back edge, so no
// run goes on for long past it. One plain load where nothing is asked.
#define VM_STOP_CHECK()                                                         \
    do {                                                                        \
        if (__builtin_expect(stopRequested_.load(std::memory_order_relaxed), 0)) \
            VM_FAIL(stopError());                                               \
    } while (0)
// Runs a helper that works on the VM's members, then picks the state up again.
#define VM_CHECK(expr)                  \
    do {                                \
        VM_SYNC();                      \
        status = (expr);                \
        if (!status.ok()) {             \
            err = status.error();       \
            goto failSynced;            \
        }                               \
        VM_RELOAD();                    \
    } while (0)
// Entries at or above stackTop_ never hold a counted reference (pops move
// out, cuts assign Nil), so a push constructs in place without releasing.
#define VM_PUSH(expr)                                                  \
    do {                                                               \
        if (sp == stackEnd) VM_FAIL(stackOverflow());                  \
        ::new (static_cast<void*>(sp)) Value(expr);                    \
        ++sp;                                                          \
    } while (0)
#define VM_POP() (sp != stack ? std::move(*--sp) : Value())
// Overwrites a value known to hold an inline kind (nothing to release) by
// constructing the new one in place: going through a temporary would store
// it in halves and reload it whole, which stalls store forwarding.
#define VM_REPLACE_INLINE(dst, expr) ::new (static_cast<void*>(&(dst))) Value(expr)
#define VM_LINK() (links[ip - 1])
// Enters a frame for fn of the running program (whose code, links and
// pools stay in place) with its slots, all Nil; the caller's IP is kept.
#define VM_ENTER_FRAME(fn_, name_, slotCount_, stackBase_, argc_) \
    do {                                                          \
        VM_STOP_CHECK();                                          \
        frame->IP = int64_t(ip);                                  \
        size_t slotBase_ = slots_.size();                         \
        Value* window_ = slots_.open(slotCount_);                 \
        CallFrame& callee_ = frames_.push();                      \
        callee_.FuncName = (name_);                               \
        callee_.Prog = pools;                                     \
        callee_.Code = code;                                      \
        callee_.Links = links;                                    \
        callee_.Ops = pools->execOps().data(); /* not debugOps */ \
        callee_.CodeSize = codeSize;                              \
        callee_.SlotBase = slotBase_;                             \
        callee_.SlotCount = (slotCount_);                         \
        callee_.StackBase = (stackBase_);                         \
        callee_.ArgCount = int64_t(argc_);                        \
        callee_.Function = (fn_);                                 \
        frame = &callee_;                                         \
        ip = std::min(size_t((fn_)->Offset), codeSize);           \
        locals = window_;                                         \
        localCount = (slotCount_);                                \
    } while (0)
// Moves the first `moved` of the argc arguments lying from stack height
// first into the slots at to (which hold Nil): each moves by its bytes,
// nothing is counted or released. Surplus arguments are dropped and the
// stack ends at the first argument.
#define VM_TAKE_ARGUMENTS(to_, first_, moved_, argc_)                                        \
    do {                                                                                      \
        Value* into_ = (to_);                                                                 \
        for (Value *from_ = stack + (first_), *end_ = from_ + (moved_); from_ != end_; ++from_) \
            ::new (static_cast<void*>(into_++)) Value(std::move(*from_));                     \
        if (__builtin_expect((moved_) != (argc_), 0))                                         \
            while (sp != stack + (first_)) *--sp = Value();                                   \
        sp = stack + (first_);                                                                \
    } while (0)
// A return the loop completes by itself: to a frame this loop runs, with no
// PRIVATE bindings to restore and no macro ending. It is the caller's
// program too (checked apart) that keeps code, links and pools in place.
#define VM_PLAIN_RETURN() \
    (frames_.size() > stopDepth + 1 && frame->dynRestore.empty() && !frame->Macro)

// Ends such a frame, its result already at its stack base (sp is set past
// it): the record goes back, then its slots, and the caller's state is
// picked up.
#define VM_LEAVE_FRAME(caller_, stackBase_)                  \
    do {                                                     \
        size_t slotBase_ = frame->SlotBase;                  \
        frames_.pop_back();                                  \
        dropSlotsFrom(slotBase_);                            \
        sp = stack + (stackBase_) + 1;                       \
        dropNamedArgsFrom(stackBase_);                       \
        frame = &(caller_);                                  \
        ip = size_t(frame->IP);                              \
        locals = slots_.data() + frame->SlotBase;            \
        localCount = frame->SlotCount;                       \
    } while (0)
// NOTE: always an ordinary goto. Leaving an instruction's block through a
// computed goto skips the destructors of the Values declared in it (GCC runs
// them only for plain jumps), which leaks every string, array and object an
// instruction pops; the one indirect jump sits at `dispatch` below.
#define VM_NEXT() goto next

#if VM_SWITCH
#define VM_CASE(NAME) case uint8_t(Opcode::NAME):
#else
#define VM_CASE(NAME) op_##NAME:
#endif

    VM_RELOAD();

next:
    __attribute__((unused));
    // ip is at most codeSize, where kEndOfCode lies: every jump and every
    // frame's IP is bounded by it.
    in = code + ip;
    op = ops[ip];
    ++ip;
dispatch:
#if VM_SWITCH
    switch (op) {
#else
    goto* kLabels[op];
#endif

    // --- constants ---
    VM_CASE(NIL) { VM_PUSH(Value()); VM_NEXT(); }
    VM_CASE(TRUE) { VM_PUSH(Value::logical(true)); VM_NEXT(); }
    VM_CASE(FALSE) { VM_PUSH(Value::logical(false)); VM_NEXT(); }
    VM_CASE(NUMBER) {
        if (uint64_t(in->Arg) < poolSize) VM_PUSH(Value::number(numberPool[in->Arg].Num));
        VM_NEXT();
    }
    VM_CASE(STRING) {
        if (uint64_t(in->Arg) < poolSize) {
            const Value& constant = stringPool[in->Arg];
            if (__builtin_expect(Program::idleConstant(constant.asString()), 1)) {
                VM_PUSH(Program::claimIdle(constant));
            } else if (const Value& spare = sparePool[in->Arg];
                       spare.isString() && Program::idleConstant(spare.asString())) {
                VM_PUSH(Program::claimIdle(spare));
            } else {
                VM_PUSH(pools->constantValue(size_t(in->Arg)));
            }
        }
        VM_NEXT();
    }
    VM_CASE(DATE) {
        if (uint64_t(in->Arg) < poolSize) {
            VM_PUSH(defaultForDateConstant(numberPool[in->Arg].Num));
        } else {
            VM_PUSH(Value::date(runtime::Date::zero()));
        }
        VM_NEXT();
    }

    // --- stack shuffling ---
    VM_CASE(POP) {
        if (sp != stack) *--sp = Value();
        VM_NEXT();
    }
    VM_CASE(DUP) {
        if (sp != stack) {
            VM_PUSH(Value(sp[-1]));
        } else {
            VM_PUSH(Value());
        }
        VM_NEXT();
    }
    // --- frame slots ---
    VM_CASE(LOAD_LOCAL)
    VM_CASE(LOAD_GLOBAL) {
        if (uint64_t(in->Arg) < localCount) {
            const Value& v = locals[size_t(in->Arg)];
            if (!v.isCell()) {
                VM_PUSH(v);
            } else if (const runtime::CellData& cell = v.asCell(); !cell.isShared()) {
                VM_PUSH(cell.value);
            } else {
                VM_PUSH(cell.Get());
            }
        } else {
            VM_PUSH(Value());
        }
        VM_NEXT();
    }
    VM_CASE(STORE_LOCAL)
    VM_CASE(STORE_GLOBAL) {
        Value v = VM_POP();
        if (uint64_t(in->Arg) < localCount) {
            Value& target = locals[size_t(in->Arg)];
            if (!target.isCell()) {
                target = std::move(v);
            } else if (runtime::CellData& cell = target.asCell(); !cell.isShared()) {
                cell.value = std::move(v);
            } else {
                cell.Set(std::move(v));
            }
        }
        VM_NEXT();
    }
    VM_CASE(LOAD_SELF) { VM_PUSH(frame->Self); VM_NEXT(); }
    // --- PRIVATE / PUBLIC ---
    VM_CASE(LOAD_DYN) {
        if (const Value* binding = dynBinding(in)) {
            VM_PUSH(*binding);
        } else {
            VM_PUSH(Value());
        }
        VM_NEXT();
    }
    VM_CASE(STORE_DYN) {
        if (Value* binding = dynBinding(in)) {
            *binding = VM_POP();
        } else {
            setDyn(in->Str, VM_POP());
        }
        VM_NEXT();
    }
    VM_CASE(DECL_DYN) {
        // Arg 1 marks a PUBLIC declaration: it outlives the declaring function,
        // so nothing is recorded for restoring. PRIVATE (Arg 0) shadows.
        auto it = dynEnv_.find(std::string_view(in->Str));
        if (in->Arg != 1) {
            DynBinding binding;
            binding.name = in->Str;
            binding.had = it != dynEnv_.end();
            if (binding.had) binding.prev = it->second;
            frame->dynRestore.push_back(std::move(binding));
        }
        if (it != dynEnv_.end()) {
            it->second = Value();
        } else {
            dynEnv_.emplace(in->Str, Value());
        }
        VM_NEXT();
    }

    // --- code blocks ---
    VM_CASE(NEW_CODEBLOCK) {
        const compiler::FunctionInfo* fn = VM_LINK().function;
        std::vector<runtime::Ref<runtime::CellData>> cells;
        if (fn && !fn->Upvals.empty()) {
            cells.reserve(fn->Upvals.size());
            const runtime::BlockData* enclosingBlock = frame->Block;
            for (const compiler::UpvalDesc& desc : fn->Upvals) {
                if (desc.Kind == compiler::UpvalDesc::FromCapture) {
                    if (enclosingBlock && uint64_t(desc.Index) < enclosingBlock->Upvalues.size() &&
                        enclosingBlock->Upvalues[size_t(desc.Index)]) {
                        cells.push_back(enclosingBlock->Upvalues[size_t(desc.Index)]);
                        continue;
                    }
                } else if (uint64_t(desc.Index) < localCount) {
                    // The slot itself becomes the shared cell: the block and
                    // the frame read and write one variable, also after the
                    // frame has returned.
                    Value& captured = locals[size_t(desc.Index)];
                    if (!captured.isCell()) {
                        Value cell = runtime::NewCell(std::move(captured));
                        captured = std::move(cell);
                    }
                    cells.push_back(captured.cellRef());
                    continue;
                }
                cells.push_back(runtime::Ref<runtime::CellData>::adopt(new runtime::CellData()));
            }
        }
        uint32_t params = in->Arg2 > 0 ? uint32_t(std::min<int64_t>(in->Arg2, UINT32_MAX)) : 0;
        Value block = runtime::NewCodeBlock(in->Str, params, std::move(cells));
        block.asBlock().Function = fn;
        if (frame->Prog != program_.get()) block.asBlock().Owner = frame->Prog->shared_from_this();
        VM_PUSH(std::move(block));
        VM_NEXT();
    }
    VM_CASE(LOAD_UPVAL) {
        const runtime::CellData* cell = nullptr;
        if (frame->Block) {
            const auto& upvalues = frame->Block->Upvalues;
            if (uint64_t(in->Arg) < upvalues.size()) cell = upvalues[size_t(in->Arg)].get();
        }
        if (!cell) {
            VM_PUSH(Value());
        } else if (!cell->isShared()) {
            VM_PUSH(cell->value);
        } else {
            VM_PUSH(cell->Get());
        }
        VM_NEXT();
    }
    VM_CASE(STORE_UPVAL) {
        Value v = VM_POP();
        if (frame->Block) {
            const auto& upvalues = frame->Block->Upvalues;
            if (uint64_t(in->Arg) < upvalues.size() && upvalues[size_t(in->Arg)])
                upvalues[size_t(in->Arg)]->Set(std::move(v));
        }
        VM_NEXT();
    }
    VM_CASE(EVAL_CODEBLOCK) {
        VM_CHECK(evalCodeBlock(in->Arg2));
        VM_NEXT();
    }

    // --- control flow ---
    VM_CASE(JUMP) {
        VM_STOP_CHECK();
        ip = std::min(size_t(in->Arg), codeSize);
        VM_NEXT();
    }
    VM_CASE(JUMP_IF_FALSE)
    VM_CASE(JUMP_IF_TRUE) {
        // A logical holds no reference, so it is dropped by lowering sp; the
        // fields are read one by one, as they were stored. (While !cond
        // tests with JUMP_IF_TRUE.)
        const bool jumpWhen = in->Op == Opcode::JUMP_IF_TRUE;
        if (sp != stack && sp[-1].isLogical()) {
            --sp;
            if (sp->asLogical() == jumpWhen) ip = std::min(size_t(in->Arg), codeSize);
            VM_NEXT();
        }
        Value v = VM_POP();
        if (v.IsTruthy() == jumpWhen) ip = std::min(size_t(in->Arg), codeSize);
        VM_NEXT();
    }
    VM_CASE(FORLOOP_CMP) {
        double step = runtime::ToFloat(VM_POP());
        double limit = runtime::ToFloat(VM_POP());
        double counter = runtime::ToFloat(VM_POP());
        VM_PUSH(Value::logical(step >= 0 ? counter <= limit : counter >= limit));
        VM_NEXT();
    }
    VM_CASE(HALT) { goto endOfCode; }
    VM_CASE(CATCH) { VM_NEXT(); }

    // --- operators: number with number inline, everything else out of line ---
// OTHER: a fast path tried after the numbers' one; true when it has done
// the instruction.
#define VM_ARITH_OR(NAME, EXPR, OTHER)                                        \
    VM_CASE(NAME) {                                                           \
        if (sp - stack >= 2) {                                                \
            Value& l = sp[-2];                                                \
            const Value& r = sp[-1];                                          \
            if (l.isNumber() && r.isNumber()) {                               \
                double a = l.asNumber(), b = r.asNumber();                    \
                VM_REPLACE_INLINE(l, EXPR);                                   \
                --sp;                                                         \
                VM_NEXT();                                                    \
            }                                                                 \
            if (OTHER) VM_NEXT();                                             \
        }                                                                     \
        VM_CHECK(binaryOperator(Opcode::NAME));                               \
        VM_NEXT();                                                            \
    }
#define VM_ARITH(NAME, EXPR) VM_ARITH_OR(NAME, EXPR, false)
    VM_ARITH_OR(ADD, Value::number(a + b), appendToStoredText())
    VM_ARITH(SUB, Value::number(a - b))
    VM_ARITH(MUL, Value::number(a * b))
    VM_ARITH(LT, Value::logical(a < b))
    VM_ARITH(GT, Value::logical(a > b))
    // NOTE: orderings compare as -1/0/1 with NaN giving 0, so NaN <= x holds.
    VM_ARITH(LTE, Value::logical(!(a > b)))
    VM_ARITH(GTE, Value::logical(!(a < b)))
    VM_ARITH(EQ, Value::logical(a == b))
    VM_ARITH(NEQ, Value::logical(!(a == b)))
#undef VM_ARITH
#undef VM_ARITH_OR
    VM_CASE(MOD) {
        if (sp - stack >= 2) {
            Value& l = sp[-2];
            const Value& r = sp[-1];
            // Both operands exactly representable as integers: the remainder
            // of the truncated values, as the general path computes it.
            double remainder;
            if (l.isNumber() && r.isNumber() && fastRemainder(l.asNumber(), r.asNumber(), remainder)) {
                VM_REPLACE_INLINE(l, Value::number(remainder));
                --sp;
                VM_NEXT();
            }
        }
        VM_CHECK(binaryOperator(Opcode::MOD));
        VM_NEXT();
    }
    VM_CASE(DIV)
    VM_CASE(POW)
    VM_CASE(AND)
    VM_CASE(OR)
    VM_CASE(DOLLAR)
    VM_CASE(CONCAT) {
        VM_CHECK(binaryOperator(in->Op));
        VM_NEXT();
    }
    VM_CASE(NEG) {
        Value v = VM_POP();
        VM_PUSH(runtime::negate(v));
        VM_NEXT();
    }
    VM_CASE(NOT) {
        Value v = VM_POP();
        VM_PUSH(Value::logical(!v.IsTruthy()));
        VM_NEXT();
    }

    // --- calls and returns ---
    VM_CASE(NAMED_ARG) {
        if (!in->Str.empty()) namedArgs_.push_back({in->Str, size_t(sp - stack)});
        VM_NEXT();
    }
    VM_CASE(CALL_FUNC) {
        // The common call: a known function, all arguments on the stack, no
        // named arguments, room for another frame. It enters the callee here
        // with what enterCompiled would do; anything else takes that path.
        // The callee runs the caller's program, so the code, its links and
        // the pools stay as they are.
        const LinkedInstruction& link = VM_LINK();
        const compiler::FunctionInfo* fn = link.function;
        size_t height = size_t(sp - stack);
        if (fn && in->Arg2 >= 0 && uint64_t(in->Arg2) <= height) {
            size_t argc = size_t(in->Arg2);
            size_t base = height - argc;
            size_t slotCount = link.slotCount;
            if ((namedArgs_.empty() || namedArgs_.back().stackHeight < base) && frameFits(slotCount)) {
                VM_ENTER_FRAME(fn, in->Str, slotCount, base, argc);
                size_t moved = std::min(argc, size_t(link.paramSlots));
                VM_TAKE_ARGUMENTS(locals, base, moved, argc);
                VM_NEXT();
            }
        }
        VM_CHECK(callFunc(*in, VM_LINK()));
        VM_NEXT();
    }
    VM_CASE(CALL_NATIVE) {
        // callNative for the common case (a known built-in, all arguments on
        // the stack, no named arguments), without the general call layers.
        const NativeEntry* native = VM_LINK().native;
        size_t height = size_t(sp - stack);
        if (native && in->Arg2 >= native->minArgs && in->Arg2 <= native->maxArgs && uint64_t(in->Arg2) <= height &&
            (namedArgs_.empty() || namedArgs_.back().stackHeight < height - size_t(in->Arg2))) {
            size_t base = height - size_t(in->Arg2);
            VM_SYNC();
            support::Result<Value> result = native->fn(*this, std::span<const Value>(stack + base, height - base));
            cutStack(base);
            if (__builtin_expect(stopRequested(), 0)) result = stopError();
            if (!result.ok()) {
                err = result.error();
                goto failSynced;
            }
            if (stackTop_ >= kMaxStack) {
                err = stackOverflow();
                goto failSynced;
            }
            stack_[stackTop_++] = std::move(result.value());
            // The built-in may have run code on this VM.
            VM_RELOAD();
            VM_NEXT();
        }
        VM_CHECK(callNative(*in, VM_LINK()));
        VM_NEXT();
    }
    VM_CASE(CALL_METHOD) {
        // A compiled method this call site has already resolved for the
        // receiver's class, entered here as a compiled call is: the receiver
        // moves into Self (slot 0 stays empty, as in enterCompiled). Anything
        // else takes callMethodAt.
        size_t height = size_t(sp - stack);
        if (pools == program_.get() && in->Arg2 >= 0 && uint64_t(in->Arg2) < height && !methodCache_.empty()) {
            size_t argc = size_t(in->Arg2);
            size_t receiverIndex = height - argc - 1;
            const Value& receiver = stack[receiverIndex];
            const MethodCacheEntry& entry = methodCache_[ip - 1];
            const compiler::FunctionInfo* fn = entry.function;
            if (fn && receiver.isObject() && receiver.asObject().Class.get() == entry.cls && entry.cls &&
                !VM_LINK().anyValueMethod) {
                size_t slotCount = size_t(std::clamp<int64_t>(fn->NumLocals, 0, int64_t(kMaxTotalSlots) + 1));
                if ((namedArgs_.empty() || namedArgs_.back().stackHeight < receiverIndex) && frameFits(slotCount)) {
                    VM_ENTER_FRAME(fn, fn->Name, slotCount, receiverIndex, argc);
                    size_t params = fn->NumParams > 1 ? size_t(fn->NumParams) - 1 : 0;
                    size_t moved = std::min({argc, params, slotCount > 0 ? slotCount - 1 : 0});
                    frame->Self = std::move(stack[receiverIndex]);
                    VM_TAKE_ARGUMENTS(locals + 1, receiverIndex + 1, moved, argc);
                    sp = stack + receiverIndex;
                    VM_NEXT();
                }
            }
        }
        VM_CHECK(frame->Prog == program_.get() ? callMethodAt(*in, VM_LINK(), ip - 1)
                                               : callMethod(in->Str, VM_LINK().upperName, in->Arg2));
        VM_NEXT();
    }
    VM_CASE(NEW_INSTANCE) {
        VM_CHECK(newInstance(in->Str, VM_LINK().upperName, in->Arg2));
        VM_NEXT();
    }
    VM_CASE(RETURN) {
        VM_SYNC();
        doReturn(Value());
        VM_RELOAD();
        VM_NEXT();
    }
    VM_CASE(RETURN_VALUE) {
        if (frames_.size() > stopDepth && frame->dynRestore.empty() && size_t(sp - stack) > frame->StackBase) {
            // The result stays where it is when it lies at the base (the
            // usual case); otherwise it moves down past what is cut.
            size_t stackBase = frame->StackBase;
            Value* target = stack + stackBase;
            if (__builtin_expect(sp - 1 != target, 0)) {
                Value moved = std::move(sp[-1]);
                while (--sp != target) *sp = Value();
                *target = std::move(moved);
            }
            if (frame->Macro) --macroDepth_;
            if (frames_.size() == stopDepth + 1) {
                // The frame this loop was started for (a block a built-in
                // evaluates, an overload): its result is the loop's answer.
                size_t slotBase = frame->SlotBase;
                frames_.pop_back();
                dropSlotsFrom(slotBase);
                dropNamedArgsFrom(stackBase);
                stackTop_ = stackBase + 1;
                goto finished;
            }
            CallFrame& caller = frames_[frames_.size() - 2];
            if (caller.Prog == pools) {
                VM_LEAVE_FRAME(caller, stackBase);
            } else {
                // Back to another program's code (a macro's end).
                VM_LEAVE_FRAME(caller, stackBase);
                stackTop_ = size_t(sp - stack);
                VM_RELOAD();
            }
            VM_NEXT();
        }
        Value result = VM_POP();
        VM_SYNC();
        doReturn(std::move(result));
        VM_RELOAD();
        VM_NEXT();
    }

    // --- handlers ---
    VM_CASE(TRY_BEGIN) {
        ++frame->TryDepth;
        TryCatch handler;
        handler.CatchIP = in->Arg;
        handler.StackBase = size_t(sp - stack);
        handler.AreaDepth = areaSwitches_.size();
        if (in->Arg2 >= 0 && !in->Str.empty()) {
            handler.CatchVar = in->Str;
            handler.CatchVarIdx = in->Arg2;
        }
        frame->TryCatches.push_back(std::move(handler));
        VM_NEXT();
    }
    VM_CASE(TRY_END) {
        if (!frame->TryCatches.empty()) frame->TryCatches.pop_back();
        --frame->TryDepth;
        VM_NEXT();
    }
    VM_CASE(THROW) {
        Value v = VM_POP();
        VM_FAIL(throwValue(v));
    }

    // --- arrays and objects ---
    VM_CASE(NEW_ARRAY) {
        size_t count = in->Arg > 0 ? size_t(in->Arg) : 0;
        if (count > kMaxStack) VM_FAIL(stackOverflow());
        size_t available = std::min(count, size_t(sp - stack));
        std::vector<Value> elements;
        elements.reserve(count);
        // Pops beyond the bottom of the stack read as Nil: they are the
        // first elements.
        elements.resize(count - available);
        for (Value* v = sp - available; v != sp; ++v) elements.push_back(std::move(*v));
        sp -= available;
        VM_PUSH(runtime::NewArray(std::move(elements)));
        VM_NEXT();
    }
    VM_CASE(ARRAY_GET) {
        Value index = VM_POP();
        Value container = VM_POP();
        if (container.isArray()) {
            const runtime::ArrayData& array = container.asArray();
            int64_t i = index.isNumber() ? runtime::saturateInt64(index.asNumber())
                                         : runtime::saturateInt64(runtime::ToFloat(index));
            if (!array.isShared()) {
                if (i >= 1 && uint64_t(i) <= array.Elements.size()) {
                    VM_PUSH(array.Elements[size_t(i - 1)]);
                    VM_NEXT();
                }
            } else if (Value element; i >= 1 && array.Get(size_t(i - 1), element)) {
                VM_PUSH(std::move(element));
                VM_NEXT();
            }
        } else if (container.isObject() && index.isString()) {
            if (Value found; container.asObject().ReadProp(index.stringView(), found)) {
                VM_PUSH(std::move(found));
                VM_NEXT();
            }
        }
        VM_PUSH(Value());
        VM_NEXT();
    }
    VM_CASE(ARRAY_SET) {
        Value index = VM_POP();
        Value container = VM_POP();
        Value v = VM_POP();
        if (container.isArray()) {
            runtime::ArrayData& array = container.asArray();
            int64_t i = runtime::saturateInt64(runtime::ToFloat(index));
            if (!array.isShared()) {
                if (i >= 1 && uint64_t(i) <= array.Elements.size()) array.Elements[size_t(i - 1)] = std::move(v);
            } else if (i >= 1) {
                array.Set(size_t(i - 1), std::move(v));
            }
        } else if (container.isObject() && index.isString()) {
            container.asObject().SetProp(index.stringView(), std::move(v));
        }
        VM_NEXT();
    }
    VM_CASE(NEW_OBJECT) {
        // The pairs lie on the stack in source order: the object keeps that
        // order, and a name written twice holds the value written last.
        Value object = runtime::NewObject("json");
        size_t wanted = in->Arg > 0 ? size_t(in->Arg) * 2 : 0;
        size_t available = std::min(wanted, size_t(sp - stack)) & ~size_t(1);
        Value* first = sp - available;
        for (Value* pair = first; pair != sp; pair += 2) {
            if (pair[0].isString())
                object.asObject().SetProp(support::upperCase(pair[0].stringView()), std::move(pair[1]));
        }
        while (sp != first) *--sp = Value();
        VM_PUSH(std::move(object));
        VM_NEXT();
    }
    VM_CASE(GET_PROP) {
        Value target = VM_POP();
        const std::string& name = VM_LINK().upperName;
        if (target.isObject()) {
            Value found;
            target.asObject().ReadProp(name, found);
            VM_PUSH(std::move(found));
        } else if (target.isError()) {
            const runtime::ErrorData& error = target.asError();
            if (name == "DESCRIPTION") {
                VM_PUSH(runtime::NewString(error.Description));
            } else if (name == "SEVERITY") {
                VM_PUSH(runtime::NewString(error.Severity));
            } else if (name == "GENCODE") {
                VM_PUSH(Value::number(double(error.GenCode)));
            } else {
                VM_PUSH(Value());
            }
        } else {
            VM_PUSH(Value());
        }
        VM_NEXT();
    }
    VM_CASE(SET_PROP) {
        Value target = VM_POP();
        Value v = VM_POP();
        const std::string& name = VM_LINK().upperName;
        if (target.isObject()) {
            target.asObject().SetProp(name, std::move(v));
        } else if (target.isError()) {
            runtime::ErrorData& error = target.asError();
            if (name == "DESCRIPTION") {
                error.Description = v.String();
            } else if (name == "SEVERITY") {
                error.Severity = v.String();
            } else if (name == "GENCODE") {
                error.GenCode = runtime::saturateInt64(runtime::ToFloat(v));
            }
        }
        VM_NEXT();
    }

    // --- work areas: through the engine, quiet without one ---
    VM_CASE(DB_FIELD_GET) {
    fieldGet:
        if (DBEngine* engine = dbEngine()) {
            auto field = engine->FieldGet(in->Str);
            if (!field.ok()) VM_FAIL(field.error());
            VM_PUSH(std::move(field.value()));
        } else {
            VM_PUSH(Value());
        }
        VM_NEXT();
    }
    VM_CASE(DB_FIELD_PUT) {
    fieldPut:
        Value v = VM_POP();
        if (DBEngine* engine = dbEngine()) VM_CHECK(engine->FieldPut(in->Str, v));
        VM_NEXT();
    }
    VM_CASE(DB_SELECT_AREA) {
        // alias->FIELD read or written on the area already current (a walk's
        // usual form): nothing runs between the switch and its undoing, so
        // the field is reached directly. A debugger's dispatch bytes are no
        // field instruction: it steps through the three.
        if (in->Arg == compiler::kAreaEnter && !in->Str.empty() && ip + 1 < codeSize &&
            (ops[ip] == uint8_t(Opcode::DB_FIELD_GET) || ops[ip] == uint8_t(Opcode::DB_FIELD_PUT)) &&
            ops[ip + 1] == uint8_t(Opcode::DB_SELECT_AREA) && code[ip + 1].Arg == compiler::kAreaLeave &&
            in->Str == currentAlias_) {
            ip += 2;
            in = code + ip - 2;
            if (in->Op == Opcode::DB_FIELD_GET) goto fieldGet;
            goto fieldPut;
        }
        VM_CHECK(selectArea(*in));
        VM_NEXT();
    }
    // --- instructions the compiler never emits (bytecode from elsewhere) ---
    VM_CASE(STORE_SELF)
    VM_CASE(SWAP)
    VM_CASE(ARRAY_LEN)
    VM_CASE(DB_SEEK)
    VM_CASE(DB_SKIP)
    VM_CASE(DB_GO_TOP)
    VM_CASE(DB_GO_BOTTOM)
    VM_CASE(DB_EOF)
    VM_CASE(DB_BOF)
    VM_CASE(DB_REC_LOCK)
    VM_CASE(DB_MS_UNLOCK)
    VM_CASE(MVC_NEW_MODEL)
    VM_CASE(MVC_NEW_VIEW)
    VM_CASE(MVC_NEW_BROWSE)
    VM_CASE(MVC_ADD_FIELD)
    VM_CASE(MVC_ADD_COMPONENT)
    VM_CASE(MVC_ADD_COLUMN)
    VM_CASE(MVC_SET_PROPERTY)
    VM_CASE(MVC_GET_PROPERTY)
    VM_CASE(MVC_VALIDATE)
    VM_CASE(MVC_SHOW) {
        VM_CHECK(execUncommon(*in));
        VM_NEXT();
    }

    // --- macros (macro.cpp) ---
    VM_CASE(MACRO) {
        // &(text) as a value: the compiled text runs as a frame of this loop
        // (no nested loop), its value returned like a call's.
        if (in->Arg == 0 && sp != stack && sp[-1].isString()) {
            VM_SYNC();
            const MacroEntry* macro = cachedMacro(sp[-1], 0);
            if (!macro) {
                sp[-1] = Value();  // NOTE: a text that does not compile gives Nil
                VM_NEXT();
            }
            size_t slotCount = macro->function->NumLocals > 0 ? size_t(macro->function->NumLocals) : 0;
            if (frameFits(slotCount)) {
                (void)VM_POP();
                VM_SYNC();
                CallFrame& macroFrame =
                    pushFrame(*macro->program, macro->function, compiler::kMacroFileName, slotCount, stackTop_, 0);
                macroFrame.Macro = true;
                ++macroDepth_;
                VM_RELOAD();
                VM_NEXT();
            }
        }
        VM_CHECK(execMacro(in->Arg, in->Arg2));
        VM_NEXT();
    }

    // --- fused sequences: numbers only, anything else runs the head
    // instruction by itself ---
#if VM_SWITCH
#define VM_FUSED(NAME) case kFused##NAME:
#define VM_INTRINSIC(NAME) case kIntrinsic##NAME:
#else
#define VM_FUSED(NAME) fused_##NAME:
#define VM_INTRINSIC(NAME) intrinsic_##NAME:
#endif
#define VM_UNFUSE()               \
    do {                          \
        op = uint8_t(in->Op);     \
        goto dispatch;            \
    } while (0)
    VM_FUSED(JumpForTest) {
        // The back edge runs the loop test it jumps to at once.
        VM_STOP_CHECK();
        in = code + in->Arg;
        ip = size_t(in - code) + 1;
        goto forTest;
    }
    VM_FUSED(BinaryStore) {
        if (sp - stack >= 2 && uint64_t(in[1].Arg) < localCount) {
            const Value& l = sp[-2];
            const Value& r = sp[-1];
            Value& target = locals[size_t(in[1].Arg)];
            if (l.isNumber() && r.isNumber() && !target.isCell()) {
                double a = l.asNumber(), b = r.asNumber();
                double result = in->Op == Opcode::ADD ? a + b : in->Op == Opcode::SUB ? a - b : a * b;
                // Both operands are inline numbers: nothing to release.
                sp -= 2;
                if (target.isHeap()) {
                    target = Value::number(result);
                } else {
                    VM_REPLACE_INLINE(target, Value::number(result));
                }
                ++ip;
                VM_NEXT();
            }
        }
        VM_UNFUSE();
    }
    VM_FUSED(JumpForLenTest) {
        VM_STOP_CHECK();
        in = code + in->Arg;
        ip = size_t(in - code) + 1;
        goto forLenTest;
    }
    VM_FUSED(ForLenTest) {
    forLenTest:
        // The limit is LEN of the variable, taken where it lies.
        const FusedSite& site = sites[ip - 1];
        double counter, step;
        if (site.slotsNeeded <= localCount && namedArgs_.empty() && siteNumber(site, 0, counter) &&
            siteNumber(site, 2, step)) {
            double limit = slotLength(site.slot[1]);
            bool go = step >= 0 ? counter <= limit : counter >= limit;
            ip = go ? ip + 5 : site.target;
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    // The intrinsics: the built-in's own definition applied to the arguments
    // where they lie; pending named arguments take the general call.
    VM_INTRINSIC(Len) {
        if (sp != stack && namedArgs_.empty()) {
            sp[-1] = Value::number(lengthOf(sp[-1]));
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    VM_INTRINSIC(AAdd)
    VM_INTRINSIC(AAddPop) {
        if (sp - stack >= 2 && namedArgs_.empty()) {
            // Read again rather than kept from the dispatch: op then needs no
            // register across the handlers.
            const bool pop = ops[ip - 1] == kIntrinsicAAddPop;
            Value& array = sp[-2];
            Value& v = sp[-1];
            // A shared array takes its lock in appendElement.
            std::vector<Value>* elements =
                array.isArray() && !array.heap()->isShared() ? &array.asArray().Elements : nullptr;
            if (elements && elements->size() < elements->capacity() &&
                elements->size() < runtime::ArrayData::kMaxElements) {
                // Room without growing: the value moves in when its answer
                // is dropped.
                if (pop) {
                    elements->push_back(std::move(v));
                } else {
                    elements->push_back(v);
                    array = std::move(v);
                    --sp;
                    VM_NEXT();
                }
            } else {
                support::Result<Value> answer = appendElement(array, v);
                v = Value();
                if (!answer.ok()) {
                    sp -= 2;
                    *sp = Value();
                    VM_FAIL(answer.error());
                }
                if (!pop) {
                    array = std::move(answer.value());
                    --sp;
                    VM_NEXT();
                }
            }
            sp -= 2;
            *sp = Value();
            ++ip;  // the POP
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    VM_FUSED(SelfGet) {
        // A property of Self read in place, without counting Self twice.
        if (sp != stackEnd && frame->Self.isObject() && !frame->Self.heap()->isShared()) {
            const Value* found = frame->Self.asObject().FindPropHinted(links[ip].upperName, propHint(in));
            ::new (static_cast<void*>(sp)) Value(found ? *found : Value());
            ++sp;
            ++ip;
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    VM_FUSED(SelfSet) {
        if (frame->Self.isObject() && !frame->Self.heap()->isShared()) {
            Value v = VM_POP();
            runtime::ObjectData& self = frame->Self.asObject();
            if (Value* slot = self.FindPropHinted(links[ip].upperName, propHint(in))) {
                *slot = std::move(v);
            } else {
                self.SetProp(links[ip].upperName, std::move(v));
            }
            ++ip;
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    VM_FUSED(ReturnLocal) {
        // A local handed back: it moves out of its slot, which goes with the
        // frame, instead of being counted on the way.
        if (VM_PLAIN_RETURN() && sp == stack + frame->StackBase && sp != stackEnd &&
            uint64_t(in->Arg) < localCount && !locals[in->Arg].isCell()) {
            CallFrame& caller = frames_[frames_.size() - 2];
            if (caller.Prog == pools) {
                size_t stackBase = frame->StackBase;
                ::new (static_cast<void*>(sp)) Value(std::move(locals[in->Arg]));
                VM_LEAVE_FRAME(caller, stackBase);
                VM_NEXT();
            }
        }
        VM_UNFUSE();
    }
    VM_FUSED(CallBinary) {
        // The one argument of a compiled call worked out straight into the
        // callee's first slot (which holds Nil): nothing goes through the
        // stack. The caller resumes after the CALL_FUNC.
        const FusedSite& site = sites[ip - 1];  // decoded as the kFusedBinary it was
        double a, b, argument;
        const LinkedInstruction& link = links[ip + 2];
        size_t base = size_t(sp - stack);
        if (site.slotsNeeded <= localCount && siteNumber(site, 0, a) && siteNumber(site, 1, b) &&
            fusedArithmetic(in[2].Op, a, b, argument) &&
            (namedArgs_.empty() || namedArgs_.back().stackHeight < base) && frameFits(link.slotCount)) {
            ip += 3;
            VM_ENTER_FRAME(link.function, in[3].Str, size_t(link.slotCount), base, 1);
            VM_REPLACE_INLINE(locals[0], Value::number(argument));
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    VM_FUSED(ReturnBinary) {
        // ADD, SUB or MUL of two numbers handed back: the result takes the
        // place of the left operand at the frame's stack base.
        if (VM_PLAIN_RETURN() && sp - stack == ptrdiff_t(frame->StackBase) + 2 && sp[-2].isNumber() &&
            sp[-1].isNumber()) {
            CallFrame& caller = frames_[frames_.size() - 2];
            if (caller.Prog == pools) {
                double a = sp[-2].asNumber(), b = sp[-1].asNumber();
                double result = in->Op == Opcode::ADD ? a + b : in->Op == Opcode::SUB ? a - b : a * b;
                size_t stackBase = frame->StackBase;
                // Both operands are inline numbers: nothing to release.
                VM_REPLACE_INLINE(sp[-2], Value::number(result));
                VM_LEAVE_FRAME(caller, stackBase);
                VM_NEXT();
            }
        }
        VM_UNFUSE();
    }
    VM_FUSED(ReturnSelf) {
        // The frame ends with the next instruction: its Self moves to the
        // stack instead of being counted once more.
        if (sp != stackEnd) {
            ::new (static_cast<void*>(sp)) Value(std::move(frame->Self));
            ++sp;
            in = code + ip;
            ++ip;
            op = uint8_t(Opcode::RETURN_VALUE);
            goto dispatch;
        }
        VM_UNFUSE();
    }
    VM_FUSED(Index) {
        // An element of an array held directly in a slot, read in place
        // (no count taken on the array); out of range runs the sequence.
        const FusedSite& site = sites[ip - 1];
        double index;
        if (sp != stackEnd && site.slotsNeeded <= localCount && siteNumber(site, 1, index)) {
            if (const Value* element = slotElement(site.slot[0], index)) {
                ::new (static_cast<void*>(sp)) Value(*element);
                ++sp;
                ip += 2;
                VM_NEXT();
            }
        }
        VM_UNFUSE();
    }
    VM_FUSED(Index2) {
        // a[i][j] with a held directly in a slot: the inner array is read in
        // place, neither array counted; shared arrays and anything else run
        // the sequence.
        const FusedSite& site = sites[ip - 1];
        double first, second;
        if (sp != stackEnd && site.slotsNeeded <= localCount && siteNumber(site, 1, first) &&
            siteNumber(site, 2, second)) {
            if (const Value* element = slotElement2(site.slot[0], first, second)) {
                ::new (static_cast<void*>(sp)) Value(*element);
                ++sp;
                ip += 4;
                VM_NEXT();
            }
        }
        VM_UNFUSE();
    }
    VM_FUSED(AccumulateIndex) {
        const FusedSite& site = sites[ip - 1];
        double x, index;
        if (site.slotsNeeded <= localCount && siteNumber(site, 0, x) && siteNumber(site, 2, index)) {
            const Value* element = slotElement(site.slot[1], index);
            if (element && element->isNumber()) {
                VM_REPLACE_INLINE(locals[site.slot[0]], Value::number(accumulated(in[4].Op, x, element->asNumber())));
                ip += 5;
                VM_NEXT();
            }
        }
        VM_UNFUSE();
    }
    VM_FUSED(Compute2Store) {
        // v := (a op b) op c into a slot that holds no captured cell.
        const FusedSite& site = sites[ip - 1];
        double a, b, c, inner, result;
        if (site.slotsNeeded <= localCount && !locals[site.resume].isCell() && siteNumber(site, 0, a) &&
            siteNumber(site, 1, b) && siteNumber(site, 2, c) && fusedArithmetic(in[2].Op, a, b, inner) &&
            fusedArithmetic(in[4].Op, inner, c, result)) {
            Value& target = locals[site.resume];
            if (target.isHeap()) {
                target = Value::number(result);
            } else {
                VM_REPLACE_INLINE(target, Value::number(result));
            }
            ip += 5;
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    VM_FUSED(AAddLoad) {
        // AAdd(a, x) whose answer is dropped, with room in a's elements: x is
        // copied in (a captured cell takes the sequence).
        const FusedSite& site = sites[ip - 1];
        if (site.slotsNeeded <= localCount && namedArgs_.empty()) {
            if (std::vector<Value>* elements = appendRoom(site.slot[0])) {
                if (!(site.slotOperands & 2u)) {
                    elements->push_back(Value::number(site.constant[1]));
                    ip += 3;
                    VM_NEXT();
                }
                if (const Value& v = locals[site.slot[1]]; !v.isCell()) {
                    elements->push_back(v);
                    ip += 3;
                    VM_NEXT();
                }
            }
        }
        VM_UNFUSE();
    }
    VM_FUSED(AAddBinary) {
        const FusedSite& site = sites[ip - 1];
        double a, b, result;
        if (site.slotsNeeded <= localCount && namedArgs_.empty() && siteNumber(site, 1, a) &&
            siteNumber(site, 2, b) && fusedArithmetic(in[3].Op, a, b, result)) {
            if (std::vector<Value>* elements = appendRoom(site.slot[0])) {
                elements->push_back(Value::number(result));
                ip += 5;
                VM_NEXT();
            }
        }
        VM_UNFUSE();
    }
    // The forms with a copy per kind of their operands (the site's
    // slotOperands, operand 0 always a slot): in each copy the kinds are a
    // constant, so the tests of kinds fold away. The copy without a constant
    // takes whatever the site holds.
#define VM_ACCUMULATE3(KINDS)                                                                               \
    {                                                                                                       \
        const FusedSite& site = sites[ip - 1];                                                              \
        const unsigned kinds = (KINDS);                                                                     \
        double x, a, b, c, inner, outer;                                                                    \
        if (site.slotsNeeded <= localCount && kindNumber(kinds, site, 0, x) && kindNumber(kinds, site, 1, a) && \
            kindNumber(kinds, site, 2, b) && kindNumber(kinds, site, 3, c) &&                               \
            fusedArithmetic(in[3].Op, a, b, inner) && fusedArithmetic(in[5].Op, inner, c, outer)) {        \
            VM_REPLACE_INLINE(locals[site.slot[0]], Value::number(accumulated(in[6].Op, x, outer)));        \
            ip += 7;                                                                                        \
            VM_NEXT();                                                                                      \
        }                                                                                                   \
        VM_UNFUSE();                                                                                        \
    }
#define VM_ACCUMULATE(KINDS)                                                                                \
    {                                                                                                       \
        const FusedSite& site = sites[ip - 1];                                                              \
        const unsigned kinds = (KINDS);                                                                     \
        double x, a, b, inner;                                                                              \
        if (site.slotsNeeded <= localCount && kindNumber(kinds, site, 0, x) && kindNumber(kinds, site, 1, a) && \
            kindNumber(kinds, site, 2, b) && fusedArithmetic(in[3].Op, a, b, inner)) {                      \
            VM_REPLACE_INLINE(locals[site.slot[0]], Value::number(accumulated(in[4].Op, x, inner)));        \
            ip += 5;                                                                                        \
            VM_NEXT();                                                                                      \
        }                                                                                                   \
        VM_UNFUSE();                                                                                        \
    }
    // counter := counter + by, then the loop test on the new counter: into
    // the body or out of the loop. Every operand is checked first, so the
    // sequence can still run by itself.
#define VM_STEP_LOOP(KINDS)                                                                                 \
    {                                                                                                       \
        VM_STOP_CHECK();                                                                                    \
        const FusedSite& site = sites[ip - 1];                                                              \
        const unsigned kinds = (KINDS);                                                                     \
        double counter, by, limit, step;                                                                    \
        if (site.slotsNeeded <= localCount && kindNumber(kinds, site, 0, counter) &&                        \
            kindNumber(kinds, site, 1, by) && kindNumber(kinds, site, 2, limit) &&                          \
            kindNumber(kinds, site, 3, step)) {                                                             \
            counter += by;                                                                                  \
            VM_REPLACE_INLINE(locals[site.slot[0]], Value::number(counter));                                \
            bool go = step >= 0 ? counter <= limit : counter >= limit;                                      \
            ip = go ? site.resume : site.target;                                                            \
            VM_NEXT();                                                                                      \
        }                                                                                                   \
        VM_UNFUSE();                                                                                        \
    }
    // The same with the limit LEN of the array in operand 2's slot.
#define VM_STEP_LEN_LOOP(KINDS)                                                                             \
    {                                                                                                       \
        VM_STOP_CHECK();                                                                                    \
        const FusedSite& site = sites[ip - 1];                                                              \
        const unsigned kinds = (KINDS);                                                                     \
        double counter, by, step;                                                                           \
        if (site.slotsNeeded <= localCount && namedArgs_.empty() && kindNumber(kinds, site, 0, counter) &&  \
            kindNumber(kinds, site, 1, by) && kindNumber(kinds, site, 3, step)) {                           \
            counter += by;                                                                                  \
            VM_REPLACE_INLINE(locals[site.slot[0]], Value::number(counter));                                \
            double limit = slotLength(site.slot[2]);                                                        \
            bool go = step >= 0 ? counter <= limit : counter >= limit;                                      \
            ip = go ? site.resume : site.target;                                                            \
            VM_NEXT();                                                                                      \
        }                                                                                                   \
        VM_UNFUSE();                                                                                        \
    }
#define VM_INDEX2_COMPARE_JUMP(KINDS)                                                                       \
    {                                                                                                       \
        const FusedSite& site = sites[ip - 1];                                                              \
        const unsigned kinds = (KINDS);                                                                     \
        double first, second, right;                                                                        \
        if (site.slotsNeeded <= localCount && kindNumber(kinds, site, 1, first) &&                          \
            kindNumber(kinds, site, 2, second) && kindNumber(kinds, site, 3, right)) {                      \
            const Value* element = slotElement2(site.slot[0], first, second);                               \
            if (element && element->isNumber()) {                                                           \
                ip = numberComparison(in[6].Op, element->asNumber(), right) ? ip + 7 : site.target;         \
                VM_NEXT();                                                                                  \
            }                                                                                               \
        }                                                                                                   \
        VM_UNFUSE();                                                                                        \
    }
#if VM_SWITCH
#define VM_KINDS(NAME, V) case kFused##NAME##Kinds + V:
#else
#define VM_KINDS(NAME, V) fused_##NAME##_##V:
#endif
#define VM_KINDS4(NAME, BODY) \
    VM_KINDS(NAME, 0) BODY(1u) VM_KINDS(NAME, 1) BODY(3u) VM_KINDS(NAME, 2) BODY(5u) VM_KINDS(NAME, 3) BODY(7u)
#define VM_KINDS8(NAME, BODY)                                                                                 \
    VM_KINDS4(NAME, BODY)                                                                                     \
    VM_KINDS(NAME, 4) BODY(9u) VM_KINDS(NAME, 5) BODY(11u) VM_KINDS(NAME, 6) BODY(13u) VM_KINDS(NAME, 7) BODY(15u)
    VM_FUSED(Accumulate3) VM_ACCUMULATE3(site.slotOperands)
    VM_KINDS8(Accumulate3, VM_ACCUMULATE3)
    VM_FUSED(Accumulate) VM_ACCUMULATE(site.slotOperands)
    VM_KINDS4(Accumulate, VM_ACCUMULATE)
    VM_FUSED(StepLoop) VM_STEP_LOOP(site.slotOperands)
    VM_KINDS8(StepLoop, VM_STEP_LOOP)
    VM_FUSED(StepLenLoop) VM_STEP_LEN_LOOP(site.slotOperands)
    VM_KINDS8(StepLenLoop, VM_STEP_LEN_LOOP)
    VM_FUSED(Index2CompareJump) VM_INDEX2_COMPARE_JUMP(site.slotOperands)
    VM_KINDS8(Index2CompareJump, VM_INDEX2_COMPARE_JUMP)
#undef VM_KINDS8
#undef VM_KINDS4
#undef VM_KINDS
#undef VM_STEP_LOOP
#undef VM_STEP_LEN_LOOP
#undef VM_INDEX2_COMPARE_JUMP
#undef VM_ACCUMULATE
#undef VM_ACCUMULATE3
    VM_FUSED(TopCompareJump) {
        const FusedSite& site = sites[ip - 1];
        double b;
        if (sp != stack && sp[-1].isNumber() && site.slotsNeeded <= localCount && siteNumber(site, 0, b)) {
            // A number holds no reference: lowering sp drops it.
            --sp;
            ip = numberComparison(in[1].Op, sp->asNumber(), b) ? ip + 2 : site.target;
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    VM_FUSED(TopBinary) {
        const FusedSite& site = sites[ip - 1];
        double b, result;
        if (sp != stack && sp[-1].isNumber() && site.slotsNeeded <= localCount && siteNumber(site, 0, b) &&
            fusedArithmetic(in[1].Op, sp[-1].asNumber(), b, result)) {
            VM_REPLACE_INLINE(sp[-1], Value::number(result));
            ++ip;
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    VM_FUSED(StepForTest)
    VM_FUSED(StepForLenTest) {
        // The counter's step, then the loop test the back edge jumps to.
        VM_STOP_CHECK();
        const FusedSite& site = sites[ip - 1];
        double counter, by;
        if (site.slotsNeeded <= localCount && siteNumber(site, 0, counter) && siteNumber(site, 1, by)) {
            VM_REPLACE_INLINE(locals[site.slot[0]], Value::number(counter + by));
            const bool len = ops[ip - 1] == kFusedStepForLenTest;
            in = code + in[4].Arg;
            ip = size_t(in - code) + 1;
            if (len) goto forLenTest;
            goto forTest;
        }
        VM_UNFUSE();
    }
    VM_FUSED(LoadBinary) {
        const FusedSite& site = sites[ip - 1];
        double x, a, b;
        if (stackEnd - sp >= 2 && site.slotsNeeded <= localCount && siteNumber(site, 0, x) &&
            siteNumber(site, 1, a) && siteNumber(site, 2, b)) {
            double result;
            if (!fusedArithmetic(in[3].Op, a, b, result)) VM_UNFUSE();
            // The slots at sp and above hold no counted reference (see VM_PUSH).
            VM_REPLACE_INLINE(sp[0], Value::number(x));
            VM_REPLACE_INLINE(sp[1], Value::number(result));
            sp += 2;
            ip += 3;
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    VM_FUSED(CompareJump) {
        const FusedSite& site = sites[ip - 1];
        double a, b;
        if (site.slotsNeeded <= localCount && siteNumber(site, 0, a) && siteNumber(site, 1, b)) {
            ip = numberComparison(in[2].Op, a, b) ? ip + 3 : site.target;
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    VM_FUSED(ForTest) {
    forTest:
        const FusedSite& site = sites[ip - 1];
        double counter, limit, step;
        if (site.slotsNeeded <= localCount && siteNumber(site, 0, counter) && siteNumber(site, 1, limit) &&
            siteNumber(site, 2, step)) {
            bool go = step >= 0 ? counter <= limit : counter >= limit;
            ip = go ? ip + 4 : site.target;
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    VM_FUSED(Increment) {
        const FusedSite& site = sites[ip - 1];
        double counter, by;
        if (site.slotsNeeded <= localCount && siteNumber(site, 0, counter) && siteNumber(site, 1, by)) {
            VM_REPLACE_INLINE(locals[site.slot[0]], Value::number(counter + by));
            ip += 3;
            VM_NEXT();
        }
        VM_UNFUSE();
    }
    VM_FUSED(Binary) {
        const FusedSite& site = sites[ip - 1];
        double a, b;
        if (sp != stackEnd && site.slotsNeeded <= localCount && siteNumber(site, 0, a) &&
            siteNumber(site, 1, b)) {
            // The slot at sp holds no counted reference (see VM_PUSH).
            switch (in[2].Op) {
            case Opcode::ADD: VM_REPLACE_INLINE(*sp, Value::number(a + b)); break;
            case Opcode::SUB: VM_REPLACE_INLINE(*sp, Value::number(a - b)); break;
            case Opcode::MUL: VM_REPLACE_INLINE(*sp, Value::number(a * b)); break;
            case Opcode::LT: VM_REPLACE_INLINE(*sp, Value::logical(a < b)); break;
            case Opcode::GT: VM_REPLACE_INLINE(*sp, Value::logical(a > b)); break;
            case Opcode::LTE: VM_REPLACE_INLINE(*sp, Value::logical(!(a > b))); break;
            case Opcode::GTE: VM_REPLACE_INLINE(*sp, Value::logical(!(a < b))); break;
            case Opcode::EQ: VM_REPLACE_INLINE(*sp, Value::logical(a == b)); break;
            case Opcode::NEQ: VM_REPLACE_INLINE(*sp, Value::logical(!(a == b))); break;
            default: {  // MOD
                double remainder;
                if (!fastRemainder(a, b, remainder)) VM_UNFUSE();
                VM_REPLACE_INLINE(*sp, Value::number(remainder));
                break;
            }
            }
            ++sp;
            ip += 2;
            VM_NEXT();
        }
        VM_UNFUSE();
    }
#undef VM_FUSED
#undef VM_INTRINSIC
#undef VM_UNFUSE

    VM_CASE(JUMP_IF_FALSE_OR_POP)
    VM_CASE(POP_AND_JUMP) { goto unknownOpcode; }

#if VM_SWITCH
    case kEndOfCode:
        goto endOfCode;
    case kDebugHook:
        goto debugHook;
    default:
        goto unknownOpcode;
    }
#endif

debugHook:
#if VM_DEBUG_HOOK
    // Under a debugger each instruction runs by itself: a fused sequence
    // could carry the VM across a line change unseen. The frame's IP already
    // points past the instruction, as a stack trace expects.
    op = uint8_t(in->Op);
    VM_SYNC();
    debugger_->checkBreak(*this, *in);
    if (__builtin_expect(!debugHookActive(), 0)) {
        hooked = false;
        ops = frame->Ops;
    }
#if VM_SWITCH
    goto dispatch;
#else
    goto* kLabels[op];
#endif
#else
    goto unknownOpcode;
#endif

unknownOpcode:
    VM_FAIL(support::Error("unknown opcode: " + std::string(compiler::opcodeName(int64_t(in->Op)))));

endOfCode:
    VM_SYNC();
    // A nested loop never leaves its frames behind for the loop outside it.
    if (!topLevel) {
        while (frames_.size() > stopDepth) popFrame();
        leaveAreasAbove(stopDepth);
    }
    goto finished;

failSynced:
    if (macroDepth_ > 0) {
        // NOTE: a failing macro gives Nil and the run goes on: whatever fails
        // inside a macro frame of this loop, or in what it called, ends at
        // that frame unless a handler above it catches it first.
        size_t macroAt = frames_.size();
        for (size_t i = frames_.size(); i-- > stopDepth;) {
            if (frames_[i].Macro) {
                macroAt = i;
                break;
            }
        }
        if (macroAt < frames_.size()) {
            if (const Value* error = languageErrorValue(err)) {
                Value errorObject = *error;
                if (handleCatch(errorObject, macroAt + 1)) {
                    VM_RELOAD();
                    VM_NEXT();
                }
            }
            while (frames_.size() > macroAt) popFrame();
            leaveAreasAbove(macroAt);
            stack_[stackTop_++] = Value();  // the popped frame's base is below the old height
            VM_RELOAD();
            VM_NEXT();
        }
    }
    if (const Value* error = languageErrorValue(err)) {
        Value errorObject = *error;
        if (handleCatch(errorObject, stopDepth)) {
            VM_RELOAD();
            VM_NEXT();
        }
        // The work areas are as before the run, for a later call on this VM.
        leaveAreasAbove(stopDepth);
        if (topLevel) {
            return support::Error(errorObject.isError() ? errorObject.asError().Description : err.message());
        }
        return err;
    }
    if (!topLevel) {
        while (frames_.size() > stopDepth) popFrame();
    }
    leaveAreasAbove(stopDepth);
    return err;

finished:
    // Every way here leaves the members authoritative.
    return pop();

#undef VM_RELOAD
#undef VM_SYNC
#undef VM_FAIL
#undef VM_CHECK
#undef VM_STOP_CHECK
#undef VM_PUSH
#undef VM_POP
#undef VM_REPLACE_INLINE
#undef VM_LINK
#undef VM_ENTER_FRAME
#undef VM_TAKE_ARGUMENTS
#undef VM_PLAIN_RETURN
#undef VM_LEAVE_FRAME
#undef VM_NEXT
#undef VM_CASE
}

}  // namespace morlac::vm
