// IPC semaphores and named locks across VMs on several threads: one waiter
// per release, time-outs that leave no state, locks shared by the process
// and given back when the VM that holds them ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "unit/lib/natives_helpers.h"
#include "vm/jobs.h"
#include "vm/process_state.h"

namespace morlac::vm {
namespace {

using runtime::Value;
using testing::callOk;
using testing::emptyVM;
using testing::num;
using testing::str;

// Any value that is not a logical counts as false, so a built-in that answers nil fails an
// expectation of true instead of being read as a logical.
bool truth(const Value& v) { return v.isLogical() && v.asLogical(); }

// The count is of callers now waiting on the name, not of releases.
double count(VM& vm, std::string_view name) { return callOk(vm, "IPCCOUNT", {str(name)}).asNumber(); }

// Waits (bounded) until `waiters` callers wait on the name.
void awaitWaiters(VM& vm, std::string_view name, double waiters) {
    // At 10 ms a turn this gives up after at least two minutes. The ASSERT then leaves only this
    // helper, and the calling test goes on.
    for (int i = 0; i < 12000 && count(vm, name) != waiters; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(count(vm, name), waiters);
}

TEST(Ipc, TimeOutLeavesNoState) {
    auto vm = emptyVM();
    // A release that finds nobody waiting answers false and is not saved up for a later waiter.
    EXPECT_FALSE(truth(callOk(*vm, "IPCGO", {str("X")})));
    EXPECT_EQ(count(*vm, "X"), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(truth(callOk(*vm, "IPCWAITEX", {str("X"), num(100)})));
    // Only the lower bound is checked, since a busy machine may stretch the wait beyond its 100
    // ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(count(*vm, "X"), 0);
    // Zero and negative times answer false like an expired wait, and the IPCGO below shows that
    // they leave no waiter behind.
    EXPECT_FALSE(truth(callOk(*vm, "IPCWAITEX", {str("X"), num(0)})));
    EXPECT_FALSE(truth(callOk(*vm, "IPCWAITEX", {str("X"), num(-5)})));
    EXPECT_FALSE(truth(callOk(*vm, "IPCGO", {str("X")})));
}

// A stop of the waiting VM ends the wait as the time-out would.
TEST(Ipc, AStopEndsTheWait) {
    auto vm = emptyVM();
    auto waiter = emptyVM();
    std::atomic<bool> done{false};
    std::thread waiting([&] {
        // Ten minutes is far longer than the test polls for below, so a wait that ends in time was
        // ended by the stop.
        EXPECT_FALSE(truth(callOk(*waiter, "IPCWAITEX", {str("STOPPED"), num(600000)})));
        done = true;
    });
    // The stop must come only once the thread is counted as waiting; otherwise it could arrive
    // before the wait had begun.
    awaitWaiters(*vm, "STOPPED", 1);
    waiter->requestStop("parado");
    // Polls for about 30 seconds instead of joining at once, so a wait that ignores the stop shows
    // up as a failure and not as a long hang.
    for (int i = 0; i < 3000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done) << "the wait outlived the stop";
    // Lets a waiter that missed the stop go, since the join below would otherwise block until its
    // time-out.
    if (!done) callOk(*vm, "IPCGO", {str("STOPPED")});
    waiting.join();
    EXPECT_EQ(count(*vm, "STOPPED"), 0);
}

TEST(Ipc, EachReleaseWakesExactlyOneWaiterOfAnyVM) {
    constexpr int kWaiters = 5, kReleases = 3;
    std::atomic<int> released{0}, timedOut{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i)
        threads.emplace_back([&] {
            // Each thread has a VM of its own, so the semaphore is shown to work across VMs.
            auto worker = emptyVM();
            // Names are compared upper-cased.
            if (truth(callOk(*worker, "IPCWAITEX", {str("sem"), num(1500)}))) {
                ++released;
            } else {
                ++timedOut;
            }
        });
    auto vm = emptyVM();
    // All five must be counted before the first release, or an IPCGO could find nobody. The 1500
    // ms of each waiter have to cover this gathering and the three releases; the two waiters left
    // over then time out.
    awaitWaiters(*vm, "SEM", kWaiters);
    // The arguments after the name do not change the outcome, and "Sem" reaches those who wait on
    // "sem".
    for (int i = 0; i < kReleases; ++i) EXPECT_TRUE(truth(callOk(*vm, "IPCGO", {str("Sem"), num(i), str("x")})));
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(released, kReleases);
    EXPECT_EQ(timedOut, kWaiters - kReleases);
    EXPECT_EQ(count(*vm, "SEM"), 0);
    EXPECT_FALSE(truth(callOk(*vm, "IPCGO", {str("SEM")})));
}

TEST(Ipc, AReleaseQueuedBeforeTheWaiterWakesIsTakenOnce) {
    auto vm = emptyVM();
    std::atomic<int> got{0};
    std::thread waiter([&] {
        auto worker = emptyVM();
        got += truth(callOk(*worker, "IPCWAITEX", {str("Q"), num(3000)}));
    });
    awaitWaiters(*vm, "Q", 1);
    EXPECT_TRUE(truth(callOk(*vm, "IPCGO", {str("Q")})));
    // The count went down with the release: a second one finds nobody.
    EXPECT_FALSE(truth(callOk(*vm, "IPCGO", {str("Q")})));
    // The thread writes to the locals above, so it is joined before the result is read.
    waiter.join();
    EXPECT_EQ(got, 1);
}

TEST(NamedLocks, SharedByTheProcessAndCaseSensitive) {
    auto a = emptyVM(), b = emptyVM();
    // "A" and "a" are two separate locks: the second VM is refused the first but gets the other.
    EXPECT_TRUE(truth(callOk(*a, "GLBNMLOCK", {str("A")})));
    EXPECT_FALSE(truth(callOk(*b, "GLBNMLOCK", {str("A")})));
    EXPECT_TRUE(truth(callOk(*b, "GLBNMLOCK", {str("a")})));
    // Unlocking does not ask who holds the lock: b frees what a took, and a's own unlock then
    // finds nothing to free.
    EXPECT_TRUE(truth(callOk(*b, "GLBNMUNLOCK", {str("A")})));
    EXPECT_FALSE(truth(callOk(*a, "GLBNMUNLOCK", {str("A")})));
    // A number is turned into text to make the name, so 5 and "5" are the same lock.
    EXPECT_TRUE(truth(callOk(*a, "GLBNMLOCK", {num(5)})));
    EXPECT_TRUE(truth(callOk(*a, "GLBNMUNLOCK", {str("5")})));
    EXPECT_TRUE(truth(callOk(*b, "GLBNMUNLOCK", {str("a")})));
}

TEST(NamedLocks, AVMThatEndsGivesBackWhatItHolds) {
    auto other = emptyVM();
    {
        // This VM is destroyed at the end of the block without unlocking, and that alone must free
        // HELD.
        auto holder = emptyVM();
        EXPECT_TRUE(truth(callOk(*holder, "GLBNMLOCK", {str("HELD")})));
        // Taken by a VM that lives on, to show later that only the locks of the ending VM are
        // given back.
        EXPECT_TRUE(truth(callOk(*other, "GLBNMLOCK", {str("OTHERS")})));
        EXPECT_FALSE(truth(callOk(*other, "GLBNMLOCK", {str("HELD")})));
    }
    EXPECT_TRUE(truth(callOk(*other, "GLBNMLOCK", {str("HELD")})));
    // What the other VM holds is untouched.
    auto third = emptyVM();
    EXPECT_FALSE(truth(callOk(*third, "GLBNMLOCK", {str("OTHERS")})));
    // The third VM may free both locks although the other one took them.
    EXPECT_TRUE(truth(callOk(*third, "GLBNMUNLOCK", {str("OTHERS")})));
    EXPECT_TRUE(truth(callOk(*third, "GLBNMUNLOCK", {str("HELD")})));
}

TEST(NamedLocks, ContendingThreadsLoseNoUpdate) {
    constexpr int kThreads = 6, kRounds = 2000;
    int counter = 0;  // guarded by the named lock alone
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            auto vm = emptyVM();
            for (int i = 0; i < kRounds; ++i) {
                while (!truth(callOk(*vm, "GLBNMLOCK", {str("COUNTER")}))) std::this_thread::yield();
                // The read and the write are split by a yield, which makes a lost update likely if
                // two threads were ever inside together. With the lock working, the total is 6 *
                // 2000 = 12000.
                int seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
                EXPECT_TRUE(truth(callOk(*vm, "GLBNMUNLOCK", {str("COUNTER")})));
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(FrameworkJobs, UnknownIdsAndEmptyName) {
    auto vm = emptyVM();
    // An id that was never handed out counts as done, while its poll gives nil.
    EXPECT_TRUE(truth(callOk(*vm, "FWJOBDONE", {str("job-9")})));
    EXPECT_TRUE(callOk(*vm, "FWJOBPOLL", {str("job-9")}).isNil());
    auto empty = testing::callBuiltin(*vm, "FWJOBSTART", {str("")});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message(), "FWJOBSTART: missing function name");
    EXPECT_FALSE(isLanguageError(empty.error()));
}

TEST(FrameworkJobs, RefusedAtTheJobLimitWithTheIdUsedUp) {
    auto vm = emptyVM();
    int taken = 0;
    while (reserveJobSlot().ok()) ++taken;
    // The refused start has already used up the first id, which is why the next one below is
    // job-2.
    auto refused = testing::callBuiltin(*vm, "FWJOBSTART", {str("Missing")});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "max concurrent jobs exceeded (1000)");
    // Frees exactly one slot for the next start. Lowering the count with it keeps the last loop
    // from releasing a slot twice.
    releaseJobSlot();
    --taken;
    ::testing::internal::CaptureStdout();
    // Starting a function that does not exist still succeeds and hands out an id; the failure
    // appears only in the job's console output.
    Value id = callOk(*vm, "FWJOBSTART", {str("Missing"), num(1)});
    // The output is complete only after the job has ended. The console writer is then emptied
    // before stdio, so that all of it is in the capture when it is read.
    vm->waitJobs();
    consoleWriter().flush();
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "FWJOBSTART(Missing) error: function Missing not found\n");
    EXPECT_EQ(id.string(), "job-2");
    EXPECT_TRUE(truth(callOk(*vm, "FWJOBDONE", {id})));
    // The first poll after the end hands over the result, here empty, and forgets the job, so the
    // second gives nil as for an unknown id.
    EXPECT_EQ(callOk(*vm, "FWJOBPOLL", {id}).string(), "");
    EXPECT_TRUE(callOk(*vm, "FWJOBPOLL", {id}).isNil());
    while (taken-- > 0) releaseJobSlot();
}

}  // namespace
}  // namespace morlac::vm
