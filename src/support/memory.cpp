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

template <typename Allocate>
void* allocateWithHandler(Allocate allocate) {
    for (;;) {
        if (void* memory = allocate()) return memory;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

void* allocateOrFail(size_t bytes) {
    return allocateWithHandler([&] { return std::malloc(bytes == 0 ? 1 : bytes); });
}

void* allocateZeroedOrFail(size_t count, size_t size) {
    return allocateWithHandler([&] { return std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size); });
}

void adviseHugePages([[maybe_unused]] const void* data, [[maybe_unused]] size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const auto address = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (address + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (address + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace morlac::support
