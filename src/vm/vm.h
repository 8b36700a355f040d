// The virtual machine: one interpreter instance (a Machine) running one
// compiled program on its own operand stack and frame stack. Built-ins see it
// through its face, vm/builtin.h; this header is the machine's own and the
// driver's (running programs, jobs and workers, the debugger).
//
// A VM is driven by one thread at a time. Several VMs (a program and its
// background jobs, or code-block workers) may run the same Program at once:
// the Program is immutable after linking.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/bytecode.h"
#include "runtime/containers.h"
#include "runtime/cycles.h"
#include "runtime/value.h"
#include "support/result.h"
#include "support/name_map.h"
#include "vm/debugger.h"
#include "vm/engine_ticks.h"
#include "vm/frames.h"
#include "vm/interfaces.h"
#include "vm/builtin.h"
#include "vm/native.h"

namespace morlac::vm {

using runtime::Value;

// Operand stack capacity; a push beyond it fails the run with
// "stack overflow: maximum stack size (10000) exceeded".
inline constexpr size_t kMaxStack = 10'000;
// Call depth limit; a call beyond it fails the run with
// "stack overflow: maximum call depth (%d) exceeded" instead of exhausting memory.
inline constexpr size_t kMaxFrames = 100'000;
// The frame slots all frames together may hold (each a Value); a program
// beyond it fails like a too deep recursion.
inline constexpr size_t kMaxTotalSlots = size_t(1) << 22;
// Instruction loops nested inside one instruction (operator overloads, blocks
// evaluated by built-ins) recurse on the native stack; this bounds them.
inline constexpr int kMaxNestedLoops = 200;

// The linked program (vm/program.h): the run loop reads its contents;
// built-ins look its functions up through the VM (findFunction).
class Program;
struct LinkedInstruction;

// ---------------------------------------------------------------------------
// Machine
// ---------------------------------------------------------------------------

class WorkerControl;

// The VM proper: the face built-ins see (vm/builtin.h) and the state and
// run loop behind it. The face's members are defined with the machine's
// (vm.cpp, run_loop.cpp, ...).
class Machine final : public VM {
public:
    Machine(std::shared_ptr<const Program> program, bool uiEnabled);
    ~Machine();

    // Runs the main program to its end and returns the value left on top of
    // the stack (Nil when none). An uncaught language error fails with its
    // Description.
    support::Result<Value> run();
    // Runs the compiled function found for name (exact, then case-free, then
    // without a "U_" prefix) with the given arguments; "function %s not found".
    support::Result<Value> runFunction(std::string_view name, std::span<const Value> args);
    // The same for a function of this VM's program found beforehand.
    support::Result<Value> runFunction(const compiler::FunctionInfo& fn, std::span<const Value> args);

    // Gives a VM that runs a function of the program, not its main code,
    // the file-level STATIC variables as the main code's start gives them:
    // their initial values are computed on this VM. Nothing for a program
    // without them.
    support::Status initFileStatics();

    // A compiled function of exactly this name, or a built-in of the
    // upper-cased name.
    bool functionExists(std::string_view name) const;

    // What the program printed (up to VM::kOutputKept bytes, then the last
    // ones).
    const std::string& getOutput() const { return output_; }
    bool uiEnabled() const { return uiEnabled_; }
    // The engine's waits end with the VM's stop (DBEngine::stopWaitsWith),
    // and the ticker asks for its ticks while the VM holds it.
    void setDBEngine(std::shared_ptr<DBEngine> engine);

    // --- stack (for built-in class handlers and tests) ---
    // Fails with the stack-overflow error when the stack is full.
    support::Status push(Value v);
    // Nil on an empty stack.
    Value pop();
    size_t stackSize() const { return stackTop_; }

    // Assigns the PRIVATE or PUBLIC variable (through its cell when it has
    // one), binding the name when no binding exists.
    void setDyn(std::string_view name, Value v);

    // Ends the run at its next check (a call, a loop's back edge, the
    // return of a built-in): the run fails with `reason`, an ordinary error
    // that no handler catches, and stays stopped. Any thread may ask; the
    // first reason holds. A worker's control asks it of every VM on the
    // worker's thread (vm/workers.h).
    void requestStop(std::string_view reason);
    // Waits until the workers of the VM's own group have ended.
    void waitJobs();

