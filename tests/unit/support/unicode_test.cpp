/*
 * Checks that case mapping and case-blind comparison reach past ASCII to accented letters, and
 * that a byte that is not valid UTF-8 passes through while its neighbour still changes case.
 */
#include "support/unicode.h"

#include <gtest/gtest.h>

using namespace morlac::support;

TEST(Unicode, UpperCase) {
    EXPECT_EQ(upperCase("endIf_2"), "ENDIF_2");
    EXPECT_EQ(upperCase("ção"), "ÇÃO");
    EXPECT_EQ(upperCase("\xff" "a"), "\xff" "A");  // invalid byte kept
}

TEST(Unicode, LowerCase) {
    EXPECT_EQ(lowerCase("ÁRVORE.TXT"), "árvore.txt");
    EXPECT_EQ(lowerCase("A\xff"), "a\xff");  // invalid byte kept
}

TEST(Unicode, FoldedComparison) {
    EXPECT_TRUE(equalsFold("EndClass", "ENDCLASS"));
    EXPECT_TRUE(equalsFold("AÇÃO", "ação"));
    EXPECT_FALSE(equalsFold("abc", "abd"));
    EXPECT_FALSE(equalsFold("abc", "ab"));
}
