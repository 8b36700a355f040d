// The ticker that asks the VMs holding a database engine for their engine's tick.
#include "vm/engine_ticks.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace morlac::vm {

namespace {

// How often a VM holding an engine is asked for its engine's tick: what the
// program leaves unused goes one to two ticks after its last use. A walk that
// stops longer than that finds its record again at its next move, a seek.
constexpr std::chrono::milliseconds kEngineTick{5};

struct Ticker {
    std::mutex mutex;
    std::condition_variable watching;
    std::vector<std::atomic<uint8_t>*> words;  // the attention words of the VMs holding an engine
    bool started = false;
};

Ticker& ticker() {
    static Ticker* made = new Ticker;  // its thread outlives static destruction
    return *made;
}

// Sleeps while no VM holds an engine; otherwise asks each for its tick
// every kEngineTick. The words are set under the mutex, so a VM that has
// left (unwatchEngine) is never reached.
void tickLoop() {
    Ticker& t = ticker();
    std::unique_lock lock(t.mutex);
    for (;;) {
        t.watching.wait(lock, [&] { return !t.words.empty(); });
        t.watching.wait_for(lock, kEngineTick);
        for (std::atomic<uint8_t>* word : t.words) word->fetch_or(kEngineAsked, std::memory_order_relaxed);
    }
}

}  // namespace

void watchEngine(std::atomic<uint8_t>& attention) {
    Ticker& t = ticker();
    std::lock_guard lock(t.mutex);
    if (std::find(t.words.begin(), t.words.end(), &attention) != t.words.end()) return;
    t.words.push_back(&attention);
    if (!t.started) {
        t.started = true;
        std::thread(tickLoop).detach();
    } else if (t.words.size() == 1) {
        t.watching.notify_one();
    }
}

void unwatchEngine(std::atomic<uint8_t>& attention) {
    Ticker& t = ticker();
    std::lock_guard lock(t.mutex);
    std::erase(t.words, &attention);
}

}  // namespace morlac::vm
