// The allocator's settings and the process's ending when memory runs out
// (see out_of_memory.h).
#include "cli/out_of_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "support/memory.h"
#include "ui/module.h"

namespace morlac::cli {

namespace {

std::atomic<bool> ending{false};
thread_local bool tidying = false;
std::terminate_handler previousTerminate = nullptr;

[[noreturn]] void exitOutOfMemory() {
    if (!tidying) {
        // One thread tidies up and ends the process; any other that runs
        // out meanwhile waits for that end rather than cut it short.
        if (ending.exchange(true)) {
            for (;;) ::pause();
        }
        // Restoring the terminal may itself need memory and come back here:
        // then the same thread goes straight to the end.
        tidying = true;
        ui::restoreTerminal();
        std::fflush(stdout);
    }
    static constexpr char kMessage[] = "Error: out of memory\n";
    ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)written;
    // Other threads may still be running the program: no exit handlers and
    // no destructors of statics run under them.
    std::_Exit(1);
}

// An escaped std::bad_alloc is a lack of memory like any other; every other
// escaped exception keeps the usual abort.
[[noreturn]] void onTerminate() {
    if (std::exception_ptr escaped = std::current_exception()) {
        try {
            std::rethrow_exception(escaped);
        } catch (const std::bad_alloc&) {
            exitOutOfMemory();
        } catch (...) {
        }
    }
    if (previousTerminate) previousTerminate();
    std::abort();
}

// The new-handler: inside a worker's run (vm/workers.h) or other work that
// fails alone (support/memory.h) the lack of memory fails that work, as a
// std::bad_alloc it catches; anywhere else it ends the process.
void onOutOfMemory() {
    if (support::outOfMemoryFailsAlone()) throw std::bad_alloc();
    exitOutOfMemory();
}

}  // namespace

void tuneAllocator() {
    // Setting them also ends the C library's own adjustment of both, which
    // starts them at 128 KB.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void installOutOfMemoryExit() {
    std::set_new_handler(onOutOfMemory);
    std::terminate_handler previous = std::set_terminate(onTerminate);
    if (previous != onTerminate) previousTerminate = previous;
}

}  // namespace morlac::cli
