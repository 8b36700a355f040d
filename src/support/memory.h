// Raw allocations that fail as operator new does, work that fails alone
// when memory runs out, and hints to the kernel about how large buffers will
// be used.
#pragma once

#include <cstddef>

namespace morlac::support {

// malloc and calloc for blocks released with free, failing as operator new
// does: while the block cannot be had, the new-handler runs (the driver's
// ends the process); without one, std::bad_alloc is thrown. Never null.
void* allocateOrFail(size_t bytes);
void* allocateZeroedOrFail(size_t count, size_t size);

// A zero-filled block of whole pages straight from the kernel, failing as
// allocateOrFail does: a page costs nothing until it is first touched, so a
// large buffer that is mostly never reached (an operand stack) is not paid
// for at start. Released only with releasePages and the same size.
void* allocatePagesOrFail(size_t bytes);
void releasePages(void* block, size_t bytes) noexcept;

// Asks for transparent huge pages over the 2 MB-aligned part of a buffer that
// is about to be filled front to back: one page fault per 2 MB instead of one
// per 4 KB. A no-op where the hint does not exist.
void adviseHugePages(const void* data, size_t bytes);

// While one lives on a thread, running out of memory there fails the work
// at hand rather than the process: the driver's new-handler throws
// std::bad_alloc, which that work catches (anywhere else the handler ends
// the process). They nest.
class FailingAlone {
public:
    FailingAlone();
    ~FailingAlone();
    FailingAlone(const FailingAlone&) = delete;
    FailingAlone& operator=(const FailingAlone&) = delete;
};

// Whether a FailingAlone lives on this thread.
bool outOfMemoryFailsAlone();

}  // namespace morlac::support
