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

// Ticks without a VM to ask after which the ticker sleeps until one comes:
// a server's requests come and go one after another, and each one's VM
// would otherwise wake the ticker (a system call and a thread switch a
// request).
constexpr int kIdleTicks = 20;

struct Ticker {
    std::mutex mutex;
    std::condition_variable watching;
    std::vector<std::atomic<uint8_t>*> words;  // the attention words of the VMs holding an engine
    bool started = false;
    bool asleep = false;  // waiting for a VM to ask (watchEngine wakes it)
};

Ticker& ticker() {
    static Ticker* made = new Ticker;  // its thread outlives static destruction
    return *made;
}

// Asks each VM that holds an engine for its tick every kEngineTick, and
// sleeps once none has held one for kIdleTicks. The words are set under the
// mutex, so a VM that has left (unwatchEngine) is never reached.
void tickLoop() {
    Ticker& t = ticker();
    std::unique_lock lock(t.mutex);
    int idle = 0;
    for (;;) {
        if (idle >= kIdleTicks) {
            t.asleep = true;
            t.watching.wait(lock, [&] { return !t.words.empty(); });
            t.asleep = false;
            idle = 0;
        }
        t.watching.wait_for(lock, kEngineTick);
        idle = t.words.empty() ? idle + 1 : 0;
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
    } else if (t.asleep) {
        t.watching.notify_one();
    }
}

void unwatchEngine(std::atomic<uint8_t>& attention) {
    Ticker& t = ticker();
    std::lock_guard lock(t.mutex);
    std::erase(t.words, &attention);
}

}  // namespace morlac::vm
