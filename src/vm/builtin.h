// What a built-in sees of the machine running it: the VM's face (the calls a
// built-in makes on it), argument reading, answering and raising errors
// (vm/args.h, vm/native.h) and registration. The machine itself (vm/vm.h) is
// the VM's own and the driver's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/containers.h"
#include "runtime/value.h"
#include "support/result.h"
#include "vm/args.h"
#include "vm/interfaces.h"
#include "vm/native.h"

namespace morlac::compiler {
struct Bytecode;
struct FunctionInfo;
}  // namespace morlac::compiler

namespace morlac::runtime {
struct BlockData;
struct ClassDef;
}  // namespace morlac::runtime

namespace morlac::vm {

using runtime::Value;

class Program;
class FrameStack;
struct CallFrame;
class Debugger;
class JobGroup;
class Machine;

// Where a running function's frame stands, so that a later built-in finds
// that frame again by its depth, its function and where its slots start: a
// frame that has returned (or been replaced by another at that depth) is not
// the one marked.
struct FrameMark {
    size_t depth = 0;
    const compiler::FunctionInfo* function = nullptr;
    size_t slotBase = 0;
    std::string functionName;
};

// Receives a copy of console output (web session events, debug adapter).
using OutputWriter = std::function<void(std::string_view)>;
// Opens a new database engine for a VM (installed by the driver, handed to
// worker VMs).
using DBFactory = std::function<support::Result<std::shared_ptr<DBEngine>>()>;

// The VM as built-ins and the services around them see it. Every VM is a
// Machine (vm/vm.h), which runs the program; this face holds no state of its
// own, so a built-in receives the machine itself, with no step between.
class VM {
public:
    VM(const VM&) = delete;
    VM& operator=(const VM&) = delete;

    // --- running code inside the running instruction ---
    // Evaluates a code block to its result (for built-ins such as ASORT).
    // The block's frames run nested on this VM and borrow the block: the
    // caller keeps it alive until the call returns (a built-in's own
    // arguments always are). A value that is not a block fails with
    // "valor não é um bloco de código".
    support::Result<Value> callBlockSync(const Value& block, std::span<const Value> args);
    // The same, moving the arguments into the block's parameters (the
    // caller's values are left empty): no extra count per argument.
    support::Result<Value> callBlockSyncMove(const Value& block, std::span<Value> args);

    // A block a built-in evaluates once per element (ASCAN, AEVAL, ASORT):
    // what every evaluation needs of it, worked out once per built-in call.
    // The caller holds the block while it uses the record.
    struct PreparedBlock {
        const runtime::BlockData* data = nullptr;
        const Program* prog = nullptr;  // the program whose code it runs
        const compiler::FunctionInfo* fn = nullptr;
        size_t slotCount = 0;
        size_t params = 0;  // the parameter slots its frame has
        // Its code assigns, references and captures no slot of its frame:
        // a walk may lend it the parameters (an evaluation leaves nothing
        // else in the frame).
        bool lends = false;
    };

    // Block walks (vm/block_walk.h): a block evaluated again and again in
    // one nested run of the loop. The first failing evaluation's error ends
    // the walk; a value that is not a block fails as callBlockSync does. The
    // caller holds the block (and the array) until the call returns.
    // evalWalk runs a walk to its end (the evaluation that failed stays
    // unanswered).
    class BlockWalk;
    support::Status evalWalk(const Value& block, BlockWalk& walk);
    // Evaluates block(element, position) for each position of array from
    // first to last while the array still has it (the block may shorten it).
    // With untilTrue, stops at the first position the block answers true
    // for and answers it; otherwise, and when none, answers 0.
    support::Result<int64_t> evalElements(const Value& block, const Value& array, int64_t first, int64_t last,
                                          bool untilTrue);

    // Compiles and runs a macro text on this VM (nested in the running
    // instruction). Names the text does not declare are PRIVATE/PUBLIC
    // variables; calls reach built-ins only. An error raised inside is
    // offered to the macro's own handlers only and otherwise returned.
    support::Result<Value> evalMacroString(std::string_view text);

    // Calls a compiled function of the running program synchronously; its
    // frames run nested on this VM.
    support::Result<Value> callFunctionSync(const compiler::FunctionInfo& fn, std::span<const Value> args);

    // --- the program ---
    // The program's compiled function of that name: exact first, then the
    // first whose name matches without regard to letter case; nullptr when
    // none.
    const compiler::FunctionInfo* findFunction(std::string_view name) const;
    // findFunction's search, then also without a leading "U_" of the name.
    const compiler::FunctionInfo* findEntryFunction(std::string_view name) const;
    const std::shared_ptr<const Program>& programPtr() const;
    // The program's (Program::bytecode, natives, classes).
    const compiler::Bytecode& bytecode() const;
    const NativeTable& natives() const;
    const std::map<std::string, std::shared_ptr<const runtime::ClassDef>, std::less<>>& classes() const;

