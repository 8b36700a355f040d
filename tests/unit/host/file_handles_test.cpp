// File handles belong to their VM: numbered per VM and closed when it ends.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/module.h"
#include "unit/lib/natives_helpers.h"

namespace morlac::host {
namespace {

using vm::testing::callOk;
using vm::testing::emptyVM;
using vm::testing::str;

const bool kHostInstalled = (installHost(), true);

size_t openDescriptors() {
    size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

TEST(FileHandles, ClosedWhenTheirVmEnds) {
    ASSERT_TRUE(kHostInstalled);
    char name[] = "/tmp/morlac-handles-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const size_t before = openDescriptors();
    {
        auto vm = emptyVM();
        EXPECT_EQ(callOk(*vm, "FOPEN", {str(name)}).asNumber(), 1);
        EXPECT_EQ(callOk(*vm, "FCREATE", {str(name)}).asNumber(), 2);
        EXPECT_EQ(openDescriptors(), before + 2);
        // Another VM numbers its own handles from 1 and cannot reach these.
        auto other = emptyVM();
        EXPECT_EQ(callOk(*other, "FCLOSE", {vm::testing::num(2)}).asLogical(), false);
        EXPECT_EQ(callOk(*other, "FOPEN", {str(name)}).asNumber(), 1);
    }
    EXPECT_EQ(openDescriptors(), before);
    std::remove(name);
}

}  // namespace
}  // namespace morlac::host
