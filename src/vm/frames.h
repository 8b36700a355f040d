// A VM's frames and their records: the frame of each running function or
// block, the handlers and PRIVATE bindings it holds, and the stores of the
// frames and of their slots, which the run loop fills and empties as calls
// come and go. Built-ins see them through the VM's face (vm/builtin.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/bytecode.h"
#include "runtime/containers.h"
#include "runtime/value.h"

namespace morlac::vm {

using runtime::Value;

class Program;
struct LinkedInstruction;

struct TryCatch {
    int64_t catchIP = 0;      // where execution resumes when the handler catches
    std::string catchVar;     // informational
    int64_t catchVarIdx = -1; // frame slot receiving the error object; -1 for none
    size_t stackBase = 0;     // catching cuts the operand stack back to this height
    size_t areaDepth = 0;     // alias forms open when it was installed; catching closes the later ones
};

// One binding a PRIVATE declaration shadowed, restored when its frame ends.
struct DynBinding {
    std::string name;
    bool had = false;
    Value prev;
};

// One named argument announced by NAMED_ARG. It is tied to the stack height
// at which its value will lie, not to a per-VM argument counter, so the call
// that owns it is the one whose arguments cover that height: calls made while
// the arguments of an outer call are being computed leave its records alone.
struct NamedArgInfo {
    std::string_view name;  // points into the instruction
    size_t stackHeight = 0;
};

struct CallFrame {
    // User-provided so that making a frame does not zero the whole record
    // before the member initialisers run (a call makes one per call).
    CallFrame() noexcept {}

    std::string_view funcName;  // points into the bytecode (or a static text)
    // The linked program whose code the frame runs: the VM's own, or a
    // macro's (whose frames and blocks keep it alive while they need it).
    const Program* prog = nullptr;
    const compiler::Instruction* code = nullptr;
    const LinkedInstruction* links = nullptr;  // parallel to code
    const uint8_t* ops = nullptr;              // parallel to code: what to dispatch
    size_t codeSize = 0;
    int64_t ip = 0;             // next instruction to fetch
    size_t slotBase = 0;        // first slot in the VM's slot store
    size_t slotCount = 0;
    size_t stackBase = 0;
    Value self = Value::absent();
    int64_t argCount = 0;
    int64_t tryDepth = 0;
    const compiler::FunctionInfo* function = nullptr;  // none for the main frame
    // The block a block's frame runs, for its captured variables. Its holder
    // (slot 0, or the built-in that called it) keeps it alive while the
    // frame runs.
    const runtime::BlockData* block = nullptr;
    // What the frame has taken on beyond a plain call (the marks below, set
    // by whatever gives it the matching record and kept until it ends), so
    // that a return and the record's reset test one byte for all of them.
    enum Mark : uint8_t {
        kPrivates = 1,  // dynRestore has bindings
        kHandlers = 2,  // a TRY/BEGIN SEQUENCE handler was installed
        // A macro's frame run by the loop that met the macro: what fails in
        // it gives Nil to that loop instead of raising.
        kMacro = 4,
    };
    uint8_t marks = 0;
    bool macro() const { return marks & kMacro; }
    // A block's frame whose parameter slots 1..Lent hold values lent by the
    // built-in that called it, uncounted: they are forgotten, not released,
    // when the frame ends (VM::forgetLent, which sets it back to 0).
    uint32_t lent = 0;
    std::vector<TryCatch> tryCatches;                  // innermost last
    std::vector<DynBinding> dynRestore;                // oldest first

    // Back to the state of a fresh record, keeping the lists' room: what
    // the frame held is released here. pushFrame sets every other field.
    __attribute__((always_inline)) void reset() {
        if (!self.isAbsent()) self = Value::absent();
        block = nullptr;
        if (__builtin_expect(marks != 0, 0)) {
            // A macro's frame has nothing more to reset.
            if (marks != kMacro) resetMarked();
            marks = 0;
        }
    }

private:
    // reset's part for a frame with other marks than kMacro.
    void resetMarked();
};

// The frames of a VM, innermost last. A record is made once per depth and
// reused by every later call that reaches that depth: a call fills its
// fields, a return resets it, neither constructs nor destroys one. Records
// move when the block grows, as a vector's elements do.
class FrameStack {
public:
    FrameStack() = default;
    ~FrameStack();
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    CallFrame& operator[](size_t i) { return data_[i]; }
    const CallFrame& operator[](size_t i) const { return data_[i]; }
    CallFrame& front() { return data_[0]; }
    const CallFrame& front() const { return data_[0]; }
    CallFrame& back() { return data_[size_ - 1]; }
    const CallFrame& back() const { return data_[size_ - 1]; }
    const CallFrame* begin() const { return data_; }
    const CallFrame* end() const { return data_ + size_; }

    // A reset record on top.
    __attribute__((always_inline)) CallFrame& push() {
        if (__builtin_expect(!hasRecord(), 0)) makeRecord();
        return pushMade();
    }
    // Whether a record made before waits above the frames in use: push
    // then makes none, and the frame is within the depth limit (records
    // are made only for frames that passed it).
    bool hasRecord() const { return size_ != made_; }
    // push when hasRecord.
    __attribute__((always_inline)) CallFrame& pushMade() { return data_[size_++]; }
    __attribute__((always_inline)) void pop_back() { data_[--size_].reset(); }

private:
    void makeRecord();

    CallFrame* data_ = nullptr;
    size_t size_ = 0;      // frames in use
    size_t made_ = 0;      // records constructed (in use or waiting)
    size_t capacity_ = 0;  // records the block holds
};

// The slots of all frames, one window per frame, in one block that doubles
// when a frame needs more room (frames find their slots by index, and the run
// loop reloads its pointer after every call). Every slot of the block beyond
// the windows in use holds Nil: a frame's window is ready once the size moves
// up, and a window given back is emptied to Nil as it goes.
class SlotStore {
public:
    SlotStore();
    ~SlotStore();
    SlotStore(const SlotStore&) = delete;
    SlotStore& operator=(const SlotStore&) = delete;

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    Value* data() { return data_; }
    const Value* data() const { return data_; }
    Value& operator[](size_t i) { return data_[i]; }
    const Value& operator[](size_t i) const { return data_[i]; }
    Value* begin() { return data_; }
    Value* end() { return data_ + size_; }

    // New slots hold Nil. n never passes kMaxTotalSlots (vm.h): every frame is
    // checked against it before it is made.
    __attribute__((always_inline)) void resize(size_t n) {
        if (n > capacity_) grow(n);
        if (n < size_) cut(n);
        size_ = n;
    }
    // The window of n more slots on top, all Nil.
    __attribute__((always_inline)) Value* open(size_t n) {
        if (__builtin_expect(!fits(n), 0)) grow(size_ + n);
        return openFitting(n);
    }
    // Whether n more slots fit in the block as it is: then open(n) does
    // not grow it, and the total stays within kMaxTotalSlots, which the
    // block never outgrows.
    bool fits(size_t n) const { return size_ + n <= capacity_; }
    // open when fits.
    __attribute__((always_inline)) Value* openFitting(size_t n) {
        Value* window = data_ + size_;
        size_ += n;
        return window;
    }
    // Gives back the slots from n up, which their owner has already set to
    // Nil.
    void emptied(size_t n) { size_ = n; }

private:
    void grow(size_t n);
    // Empties the slots [n, size_) to Nil, releasing what they hold.
    void cut(size_t n);

    Value* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace morlac::vm
