// The built-in class FWGridProcess: a processing block that hands units of
// work to a grid function running on bounded parallel worker VMs, an
// after-execution block, progress meters, the last log line and stop flags.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "support/unicode.h"
#include "vm/builtin.h"
#include "vm/process_state.h"
#include "vm/workers.h"
#include "webui/block_release.h"
#include "webui/block_workers.h"
#include "webui/families.h"

namespace morlac::webui {

using runtime::Value;

namespace {

struct Meter {
    int64_t max = 0;
    int64_t current = 0;
    std::string message;
};

// What the grid workers share with the object. They belong to the job
// group of the VM that started them (vm/workers.h), which waits for them as
// for its jobs and whose stop stops them.
struct GridCore {
    std::atomic<int64_t> pending{0};  // started workers not yet finished
    std::atomic<bool> stopped{false};

    std::mutex mutex;  // guards the members below
    // Also woken by a stop of the VM that waits on it.
    std::condition_variable_any changed;
    std::string lastLog;
    std::map<int64_t, Meter> meters;
    int64_t slots = -1;  // worker slots, made on first use; -1 before
    int64_t slotsTaken = 0;
    int64_t running = 0;  // the wait group: workers started and not finished

    // Makes the worker slots on first use; their number never changes after.
    void makeSlots(int64_t threads) {
        std::lock_guard lock(mutex);
        if (slots < 0) slots = threads;
    }
};

struct GridState final : runtime::NativeState {
    std::string funName;
    std::string title;
    std::string description;
    Value process;
    std::string perg;
    std::string gridFunc;
    bool saveLog = false;
    int64_t threads = 1;
    int64_t maxThreads = 0;
    bool activated = false;
    bool abort = false;
    Value afterExec;
    std::shared_ptr<GridCore> core = std::make_shared<GridCore>();
    BlockRelease release;  // last: goes before the blocks

