// Calls of compiled functions, built-ins, methods and code blocks; named
// arguments; returns; object creation.
#include <algorithm>

#include "support/unicode.h"
#include "vm/vm.h"
#include "vm/vm_inline.h"

namespace morlac::vm {

using compiler::FunctionInfo;
using runtime::Value;

namespace {

// The record type a non-object receiver is reported with.
std::string_view recordTypeName(const Value& v) {
    switch (v.kind()) {
    case runtime::Kind::Absent:
    case runtime::Kind::Nil: return "*advplrt.NilValue";
    case runtime::Kind::Number: return "*advplrt.NumberValue";
    case runtime::Kind::String: return "*advplrt.StringValue";
    case runtime::Kind::Logical: return "*advplrt.BoolValue";
    case runtime::Kind::Date: return "*advplrt.DateValue";
    case runtime::Kind::Array: return "*advplrt.ArrayValue";
    case runtime::Kind::Block: return "*advplrt.CodeBlockValue";
    case runtime::Kind::Error: return "*advplrt.ErrorValue";
    case runtime::Kind::Object: return "*advplrt.ObjectValue";
    case runtime::Kind::Cell: return "*advplrt.Cell";
    }
    return "*advplrt.Value";
}

}  // namespace

// ---------------------------------------------------------------------------
// By-reference arguments of built-ins
// ---------------------------------------------------------------------------

const Value* VM::argumentReference(const Value* argument) const {
    const Machine& machine = self();
    for (size_t depth = machine.referenceDepth_; depth > 0; --depth) {
        const Machine::ReferenceCall& call = machine.referenceCalls_[depth - 1];
        if (argument < call.args || argument >= call.args + call.references.size()) continue;
        const Value& reference = call.references[size_t(argument - call.args)];
        return reference.isCell() ? &reference : nullptr;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Entering compiled code
// ---------------------------------------------------------------------------

support::Status Machine::enterCompiled(const Program& prog, const FunctionInfo& fn, std::string_view funcName,
                                  size_t argsBase, int64_t argc, size_t stackBase, size_t firstSlot,
                                  Value* slot0, const Value* self) {
    size_t slotCount = fn.numLocals > 0 ? size_t(fn.numLocals) : 0;
    if (stopsAtCheck()) return stopError();
    MORLAC_TRY(checkCallDepth(slotCount));
    size_t given = argc > 0 ? size_t(argc) : 0;
    size_t paramSlots = fn.numParams > int64_t(firstSlot) ? size_t(fn.numParams) - firstSlot : 0;

    // Named arguments of this call are the records at or above argsBase.
    std::vector<Value> reordered;
    bool named = !namedArgs_.empty() && namedArgs_.back().stackHeight >= argsBase;
    if (named) {
        size_t first = namedArgs_.size();
        while (first > 0 && namedArgs_[first - 1].stackHeight >= argsBase) --first;
        std::span<const std::string> params(fn.paramNames);
        if (firstSlot > 0 && !params.empty()) params = params.subspan(1);
        if (!params.empty()) {
            std::vector<std::string> upperParams;
            upperParams.reserve(params.size());
            for (const std::string& p : params) upperParams.push_back(support::upperCase(p));
            reordered.assign(params.size(), Value());
            size_t positional = 0;
            for (size_t i = 0; i < given; ++i) {
                // The latest record for this position names it.
                const NamedArgInfo* record = nullptr;
                for (size_t r = first; r < namedArgs_.size(); ++r)
                    if (namedArgs_[r].stackHeight == argsBase + i) record = &namedArgs_[r];
                Value& arg = stack_[argsBase + i];
                if (record) {
                    std::string upperName = support::upperCase(record->name);
                    for (size_t p = 0; p < upperParams.size(); ++p) {
                        if (upperParams[p] == upperName) {
                            reordered[p] = std::move(arg);
                            break;
                        }
                    }
                } else if (positional < reordered.size()) {
                    reordered[positional++] = std::move(arg);
                }
            }
        } else {
            named = false;
        }
    }
    dropNamedArgsFrom(stackBase);

    // A method's receiver is held once, by the frame's self: slot 0 (named "self", which
    // no compiled code addresses as a local) stays empty, which spares the
    // call a count on the receiver. Otherwise self is copied before slot 0 is
    // moved out, since they may be one value.
    const bool receiverIsSelf = self && self == slot0;
    Value selfValue = receiverIsSelf ? std::move(*self) : self ? *self : Value::absent();
    Value receiver = slot0 && !receiverIsSelf ? std::move(*slot0) : Value();
    CallFrame& frame = pushFrame(prog, &fn, funcName, slotCount, stackBase, argc);
    if (firstSlot > 0 && slotCount > 0) {
        slot(frame, 0) = std::move(receiver);
        // The block's record is on the heap: the pointer survives the slot
        // store growing.
        if (slot(frame, 0).isBlock()) frame.block = &slot(frame, 0).asBlock();
    }
    frame.self = std::move(selfValue);
    if (named) {
        for (size_t i = 0; i < reordered.size() && i < paramSlots && firstSlot + i < slotCount; ++i)
            slot(frame, firstSlot + i) = std::move(reordered[i]);
    } else {
        for (size_t i = 0; i < given && i < paramSlots && firstSlot + i < slotCount; ++i)
            slot(frame, firstSlot + i) = std::move(stack_[argsBase + i]);
    }
    cutStack(stackBase);
    return {};
}

void Machine::doReturn(Value result) {
    popFrame();
    // The frame's stack base is at or below the current height, so this
    // push always has room.
    if (stackTop_ < kMaxStack) stack_[stackTop_++] = std::move(result);
}

// ---------------------------------------------------------------------------
// Call instructions
// ---------------------------------------------------------------------------

support::Status Machine::callFunc(const compiler::Instruction& in, const LinkedInstruction& link) {
    size_t base = MORLAC_TRY(argumentBase(in.arg2));
    const Program& prog = frames_.empty() ? *program_ : *frames_.back().prog;
    if (!link.function) {
        // A macro's call of a function of the program it runs in.
        if (link.hostFunction && prog.host())
            return enterCompiled(*prog.host(), *link.hostFunction, in.str, base, in.arg2, base, 0, nullptr, nullptr);
        dropNamedArgsFrom(base);
        return support::Error("function " + in.str + " not found");
    }
    return enterCompiled(prog, *link.function, in.str, base, in.arg2, base, 0, nullptr, nullptr);
}

support::Status Machine::callNative(const compiler::Instruction& in, const LinkedInstruction& link) {
    size_t base = MORLAC_TRY(argumentBase(in.arg2));
    dropNamedArgsFrom(base);
    const bool references = in.arg == compiler::kPassesReferences;
    const NativeEntry* native = references ? link.referenceNative : link.native;
    if (!native) return support::Error("unknown function: " + in.str);
    // The arguments stay on the stack while the built-in runs, so anything it
    // evaluates on this VM works above them.
    std::span<const Value> args(stack_.get() + base, stackTop_ - base);
    auto run = [&](Args values) { return invokeNative(*native, *this, values); };
    support::Result<Value> result = references ? withReferences(base, args.size(), run) : run(args);
    cutStack(base);
    if (stopsAtCheck()) return stopError();
    if (!result.ok()) return result.error();
    return push(std::move(result.value()));
}

support::Status Machine::callMethod(std::string_view name, std::string_view upperName, int64_t argc) {
    if (argc < 0) argc = 0;
    size_t receiverIndex = MORLAC_TRY(argumentBase(argc + 1));
    Value receiver = stack_[receiverIndex];
    if (receiver.isAbsent()) {
        dropNamedArgsFrom(receiverIndex);
        return support::Error("cannot call method " + std::string(name) + " on nil value");
    }

    // Methods every value answers, whatever its class.
    if (answeredByAnyValue(upperName)) {
        Value result;
        if (upperName == "EQUALS") {
            result = Value::logical(argc > 0 && receiver.equals(stack_[receiverIndex + 1]));
        } else if (upperName == "ISTRUE" || upperName == "ISTRUTHY") {
            result = Value::logical(receiver.isTruthy());
        } else if (upperName == "TYPE") {
            result = runtime::newString(receiver.type());
        } else {
            result = runtime::newString(receiver.string());
        }
        cutStack(receiverIndex);
        dropNamedArgsFrom(receiverIndex);
        return push(std::move(result));
    }

    if (receiver.isObject()) {
        Program::MethodLookup lookup = program_->findMethod(receiver.asObject().className(), name);
        if (lookup.found && lookup.function) {
            return enterCompiled(*program_, *lookup.function, lookup.function->name, receiverIndex + 1, argc,
                                 receiverIndex, 1, &receiver, &receiver);
        }
        dropNamedArgsFrom(receiverIndex);
        return callNativeMethod(receiver, name, upperName, receiverIndex, argc);
    }

    dropNamedArgsFrom(receiverIndex);
    return support::Error("cannot call method " + std::string(name) + " on non-object (type " +
                          std::string(recordTypeName(receiver)) + ")");
}

support::Status Machine::callMethodAt(const compiler::Instruction& in, const LinkedInstruction& link) {
    if (stopsAtCheck()) return stopError();
    int64_t argc = in.arg2;
    // A CALL_SUPER dispatched as a method call (Program::linkParentCalls):
    // its site holds the parent's method for a receiver that is an object.
    const bool parentCall = in.op == compiler::Opcode::CALL_SUPER;
    if (parentCall && (argc < 0 || stackTop_ <= size_t(argc) || !stack_[stackTop_ - size_t(argc) - 1].isObject()))
        return callParentMethod(in, link);
    if (!link.anyValueMethod && argc >= 0 && stackTop_ > size_t(argc)) {
        size_t receiverIndex = stackTop_ - size_t(argc) - 1;
        const Value& receiver = stack_[receiverIndex];
        const runtime::ObjectData* object = receiver.isObject() ? &receiver.asObject() : nullptr;
        // The site's cache is keyed by the receiver's class: its record, or
        // for objects of a built-in class the registered class.
        const void* classKey = !object ? nullptr
                               : object->classDef ? static_cast<const void*>(object->classDef.get())
                                               : object->nativeClass;
        if (classKey) {
            const MethodSite& entry = methodSiteFor(link.methodSite, *object, classKey, in, link);
            const FunctionInfo* fn = entry.function;
            if (fn && (namedArgs_.empty() || namedArgs_.back().stackHeight < receiverIndex) &&
                frameFits(entry.slotCount)) {
                // The common case inline: the receiver moves into self (slot 0
                // stays empty, as in enterCompiled).
                CallFrame& frame = pushFrame(*program_, fn, fn->name, entry.slotCount, receiverIndex, argc);
                Value* slots = slots_.data() + frame.slotBase;
                for (size_t i = 0; i < entry.moved; ++i) slots[1 + i] = std::move(stack_[receiverIndex + 1 + i]);
                frame.self = std::move(stack_[receiverIndex]);
                // Everything from the receiver up was moved out (moved-from
                // values hold nothing) unless extra arguments stayed behind.
                if (entry.moved == size_t(argc)) {
                    stackTop_ = receiverIndex;
                } else {
                    cutStack(receiverIndex);
                }
                return {};
            }
            if (fn) {
                Value* self = &stack_[receiverIndex];
                return enterCompiled(*program_, *fn, fn->name, receiverIndex + 1, argc, receiverIndex, 1, self, self);
            }
            if (entry.native) {
                dropNamedArgsFrom(receiverIndex);
                return callBuiltinMethod(entry.native, receiverIndex, argc);
            }
        }
    }
    if (parentCall) return callParentMethod(in, link);
    return callMethod(in.str, link.upperName, argc);
}

support::Status Machine::callParentMethod(const compiler::Instruction& in, const LinkedInstruction& link) {
    const int64_t argc = in.arg2 > 0 ? in.arg2 : 0;
    const size_t receiverIndex = MORLAC_TRY(argumentBase(argc + 1));
    Value* self = &stack_[receiverIndex];
    if (link.function && self->isObject())
        return enterCompiled(*program_, *link.function, link.function->name, receiverIndex + 1, argc, receiverIndex, 1,
                             self, self);
    const std::string_view name = parentCallMethod(in);
    // The parent's chain has no compiled method of that name: a built-in
    // class's, when it ends in one. Never the receiver's own class, whose
    // method may be the one calling.
    if (self->isObject() && !link.anyValueMethod) {
        dropNamedArgsFrom(receiverIndex);
        return callNativeMethod(Value(*self), name, link.upperName, receiverIndex, argc);
    }
    // The methods every value answers, and the errors of a receiver that is
    // no object.
    return callMethod(name, link.upperName, argc);
}

const Machine::MethodSite& Machine::methodSiteFor(uint32_t site, const runtime::ObjectData& object, const void* classKey,
                                        const compiler::Instruction& in, const LinkedInstruction& link) {
    constexpr size_t kMethodWays = RunCaches::kMethodWays;
    MethodSite* ways = &caches().methodSites[size_t(site) * kMethodWays];
    size_t at = 0;
    while (at < kMethodWays && ways[at].cls != classKey && ways[at].cls) ++at;
    if (at < kMethodWays && ways[at].cls == classKey) return ways[at];
    // The way that gives room: the first empty one, else the last.
    if (at == kMethodWays) {
        at = kMethodWays - 1;
        caches().evictedMethods.insert_or_assign({site, ways[at].cls}, ways[at]);
    }
    MethodSite entry;
    auto kept = caches().evictedMethods.find({site, classKey});
    if (kept != caches().evictedMethods.end()) {
        entry = kept->second;
    } else {
        fillMethodSite(entry, object, classKey, in, link);
    }
    // Met last, so in front.
    std::move_backward(ways, ways + at, ways + at + 1);
    ways[0] = entry;
    return ways[0];
}

void Machine::fillMethodSite(MethodSite& entry, const runtime::ObjectData& object, const void* classKey,
                        const compiler::Instruction& in, const LinkedInstruction& link) {
    // A parent's method (CALL_SUPER) is the one linked for the site,
    // whatever the receiver's class.
    Program::MethodLookup lookup = in.op == compiler::Opcode::CALL_SUPER
                                       ? Program::MethodLookup{link.function != nullptr, link.function}
                                       : program_->findMethod(object.className(), in.str);
    entry = MethodSite{};
    entry.cls = classKey;
    entry.function = lookup.found ? lookup.function : nullptr;
    if (const FunctionInfo* fn = entry.function) {
        // What entering the method takes, worked out once: the slots (beyond
        // kMaxTotalSlots when it asks for more than a frame may hold, which
        // frameFits refuses), the arguments that fill parameters (slot 0 is
        // self's and stays empty) and the first instruction.
        entry.slotCount = uint32_t(std::clamp<int64_t>(fn->numLocals, 0, int64_t(kMaxTotalSlots) + 1));
        size_t params = fn->numParams > 1 ? size_t(fn->numParams) - 1 : 0;
        size_t argc = in.arg2 > 0 ? size_t(in.arg2) : 0;
        entry.moved = uint32_t(std::min({argc, params, entry.slotCount > 0 ? size_t(entry.slotCount) - 1 : 0}));
        const int64_t codeSize = int64_t(program_->bytecode().code.size());
        entry.entry = uint32_t(fn->offset >= 0 && fn->offset < codeSize ? fn->offset : codeSize);
        if (object.classDef.get() == classKey) entry.compiled = object.classDef.get();
    } else if (object.nativeClass) {
        entry.native = static_cast<const BuiltinClass*>(object.nativeClass)->method(link.upperName);
    }
}

support::Status Machine::callNativeMethod(const Value& receiver, std::string_view name, std::string_view upperName,
                                     size_t receiverIndex, int64_t argc) {
    const runtime::ObjectData& object = receiver.asObject();
    const BuiltinClass* cls = object.nativeClass ? static_cast<const BuiltinClass*>(object.nativeClass)
                                                 : program_->natives().findClass(object.className());
    MethodFn method = cls ? cls->method(upperName) : nullptr;
    if (!method && cls && cls->entry().unknownMethod) {
        std::span<const Value> args(stack_.get() + receiverIndex + 1, size_t(argc));
        const UnknownMethodFn unknown = cls->entry().unknownMethod;
        auto run = [&](Args values) { return unknown(*this, stack_[receiverIndex], upperName, values); };
        support::Result<Value> result =
            passesReference(args) ? withReferences(receiverIndex + 1, args.size(), run) : run(args);
        cutStack(receiverIndex);
        if (!result.ok()) return result.error();
        return push(std::move(result.value()));
    }
    if (!method) {
        cutStack(receiverIndex);
        // A class with methods of its own names itself; any other object
        // is named by its class name.
        if (cls && !cls->entry().methods.empty())
            return support::Error("unknown method " + std::string(upperName) + " on " + std::string(cls->entry().name));
        return support::Error("unknown method " + std::string(name) + " on object " + object.className());
    }
    return callBuiltinMethod(method, receiverIndex, argc);
}

support::Status Machine::callBuiltinMethod(MethodFn method, size_t receiverIndex, int64_t argc) {
    // The receiver and the arguments stay on the stack while the method
    // runs, as a built-in's arguments do.
    std::span<const Value> args(stack_.get() + receiverIndex + 1, size_t(argc));
    auto run = [&](Args values) { return method(*this, stack_[receiverIndex], values); };
    support::Result<Value> result = passesReference(args) ? withReferences(receiverIndex + 1, args.size(), run) : run(args);
    cutStack(receiverIndex);
    if (stopsAtCheck()) return stopError();
    if (!result.ok()) return result.error();
    return push(std::move(result.value()));
}

support::Status Machine::evalCodeBlock(int64_t argc) {
    if (argc < 0) argc = 0;
    size_t blockIndex = MORLAC_TRY(argumentBase(argc + 1));
    dropNamedArgsFrom(blockIndex);
    Value block = stack_[blockIndex];
    if (!block.isBlock()) {
        // NOTE: a value that is not a block evaluates to Nil, so the
        // instructions that follow still find a result on the stack.
        cutStack(blockIndex);
        return push(Value());
    }
    const Program* prog = nullptr;
    support::Result<const FunctionInfo*> fn = blockFunction(block.asBlock(), prog);
    if (!fn.ok()) {
        cutStack(blockIndex);
        return fn.error();
    }
    return enterCompiled(*prog, **fn, (*fn)->name, blockIndex + 1, argc, blockIndex, 1, &block, nullptr);
}

support::Result<const FunctionInfo*> Machine::blockFunction(const runtime::BlockData& block, const Program*& prog) const {
    // A block made by a macro runs the macro's code, which it keeps alive.
    prog = block.owner ? static_cast<const Program*>(block.owner.get()) : program_.get();
    if (block.function) return block.function;
    const FunctionInfo* fn = prog->findFunctionExact(block.funcName);
    if (!fn) return support::Error("codeblock function " + block.funcName + " not found");
    return fn;
}

support::Status Machine::newInstance(std::string_view name, std::string_view upperName, int64_t argc) {
    size_t base = MORLAC_TRY(argumentBase(argc));
    cutStack(base);
    dropNamedArgsFrom(base);

    const auto& classTable = program_->classes();
    auto found = classTable.find(name);
    if (found != classTable.end()) {
        Value object = runtime::newObject(name, found->second);
        // The class's own declarations and its ancestors', typed defaults,
        // then the INIT values.
        object.asObject().startClassProps(*found->second);
        for (const Program::Initializer& init : program_->initializers(found->second.get())) {
            Value values = MORLAC_TRY(runInitializer(*init.function, object));
            if (!values.isObject()) continue;
            for (const std::string& property : init.properties)
                if (const Value* v = values.asObject().getProp(property)) object.asObject().setProp(property, *v);
        }
        return push(std::move(object));
    }
    if (const BuiltinClass* builtin = program_->natives().findCreatable(upperName)) return push(builtin->newObject());
    return support::Error("unknown class: " + std::string(name));
}

support::Result<Value> Machine::runInitializer(const FunctionInfo& fn, const Value& object) {
    size_t slotCount = fn.numLocals > 0 ? size_t(fn.numLocals) : 0;
    MORLAC_TRY(checkCallDepth(slotCount));
    size_t depth = frames_.size();
    CallFrame& frame = pushFrame(*program_, &fn, fn.name, slotCount, stackTop_, 0);
    frame.self = object;
    return runNested(depth);
}

}  // namespace morlac::vm
