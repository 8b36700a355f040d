// A short, bounded busy wait: for a hand-over between two threads that is
// expected within microseconds, where putting the waiting thread to sleep
// and waking it again (a system call on each side, and on a virtual machine
// an interrupt between processors) costs more than watching for it.
// Callers spin only for a few tens of microseconds and only when little
// else is running, then sleep as usual, so an idle process uses no processor.
#pragma once

#include <chrono>

namespace morlac::support {

// Tells the processor this is a spin loop (eases the sibling hyperthread
// and the memory bus).
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Watches `ready` (a cheap test of an atomic) until it holds or `limit` has
// passed; whether it held.
template <typename Ready>
bool spinFor(std::chrono::nanoseconds limit, Ready&& ready) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            cpuRelax();
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
    }
}

}  // namespace morlac::support
