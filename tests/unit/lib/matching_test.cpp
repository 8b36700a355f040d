// MATCH, MATHC, STRTOKARR2, MLCOUNT, DESCEND, GETDTOVAL and PAD, called
// directly on a VM.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "natives_helpers.h"

namespace morlac::vm::testing {
namespace {

using runtime::Value;

// The whole-table reference: M(i, j) over pattern and text prefixes.
bool referenceMatch(const std::string& p, const std::string& t) {
    // The extra row and column stand for the empty prefixes, so m[i][j] says whether the first i
    // pattern bytes match the first j text bytes. Row i reads row i - 1 and the cell to its left,
    // which is why both loops run upwards.
    std::vector<std::vector<bool>> m(p.size() + 1, std::vector<bool>(t.size() + 1, false));
    m[0][0] = true;
    for (size_t i = 1; i <= p.size(); ++i) {
        // Column 0 is the empty text, which a prefix matches when it is made of stars. For "**A"
        // the cells after m[0][0] come out true, true, false.
        m[i][0] = m[i - 1][0] && p[i - 1] == '*';
        for (size_t j = 1; j <= t.size(); ++j) {
            // A star either stands for nothing (the cell above) or takes one more text byte (the
            // cell to the left). With "A*" and "AB", m[2][1] is true from m[1][1], and m[2][2]
            // then follows from m[2][1].
            if (p[i - 1] == '*') m[i][j] = m[i - 1][j] || m[i][j - 1];
            else if (p[i - 1] == '?') m[i][j] = m[i - 1][j - 1];
            else m[i][j] = m[i - 1][j - 1] && p[i - 1] == t[j - 1];
        }
    }
    return m[p.size()][t.size()];
}

TEST(Match, AgreesWithTheFullTableOnRandomCases) {
    // The fixed seed repeats the same 5000 cases on each run, so a reported mismatch can be
    // replayed.
    std::mt19937 rng(11);
    auto vm = emptyVM();
    const char patternBytes[] = "AB*?";
    for (int n = 0; n < 5000; ++n) {
        std::string pattern, text;
        const size_t plen = rng() % 8, tlen = rng() % 10;
        // The index stops at 3, which keeps the terminating zero byte of patternBytes out of the
        // pattern. Letters are upper case in pattern and text because the reference compares plain
        // bytes, while MATCH ignores case.
        for (size_t i = 0; i < plen; ++i) pattern += patternBytes[rng() % 4];
        for (size_t i = 0; i < tlen; ++i) text += "AB"[rng() % 2];
        auto r = callBuiltin(*vm, "MATCH", {str(text), str(pattern)});
        ASSERT_TRUE(r.ok());
        // An empty pattern matches any text for MATCH, but in the table it matches just the empty
        // text, so this case is decided before the reference is asked.
        const bool want = pattern.empty() || referenceMatch(pattern, text);
        ASSERT_EQ(r.value().asLogical(), want) << "text " << text << " pattern " << pattern;
    }
}

TEST(Match, CaseBytesAndMissingArguments) {
    struct Case {
        std::vector<Value> args;
        bool want;
    };
    const Case cases[] = {
        {{str("abc"), str("A*")}, true},
        {{str("ABC"), str("a?c")}, true},
        {{}, true},
        {{str("x")}, true},
        {{Value(), str("NIL")}, true},  // an explicit Nil reads "Nil"
        {{str(""), str("?")}, false},
        {{str("\xC3\xA9"), str("??")}, true},
        {{str("\xC3\xA9"), str("?")}, false},
        {{str("\xC3\xA9t\xC3\xA9"), str("\xC3\x89T*")}, true},  // upper-cased as UTF-8
        {{str(std::string("a\0b", 3)), str(std::string("A\0B", 3))}, true},
        {{str("a\\b"), str("A\\B")}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(callOk("MATCH", c.args).asLogical(), c.want);
}

// Long inputs: constant memory and no quadratic blow-up on the usual shapes.
TEST(Match, LongTextsStayCheap) {
    // 4 << 20 is 4194304 bytes. For the call that matches the text against itself, a full table
    // would need about 1.8e13 cells.
    const std::string text(4 << 20, 'A');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(callOk("MATCH", {str(text + "B"), str("*A*B")}).asLogical());
    // There is no B to find, so the matcher has to give up after trying to extend the stars; this
    // is the shape where careless backtracking turns quadratic.
    EXPECT_FALSE(callOk("MATCH", {str(text), str("*A*B")}).asLogical());
    EXPECT_TRUE(callOk("MATCH", {str(text), str(text)}).asLogical());
    // The bound is loose on purpose of being machine independent: it separates roughly linear work
    // from quadratic work and does not measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
}

TEST(MathC, OperatorsAndTexts) {
    struct Case {
        std::vector<Value> args;
        const char* want;  // nullptr: Nil
    };
    // Results are compared as text, which carries 15 significant digits: 0.1 + 0.2 reads "0.3".
    // Power is spelled E, and the unknown operators ^ and ** give Nil. Division by a zero of
    // either sign is Nil too, while overflow and NaN come through as values. A missing right
    // operand counts as 0, so 2 + nothing is "2".
    const Case cases[] = {
        {{num(2), str("+"), num(3)}, "5"},
        {{num(2), str(" * "), num(3)}, "6"},
        {{num(2), str("\xC2\xA0-\xE3\x80\x80"), num(3)}, "-1"},  // no-break and ideographic spaces
        {{num(2), str("\xC2-"), num(3)}, nullptr},                 // a stray byte is not white space
        {{num(2), str("E"), num(10)}, "1024"},
        {{num(1), str("/"), num(3)}, "0.333333333333333"},
        {{num(0.1), str("+"), num(0.2)}, "0.3"},
        {{num(1e-7), str("*"), num(1)}, "0.0000001"},
        {{num(1), str("/"), num(0)}, nullptr},
        {{num(1), str("/"), num(-0.0)}, nullptr},
        {{num(0), str("/"), num(std::nan(""))}, "NaN"},
        {{num(-1e308), str("*"), num(10)}, "-Inf"},
        {{num(2), str("^"), num(3)}, nullptr},
        {{num(2), str("**"), num(3)}, nullptr},
        {{}, nullptr},
        {{str("2"), str("+"), num(3)}, "5"},
        {{num(2), str("+")}, "2"},
    };
    for (const Case& c : cases) {
        Value v = callOk("MATHC", c.args);
        // want may be null, and comparing a string with a null pointer is undefined, so the Nil
        // case has to be split off first.
        if (!c.want) EXPECT_TRUE(v.isNil()) << v.string();
        else EXPECT_EQ(v.string(), c.want);
    }
    // The smallest double in plain notation: "0." and 323 zeros before its
    // 15 significant digits.
    EXPECT_EQ(callOk("MATHC", {num(5e-324), str("+"), num(0)}).string(), "0." + std::string(323, '0') + "494065645841247");
}

TEST(StrTokArr2, PiecesAndLimit) {
    auto texts = [](const Value& v) {
        std::vector<std::string> out;
        for (const Value& e : v.asArray().elements) out.push_back(e.string());
        return out;
    };
    using V = std::vector<std::string>;
    // The parentheses around V{...} keep the preprocessor from splitting the macro argument at the
    // commas inside the braces.
    EXPECT_EQ(texts(callOk("STRTOKARR2", {str("a,,b"), str(",")})), (V{"a", "b"}));
    EXPECT_EQ(texts(callOk("STRTOKARR2", {str("a,,b"), str(","), Value::logical(true)})), (V{"a", "", "b"}));
    // An empty text is one empty piece when empty pieces are kept, and no piece at all when they
    // are dropped, as the next call shows.
    EXPECT_EQ(texts(callOk("STRTOKARR2", {str(""), str(","), Value::logical(true)})), (V{""}));
    EXPECT_EQ(texts(callOk("STRTOKARR2", {str(""), str(",")})), (V{}));
    // Without a separator argument the comma does not split, and the zero byte survives. In the
    // next call, which does split, the zero bytes next to the comma are gone from the pieces.
    EXPECT_EQ(texts(callOk("STRTOKARR2", {str(std::string("a\0,b", 4))})), (V{std::string("a\0,b", 4)}));
    EXPECT_EQ(texts(callOk("STRTOKARR2", {str(std::string("a\0,\0b", 5)), str(",")})), (V{"a", "b"}));
    // The separator works as a whole string, not as a set of characters, and the number 1 counts
    // as true for keeping empty pieces.
    EXPECT_EQ(texts(callOk("STRTOKARR2", {str("aXYXYb"), str("XY"), num(1)})), (V{"a", "", "b"}));

    // More pieces than an array may hold: a catchable error, not a giant array.
    auto vm = emptyVM();
    // 1,500,000 commas enclose 1,500,001 empty pieces. The same text passes below with empty
    // pieces dropped, so the limit applies to pieces kept, not to separators seen.
    auto r = callBuiltin(*vm, "STRTOKARR2", {str(std::string(1'500'000, ',')), str(","), Value::logical(true)});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(isLanguageError(r.error()));
    auto dropped = callBuiltin(*vm, "STRTOKARR2", {str(std::string(1'500'000, ',')), str(",")});
    ASSERT_TRUE(dropped.ok());
    EXPECT_TRUE(dropped.value().asArray().elements.empty());
}

TEST(MlCount, LinesWrapsAndTabs) {
    struct Case {
        std::vector<Value> args;
        double want;
    };
    // Arguments are text, width, tab size and word wrap. The default width shows as 79: 159 bytes
    // need 79 + 79 + 1, three lines. With width 5, "a bcdefgh" wraps to "a", "bcdef", "gh", but
    // cuts to "a bcd", "efgh" without word wrap. A run of line ends breaks once, so "a\n\nb"
    // counts 2. Width is in bytes and loses its fraction: 2.9 acts as 2.
    const Case cases[] = {
        {{}, 0},
        {{str("")}, 0},
        {{str("\n\n\n")}, 1},
        {{str("\r")}, 1},
        {{str("a\r\nb")}, 2},
        {{str("a\n\nb")}, 2},
        {{str(std::string(79, 'x'))}, 1},
        {{str(std::string(80, 'x'))}, 2},
        {{str(std::string(80, 'x')), num(-5)}, 2},
        {{str(std::string(159, 'x'))}, 3},
        {{str("a bcdefgh"), num(5)}, 3},
        {{str("a bcdefgh"), num(5), num(4), Value::logical(false)}, 2},
        {{str("a bcdefgh"), num(5), num(4), Value()}, 3},
        {{str("ab cd"), num(3)}, 2},
        {{str(" abcdef"), num(3)}, 3},
        {{str("abc   def"), num(3)}, 2},
        {{str("\tx"), num(4)}, 2},
        {{str("\tx"), num(4), num(-1)}, 2},
        {{str("\tx"), num(4), num(1)}, 1},
        {{str("\t"), num(4), num(8)}, 1},
        {{str("\xE9\xE9\xE9"), num(6)}, 2},     // each stray byte becomes three
        {{str("\xC3\xA9\xC3\xA9\xC3\xA9"), num(6)}, 1},
        {{str("abc"), num(2.9)}, 2},
        {{num(12345), num(2)}, 3},            // a number is read as its text
    };
    for (const Case& c : cases) EXPECT_EQ(callOk("MLCOUNT", c.args).asNumber(), c.want);
}

TEST(MlCount, HugeTabSizeIsRefused) {
    auto vm = emptyVM();
    // Two tabs of 1e15 columns could not be expanded in memory, so the call has to fail before
    // building the text.
    auto r = callBuiltin(*vm, "MLCOUNT", {str("\t\tx"), num(10), num(1e15)});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(isLanguageError(r.error()));
    // A huge width on the other hand costs nothing.
    auto wide = callBuiltin(*vm, "MLCOUNT", {str("a b c"), num(1e18)});
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide.value().asNumber(), 1);
}

TEST(Descend, ComplementsNonZeroBytes) {
    std::string all;
    // The counter is an int because a byte-sized one would wrap at 255 and never end the loop.
    for (int b = 0; b < 256; ++b) all += char(b);
    const std::string once = callOk("DESCEND", {str(all)}).string();
    ASSERT_EQ(once.size(), 256u);
    EXPECT_EQ(once[0], '\0');
    // The cast matters where char is signed: byte 1 becomes 254, which would otherwise compare as
    // -2.
    for (int b = 1; b < 256; ++b) EXPECT_EQ(uint8_t(once[size_t(b)]), 255 - b);
    // Twice gives the text back, except that FF, like a zero byte, ends as 0.
    std::string twice = all;
    // 0xFF turns into 255 - 255 = 0 on the first pass, and the second pass leaves zero bytes
    // alone.
    twice[255] = '\0';
    EXPECT_EQ(callOk("DESCEND", {str(once)}).string(), twice);
    EXPECT_EQ(callOk("DESCEND", {}).string(), "");
    EXPECT_EQ(callOk("DESCEND", {Value::logical(true)}).string(), callOk("DESCEND", {str(".T.")}).string());
}

TEST(GetDtoVal, DigitsAroundTheFirstPoint) {
    struct Case {
        const char* in;
        double want;
    };
    // A minus counts when just blanks stand before it, so "x-3" is 3. The first point starts the
    // fraction; later points and other characters are skipped while digits go on counting. "R$
    // 1.000,50" is therefore read as 1.00050. The split literal "\xC3\xA9" "7" stops the hex
    // escape from swallowing the 7.
    const Case cases[] = {
        {"12.50", 12.5}, {"-3", -3}, {"  -0.25", -0.25}, {"-", 0}, {"3-", 3}, {"x-3", 3},
        {"1,234.5", 1234.5}, {"1.2.3", 1.23}, {".5", 0.5}, {"12.", 12}, {"abc", 0}, {"", 0},
        {"R$ 1.000,50", 1.0005}, {"\xC3\xA9" "7", 7},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(callOk("GETDTOVAL", {str(c.in)}).asNumber(), c.want) << c.in;
    // Many fraction digits neither overflow nor turn into NaN.
    const double longFraction = callOk("GETDTOVAL", {str("0." + std::string(1000, '3'))}).asNumber();
    // Dividing by a power of ten built from 1000 digits would be infinity over infinity, that is
    // NaN. The tolerance leaves room for rounding while digits are added up.
    EXPECT_NEAR(longFraction, 1.0 / 3, 1e-15);
    const double longWhole = callOk("GETDTOVAL", {str(std::string(400, '9'))}).asNumber();
    EXPECT_TRUE(std::isinf(longWhole));
}

TEST(Pad, FillCutAndCap) {
    struct Case {
        std::vector<Value> args;
        std::string want;
    };
    // Padding goes on the right, with just the first byte of the fill: "xyz" gives "axx", and Nil,
    // read as "Nil", gives "aN". An empty fill means blanks. The width drops its fraction, so 0.9
    // yields an empty text.
    const Case cases[] = {
        {{str("ab"), num(4)}, "ab  "},
        {{str("abc"), num(2)}, "ab"},
        {{str("a"), num(3), str("xyz")}, "axx"},
        {{str("a"), num(0)}, ""},
        {{str("a"), num(-2)}, ""},
        {{str("a"), num(0.9)}, ""},
        {{str("a"), num(3), str("")}, "a  "},
        {{str("a"), num(2), Value()}, "aN"},
        {{}, ""},
        {{Value::absent(), num(5), str("-")}, "Nil--"},
        {{num(12), num(4), str("0")}, "1200"},
        {{str("a"), num(3), str(std::string(1, '\0'))}, std::string("a\0\0", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(callOk("PAD", c.args).string(), c.want);

    auto vm = emptyVM();
    auto r = callBuiltin(*vm, "PAD", {str("a"), num(1e12)});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(isLanguageError(r.error()));
    // 1e300 is beyond any 64-bit integer, where a plain cast would be undefined; the call still
    // has to fail.
    EXPECT_FALSE(callBuiltin(*vm, "PAD", {str("abc"), num(1e300)}).ok());
}

}  // namespace
}  // namespace morlac::vm::testing
