// Test entry: runs every test on a large stack, as the driver runs the front
// end, so tests of deeply nested input see the same limits as users do.
#include <gtest/gtest.h>

#include "support/large_stack.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    int status = 1;
    morlac::support::runWithLargeStack([&] { status = RUN_ALL_TESTS(); });
    return status;
}
