// The shared text helpers: number and quoted forms, trimming.
#include <gtest/gtest.h>

#include <limits>
#include <string_view>

#include "support/text.h"

namespace morlac::support {
namespace {

TEST(SupportText, NumbersPrintInTheShortestForm) {
    struct Case {
        double value;
        std::string_view text;
    };
    const Case cases[] = {
        {123456, "123456"},   {1000000, "1e+06"},  {1234567, "1.234567e+06"},
        {0.0001, "0.0001"},   {0.00001, "1e-05"},  {2.5, "2.5"},
        {0.5, "0.5"},         {1e21, "1e+21"},     {0, "0"},
        {-3, "-3"},           {12.5, "12.5"},      {0.1, "0.1"},
        {100, "100"},         {1e100, "1e+100"},   {-1.5e-7, "-1.5e-07"},
        {123456.5, "123456.5"}, {0.000123, "0.000123"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatNumber(c.value), c.text) << c.value;
}

TEST(SupportText, StringsQuoteWithEscapes) {
    EXPECT_EQ(quote("a\"b\nc"), R"("a\"b\nc")");
    EXPECT_EQ(quote("\\ \a\b\f\r\t\v"), R"("\\ \a\b\f\r\t\v")");
    EXPECT_EQ(quote(std::string_view("\x01\x7f", 2)), R"("\x01\x7f")");
    EXPECT_EQ(quote("\xff" "a"), R"("\xffa")");        // not UTF-8
    EXPECT_EQ(quote("\xc3\xa9t\xc3\xa9"), "\"\xc3\xa9t\xc3\xa9\"");  // printable é
    EXPECT_EQ(quote("\xc2\xa0"), R"("\u00a0")");       // no-break space
    EXPECT_EQ(quote("\xe2\x80\x8b"), R"("\u200b")");   // zero-width space (format)
    EXPECT_EQ(quote("\xf3\xa0\x80\x81"), R"("\U000e0001")");  // language tag
    EXPECT_EQ(quote("\xed\xa0\x80"), R"("\xed\xa0\x80")");    // encoded surrogate
    EXPECT_EQ(quote(""), "\"\"");
}

TEST(SupportText, TrimmingByByteSetAndByUnicodeSpace) {
    EXPECT_EQ(trimAsciiSpace(" \t a b \r\n"), "a b");
    EXPECT_EQ(trimAsciiSpace(" \t "), "");
    EXPECT_EQ(trim("  x  ", " "), "x");
    EXPECT_EQ(trimLeft("\t x\t", " \t"), "x\t");
    EXPECT_EQ(trimRight("\t x\t\r", " \t\r"), "\t x");
    // NBSP, ideographic space and a line separator are white space; a lone
    // continuation byte and a stray 0xA0 are not.
    EXPECT_EQ(trimUnicodeSpace("\xc2\xa0 a\xe3\x80\x80\xe2\x80\xa8"), "a");
    EXPECT_EQ(trimUnicodeSpace("\xa0" "a" "\xa0"), "\xa0" "a" "\xa0");
    EXPECT_EQ(trimUnicodeSpace(" \xc3\xa9 "), "\xc3\xa9");
    EXPECT_EQ(trimUnicodeSpace("\xe2\x80\x83"), "");
}

}  // namespace
}  // namespace morlac::support
