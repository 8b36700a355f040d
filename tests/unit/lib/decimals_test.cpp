// Fixed-point decimals: reading, precision and scale rules, rounding modes,
// powers, failures and the size cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "natives_helpers.h"
#include "lib/decimal_value.h"

namespace morlac::vm::testing {
namespace {

namespace decimal = lib::decimal;
using runtime::Value;

// Precision and scale belong to the expected result as much as the digits do: 2.5 and 2.500 are
// the same number but different decimals.
struct Expect {
    std::string text;
    int64_t precision;
    int64_t scale;
};

// Turns any outcome into text, failures and non-decimals included, so a test can compare with a
// single EXPECT_EQ and a mismatch shows what came back instead.
std::string describe(const support::Result<Value>& r) {
    if (!r.ok()) return "error: " + r.error().message();
    auto view = decimal::inspect(r.value());
    if (!view) return "not a decimal: " + r.value().string();
    return view->text + " (" + std::to_string(view->precision) + ", " + std::to_string(view->scale) + ")";
}

// Must keep exactly the layout of the overload above, for example "1.01 (10, 2)", since the two
// strings are compared with each other.
std::string describe(const Expect& e) {
    return e.text + " (" + std::to_string(e.precision) + ", " + std::to_string(e.scale) + ")";
}

// A decimal made from text, for operands.
Value dec(VM& vm, std::string_view text, double precision, double scale) {
    // Operands pass through DEC_CREATE and so through its clamping and rounding: a text with more
    // decimals than the scale is rounded before the test sees it.
    auto r = callBuiltin(vm, "DEC_CREATE", {str(text), num(precision), num(scale)});
    EXPECT_TRUE(r.ok()) << text;
    // After a failure the test goes on with Nil, which the decimal built-ins refuse, so the error
    // is reported and nothing reads a missing value.
    return r.ok() ? r.value() : Value();
}

// The language error's text, "" when the call succeeded.
std::string failureOf(const support::Result<Value>& r) {
    // An unexpected success gives "", which cannot equal an expected message, so callers need no
    // separate check for it.
    if (r.ok()) return "";
    // Checks the kind of error as well: it has to be a language error, one that a program can
    // catch.
    EXPECT_TRUE(isLanguageError(r.error())) << r.error().message();
    return r.error().message();
}

// A lookup in the native table with no calls, so a missing registration is told apart from a wrong
// result.
TEST(Decimals, EveryNameIsRegistered) {
    for (const char* name : {"DEC_CREATE", "DEC_ADD", "DEC_SUB", "DEC_MUL", "DEC_DIV", "DEC_MOD", "DEC_POW",
                             "DEC_RESCALE", "DEC_RESIZE", "DEC_ROUND"})
        EXPECT_NE(nativeTable().find(name), nullptr) << name;
}

TEST(Decimals, CreateReadsNumbersAndTextsThenClampsAndRounds) {
    struct Case {
        // A list, so that rows can leave out precision and scale; "123.456" on its own is read
        // with precision 1 and scale 0 and gives 123.
        std::vector<Value> args;
        Expect want;
    };
    // Precision is held to 1 to 63 first, and the scale then to 0 up to precision - 1, so (3, 9)
    // becomes (3, 2). Precision does not limit the integer digits: a 20-digit number keeps them
    // all at precision 3. Halves round away from zero, and a result of zero loses its minus sign.
    const Case cases[] = {
        // The text is exact; the number reads as the digits it prints as, so
        // 1.005 (stored a hair below it) is 1.005 and rounds up, as ROUND has it.
        {{str("1.005"), num(10), num(2)}, {"1.01", 10, 2}},
        {{num(1.005), num(10), num(2)}, {"1.01", 10, 2}},
        {{num(0.1), num(30), num(29)}, {"0.10000000000000000000000000000", 30, 29}},
        {{num(1.0 / 3), num(30), num(20)}, {"0.33333333333333300000", 30, 20}},
        {{str("  12.5  "), num(5), num(0)}, {"13", 5, 0}},
        {{str("-12.5"), num(5), num(0)}, {"-13", 5, 0}},
        {{str("-0.004"), num(5), num(2)}, {"0.00", 5, 2}},
        {{str("-0.005"), num(5), num(2)}, {"-0.01", 5, 2}},
        {{str("1,5"), num(5), num(1)}, {"0.0", 5, 1}},
        {{str("1/3"), num(10), num(4)}, {"0.3333", 10, 4}},
        {{str("-2/3"), num(10), num(4)}, {"-0.6667", 10, 4}},
        {{str("1/0"), num(10), num(2)}, {"0.00", 10, 2}},
        {{str("1e3"), num(10), num(0)}, {"1000", 10, 0}},
        {{str("+.5E-1"), num(10), num(2)}, {"0.05", 10, 2}},
        {{str("12345678901234567890.5"), num(3), num(0)}, {"12345678901234567891", 3, 0}},
        {{str("5."), num(5), num(1)}, {"5.0", 5, 1}},
        // Texts that do not read give 0.
        {{str(""), num(5), num(1)}, {"0.0", 5, 1}},
        {{str("abc"), num(5), num(1)}, {"0.0", 5, 1}},
        {{str("1e"), num(5), num(1)}, {"0.0", 5, 1}},
        {{str("\t1"), num(5), num(1)}, {"0.0", 5, 1}},
        {{str("1.5/2"), num(5), num(1)}, {"0.0", 5, 1}},
        {{str("0x10"), num(5), num(1)}, {"0.0", 5, 1}},
        // Non-finite numbers give 0.
        {{num(std::numeric_limits<double>::quiet_NaN()), num(5), num(1)}, {"0.0", 5, 1}},
        {{num(std::numeric_limits<double>::infinity()), num(5), num(1)}, {"0.0", 5, 1}},
        // Precision and scale are clamped, never rejected.
        {{str("123.456")}, {"123", 1, 0}},
        {{str("1"), num(100), num(70)}, {"1." + std::string(62, '0'), 63, 62}},
        {{str("1.5"), num(5), num(-3)}, {"2", 5, 0}},
        {{str("1.25"), num(-4), num(3)}, {"1", 1, 0}},
        {{str("1.25"), num(3), num(9)}, {"1.25", 3, 2}},
        {{str("1.25"), num(std::numeric_limits<double>::quiet_NaN()), num(1e300)}, {"1", 1, 0}},
        // Far-off exponents round to zero without being worked out.
        {{str("1e-999999999999"), num(63), num(62)}, {"0." + std::string(62, '0'), 63, 62}},
        {{str("0." + std::string(100000, '0') + "1"), num(5), num(2)}, {"0.00", 5, 2}},
    };
    auto vm = emptyVM();
    for (const Case& c : cases) {
        auto r = callBuiltin(*vm, "DEC_CREATE", c.args);
        // Every row must succeed, even for a text that does not read, so an error would appear
        // here as "error: ..." in place of the expected decimal.
        EXPECT_EQ(describe(r), describe(c.want)) << c.args[0].string();
    }
}

TEST(Decimals, LongFractionTextsKeepTheirRoundingDigit) {
    auto vm = emptyVM();
    // The fourth decimal, a 4, settles it: 0.124. Rounding digit by digit from the far end would
    // carry the final 5 all the way up and give 0.125.
    std::string halfway = "0.12" + std::string(200000, '4') + "5";  // below half: truncated read
    EXPECT_EQ(describe(callBuiltin(*vm, "DEC_CREATE", {str(halfway), num(10), num(3)})), "0.124 (10, 3)");
    // An exact half followed by zeros, which rounds away from zero to 0.125. With 200,000 decimals
    // the text is longer than the size cap, yet it reads, since the result has only a few digits.
    std::string above = "0.1245" + std::string(200000, '0');
    EXPECT_EQ(describe(callBuiltin(*vm, "DEC_CREATE", {str(above), num(10), num(3)})), "0.125 (10, 3)");
}

TEST(Decimals, TwoOperandResultsFollowThePrecisionAndScaleRules) {
    struct Operand {
        const char* text;
        int precision, scale;
    };
    struct Case {
        const char* op;
        Operand left, right;
        Expect want;
    };
    // Addition keeps the larger scale and the larger count of integer digits, plus one for a
    // carry: (10, 1) and (5, 2) give 9 + 2 + 1 = 12. Multiplication adds the scales, and the
    // precisions plus one: (4, 2) twice gives (9, 4). Division works to at least six decimals. The
    // remainder takes the sign of the left operand: -7 by 3 is -1, and 7 by -3 is 1.
    const Case cases[] = {
        {"DEC_ADD", {"99.99", 4, 2}, {"0.01", 4, 2}, {"100.00", 5, 2}},
        {"DEC_ADD", {"1.5", 10, 1}, {"2.25", 5, 2}, {"3.75", 12, 2}},
        {"DEC_SUB", {"1", 3, 0}, {"0.001", 4, 3}, {"0.999", 7, 3}},
        {"DEC_SUB", {"-5", 2, 0}, {"5", 2, 0}, {"-10", 3, 0}},
        {"DEC_MUL", {"12.34", 4, 2}, {"56.78", 4, 2}, {"700.6652", 9, 4}},
        {"DEC_MUL", {"1.25", 3, 2}, {"1.25", 3, 2}, {"1.5625", 7, 4}},
        // The scale is bounded by the clamped precision: 63 - 1.
        {"DEC_MUL", {"0.5", 40, 39}, {"0.5", 40, 39}, {"0.25" + std::string(60, '0'), 63, 62}},
        {"DEC_DIV", {"1", 5, 2}, {"3", 5, 2}, {"0.33333333", 13, 8}},
        {"DEC_DIV", {"2", 1, 0}, {"3", 1, 0}, {"0.666667", 7, 6}},
        {"DEC_DIV", {"-1", 5, 0}, {"-8", 5, 0}, {"0.125000", 11, 6}},
        {"DEC_DIV", {"1", 5, 0}, {"-7", 5, 0}, {"-0.142857", 11, 6}},
        {"DEC_MOD", {"-7", 5, 0}, {"3", 5, 0}, {"-1", 5, 0}},
        {"DEC_MOD", {"7", 5, 0}, {"-3", 5, 0}, {"1", 5, 0}},
        {"DEC_MOD", {"7.5", 5, 1}, {"2", 3, 0}, {"1.5", 4, 1}},
        {"DEC_MOD", {"1", 60, 0}, {"0.3", 2, 1}, {"0.1", 2, 1}},
    };
    auto vm = emptyVM();
    for (const Case& c : cases) {
        Value left = dec(*vm, c.left.text, c.left.precision, c.left.scale);
        Value right = dec(*vm, c.right.text, c.right.precision, c.right.scale);
        // Taken before the call, because the same objects are read again afterwards to see that
        // the built-in did not write into them.
        std::string leftBefore = decimal::inspect(left)->text;
        std::string rightBefore = decimal::inspect(right)->text;
        auto r = callBuiltin(*vm, c.op, {left, right});
        // Compares digits, precision and scale together, so a right value with a wrong derived
        // scale still fails.
        EXPECT_EQ(describe(r), describe(c.want)) << c.op << " " << c.left.text << " " << c.right.text;
        // The operands never change.
        EXPECT_EQ(decimal::inspect(left)->text, leftBefore);
        EXPECT_EQ(decimal::inspect(right)->text, rightBefore);
    }
}

TEST(Decimals, RoundingModes) {
    // DEC_RESCALE to scale 0 in each mode.
    struct Case {
        const char* value;
        // Indexed by the mode number: 0 rounds halves away from zero, 1 rounds halves toward zero,
        // 2 cuts the rest off. 2.5 gives 3, 2, 2, while 2.6, which is not a tie, gives 3, 3, 2.
        const char* byMode[3];
    };
    // Negative values mirror the positive ones, and -0.5 cut to nothing is "0", without a sign.
    // -2.51 is just past the half, so mode 1 goes to -3.
    const Case cases[] = {
        {"2.5", {"3", "2", "2"}},   {"-2.5", {"-3", "-2", "-2"}}, {"2.6", {"3", "3", "2"}},
        {"-0.5", {"-1", "0", "0"}}, {"0.4", {"0", "0", "0"}},     {"-2.51", {"-3", "-3", "-2"}},
    };
    auto vm = emptyVM();
    for (const Case& c : cases) {
        // Scale 2 holds each value exactly, so the rounding seen is that of DEC_RESCALE and not of
        // the creation.
        Value d = dec(*vm, c.value, 10, 2);
        for (int mode = 0; mode < 3; ++mode) {
            auto r = callBuiltin(*vm, "DEC_RESCALE", {d, num(0), num(mode)});
            // The precision stays 10 although the scale drops to 0: rescaling changes the scale
            // alone.
            EXPECT_EQ(describe(r), describe(Expect{c.byMode[mode], 10, 0})) << c.value << " mode " << mode;
        }
    }
}

TEST(Decimals, RescaleResizeAndRoundDefaults) {
    auto vm = emptyVM();
    // A tie at scale 0, so rounding (3) and truncation (2) can be told apart in each row that
    // drops the decimal.
    Value d = dec(*vm, "2.5", 5, 1);
    struct Case {
        const char* what;
        const char* name;
        std::vector<Value> rest;  // after d
        Expect want;
    };
    // The two defaults differ: without a mode DEC_RESCALE rounds halves away from zero while
    // DEC_RESIZE truncates. An explicit Nil for DEC_RESIZE is not the same as leaving it out and
    // rounds, giving 3 instead of 2. Fractions in the arguments are cut, so 0.9 and 1.9 act as
    // scale 0 and mode 1.
    const Case cases[] = {
        {"rescale default half away", "DEC_RESCALE", {num(0)}, {"3", 5, 0}},
        {"rescale half toward zero", "DEC_RESCALE", {num(0), num(1)}, {"2", 5, 0}},
        {"rescale raising the scale", "DEC_RESCALE", {num(4)}, {"2.5000", 5, 4}},
        {"rescale truncated views", "DEC_RESCALE", {num(0.9), num(1.9)}, {"2", 5, 0}},
        {"resize default truncation", "DEC_RESIZE", {num(5), num(0)}, {"2", 5, 0}},
        {"resize explicit Nil rounds", "DEC_RESIZE", {num(5), num(0), Value()}, {"3", 5, 0}},
        {"resize ignores integer digits", "DEC_RESIZE", {num(1), num(0), num(0)}, {"3", 1, 0}},
        {"resize to a larger scale", "DEC_RESIZE", {num(63), num(3)}, {"2.500", 63, 3}},
    };
    for (const Case& c : cases) {
        std::vector<Value> args{d};
        // Appends just what the row lists, so an omitted argument stays omitted and is not turned
        // into Nil.
        args.insert(args.end(), c.rest.begin(), c.rest.end());
        EXPECT_EQ(describe(callBuiltin(*vm, c.name, args)), describe(c.want)) << c.what;
    }
    // DEC_ROUND keeps precision and scale.
    Value e = dec(*vm, "2.345", 10, 3);
    // The value is rounded to one decimal and then filled with zeros back to scale 3.
    EXPECT_EQ(describe(callBuiltin(*vm, "DEC_ROUND", {e, num(1)})), "2.300 (10, 3)");
    // 2.345 is held exactly, so at two decimals it is a true half and goes up to 2.35; a binary
    // double could fall on either side.
    EXPECT_EQ(describe(callBuiltin(*vm, "DEC_ROUND", {e, num(2)})), "2.350 (10, 3)");
    // Zero decimals are allowed here because the scale is 3; the failure test shows that the count
    // must stay below the scale.
    EXPECT_EQ(describe(callBuiltin(*vm, "DEC_ROUND", {dec(*vm, "-2.345", 10, 3), num(0)})), "-2.000 (10, 3)");
}

TEST(Decimals, Powers) {
    struct Case {
        const char* base;
        int precision, scale;
        const char* exponent;
        std::string want;
    };
    // The result takes the base's precision and scale, so 3 to the power -1 at scale 4 is 0.3333.
    // Whole exponents are worked out on the decimal itself, with all 301 digits of 10 to the 300
    // kept. Bases 0, 1 and -1 answer at once even for huge exponents: 1000000000001 is odd, so -1
    // stays -1.
    const Case cases[] = {
        {"2", 5, 2, "0.5", "1.41"},
        {"-8", 5, 2, "0.5", "0.00"},   // NaN in double precision
        {"0", 5, 2, "-1", "0.00"},     // no division by zero
        {"0", 5, 2, "0", "1.00"},
        {"2", 5, 0, "10", "1024"},
        {"-2", 5, 0, "3", "-8"},
        {"0.5", 5, 3, "-2", "4.000"},
        {"3", 5, 4, "-1", "0.3333"},
        {"1.1", 5, 1, "2", "1.2"},      // 1.21 rounded to the base's scale
        {"-1", 5, 0, "1000000000001", "-1"},
        {"1", 5, 0, "-99999999999999999999", "1"},
        {"0.5", 5, 2, "1000000000", "0.00"},             // too small to matter
        {"2", 5, 2, "-99999999999999999999999", "0.00"},
        {"10", 5, 0, "300", "1" + std::string(300, '0')},
    };
    auto vm = emptyVM();
    for (const Case& c : cases) {
        Value base = dec(*vm, c.base, c.precision, c.scale);
        // One decimal is enough for 0.5, and precision 60 makes it plain that the exponent's own
        // size has no part in the result's.
        Value exponent = dec(*vm, c.exponent, 60, 1);
        auto r = callBuiltin(*vm, "DEC_POW", {base, exponent});
        EXPECT_EQ(describe(r), describe(Expect{c.want, c.precision, c.scale})) << c.base << " ^ " << c.exponent;
    }
}

// These inputs would need huge amounts of memory or time if worked out in full, so each must come
// back promptly as an error instead.
TEST(Decimals, SizesBeyondTheCapAreRefusedNotExhausted) {
    auto vm = emptyVM();
    // The common end of the messages; each check puts the name of its built-in in front.
    const std::string cap = "o resultado excede o limite de 100000 dígitos";
    // A power whose exact value is beyond the cap.
    for (const char* exponent : {"1000000000", "99999999999999999999999", "400000"}) {
        // 2 to the 400000 has about 120,000 digits, so the smallest exponent here is only a little
        // beyond the cap, while the others are far past it.
        auto r = callBuiltin(*vm, "DEC_POW", {dec(*vm, "2", 5, 0), dec(*vm, exponent, 60, 0)});
        EXPECT_EQ(failureOf(r), "DEC_POW: " + cap) << exponent;
    }
    // Near 1 the exact power grows even though the value stays small.
    auto nearOne = callBuiltin(*vm, "DEC_POW", {dec(*vm, "1.0000000001", 20, 10), dec(*vm, "10000000000", 60, 0)});
    EXPECT_EQ(failureOf(nearOne), "DEC_POW: " + cap);

    // Repeated squaring stops at the cap.
    Value d = dec(*vm, "12345678901234567890", 63, 0);
    std::string failure;
    for (int i = 0; i < 40 && failure.empty(); ++i) {
        auto r = callBuiltin(*vm, "DEC_MUL", {d, d});
        failure = failureOf(r);
        // A refused product leaves d as it was, and the non-empty failure ends the loop.
        if (r.ok()) d = r.value();
    }
    // Had no round been refused, failure would still be empty and this would report it.
    EXPECT_EQ(failure, "DEC_MUL: " + cap);

    // Texts: the digit count decides, right at the edge too.
    std::string largest(100000, '9');
    // Exactly 100,000 digits is still allowed.
    EXPECT_EQ(decimal::inspect(dec(*vm, largest, 63, 0))->text, largest);
    // A 1 followed by 100,000 zeros is 100,001 digits, one too many.
    EXPECT_EQ(failureOf(callBuiltin(*vm, "DEC_CREATE", {str("1" + std::string(100000, '0')), num(5), num(0)})),
              "DEC_CREATE: " + cap);
    // The same nines at scale 1 need one more digit for the decimal, so the scale counts toward
    // the cap too.
    EXPECT_EQ(failureOf(callBuiltin(*vm, "DEC_CREATE", {str(largest), num(5), num(1)})), "DEC_CREATE: " + cap);
    // The text is short, so the refusal has to come from the exponent, before any digits are laid
    // out.
    EXPECT_EQ(failureOf(callBuiltin(*vm, "DEC_CREATE", {str("1e999999999999"), num(5), num(0)})),
              "DEC_CREATE: " + cap);
    // Both operands are within the cap, but the carry makes the sum one digit longer.
    EXPECT_EQ(failureOf(callBuiltin(*vm, "DEC_ADD", {dec(*vm, largest, 63, 0), dec(*vm, "1", 1, 0)})),
              "DEC_ADD: " + cap);
}

TEST(Decimals, FailuresAreCatchableWithTheirTexts) {
    auto vm = emptyVM();
    Value d = dec(*vm, "2.5", 5, 1);
    // With scale 0 no count of decimals is below the scale, so DEC_ROUND refuses even 0 for this
    // one.
    Value whole = dec(*vm, "2", 5, 0);
    Value zero = dec(*vm, "0", 5, 2);
    Value pretender = runtime::newObject("DECIMAL");  // the class name alone does not count
    const std::string operands = ": dLeft e dRight devem ser decimais de ponto fixo";
    struct Case {
        const char* name;
        std::vector<Value> args;
        std::string text;
    };
    // Some rows are wrong in two ways and so fix the order of the checks: operand types come
    // before division by zero, and the scale before the rounding mode, as with scale -1 and mode
    // 9.
    const Case cases[] = {
        {"DEC_CREATE", {Value::logical(true), num(5), num(2)}, "DEC_CREATE: xValue deve ser caractere ou numérico"},
        {"DEC_CREATE", {}, "DEC_CREATE: xValue deve ser caractere ou numérico"},
        {"DEC_CREATE", {d, num(5), num(2)}, "DEC_CREATE: xValue deve ser caractere ou numérico"},
        {"DEC_ADD", {d, num(1)}, "DEC_ADD" + operands},
        {"DEC_SUB", {pretender, d}, "DEC_SUB" + operands},
        {"DEC_MUL", {d}, "DEC_MUL" + operands},
        {"DEC_DIV", {str("1"), zero}, "DEC_DIV" + operands},
        {"DEC_DIV", {d, zero}, "DEC_DIV: divisão por zero"},
        {"DEC_MOD", {d, zero}, "DEC_MOD: divisão por zero"},
        {"DEC_MOD", {Value(), zero}, "DEC_MOD" + operands},
        {"DEC_POW", {d, Value()}, "DEC_POW" + operands},
        {"DEC_RESCALE", {num(1), num(0)}, "DEC_RESCALE: dNum deve ser um decimal de ponto fixo"},
        {"DEC_RESCALE", {d, num(5)}, "DEC_RESCALE: nScale deve ser maior ou igual a zero e menor que a precisão de dNum"},
        {"DEC_RESCALE", {d, num(-1), num(9)}, "DEC_RESCALE: nScale deve ser maior ou igual a zero e menor que a precisão de dNum"},
        {"DEC_RESCALE", {d, num(0), num(3)}, "DEC_RESCALE: nRound deve ser 0, 1 ou 2"},
        {"DEC_RESIZE", {pretender, num(5), num(0)}, "DEC_RESIZE: dNum deve ser um decimal de ponto fixo"},
        {"DEC_RESIZE", {d, num(64), num(0)}, "DEC_RESIZE: nPrecision deve ser maior que zero e menor que 64"},
        {"DEC_RESIZE", {d, num(0), num(0)}, "DEC_RESIZE: nPrecision deve ser maior que zero e menor que 64"},
        {"DEC_RESIZE", {d, num(5), num(5), num(-1)}, "DEC_RESIZE: nScale deve ser maior ou igual a zero e menor que nPrecision"},
        {"DEC_RESIZE", {d, num(5), num(0), num(3)}, "DEC_RESIZE: nRound deve ser 0, 1 ou 2"},
        {"DEC_ROUND", {num(2.5), num(0)}, "DEC_ROUND: dNum deve ser um decimal de ponto fixo"},
        {"DEC_ROUND", {whole, num(0)}, "DEC_ROUND: nRound deve ser >= 0 e menor que a escala de dNum"},
        {"DEC_ROUND", {d, num(1)}, "DEC_ROUND: nRound deve ser >= 0 e menor que a escala de dNum"},
        {"DEC_ROUND", {d, num(-1)}, "DEC_ROUND: nRound deve ser >= 0 e menor que a escala de dNum"},
    };
    // The whole message is compared, since programs can catch and show it; changing a text in a
    // built-in means changing its row here.
    for (const Case& c : cases) EXPECT_EQ(failureOf(callBuiltin(*vm, c.name, c.args)), c.text) << c.name;
}

TEST(Decimals, ADecimalIsAnObjectOfClassDecimal) {
    auto vm = emptyVM();
    Value d = dec(*vm, "1.5", 5, 2);
    ASSERT_TRUE(d.isObject());
    EXPECT_EQ(d.asObject().className(), "DECIMAL");
    // A program sees no properties on the object; digits, precision and scale are reached through
    // decimal::inspect.
    EXPECT_EQ(d.asObject().propCount(), 0u);
    // The class name is not enough: an object made by name alone carries no decimal, so inspect
    // gives nothing.
    EXPECT_FALSE(decimal::inspect(runtime::newObject("DECIMAL")));
    EXPECT_FALSE(decimal::inspect(num(1.5)));
    // Every built-in makes a new object.
    auto copy = callBuiltin(*vm, "DEC_RESCALE", {d, num(2)});
    ASSERT_TRUE(copy.ok());
    // The scale asked for is the one d already has, so the result is equal in value; even then the
    // same object must not be handed back.
    EXPECT_FALSE(copy.value().sameIdentity(d));
}

}  // namespace
}  // namespace morlac::vm::testing
