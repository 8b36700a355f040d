// Waiting in tests for what another thread (a receive loop) makes true.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace morlac::peer {

// Whether the condition became true within a generous bound; it is checked
// every millisecond. Not a timing test: the bound only ends a hang.
inline bool eventually(const std::function<bool()>& condition) {
    using namespace std::chrono_literals;
    auto end = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace morlac::peer
