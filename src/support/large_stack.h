// Runs a task on a thread with a large stack, for recursive descent over
// deeply nested input.
#pragma once

#include <cstddef>
#include <functional>

namespace morlac::support {

inline constexpr size_t kFrontEndStackBytes = size_t(256) << 20;

// Runs task to completion on a new thread whose stack holds stackBytes, and
// waits for it. Falls back to the calling thread if no thread can be made.
void runWithLargeStack(const std::function<void()>& task, size_t stackBytes = kFrontEndStackBytes);

}  // namespace morlac::support
