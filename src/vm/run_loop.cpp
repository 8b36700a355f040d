// The run loop: fetch and execute, handler unwinding, and the entry points
// run, runFunction and callBlockSync.
//
// Dispatch is computed goto (GCC labels as values); defining
// MORLAC_VM_SWITCH_DISPATCH selects a plain switch instead (test builds).
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <new>
#include <type_traits>
#include <cstdio>
#ifdef MORLAC_VM_COUNT_SEQUENCES
#include <unordered_map>
#include <vector>
#endif
#ifdef MORLAC_FUSED_TALLY
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#endif

#include "compiler/macro.h"
#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/operators.h"
#include "runtime/strings.h"
#include "support/unicode.h"
#include "vm/intrinsics.h"
#include "vm/process_state.h"
#include "vm/run_loop_helpers.h"
#include "vm/vm.h"
#include "vm/vm_inline.h"

namespace morlac::vm {

using compiler::Opcode;
using runtime::Value;
using namespace loop;

namespace {

// What an assignment of one property more than an object holds raises.
[[gnu::cold, gnu::noinline]] support::Error tooManyMembers() {
    return raiseError(std::string(runtime::ObjectData::kTooManyMembers));
}

std::string callDepthMessage() {
    return "stack overflow: maximum call depth (" + std::to_string(kMaxFrames) + ") exceeded";
}

Value defaultForDateConstant(double seconds) {
    // NOTE: the DATE instruction only ever comes from a declaration typed AS
    // DATE with the constant 0; it gives the empty date, the same default an
    // object's DATA ... AS DATE gets, rather than 1970-01-01.
    if (seconds == 0) return Value::date(runtime::Date::empty());
    return Value::date(runtime::Date::fromUnixSeconds(runtime::saturateInt64(seconds)));
}

// The cell of a variable (a frame slot or a PRIVATE/PUBLIC binding), its
// value boxed into a new one the first time: a block's capture and a
// reference to the variable share it, and every load and store of the
// variable goes through it from then on.
inline const Value& boxedVariable(Value& variable) {
    if (!variable.isCell()) {
        Value cell = runtime::newCell(std::move(variable));
        variable = std::move(cell);
    }
    return variable;
}

#ifdef MORLAC_VM_COUNT_SEQUENCES
// Measurement builds only (-DMORLAC_VM_COUNT_SEQUENCES): counts the pairs and
// triples of numbers the run loop dispatches, plain and fused alike,
// and prints the most frequent at exit, to choose the next fused instructions by. One VM
// thread at a time.
class SequenceCounts {
public:
    void record(uint8_t op) {
        history_ = (history_ << 8 | op) & 0xffffff;
        if (seen_ < 3) ++seen_;
        if (seen_ >= 2) ++pairs_[history_ & 0xffff];
        if (seen_ >= 3) ++triples_[history_];
    }
    ~SequenceCounts() {
        uint64_t total = 0;
        for (uint64_t count : pairs_) total += count;
        std::vector<std::pair<uint64_t, uint32_t>> pairs, triples;
        for (uint32_t at = 0; at < pairs_.size(); ++at)
            if (pairs_[at]) pairs.emplace_back(pairs_[at], at);
        for (const auto& [sequence, count] : triples_) triples.emplace_back(count, sequence);
        auto print = [&](std::vector<std::pair<uint64_t, uint32_t>>& rows, int length, const char* title) {
            std::sort(rows.rbegin(), rows.rend());
            std::fprintf(stderr, "%s (of %" PRIu64 " dispatches):\n", title, total);
            for (size_t row = 0; row < rows.size() && row < 30; ++row) {
                std::string names;
                for (int shift = 8 * (length - 1); shift >= 0; shift -= 8)
                    names += (names.empty() ? "" : " ") + fused::name(uint8_t(rows[row].second >> shift));
                std::fprintf(stderr, "%12" PRIu64 " %5.1f%%  %s\n", rows[row].first,
                             100.0 * double(rows[row].first) / double(total ? total : 1), names.c_str());
            }
        };
        print(pairs, 2, "pairs");
        print(triples, 3, "triples");
    }

private:
    std::vector<uint64_t> pairs_ = std::vector<uint64_t>(1u << 16);
    std::unordered_map<uint32_t, uint64_t> triples_;
    uint32_t history_ = 0;
    int seen_ = 0;
};
SequenceCounts sequenceCounts;
#endif

#ifdef MORLAC_FUSED_TALLY
// Test builds only (-DMORLAC_FUSED_TALLY, the sanitizer tree): counts, per
// fused handler and per-kind copy, the times the loop entered it and the
// times it fell back to the plain instructions (a handler that goes on
// into another's code hands the count over to it). At exit, when
// MORLAC_FUSED_TALLY_DIR names a folder, the process writes there one line
// per handler the linker can dispatch (fused::dispatchable), "name entered
// whole", whole being the runs that did not fall back: tests/run_scripts.py --fused-tally reads
// them to find a handler that no script runs through. Any thread.
class FusedTally {
public:
    void enter(uint8_t op) { entered_[op].fetch_add(1, std::memory_order_relaxed); }
    void fallBack(uint8_t op) { fellBack_[op].fetch_add(1, std::memory_order_relaxed); }
    ~FusedTally() {
        const char* folder = std::getenv("MORLAC_FUSED_TALLY_DIR");
        if (!folder || !*folder) return;
        std::string text;
        for (const fused::Row& row : fused::kRows) {
            for (int copy = 0; copy <= row.copies; ++copy) {
                const uint8_t number = uint8_t(row.number + copy);
                if (!fused::dispatchable(number)) continue;
                const uint64_t entered = entered_[number].load(std::memory_order_relaxed);
                const uint64_t fellBack = fellBack_[number].load(std::memory_order_relaxed);
                text += fused::name(number) + " " + std::to_string(entered) + " " +
                        std::to_string(entered > fellBack ? entered - fellBack : 0) + "\n";
            }
        }
        const std::string path = std::string(folder) + "/tally-" + std::to_string(::getpid());
        if (std::FILE* file = std::fopen(path.c_str(), "w")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
    }

private:
    std::array<std::atomic<uint64_t>, fused::kDispatchCount> entered_{};
    std::array<std::atomic<uint64_t>, fused::kDispatchCount> fellBack_{};
};
FusedTally fusedTally;
#endif

}  // namespace

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

support::Status Machine::checkCallDepth(size_t slots) const {
    if (!frameFits(slots))
        return support::Error(callDepthMessage());
    return {};
}

void Machine::popFrame() {
    CallFrame& frame = frames_.back();
    if (!frame.dynRestore.empty()) restoreDyn(frame);
    if (frame.macro()) --macroDepth_;
    if (frame.lent) forgetLent(frame);
    size_t slotBase = frame.slotBase;
    size_t stackBase = frame.stackBase;
    frames_.pop_back();
    dropSlotsFrom(slotBase);
    cutStack(stackBase);
    dropNamedArgsFrom(stackBase);
}

void Machine::releaseCapturedCycles(size_t fromSlot, size_t toSlot) {
    for (size_t i = fromSlot; i < toSlot; ++i) {
        const Value& slotValue = slots_[i];
        if (!slotValue.isCell()) continue;
        runtime::CellData& cell = slotValue.asCell();
        // Another VM may hold a shared cell: the collector's business.
        if (cell.isShared() || !cell.value.isBlock()) continue;
        runtime::BlockData& block = cell.value.asBlock();
        if (block.refs.load(std::memory_order_acquire) != 1) continue;
        uint32_t ownRefs = 0;
        for (const auto& captured : block.upvalues)
            if (captured.get() == &cell) ++ownRefs;
        // Held only by this slot and by the block itself: unreachable once
        // the slot is gone.
        if (ownRefs == 0 || cell.refs.load(std::memory_order_acquire) != 1 + ownRefs) continue;
        cell.value = Value();
    }
}

void Machine::dropHeldSlotsFrom(size_t first, size_t slotBase) {
    // The usual return: every counted value the frame held is held elsewhere
    // too (an argument, an element of a structure the caller keeps), so its
    // count only goes down, and inline kinds take one store of Nil's first
    // word, as in dropSlotsFrom. The first value that would be freed, is
    // shared between VMs or is a captured variable's cell hands the rest to
    // releaseSlotsFrom; this function calls nothing and saves no register.
    const size_t top = slots_.size();
    Value* const slots = slots_.data();
    for (Value *held = slots + first, *end = slots + top; held != end; ++held) {
        if (held->isHeap()) {
            runtime::HeapObject* object = held->heap();
            const uint32_t refs = object->refs.load(std::memory_order_relaxed);
            if (held->isCell() || object->isShared() || refs == 1) {
                releaseSlotsFrom(size_t(held - slots), slotBase);
                return;
            }
            object->refs.store(refs - 1, std::memory_order_relaxed);
        }
        leaveNil(*held);
    }
    slots_.emptied(slotBase);
}

void Machine::releaseSlotsFrom(size_t first, size_t slotBase) {
    // Values are released in place (releasing runs no program code, so the
    // store stays put) until a captured variable's cell, from which on the
    // cycles are looked for first.
    const size_t top = slots_.size();
    Value* const slots = slots_.data();
    for (size_t i = first; i < top; ++i) {
        if (slots[i].isCell()) {
            releaseCapturedCycles(i, top);
            slots_.resize(slotBase);
            return;
        }
        clearValue(slots[i]);
    }
    slots_.emptied(slotBase);
}

support::Result<size_t> Machine::argumentBase(int64_t argc) {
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

bool Machine::handleCatch(const Value& error, size_t floorDepth) {
    while (frames_.size() > floorDepth) {
        CallFrame& frame = frames_.back();
        if (!frame.tryCatches.empty()) {
            TryCatch handler = std::move(frame.tryCatches.back());
            frame.tryCatches.pop_back();
            cutStack(handler.stackBase);
            dropNamedArgsFrom(handler.stackBase);
            leaveAreasTo(handler.areaDepth);
            if (handler.catchVarIdx >= 0 && uint64_t(handler.catchVarIdx) < frame.slotCount) {
                Value& target = slot(frame, size_t(handler.catchVarIdx));
                if (target.isCell()) {
                    target.asCell().set(error);
                } else {
                    target = error;
                }
            }
            frame.ip = handler.catchIP;
            return true;
        }
        popFrame();
    }
    return false;
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

support::Result<Value> Machine::run() {
    const compiler::Bytecode& bc = program_->bytecode();
    if (traceEnabled()) {
        char line[96];
        std::snprintf(line, sizeof line, "Run() starting: MainOffset=%" PRId64 ", CodeLen=%zu\n", bc.mainOffset,
                      bc.code.size());
        traceLine(line);
    }
    size_t globals = bc.numGlobals > 0 ? size_t(bc.numGlobals) : 0;
    if (auto depth = checkCallDepth(globals); !depth.ok()) return depth.error();
    pushFrame(*program_, nullptr, "main", globals, 0, 0);
    if (traceEnabled()) traceLine("Run() frame created, about to runLoop()\n");
    support::Status ended = runLoop(0, true);
    support::Result<Value> result = ended.ok() ? support::Result<Value>(takeResult()) : ended.error();
    endDatabaseRun();
    if (traceEnabled()) {
        std::string line = "Run() runLoop() returned: result=";
        line += result.ok() ? result.value().string() : std::string("Nil");
        line += ", err=";
        line += result.ok() ? std::string("<nil>") : result.error().message();
        line += '\n';
        traceLine(line);
    }
    waitJobs();
    return result;
}

support::Status Machine::initFileStatics() {
    const compiler::FunctionInfo* statics = program_->fileStatics();
    if (!statics) return {};
    MORLAC_TRY(runFunction(*statics, {}));
    return {};
}

support::Result<Value> Machine::runFunction(std::string_view name, std::span<const Value> args) {
    const compiler::FunctionInfo* fn = program_->findEntryFunction(name);
    if (!fn) return support::Error("function " + std::string(name) + " not found");
    return runFunction(*fn, args);
}

support::Result<Value> Machine::runFunction(const compiler::FunctionInfo& entry, std::span<const Value> args) {
    const compiler::FunctionInfo* fn = &entry;
    size_t slotCount = fn->numLocals > 0 ? size_t(fn->numLocals) : 0;
    if (auto depth = checkCallDepth(slotCount); !depth.ok()) return depth.error();
    size_t floor = frames_.size();
    // The frame keeps a view of its name: the function's own name outlives it.
    CallFrame& frame = pushFrame(*program_, fn, fn->name, slotCount, stackTop_, int64_t(args.size()));
    size_t params = fn->numParams > 0 ? size_t(fn->numParams) : 0;
    for (size_t i = 0; i < args.size() && i < params && i < slotCount; ++i) slot(frame, i) = args[i];
    support::Status ended = runLoop(floor, true);
    support::Result<Value> result = ended.ok() ? support::Result<Value>(takeResult()) : ended.error();
    if (floor == 0) endDatabaseRun();
    return result;
}

support::Result<Value> Machine::runNested(size_t stopDepth) {
    MORLAC_TRY(enterNested(stopDepth));
    return takeResult();
}

support::Status Machine::enterNested(size_t stopDepth, BlockWalk* walk) {
    if (nestedLoops_ >= kMaxNestedLoops) {
        while (frames_.size() > stopDepth) popFrame();
        return support::Error(callDepthMessage());
    }
    ++nestedLoops_;
    support::Status ended = runLoop(stopDepth, false, walk);
    --nestedLoops_;
    return ended;
}

support::Result<Value> VM::callBlockSync(const Value& block, std::span<const Value> args) {
    return self().callBlock(block, args);
}

support::Result<Value> VM::callBlockSyncMove(const Value& block, std::span<Value> args) {
    return self().callBlock(block, args);
}

template <typename Arg>
support::Result<Value> Machine::callBlock(const Value& block, std::span<Arg> args) {
    PreparedBlock prepared = MORLAC_TRY(prepareBlock(block));
    MORLAC_TRY(enterPrepared(prepared, args));
    return takeResult();
}

support::Result<Machine::PreparedBlock> Machine::prepareBlock(const Value& block) {
    if (!block.isBlock()) return support::Error("valor não é um bloco de código");
    PreparedBlock prepared;
    prepared.data = &block.asBlock();
    const Program* prog = program_.get();
    const compiler::FunctionInfo* fn = prepared.data->function;
    if (!fn || prepared.data->owner) fn = MORLAC_TRY(blockFunction(*prepared.data, prog));
    prepared.prog = prog;
    prepared.fn = fn;
    prepared.slotCount = fn->numLocals > 0 ? size_t(fn->numLocals) : 0;
    size_t params = fn->numParams > 1 ? size_t(fn->numParams) - 1 : 0;
    prepared.params = std::min(params, prepared.slotCount > 0 ? prepared.slotCount - 1 : 0);
    return prepared;
}

template <typename Arg>
support::Status Machine::enterPrepared(const PreparedBlock& block, std::span<Arg> args) {
    if (!frameFits(block.slotCount)) MORLAC_TRY(checkCallDepth(block.slotCount));
    size_t depth = frames_.size();
    CallFrame& frame = pushPrepared(block, args.size());
    Value* params = slots_.data() + frame.slotBase + 1;
    // The new slots hold Nil: the arguments are made in place.
    for (size_t i = 0, passed = std::min(args.size(), block.params); i < passed; ++i) {
        if constexpr (std::is_const_v<Arg>) {
            ::new (static_cast<void*>(params + i)) Value(args[i]);
        } else {
            ::new (static_cast<void*>(params + i)) Value(std::move(args[i]));
        }
    }
    return enterNested(depth);
}

CallFrame& Machine::pushPrepared(const PreparedBlock& block, size_t argc) {
    // The block's frame is made directly: nothing goes through the stack.
    CallFrame& frame = pushFrame(*block.prog, block.fn, block.fn->name, block.slotCount, stackTop_, int64_t(argc));
    // The caller holds the block for the whole call: the frame borrows it and
    // slot 0 stays empty.
    frame.block = block.data;
    return frame;
}

// ---------------------------------------------------------------------------
// The loop
// ---------------------------------------------------------------------------

support::Error Machine::throwValue(const Value& v) {
    if (v.isError()) return raiseError(v);
    if (v.isObject() && support::equalsFold(v.asObject().className(), "ErrorClass")) {
        const runtime::ObjectData& object = v.asObject();
        Value description, genCode;
        bool described = object.readProp("DESCRIPTION", description);
        object.readProp("GENCODE", genCode);
        return raiseError(described ? description.string() : std::string(),
                          runtime::saturateInt64(runtime::toFloat(genCode)));
    }
    return raiseError(v.string());
}

void Machine::offerToErrorBlock(support::Error& err) {
    const auto* raised = dynamic_cast<const LanguageError*>(err.payload().get());
    if (!raised || raised->pastErrorBlock) return;
    // BREAK (THROW "break") and an error raised again after FINALLY (THROW
    // "again") hand their value straight to the handlers. Such a THROW is
    // the last instruction its frame ran, and that frame is the innermost.
    const CallFrame* frame = frames_.empty() ? nullptr : &frames_.back();
    const compiler::Instruction* failed =
        frame && frame->ip > 0 && uint64_t(frame->ip) <= frame->codeSize ? &frame->code[frame->ip - 1] : nullptr;
    if (failed && failed->op == Opcode::THROW && !failed->str.empty()) {
        err = raisePastErrorBlock(raised->error);
        return;
    }
    if (inErrorBlock_ || !errorBlock_.isBlock()) return;
    // The raise goes on past the block from here, whichever loops it
    // passes through on its way to a handler.
    Value error = raised->error;
    err = raisePastErrorBlock(error);
    // The block runs above the frame that failed. Errors raised inside it
    // are not offered to it again: one that leaves it (a BREAK, which
    // RECOVER receives, or any other) goes on in place of the first.
    const Value block = errorBlock_;
    inErrorBlock_ = true;
    support::Result<Value> ran = callBlockSync(block, std::span<const Value>(&error, 1));
    inErrorBlock_ = false;
    if (ran.ok()) return;
    const Value* raisedInside = languageErrorValue(ran.error());
    err = raisedInside ? raisePastErrorBlock(*raisedInside) : ran.error();
}

#if defined(MORLAC_VM_SWITCH_DISPATCH) || !defined(__GNUC__)
#define VM_SWITCH 1
#else
#define VM_SWITCH 0
#endif
// A local variable the loop keeps in a named register (GCC on x86-64; the
// register is one the calls it makes preserve); an ordinary local elsewhere.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VM_REGISTER_VARIABLE(TYPE, NAME, REGISTER) register TYPE NAME asm(REGISTER)
#else
#define VM_REGISTER_VARIABLE(TYPE, NAME, REGISTER) TYPE NAME
#endif
// The debugger hook. Defining MORLAC_VM_NO_DEBUG_HOOK leaves it out, only to
// measure that a VM without a debugger pays nothing for it.
#ifdef MORLAC_VM_NO_DEBUG_HOOK
#define VM_DEBUG_HOOK 0
#else
#define VM_DEBUG_HOOK 1
#endif

// The run loop's macros: each stands for a step that reads or moves the
// loop's locals (below), so that a handler says what it does in one line.
// They are undefined again at the loop's end.
#define VM_SYNC()                          \
    do {                                   \
        frame->ip = int64_t(ip);           \
        stackTop_ = size_t(sp - stack);    \
    } while (0)
#define VM_RELOAD()                                     \
    do {                                                \
        sp = stack + stackTop_;                         \
        if (frames_.size() <= stopDepth) goto finished; \
        frame = &frames_.back();                        \
        code = frame->code;                             \
        ops = frame->ops;                               \
        ip = std::min(size_t(frame->ip), frame->codeSize); \
        locals = slots_.data() + frame->slotBase;       \
        if (__builtin_expect(frame->prog != pools, 0)) VM_TAKE_POOLS(frame->prog); \
        if (__builtin_expect(hooked, 0)) ops = pools->debugOps().data(); \
    } while (0)
// The constant pools and fused sites of the program whose code runs now.
#define VM_TAKE_POOLS(prog_)                                 \
    do {                                                     \
        pools = (prog_);                                     \
        numberPool = pools->bytecode().constants.data();     \
        stringPool = pools->constants().data();              \
        poolSize = pools->bytecode().constants.size();       \
        sites = pools->fusedSites().data();                  \
    } while (0)
#define VM_FAIL(error_)  \
    do {                 \
        err = (error_);  \
        VM_SYNC();       \
        goto failSynced; \
    } while (0)
// The loop's checks for a stop asked from outside (requestStop, perhaps
// from another thread) and for the engine's tick (vm/engine_ticks.h): one
// plain load where nothing is asked. Whatever is asked leaves the handler
// and never comes back into it: a path that called out and went on would
// make every value the loop keeps in registers outlive a call, and the whole
// loop pays for that in spills.
// At a call's entry: a stop ends the run; a tick waits for the next back
// edge.
#define VM_STOP_CHECK()                                                                  \
    do {                                                                                 \
        if (__builtin_expect(attention_.load(std::memory_order_relaxed) != 0, 0) &&     \
            stopRequested())                                                             \
            VM_FAIL(stopError());                                                        \
    } while (0)
// At a loop's back edge, first thing in its handler: the tick is seen to
// (attendSynced) and the instruction runs again from its start.
#define VM_BACK_EDGE_STOP_CHECK()                                                    \
    do {                                                                             \
        if (__builtin_expect(attention_.load(std::memory_order_relaxed) != 0, 0)) { \
            --ip;                                                                    \
            VM_SYNC();                                                               \
            goto attendSynced;                                                       \
        }                                                                            \
    } while (0)
// Runs a helper that works on the VM's members, then picks the state up again.
#define VM_CHECK(expr)                                                      \
    do {                                                                    \
        VM_SYNC();                                                          \
        if (support::Status checked_ = (expr); __builtin_expect(!checked_.ok(), 0)) { \
            err = std::move(checked_.error());                              \
            goto failSynced;                                                \
        }                                                                   \
        VM_RELOAD();                                                        \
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
#define VM_LINK() (frame->links[ip - 1])
// Enters a frame for fn of the running program (whose code, links and
// pools stay in place) with its slots, all Nil, at instruction entry_ (at
// most codeSize); the caller's IP is kept. callFits(slotCount_) holds. The
// callee's program fields are the caller's record's (whose ops are the
// program's execOps, never debugOps).
#define VM_ENTER_FRAME(fn_, name_, slotCount_, stackBase_, argc_, entry_) \
    do {                                                          \
        VM_STOP_CHECK();                                          \
        frame->ip = int64_t(ip);                                  \
        size_t slotBase_ = slots_.size();                         \
        Value* window_ = slots_.openFitting(slotCount_);          \
        CallFrame& callee_ = frames_.pushMade();                  \
        callee_.funcName = (name_);                               \
        callee_.prog = frame->prog;                               \
        callee_.code = frame->code;                               \
        callee_.links = frame->links;                             \
        callee_.ops = frame->ops;                                 \
        callee_.codeSize = frame->codeSize;                       \
        callee_.slotBase = slotBase_;                             \
        callee_.slotCount = (slotCount_);                         \
        callee_.stackBase = (stackBase_);                         \
        callee_.argCount = int64_t(argc_);                        \
        callee_.function = (fn_);                                 \
        frame = &callee_;                                         \
        ip = (entry_);                                            \
        locals = window_;                                         \
    } while (0)
// Moves the first `moved` of the argc arguments lying from stack height
// first into the slots at to (which hold Nil): each moves as its two words,
// its stack place left Nil with one store, nothing counted or released.
// Surplus arguments are dropped and the stack ends at the first argument.
#define VM_TAKE_ARGUMENTS(to_, first_, moved_, argc_)                                        \
    do {                                                                                      \
        Value* into_ = (to_);                                                                 \
        Value* from_ = stack + (first_);                                                      \
        for (size_t k_ = 0, n_ = (moved_); k_ != n_; ++k_) {                                  \
            storeWords(into_[k_], wordsOf(from_[k_]));                                        \
            leaveNil(from_[k_]);                                                              \
        }                                                                                     \
        if (__builtin_expect((moved_) != (argc_), 0))                                         \
            while (sp != from_) *--sp = Value();                                              \
        sp = from_;                                                                           \
    } while (0)
// The method a call site has resolved for receiver's class, when the loop
// can enter it itself: the site is the running program's, the receiver an
// object of the class the site resolved a compiled method for, no named
// argument belongs to the call (its values start at stack height base) and
// the frame fits. The site (a MethodSite) is site_ then.
#define VM_CACHED_METHOD(site_, receiver_, link_, base_)                                   \
    (__builtin_expect(pools == program_.get(), 1) && (receiver_).isObject() &&              \
     (site_ = compiledMethodAt((link_).methodSite, (receiver_).asObject().layout)) &&  \
     (namedArgs_.empty() || namedArgs_.back().stackHeight < (base_)) && callFits((site_)->slotCount))
// A return the loop completes by itself: to a frame this loop runs, with no
// PRIVATE bindings to restore and no macro ending (VM_LEAVE_FRAME takes up
// the caller's program when it runs another one).
#define VM_PLAIN_RETURN() \
    (frames_.size() > stopDepth + 1 && !(frame->marks & (CallFrame::kPrivates | CallFrame::kMacro)))

// Ends such a frame, its result already at its stack base (sp is set past
// it): the record goes back, then its slots, and the caller's state is
// picked up (its program's code and pools at callerProgram below when it
// runs another program's: a block of a macro returning). Followed by
// VM_NEXT.
#define VM_LEAVE_FRAME(caller_, stackBase_)                  \
    do {                                                     \
        size_t slotBase_ = frame->slotBase;                  \
        frames_.pop_back();                                  \
        dropSlotsFrom(slotBase_);                            \
        sp = stack + (stackBase_) + 1;                       \
        dropNamedArgsFrom(stackBase_);                       \
        frame = &(caller_);                                  \
        ip = size_t(frame->ip);                              \
        locals = slots_.data() + frame->slotBase;            \
        if (__builtin_expect(frame->prog != pools, 0)) goto callerProgram; \
    } while (0)
// A frame that returns leaves its result (on top) at its stack base, where
// the caller finds it: it stays where it is when it lies there (the usual
// case); otherwise it moves down past what is cut.
#define VM_RESULT_TO_BASE(stackBase_)                   \
    do {                                                \
        Value* target_ = stack + (stackBase_);          \
        if (__builtin_expect(sp - 1 != target_, 0)) {   \
            Value moved_ = std::move(sp[-1]);           \
            while (--sp != target_) *sp = Value();      \
            *target_ = std::move(moved_);               \
        }                                               \
        if (frame->macro()) --macroDepth_;              \
    } while (0)
// NOTE: always an ordinary goto. Leaving an instruction's block through a
// computed goto skips the destructors of the Values declared in it (GCC runs
// them only for plain jumps), which leaks every string, array and object an
// instruction pops; the one indirect jump sits at `dispatch` below, and
// the compiler copies it into each handler's end (src/vm/CMakeLists.txt).
#define VM_NEXT() goto next

#if VM_SWITCH
#define VM_CASE(NAME) case uint8_t(Opcode::NAME):
#else
#define VM_CASE(NAME) op_##NAME:
#endif

support::Status Machine::runLoop(size_t stopDepth, bool topLevel, BlockWalk* walk) {
#if !VM_SWITCH
    // Indexed by the dispatched number: the instructions, then the fused ones
    // (vm/fused.h), each followed by its copies, then the entries that are no
    // instructions. The linker dispatches nothing beyond them, so dispatch
    // needs no range check.
#define VM_COPY_LABELS_0(NAME)
#define VM_COPY_LABELS_4(NAME) &&fused_##NAME##_0, &&fused_##NAME##_1, &&fused_##NAME##_2, &&fused_##NAME##_3,
#define VM_COPY_LABELS_8(NAME) \
    VM_COPY_LABELS_4(NAME) &&fused_##NAME##_4, &&fused_##NAME##_5, &&fused_##NAME##_6, &&fused_##NAME##_7,
#define VM_OPCODE_LABEL(NAME, NUMBER, NAMED, OPERANDS) &&op_##NAME,
#define VM_FUSED_LABELS(NAME, COPIES, ...) &&fused_##NAME, VM_COPY_LABELS_##COPIES(NAME)
    static void* const kLabels[] = {
        MORLAC_OPCODES(VM_OPCODE_LABEL)
        MORLAC_FUSED(VM_FUSED_LABELS)
        &&endOfCode, &&debugHook, &&unknownOpcode,
    };
#undef VM_FUSED_LABELS
#undef VM_OPCODE_LABEL
#undef VM_COPY_LABELS_8
#undef VM_COPY_LABELS_4
#undef VM_COPY_LABELS_0
    static_assert(std::size(kLabels) == fused::kDispatchCount && fused::kNotAnOpcode == fused::kDispatchCount - 1 &&
                  fused::kDebugHook == fused::kEndOfCode + 1);
    static_assert(sizeof kLabels <= sizeof dispatch_);
    // The VM's own copy of the table, reached through `this` (see dispatch_).
    if (__builtin_expect(dispatch_[0] != kLabels[0], 0)) std::memcpy(dispatch_, kLabels, sizeof kLabels);
#endif

    // The running frame's state lives in locals (registers) while the loop
    // runs: VM_SYNC writes ip and the stack height back before anything that
    // can look at them (calls, unwinding, nested loops, built-ins), and
    // VM_RELOAD reads them again afterwards, since the frame may have changed.
    CallFrame* frame = nullptr;
    const compiler::Instruction* code = nullptr;
    const uint8_t* ops = nullptr;
    const FusedSite* sites = nullptr;
    uint8_t op = 0;
    size_t ip = 0;
    Value* locals = nullptr;
    Value* const stack = stack_.get();
    Value* const stackEnd = stack + kMaxStack;
    // The stack's top is held in a register of its own: left to the
    // allocator, whose choices over so many handlers are its own, it lived in
    // memory, and every push and pop loaded and stored it.
    VM_REGISTER_VARIABLE(Value*, sp, "r14") = stack + stackTop_;
    // The running frame's constant pools (a macro's frames have their own).
    const Program* pools = nullptr;
    const compiler::Constant* numberPool = nullptr;
    const Value* stringPool = nullptr;
    size_t poolSize = 0;
    const compiler::Instruction* in = nullptr;
    support::Error err;
#if VM_DEBUG_HOOK
    // Under a debugger every index dispatches kDebugHook (the program's
    // debugOps); the loop never tests for one otherwise.
    bool hooked = debugHookActive();
#else
    constexpr bool hooked = false;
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
#ifdef MORLAC_VM_COUNT_SEQUENCES
    sequenceCounts.record(op);
#endif
#ifdef MORLAC_FUSED_TALLY
    fusedTally.enter(op);
#endif
#if VM_SWITCH
    switch (op) {
#else
    goto* dispatch_[op];
#endif

    // --- constants ---
    VM_CASE(NIL) { VM_PUSH(Value()); VM_NEXT(); }
    VM_CASE(TRUE) { VM_PUSH(Value::logical(true)); VM_NEXT(); }
    VM_CASE(FALSE) { VM_PUSH(Value::logical(false)); VM_NEXT(); }
    VM_CASE(NUMBER) {
        if (uint64_t(in->arg) < poolSize) VM_PUSH(Value::number(numberPool[in->arg].num));
        VM_NEXT();
    }
    VM_CASE(STRING) {
        if (uint64_t(in->arg) < poolSize) VM_PUSH(stringPool[in->arg]);
        VM_NEXT();
    }
    VM_CASE(DATE) {
        if (uint64_t(in->arg) < poolSize) {
            VM_PUSH(defaultForDateConstant(numberPool[in->arg].num));
        } else {
            VM_PUSH(Value::date(runtime::Date::empty()));
        }
        VM_NEXT();
    }

    // --- stack shuffling ---
    VM_CASE(POP) {
        if (sp != stack) clearValue(*--sp);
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
        if (uint64_t(in->arg) < frame->slotCount) {
            const Value& v = locals[size_t(in->arg)];
            if (!v.isCell()) {
                VM_PUSH(copyOf(v));
            } else if (const runtime::CellData& cell = v.asCell(); !cell.isShared()) {
                VM_PUSH(copyOf(cell.value));
            } else {
                VM_PUSH(cell.get());
            }
        } else {
            VM_PUSH(Value());
        }
        VM_NEXT();
    }
    VM_CASE(STORE_LOCAL)
    VM_CASE(STORE_GLOBAL) {
        if (sp != stack && uint64_t(in->arg) < frame->slotCount && !locals[size_t(in->arg)].isCell()) {
            // The usual store: the value moves word by word (see moveInto).
            moveInto(locals[size_t(in->arg)], *--sp);
            VM_NEXT();
        }
        Value v = VM_POP();
        if (uint64_t(in->arg) < frame->slotCount) {
            Value& target = locals[size_t(in->arg)];
            if (!target.isCell()) {
                moveInto(target, v);
            } else if (runtime::CellData& cell = target.asCell(); !cell.isShared()) {
                cell.value = std::move(v);
            } else {
                cell.set(std::move(v));
            }
        }
        VM_NEXT();
    }
    VM_CASE(LOAD_SELF) { VM_PUSH(copyOf(frame->self)); VM_NEXT(); }
    // --- PRIVATE / PUBLIC ---
    VM_CASE(LOAD_DYN) {
        if (const Value* binding = dynBinding(in)) {
            VM_PUSH(binding->isCell() ? binding->asCell().get() : *binding);
        } else {
            VM_PUSH(undeclaredName(in->str));
        }
        VM_NEXT();
    }
    VM_CASE(STORE_DYN) {
        if (Value* binding = dynBinding(in)) {
            if (binding->isCell()) {
                binding->asCell().set(VM_POP());
            } else {
                *binding = VM_POP();
            }
        } else if (in->arg == compiler::kStoreBareName) {
            Value v = VM_POP();
            VM_CHECK(assignUndeclared(in->str, std::move(v)));
        } else {
            setDyn(in->str, VM_POP());
        }
        VM_NEXT();
    }
    VM_CASE(DECL_DYN) {
        // arg 1 marks a PUBLIC declaration: it outlives the declaring function,
        // so nothing is recorded for restoring. PRIVATE (arg 0) shadows.
        auto it = dynEnv_.find(std::string_view(in->str));
        if (in->arg != 1) {
            DynBinding binding;
            binding.name = in->str;
            binding.had = it != dynEnv_.end();
            if (binding.had) binding.prev = it->second;
            frame->dynRestore.push_back(std::move(binding));
            frame->marks |= CallFrame::kPrivates;
        }
        if (it != dynEnv_.end()) {
            it->second = Value();
        } else {
            dynEnv_.emplace(in->str, Value());
        }
        VM_NEXT();
    }

    // --- code blocks ---
    VM_CASE(NEW_CODEBLOCK) {
        const compiler::FunctionInfo* fn = VM_LINK().function;
        std::vector<runtime::Ref<runtime::CellData>> cells;
        if (fn && !fn->upvals.empty()) {
            cells.reserve(fn->upvals.size());
            const runtime::BlockData* enclosingBlock = frame->block;
            for (const compiler::UpvalDesc& desc : fn->upvals) {
                if (desc.kind == compiler::UpvalDesc::FromCapture) {
                    if (enclosingBlock && uint64_t(desc.index) < enclosingBlock->upvalues.size() &&
                        enclosingBlock->upvalues[size_t(desc.index)]) {
                        cells.push_back(enclosingBlock->upvalues[size_t(desc.index)]);
                        continue;
                    }
                } else if (uint64_t(desc.index) < frame->slotCount) {
                    // The slot itself becomes the shared cell: the block and
                    // the frame read and write one variable, also after the
                    // frame has returned.
                    cells.push_back(boxedVariable(locals[size_t(desc.index)]).cellRef());
                    continue;
                }
                cells.push_back(runtime::Ref<runtime::CellData>::adopt(new runtime::CellData()));
            }
        }
        uint32_t params = in->arg2 > 0 ? uint32_t(std::min<int64_t>(in->arg2, UINT32_MAX)) : 0;
        Value block = runtime::newCodeBlock(in->str, params, std::move(cells));
        runtime::BlockData& made = block.asBlock();
        made.function = fn;
        if (frame->prog != program_.get()) made.owner = frame->prog->shared_from_this();
        if (fn) {
            const LinkedInstruction& link = VM_LINK();
            made.code = frame->prog;
            made.slotCount = link.slotCount;
            made.params = link.paramSlots;
            made.entry = link.blockEntry;
        }
        VM_PUSH(std::move(block));
        VM_NEXT();
    }
    VM_CASE(LOAD_UPVAL) {
        const runtime::CellData* cell = nullptr;
        if (frame->block) {
            const auto& upvalues = frame->block->upvalues;
            if (uint64_t(in->arg) < upvalues.size()) cell = upvalues[size_t(in->arg)].get();
        }
        if (!cell) {
            VM_PUSH(Value());
        } else if (!cell->isShared()) {
            VM_PUSH(copyOf(cell->value));
        } else {
            VM_PUSH(cell->get());
        }
        VM_NEXT();
    }
    VM_CASE(STORE_UPVAL) {
        Value v = VM_POP();
        if (frame->block) {
            const auto& upvalues = frame->block->upvalues;
            if (uint64_t(in->arg) < upvalues.size() && upvalues[size_t(in->arg)])
                upvalues[size_t(in->arg)]->set(std::move(v));
        }
        VM_NEXT();
    }
    // --- references (arguments written @name) ---
    VM_CASE(REF_LOCAL) {
        if (uint64_t(in->arg) < frame->slotCount) {
            VM_PUSH(copyOf(boxedVariable(locals[size_t(in->arg)])));
        } else {
            VM_PUSH(Value());
        }
        VM_NEXT();
    }
    VM_CASE(REF_UPVAL) {
        const runtime::BlockData* block = frame->block;
        if (block && uint64_t(in->arg) < block->upvalues.size() && block->upvalues[size_t(in->arg)]) {
            VM_PUSH(Value(block->upvalues[size_t(in->arg)]));
        } else {
            VM_PUSH(Value());
        }
        VM_NEXT();
    }
    VM_CASE(REF_DYN) {
        // Replaces the value LOAD_DYN pushed: without a binding it stays.
        if (Value* binding = dynBinding(in); binding && sp != stack) sp[-1] = boxedVariable(*binding);
        VM_NEXT();
    }
    VM_CASE(EVAL_CODEBLOCK) {
        // Eval(b, ...) of a block whose frame its program's link worked out
        // (runtime::BlockData), entered here as a compiled call is: the block
        // moves from the stack into slot 0, which holds it while the frame
        // runs (frame->block borrows it), and the arguments into its
        // parameters. A block written in another program's code (a macro's)
        // runs there: the loop takes up that program's code and pools, as a
        // return to it does. Anything else (no block, named arguments, no
        // room, a block another program made) takes evalCodeBlock.
        {
            size_t height = size_t(sp - stack);
            if (uint64_t(in->arg2) < height && stack[height - size_t(in->arg2) - 1].isBlock()) {
                size_t argc = size_t(in->arg2);
                size_t base = height - argc - 1;
                runtime::BlockData* block = &stack[base].asBlock();
                size_t slotCount = block->slotCount;
                if (slotCount != 0 && (namedArgs_.empty() || namedArgs_.back().stackHeight < base) &&
                    callFits(slotCount)) {
                    const Program* prog = static_cast<const Program*>(block->code);
                    if (__builtin_expect(prog == pools, 1)) {
                        VM_ENTER_FRAME(block->function, block->funcName, slotCount, base, argc, block->entry);
                    } else if (prog == program_.get() || prog == block->owner.get()) {
                        // Another program's block (a macro's): the loop
                        // takes up that program's code and pools.
                        VM_ENTER_FRAME(block->function, block->funcName, slotCount, base, argc, block->entry);
                        const compiler::Bytecode& bytecode = prog->bytecode();
                        frame->prog = prog;
                        frame->code = code = bytecode.code.data();
                        frame->links = prog->links().data();
                        frame->ops = ops = prog->execOps().data();
                        frame->codeSize = bytecode.code.size();
                        if (__builtin_expect(hooked, 0)) ops = prog->debugOps().data();
                        VM_TAKE_POOLS(prog);
                    } else {
                        goto evalOther;
                    }
                    size_t moved = std::min(argc, size_t(block->params));
                    storeWords(locals[0], wordsOf(stack[base]));
                    leaveNil(stack[base]);
                    frame->block = block;
                    VM_TAKE_ARGUMENTS(locals + 1, base + 1, moved, argc);
                    sp = stack + base;
                    VM_NEXT();
                }
            }
        }
    evalOther:
        VM_CHECK(evalCodeBlock(in->arg2));
        VM_NEXT();
    }

    // --- control flow ---
    VM_CASE(JUMP) {
        VM_BACK_EDGE_STOP_CHECK();
        ip = std::min(size_t(in->arg), frame->codeSize);
        VM_NEXT();
    }
    VM_CASE(JUMP_IF_FALSE)
    VM_CASE(JUMP_IF_TRUE) {
        // A logical holds no reference, so it is dropped by lowering sp; the
        // fields are read one by one, as they were stored. (While !cond
        // tests with JUMP_IF_TRUE.)
        const bool jumpWhen = in->op == Opcode::JUMP_IF_TRUE;
        if (sp != stack && sp[-1].isLogical()) {
            --sp;
            if (sp->asLogical() == jumpWhen) ip = std::min(size_t(in->arg), frame->codeSize);
            VM_NEXT();
        }
        Value v = VM_POP();
        if (v.isTruthy() == jumpWhen) ip = std::min(size_t(in->arg), frame->codeSize);
        VM_NEXT();
    }
    VM_CASE(FORLOOP_CMP) {
        double step = runtime::toFloat(VM_POP());
        double limit = runtime::toFloat(VM_POP());
        double counter = runtime::toFloat(VM_POP());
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
    // Dates and texts are added (and dates subtracted) in place too, where
    // arithmeticOnStack (out of line) can.
#define VM_ARITHMETIC_ON_STACK(NAME) (arithmeticOnStack(sp, Opcode::NAME) && (--sp, true))
    VM_ARITH_OR(ADD, Value::number(a + b),
                (appendToStoredText(sp, ip, in, frame->codeSize, locals, frame->slotCount) && (sp -= 2, true)) ||
                    VM_ARITHMETIC_ON_STACK(ADD))
    VM_ARITH_OR(SUB, Value::number(a - b), VM_ARITHMETIC_ON_STACK(SUB))
#undef VM_ARITHMETIC_ON_STACK
    VM_ARITH(MUL, Value::number(a * b))
    // Comparisons of other values than two numbers are decided in place too,
    // where their kinds let them (comparedInPlace, out of line).
#define VM_COMPARED_ON_STACK(NAME) (comparedOnStack(sp, Opcode::NAME) && (--sp, true))
    VM_ARITH_OR(LT, Value::logical(a < b), VM_COMPARED_ON_STACK(LT))
    VM_ARITH_OR(GT, Value::logical(a > b), VM_COMPARED_ON_STACK(GT))
    // NOTE: orderings compare as -1/0/1 with NaN giving 0, so NaN <= x holds.
    VM_ARITH_OR(LTE, Value::logical(!(a > b)), VM_COMPARED_ON_STACK(LTE))
    VM_ARITH_OR(GTE, Value::logical(!(a < b)), VM_COMPARED_ON_STACK(GTE))
    VM_ARITH_OR(EQ, Value::logical(a == b), (comparedTexts(sp, true) && (--sp, true)) || VM_COMPARED_ON_STACK(EQ))
    VM_ARITH_OR(NEQ, Value::logical(!(a == b)), (comparedTexts(sp, false) && (--sp, true)) || VM_COMPARED_ON_STACK(NEQ))
#undef VM_COMPARED_ON_STACK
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
    VM_CASE(DIV) {
        if (sp - stack >= 2 && sp[-2].isNumber() && sp[-1].isNumber()) {
            double quotient;
            if (fastQuotient(sp[-2].asNumber(), sp[-1].asNumber(), quotient)) {
                VM_REPLACE_INLINE(sp[-2], Value::number(quotient));
                --sp;
                VM_NEXT();
            }
        }
        VM_CHECK(binaryOperator(Opcode::DIV));
        VM_NEXT();
    }
    VM_CASE(POW)
    VM_CASE(AND)
    VM_CASE(OR)
    VM_CASE(DOLLAR)
    VM_CASE(CONCAT) {
        VM_CHECK(binaryOperator(in->op));
        VM_NEXT();
    }
    VM_CASE(NEG) {
        Value v = VM_POP();
        VM_PUSH(runtime::negate(v));
        VM_NEXT();
    }
    VM_CASE(NOT) {
        Value v = VM_POP();
        VM_PUSH(Value::logical(!v.isTruthy()));
        VM_NEXT();
    }

    // --- calls and returns ---
    VM_CASE(NAMED_ARG) {
        if (!in->str.empty()) namedArgs_.push_back({in->str, size_t(sp - stack)});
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
        if (fn && in->arg2 >= 0 && uint64_t(in->arg2) <= height) {
            size_t argc = size_t(in->arg2);
            size_t base = height - argc;
            size_t slotCount = link.slotCount;
            if ((namedArgs_.empty() || namedArgs_.back().stackHeight < base) && callFits(slotCount)) {
                VM_ENTER_FRAME(fn, in->str, slotCount, base, argc, std::min(size_t(fn->offset), frame->codeSize));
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
        if (native && uint64_t(in->arg2) <= height &&
            (namedArgs_.empty() || namedArgs_.back().stackHeight < height - size_t(in->arg2))) {
            size_t base = height - size_t(in->arg2);
            VM_SYNC();
            support::Result<Value> result = native->fn(*this, std::span<const Value>(stack + base, height - base));
            cutStack(base);
            if (stopsAtCheck()) result = stopError();
            if (!result.ok()) {
                err = result.error();
                goto failSynced;
            }
            if (stackTop_ >= kMaxStack) {
                err = stackOverflow();
                goto failSynced;
            }
            // The answer is read word by word (see wordsOf), as the
            // built-in has just stored it, and stored whole (storeWhole).
            // The entry above the stack holds no counted reference.
            storeWhole(stack_[stackTop_++], wordsOf(result.value()));
            leaveNil(result.value());
            // A built-in that ran code on this VM may have moved the frames
            // or the slots; one that did not left the running frame as it was.
            if (__builtin_expect(&frames_.back() == frame && slots_.data() + frame->slotBase == locals, 1)) {
                sp = stack + stackTop_;
                VM_NEXT();
            }
            VM_RELOAD();
            VM_NEXT();
        }
        VM_CHECK(callNative(*in, VM_LINK()));
        VM_NEXT();
    }
    VM_CASE(CALL_METHOD) {
        // A compiled method this call site has already resolved for the
        // receiver's class, entered here as a compiled call is: the receiver
        // moves into Self (slot 0 stays empty, as in enterCompiled) and the
        // site's entry gives the frame's size, the arguments that fill
        // parameters and the first instruction. Anything else takes
        // callMethodAt.
        size_t height = size_t(sp - stack);
        if (uint64_t(in->arg2) < height) {
            size_t argc = size_t(in->arg2);
            size_t receiverIndex = height - argc - 1;
            const MethodSite* site;
            if (VM_CACHED_METHOD(site, stack[receiverIndex], VM_LINK(), receiverIndex)) {
                const compiler::FunctionInfo* fn = site->function;
                size_t moved = site->moved;
                VM_ENTER_FRAME(fn, fn->name, site->slotCount, receiverIndex, argc, site->entry);
                // The record's Self is absent (see CallFrame::reset).
                ::new (static_cast<void*>(&frame->self)) Value(std::move(stack[receiverIndex]));
                VM_TAKE_ARGUMENTS(locals + 1, receiverIndex + 1, moved, argc);
                sp = stack + receiverIndex;
                VM_NEXT();
            }
        }
        VM_CHECK(frame->prog == program_.get() ? callMethodAt(*in, VM_LINK())
                                               : callMethod(in->str, VM_LINK().upperName, in->arg2));
        VM_NEXT();
    }
    VM_CASE(NEW_INSTANCE) {
        VM_CHECK(newInstance(in->str, VM_LINK().upperName, in->arg2));
        VM_NEXT();
    }
    VM_CASE(RETURN) {
        VM_SYNC();
        doReturn(Value());
        VM_RELOAD();
        VM_NEXT();
    }
    VM_CASE(RETURN_VALUE) {
        if (frames_.size() > stopDepth + 1 && !(frame->marks & CallFrame::kPrivates) &&
            size_t(sp - stack) > frame->stackBase) {
            size_t stackBase = frame->stackBase;
            VM_RESULT_TO_BASE(stackBase);
            CallFrame& caller = frames_[frames_.size() - 2];
            VM_LEAVE_FRAME(caller, stackBase);
            VM_NEXT();
        }
        // The frame this loop was started for: its result is the loop's
        // answer (below).
        if (frames_.size() == stopDepth + 1 && !(frame->marks & CallFrame::kPrivates) &&
            size_t(sp - stack) > frame->stackBase)
            goto ownFrameReturned;
        Value result = VM_POP();
        VM_SYNC();
        doReturn(std::move(result));
        VM_RELOAD();
        VM_NEXT();
    }

    // --- handlers ---
    VM_CASE(TRY_BEGIN) {
        ++frame->tryDepth;
        TryCatch handler;
        handler.catchIP = in->arg;
        handler.stackBase = size_t(sp - stack);
        handler.areaDepth = areaSwitches_.size();
        if (in->arg2 >= 0 && !in->str.empty()) {
            handler.catchVar = in->str;
            handler.catchVarIdx = in->arg2;
        }
        frame->tryCatches.push_back(std::move(handler));
        frame->marks |= CallFrame::kHandlers;
        VM_NEXT();
    }
    VM_CASE(TRY_END) {
        if (!frame->tryCatches.empty()) frame->tryCatches.pop_back();
        --frame->tryDepth;
        VM_NEXT();
    }
    VM_CASE(THROW) {
        Value v = VM_POP();
        VM_FAIL(throwValue(v));
    }

    // --- arrays and objects ---
    VM_CASE(NEW_ARRAY) {
        size_t count = in->arg > 0 ? size_t(in->arg) : 0;
        if (count > kMaxStack) VM_FAIL(stackOverflow());
        size_t available = std::min(count, size_t(sp - stack));
        std::vector<Value> elements;
        elements.reserve(count);
        // Pops beyond the bottom of the stack read as Nil: they are the
        // first elements.
        elements.resize(count - available);
        for (Value* v = sp - available; v != sp; ++v) elements.push_back(std::move(*v));
        sp -= available;
        VM_PUSH(runtime::newArray(std::move(elements)));
        VM_NEXT();
    }
    VM_CASE(ARRAY_GET) {
        Value index = VM_POP();
        Value container = VM_POP();
        if (container.isArray()) {
            const runtime::ArrayData& array = container.asArray();
            int64_t i = index.isNumber() ? runtime::saturateInt64(index.asNumber())
                                         : runtime::saturateInt64(runtime::toFloat(index));
            if (!array.isShared()) {
                if (i >= 1 && uint64_t(i) <= array.elements.size()) {
                    VM_PUSH(copyOf(array.elements[size_t(i - 1)]));
                    VM_NEXT();
                }
            } else if (Value element; i >= 1 && array.get(size_t(i - 1), element)) {
                VM_PUSH(std::move(element));
                VM_NEXT();
            }
        } else if (container.isObject() && index.isString()) {
            if (Value found; container.asObject().readProp(index.stringView(), found)) {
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
            int64_t i = runtime::saturateInt64(runtime::toFloat(index));
            if (!array.isShared()) {
                if (i >= 1 && uint64_t(i) <= array.elements.size()) array.elements[size_t(i - 1)] = std::move(v);
            } else if (i >= 1) {
                array.set(size_t(i - 1), std::move(v));
            }
        } else if (container.isObject() && index.isString()) {
            if (!container.asObject().setProp(index.stringView(), std::move(v))) VM_FAIL(tooManyMembers());
        }
        VM_NEXT();
    }
    VM_CASE(NEW_OBJECT) {
        // The pairs lie on the stack in source order: the object keeps that
        // order, and a name written twice holds the value written last.
        Value object = runtime::newObject(runtime::kJsonLiteralClass);
        size_t wanted = in->arg > 0 ? size_t(in->arg) * 2 : 0;
        size_t available = std::min(wanted, size_t(sp - stack)) & ~size_t(1);
        Value* first = sp - available;
        for (Value* pair = first; pair != sp; pair += 2) {
            if (pair[0].isString())
                object.asObject().setProp(support::upperCase(pair[0].stringView()), std::move(pair[1]));
        }
        while (sp != first) *--sp = Value();
        VM_PUSH(std::move(object));
        VM_NEXT();
    }
    VM_CASE(GET_PROP) {
        if (sp != stack && sp[-1].isObject() && !sp[-1].heap()->isShared()) {
            // Read in place through the site's cache; the value takes the
            // object's place (copied before the object may go).
            const Value* found = unsharedProp(sp[-1].asObject(), VM_LINK(), pools, in);
            Value read = found ? copyOf(*found) : Value();
            sp[-1] = std::move(read);
            VM_NEXT();
        }
        Value target = VM_POP();
        const std::string& name = VM_LINK().upperName;
        if (target.isObject()) {
            Value found;
            target.asObject().readProp(name, found);
            VM_PUSH(std::move(found));
        } else if (target.isError()) {
            const runtime::ErrorData& error = target.asError();
            if (name == "DESCRIPTION") {
                VM_PUSH(runtime::newString(error.description));
            } else if (name == "SEVERITY") {
                VM_PUSH(runtime::newString(error.severity));
            } else if (name == "GENCODE") {
                VM_PUSH(Value::number(double(error.genCode)));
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
            runtime::ObjectData& object = target.asObject();
            Value* slot = target.heap()->isShared() ? nullptr : unsharedProp(object, VM_LINK(), pools, in);
            if (slot) {
                *slot = std::move(v);
            } else if (!object.setProp(name, std::move(v))) {
                VM_FAIL(tooManyMembers());
            }
        } else if (target.isError()) {
            runtime::ErrorData& error = target.asError();
            if (name == "DESCRIPTION") {
                error.description = v.string();
            } else if (name == "SEVERITY") {
                error.severity = v.string();
            } else if (name == "GENCODE") {
                error.genCode = runtime::saturateInt64(runtime::toFloat(v));
            }
        }
        VM_NEXT();
    }

    // --- work areas: through the engine, quiet without one ---
    VM_CASE(DB_FIELD_GET) {
    fieldGet:
        if (DBEngine* engine = dbEngine()) {
            auto field = engine->fieldGet(in->str);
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
        if (DBEngine* engine = dbEngine()) VM_CHECK(engine->fieldPut(in->str, v));
        VM_NEXT();
    }
    VM_CASE(DB_SELECT_AREA) {
        // alias->FIELD read or written on the area already current (a walk's
        // usual form): nothing runs between the switch and its undoing, so
        // the field is reached directly. A debugger's dispatch bytes are no
        // field instruction: it steps through the three.
        if (in->arg == compiler::kAreaEnter && !in->str.empty() && ip + 1 < frame->codeSize &&
            (ops[ip] == uint8_t(Opcode::DB_FIELD_GET) || ops[ip] == uint8_t(Opcode::DB_FIELD_PUT)) &&
            ops[ip + 1] == uint8_t(Opcode::DB_SELECT_AREA) && code[ip + 1].arg == compiler::kAreaLeave &&
            in->str == currentAlias_) {
            ip += 2;
            in = code + ip - 2;
            if (in->op == Opcode::DB_FIELD_GET) goto fieldGet;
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
    VM_CASE(MVC_SHOW)
    VM_CASE(CALL_SUPER) {
        VM_CHECK(execUncommon(*in));
        VM_NEXT();
    }

    // --- macros (macro.cpp) ---
    VM_CASE(MACRO) {
        // &(text) as a value: the compiled text runs as a frame of this loop
        // (no nested loop), its value returned like a call's.
        if (in->arg == 0 && sp != stack && sp[-1].isString()) {
            VM_SYNC();
            const MacroEntry* macro = cachedMacro(sp[-1], 0);
            if (!macro) {
                sp[-1] = Value();  // NOTE: a text that does not compile gives Nil
                VM_NEXT();
            }
            size_t slotCount = macro->function->numLocals > 0 ? size_t(macro->function->numLocals) : 0;
            if (frameFits(slotCount)) {
                (void)VM_POP();
                VM_SYNC();
                CallFrame& macroFrame =
                    pushFrame(*macro->program, macro->function, compiler::kMacroFileName, slotCount, stackTop_, 0);
                macroFrame.marks |= CallFrame::kMacro;
                ++macroDepth_;
                VM_RELOAD();
                VM_NEXT();
            }
        }
        VM_CHECK(execMacro(in->arg, in->arg2));
        VM_NEXT();
    }

    // --- fused instructions ---
#define MORLAC_FUSED_HANDLERS
#include "vm/fused_forms.inc"
#undef MORLAC_FUSED_HANDLERS

    VM_CASE(JUMP_IF_FALSE_OR_POP)
    VM_CASE(POP_AND_JUMP) { goto unknownOpcode; }

#if VM_SWITCH
    case fused::kEndOfCode:
        goto endOfCode;
    case fused::kDebugHook:
        goto debugHook;
    default:  // fused::kNotAnOpcode among them
        goto unknownOpcode;
    }
#endif

debugHook:
#if VM_DEBUG_HOOK
    // Under a debugger each instruction runs by itself: a fused instruction could
    // carry the VM across a line change unseen. The frame's IP already
    // points past the instruction, as a stack trace expects.
    op = compiler::isOpcode(int64_t(in->op)) ? uint8_t(in->op) : fused::kNotAnOpcode;
    VM_SYNC();
    debugger_->checkBreak(*this, *in);
    if (__builtin_expect(!debugHookActive(), 0)) {
        hooked = false;
        ops = frame->ops;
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
    VM_FAIL(support::Error("unknown opcode: " + std::string(compiler::opcodeName(int64_t(in->op)))));

endOfCode:
    VM_SYNC();
    // A nested loop never leaves its frames behind for the loop outside it.
    if (!topLevel) {
        while (frames_.size() > stopDepth) popFrame();
        leaveAreasAbove(stopDepth);
    }
    goto finished;

callerProgram:
    // A return (VM_LEAVE_FRAME) to a frame of another program's code: a
    // block of a macro returning to the program, or the other way round.
    code = frame->code;
    ops = __builtin_expect(hooked, 0) ? frame->prog->debugOps().data() : frame->ops;
    VM_TAKE_POOLS(frame->prog);
    VM_NEXT();

attendSynced:
    // A back edge found the attention word set (VM_BACK_EDGE_STOP_CHECK);
    // the state is stored with ip on that instruction, which runs again
    // (under a debugger without a second visit to its hook).
    if (attend()) {
        err = stopError();
        goto failSynced;
    }
    VM_RELOAD();
    in = code + ip;
    if (__builtin_expect(hooked, 0)) {
        op = compiler::isOpcode(int64_t(in->op)) ? uint8_t(in->op) : fused::kNotAnOpcode;
    } else {
        op = ops[ip];
    }
    ++ip;
    goto dispatch;
failSynced:
    // NOTE: a failing macro gives Nil (below): what fails in one is no
    // error the program's error block hears of.
    if (macroDepth_ == 0) offerToErrorBlock(err);
    if (macroDepth_ > 0) {
        // NOTE: a failing macro gives Nil and the run goes on: whatever fails
        // inside a macro frame of this loop, or in what it called, ends at
        // that frame unless a handler above it catches it first.
        size_t macroAt = frames_.size();
        for (size_t i = frames_.size(); i-- > stopDepth;) {
            if (frames_[i].macro()) {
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
            return support::Error(errorObject.isError() ? errorObject.asError().description : err.message());
        }
        return err;
    }
    if (!topLevel) {
        while (frames_.size() > stopDepth) popFrame();
    }
    leaveAreasAbove(stopDepth);
    return err;

ownFrameReturned:
    // The frame this loop was started for (a block a built-in evaluates, an
    // overload) has returned, its result at its stack base: the loop's
    // answer. A walk's frame stays and runs the walk's next evaluation, if
    // any, unless handlers are left in it.
    VM_RESULT_TO_BASE(frame->stackBase);
    stackTop_ = frame->stackBase + 1;
    if (walk && frame->tryCatches.empty()) {
        if (!resumeWalk(*walk, frame)) return {};
        sp = stack + stackTop_;
        ip = size_t(frame->function->offset);
        VM_STOP_CHECK();
        VM_NEXT();
    }
    {
        size_t slotBase = frame->slotBase;
        size_t stackBase = frame->stackBase;
        if (frame->lent) forgetLent(*frame);
        frames_.pop_back();
        dropSlotsFrom(slotBase);
        dropNamedArgsFrom(stackBase);
    }

finished:
    // Every way here leaves the members authoritative, the result on top.
    if (walk) {
        // A walk's evaluation ended otherwise (its frame is gone): the next
        // one, if any, starts here in a new frame, as a call would (with a
        // call's checks).
        if (!resumeWalk(*walk, nullptr)) return {};
        if (stopsAtCheck()) {
            err = stopError();
            goto failSynced;
        }
        if (!frameFits(walkBlock(*walk).slotCount)) {
            err = support::Error(callDepthMessage());
            goto failSynced;
        }
        if (!enterWalkFrame(*walk)) return {};
        VM_RELOAD();
        VM_NEXT();
    }
    return {};

#undef VM_RELOAD
#undef VM_SYNC
#undef VM_FAIL
#undef VM_CHECK
#undef VM_STOP_CHECK
#undef VM_BACK_EDGE_STOP_CHECK
#undef VM_PUSH
#undef VM_POP
#undef VM_REPLACE_INLINE
#undef VM_LINK
#undef VM_ENTER_FRAME
#undef VM_TAKE_POOLS
#undef VM_CACHED_METHOD
#undef VM_TAKE_ARGUMENTS
#undef VM_PLAIN_RETURN
#undef VM_LEAVE_FRAME
#undef VM_RESULT_TO_BASE
#undef VM_NEXT
#undef VM_CASE
}

}  // namespace morlac::vm
