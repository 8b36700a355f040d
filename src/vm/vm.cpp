// VM construction, program linking and the VM's small accessors.
#include "vm/program.h"
#include "vm/vm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <unordered_set>
#include <utility>

#include "support/memory.h"
#include "support/unicode.h"
#include "vm/run_caches.h"
#include "vm/vm_inline.h"
#include "vm/workers.h"

namespace morlac::vm {

using compiler::FunctionInfo;
using compiler::Opcode;

bool droppedByLinking(const compiler::Instruction& in) { return in.op == Opcode::NAMED_ARG && in.str.empty(); }

std::string_view parentCallMethod(const compiler::Instruction& in) {
    const size_t colon = in.str.find(':');
    return colon == std::string::npos ? std::string_view(in.str) : std::string_view(in.str).substr(colon + 1);
}

bool answeredByAnyValue(std::string_view upperName) {
    return upperName == "EQUALS" || upperName == "ISTRUE" || upperName == "ISTRUTHY" || upperName == "STRING" ||
           upperName == "TOSTRING" || upperName == "TYPE";
}

namespace {

// NAMED_ARG with an empty name announces a positional argument, which the
// machine needs no note of (named arguments are tied to stack heights, not
// counted), so linking removes it: a call runs as if it had never been
// there. Jump and handler targets, entry offsets and the main offset move
// with the code; a target that was a removed instruction becomes the one
// after it.
void dropEmptyAnnouncements(compiler::Bytecode& bc) {
    std::vector<compiler::Instruction>& code = bc.code;
    const size_t size = code.size();
    std::vector<int64_t> moved(size + 1);
    size_t kept = 0;
    for (size_t i = 0; i < size; ++i) {
        moved[i] = int64_t(kept);
        if (!droppedByLinking(code[i])) ++kept;
    }
    moved[size] = int64_t(kept);
    auto remap = [&](int64_t& at) {
        if (at >= 0 && uint64_t(at) <= size) at = moved[size_t(at)];
    };
    size_t out = 0;
    for (size_t i = 0; i < size; ++i) {
        if (droppedByLinking(code[i])) continue;
        compiler::Instruction& in = code[i];
        const compiler::Operands operands = compiler::opcodeOperands(in.op);
        if (operands == compiler::Operands::Jump || operands == compiler::Operands::Try) remap(in.arg);
        if (out != i) code[out] = std::move(in);
        ++out;
    }
    code.resize(out);
    remap(bc.mainOffset);
    // A record may stand under several keys and in a class's method table:
    // each is moved once.
    std::unordered_set<compiler::FunctionInfo*> done;
    auto remapFunction = [&](const std::shared_ptr<compiler::FunctionInfo>& fn) {
        if (fn && done.insert(fn.get()).second) remap(fn->offset);
    };
    for (auto& [name, fn] : bc.functions) remapFunction(fn);
    for (auto& [name, cls] : bc.classes)
        if (cls)
            for (auto& [method, fn] : cls->methods) remapFunction(fn);
}

bool hasEmptyAnnouncements(const compiler::Bytecode& bc) {
    return std::any_of(bc.code.begin(), bc.code.end(), droppedByLinking);
}

// Gives the bytecode function and class records of its own: a copy of a
// bytecode shares them with the original, whose offsets must not move with
// this one's code. Records shared between keys stay shared.
void ownRecords(compiler::Bytecode& bc) {
    std::unordered_map<const compiler::FunctionInfo*, std::shared_ptr<compiler::FunctionInfo>> functions;
    auto copyFunction = [&](std::shared_ptr<compiler::FunctionInfo>& fn) {
        if (!fn) return;
        auto& made = functions[fn.get()];
        if (!made) made = std::make_shared<compiler::FunctionInfo>(*fn);
        fn = made;
    };
    for (auto& [name, fn] : bc.functions) copyFunction(fn);
    std::unordered_map<const compiler::ClassInfo*, std::shared_ptr<compiler::ClassInfo>> classes;
    for (auto& [name, cls] : bc.classes) {
        if (!cls) continue;
        std::shared_ptr<compiler::ClassInfo>& made = classes[cls.get()];
        if (!made) {
            made = std::make_shared<compiler::ClassInfo>(*cls);
            for (auto& [method, fn] : made->methods) copyFunction(fn);
        }
        cls = made;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Program
// ---------------------------------------------------------------------------

const FunctionInfo* Program::findFunctionExact(std::string_view name) const {
    const auto& functions = bytecode_->functions;
    auto it = functions.find(std::string(name));
    return it == functions.end() ? nullptr : it->second.get();
}

const FunctionInfo* Program::findFunction(std::string_view name) const {
    if (const FunctionInfo* exact = findFunctionExact(name)) return exact;
    // The platform matches program names without regard to letter case and
    // real programs rely on it; an exact spelling still wins above.
    auto it = foldedFunctions_.find(support::upperCase(name));
    return it == foldedFunctions_.end() ? nullptr : it->second;
}

const FunctionInfo* Program::findEntryFunction(std::string_view name) const {
    if (const FunctionInfo* exact = findFunctionExact(name)) return exact;
    std::string upper = support::upperCase(name);
    if (auto it = foldedFunctions_.find(upper); it != foldedFunctions_.end()) return it->second;
    if (upper.size() > 2 && upper.compare(0, 2, "U_") == 0) {
        if (auto it = foldedFunctions_.find(upper.substr(2)); it != foldedFunctions_.end()) return it->second;
    }
    return nullptr;
}

const compiler::ClassInfo* Program::findClass(std::string_view name) const {
    const compiler::ClassMap& classes = bytecode_->classes;
    if (auto it = classes.find(std::string(name)); it != classes.end() && it->second) return it->second.get();
    auto it = foldedClasses_.find(support::upperCase(name));
    return it == foldedClasses_.end() ? nullptr : it->second;
}

namespace {

// The method one class defines under a name: the spelling of the call, then
// the upper-cased one, then the first in any letter case.
const FunctionInfo* ownMethod(const compiler::ClassInfo& cls, std::string_view name, std::string& upper) {
    const compiler::FunctionMap& methods = cls.methods;
    auto method = methods.find(std::string(name));
    if (method == methods.end()) {
        if (upper.empty()) upper = support::upperCase(name);
        method = methods.find(upper);
    }
    if (method != methods.end() && method->second) return method->second.get();
    for (const auto& [key, candidate] : methods)
        if (candidate && support::equalsFold(key, name)) return candidate.get();
    return nullptr;
}

}  // namespace

Program::MethodLookup Program::findMethod(std::string_view className, std::string_view methodName) const {
    // NOTE: the language matches method names without regard to letter
    // case: an override spelled otherwise than its parent's method still
    // overrides it. A chain that loops back on itself ends after visiting
    // every class.
    std::string upper;
    const compiler::ClassInfo* last = nullptr;
    const compiler::ClassInfo* info = findClass(className);
    for (size_t guard = 0; info && guard <= bytecode_->classes.size(); ++guard) {
        if (const FunctionInfo* method = ownMethod(*info, methodName, upper))
            return {true, findFunctionExact(method->name)};
        last = info;
        info = info->parent.empty() ? nullptr : findClass(info->parent);
    }
    // A chain ending in a built-in class: its class record's methods.
    std::string_view root = last ? std::string_view(last->parent) : className;
    auto builtin = classes_.find(support::upperCase(root));
    if (builtin != classes_.end()) {
        if (upper.empty()) upper = support::upperCase(methodName);
        auto method = builtin->second->methods.find(upper);
        if (method != builtin->second->methods.end()) return {true, findFunctionExact(method->second.name)};
    }
    return {};
}

Program::MethodLookup Program::findParentMethod(std::string_view className, std::string_view methodName) const {
    const compiler::ClassInfo* info = findClass(className);
    if (!info || info->parent.empty()) return {};
    return findMethod(info->parent, methodName);
}

std::shared_ptr<const Program> linkProgram(compiler::Bytecode bytecode, const NativeTable* natives,
                                                               std::shared_ptr<const Program> host) {
    if (hasEmptyAnnouncements(bytecode)) {
        ownRecords(bytecode);
        dropEmptyAnnouncements(bytecode);
    }
    return linkProgram(std::make_shared<const compiler::Bytecode>(std::move(bytecode)), natives, std::move(host));
}

std::shared_ptr<const Program> linkProgram(std::shared_ptr<const compiler::Bytecode> bytecode,
                                           const NativeTable* natives, std::shared_ptr<const Program> host) {
    if (hasEmptyAnnouncements(*bytecode)) {
        compiler::Bytecode copy = *bytecode;
        ownRecords(copy);
        dropEmptyAnnouncements(copy);
        bytecode = std::make_shared<const compiler::Bytecode>(std::move(copy));
    }
    auto program = std::make_shared<Program>();
    program->bytecode_ = std::move(bytecode);
    program->natives_ = natives ? natives : &nativeTable();
    program->host_ = std::move(host);
    program->foldNames();
    program->fileStatics_ = program->findFunctionExact(compiler::kFileStaticsFunction);
    program->makeConstants();
    program->linkInstructions();
    program->fuseInstructions();
    program->registerClasses();
    program->linkParentCalls();
    return program;
}

void Program::foldNames() {
    // Functions by upper-cased name; the map's byte order makes the choice
    // among several case variants stable.
    for (const auto& [key, info] : bytecode_->functions) {
        if (info) foldedFunctions_.emplace(support::upperCase(key), info.get());
    }
}

void Program::shareWithOtherThreads() const {
    if (constantsShared_.load(std::memory_order_acquire)) return;
    for (const Value& constant : constants_) runtime::share(constant);
    constantsShared_.store(true, std::memory_order_release);
}

void Program::makeConstants() {
    const compiler::Bytecode& bc = *bytecode_;
    constants_.reserve(bc.constants.size());
    for (const compiler::Constant& constant : bc.constants) {
        constants_.push_back(runtime::newString(constant.str));
    }
}

// Per instruction, what can be resolved once: call targets, built-in
// entries, upper-cased names.
void Program::linkInstructions() {
    const compiler::Bytecode& bc = *bytecode_;
    links_.resize(bc.code.size());
    for (size_t i = 0; i < bc.code.size(); ++i) {
        const compiler::Instruction& in = bc.code[i];
        LinkedInstruction& link = links_[i];
        switch (in.op) {
        case Opcode::CALL_FUNC:
            link.function = findFunction(in.str);
            link.hostFunction = link.function || !host_ ? nullptr : host_->findFunctionExact(in.str);
            if (link.function) {
                int64_t locals = std::clamp<int64_t>(link.function->numLocals, 0, int64_t(kMaxTotalSlots) + 1);
                link.slotCount = uint32_t(locals);
                link.paramSlots = uint32_t(std::clamp<int64_t>(link.function->numParams, 0, locals));
            }
            break;
        case Opcode::NEW_CODEBLOCK:
            link.function = findFunctionExact(in.str);
            if (const compiler::FunctionInfo* fn = link.function; fn && fn->numLocals >= 1) {
                int64_t locals = std::min<int64_t>(fn->numLocals, int64_t(kMaxTotalSlots) + 1);
                link.slotCount = uint32_t(locals);
                link.paramSlots = uint32_t(std::clamp<int64_t>(fn->numParams - 1, 0, locals - 1));
                link.blockEntry = uint32_t(std::clamp<int64_t>(fn->offset, 0, int64_t(bc.code.size())));
            }
            break;
        case Opcode::CALL_NATIVE:
            link.upperName = support::upperCase(in.str);
            // A call that passes references never takes the run loop's
            // direct path (nor an intrinsic's): callNative makes it.
            if (in.arg == compiler::kPassesReferences) {
                link.referenceNative = natives_->find(link.upperName);
            } else {
                link.native = natives_->find(link.upperName);
            }
            break;
        case Opcode::CALL_METHOD:
            link.upperName = support::upperCase(in.str);
            link.anyValueMethod = answeredByAnyValue(link.upperName);
            link.methodSite = methodSiteCount_++;
            break;
        case Opcode::CALL_SUPER:
            // The method itself is found once the classes are known
            // (linkParentCalls). The site has a method cache entry as a
            // CALL_METHOD's: the parent's compiled method is entered as a
            // method call is (Program::execOps).
            link.upperName = support::upperCase(parentCallMethod(in));
            link.anyValueMethod = answeredByAnyValue(link.upperName);
            link.methodSite = methodSiteCount_++;
            break;
        case Opcode::GET_PROP:
        case Opcode::SET_PROP:
            link.upperName = support::upperCase(in.str);
            link.propSite = propSiteCount_++;
            break;
        case Opcode::NEW_INSTANCE:
            link.upperName = support::upperCase(in.str);
            break;
        default:
            break;
        }
    }
}

void Program::linkParentCalls() {
    const compiler::Bytecode& bc = *bytecode_;
    for (size_t i = 0; i < bc.code.size(); ++i) {
        const compiler::Instruction& in = bc.code[i];
        if (in.op != Opcode::CALL_SUPER || links_[i].anyValueMethod) continue;
        const std::string_view className = std::string_view(in.str).substr(0, in.str.find(':'));
        links_[i].function = findParentMethod(className, parentCallMethod(in)).function;
        // A compiled parent method is called as a method of the receiver's
        // class is: through CALL_METHOD's handler and its site, whose
        // entries resolve to this method for any receiver (fillMethodSite).
        // A macro's code holds no method, so never such a call.
        if (links_[i].function && !host_) execOps_[i] = uint8_t(Opcode::CALL_METHOD);
    }
}

// The program's classes under their names as written, then the listed
// built-in classes under their upper-cased names.
void Program::registerClasses() {
    const compiler::Bytecode& bc = *bytecode_;
    for (const auto& [key, info] : bc.classes)
        if (info) foldedClasses_.emplace(support::upperCase(key), info.get());
    for (const auto& [key, info] : bc.classes) {
        if (!info) continue;
        auto def = std::make_shared<runtime::ClassDef>();
        def->name = key;
        def->parent = info->parent;
        def->properties = info->properties;
        for (const auto& [methodName, method] : info->methods) {
            runtime::MethodDef m;
            m.name = methodName;
            m.className = key;
            if (method) {
                // The leading "self" is the receiver's slot, not a parameter.
                for (size_t p = 1; p < method->paramNames.size(); ++p) m.params.push_back({method->paramNames[p], {}});
            }
            def->methods.emplace(methodName, std::move(m));
        }
        // Instance template: own declarations first, then each ancestor's;
        // a parent chain that loops ends after visiting every class once.
        // Each property's nearest declaration decides its start: the typed
        // default, then the INIT value when its class's initializer gives one.
        std::unordered_set<std::string> seen;
        std::vector<Initializer> initializers;
        const compiler::ClassInfo* current = info.get();
        for (size_t guard = 0; current && guard <= bc.classes.size(); ++guard) {
            Initializer init;
            init.function = findFunctionExact(current->name + std::string(compiler::kClassInitializerSuffix));
            for (const auto& [property, type] : current->properties) {
                std::string upper = support::upperCase(property);
                if (!seen.insert(upper).second) continue;
                if (init.function) init.properties.push_back(upper);
                // Read by every VM that runs the program, whatever thread
                // made it.
                Value initial = runtime::defaultValueForType(type);
                runtime::share(initial);
                def->instanceProperties.emplace_back(std::move(upper), std::move(initial));
            }
            if (!init.properties.empty()) initializers.push_back(std::move(init));
            current = current->parent.empty() ? nullptr : findClass(current->parent);
        }
        def->indexProperties();
        if (!initializers.empty()) {
            std::reverse(initializers.begin(), initializers.end());
            initializers_.emplace(def.get(), std::move(initializers));
        }
        classes_[key] = std::move(def);
    }
    // The listed built-in classes, after the program's own (so a program
    // class keyed exactly "ERRORCLASS" is replaced).
    for (const auto& builtin : natives_->classes()) {
        if (builtin->record()) classes_[support::upperCase(builtin->entry().name)] = builtin->record();
    }
}

// ---------------------------------------------------------------------------
// VM
// ---------------------------------------------------------------------------

static_assert(runtime::Kind::Absent == runtime::Kind{0} && !runtime::isHeapKind(runtime::Kind{0}),
              "a zero-filled Value must be an absent value");

FrameStack::~FrameStack() {
    for (size_t i = made_; i-- > 0;) data_[i].~CallFrame();
    std::free(data_);
}

void CallFrame::resetMarked() {
    tryDepth = 0;
    tryCatches.clear();
    dynRestore.clear();
}

void FrameStack::makeRecord() {
    if (made_ == capacity_) {
        size_t capacity = std::max<size_t>(capacity_ * 2, 32);
        auto* memory = static_cast<CallFrame*>(std::malloc(capacity * sizeof(CallFrame)));
        if (!memory) throw std::bad_alloc();
        for (size_t i = 0; i < made_; ++i) {
            ::new (static_cast<void*>(memory + i)) CallFrame(std::move(data_[i]));
            data_[i].~CallFrame();
        }
        std::free(data_);
        data_ = memory;
        capacity_ = capacity;
    }
    ::new (static_cast<void*>(data_ + made_)) CallFrame();
    ++made_;
}

SlotStore::SlotStore() { grow(256); }

SlotStore::~SlotStore() {
    cut(0);
    std::free(data_);
}

void SlotStore::grow(size_t n) {
    // Never past the limit of all frames' slots (see fits).
    size_t capacity = std::max<size_t>(std::min<size_t>(capacity_ * 2, kMaxTotalSlots), n);
    void* memory = support::allocateOrFail(capacity * sizeof(Value));
    // A Value moves by its bytes: it holds no pointer to itself.
    if (capacity_ > 0) std::memcpy(memory, static_cast<const void*>(data_), capacity_ * sizeof(Value));
    Value* values = static_cast<Value*>(memory);
    for (size_t i = capacity_; i < capacity; ++i) ::new (static_cast<void*>(values + i)) Value();
    std::free(data_);
    data_ = values;
    capacity_ = capacity;
}

void SlotStore::cut(size_t n) {
    for (size_t i = n; i < size_; ++i) data_[i] = Value();
}

namespace {

constexpr size_t kStackBytes = kMaxStack * sizeof(Value);

// The operand stack a VM on this thread let go of, kept for the next VM the
// thread makes: a worker thread that runs request after request maps its
// pages once, and no unmapping (which every processor running the process
// pays for) follows each VM. A reused stack holds no counted reference
// anywhere, as a fresh one: every slot below the old top was cut to Nil,
// and every one above it held an inline value.
struct KeptStack {
    Value* stack = nullptr;
    ~KeptStack() { support::releasePages(stack, kStackBytes); }
};
thread_local KeptStack tKeptStack;

Value* newOperandStack() {
    if (Value* kept = std::exchange(tKeptStack.stack, nullptr)) return kept;
    return static_cast<Value*>(support::allocatePagesOrFail(kStackBytes));
}

}  // namespace

void Machine::StackDeleter::operator()(Value* p) const noexcept {
    // Every slot above the top holds an inline value, so no destructor has
    // anything to release. A VM unwound by an exception (memory ran out in
    // a worker) may have left pushed values above its last known top: its
    // stack is not kept.
    if (p && !tKeptStack.stack && std::uncaught_exceptions() == 0) {
        tKeptStack.stack = p;
        return;
    }
    support::releasePages(p, kStackBytes);
}

Machine::Machine(std::shared_ptr<const Program> program, bool uiEnabled)
    : program_(std::move(program)), stack_(newOperandStack()), uiEnabled_(uiEnabled), caches_(*program_) {
    ownJobs_ = JobGroup::make();
    // A VM made on a worker's thread stops with it.
    if ((control_ = currentWorkerControl())) control_->attach(*this);
}

Machine::CachesRoom::CachesRoom(const Program& program) { ::new (static_cast<void*>(bytes)) RunCaches(program); }

Machine::CachesRoom::~CachesRoom() { std::launder(reinterpret_cast<RunCaches*>(bytes))->~RunCaches(); }

const compiler::Bytecode& VM::bytecode() const { return self().program_->bytecode(); }
const NativeTable& VM::natives() const { return self().program_->natives(); }
const std::map<std::string, std::shared_ptr<const runtime::ClassDef>, std::less<>>& VM::classes() const {
    return self().program_->classes();
}
const Value Machine::kNilSlot{};

Value* Machine::fillPropSite(runtime::ObjectData& object, std::string_view name, PropSite& site) {
    uint32_t at = site.hint;
    Value* found = object.findPropHinted(name, at);
    site.hint = at;
    // A position among the layout's own properties holds for every object
    // of the layout; one past them (a property added to this object) does
    // not. A layout met now goes in front; the one met longest ago leaves.
    if (found && object.hasLayout() && at < object.layout->instanceProperties.size()) {
        std::move_backward(site.layouts, site.layouts + PropSite::kWays - 1, site.layouts + PropSite::kWays);
        std::move_backward(site.indexes, site.indexes + PropSite::kWays - 1, site.indexes + PropSite::kWays);
        site.layouts[0] = object.layout;
        site.indexes[0] = at;
    }
    return found;
}

Value VM::oneByteText(char byte) {
    auto& texts = self().oneByteTexts_;
    if (!texts) texts = std::make_unique<std::array<Value, 256>>();
    Value& kept = (*texts)[static_cast<unsigned char>(byte)];
    if (kept.isNil()) kept = runtime::newString(std::string_view(&byte, 1));
    return kept;
}

Machine::~Machine() {
    watchEngineTicks(false);
    if (control_) control_->detach(*this);
    // Background jobs started from this VM tell it when they end.
    waitJobs();
    // Drop everything but the captured cells first, so a block whose only
    // other holder was, say, an array in another variable becomes
    // collectable by the cycle cut below.
    cutStack(0);
    for (Value& v : slots_)
        if (!v.isCell()) v = Value();
    releaseCapturedCycles(0, slots_.size());
}

namespace {

// The frame records and slots a parked VM may keep room for (about 150 KiB
// and 1 MiB); a run that needed more gives its VM up.
constexpr size_t kParkedFrames = 1024;
constexpr size_t kParkedSlots = size_t(1) << 16;

}  // namespace

bool Machine::park() {
    if (control_) control_->detach(*this);
    control_ = nullptr;
    waitJobs();
    // As the destructor, then the members in the order of their destruction.
    cutStack(0);
    for (Value& v : slots_)
        if (!v.isCell()) v = Value();
    releaseCapturedCycles(0, slots_.size());
    slots_.resize(0);
    while (!frames_.empty()) frames_.pop_back();
    nestedLoops_ = 0;
    macroDepth_ = 0;
    for (auto& sites : caches().macroSites) sites = {};
    for (auto& cache : caches().macroCache) cache.clear();
    extensions_.clear();
    {
        std::lock_guard lock(stopMutex_);
        stopReason_.clear();
        if (attention_.exchange(0, std::memory_order_relaxed) & kStopAsked) {
            // What was stopped stays so: the next run starts afresh.
            stopSource_ = std::stop_source();
            ownJobs_ = JobGroup::make();
        }
    }
    jobHome_.reset();
    debugger_.reset();
    outWriter_ = nullptr;
    dbFactory_ = nullptr;
    // A large output's room is given back; a small one's is kept.
    if (output_.capacity() > (size_t(64) << 10)) std::string().swap(output_);
    output_.clear();
    uiProvider_.reset();
    currentAlias_.clear();
    errorBlock_ = Value();
    dbOpenFailure_ = nullptr;
    watchEngineTicks(false);
    dbEngine_.reset();
    dbOpenTried_ = false;
    areaSwitches_.clear();
    namedArgs_.clear();
    referenceCalls_.clear();
    referenceDepth_ = 0;
    dynEnv_.clear();
    // The remembered bindings pointed into the map just emptied.
    ++caches().dynEpoch;
    cycleScope_.end();
    return frames_.capacity() <= kParkedFrames && slots_.capacity() <= kParkedSlots;
}

void Machine::unpark() {
    cycleScope_.begin();
    startInstant_ = std::chrono::steady_clock::now();
    if ((control_ = currentWorkerControl())) control_->attach(*this);
}

std::unique_ptr<Machine> newVM(std::shared_ptr<const Program> program, bool uiEnabled) {
    return std::make_unique<Machine>(std::move(program), uiEnabled);
}

std::unique_ptr<Machine> newVM(compiler::Bytecode bytecode, bool uiEnabled) {
    return newVM(linkProgram(std::move(bytecode)), uiEnabled);
}

bool Machine::functionExists(std::string_view name) const {
    return program_->findFunctionExact(name) != nullptr || natives().find(support::upperCase(name)) != nullptr;
}

const compiler::FunctionInfo* VM::findFunction(std::string_view name) const {
    return self().program_->findFunction(name);
}

const compiler::FunctionInfo* VM::findEntryFunction(std::string_view name) const {
    return self().program_->findEntryFunction(name);
}

support::Status Machine::push(Value v) {
    if (stackTop_ >= kMaxStack) return stackOverflow();
    stack_[stackTop_++] = std::move(v);
    return {};
}

Value Machine::pop() {
    if (stackTop_ == 0) return Value();
    return std::move(stack_[--stackTop_]);
}

support::Error Machine::stackOverflow() {
    return support::Error("stack overflow: maximum stack size (" + std::to_string(kMaxStack) + ") exceeded");
}

const Value* VM::findDyn(std::string_view name) const {
    const auto& dynEnv = self().dynEnv_;
    auto it = dynEnv.find(name);
    return it == dynEnv.end() ? nullptr : &it->second;
}

void Machine::setDyn(std::string_view name, Value v) {
    auto it = dynEnv_.find(name);
    if (it != dynEnv_.end()) {
        if (it->second.isCell()) {
            it->second.asCell().set(std::move(v));
        } else {
            it->second = std::move(v);
        }
        return;
    }
    dynEnv_.emplace(std::string(name), std::move(v));
}

void Machine::openDBEngine() const {
    dbOpenTried_ = true;
    auto engine = dbFactory_();
    if (engine.ok()) {
        dbEngine_ = std::move(engine).value();
        if (dbEngine_) dbEngine_->stopWaitsWith(stopToken());
        watchEngineTicks(dbEngine_ != nullptr);
    } else if (dbOpenFailure_) {
        dbOpenFailure_(engine.error());
    }
}

Value* Machine::findDynBinding(const compiler::Instruction* in) {
    // Two sites that meet on one entry both stay: the one the entry held
    // moves to its neighbour, looked at here, and the new one takes the entry.
    const size_t index = RunCaches::dynSiteIndex(in);
    DynSite& site = caches().dynSites[index];
    DynSite& neighbour = caches().dynSites[index ^ 1];
    if (neighbour.site == in && neighbour.epoch == caches().dynEpoch) return neighbour.binding;
    auto it = dynEnv_.find(std::string_view(in->str));
    if (it == dynEnv_.end()) return nullptr;
    if (site.site != in) neighbour = site;
    site = {in, &it->second, caches().dynEpoch};
    return &it->second;
}

void Machine::restoreDyn(CallFrame& frame) {
    for (auto it = frame.dynRestore.rbegin(); it != frame.dynRestore.rend(); ++it) {
        if (it->had) {
            // The shadowed binding comes back as it was (a variable passed
            // by reference keeps its cell); the shadowing one is let go.
            if (auto found = dynEnv_.find(it->name); found != dynEnv_.end()) {
                found->second = std::move(it->prev);
            } else {
                dynEnv_.emplace(it->name, std::move(it->prev));
            }
        } else {
            auto found = dynEnv_.find(it->name);
            if (found != dynEnv_.end()) {
                dynEnv_.erase(found);
                ++caches().dynEpoch;
            }
        }
    }
    frame.dynRestore.clear();
}

void Machine::requestStop(std::string_view reason) {
    {
        std::lock_guard lock(stopMutex_);
        if (stopRequested()) return;
        stopReason_ = std::string(reason);
        attention_.fetch_or(kStopAsked, std::memory_order_release);
        stopWake_.notify_all();
    }
    // Waits inside built-ins end; then the workers this VM started stop
    // with it.
    stopSource_.request_stop();
    ownJobs_->stop(reason);
}

support::Error VM::stopError() const {
    const Machine& machine = self();
    std::lock_guard lock(machine.stopMutex_);
    return support::Error(machine.stopReason_);
}

bool VM::sleepUnlessStopped(std::chrono::milliseconds duration) {
    Machine& machine = self();
    machine.aboutToWait();
    std::unique_lock lock(machine.stopMutex_);
    return !machine.stopWake_.wait_for(lock, duration, [&machine] { return machine.stopRequested(); });
}

bool Machine::attend() {
    if (attention_.load(std::memory_order_relaxed) & kEngineAsked) {
        attention_.fetch_and(uint8_t(~kEngineAsked), std::memory_order_relaxed);
        if (dbEngine_) dbEngine_->tick();
    }
    return stopRequested();
}

void Machine::watchEngineTicks(bool on) const {
    if (on == engineWatched_) return;
    engineWatched_ = on;
    if (on) {
        watchEngine(attention_);
    } else {
        unwatchEngine(attention_);
    }
}

void Machine::setDBEngine(std::shared_ptr<DBEngine> engine) {
    dbEngine_ = std::move(engine);
    if (dbEngine_) dbEngine_->stopWaitsWith(stopToken());
    watchEngineTicks(dbEngine_ != nullptr);
}

void Machine::waitJobs() { ownJobs_->wait(); }

// The face's members the machine answers inline.
const std::shared_ptr<const Program>& VM::programPtr() const { return self().programPtr(); }
void VM::appendOutput(std::string_view text) { self().appendOutput(text); }
void VM::setOutputWriter(OutputWriter writer) { self().setOutputWriter(std::move(writer)); }
const OutputWriter& VM::outputWriter() const { return self().outputWriter(); }
std::chrono::steady_clock::time_point VM::startInstant() const { return self().startInstant(); }
UIProvider* VM::uiProvider() const { return self().uiProvider(); }
void VM::setUIProvider(std::shared_ptr<UIProvider> provider) { self().setUIProvider(std::move(provider)); }
DBEngine* VM::dbEngine() const { return self().dbEngine(); }
const DBFactory& VM::dbFactory() const { return self().dbFactory(); }
void VM::setDBFactory(DBFactory factory, std::function<void(const support::Error&)> onOpenFailure) {
    self().setDBFactory(std::move(factory), std::move(onOpenFailure));
}
const std::string& VM::currentAlias() const { return self().currentAlias(); }
void VM::setCurrentAlias(std::string alias) { self().setCurrentAlias(std::move(alias)); }
const FrameStack& VM::frames() const { return self().frames(); }
std::span<Value> VM::locals(const CallFrame& frame) { return self().locals(frame); }
int64_t VM::runningArgCount() const {
    const FrameStack& frames = self().frames();
    return frames.empty() ? 0 : frames.back().argCount;
}
std::optional<FrameMark> VM::runningFrame() const {
    const FrameStack& frames = self().frames();
    if (frames.empty()) return std::nullopt;
    const CallFrame& frame = frames.back();
    return FrameMark{frames.size() - 1, frame.function, frame.slotBase, std::string(frame.funcName)};
}
std::span<Value> VM::markedLocals(const FrameMark& mark) {
    const FrameStack& frames = self().frames();
    if (mark.depth >= frames.size()) return {};
    const CallFrame& frame = frames[mark.depth];
    if (frame.function != mark.function || frame.slotBase != mark.slotBase) return {};
    return self().locals(frame);
}
bool VM::stopRequested() const { return self().stopRequested(); }
void VM::aboutToWait() { self().aboutToWait(); }
std::stop_token VM::stopToken() const { return self().stopToken(); }
const std::shared_ptr<JobGroup>& VM::jobGroup() const { return self().jobGroup(); }
void VM::setJobGroup(std::shared_ptr<JobGroup> group) { self().setJobGroup(std::move(group)); }
const Value& VM::errorBlock() const { return self().errorBlock(); }
void VM::setErrorBlock(Value block) { self().setErrorBlock(std::move(block)); }
Debugger* VM::debugger() const { return self().debugger(); }
std::shared_ptr<void>& VM::extensionSlot(const void* tag) { return self().extensions_[tag]; }

}  // namespace morlac::vm
