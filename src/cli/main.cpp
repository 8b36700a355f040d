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
// The bounds of the constants of the system's own modules and the few
// library constants a start reads, gathered by the same script; null when
// the link did not gather them.
extern "C" [[gnu::weak]] const char __morlac_startup_rodata_start[];
extern "C" [[gnu::weak]] const char __morlac_startup_rodata_end[];
// The bounds of the executable's writable data, .data and .bss (the link
// defines them).
extern "C" char __data_start[];
extern "C" char _end[];
// The executable's finaliser, which every exit runs: it lies on a page of
// its own past the rest of the code.
extern "C" void _fini();

namespace {

uintptr_t pageDown(uintptr_t address) { return address & ~uintptr_t(4095); }
uintptr_t pageUp(uintptr_t address) { return pageDown(address + 4095); }

void populate(uintptr_t from, uintptr_t to, int advice) {
    if (from != 0 && to > from) madvise(reinterpret_cast<void*>(from), to - from, advice);
}

// Maps in one call each the pages the start-up is sure to touch, instead of
// one page fault each. On a virtual machine a page fault costs many times a
// system call (tens of microseconds against one or two when the host is
// busy). Kernels before 5.14 refuse the advice, and the pages then fault in
// as they are touched, as before.
//
// Before the static initialisers of the linked libraries (the lowest
// priority a program may take): the code of the start-up path, which they
// begin, the constants of the system's own modules (the names and strings
// the registrars and the driver read, about 220 KB) and the executable's
// writable data (about 80 KB), whose variables the initialisers and the
// driver set all over it.
[[gnu::constructor(101)]] void mapStartupImage() {
    populate(pageDown(reinterpret_cast<uintptr_t>(__morlac_startup_text_start)),
             pageUp(reinterpret_cast<uintptr_t>(__morlac_startup_text_end)), MADV_POPULATE_READ);
    populate(pageDown(reinterpret_cast<uintptr_t>(__morlac_startup_rodata_start)),
             pageUp(reinterpret_cast<uintptr_t>(__morlac_startup_rodata_end)), MADV_POPULATE_READ);
    const auto finaliser = reinterpret_cast<uintptr_t>(&_fini);
    populate(pageDown(finaliser), pageDown(finaliser) + 4096, MADV_POPULATE_READ);
    populate(pageDown(reinterpret_cast<uintptr_t>(__data_start)), pageUp(reinterpret_cast<uintptr_t>(_end)),
             MADV_POPULATE_WRITE);
}

// In main: the rest of the heap the C library set up before it, which the
// built-in table, the compiled program and the VM fill.
void mapStartupHeap() {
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
    mapStartupHeap();
    return morlac::cli::runMain(std::vector<std::string>(argv, argv + argc));
}