    // --- console output ---
    // What the program printed: all of it up to kOutputKept bytes, then the
    // last kOutputKept bytes at least (past twice that, the older half goes),
    // so a long run's output does not stay in memory.
    static constexpr size_t kOutputKept = size_t(1) << 20;
    void appendOutput(std::string_view text);
    void setOutputWriter(OutputWriter writer);
    const OutputWriter& outputWriter() const;

    // When the VM was made (TIMECOUNTER counts from here).
    std::chrono::steady_clock::time_point startInstant() const;

    // A text of one byte. The VM keeps one of each byte it has been asked
    // for, so the one-byte pieces a loop cuts from texts (SubStr(c, i, 1))
    // are counted rather than allocated and freed. Kept texts are only ever
    // shared, never changed in place: the VM's own count keeps them from
    // being a holder's only one.
    Value oneByteText(char byte);

    // --- services ---
    UIProvider* uiProvider() const;
    void setUIProvider(std::shared_ptr<UIProvider> provider);
    // The VM's storage engine. A VM given a factory and no engine opens one
    // from the factory at the first call, so a program that never touches
    // a work area never opens its database.
    DBEngine* dbEngine() const;
    const DBFactory& dbFactory() const;
    // onOpenFailure hears the error of that first open when it fails.
    void setDBFactory(DBFactory factory, std::function<void(const support::Error&)> onOpenFailure = {});
    const std::string& currentAlias() const;
    void setCurrentAlias(std::string alias);
    // The area of an alias (the engine's area `key`) was closed: the alias
    // forms open now give back no area in its place when they end.
    void areaClosed(std::string_view alias, std::string_view key);

    // --- frames (vm/frames.h, the VM's own) ---
    const FrameStack& frames() const;
    // Slots of a frame of this VM.
    std::span<Value> locals(const CallFrame& frame);
    // What a built-in reads of them: the count of arguments the running
    // function received, as written at its call (0 when none runs); its
    // frame's mark (none when none runs); and the slots of a marked frame
    // while it is still the one at its depth (empty otherwise).
    int64_t runningArgCount() const;
    std::optional<FrameMark> runningFrame() const;
    std::span<Value> markedLocals(const FrameMark& mark);

    // --- PRIVATE / PUBLIC variables ---
    // The binding of the name: its value, or the cell of a variable that was
    // passed by reference (read it through deref()); nullptr when none.
    const Value* findDyn(std::string_view name) const;

    // --- by-reference arguments of a built-in (vm/args.h) ---
    // The reference (a cell) the argument at that address of a running
    // built-in's arguments was passed as; nullptr when it was passed by value.
    const Value* argumentReference(const Value* argument) const;

    // The state a family of built-ins keeps per VM (global values, Var*
    // sessions, ...): made empty on first use, dropped with the VM. A worker
    // VM starts with none of its parent's. T must be default-constructible.
    template <class T>
    T& extension() {
        static const char tag = 0;  // one address per T
        std::shared_ptr<void>& held = extensionSlot(&tag);
        if (!held) held = std::make_shared<T>();
        return *static_cast<T*>(held.get());
    }

    // --- stopping (Machine::requestStop) ---
    bool stopRequested() const;
    // The error a stopped run fails with.
    support::Error stopError() const;
    // Waits for the duration unless a stop is asked first: false then. The
    // engine lets go first (aboutToWait).
    bool sleepUnlessStopped(std::chrono::milliseconds duration);
    // The program is about to wait outside the VM (a built-in that sleeps,
    // serves, waits for a job, a message, the network or a person): the
    // VM's engine, if it has one, lets go of what other programs wait for
    // (DBEngine::waiting). A built-in calls it before it takes any lock of
    // its own for the wait.
    void aboutToWait();
    // Stopped when a stop is asked: what a built-in that waits on something
    // outside the VM (a socket, a child process, a condition) watches, so
    // that the wait ends with the run. Valid for the run under way.
    std::stop_token stopToken() const;

    // --- background work ---
    // The group that background work started from this VM joins (jobs,
    // grid workers): the VM's own, which a stop of the VM stops and which
    // Run and the destructor wait for, unless setJobGroup gave another.
    const std::shared_ptr<JobGroup>& jobGroup() const;
    void setJobGroup(std::shared_ptr<JobGroup> group);

    // --- the error block (ERRORBLOCK) ---
    // The block the VM evaluates with the error object when a language
    // error is raised, before the error goes on to its handler; anything
    // else (Nil at first) runs nothing. Each VM has its own: a job, a
    // request or a session starts without one.
    const Value& errorBlock() const;
    void setErrorBlock(Value block);

    // The debugger attached to the run; nullptr when none.
    Debugger* debugger() const;

protected:
    // Only a Machine is a VM; it is destroyed as one.
    VM() = default;
    ~VM() = default;
    // The machine this face belongs to (vm/vm.h).
    inline Machine& self();
    inline const Machine& self() const;

private:
    // extension's record for a family's tag; empty until the family's first use.
    std::shared_ptr<void>& extensionSlot(const void* tag);
};

}  // namespace morlac::vm