    // The blocks usually reach this object through a captured variable.
    void keepBlocks(VM& vm) {
        release.heldBy(vm, [this](std::vector<Value>& out) {
            out.push_back(std::exchange(process, Value()));
            out.push_back(std::exchange(afterExec, Value()));
        });
    }
};

std::unique_ptr<runtime::NativeState> newGridState() { return std::make_unique<GridState>(); }

support::Result<GridState*> stateOf(const Value& self) {
    auto* state = dynamic_cast<GridState*>(self.asObject().native.get());
    if (!state) return support::Error("FWGridProcess: objeto sem estado interno");
    return state;
}

void printLine(const std::string& line) { consoleWriter().write(line + "\n"); }

Answer gridNew(VM& vm, const Value& self, Args args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    state->funName = std::string(TextArg(args, 0).view());
    state->title = std::string(TextArg(args, 1).view());
    state->description = std::string(TextArg(args, 2).view());
    state->process = getArg(args, 3);
    state->keepBlocks(vm);
    state->perg = std::string(TextArg(args, 4).view());
    state->gridFunc = std::string(TextArg(args, 5).view());
    state->saveLog = boolArg(args, 6);
    return self;
}

Answer gridActivate(VM& vm, const Value& self, Args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    std::shared_ptr<GridCore> core = state->core;
    state->activated = true;
    core->stopped = false;
    core->makeSlots(state->threads);
    // What the blocks start, the grid workers this run waits for and any
    // job, belongs to the run: a group inside the caller's, so that whatever
    // stops the caller's work (its request, its page, the server, the end of
    // the program) stops it too, and the stop of the wait below as well. A
    // request's caller hands its work to the server, which its own stop does
    // not reach: the run's does.
    std::shared_ptr<vm::JobGroup> work = vm::JobGroup::make(vm.jobGroup());
    // The block reaches the object through a captured variable and calls
    // CALLEXECUTE once per unit of work.
    support::Status processed;
    if (state->process.isBlock()) {
        const Value argument = Value::logical(false);
        Value block = state->process;  // kept alive while it runs
        auto result = evalBlock(vm, block, std::span(&argument, 1), work);
        if (!result.ok()) processed = result.error();
    }
    {
        // A stop of the VM ends the wait; the workers stop with the run.
        vm.aboutToWait();
        std::unique_lock lock(core->mutex);
        core->changed.wait(lock, vm.stopToken(), [&] { return core->running == 0; });
    }
    if (vm.stopRequested()) {
        support::Error stopped = vm.stopError();
        work->stop(stopped.message());
        return stopped;
    }
    if (state->afterExec.isBlock()) {
        Value block = state->afterExec;
        (void)evalBlock(vm, block, {}, work);
    }
    if (!processed.ok()) return processed.error();
    return Value();
}

Answer gridCallExecute(VM& vm, const Value& self, Args args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    if (state->gridFunc.empty()) return support::Error("FWGridProcess: cGrid n\xc3\xa3o configurado no New()");
    std::shared_ptr<GridCore> core = state->core;
    if (core->stopped) return Value::logical(false);
    core->makeSlots(state->threads);

    vm.aboutToWait();
    {
        std::unique_lock lock(core->mutex);
        // The only bound on parallelism: the caller waits for a free slot. A
        // stop while it waits means the unit is not run.
        core->changed.wait(lock, vm.stopToken(), [&] { return core->stopped || core->slotsTaken < core->slots; });
        if (core->stopped || vm.stopRequested()) return Value::logical(false);
        ++core->running;
        core->pending.fetch_add(1);
        ++core->slotsTaken;
    }
    auto release = [core] {
        std::lock_guard lock(core->mutex);
        --core->slotsTaken;
        core->pending.fetch_sub(1);
        --core->running;
        core->changed.notify_all();
    };
    vm::WorkerRequest worker;
    worker.program = vm.programPtr();
    worker.dbFactory = vm.dbFactory();
    worker.function = state->gridFunc;
    worker.args.assign(args.begin(), args.end());
    worker.group = vm.jobGroup();
    worker.finish = [function = state->gridFunc](support::Result<Value> result) {
        if (!result.ok()) printLine("FWGridProcess(" + function + ") thread error: " + result.error().message());
    };
    worker.ended = release;
    auto started = vm::startWorker(std::move(worker));
    if (!started.ok()) {
        release();
        return started.error().withPrefix("FWGridProcess: ");
    }
    return Value::logical(!core->stopped);
}

Answer gridStopExecute(VM&, const Value& self, Args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    std::lock_guard lock(state->core->mutex);
    state->core->stopped = true;
    state->core->changed.notify_all();
    return Value();
}

// Finished means no grid worker is left running; a stop that left none
// running has nothing more to finish.
Answer gridIsFinished(VM&, const Value& self, Args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    return Value::logical(state->core->pending.load() == 0);
}

Answer gridSetAbort(VM&, const Value& self, Args args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    state->abort = boolArg(args, 0);
    return Value::logical(state->abort);
}

Answer gridSaveLog(VM&, const Value& self, Args args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    std::string text(TextArg(args, 0).view());
    {
        std::lock_guard lock(state->core->mutex);
        state->core->lastLog = text;
    }
    if (state->saveLog) printLine("[FWGridProcess:" + state->funName + "] " + text);
    return Value();
}

Answer gridGetLastLog(VM&, const Value& self, Args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    std::lock_guard lock(state->core->mutex);
    return runtime::newString(state->core->lastLog);
}

Answer gridSetMeters(VM&, const Value& self, Args args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    int64_t count = wholeArg(args, 0);
    std::lock_guard lock(state->core->mutex);
    for (int64_t i = 1; i <= count; ++i) state->core->meters.try_emplace(i);
    return Value::number(double(count));
}

Answer gridSetMaxMeter(VM&, const Value& self, Args args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    int64_t number = std::max<int64_t>(1, wholeArg(args, 1));
    std::lock_guard lock(state->core->mutex);
    Meter& meter = state->core->meters[number];
    meter.max = wholeArg(args, 0);
    meter.current = 0;
    meter.message = std::string(TextArg(args, 2).view());
    return Value();
}

Answer gridSetIncMeter(VM&, const Value& self, Args args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    int64_t number = std::max<int64_t>(1, wholeArg(args, 0));
    TextArg message(args, 1);
    std::lock_guard lock(state->core->mutex);
    Meter& meter = state->core->meters[number];
    ++meter.current;
    if (!message.empty()) meter.message = std::string(message.view());
    return Value();
}

Answer gridSetThreadGrid(VM&, const Value& self, Args args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    int64_t threads = std::max<int64_t>(1, wholeArg(args, 0));
    if (state->maxThreads > 0 && state->maxThreads < threads) threads = state->maxThreads;
    state->threads = threads;
    return Value::number(double(threads));
}

Answer gridSetMaxThreadGrid(VM&, const Value& self, Args args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    state->maxThreads = wholeArg(args, 0);
    if (state->maxThreads > 0 && state->maxThreads < state->threads) state->threads = state->maxThreads;
    return Value();
}

Answer gridSetAfterExecute(VM& vm, const Value& self, Args args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    state->afterExec = getArg(args, 0);
    state->keepBlocks(vm);
    return Value();
}

Answer gridNothing(VM&, const Value& self, Args) {
    MORLAC_TRY(stateOf(self));
    return Value();
}

Answer gridDeactivate(VM&, const Value& self, Args) {
    GridState* state = MORLAC_TRY(stateOf(self));
    state->activated = false;
    return Value();
}

// Unknown methods are named in lower case.
Answer gridUnknown(VM&, const Value& self, std::string_view upperName, Args) {
    MORLAC_TRY(stateOf(self));
    return support::Error("unknown method " + support::lowerCase(upperName) + " on FWGridProcess");
}

constexpr MethodEntry kMethods[] = {
    {"NEW", gridNew},
    {"ACTIVATE", gridActivate},
    {"EXECUTE", gridActivate},
    {"CALLEXECUTE", gridCallExecute},
    {"STOPEXECUTE", gridStopExecute},
    {"ISFINISHED", gridIsFinished},
    {"SETABORT", gridSetAbort},
    {"SAVELOG", gridSaveLog},
    {"GETLASTLOG", gridGetLastLog},
    {"SETMETERS", gridSetMeters},
    {"SETMAXMETER", gridSetMaxMeter},
    {"SETINCMETER", gridSetIncMeter},
    {"SETTHREADGRID", gridSetThreadGrid},
    {"SETMAXTHREADGRID", gridSetMaxThreadGrid},
    {"SETAFTEREXECUTE", gridSetAfterExecute},
    {"SETNOPARAM", gridNothing},
    {"DEACTIVATE", gridDeactivate},
};

constexpr ClassEntry kGridProcess{"FWGridProcess", {}, kMethods, newGridState, false, true, gridUnknown};

}  // namespace

void registerGridProcess(NativeTable& table) { table.addClass("webui/grid_process.cpp", kGridProcess); }

}  // namespace morlac::webui
