// The console writer (vm/process_state.h): program output held in a buffer
// of the process's own and written to standard output whole lines at a
// time, by a thread of the writer's own or by a thread that flushes.
//
// Not stdio's buffer: stdio writes its blocks wherever they end, in the
// middle of a line, and keeps the stream locked while a write waits for a
// reader, so a stop could neither end the process in time nor leave the
// output at a line's end. Here:
// - a write appends its text whole, under a lock held only for the copy;
// - the flusher writes what is held kHeldOutputDelay after it came, or at
//   once when a batch is full; a flush writes what is held itself. Neither
//   waits anywhere but in poll(), on the flusher's wake beside standard
//   output, so a stop reaches them whatever the reader does;
// - into a pipe each write ends at a line's end and holds at most PIPE_BUF
//   bytes, which the system writes whole or not at all; a longer line waits
//   until the pipe is empty and can hold it (grown when it cannot);
// - the flusher comes into being (flusherComing) before the first text is
//   held, so a stop right after the first line still finds it; it then
//   writes what was held before the stop for at most kStopGrace, and the
//   process ends by the signal. What could not be written by then is
//   dropped, whole lines.
// A terminal gets each text at once from the writing thread: nothing is
// held for it, and a stop ends the process at once.
#include "vm/process_state.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace morlac::vm {

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNever = Clock::time_point::max();

// Held bytes that wake the flusher at once, and the most held before a
// writer waits for the flusher to take them.
constexpr size_t kBatchBytes = size_t(64) << 10;
constexpr size_t kMostHeld = size_t(1) << 20;
// How long a stop lets the flusher write what was held before it.
constexpr std::chrono::seconds kStopGrace{1};
// How long a second stop waits for a write under way before it ends the
// process (a write to a file or a terminal may be cut by the end).
constexpr int kWriteUnderWayMs = 200;

// What the stop signals' handler reads and writes: lock-free atomics only.
struct StopState {
    std::atomic<int> wake{-1};               // the flusher's eventfd
    std::atomic<bool> flusherComing{false};  // the flusher runs, or is being started
    std::atomic<int> signal{0};              // the stop's signal; 0 before it
    std::atomic<int64_t> at{0};              // when it came (steady clock, ns)
    std::atomic<void (*)(int)> end{nullptr};
    std::atomic<bool> endNow{false};   // a second stop: no further write begins
    std::atomic<bool> writing{false};  // a write to standard output is under way
};
constinit StopState stopState;
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<void (*)(int)>::is_always_lock_free);

// How texts reach standard output, decided at the first write.
enum class Mode : uint8_t {
    Undecided,
    Held,     // held, and written by the flusher
    Through,  // written at once by the writing thread: a terminal, or no flusher could be had
};
std::atomic<Mode> mode{Mode::Undecided};
std::once_flag decided;

// The texts written and not yet written out. Made at the first write and
// never destroyed: the flusher outlives the process's exit.
struct Held {
    std::mutex mutex;  // what follows, up to `writer`
    // A batch was taken or written: room for writers, and flushes that
    // wait for their bytes.
    std::condition_variable drained;
    std::string pending;  // texts not yet taken into a batch
    uint64_t appended = 0;  // bytes of texts ever written
    uint64_t done = 0;      // ... of those written out or dropped
    bool stopping = false;  // the stop took what was pending
    // Held by the thread that writes to standard output: the flusher, or
    // one whose flush writes what is held itself rather than wait for the
    // flusher to be scheduled. It lets go between two writes once a stop
    // comes, leaving the batch under way here for the stop to finish.
    std::mutex writer;
    std::string batch;  // taken from pending, being written (under `writer`)
    size_t from = 0;    // ... out up to here
};
Held* held = nullptr;

// Set while this thread copies a text in under the lock: running out of
// memory there ends the process, whose flush must not wait for that lock.
thread_local bool tCopying = false;
struct Copying {
    Copying() { tCopying = true; }
    ~Copying() { tCopying = false; }
};

int64_t steadyNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);  // the steady clock's, and safe in a handler
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void wakeFlusher() {
    const uint64_t one = 1;
    ssize_t written = ::write(stopState.wake.load(std::memory_order_relaxed), &one, sizeof one);
    (void)written;  // a counter that is already set wakes the flusher all the same
}

void clearWake(int wake) {
    uint64_t count;
    ssize_t got = ::read(wake, &count, sizeof count);
    (void)got;
}

// The process is stopping: a writer waits for its end.
[[noreturn]] void waitForTheEnd() {
    for (;;) ::pause();
}

