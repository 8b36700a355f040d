#include "support/encoding.h"

#include <gtest/gtest.h>

using namespace morlac::support;

TEST(Encoding, Utf8AndAsciiPassUnchanged) {
    EXPECT_EQ(convertToUTF8("abc"), "abc");
    EXPECT_EQ(convertToUTF8("\xEF\xBB\xBF" "A\xC3\xA7"), "\xEF\xBB\xBF" "A\xC3\xA7");  // BOM kept
}

TEST(Encoding, Windows1252) {
    EXPECT_EQ(convertToUTF8("A\xE7\xE3o"), "A\xC3\xA7\xC3\xA3o");
    EXPECT_EQ(convertFromCP1252("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(convertFromCP1252("\x81"), "\x81");  // undefined byte stays raw
    // One stray byte makes the whole file Windows-1252, valid sequences included.
    EXPECT_EQ(convertToUTF8("\xC3\xA7\xE9"), "\xC3\x83\xC2\xA7\xC3\xA9");
}

TEST(Encoding, RejectsMalformedUtf8) {
    for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"})
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
    EXPECT_TRUE(isValidUtf8("\xF0\x9F\x98\x80"));
}

// Long ASCII runs are checked in words: a sequence anywhere among them, cut
// off at the end or not, is still seen.
TEST(Encoding, SequencesAmongLongAsciiRuns) {
    for (size_t at = 0; at < 20; ++at) {
        for (size_t total : {at + 2, at + 9, size_t(40)}) {
            std::string good(total, 'a');
            good.replace(at, 2, "\xC3\xA7");
            EXPECT_TRUE(isValidUtf8(good)) << at << " " << total;
            std::string bad = good;
            bad[at + 1] = 'x';  // lead byte without its continuation
            EXPECT_FALSE(isValidUtf8(bad)) << at << " " << total;
            EXPECT_FALSE(isValidUtf8(good.substr(0, at + 1))) << at;
        }
    }
}