    // The face's inline members, here for the machine's own code (the
    // face's copies answer the same; vm/builtin.h says what they do).
    void appendOutput(std::string_view text) {
        output_.append(text);
        if (output_.size() > 2 * kOutputKept) output_.erase(0, output_.size() - kOutputKept);
    }
    void setOutputWriter(OutputWriter writer) { outWriter_ = std::move(writer); }
    const OutputWriter& outputWriter() const { return outWriter_; }

    std::chrono::steady_clock::time_point startInstant() const { return startInstant_; }

    UIProvider* uiProvider() const { return uiProvider_.get(); }
    void setUIProvider(std::shared_ptr<UIProvider> provider) { uiProvider_ = std::move(provider); }
    DBEngine* dbEngine() const {
        if (!dbEngine_ && dbFactory_ && !dbOpenTried_) openDBEngine();
        return dbEngine_.get();
    }
    const DBFactory& dbFactory() const { return dbFactory_; }
    void setDBFactory(DBFactory factory, std::function<void(const support::Error&)> onOpenFailure = {}) {
        dbFactory_ = std::move(factory);
        dbOpenFailure_ = std::move(onOpenFailure);
        dbOpenTried_ = false;
    }
    const std::string& currentAlias() const { return currentAlias_; }
    void setCurrentAlias(std::string alias) { currentAlias_ = std::move(alias); }
    const std::shared_ptr<const Program>& programPtr() const { return program_; }
    const FrameStack& frames() const { return frames_; }
    std::span<Value> locals(const CallFrame& frame) {
        return {slots_.data() + frame.slotBase, frame.slotCount};
    }
    bool stopRequested() const { return attention_.load(std::memory_order_relaxed) & kStopAsked; }
    void aboutToWait() {
        if (dbEngine_) dbEngine_->waiting();
    }
    std::stop_token stopToken() const { return stopSource_.get_token(); }
    const std::shared_ptr<JobGroup>& jobGroup() const { return jobHome_ ? jobHome_ : ownJobs_; }
    void setJobGroup(std::shared_ptr<JobGroup> group) { jobHome_ = std::move(group); }

    // --- reuse for the next worker on the same thread (vm/workers.h) ---
    // Ends the run as the VM's destruction would: waits for the jobs it
    // started, releases every value it holds (stack, frames, PRIVATE and
    // PUBLIC variables, the families' stores, the compiled macros), closes
    // its work areas with its engine, drops its output and services, leaves
    // its worker's control and makes the end-of-VM cycle pass. The VM then
    // holds nothing of the run and does not count as a VM of this thread.
    // False when the run grew the VM's frame or slot store far beyond a new
    // VM's (a deep recursion): the VM would hold on to that room, so it is
    // not worth keeping.
    bool park();
    // Readies a parked VM for a run on this thread, as newVM readies a new
    // one: it joins the thread's worker control and TIMECOUNTER starts over.
    void unpark();

    const Value& errorBlock() const { return errorBlock_; }
    void setErrorBlock(Value block) { errorBlock_ = std::move(block); }
    Debugger* debugger() const { return debugger_.get(); }

    // --- debugger (debugger.cpp) ---
    // Attached before the run; the run loop consults it before each
    // instruction while it is attached and not detached.
    void setDebugger(std::shared_ptr<Debugger> debugger) { debugger_ = std::move(debugger); }
    // The variables of the frame k levels below the top (0 the innermost);
    // empty when k is out of range. For a stopped VM.
    std::vector<VarInfo> debugLocals(int64_t k) const;

private:
    // The face's members reach the machine behind it.
    friend class VM;

    // What follows is the VM's own: its private records and inline members
    // are defined in vm/vm_inline.h, the run loop's caches and their
    // entries in vm/run_caches.h.
    struct RunCaches;
    struct DynSite;
    struct MacroEntry;
    struct MacroSite;
    struct MethodSite;
    struct PropSite;

