// The text, number-text, validation and number built-ins called directly:
// the names they register, argument forms a program cannot easily write
// (raw bytes, missing versus explicit Nil), the size cap, and the padding and
// number text forms checked against plain reference computations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "natives_helpers.h"
#include "runtime/containers.h"
#include "runtime/operators.h"
#include "runtime/strings.h"
#include "support/unicode.h"

namespace morlac::vm::testing {
namespace {

using runtime::Value;

// The text of a call that must succeed with a string.
std::string textOf(VM& vm, std::string_view name, std::vector<Value> args) {
    auto r = callBuiltin(vm, name, std::move(args));
    EXPECT_TRUE(r.ok()) << name;
    if (!r.ok()) return "<error>";
    EXPECT_TRUE(r.value().isString()) << name;
    return r.value().string();
}

double numberOf(VM& vm, std::string_view name, std::vector<Value> args) {
    auto r = callBuiltin(vm, name, std::move(args));
    EXPECT_TRUE(r.ok() && r.value().isNumber()) << name;
    return r.ok() ? runtime::toFloat(r.value()) : NAN;
}

TEST(StringBuiltins, TableHoldsEveryName) {
    const char* names[] = {
        // text
        "ALLTRIM", "LTRIM", "RTRIM", "TRIM", "STRTRAN", "SUBSTR", "STUFF", "LEN", "AT", "RAT", "UPPER", "LOWER",
        "PADC", "PADL", "PADR", "CHR", "ASC", "ISDIGIT", "ISALPHA", "ISLOWER", "ISUPPER", "SPACE", "REPLICATE",
        "STRTOKARR", "LEFT", "RIGHT", "REPLICA", "CAPSLOCK", "PROPER", "ATC", "RATC", "GETWORDNUM", "WORDS",
        "FILENOEXT", "FILEEXT", "FILENAME", "FILEPATH", "FILEDIR",
        // number text
        "STR", "STRZERO", "VAL", "CVALTOCHAR", "TRANSFORM",
        // validation
        "ALLWAYSFALSE", "ALLWAYSTRUE", "EMPTY",
        // numbers
        "ABS", "INT", "ROUND", "NOROUND", "FLOOR", "MAX", "MIN", "RANDOM", "POWER", "PI", "DEG2RAD", "RAD2DEG",
        "NAND", "NOR", "NXOR", "RANDOMIZE"};
    for (const char* name : names) EXPECT_NE(nativeTable().find(name), nullptr) << name;
    // Only the double-L spellings exist.
    EXPECT_EQ(nativeTable().find("ALWAYSTRUE"), nullptr);
    EXPECT_EQ(nativeTable().find("ALWAYSFALSE"), nullptr);
}

TEST(StringBuiltins, MissingAndExplicitNilArguments) {
    auto vm = emptyVM();
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* expected;
    } cases[] = {
        {"SUBSTR", {str("abc"), num(2)}, "bc"},
        {"SUBSTR", {str("abc"), num(2), Value()}, ""},       // an explicit Nil count reads as 0
        {"STUFF", {str("abc"), num(2), num(1)}, "aNilc"},    // a missing insert reads as "Nil"
        {"PADR", {str("a"), num(3)}, "a  "},
        {"PADR", {str("a"), num(6), Value()}, "aNilNi"},     // an explicit Nil fills with its text
        {"PADL", {str("a"), num(3), str("")}, "  a"},        // an empty fill is one blank
        {"STRTRAN", {str("a-b"), str("-")}, "ab"},
        {"STRTRAN", {str("a-b"), str("-"), Value()}, "ab"},
        {"STRTRAN", {str("aNilb")}, "ab"},                    // a missing search reads as "Nil"
        {"UPPER", {}, "NIL"},
        {"ALLTRIM", {Value::absent()}, "Nil"},
        {"TRANSFORM", {num(5)}, "5"},                         // a missing picture reads as "Nil"
        {"CVALTOCHAR", {}, "Nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(textOf(*vm, c.name, c.args), c.expected) << c.name;
}

TEST(StringBuiltins, CaseMappingKeepsBytesOutsideValidUtf8) {
    auto vm = emptyVM();
    // A Windows-1252 field: é is the single byte E9.
    EXPECT_EQ(textOf(*vm, "UPPER", {str("caf\xE9")}), "CAF\xE9");
    EXPECT_EQ(textOf(*vm, "LOWER", {str("CAF\xC9")}), "caf\xC9");
    EXPECT_EQ(textOf(*vm, "UPPER", {str("\xE9")}), "\xE9");
    // Valid UTF-8 next to an invalid byte is still mapped, and lengths may change.
    EXPECT_EQ(textOf(*vm, "UPPER", {str("\xC3\xA9\xFF")}), "\xC3\x89\xFF");
    EXPECT_EQ(textOf(*vm, "LOWER", {str("\xE2\x84\xAA")}), "k");  // KELVIN SIGN, three bytes to one
    EXPECT_EQ(numberOf(*vm, "ATC", {str("K"), str("\xE2\x84\xAAK")}), 1);
    EXPECT_EQ(textOf(*vm, "CAPSLOCK", {str("\xE9TAT")}), "\xE9tat");
    EXPECT_EQ(textOf(*vm, "PROPER", {str("\xE9TAT \xC3\xA9TAT")}), "\xE9tat \xC3\x89tat");
}

TEST(StringBuiltins, LetterTestsOnRawFirstBytes) {
    auto vm = emptyVM();
    struct Case {
        const char* text;
        bool alpha, upper, lower;
    } cases[] = {
        {"\xAA", true, false, false},        // feminine ordinal: a letter of neither case
        {"\xB5", true, false, true},         // micro sign
        {"\xD7", false, false, false},       // multiplication sign
        {"\xDF", true, false, true},         // sharp s
        {"\xC9", true, true, false},         // lone byte: the Latin-1 capital E acute
        {"\xC3\xA9", true, false, true},     // valid UTF-8 e acute
        {"\xC3\x89", true, true, false},     // valid UTF-8 capital E acute
        {"\xCE\xA9", true, true, false},     // Greek capital omega
        {"\xE2\x82\xAC", false, false, false},  // euro sign
        {"1", false, false, false},
    };
    for (const auto& c : cases) {
        auto call = [&](const char* name) { return callBuiltin(*vm, name, {str(c.text)}).value().isTruthy(); };
        EXPECT_EQ(call("ISALPHA"), c.alpha) << c.text;
        EXPECT_EQ(call("ISUPPER"), c.upper) << c.text;
        EXPECT_EQ(call("ISLOWER"), c.lower) << c.text;
    }
}

// Every ASCII character, alone and first in a longer text: the letter and
// digit tests answer what the Unicode tables answer for its code.
TEST(StringBuiltins, LetterTestsOnAsciiAgreeWithTheTables) {
    auto vm = emptyVM();
    for (int c = 0; c < 0x80; ++c) {
        const support::LetterKind kind = support::letterKind(char32_t(c));
        for (const std::string& text : {std::string(1, char(c)), std::string(1, char(c)) + "\xC3\xA9z"}) {
            auto call = [&](const char* name) { return callBuiltin(*vm, name, {str(text)}).value().isTruthy(); };
            EXPECT_EQ(call("ISALPHA"), kind != support::LetterKind::None) << c;
            EXPECT_EQ(call("ISUPPER"), kind == support::LetterKind::Upper) << c;
            EXPECT_EQ(call("ISLOWER"), kind == support::LetterKind::Lower) << c;
            EXPECT_EQ(call("ISDIGIT"), c >= '0' && c <= '9') << c;
        }
    }
    // Other kinds of argument are read as their text.
    EXPECT_TRUE(callBuiltin(*vm, "ISDIGIT", {num(7)}).value().isTruthy());
    EXPECT_FALSE(callBuiltin(*vm, "ISALPHA", {num(7)}).value().isTruthy());
    EXPECT_FALSE(callBuiltin(*vm, "ISALPHA", {str("")}).value().isTruthy());
}

// SUBSTR with three numbers: the start and the count are cut to whole
// numbers toward zero; a start below 1 reads as 1, past the end gives "",
// a count below 1 gives "", one past the rest gives the rest.
TEST(StringBuiltins, SubStrCutsStartAndCount) {
    auto vm = emptyVM();
    const std::string text = "abcdef";
    const double starts[] = {-2, 0, 0.5, 1, 1.9, 2, 3.5, 6, 6.99, 7, 100, NAN, INFINITY, -INFINITY};
    const double counts[] = {-1, 0, 0.9, 1, 1.5, 2, 5.99, 6, 7, 1e20, NAN, INFINITY};
    for (double start : starts) {
        for (double count : counts) {
            const int64_t from = std::max<int64_t>(runtime::saturateInt64(start), 1) - 1;
            const int64_t taken = runtime::saturateInt64(count);
            std::string expected;
            if (from < int64_t(text.size()) && taken > 0) expected = text.substr(size_t(from), size_t(std::min<int64_t>(taken, 6)));
            EXPECT_EQ(textOf(*vm, "SUBSTR", {str(text), num(start), num(count)}), expected) << start << " " << count;
        }
    }
}

TEST(StringBuiltins, WhiteSpaceClassOfAllTrim) {
    auto vm = emptyVM();
    // Every Unicode space character, in UTF-8, around one letter.
    const char* spaces[] = {" ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
                            "\xE2\x80\x80", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                            "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (const char* s : spaces) EXPECT_EQ(textOf(*vm, "ALLTRIM", {str(std::string(s) + "x" + s)}), "x") << s;
    // Not white: a zero-width space, a lone lead byte, a stray continuation byte.
    for (const char* s : {"\xE2\x80\x8B", "\xC2", "\xA0"})
        EXPECT_EQ(textOf(*vm, "ALLTRIM", {str(std::string(s) + "x" + s)}), std::string(s) + "x" + s) << s;
}

// Padding checked against the step-by-step rule on many widths and fills.
TEST(StringBuiltins, PaddingMatchesStepByStepRule) {
    auto vm = emptyVM();
    auto padRight = [](std::string t, size_t n, const std::string& f) {
        while (t.size() < n) t += f;
        return t.substr(0, n);
    };
    auto padLeft = [](std::string t, size_t n, const std::string& f) {
        while (t.size() < n) t = f + t;
        return t.substr(t.size() - n);
    };
    auto padCentre = [](std::string t, size_t n, const std::string& f) {
        if (t.size() >= n) return t;
        while (t.size() < n) t = f + t + f;
        return t.substr(0, n);
    };
    for (const std::string text : {"", "a", "abc", "abcdefg"})
        for (const std::string fill : {"x", "xy", "uvw", "0123456789"})
            for (size_t n = 1; n < 40; ++n) {
                std::vector<Value> args{str(text), num(static_cast<double>(n)), str(fill)};
                EXPECT_EQ(textOf(*vm, "PADR", args), padRight(text, n, fill)) << text << n << fill;
                EXPECT_EQ(textOf(*vm, "PADL", args), padLeft(text, n, fill)) << text << n << fill;
                EXPECT_EQ(textOf(*vm, "PADC", args), padCentre(text, n, fill)) << text << n << fill;
            }
    for (size_t n : {1u, 2u, 5u, 8u, 13u, 64u, 1000u})
        EXPECT_EQ(textOf(*vm, "REPLICATE", {str("abc"), num(static_cast<double>(n))}).size(), 3 * n);
}

// AT, RAT and STRTRAN against the plain library searches, on texts of a
// small alphabet (many near misses) and lengths around the 16-byte blocks.
TEST(StringBuiltins, SearchAgreesWithPlainFind) {
    auto vm = emptyVM();
    std::mt19937 rng(2024);
    auto randomText = [&](size_t n, int letters) {
        std::string t;
        for (size_t i = 0; i < n; ++i) t += static_cast<char>('a' + rng() % letters);
        return t;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::string hay = randomText(rng() % 70, 3);
        const std::string needle = randomText(1 + rng() % 5, 3);
        const size_t first = hay.find(needle);
        const size_t last = hay.rfind(needle);
        EXPECT_EQ(numberOf(*vm, "AT", {str(needle), str(hay)}), first == std::string::npos ? 0 : first + 1.0)
            << needle << " in " << hay;
        EXPECT_EQ(numberOf(*vm, "RAT", {str(needle), str(hay)}), last == std::string::npos ? 0 : last + 1.0)
            << needle << " in " << hay;
        std::string replaced;
        size_t from = 0;
        for (size_t at; (at = hay.find(needle, from)) != std::string::npos; from = at + needle.size())
            replaced.append(hay, from, at - from).append("<>");
        replaced.append(hay, from);
        EXPECT_EQ(textOf(*vm, "STRTRAN", {str(hay), str(needle), str("<>")}), replaced) << needle << " in " << hay;
    }
}

// Texts made of the needle's own bytes: every position starts and ends like
// the needle and fails in its middle. The searches stay linear (a quadratic
// one compares a thousand bytes at each of millions of positions).
TEST(StringBuiltins, SearchOfNearMissesStaysLinear) {
    auto vm = emptyVM();
    const std::string hay(8'000'000, 'a');
    const std::string needle = std::string(1000, 'a') + "b" + std::string(1000, 'a');
    EXPECT_EQ(numberOf(*vm, "AT", {str(needle), str(hay)}), 0);
    EXPECT_EQ(numberOf(*vm, "RAT", {str(needle), str(hay)}), 0);
    EXPECT_EQ(numberOf(*vm, "WORDS", {str(hay), str(needle)}), 1);
    // Found after the search has moved on to its fallback.
    const std::string tail = hay + "b" + std::string(1000, 'a');
    EXPECT_EQ(numberOf(*vm, "AT", {str(needle), str(tail)}), hay.size() - 1000 + 1.0);
    const std::string head = std::string(1000, 'a') + "b" + hay;
    EXPECT_EQ(numberOf(*vm, "RAT", {str(needle), str(head)}), 1);
}

TEST(StringBuiltins, BuiltTextsBeyondTheCapAreLanguageErrors) {
    auto vm = emptyVM();
    const double huge = 1e15;
    struct Case {
        const char* name;
        std::vector<Value> args;
    } cases[] = {
        {"SPACE", {num(huge)}},
        {"SPACE", {num(INFINITY)}},
        {"REPLICATE", {str("ab"), num(200'000'000)}},
        {"REPLICA", {str("x"), num(huge)}},
        {"PADR", {str("a"), num(huge)}},
        {"PADL", {str("a"), num(huge), str("xy")}},
        {"PADC", {str("a"), num(huge)}},
        {"STR", {num(1), num(huge)}},
        {"STR", {num(1), num(10), num(huge)}},
        {"STRZERO", {num(1), num(huge)}},
    };
    for (const auto& c : cases) {
        auto r = callBuiltin(*vm, c.name, c.args);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_TRUE(isLanguageError(r.error())) << c.name;
        EXPECT_EQ(r.error().message(), "string size limit exceeded (268435456 bytes)") << c.name;
    }
    // Growth by replacement is bounded the same way: 1 MB of "a", each made 1 KB.
    auto r = callBuiltin(*vm, "STRTRAN", {str(std::string(1 << 20, 'a')), str("a"), str(std::string(1024, 'b'))});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(isLanguageError(r.error()));
}

TEST(StringBuiltins, SplittingBeyondTheArrayLimitFails) {
    auto vm = emptyVM();
    std::string text;
    for (size_t i = 0; i <= runtime::ArrayData::kMaxElements; ++i) text += "x,";
    auto r = callBuiltin(*vm, "STRTOKARR", {str(text), str(",")});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(isLanguageError(r.error()));
    // Empty pieces are no elements: a text of separators alone splits into none.
    const std::string separators(runtime::ArrayData::kMaxElements * 2, ',');
    EXPECT_EQ(callBuiltin(*vm, "STRTOKARR", {str(separators), str(",")})->string(), "{}");
    // Counting the pieces allocates nothing and succeeds.
    EXPECT_EQ(numberOf(*vm, "WORDS", {str(separators), str(",")}), runtime::ArrayData::kMaxElements * 2 + 1.0);
    EXPECT_EQ(textOf(*vm, "GETWORDNUM", {str(separators + "z"), num(runtime::ArrayData::kMaxElements * 2 + 1.0), str(",")}), "z");
}

// The number as the language reads it, written out with 1100 decimals: a
// whole number from 1e15 up exactly (glibc prints every digit), any other
// number as glibc's "%.14e" (its exact value correctly rounded to 15
// significant digits) with the point moved into place.
std::string readAsReference(double x) {
    static char text[1500];
    if (std::fabs(x) >= 1e15 && x == std::trunc(x)) {
        std::snprintf(text, sizeof text, "%.1100f", x);
        return text;
    }
    std::snprintf(text, sizeof text, "%.14e", x);
    std::string sci = text;
    const bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    const size_t e = sci.find('e');
    const std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);
    const int point = std::stoi(sci.substr(e + 1)) + 1;  // digits = 0.ddd × 10^point
    std::string whole = "0", fraction;
    if (point <= 0) fraction = std::string(size_t(-point), '0') + digits;
    else if (size_t(point) >= digits.size()) whole = digits + std::string(size_t(point) - digits.size(), '0');
    else whole = digits.substr(0, size_t(point)), fraction = digits.substr(size_t(point));
    fraction.resize(1100, '0');
    return (negative ? "-" : "") + whole + "." + fraction;
}

// The reference for STR with d decimals: that text cut after d decimals and
// moved one unit away from zero when the first digit cut is 5 or more, so
// that a half goes away from zero as every larger remainder does.
std::string halfAwayReference(double x, int d) {
    const std::string whole = readAsReference(x);
    const size_t point = whole.find('.');
    std::string kept = whole.substr(0, d == 0 ? point : point + 1 + size_t(d));
    if (whole[point + 1 + size_t(d)] < '5') return kept;
    size_t i = kept.size();
    while (i-- > 0 && (kept[i] == '9' || kept[i] == '.'))
        if (kept[i] == '9') kept[i] = '0';
    if (i == std::string::npos || kept[i] == '-') kept.insert(i + 1, "1");
    else ++kept[i];
    return kept;
}

TEST(NumberTextBuiltins, FixedFormRoundsTheDigitsReadHalfAway) {
    auto vm = emptyVM();
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 18);
    std::uniform_int_distribution<int> decimals(0, 25);
    for (int i = 0; i < 3000; ++i) {
        const double x = mantissa(rng) * std::pow(10.0, exponent(rng));
        const int d = decimals(rng);
        EXPECT_EQ(textOf(*vm, "STR", {num(x), num(0), num(d)}), halfAwayReference(x, d)) << x << " " << d;
    }
    // Amounts of cents as sums and products leave them: the half of the
    // digits read is a tie whichever side of it the double lies.
    for (int cents = -20000; cents <= 20000; ++cents) {
        const double x = cents / 1000.0 + 0.0005;  // n.nnn5 within a few ulps
        EXPECT_EQ(textOf(*vm, "STR", {num(x), num(0), num(3)}), halfAwayReference(x, 3)) << x;
    }
    // The smallest double reads as its 15 digits, the rest zeros.
    EXPECT_EQ(textOf(*vm, "STR", {num(0x1p-1074), num(0), num(1073)}), halfAwayReference(0x1p-1074, 1073));
}

// One rounding for every path that turns a number into text or rounds it:
// ties of the digits the number reads as go away from zero, negatives
// mirror positives, a whole number keeps all its digits and any other
// number reads as at most 15 significant digits.
TEST(NumberTextBuiltins, OneRoundingForEveryPath) {
    auto vm = emptyVM();
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* text;  // the answer's text form
    } cases[] = {
        // ties of the digits read, stored below or above the half
        {"ROUND", {num(2.675), num(2)}, "2.68"},
        {"ROUND", {num(1.005), num(2)}, "1.01"},
        {"ROUND", {num(0.015), num(2)}, "0.02"},
        {"ROUND", {num(-1.005), num(2)}, "-1.01"},
        {"ROUND", {num(-2.5), num(0)}, "-3"},
        {"ROUND", {num(0.29 * 100), num(0)}, "29"},
        {"ROUND", {num(1.0049999999), num(2)}, "1"},
        {"ROUND", {num(-1250), num(-2)}, "-1300"},
        {"ROUND", {num(0.5), num(0)}, "1"},
        {"ROUND", {num(0.96), num(1)}, "1"},
        {"ROUND", {num(-0.004), num(2)}, "0"},
        {"NOROUND", {num(0.29 * 100), num(0)}, "29"},
        {"NOROUND", {num(-2.675), num(2)}, "-2.67"},
        // 15 significant digits: what lies beyond them is no digit
        {"ROUND", {num(0.1 + 0.2), num(20)}, "0.3"},
        {"ROUND", {num(123456789012.345), num(2)}, "123456789012.35"},
        {"STR", {num(123456789012.345), num(16), num(2)}, " 123456789012.35"},
        {"ROUND", {num(1e15 + 0.5), num(0)}, "1000000000000000"},
        {"ROUND", {num(9007199254740993.0), num(0)}, "9007199254740992"},
        {"STR", {num(28.999999999999996)}, "29"},
        {"STR", {num(1.0 / 3), num(0), num(18)}, "0.333333333333333000"},
        {"STR", {num(-123456789.0123456), num(0), num(8)}, "-123456789.01234600"},
        {"STR", {num(std::pow(2.0, 63))}, "9223372036854775808"},
        {"STR", {num(1e22), num(0), num(2)}, "10000000000000000000000.00"},
        // STR with a width and decimals
        {"STR", {num(2.675), num(5), num(2)}, " 2.68"},
        {"STR", {num(0.015), num(5), num(2)}, " 0.02"},
        {"STR", {num(-0.015), num(6), num(2)}, " -0.02"},
        {"STR", {num(99.995), num(6), num(2)}, "100.00"},
        {"STR", {num(99.995), num(5), num(2)}, "*****"},
        {"STR", {num(0.29 * 100), num(5)}, "   29"},
        {"STR", {num(-2.5), num(3)}, " -3"},
        {"STR", {num(-0.001), num(5), num(2)}, "-0.00"},
        // STRZERO rounds as STR does
        {"STRZERO", {num(0.29 * 100), num(5)}, "00029"},
        {"STRZERO", {num(0.29 * 100), num(5), num(0)}, "00029"},
        {"STRZERO", {num(3.9), num(2)}, "04"},
        {"STRZERO", {num(-2.5), num(4)}, "-003"},
        {"STRZERO", {num(2.675), num(6), num(2)}, "002.68"},
        {"STRZERO", {num(-0.4), num(3)}, "000"},
        // numeric pictures and the text form
        {"TRANSFORM", {num(2.675), str("9.99")}, "2.68"},
        {"TRANSFORM", {num(1.005), str("@E 999.99")}, "  1,01"},
        {"TRANSFORM", {num(-2.675), str("@E 9,999.99")}, "   -2,68"},
        {"TRANSFORM", {num(1234567.895), str("@E 99,999,999.99")}, " 1.234.567,90"},
        {"TRANSFORM", {num(0.29 * 100), str("99999")}, "   29"},
        {"TRANSFORM", {num(0.1 + 0.2), str("@Z 9.99")}, "0.30"},
        {"TRANSFORM", {num(0.1 + 0.2), str("")}, "0.3"},
        {"CVALTOCHAR", {num(2.0 / 3)}, "0.666666666666667"},
    };
    for (const Case& c : cases) {
        auto answer = callBuiltin(*vm, c.name, c.args);
        ASSERT_TRUE(answer.ok()) << c.name;
        EXPECT_EQ(answer.value().string(), c.text) << c.name << "(" << c.args[0].string() << ")";
    }
}

// STR without a width writes the digits the number reads as, never with an
// exponent, and VAL reads them back to the same 15 significant digits.
TEST(NumberTextBuiltins, PlainFormReadsBackThroughVal) {
    auto vm = emptyVM();
    std::mt19937_64 rng(777);
    std::uniform_int_distribution<uint64_t> bits;
    char want[64], got[64];
    int checked = 0;
    while (checked < 3000) {
        double x;
        const uint64_t b = bits(rng);
        std::memcpy(&x, &b, sizeof x);
        if (!std::isfinite(x) || std::fabs(x) > 1e40 || std::fabs(x) < 1e-40) continue;
        ++checked;
        const std::string text = textOf(*vm, "STR", {num(x)});
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        if (x != std::trunc(x)) {
            std::string digits;
            for (char c : text)
                if (c >= '0' && c <= '9' && (c != '0' || !digits.empty())) digits += c;
            EXPECT_LE(digits.find_last_not_of('0') + 1, 15u) << text;
        }
        std::snprintf(want, sizeof want, "%.14e", x);
        std::snprintf(got, sizeof got, "%.14e", numberOf(*vm, "VAL", {str(text)}));
        EXPECT_STREQ(got, want) << text;
    }
}

TEST(NumberTextBuiltins, ValReadsTheLeadingNumber) {
    auto vm = emptyVM();
    struct Case {
        std::string text;
        double expected;
    } cases[] = {
        {"12abc", 12},
        {"\t 3.5kg", 3.5},
        {"\xE2\x80\x83" "7", 7},        // an em space before the number
        {"-0x1.8p1 rest", -3},
        {"0x1.8", 0},                   // the binary exponent is required
        {"1e", 1},
        {"1e-", 1},
        {"2E+2", 200},
        {".5.5", 0.5},
        {"\xE9" "1", 0},                 // a byte that is not white space
        {std::string(400, '9') + "x", INFINITY},
        {"0." + std::string(400, '0') + "1", 0},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
    };
    for (const auto& c : cases) EXPECT_EQ(numberOf(*vm, "VAL", {str(c.text)}), c.expected) << c.text;
    EXPECT_TRUE(std::isnan(numberOf(*vm, "VAL", {str("NaN")})));
}

// Plain numbers of up to 15 digits, the texts Val(SubStr()) and the usual
// columns give it, read as strtod reads them: every point position, signs
// and blanks around.
TEST(NumberTextBuiltins, ValOfPlainDigitsAgreesWithStrtod) {
    auto vm = emptyVM();
    std::mt19937_64 rng(2026);
    std::uniform_int_distribution<int> length(1, 15), digit(0, 9), blanks(0, 2), sign(0, 2);
    for (int i = 0; i < 20000; ++i) {
        std::string digits;
        const int n = length(rng);
        for (int k = 0; k < n; ++k) digits += char('0' + digit(rng));
        std::uniform_int_distribution<int> pointAt(0, n + 1);
        const int at = pointAt(rng);  // n + 1: no point
        if (at <= n) digits.insert(size_t(at), ".");
        const std::string number = std::string(sign(rng) == 0 ? "-" : sign(rng) == 1 ? "+" : "") + digits;
        const std::string text = std::string(size_t(blanks(rng)), ' ') + number + std::string(size_t(blanks(rng)), ' ');
        const double expected = digits == "." ? 0 : std::strtod(number.c_str(), nullptr);
        EXPECT_EQ(numberOf(*vm, "VAL", {str(text)}), expected + 0.0) << '"' << text << '"';
    }
}

// A piece of one byte is the VM's kept text of that byte: the same record
// every time, never grown in place by a join.
TEST(StringBuiltins, OneBytePiecesAreKeptTexts) {
    auto vm = emptyVM();
    const Value first = callOk(*vm, "SUBSTR", {str("12345"), num(3), num(1)});
    const Value again = callOk(*vm, "SUBSTR", {str("x3"), num(2)});
    EXPECT_EQ(first.stringView(), "3");
    EXPECT_TRUE(first.sameIdentity(again));
    EXPECT_TRUE(callOk(*vm, "RIGHT", {str("93"), num(1)}).sameIdentity(first));
    EXPECT_TRUE(callOk(*vm, "LEFT", {str("3a"), num(1)}).sameIdentity(first));
    EXPECT_TRUE(callOk(*vm, "CHR", {num(51)}).sameIdentity(first));
    Value joined = runtime::concatInto(Value(first), "x");
    EXPECT_EQ(joined.stringView(), "3x");
    EXPECT_EQ(first.stringView(), "3");
}

TEST(NumberBuiltins, MaxAndMinHandBackTheArgumentItself) {
    auto vm = emptyVM();
    Value a = str("10");
    Value b = num(5);
    auto r = callBuiltin(*vm, "MAX", {b, a});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().sameIdentity(a));
    // Equal views: the first of them stays.
    Value first = str("3");
    r = callBuiltin(*vm, "MIN", {first, num(3), str("3")});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().sameIdentity(first));
}

TEST(NumberBuiltins, RandomCoversItsRangeUniformly) {
    auto vm = emptyVM();
    int counts[6] = {};
    for (int i = 0; i < 60000; ++i) {
        const double n = numberOf(*vm, "RANDOM", {num(6)});
        ASSERT_TRUE(n >= 1 && n <= 6 && n == std::trunc(n)) << n;
        ++counts[static_cast<int>(n) - 1];
    }
    // Each face expects 10,000; six standard deviations is about 550.
    for (int c : counts) EXPECT_NEAR(c, 10000, 600);
}

}  // namespace
}  // namespace morlac::vm::testing
