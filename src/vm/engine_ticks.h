// The process's ticker for the VMs that hold a database engine: a word the run loop reads at its checks, and the thread that sets it.
//
// A VM's engine may hold, between the program's calls, what other programs
// wait for (DBEngine::tick). Only the VM's own thread may touch its engine,
// and that thread runs the program, so the ticker never calls an engine:
// every tick (a few milliseconds, vm/engine_ticks.cpp) it sets a bit in the
// attention word of each VM that holds one, and the VM's thread calls the
// engine's tick at its next loop's back edge or return from a built-in
// (checks that already read the word for a stop; the run loop's entry to a
// call looks only for the stop, so the tick waits for the next of those). A
// VM that runs no code (it waits inside a built-in) lets go of what its
// engine holds before it waits (VM::aboutToWait).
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