    // The fetch-and-execute loop. Runs while more than stopDepth frames are on
    // the frame stack. A top-level loop (run, runFunction) turns an uncaught
    // language error into an ordinary error with its description and leaves
    // frames as they are after an ordinary error; a nested loop (overload,
    // callBlockSync) unwinds its own frames and hands either error back.
    // Its result is left on top of the stack (the caller pops it).
    // A walk's loop (walk not null) runs its block again while the walk asks
    // for more (resumeWalk).
    support::Status runLoop(size_t stopDepth, bool topLevel, BlockWalk* walk = nullptr);
    // Unwinds to the innermost handler in the frames above floorDepth.
    bool handleCatch(const Value& error, size_t floorDepth);
    // A nested loop for the frames above stopDepth; runNested pops its
    // result, enterNested leaves it on the stack.
    support::Result<Value> runNested(size_t stopDepth);
    support::Status enterNested(size_t stopDepth, BlockWalk* walk = nullptr);
    // The result a loop left on the stack.
    Value takeResult() { return pop(); }
    // callBlockSync and callBlockSyncMove: the block prepared and run nested.
    template <typename Arg>
    support::Result<Value> callBlock(const Value& block, std::span<Arg> args);
    // Fails as callBlockSync does for a value that is not a block.
    support::Result<PreparedBlock> prepareBlock(const Value& block);
    // Enters a prepared block's frame with its arguments (copied or moved)
    // and runs it nested; the result stays on the stack.
    template <typename Arg>
    support::Status enterPrepared(const PreparedBlock& block, std::span<Arg> args);
    // Its frame alone, on top, its parameters Nil (the caller has checked
    // that it fits).
    CallFrame& pushPrepared(const PreparedBlock& block, size_t argc);
    // Runs a walk whose block is prepared.
    support::Status runWalk(BlockWalk& walk);
    // A walk's evaluation has returned, its answer on top of the stack; frame
    // is its frame when a plain return left it on top, null when it is gone.
    // The answer goes to the walk: true when the walk asks for another
    // evaluation, which is then ready to run in frame (when there was one:
    // enterWalkFrame makes another); false when the walk has ended, its
    // frame gone.
    bool resumeWalk(BlockWalk& walk, CallFrame* frame);
    // A walk's frame on top, ready for the evaluation it asks (the caller
    // has checked that it fits): false when there is none after all (an
    // element walk's array is shorter).
    bool enterWalkFrame(BlockWalk& walk);
    // The block a walk evaluates.
    static const PreparedBlock& walkBlock(const BlockWalk& walk);
    // The parameters (from slot 1 up, all Nil) of a walk's frame take the
    // arguments of the evaluation it asks: false when an element walk's
    // array has no element at its position.
    bool takeWalkArgs(BlockWalk& walk, CallFrame& frame);
    // Whether a block's code assigns, references and captures no slot of its
    // frame.
    static bool writesNoSlot(const Program& prog, const compiler::FunctionInfo& fn);
    // Lent parameter slots of an ending frame back to Nil, uncounted; the
    // frame lends none after.
    inline void forgetLent(CallFrame& frame);

    // Frame stack. frameFits is the inline test; checkCallDepth gives the
    // error when it fails.
    inline bool frameFits(size_t slots) const;
    // A frame the run loop makes by itself: a record and room for its slots
    // wait already, so frameFits holds and neither store grows. Where not,
    // the call takes the general path, which checks and grows them.
    inline bool callFits(size_t slots) const;
    support::Status checkCallDepth(size_t slots) const;
    // fn is a function of prog (nullptr: prog's main code). Inline: every
    // call of a compiled function makes one.
    __attribute__((always_inline)) inline CallFrame& pushFrame(const Program& prog, const compiler::FunctionInfo* fn, std::string_view funcName,
                         size_t slotCount, size_t stackBase, int64_t argCount);
    void popFrame();
    void restoreDyn(CallFrame& frame);
    // Reference counting cannot free a block stored in a variable the block
    // itself captured (bFact := {|n| ... Eval(bFact, n - 1)}). When such a
    // frame slot goes away and nothing else holds the block or the cell, the
    // cycle is cut here.
    void releaseCapturedCycles(size_t fromSlot, size_t toSlot);
    // dropSlotsFrom from the first slot that holds a counted value.
    void dropHeldSlotsFrom(size_t first, size_t slotBase);
    // The same from a slot whose value may be freed or needs more than its
    // count lowered.
    void releaseSlotsFrom(size_t first, size_t slotBase);
    // What a slot beyond the windows in use holds.
    static const Value kNilSlot;
    // Gives back the slots from slotBase up (a frame's window and any above
    // it), cutting the block cycles of captured variables first.
    __attribute__((always_inline)) inline void dropSlotsFrom(size_t slotBase);
    Value& slot(const CallFrame& frame, size_t i) { return slots_[frame.slotBase + i]; }

