// The VM's private records and inline members: frame entry and exit, the
// stack's cut, the records of open alias forms and of named and
// by-reference arguments, and (through vm/run_caches.h) the run loop's
// caches. Included by the VM's own sources, not by built-ins, which see
// vm.h only.
#pragma once

#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vm/program.h"
#include "vm/run_caches.h"
#include "vm/vm.h"

namespace morlac::vm {

// ADD or SUB of two values that are not two numbers, worked out where they
// lie when the operators' answer takes no general step (vm/operators.cpp):
// the answer takes left's place, right is left Nil or an inline kind; false,
// with nothing changed, otherwise. The general operator and the run loop's
// handlers try it first.
bool arithmeticInPlace(compiler::Opcode op, runtime::Value& left, runtime::Value& right);

__attribute__((always_inline)) inline CallFrame& Machine::pushFrame(const Program& prog, const compiler::FunctionInfo* fn,
                                                               std::string_view funcName, size_t slotCount,
                                                               size_t stackBase, int64_t argCount) {
    const compiler::Bytecode& bc = prog.bytecode();
    size_t slotBase = slots_.size();
    slots_.open(slotCount);
    CallFrame& frame = frames_.push();
    frame.funcName = funcName;
    frame.prog = &prog;
    frame.code = bc.code.data();
    frame.links = prog.links().data();
    frame.ops = prog.execOps().data();
    frame.codeSize = bc.code.size();
    frame.ip = fn ? fn->offset : bc.mainOffset;
    frame.slotBase = slotBase;
    frame.slotCount = slotCount;
    frame.stackBase = stackBase;
    frame.argCount = argCount;
    frame.function = fn;
    return frame;
}

inline bool Machine::frameFits(size_t slots) const {
    return frames_.size() < kMaxFrames && slots_.size() + slots <= kMaxTotalSlots;
}

inline bool Machine::callFits(size_t slots) const { return frames_.hasRecord() && slots_.fits(slots); }

inline void Machine::forgetLent(CallFrame& frame) {
    Value* lent = slots_.data() + frame.slotBase + 1;
    for (uint32_t i = 0; i < frame.lent; ++i) std::memcpy(static_cast<void*>(lent + i), &kNilSlot, sizeof(Value));
    frame.lent = 0;
}

__attribute__((always_inline)) inline void Machine::dropSlotsFrom(size_t slotBase) {
    Value* const first = slots_.data() + slotBase;
    for (Value *held = first, *top = slots_.end(); held != top; ++held) {
        if (__builtin_expect(held->isHeap(), 0)) {
            dropHeldSlotsFrom(slotBase + size_t(held - first), slotBase);
            return;
        }
        // An inline kind: nothing to release. Nil goes in as one store of
        // its first word (the second keeps stale bits, as a moved-from Nil
        // does).
        const uint64_t nilHead = uint8_t(runtime::Kind::Nil);
        std::memcpy(static_cast<void*>(held), &nilHead, sizeof nilHead);
    }
    slots_.emptied(slotBase);
}

inline void Machine::cutStack(size_t height) {
    while (stackTop_ > height) stack_[--stackTop_] = Value();
}

inline void Machine::dropNamedArgsFrom(size_t base) {
    while (__builtin_expect(!namedArgs_.empty(), 0) && namedArgs_.back().stackHeight >= base) namedArgs_.pop_back();
}

inline bool Machine::passesReference(std::span<const Value> args) {
    for (const Value& arg : args)
        if (arg.isCell()) return true;
    return false;
}

// An alias form open: the VM's alias before it and the engine's area to
// switch back to.
struct Machine::AreaSwitch {
    enum class Engine : uint8_t { Untouched, Switched, Selected } engine = Engine::Untouched;
    std::string alias;      // the VM's current alias before the form
    std::string kept;       // Switched: the engine's area before the form ("" none)
    size_t frameDepth = 0;  // frames when the form was entered
};

// A built-in call running now that was passed references: where its
// arguments lie on the stack and, per argument, the reference it was
// passed as (a cell; Nil for a value).
struct Machine::ReferenceCall {
    const Value* args = nullptr;
    std::vector<Value> references;
};

template <typename Call>
inline support::Result<Value> Machine::withReferences(size_t base, size_t argc, Call&& call) {
    // The records stay when their calls end, so that the next call at the
    // same depth reuses the room of their lists.
    if (referenceDepth_ == referenceCalls_.size()) referenceCalls_.emplace_back();
    ReferenceCall& record = referenceCalls_[referenceDepth_++];
    record.args = stack_.get() + base;
    record.references.resize(argc);
    for (size_t i = 0; i < argc; ++i) {
        Value& arg = stack_[base + i];
        if (!arg.isCell()) continue;
        Value value = arg.asCell().get();
        record.references[i] = std::move(arg);
        arg = std::move(value);
    }
    // The record is emptied however the call ends (the calls it makes use
    // their own above it).
    struct Drop {
        Machine& vm;
        ~Drop() { vm.referenceCalls_[--vm.referenceDepth_].references.clear(); }
    } drop{*this};
    return call(std::span<const Value>(stack_.get() + base, argc));
}

}  // namespace morlac::vm
