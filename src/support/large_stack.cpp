// Running a task on a large stack of its own: a stack switch on the calling
// thread where the system offers one, a thread with a chosen stack size
// otherwise (std::thread offers no such setting).
#include "support/large_stack.h"

#include <algorithm>
#include <exception>

#include <pthread.h>

// The sanitizers keep their own books per stack and warn about (or mistake)
// a stack switched by hand: their builds take the thread.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define MORLAC_SWITCH_STACKS 1
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace morlac::support {
namespace {

void* trampoline(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

bool runOnThread(const std::function<void()>& task, size_t stackBytes) {
    pthread_attr_t attr;
    pthread_t thread;
    bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                   pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&task)) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_join(thread, nullptr);
    return started;
}

#if defined(MORLAC_SWITCH_STACKS)

// A switch in progress: the task, the context to return to and what the
// task threw, which is thrown again on the caller's stack (an exception
// cannot unwind across the switch).
struct Switch {
    const std::function<void()>* task;
    ucontext_t caller;
    std::exception_ptr failure;
};

// makecontext passes only int arguments: the entry finds its switch here,
// set by the same thread just before it switches.
thread_local Switch* switchStarting = nullptr;

void enterSwitchedStack() {
    Switch* current = switchStarting;
    try {
        (*current->task)();
    } catch (...) {
        current->failure = std::current_exception();
    }
    // Returning resumes the caller through uc_link.
}

// The pages at the top of a new stack that every task writes (the switch's
// own frame, the front end's first calls, the loader's register save when a
// library function is first called there), mapped in with one call instead
// of a page fault each. Kernels before 5.14 refuse the advice, and the
// pages then fault in as they are touched.
constexpr size_t kTopPages = 4;

// A new thread costs a clone, a stack mapping and, for its allocations, a
// second malloc arena whose pages are all fresh; the switch costs a mapping
// whose pages are touched only as deep as the task goes.
bool runOnSwitchedStack(const std::function<void()>& task, size_t stackBytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t usable = (stackBytes + page - 1) / page * page;
    const size_t mapped = usable + page;  // the lowest page guards against overflow
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                      -1, 0);
    if (base == MAP_FAILED) return false;
    const size_t top = std::min(kTopPages * page, usable);
    madvise(static_cast<char*>(base) + mapped - top, top, MADV_POPULATE_WRITE);
    Switch current{&task, {}, nullptr};
    ucontext_t context;
    bool switched = mprotect(base, page, PROT_NONE) == 0 && getcontext(&context) == 0;
    if (switched) {
        context.uc_stack.ss_sp = static_cast<char*>(base) + page;
        context.uc_stack.ss_size = usable;
        context.uc_link = &current.caller;
        makecontext(&context, enterSwitchedStack, 0);
        switchStarting = &current;
        switched = swapcontext(&current.caller, &context) == 0;
    }
    munmap(base, mapped);
    if (current.failure) std::rethrow_exception(current.failure);
    return switched;
}

#endif

}  // namespace

void runWithLargeStack(const std::function<void()>& task, size_t stackBytes) {
#if defined(MORLAC_SWITCH_STACKS)
    if (runOnSwitchedStack(task, stackBytes)) return;
#endif
    if (!runOnThread(task, stackBytes)) task();
}

}  // namespace morlac::support