    // Stack helpers.
    static support::Error stackOverflow();
    inline void cutStack(size_t height);
    // Makes sure argc values lie on the stack (padding missing leading ones
    // with Nil, as pops from an empty stack would give) and returns the
    // height where the first one lies.
    support::Result<size_t> argumentBase(int64_t argc);

    // Calls and returns (calls.cpp).
    support::Status callFunc(const compiler::Instruction& in, const LinkedInstruction& link);
    support::Status callNative(const compiler::Instruction& in, const LinkedInstruction& link);
    support::Status callMethod(std::string_view name, std::string_view upperName, int64_t argc);
    // CALL_METHOD of the running program: a method of a program class found
    // through the per-VM cache of that call site (keyed by the receiver's
    // class record), otherwise callMethod.
    support::Status callMethodAt(const compiler::Instruction& in, const LinkedInstruction& link);
    // CALL_SUPER: the method linked for it, on the receiver below the
    // arguments.
    support::Status callParentMethod(const compiler::Instruction& in, const LinkedInstruction& link);
    // Resolves a method site for the receiver's class (classKey).
    void fillMethodSite(MethodSite& entry, const runtime::ObjectData& object, const void* classKey,
                        const compiler::Instruction& in, const LinkedInstruction& link);
    // The receiver lies at stack height receiverIndex, its arguments above it.
    support::Status callNativeMethod(const Value& receiver, std::string_view name, std::string_view upperName,
                                     size_t receiverIndex, int64_t argc);
    // Runs a built-in class's method on the receiver at receiverIndex and
    // the argc arguments above it, and leaves its answer in their place.
    support::Status callBuiltinMethod(MethodFn method, size_t receiverIndex, int64_t argc);
    support::Status evalCodeBlock(int64_t argc);
    // The compiled function a block runs and the program it belongs to.
    support::Result<const compiler::FunctionInfo*> blockFunction(const runtime::BlockData& block,
                                                                 const Program*& prog) const;
    support::Status newInstance(std::string_view name, std::string_view upperName, int64_t argc);
    // Runs a class initializer as a method of the new object (nested) and
    // gives its answer.
    support::Result<Value> runInitializer(const compiler::FunctionInfo& fn, const Value& object);
    void doReturn(Value result);
    // Moves the arguments at [base, base + argc) into the slots of a new frame
    // for fn, applying named arguments; firstSlot is 1 for methods and blocks,
    // whose slot 0 receives *slot0 (moved from; self is copied first).
    // stackBase is where the stack is cut back to (below a receiver or block).
    support::Status enterCompiled(const Program& prog, const compiler::FunctionInfo& fn, std::string_view funcName,
                                  size_t argsBase, int64_t argc, size_t stackBase, size_t firstSlot,
                                  Value* slot0, const Value* self);
    // Drops the named-argument records of the call whose arguments start at
    // stack height base (and any left above it by an interrupted expression).
    inline void dropNamedArgsFrom(size_t base);

    // Operators (operators.cpp): the general path of the binary operators,
    // with overload dispatch; pops both operands and pushes the result.
    support::Status binaryOperator(compiler::Opcode op);
    // Whether an overload applied; when it did, its result is pushed.
    support::Result<bool> tryOperatorOverload(const Value& left, const Value& right, std::string_view method,
                                              std::string_view upperMethod);

    // MACRO (macro.cpp): form 0 evaluates the text on top of the stack; form 1
    // calls the function it names with the argc values below it; form 2
    // assigns the value below it to what the text names.
    support::Status execMacro(int64_t form, int64_t argc);
    support::Result<const MacroEntry*> macroProgram(std::string_view text, int form);
    support::Result<Value> runMacro(const MacroEntry& macro, std::span<const Value> args);

