// Process-wide VM state: console writer, trace switch, start-up values.
#include "vm/process_state.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace morlac::vm {

namespace {

struct StartValues {
    std::chrono::system_clock::time_point start = std::chrono::system_clock::now();
    bool trace = [] {
        const char* env = std::getenv("ZELVO_VM_DEBUG");
        return env != nullptr && env[0] != '\0';
    }();
    bool noFusion = [] {
        const char* env = std::getenv("ZELVO_VM_NO_FUSION");
        return env != nullptr && env[0] != '\0';
    }();
    // The start instant in hexadecimal, written without stdio: the printf
    // machinery is several pages of the C library that a start would fault in
    // for this one number.
    std::string instance = [this] {
        auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
        char buffer[32];
        auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned long long>(nanos), 16);
        return std::string(buffer, written.ptr);
    }();
};

const StartValues& startValues() {
    static const StartValues values;
    return values;
}

// The thread that flushes what stdio holds: asleep until a write finds
// nothing waiting, then it flushes kHeldOutputDelay later (lines written
// meanwhile go out with the first), and asleep again. A stop signal wakes
// it too. Plain atomics only: the signal handler and the exit of the
// process (which does not wait for the thread) read them at any moment.
struct HeldOutput {
    std::once_flag started;
    int wake = -1;                          // eventfd, written by the writes and the handler
    std::atomic<bool> held{false};          // written since the last flush
    std::atomic<bool> watching{false};      // the thread waits for wakes
    std::atomic<bool> everyWrite{false};    // no thread could be had: each write is flushed
    std::atomic<int> stopSignal{0};
    std::atomic<void (*)(int)> end{nullptr};
};
constinit HeldOutput heldOutput;
static_assert(std::atomic<void (*)(int)>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void wakeFlusher() {
    const uint64_t one = 1;
    ssize_t written = ::write(heldOutput.wake, &one, sizeof one);
    (void)written;  // a counter that is already set wakes the thread all the same
}

// The stop: what is held goes out, then the process ends by the signal.
[[noreturn]] void endAfterFlush(int signal) {
    void (*end)(int) = heldOutput.end.load();
    // A reader that has stopped reading (a pager left open) must not keep
    // the process from ending.
    try {
        std::thread([signal, end] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            end(signal);
        }).detach();
    } catch (const std::system_error&) {
    }
    // Held to the end: what other threads write from now on would go out
    // as a block of stdio's, perhaps a line cut short.
    ::flockfile(stdout);
    ::fflush_unlocked(stdout);
    end(signal);
    ::_exit(128 + signal);
}

void flushHeldOutput() {
    // The signals that stop the process reach this thread, whatever the
    // thread that made it blocked.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    heldOutput.watching.store(true);
    using Clock = std::chrono::steady_clock;
    // When what stdio holds is flushed; kNothingHeld while nothing is.
    constexpr Clock::time_point kNothingHeld = Clock::time_point::max();
    Clock::time_point due = kNothingHeld;
    for (;;) {
        int timeout = -1;
        if (due != kNothingHeld) {
            timeout = int(std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count());
            if (timeout <= 0) {
                // Cleared first: a write after it wakes the thread again.
                heldOutput.held.store(false);
                std::fflush(stdout);
                due = kNothingHeld;
                continue;
            }
        }
        pollfd wake{heldOutput.wake, POLLIN, 0};
        if (::poll(&wake, 1, timeout) > 0) {
            uint64_t count;
            ssize_t got = ::read(heldOutput.wake, &count, sizeof count);
            (void)got;
        }
        if (int signal = heldOutput.stopSignal.load()) endAfterFlush(signal);
        if (due == kNothingHeld && heldOutput.held.load()) due = Clock::now() + kHeldOutputDelay;
    }
}

void startFlusher() {
    heldOutput.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (heldOutput.wake >= 0) {
        try {
            std::thread(flushHeldOutput).detach();
            return;
        } catch (const std::system_error&) {
        }
    }
    heldOutput.everyWrite.store(true);
}

}  // namespace

size_t ConsoleWriter::write(std::string_view text) {
    // Once the process is stopping, no thread writes again: writers that
    // kept taking stdio's lock could keep the flush from it past its grace,
    // and the process would end with a block of stdio's cut mid-line.
    if (__builtin_expect(heldOutput.stopSignal.load(std::memory_order_relaxed) != 0, 0)) {
        for (;;) ::pause();
    }
    const size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    // After the text is in: a flush that clears the mark before this reads
    // it also writes the text, and one that clears it later sees it set.
    if (!heldOutput.held.load(std::memory_order_relaxed) && !heldOutput.held.exchange(true)) {
        std::call_once(heldOutput.started, startFlusher);
        if (heldOutput.everyWrite.load(std::memory_order_relaxed)) {
            heldOutput.held.store(false);
            std::fflush(stdout);
        } else {
            wakeFlusher();
        }
    }
    return written;
}

void ConsoleWriter::flush() { std::fflush(stdout); }

bool endAfterHeldOutput(int signal, void (*end)(int)) noexcept {
    if (!heldOutput.watching.load()) return false;
    heldOutput.end.store(end);
    int none = 0;
    if (!heldOutput.stopSignal.compare_exchange_strong(none, signal)) return false;
    wakeFlusher();
    return true;
}

ConsoleWriter& consoleWriter() {
    static ConsoleWriter writer;
    return writer;
}

bool traceEnabled() { return startValues().trace; }

bool fusionSwitchedOff() { return startValues().noFusion; }

void traceLine(std::string_view text) {
    // Keep program output and trace lines in the order they were made.
    std::fflush(stdout);
    std::string line = "[VM] ";
    line.append(text);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::chrono::system_clock::time_point processStartTime() { return startValues().start; }

const std::string& instanceId() { return startValues().instance; }

void initProcessState() { (void)startValues(); }

}  // namespace morlac::vm
