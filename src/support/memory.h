// Hints to the kernel about how large buffers will be used.
#pragma once

#include <cstddef>

namespace morlac::support {

// Asks for transparent huge pages over the 2 MB-aligned part of a buffer that
// is about to be filled front to back: one page fault per 2 MB instead of one
// per 4 KB. A no-op where the hint does not exist.
void adviseHugePages(const void* data, size_t bytes);

}  // namespace morlac::support
