// Raw allocations that fail as operator new does, and hints to the kernel
// about how large buffers will be used.
#pragma once

#include <cstddef>

namespace morlac::support {

// malloc and calloc for blocks released with free, failing as operator new
// does: while the block cannot be had, the new-handler runs (the driver's
// ends the process); without one, std::bad_alloc is thrown. Never null.
void* allocateOrFail(size_t bytes);
void* allocateZeroedOrFail(size_t count, size_t size);

// Asks for transparent huge pages over the 2 MB-aligned part of a buffer that
// is about to be filled front to back: one page fault per 2 MB instead of one
// per 4 KB. A no-op where the hint does not exist.
void adviseHugePages(const void* data, size_t bytes);

}  // namespace morlac::support