[[noreturn]] void endByStop(int signal) {
    if (void (*end)(int) = stopState.end.load()) end(signal);
    ::_exit(128 + signal);
}

// --- Writing to standard output ---------------------------------------------

// What standard output is, looked at before each batch (a server points
// it elsewhere while it serves).
enum class Kind : uint8_t {
    File,    // a regular file or a device that takes every write at once
    Pipe,    // writes of PIPE_BUF bytes or fewer land whole or not at all
    Stream,  // a terminal or a socket: whatever room there is
};

Kind outputKind() {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0) return Kind::File;
    if (S_ISFIFO(info.st_mode)) return Kind::Pipe;
    if (S_ISSOCK(info.st_mode) || (S_ISCHR(info.st_mode) && ::isatty(STDOUT_FILENO))) return Kind::Stream;
    return Kind::File;
}

// Written: the bytes are out; Ready: standard output takes a write now.
enum class Outcome : uint8_t { Written, Ready, Stopped, TimedOut, Failed };

struct Progress {
    size_t at;  // bytes of the batch out so far
    Outcome outcome;
};

int millisecondsUntil(Clock::time_point deadline) {
    if (deadline == kNever) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<int64_t>(left, 0, 1000));
}

// Waits until standard output takes a write (or has an error, which the
// write then meets), a stop comes (unless this is the stop's own writing)
// or the deadline passes.
Outcome awaitRoom(Clock::time_point deadline, bool stopping) {
    const int wake = stopState.wake.load(std::memory_order_relaxed);
    for (;;) {
        if (deadline != kNever && Clock::now() >= deadline) return Outcome::TimedOut;
        pollfd fds[2] = {{STDOUT_FILENO, POLLOUT, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(fds, stopping ? 1 : 2, millisecondsUntil(deadline));
        if (ready < 0 && errno != EINTR) return Outcome::Failed;
        if (!stopping && (fds[1].revents & POLLIN)) {
            // Left set at a stop, for every thread that waits.
            if (stopState.signal.load() != 0) return Outcome::Stopped;
            clearWake(wake);
        }
        if (fds[0].revents != 0) return Outcome::Ready;
    }
}

// One write, unless a second stop came; the handler waits (a while) for a
// write under way.
ssize_t writeOnce(const char* bytes, size_t size) {
    stopState.writing.store(true);
    if (stopState.endNow.load()) {
        stopState.writing.store(false);
        errno = ECANCELED;
        return -1;
    }
    const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
    stopState.writing.store(false);
    return n;
}

// Writes one piece whole, retrying what the system leaves (a terminal's or
// a socket's partial writes; a descriptor another process made
// non-blocking waits for room as awaitRoom does).
Outcome writePiece(const char* bytes, size_t size, Clock::time_point deadline, bool stopping) {
    while (size > 0) {
        const ssize_t n = writeOnce(bytes, size);
        if (n > 0) {
            bytes += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (Outcome room = awaitRoom(deadline, stopping); room != Outcome::Ready) return room;
            continue;
        }
        return errno == ECANCELED ? Outcome::Stopped : Outcome::Failed;
    }
    return Outcome::Written;
}

// A line longer than PIPE_BUF into a terminal or a socket, or into a pipe
// that cannot hold it whole: in pieces, as the reader takes them.
Outcome writeInParts(const char* bytes, size_t size, Clock::time_point deadline, bool stopping) {
    for (size_t at = 0; at < size; at += PIPE_BUF) {
        if (Outcome room = awaitRoom(deadline, stopping); room != Outcome::Ready) return room;
        const Outcome wrote = writePiece(bytes + at, std::min<size_t>(PIPE_BUF, size - at), deadline, stopping);
        if (wrote != Outcome::Written) return wrote;
    }
    return Outcome::Written;
}

// A line longer than PIPE_BUF into a pipe: one write once the pipe is
// empty and can hold it (grown when it is smaller), which then lands whole
// whatever the reader does next.
Outcome writeLongLine(const char* bytes, size_t size, Clock::time_point deadline, bool stopping) {
    int capacity = ::fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
    if (capacity >= 0 && size_t(capacity) < size && size <= size_t(INT_MAX))
        capacity = std::max(capacity, ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, int(size)));
    if (capacity < 0 || size_t(capacity) < size) return writeInParts(bytes, size, deadline, stopping);
    // No wait tells a pipe emptied: looked at every 2 ms.
    for (int unread = 0; ::ioctl(STDOUT_FILENO, FIONREAD, &unread) == 0 && unread > 0;) {
        if (!stopping && stopState.signal.load() != 0) return Outcome::Stopped;
        if (deadline != kNever && Clock::now() >= deadline) return Outcome::TimedOut;
        timespec pause{0, 2'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return writePiece(bytes, size, deadline, stopping);
}

// Writes the batch from `from` on, each write ending at a line's end (or at
// the batch's end, a text's end): until it is out, a stop comes (unless
// this is the stop's own writing), the deadline passes or a write fails.
Progress writeOut(const std::string& batch, size_t from, Clock::time_point deadline, bool stopping) {
    const Kind kind = outputKind();
    size_t at = from;
    while (at < batch.size()) {
        if (!stopping && stopState.signal.load() != 0) return {at, Outcome::Stopped};
        if (deadline != kNever && Clock::now() >= deadline) return {at, Outcome::TimedOut};
        const size_t left = batch.size() - at;
        if (kind == Kind::File) {
            const Outcome wrote = writePiece(batch.data() + at, left, deadline, stopping);
            return {wrote == Outcome::Written ? batch.size() : at, wrote};
        }
        // The whole lines that fit in PIPE_BUF bytes, or all that is left.
        size_t piece = left;
        if (left > PIPE_BUF) {
            const size_t feed = batch.rfind('\n', at + PIPE_BUF - 1);
            piece = feed == std::string::npos || feed < at ? 0 : feed + 1 - at;
        }
        Outcome wrote;
        if (piece > 0) {
            wrote = awaitRoom(deadline, stopping);
            if (wrote == Outcome::Ready) wrote = writePiece(batch.data() + at, piece, deadline, stopping);
        } else {
            // The next line alone is longer.
            const size_t feed = batch.find('\n', at);
            piece = (feed == std::string::npos ? batch.size() : feed + 1) - at;
            wrote = kind == Kind::Pipe ? writeLongLine(batch.data() + at, piece, deadline, stopping)
                                       : writeInParts(batch.data() + at, piece, deadline, stopping);
        }
        if (wrote != Outcome::Written) return {at, wrote};
        at += piece;
    }
    return {at, Outcome::Written};
}

// --- The flusher -----------------------------------------------------------

// With the writer's lock: writes the batch under way, then batches of what
// is pending, until `target` bytes of texts are out or nothing is left.
// False when a stop came first (the rest of the batch stays for the stop).
bool writeBatches(uint64_t target) {
    for (;;) {
        if (stopState.signal.load() != 0) return false;
        {
            std::lock_guard lock(held->mutex);
            if (held->batch.empty()) {
                if (held->done >= target || held->pending.empty()) return true;
                held->batch.swap(held->pending);
                held->drained.notify_all();
            }
        }
        // A failed write drops its batch, as stdio does.
        const Progress progress = writeOut(held->batch, held->from, kNever, false);
        if (progress.outcome == Outcome::Stopped) {
            held->from = progress.at;
            return false;
        }
        std::lock_guard lock(held->mutex);
        held->done += held->batch.size();
        // A room one long text grew goes back.
        if (held->batch.capacity() > 4 * kMostHeld) std::string().swap(held->batch);
        held->batch.clear();
        held->from = 0;
        held->drained.notify_all();
    }
}

// Waits for a lock at most until the deadline.
bool lockBy(std::mutex& mutex, Clock::time_point deadline) {
    while (!mutex.try_lock()) {
        if (Clock::now() >= deadline) return false;
        timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

// The stop: what was held before it goes out within the grace, then the
// process ends by the signal. The thread that writes lets the writer's
// lock go between two writes; the writers hold the other lock only for a
// copy.
[[noreturn]] void writeHeldAndEnd() {
    const int signal = stopState.signal.load();
    const Clock::time_point deadline =
        Clock::time_point(std::chrono::nanoseconds(stopState.at.load())) + kStopGrace;
    if (lockBy(held->writer, deadline)) {
        std::string rest;
        if (lockBy(held->mutex, deadline)) {
            held->stopping = true;
            rest.swap(held->pending);
            held->mutex.unlock();
        }
        if (writeOut(held->batch, held->from, deadline, true).outcome == Outcome::Written)
            (void)writeOut(rest, 0, deadline, true);
    }
    endByStop(signal);
}

void flushHeldOutput() {
    // The signals that stop the process reach this thread, whatever the
    // thread that made it blocked.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    const int wake = stopState.wake.load();
    // While a flush writes, the flusher looks again this often.
    constexpr int kBusyWriterMs = 5;
    Clock::time_point due = kNever;  // when what is held goes out
    for (;;) {
        if (stopState.signal.load() != 0) writeHeldAndEnd();
        uint64_t target = 0;
        {
            std::lock_guard lock(held->mutex);
            if (held->pending.empty()) {
                due = kNever;
            } else {
                const Clock::time_point now = Clock::now();
                if (due == kNever) due = now + kHeldOutputDelay;
                if (held->pending.size() >= kBatchBytes || now >= due) target = held->appended;
            }
        }
        int timeout = millisecondsUntil(due);
        if (target != 0) {
            if (held->writer.try_lock()) {
                (void)writeBatches(target);  // a stop is seen at the loop's top
                held->writer.unlock();
                due = kNever;
                continue;
            }
            timeout = kBusyWriterMs;
        }
        pollfd woken{wake, POLLIN, 0};
        if (::poll(&woken, 1, timeout) > 0 && stopState.signal.load() == 0) clearWake(wake);
    }
}

void flushAtExit() { consoleWriter().flush(); }

void decide() {
    if (::isatty(STDOUT_FILENO)) {
        mode.store(Mode::Through, std::memory_order_release);
        return;
    }
    held = new Held;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake >= 0) {
        stopState.wake.store(wake);
        // Before any text is held: a stop from now on leaves the end to
        // the flusher, which writes what was held first.
        stopState.flusherComing.store(true);
        try {
            std::thread(flushHeldOutput).detach();
            mode.store(Mode::Held, std::memory_order_release);
            std::atexit(flushAtExit);
            return;
        } catch (const std::system_error&) {
        }
        stopState.flusherComing.store(false);
    }
    mode.store(Mode::Through, std::memory_order_release);
    // A stop that came meanwhile counted on the flusher; nothing is held yet.
    if (int signal = stopState.signal.load()) endByStop(signal);
}

}  // namespace

size_t ConsoleWriter::write(std::string_view text) {
    // Once the process is stopping no thread writes again: what is held
    // goes out, and the process ends.
    if (__builtin_expect(stopState.signal.load(std::memory_order_relaxed) != 0, 0)) waitForTheEnd();
    Mode how = mode.load(std::memory_order_acquire);
    if (__builtin_expect(how == Mode::Undecided, 0)) {
        std::call_once(decided, decide);
        how = mode.load(std::memory_order_acquire);
    }
    if (how == Mode::Through) {
        static std::mutex through;
        std::lock_guard lock(through);
        // No stop waits for it: a stop ends the process at once.
        (void)writePiece(text.data(), text.size(), kNever, true);
        return text.size();
    }
    bool wake;
    {
        std::unique_lock lock(held->mutex);
        while (held->pending.size() >= kMostHeld && !held->stopping) held->drained.wait(lock);
        if (held->stopping) {
            lock.unlock();
            waitForTheEnd();
        }
        const size_t before = held->pending.size();
        {
            Copying copying;
            held->pending.append(text);
        }
        held->appended += text.size();
        // The first text held starts the flusher's delay; a full batch goes
        // out at once.
        wake = before == 0 || (before < kBatchBytes && held->pending.size() >= kBatchBytes);
    }
    if (wake) wakeFlusher();
    return text.size();
}

void ConsoleWriter::flush() {
    std::fflush(stdout);
    if (tCopying || mode.load(std::memory_order_acquire) != Mode::Held) return;
    uint64_t target;
    {
        std::lock_guard lock(held->mutex);
        target = held->appended;
        if (held->done >= target) return;
    }
    // Written here rather than handed to the flusher, which a loaded
    // machine may take a while to run.
    std::unique_lock writer(held->writer);
    if (!writeBatches(target)) {
        writer.unlock();
        waitForTheEnd();
    }
    writer.unlock();
    // Its waits may have taken a wake meant for the flusher.
    std::unique_lock lock(held->mutex);
    if (!held->pending.empty()) wakeFlusher();
}

bool endAfterHeldOutput(int signal, void (*end)(int)) noexcept {
    if (!stopState.flusherComing.load()) return false;
    stopState.end.store(end);
    if (stopState.signal.load() == 0) stopState.at.store(steadyNanoseconds());
    int none = 0;
    if (!stopState.signal.compare_exchange_strong(none, signal)) {
        // A second stop ends the process at once, after a write under way.
        stopState.endNow.store(true);
        for (int waited = 0; stopState.writing.load() && waited < kWriteUnderWayMs; ++waited) {
            timespec pause{0, 1'000'000};
            ::nanosleep(&pause, nullptr);
        }
        return false;
    }
    wakeFlusher();
    return true;
}

ConsoleWriter& consoleWriter() {
    static ConsoleWriter writer;
    return writer;
}

}  // namespace morlac::vm
