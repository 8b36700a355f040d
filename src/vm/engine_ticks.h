// The process's ticker for the VMs that hold a database engine: a word the run loop reads at its checks, and the thread that sets it.
//
// A VM's engine may hold, between the program's calls, what other programs
// wait for (DBEngine::tick). Only the VM's own thread may touch its engine,
// and that thread runs the program, so the ticker never calls an engine:
// every tick (a few milliseconds, vm/engine_ticks.cpp) it sets a bit in the
// attention word of each VM that holds one, and the VM's thread, at its next
// check (a call, a loop's back edge, the return of a built-in: the checks
// that already read the word for a stop), calls the engine's tick. A VM that runs no code (it waits inside a
// built-in) lets go of what its engine holds before it waits
// (VM::aboutToWait).
#pragma once

#include <atomic>
#include <cstdint>

namespace morlac::vm {

// The bits of a VM's attention word.
inline constexpr uint8_t kStopAsked = 1;    // the run stops (Machine::requestStop)
inline constexpr uint8_t kEngineAsked = 2;  // the engine's tick is due

// The ticker asks for the ticks of the VM whose attention word this is from
// now on (the ticker's thread starts with the first VM), until unwatchEngine.
// Any thread.
void watchEngine(std::atomic<uint8_t>& attention);
// No tick is asked of the word once this returns.
void unwatchEngine(std::atomic<uint8_t>& attention);

}  // namespace morlac::vm
