// Freed memory given back to the system a while after large work.
#pragma once

#include <chrono>
#include <cstdint>

namespace morlac::support {

// Watches one piece of work on its thread (a worker's run) for the memory
// it leaves freed: made when the work begins, told when it ends.
//
// A large piece, one whose thread took more than 64 MiB of fresh pages
// since its last large piece, has what the allocator holds free given back
// to the system once no large or long piece has ended for two seconds, or
// ten seconds after it at the latest: a server falls back near its idle
// size after large requests, while large requests one after another keep
// their pages instead of faulting them in again each time. A long piece
// (100 ms or more) that ends while that return is awaited, or after one
// came while it ran, asks for it again: its own garbage may lie in pages it
// reused without taking fresh ones. Pieces shorter than a millisecond cost
// one look at the clock.
class FreedMemoryWatch {
public:
    FreedMemoryWatch();
    void ended();

private:
    std::chrono::steady_clock::time_point began_;
    uint64_t returns_;  // the returns made before the piece began
};

}  // namespace morlac::support
