// The return of freed memory to the system (see freed_memory.h): pieces of
// work tell a thread of its own when the allocator's free memory is worth
// giving back, and it gives it back once they have been quiet a while.
#include "support/freed_memory.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <pthread.h>

#if defined(__linux__)
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace morlac::support {

namespace {

using Clock = std::chrono::steady_clock;

// Fresh pages a thread may take before its work counts as large.
constexpr long kLargeBytes = long(64) << 20;
// Work shorter than this cannot have touched that much memory, and is not
// looked at further (the look at the thread's pages is a system call).
constexpr auto kLookAfter = std::chrono::milliseconds(1);
// Work this long may have reused freed pages worth giving back.
constexpr auto kLongWork = std::chrono::milliseconds(100);
// How long large or long work must stay away before the return, and the
// longest it waits for that once asked.
constexpr auto kQuiet = std::chrono::seconds(2);
constexpr auto kLongest = std::chrono::seconds(10);
// The returning thread's stack.
constexpr size_t kStackBytes = size_t(128) << 10;

// The thread that gives the memory back: started by the first large piece
// of work, asleep until a return is due, and never ended (the process may
// end while it sleeps). It touches no value of the program and needs
// little stack: a small one leaves the address space (which a limit may
// hold tight) to the work. Never destroyed, as the thread may outlive the
// process's static state.
class Returner {
public:
    static Returner& instance() {
        static Returner* const returner = new Returner;
        return *returner;
    }

    // Returns made so far.
    uint64_t returns() const { return returns_.load(std::memory_order_acquire); }

    bool due() const {
        std::lock_guard lock(mutex_);
        return due_.has_value();
    }

    // The next return comes kQuiet from now, unless asked again by then,
    // and kLongest after the first ask at the latest.
    void ask() {
        std::lock_guard lock(mutex_);
        // A thread that cannot be had now (no memory for its stack) is
        // tried again at the next ask; meanwhile nothing is given back.
        if (!started_ && !(started_ = start())) return;
        const Clock::time_point now = Clock::now();
        if (!due_) firstAsked_ = now;
        due_ = std::min(now + kQuiet, firstAsked_ + kLongest);
        wake_.notify_one();
    }

private:
    bool start() {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return false;
        pthread_t id;
        int status = pthread_attr_setstacksize(&attr, kStackBytes);
        if (status == 0) status = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        if (status == 0) status = pthread_create(&id, &attr, [](void* self) -> void* {
                static_cast<Returner*>(self)->run();
                return nullptr;
            }, this);
        pthread_attr_destroy(&attr);
        return status == 0;
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!due_) {
                wake_.wait(lock);
                continue;
            }
            if (Clock::now() < *due_) {
                wake_.wait_until(lock, *due_);
                continue;
            }
            due_.reset();
            lock.unlock();
#if defined(__linux__)
            malloc_trim(0);
#endif
            returns_.fetch_add(1, std::memory_order_acq_rel);
            lock.lock();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Clock::time_point> due_;  // none: no return asked
    Clock::time_point firstAsked_;         // the first ask since the last return
    bool started_ = false;
    std::atomic<uint64_t> returns_{0};
};

// The fresh pages this thread has taken, in bytes (its minor faults: the
// pages it touched first, in use or freed since); -1 where unknown.
long freshBytes() {
#if defined(__linux__) && defined(RUSAGE_THREAD)
    static const long pageBytes = sysconf(_SC_PAGESIZE);
    struct rusage usage;
    if (getrusage(RUSAGE_THREAD, &usage) == 0) return usage.ru_minflt * pageBytes;
#endif
    return -1;
}

}  // namespace

FreedMemoryWatch::FreedMemoryWatch() : began_(Clock::now()), returns_(Returner::instance().returns()) {}

void FreedMemoryWatch::ended() {
    const auto took = Clock::now() - began_;
    if (took < kLookAfter) return;
    // What this thread had taken at the end of its last large piece.
    thread_local long takenBefore = 0;
    Returner& returner = Returner::instance();
    const long taken = freshBytes();
    if (taken >= 0 && taken - takenBefore > kLargeBytes) {
        takenBefore = taken;
        return returner.ask();
    }
    if (took >= kLongWork && (returner.returns() != returns_ || returner.due())) returner.ask();
}

}  // namespace morlac::support
