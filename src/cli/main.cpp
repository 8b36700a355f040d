// Process entry: hands the arguments to the driver.
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

#include "cli/driver.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// The bounds of the code every start-up runs (src/cli/startup_order.ld);
// null when the link did not gather it.
extern "C" [[gnu::weak]] const char __morlac_startup_text_start[];
extern "C" [[gnu::weak]] const char __morlac_startup_text_end[];

namespace {

uintptr_t pageDown(uintptr_t address) { return address & ~uintptr_t(4095); }
uintptr_t pageUp(uintptr_t address) { return pageDown(address + 4095); }

// Maps in one call the pages the start-up is sure to touch, instead of one
// page fault each: the code of its path and the rest of the heap the C
// library set up before main, which the built-in table, the compiled
// program and the VM fill. On a virtual machine a page fault costs many
// times a system call (tens of microseconds against one or two when the
// host is busy). Kernels before 5.14 refuse the advice, and the pages then
// fault in as they are touched, as before.
void mapStartupPages() {
    uintptr_t codeFrom = pageDown(reinterpret_cast<uintptr_t>(__morlac_startup_text_start));
    uintptr_t codeTo = pageUp(reinterpret_cast<uintptr_t>(__morlac_startup_text_end));
    if (codeFrom != 0 && codeTo > codeFrom) madvise(reinterpret_cast<void*>(codeFrom), codeTo - codeFrom, MADV_POPULATE_READ);
    void* probe = std::malloc(1);
    uintptr_t from = pageUp(reinterpret_cast<uintptr_t>(probe));
    auto top = reinterpret_cast<uintptr_t>(sbrk(0));
    // Only when the block came from the heap's top (not from a mapping of
    // its own) and the heap still has room above it.
    if (top != uintptr_t(-1) && from < top && top - from <= (uintptr_t(1) << 20))
        madvise(reinterpret_cast<void*>(from), top - from, MADV_POPULATE_WRITE);
    std::free(probe);
}

}  // namespace

int main(int argc, char** argv) {
    mapStartupPages();
    return morlac::cli::runMain(std::vector<std::string>(argv, argv + argc));
}
