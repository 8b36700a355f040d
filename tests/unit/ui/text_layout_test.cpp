// Column measures, cuts, fits and wraps of terminal text.
#include <gtest/gtest.h>

#include "ui/text_layout.h"

namespace morlac::ui {
namespace {

TEST(DisplayWidth, CountsColumnsNotBytes) {
    struct Case {
        const char* text;
        size_t columns;
    } cases[] = {
        {"abc", 3},
        {"a\xc3\xa7\xc3\xa3o", 4},              // ação: two-byte letters take one column
        {"\xe6\x97\xa5\xe6\x9c\xac", 4},         // 日本: wide
        {"e\xcc\x81", 1},                        // e + combining acute
        {"\xef\xbc\xa1", 2},                     // full-width A
        {"\xf0\x9f\x98\x80", 2},                 // emoji
        {"\033[1;38;5;39mab\033[0m", 2},         // escape sequences take none
        {"\xff" "a", 2},                         // a stray byte takes one
    };
    for (const Case& c : cases) EXPECT_EQ(displayWidth(c.text), c.columns) << c.text;
}

TEST(DisplayWidth, CutsNeverSplitACharacterAndKeepStyles) {
    EXPECT_EQ(cutToWidth("\xe6\x97\xa5\xe6\x9c\xac", 3), "\xe6\x97\xa5");  // the second wide one does not fit
    EXPECT_EQ(cutToWidth("a\xc3\xa7\xc3\xa3o", 2), "a\xc3\xa7");
    EXPECT_EQ(cutToWidth("abc", 5), "abc");
    // A cut styled text ends with a reset so the style does not run on.
    EXPECT_EQ(cutToWidth("\033[1mabcdef\033[0m", 3), "\033[1mabc\033[0m");
}

TEST(DisplayWidth, FitPadsOrCutsWithAnEllipsis) {
    EXPECT_EQ(fitToWidth("ab", 4), "ab  ");
    EXPECT_EQ(fitToWidth("abcdef", 4), "abc\xe2\x80\xa6");
    EXPECT_EQ(fitToWidth("abcdef", 1), "a");
    EXPECT_EQ(fitToWidth("abcdef", 0), "");
    // Wide characters: the fitted text takes exactly the columns.
    std::string fitted = fitToWidth("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 4);  // 日本語 into 4
    EXPECT_EQ(fitted, "\xe6\x97\xa5\xe2\x80\xa6 ");
    EXPECT_EQ(displayWidth(fitted), 4u);
}

TEST(WrapText, BreaksAtBlanksThenInsideLongWords) {
    using Rows = std::vector<std::string>;
    EXPECT_EQ(wrapText("um texto bem longo", 8), (Rows{"um texto", "bem", "longo"}));
    EXPECT_EQ(wrapText("abcdefghij", 4), (Rows{"abcd", "efgh", "ij"}));
    EXPECT_EQ(wrapText("a\nb c", 10), (Rows{"a", "b c"}));
    EXPECT_EQ(wrapText("", 10), (Rows{""}));
    EXPECT_EQ(wrapText("  indented text", 20), (Rows{"  indented text"}));
    EXPECT_EQ(wrapText("no wrap at all", 0), (Rows{"no wrap at all"}));
    EXPECT_EQ(wrapText("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 4), (Rows{"\xe6\x97\xa5\xe6\x9c\xac", "\xe8\xaa\x9e"}));
}

}  // namespace
}  // namespace morlac::ui
