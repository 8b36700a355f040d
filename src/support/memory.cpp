// Raw allocations and kernel memory hints.
#include "support/memory.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace morlac::support {

namespace {

// Every allocation goes through one retry loop: a null answer runs the installed new-handler and
// the request is made again. malloc, calloc and mmap differ only in the request they hand to it.
// Apart from that, a per-thread count of living FailingAlone objects answers
// outOfMemoryFailsAlone.
thread_local int tFailingAlone = 0;

template <typename Allocate>
void* allocateWithHandler(Allocate allocate) {
    for (;;) {
        if (void* memory = allocate()) return memory;
        // Read anew each round, since a handler may install another or remove itself.
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

void* allocateOrFail(size_t bytes) {
    // malloc(0) may return null, which the loop would take for failure.
    return allocateWithHandler([&] { return std::malloc(bytes == 0 ? 1 : bytes); });
}

void* allocateZeroedOrFail(size_t count, size_t size) {
    return allocateWithHandler([&] { return std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size); });
}

void* allocatePagesOrFail(size_t bytes) {
#if defined(__linux__)
    return allocateWithHandler([&]() -> void* {
        void* block = mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // MAP_FAILED is not null, so the loop needs it translated.
        return block == MAP_FAILED ? nullptr : block;
    });
#else
    // calloc may clear the block by hand here: correct, only not free.
    return allocateZeroedOrFail(1, bytes);
#endif
}

void releasePages(void* block, [[maybe_unused]] size_t bytes) noexcept {
    if (!block) return;
#if defined(__linux__)
    munmap(block, bytes == 0 ? 1 : bytes);
#else
    std::free(block);
#endif
}

void adviseHugePages([[maybe_unused]] const void* data, [[maybe_unused]] size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const auto address = reinterpret_cast<uintptr_t>(data);
    // Rounds inwards: 4 MB starting at 3 MB ends at 7 MB, so only 4 MB to 6 MB is advised.
    const uintptr_t begin = (address + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (address + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

FailingAlone::FailingAlone() { ++tFailingAlone; }
FailingAlone::~FailingAlone() { --tFailingAlone; }

bool outOfMemoryFailsAlone() { return tFailingAlone > 0; }

}  // namespace morlac::support
