// How the process uses memory: the allocator's settings, and how a run ends
// when memory runs out (with a message and status 1, never an exception that
// nobody catches).
#pragma once

namespace morlac::cli {

// Keeps the memory of large blocks for the blocks that follow instead of
// handing it back to the system at once: blocks up to 32 MB come from the
// heap, and the heap gives back its free top only beyond 64 MB. An array
// built, dropped and built again (a round of a batch, a request) then reuses
// pages already mapped rather than faulting in new ones page by page, which
// on a virtual machine costs more than the work itself.
void tuneAllocator();

// Makes exhausted memory anywhere in the process (operator new in any
// thread, the runtime's own allocations, a std::bad_alloc that escapes)
// end the process: the terminal is restored, the console output so far is
// flushed, "Error: out of memory" goes to standard error and the status is 1.
// Inside a worker's run (a REST request, a tool call, a job, a web session)
// it fails that run alone with the error "out of memory", and inside other
// work that fails alone (support::FailingAlone: the HTTP server reading a
// body) that work alone.
void installOutOfMemoryExit();

}  // namespace morlac::cli