    // Work areas (work_areas.cpp). DB_SELECT_AREA in its three forms (Arg
    // kAreaSelect, kAreaEnter, kAreaLeave).
    support::Status selectArea(const compiler::Instruction& in);
    // An alias form open (vm_inline.h).
    struct AreaSwitch;
    // Makes the area alias names current (nothing for the current one).
    support::Status enterArea(std::string_view alias);
    // Brings back the area of the switch; the engine's refusal when it fails.
    support::Status leaveArea(AreaSwitch& area);
    // Closes the alias forms an error cut short, newest first: those opened
    // since there were `depth` of them, or in frames above frameDepth.
    void leaveAreasTo(size_t depth);
    void leaveAreasAbove(size_t frameDepth);
    // At the end of the program's run (an outermost run or runFunction): a
    // database transaction it left open, by an error or a stop inside the
    // block, is rolled back, and the engine lets go of what it reads.
    void endDatabaseRun();
    // The engine whose current area a name of the program may be a field
    // of: none before the program has used the database, with no area
    // current, and for a STATIC's storage.
    DBEngine* bareNameEngine(std::string_view name) const;
    // An undeclared name that no PRIVATE or PUBLIC variable holds: the
    // current area's field of that name; Nil when there is none.
    Value undeclaredName(std::string_view name);
    // An assignment to a name of the program's (STORE_DYN kStoreBareName)
    // that no PRIVATE or PUBLIC variable holds: the current area's field of
    // that name when it has one, under alias->field's rules (its type, its
    // lock); otherwise a new binding of the name.
    support::Status assignUndeclared(std::string_view name, Value value);

    // The instructions the compiler never emits, and CALL_SUPER, which
    // programs run seldom (uncommon_instructions.cpp), on the VM's members:
    // the loop syncs before and reloads after.
    support::Status execUncommon(const compiler::Instruction& in);

    // Instructions of the object and handler families (run_loop.cpp).
    support::Error throwValue(const Value& v);
    // A language error on its way to the handlers (the frames as the
    // failing instruction left them): the error block, when the program set
    // one and this raise has not been offered to it, is evaluated with the
    // error object first. err becomes the raise past the block, or what left
    // the block (a BREAK's value, another error).
    void offerToErrorBlock(support::Error& err);

    // Declared first, so it ends last: once every value the VM holds has
    // been dropped, the cycles among them are collected.
    // A parked VM (park) has ended already.
    runtime::VMCycleScope cycleScope_;

    std::shared_ptr<const Program> program_;

    // The operand stack is whole pages from the kernel, zero-filled: an
    // all-zero Value is an absent value (no heap record), and a page is only
    // touched once the stack grows into it, which keeps start-up short
    // (calloc may clear a block it reuses by hand, touching every page).
    struct StackDeleter {
        void operator()(Value* p) const noexcept;
    };
    std::unique_ptr<Value[], StackDeleter> stack_;
    size_t stackTop_ = 0;
    FrameStack frames_;
    SlotStore slots_;  // frame slots, each frame a window [slotBase, slotBase + slotCount)
    int nestedLoops_ = 0;
    // The run loop's table of handlers, one for each number a byte can hold
    // (the addresses of runLoop's labels, copied by its first run): reached
    // through the VM, which the loop holds in a register anyway, the table
    // needs no register of its own.
    void* dispatch_[256] = {};

    support::NameMap<Value> dynEnv_;
    std::vector<NamedArgInfo> namedArgs_;
    std::vector<AreaSwitch> areaSwitches_;  // open alias forms, innermost last
    // The built-in calls running now that were passed references, innermost
    // last (vm_inline.h).
    struct ReferenceCall;
    std::vector<ReferenceCall> referenceCalls_;  // the first referenceDepth_ are running
    size_t referenceDepth_ = 0;
    // Runs call on the argc arguments from stack height base with every
    // reference among them replaced by its variable's value, and kept in a
    // ReferenceCall meanwhile (argumentReference finds it there).
    template <typename Call>
    support::Result<Value> withReferences(size_t base, size_t argc, Call&& call);
    // Whether an argument is a reference: what the calls that are not marked
    // by the code generator (a built-in class's method, a macro's call form)
    // look for.
    static inline bool passesReference(std::span<const Value> args);

