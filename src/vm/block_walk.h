// Block walks: a built-in that evaluates one block again and again (ASCAN,
// AEVAL, ASORT). The block runs in one nested run of the loop: when it
// returns, the loop hands its answer to the walk (VM::resumeWalk), which
// readies the next evaluation's arguments, and the same frame evaluates the
// block again at once, without leaving the loop; the walk's end ends the
// loop. A walk runs no program code itself.
//
// The block given (element, position) over a stretch of an array is
// VM::evalElements. Any other walk is a coroutine, straight code that asks
// for each evaluation with co_await and goes on with whether the block
// answered true:
//
//     VM::BlockWalk sortWalk(std::vector<Value>& items) {
//         ...
//         if (co_await vm::lend(items[i], items[j])) ...
//     }
//     ...
//     VM::BlockWalk sort = sortWalk(items);
//     MORLAC_TRY(vm.evalWalk(block, sort));
#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "runtime/value.h"
#include "vm/builtin.h"

namespace morlac::vm {

class VM::BlockWalk {
public:
    struct promise_type {
        // The arguments of the evaluation asked: values the walk keeps alive
        // and in place until the answer, lent to the parameters of a block
        // that only reads them and copied into those of any other.
        const runtime::Value* lent[2] = {};
        uint32_t argc = 0;
        bool answer = false;  // whether the block answered it true

        BlockWalk get_return_object() { return BlockWalk(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() { throw; }
        // A walk's frame is made once per built-in call: the frames of walks
        // that ended are kept for the next ones on the thread.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size);
    };

    BlockWalk(BlockWalk&& other) noexcept : walk_(std::exchange(other.walk_, {})) {}
    BlockWalk& operator=(BlockWalk&&) = delete;
    ~BlockWalk() {
        if (walk_) walk_.destroy();
    }

    // Answers the evaluation a coroutine walk left unanswered (the block
    // failed on it) and every later one with answer, without evaluating the
    // block, until the walk ends: for a walk that must finish its work (a
    // sort whose items would otherwise stay scattered).
    void answerRest(bool answer) {
        while (!walk_.done()) resume(answer);
    }

private:
    friend class VM;
    friend class Machine;
    explicit BlockWalk(std::coroutine_handle<promise_type> walk) : walk_(walk) {}
    // A walk of an array's elements (VM::evalElements), which the VM runs
    // itself: (element, position) for each position from first to last
    // while the array still has it; with untilTrue it stops at the first
    // position answered true, found.
    BlockWalk(const runtime::Value& array, int64_t first, int64_t last, bool untilTrue)
        : array_(&array), at_(first), last_(last), untilTrue_(untilTrue) {}

    // Runs the walk to its first evaluation: false when it asks none.
    bool start() {
        if (array_) return at_ <= last_;
        walk_.resume();
        return !walk_.done();
    }
    // Hands the walk the block's answer: true when it asks another
    // evaluation, false when it has ended. An element walk also ends when
    // the array has no element at its position (VM::takeWalkArgs).
    bool resume(bool answer) {
        if (array_) {
            if (answer && untilTrue_) {
                found_ = at_;
                return false;
            }
            return ++at_ <= last_;
        }
        walk_.promise().answer = answer;
        walk_.resume();
        return !walk_.done();
    }

    std::coroutine_handle<promise_type> walk_;
    // An element walk's state.
    const runtime::Value* array_ = nullptr;
    int64_t at_ = 0, last_ = 0, found_ = 0;
    bool untilTrue_ = false;
    PreparedBlock block_;  // what the VM prepared
};

// The block evaluated on (a, b) where they lie: the walk keeps them alive
// and in place, and reached by nothing else, until the answer. co_await
// gives whether the block answered true.
inline auto lend(const runtime::Value& a, const runtime::Value& b) {
    class Lending {
    public:
        Lending(const runtime::Value& a, const runtime::Value& b) : args_{&a, &b} {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<VM::BlockWalk::promise_type> walk) noexcept {
            walk_ = &walk.promise();
            walk_->lent[0] = args_[0];
            walk_->lent[1] = args_[1];
            walk_->argc = 2;
        }
        bool await_resume() const noexcept { return walk_->answer; }

    private:
        const runtime::Value* args_[2];
        VM::BlockWalk::promise_type* walk_ = nullptr;
    };
    return Lending(a, b);
}

}  // namespace morlac::vm
