// How a run ends when memory runs out: with a message and status 1, never an
// exception that nobody catches.
#pragma once

namespace morlac::cli {

// Makes exhausted memory anywhere in the process (operator new in any
// thread, the runtime's own allocations, a std::bad_alloc that escapes)
// end the process: the terminal is restored, the console output so far is
// flushed, "Error: out of memory" goes to standard error and the status is 1.
// Inside a worker's run (a REST request, a tool call, a job, a web session)
// it fails that run alone with the error "out of memory".
void installOutOfMemoryExit();

}  // namespace morlac::cli