    bool uiEnabled_ = false;
    void openDBEngine() const;
    mutable std::shared_ptr<DBEngine> dbEngine_;
    mutable bool dbOpenTried_ = false;
    std::function<void(const support::Error&)> dbOpenFailure_;
    std::string currentAlias_;
    std::shared_ptr<UIProvider> uiProvider_;
    std::string output_;
    DBFactory dbFactory_;
    OutputWriter outWriter_;
    std::shared_ptr<Debugger> debugger_;
    // What the run loop's checks look for, one plain load where nothing is
    // asked (vm/engine_ticks.h): kStopAsked, set once, from any thread (the
    // reason is written before it, under stopMutex_), and kEngineAsked, set
    // by the ticker while the VM holds an engine (engineWatched_).
    mutable std::atomic<uint8_t> attention_{0};
    mutable bool engineWatched_ = false;
    // A check found the word set: the engine's tick when it is asked;
    // whether the run stops. Kept out of the checks' way.
    [[gnu::noinline, gnu::cold]] bool attend();
    // The check itself: whether the run stops here.
    [[gnu::always_inline]] bool stopsAtCheck() {
        return __builtin_expect(attention_.load(std::memory_order_relaxed) != 0, 0) && attend();
    }
    // The ticker asks for the engine's ticks while the VM holds one.
    void watchEngineTicks(bool on) const;
    mutable std::mutex stopMutex_;
    std::condition_variable stopWake_;
    std::string stopReason_;
    std::stop_source stopSource_;
    std::shared_ptr<JobGroup> ownJobs_;
    std::shared_ptr<JobGroup> jobHome_;  // none: ownJobs_
    WorkerControl* control_ = nullptr;  // of the worker whose thread made this VM
    bool debugHookActive() const { return debugger_ && !debugger_->detached(); }

    std::unordered_map<const void*, std::shared_ptr<void>> extensions_;
    std::chrono::steady_clock::time_point startInstant_ = std::chrono::steady_clock::now();
    // The run loop's caches (vm/run_caches.h), made in place rather than
    // behind a pointer: the loop reaches them at a fixed distance from the
    // VM, with no load more. run_caches.h checks that they fit the room.
    struct CachesRoom {
        explicit CachesRoom(const Program& program);
        ~CachesRoom();
        CachesRoom(const CachesRoom&) = delete;
        CachesRoom& operator=(const CachesRoom&) = delete;
        static constexpr size_t kBytes = 7424;
        alignas(16) std::byte bytes[kBytes];
    } caches_;
    __attribute__((always_inline)) inline RunCaches& caches();
    // The binding a LOAD_DYN/STORE_DYN at in names; nullptr when none exists.
    __attribute__((always_inline)) inline Value* dynBinding(const compiler::Instruction* in);
    // dynBinding past its remembered entry: the map's look-up, remembered.
    Value* findDynBinding(const compiler::Instruction* in);
    // A macro text's compiled entry (form 2: assignment); nullptr: none.
    __attribute__((always_inline)) inline const MacroEntry* cachedMacro(const Value& text, int form);
    const MacroEntry* cachedMacroSlow(const Value& text, int form, MacroSite* pair);
    int macroDepth_ = 0;  // macros running now (nested in one another)
    // A method site's entry holding a compiled method for objects of that
    // layout (their class); nullptr: none.
    __attribute__((always_inline)) inline const MethodSite* compiledMethodAt(uint32_t site,
                                                                            const runtime::ClassDef* layout);
    // The entry of a site for a class key, filled when no way has it: the
    // class goes in front, the one resolved longest ago gives its way up.
    const MethodSite& methodSiteFor(uint32_t site, const runtime::ObjectData& object, const void* classKey,
                                    const compiler::Instruction& in, const LinkedInstruction& link);
    // The property of an unshared object at a property instruction of the
    // program code comes from; nullptr when the object has none of that name.
    __attribute__((always_inline)) inline Value* unsharedProp(runtime::ObjectData& object,
                                                              const LinkedInstruction& link, const Program* code,
                                                              const compiler::Instruction* in);
    // The same at a site of the running program, and the caches behind.
    __attribute__((always_inline)) inline Value* sitedProp(runtime::ObjectData& object, const LinkedInstruction& link);
    Value* fillPropSite(runtime::ObjectData& object, std::string_view name, PropSite& site);
    inline uint32_t& propHint(const compiler::Instruction* in);
    inline MacroSite* macroSitePair(const Value& text, int form);

    Value errorBlock_;           // ERRORBLOCK's block (errorBlock())
    bool inErrorBlock_ = false;  // the error block is running

    // oneByteText's texts, by byte; made at the first one.
    std::unique_ptr<std::array<Value, 256>> oneByteTexts_;
};

// Builds a ready VM: no frame yet, classes registered, the program's native
// table in place. Never fails.
std::unique_ptr<Machine> newVM(std::shared_ptr<const Program> program, bool uiEnabled = false);
// Links the bytecode against the process-wide native table first.
std::unique_ptr<Machine> newVM(compiler::Bytecode bytecode, bool uiEnabled = false);

inline Machine& VM::self() { return static_cast<Machine&>(*this); }
inline const Machine& VM::self() const { return static_cast<const Machine&>(*this); }

}  // namespace morlac::vm
