// Runs a task on a large stack, for recursive descent over deeply nested
// input.
#pragma once

#include <cstddef>
#include <functional>

namespace morlac::support {

inline constexpr size_t kFrontEndStackBytes = size_t(256) << 20;

// Runs task to completion on a stack that holds stackBytes: the calling
// thread switched onto a stack of its own where it can be (so the task keeps
// the thread's identity and thread-local state), else a new thread that the
// caller waits for; on the calling thread's own stack if neither can be had.
// What the task throws reaches the caller where the stack was switched.
void runWithLargeStack(const std::function<void()>& task, size_t stackBytes = kFrontEndStackBytes);

}  // namespace morlac::support
