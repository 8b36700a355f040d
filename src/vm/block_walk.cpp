// Block walks (vm/block_walk.h): running one, and the frames of coroutine
// walks.
#include "vm/block_walk.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "vm/program.h"
#include "vm/vm_inline.h"

namespace morlac::vm {

using runtime::Value;

namespace {

// The frames of walks that ended on this thread, kept for the next walks: a
// built-in called in a loop walks again and again, each time with a frame of
// one of a few sizes.
class SpareFrames {
public:
    constexpr SpareFrames() = default;
    SpareFrames(const SpareFrames&) = delete;
    SpareFrames& operator=(const SpareFrames&) = delete;
    ~SpareFrames() {
        for (size_t i = 0; i < count_; ++i) ::operator delete(frames_[i].at, frames_[i].size);
    }

    void* take(size_t size) {
        for (size_t i = count_; i-- > 0;) {
            if (frames_[i].size != size) continue;
            void* at = frames_[i].at;
            frames_[i] = frames_[--count_];
            return at;
        }
        return ::operator new(size);
    }
    void give(void* at, size_t size) {
        if (count_ == kKept) {
            ::operator delete(at, size);
            return;
        }
        frames_[count_++] = {at, size};
    }

private:
    static constexpr size_t kKept = 4;
    struct Frame {
        void* at = nullptr;
        size_t size = 0;
    };
    Frame frames_[kKept] = {};
    size_t count_ = 0;
};

thread_local SpareFrames tSpareFrames;

}  // namespace

void* VM::BlockWalk::promise_type::operator new(std::size_t size) { return tSpareFrames.take(size); }

void VM::BlockWalk::promise_type::operator delete(void* frame, std::size_t size) { tSpareFrames.give(frame, size); }

// A block's code lies between the jump over it and the NEW_CODEBLOCK that
// jump lands on, or that follows the method's LOAD_SELF STORE_LOCAL 0 it
// lands on (blocks nested in it included). Any other shape is taken as
// writing.
bool Machine::writesNoSlot(const Program& prog, const compiler::FunctionInfo& fn) {
    using compiler::Opcode;
    const std::vector<compiler::Instruction>& code = prog.bytecode().code;
    if (fn.offset < 1 || uint64_t(fn.offset) > code.size()) return false;
    const compiler::Instruction& over = code[size_t(fn.offset - 1)];
    if (over.op != Opcode::JUMP || over.arg < fn.offset || uint64_t(over.arg) >= code.size()) return false;
    size_t made = size_t(over.arg);
    if (made + 2 < code.size() && code[made].op == Opcode::LOAD_SELF && code[made + 1].op == Opcode::STORE_LOCAL &&
        code[made + 1].arg == 0)
        made += 2;
    if (code[made].op != Opcode::NEW_CODEBLOCK || code[made].str != fn.name) return false;
    for (size_t at = size_t(fn.offset); at < size_t(over.arg); ++at) {
        const compiler::Instruction& in = code[at];
        switch (in.op) {
            case Opcode::STORE_LOCAL:
            case Opcode::REF_LOCAL:
                return false;
            case Opcode::TRY_BEGIN:
                if (in.arg2 >= 0) return false;
                break;
            case Opcode::NEW_CODEBLOCK: {
                // A capture boxes the slot it takes.
                const compiler::FunctionInfo* inner = prog.links()[at].function;
                if (!inner) return false;
                for (const compiler::UpvalDesc& desc : inner->upvals)
                    if (desc.kind == compiler::UpvalDesc::FromSlot) return false;
                break;
            }
            default:
                break;
        }
    }
    return true;
}

// The parameters (from slot 1 up, all Nil) of a walk's frame take the
// arguments of the evaluation it asks: false when an element walk's array
// has no element at its position (the frame is left as it was).
__attribute__((always_inline)) inline bool Machine::takeWalkArgs(BlockWalk& walk, CallFrame& frame) {
    const PreparedBlock& block = walk.block_;
    Value* params = slots_.data() + frame.slotBase + 1;
    if (walk.array_) {
        // The element is read straight into its parameter.
        const runtime::ArrayData& array = walk.array_->asArray();
        const size_t index = size_t(walk.at_ - 1);
        if (__builtin_expect(array.isShared(), 0)) {
            Value element;
            if (!array.get(index, element)) return false;
            if (block.params > 0) ::new (static_cast<void*>(params)) Value(std::move(element));
        } else {
            if (index >= array.elements.size()) return false;
            if (block.params > 0) ::new (static_cast<void*>(params)) Value(array.elements[index]);
        }
        if (block.params > 1) ::new (static_cast<void*>(params + 1)) Value(Value::number(double(walk.at_)));
        frame.argCount = 2;
        return true;
    }
    const BlockWalk::promise_type& asked = walk.walk_.promise();
    const size_t passed = std::min<size_t>(asked.argc, block.params);
    frame.argCount = int64_t(asked.argc);
    if (block.lends) {
        for (size_t i = 0; i < passed; ++i)
            std::memcpy(static_cast<void*>(params + i), static_cast<const void*>(asked.lent[i]), sizeof(Value));
        frame.lent = uint32_t(passed);
    } else {
        for (size_t i = 0; i < passed; ++i) ::new (static_cast<void*>(params + i)) Value(*asked.lent[i]);
    }
    return true;
}

support::Status VM::evalWalk(const Value& block, BlockWalk& walk) {
    Machine& machine = self();
    walk.block_ = MORLAC_TRY(machine.prepareBlock(block));
    walk.block_.lends = Machine::writesNoSlot(*walk.block_.prog, *walk.block_.fn);
    return machine.runWalk(walk);
}

support::Result<int64_t> VM::evalElements(const Value& block, const Value& array, int64_t first, int64_t last,
                                          bool untilTrue) {
    Machine& machine = self();
    BlockWalk walk(array, first, last, untilTrue);
    walk.block_ = MORLAC_TRY(machine.prepareBlock(block));
    MORLAC_TRY(machine.runWalk(walk));
    return walk.found_;
}

support::Status Machine::runWalk(BlockWalk& walk) {
    if (!walk.start()) return {};
    const PreparedBlock& block = walk.block_;
    if (!frameFits(block.slotCount)) MORLAC_TRY(checkCallDepth(block.slotCount));
    size_t depth = frames_.size();
    if (!enterWalkFrame(walk)) return {};
    return enterNested(depth, &walk);
}

const Machine::PreparedBlock& Machine::walkBlock(const BlockWalk& walk) { return walk.block_; }

bool Machine::enterWalkFrame(BlockWalk& walk) {
    CallFrame& frame = pushPrepared(walk.block_, 2);
    if (takeWalkArgs(walk, frame)) return true;
    const size_t slotBase = frame.slotBase;
    frames_.pop_back();
    slots_.emptied(slotBase);
    return false;
}

// The run loop's half, out of its function (which inlines no more of it).
bool Machine::resumeWalk(BlockWalk& walk, CallFrame* frame) {
    Value& answer = stack_[--stackTop_];
    const bool yes = answer.isTruthy();
    if (answer.isHeap()) answer = Value();
    if (!frame) return walk.resume(yes);
    // The frame's window is emptied to Nil in place: lent parameters are
    // forgotten, and the block that took them writes no slot, so they are
    // all it left. Otherwise numbers and logicals need nothing released,
    // and a captured variable's cell takes the general drop, which cuts the
    // block cycles first.
    const bool lent = frame->lent != 0;
    if (lent) forgetLent(*frame);
    frame->lent = 0;
    const size_t slotBase = frame->slotBase;
    const size_t slotCount = frame->slotCount;
    if (!lent) {
        Value* window = slots_.data() + slotBase;
        for (size_t i = 0; i < slotCount; ++i) {
            Value& held = window[i];
            if (__builtin_expect(held.isHeap(), 0)) {
                if (held.isCell()) {
                    // Leaves the store where it is: its room is not given up.
                    dropHeldSlotsFrom(slotBase + i, slotBase);
                    slots_.open(slotCount);
                    break;
                }
                held = Value();
                continue;
            }
            std::memcpy(static_cast<void*>(&held), &kNilSlot, sizeof(Value));
        }
    }
    dropNamedArgsFrom(frame->stackBase);
    if (walk.resume(yes)) {
        frame->tryDepth = 0;
        if (takeWalkArgs(walk, *frame)) return true;
    }
    frames_.pop_back();
    slots_.emptied(slotBase);
    return false;
}

}  // namespace morlac::vm
