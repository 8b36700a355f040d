// Path mapping, lexical cleaning, masks and safe entry names.
#include <gtest/gtest.h>

#include "host/file_io.h"
#include "host/paths.h"

namespace morlac::host {
namespace {

TEST(Paths, NormPathMapsBackslashesAndDropsTheDrive) {
    // The drive goes even when no slash follows it, so "x:y" becomes "y" and "C:" becomes empty.
    // Both leading slashes of a share are kept.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Temp\\a.txt", "/Temp/a.txt"}, {"\\\\server\\share", "//server/share"}, {"", ""},
        {"x:y", "y"},  {"a\\b", "a/b"},  {"C:", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normPath(in), out) << in;
}

TEST(Paths, CleanJoinBaseAndFolder) {
    // In "a/../../b" the first ".." cancels a and the second has nothing left to cancel, so it
    // stays. At the root there is nothing above, so "/../x" drops it.
    const std::pair<const char*, const char*> clean[] = {
        {"", "."}, {"a//b/./c/", "a/b/c"}, {"a/../../b", "../b"}, {"/../x", "/x"}, {"./", "."}, {"/", "/"},
    };
    for (const auto& [in, out] : clean) EXPECT_EQ(cleanPath(in), out) << in;
    // An empty folder adds no slash, which would turn the name into an absolute path.
    EXPECT_EQ(joinPath("", "a.txt"), "a.txt");
    EXPECT_EQ(joinPath("/out/", "a.txt"), "/out/a.txt");
    EXPECT_EQ(baseName(""), ".");
    EXPECT_EQ(baseName("/"), "/");
    // A trailing slash is ignored, so the base name is that of the last folder.
    EXPECT_EQ(baseName("a/b/"), "b");
    EXPECT_EQ(folderName("a/b"), "a");
    EXPECT_EQ(folderName("b"), ".");
    EXPECT_EQ(folderName("/b"), "/");
}

TEST(Paths, RelativePathIsLexical) {
    EXPECT_EQ(relativePath("a", "a/b/c.txt"), "b/c.txt");
    EXPECT_EQ(relativePath("a", "x/y.txt"), "../x/y.txt");
    EXPECT_EQ(relativePath(".", "y.txt"), "y.txt");
    EXPECT_EQ(relativePath("a", "a"), ".");
    // Without the current folder, an absolute and a relative path cannot be related, nor can the
    // name of the folder that ".." leaves be known. Both give no result.
    EXPECT_EQ(relativePath("/a", "b"), std::nullopt);
    EXPECT_EQ(relativePath("../a", "b"), std::nullopt);
}

TEST(Paths, OffsetSuffix) {
    // The suffix is split off only if a whole number, sign allowed, follows the colon and
    // something stands before it. Otherwise the mask stays whole with offset 0, as with ":5" and
    // "a:".
    const std::tuple<const char*, const char*, int64_t> cases[] = {
        {"*.prw:20", "*.prw", 20}, {"*.prw:0", "*.prw", 0},   {"*.prw:-3", "*.prw", -3},
        {"*.prw:x", "*.prw:x", 0}, {"C:\\a*.txt", "C:\\a*.txt", 0}, {":5", ":5", 0},
        {"a:", "a:", 0},           {"a:+7", "a", 7},
    };
    for (const auto& [in, mask, offset] : cases) {
        EXPECT_EQ(splitOffset(in), std::make_pair(std::string(mask), offset)) << in;
    }
}

TEST(Paths, MaskMatching) {
    // "*.*" matches even a name without a dot. A malformed class, such as "[abc", "[]a]" or
    // "[a-]", matches nothing. "?" takes one character and not one byte, so it covers "é".
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"*.*", "noext", true},       {"**", "x", true},           {"", "x", true},
        {"*.txt", "a.txt", true},     {"*.TXT", "a.txt", false},   {"a?c", "abc", true},
        {"a?c", "ac", false},         {"[a-c]*", "b1", true},      {"[^a-c]*", "b1", false},
        {"[^a-c]*", "d1", true},      {"[abc", "a", false},        {"[]a]", "a", false},
        {"[a-]", "a", false},         {"a/*", "a", false},         {"?", "é", true},
        {"[à-ü]", "é", true},         {"*a*b", "xaxxb", true},     {"*a*b", "xaxxbc", false},
        {"*.prw:x", "t.prw:x", true},
    };
    for (const auto& [mask, name, want] : cases) EXPECT_EQ(maskMatches(mask, name), want) << mask << " " << name;
    // Without regard to case: names and mask compare case-folded.
    const std::tuple<const char*, const char*, bool> folded[] = {
        {"*.csv", "Notas_02.CSV", true}, {"*.TXT", "a.txt", true}, {"[A-C]?.prw", "bé.PRW", true},
        {"ação*", "AÇÃO.txt", true},     {"[^a]*", "A1", false},   {"[abc", "a", false},
        {"a/*", "a", false},             {"*.*", "x", true},
    };
    for (const auto& [mask, name, want] : folded)
        EXPECT_EQ(NameMask(mask, true).matches(name), want) << mask << " " << name;
}

TEST(Paths, UnsafeEntryNamesAreRefused) {
    // A leading slash is dropped to make the name relative, and ".." is allowed as long as it
    // stays inside: "a/./b/../c" comes to "a/c".
    const std::pair<const char*, const char*> safe[] = {
        {"/etc/y", "etc/y"}, {"a\\b.txt", "a/b.txt"}, {"a/./b/../c", "a/c"}, {"dir/", "dir"},
    };
    for (const auto& [in, out] : safe) EXPECT_EQ(sanitizeEntryName(in), out) << in;
    // Refused are names that climb out, as "a/../../z" does after using up a, and names that leave
    // nothing to create. Backslashes count as separators here too.
    for (const char* unsafe : {"../x.txt", "a/../../z", "..", ".", "", "/", "..\\evil"})
        EXPECT_EQ(sanitizeEntryName(unsafe), std::nullopt) << unsafe;
}


}  // namespace
}  // namespace morlac::host
