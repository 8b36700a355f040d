// File names as four-byte references, and line maps as runs of lines.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/source_map.h"

namespace morlac::support {
namespace {

TEST(FileRefs, NameIsKeptAndEqualNamesShareANumber) {
    std::string name = "dir/a.prw";
    FileRef a(name);
    name = "dir/b.prw";  // the reference does not view the caller's text
    FileRef b(name);
    EXPECT_EQ(a.view(), "dir/a.prw");
    EXPECT_EQ(b.view(), "dir/b.prw");
    EXPECT_EQ(FileRef("dir/a.prw"), a);
    EXPECT_FALSE(a == b);
    EXPECT_EQ(FileRef().view(), "");
    EXPECT_EQ(FileRef("").number(), 0u);
    EXPECT_EQ(internFileName("dir/a.prw").data(), a.view().data());
}

TEST(FileRefs, ThreadsInterningAtOnceAgree) {
    std::vector<std::thread> threads;
    std::vector<std::vector<uint32_t>> numbers(4);
    for (size_t t = 0; t < numbers.size(); ++t)
        threads.emplace_back([t, &numbers] {
            for (int i = 0; i < 5000; ++i) numbers[t].push_back(FileRef("f" + std::to_string(i % 700)).number());
        });
    for (auto& thread : threads) thread.join();
    for (size_t t = 1; t < numbers.size(); ++t) EXPECT_EQ(numbers[t], numbers[0]);
    for (int i = 0; i < 700; ++i) EXPECT_EQ(FileRef(FileRef("f" + std::to_string(i)).view()).view(), "f" + std::to_string(i));
}

// Names are kept in blocks that double in size: every name reads back
// across the block boundaries (64, 192, 448, ... names in).
TEST(FileRefs, ManyNamesReadBackAcrossBlocks) {
    std::vector<FileRef> refs;
    for (int i = 0; i < 3000; ++i) refs.emplace_back("many/" + std::to_string(i) + ".prw");
    for (int i = 0; i < 3000; ++i) {
        EXPECT_EQ(refs[i].view(), "many/" + std::to_string(i) + ".prw");
        if (i > 0) {
            EXPECT_NE(refs[i].number(), refs[i - 1].number());
        }
    }
}

// Runs give every line the origin the map gives it, and past the map's end
// count on in the last entry's file.
TEST(LineRunsTest, WalkGivesTheMapsOrigins) {
    const std::string_view a = internFileName("a.prw"), b = internFileName("b.ch");
    LineMap map;
    map.lines = {{a, 1}, {a, 2}, {b, 1}, {b, 2}, {b, 3}, {a, 3}, {a, 3}, {a, 9}, {a, 10}, {b, 4}};
    LineRuns runs(map);
    for (int64_t line = 1; line <= 14; ++line) {
        const LineOrigin got = runs.next(line);
        const LineOrigin want = line <= int64_t(map.lines.size())
                                    ? map.lines[size_t(line - 1)]
                                    : LineOrigin{b, int32_t(4 + line - int64_t(map.lines.size()))};
        EXPECT_EQ(got.file, want.file) << line;
        EXPECT_EQ(got.line, want.line) << line;
    }
    EXPECT_TRUE(LineRuns().empty());
    EXPECT_TRUE(LineRuns(LineMap{}).empty());
}

}  // namespace
}  // namespace morlac::support
