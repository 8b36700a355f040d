// Tasks run on a large stack: deep recursion, nesting, and what they throw.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/large_stack.h"

namespace morlac::support {
namespace {

// Each level keeps a 4 KiB frame the compiler cannot drop or fold away.
[[gnu::noinline]] size_t descend(size_t levels) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(levels);
    frame[sizeof frame - 1] = frame[0];
    return levels == 0 ? frame[sizeof frame - 1] : descend(levels - 1) + 1;
}

// 20,000 levels take some 80 MiB, ten times the usual main-thread stack.
TEST(LargeStack, DeepRecursionRunsToItsEnd) {
    size_t reached = 0;
    runWithLargeStack([&] { reached = descend(20'000); });
    EXPECT_EQ(reached, 20'000u);
}

TEST(LargeStack, RunsNestWithinEachOther) {
    int inner = 0, outer = 0;
    runWithLargeStack([&] {
        runWithLargeStack([&] { inner = static_cast<int>(descend(1'000)); });
        outer = inner + 1;
    });
    EXPECT_EQ(inner, 1'000);
    EXPECT_EQ(outer, 1'001);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Where the stack is switched on the calling thread, an exception the task
// lets out is thrown again to the caller, and the next run is unharmed.
TEST(LargeStack, WhatTheTaskThrowsReachesTheCaller) {
    EXPECT_THROW(runWithLargeStack([] { throw std::runtime_error("deep"); }), std::runtime_error);
    bool ran = false;
    runWithLargeStack([&] { ran = true; });
    EXPECT_TRUE(ran);
}
#endif

}  // namespace
}  // namespace morlac::support
