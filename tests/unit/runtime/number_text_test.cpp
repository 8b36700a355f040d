// Rounding and fixed texts found from the binary number agree with the
// number's written digits, for ties, values beside them and random values.
#include "runtime/number_text.h"
#include "runtime/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

using namespace morlac::runtime;

namespace {

// The bits of a number as a value holds it (no -0).
uint64_t bitsOf(double x) {
    x += 0.0;
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

std::string fixedText(double x, size_t decimals) {
    std::string out;
    appendFixedText(out, x, decimals);
    return out;
}

std::string fixedDigits(double x, size_t decimals) {
    std::string out;
    detail::appendFixedDigits(out, x, decimals);
    return out;
}

// ROUND, NOROUND and the fixed text of x at `decimals` places against the
// digits, to the bit.
void expectAgree(double x, int64_t decimals) {
    ASSERT_EQ(bitsOf(roundNumber(x, decimals)), bitsOf(detail::cutDigits(x, decimals, true)))
        << "Round(" << x << ", " << decimals << ")";
    ASSERT_EQ(bitsOf(truncateNumber(x, decimals)), bitsOf(detail::cutDigits(x, decimals, false)))
        << "NoRound(" << x << ", " << decimals << ")";
    if (decimals >= 0) {
        ASSERT_EQ(fixedText(x, size_t(decimals)), fixedDigits(x, size_t(decimals)))
            << "Str(" << x << ", , " << decimals << ")";
    }
}

// x and its neighbours a few units of the last place either side, of both
// signs, at every number of decimals that matters.
void expectAgreeAround(double x) {
    for (int64_t decimals = -3; decimals <= 24; ++decimals) {
        double below = x, above = x;
        for (int step = 0; step < 4; ++step) {
            for (double v : {below, above}) {
                expectAgree(v, decimals);
                expectAgree(-v, decimals);
            }
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, HUGE_VAL);
        }
    }
}

}  // namespace

TEST(NumberText, TiesRoundAwayFromZeroOnTheDigits) {
    const struct {
        double x;
        int64_t decimals;
        double rounded;
        double cut;
        const char* text;
    } cases[] = {
        {1.005, 2, 1.01, 1.0, "1.01"},  // the binary value lies below the tie
        {2.675, 2, 2.68, 2.67, "2.68"},
        {26.655, 2, 26.66, 26.65, "26.66"},
        {1777 * 0.015, 2, 26.66, 26.65, "26.66"},  // a product that reads as a tie
        {0.285, 2, 0.29, 0.28, "0.29"},
        {1234.5678, 2, 1234.57, 1234.56, "1234.57"},
        {-2.5, 0, -3, -2, "-3"},
        {0.5, 0, 1, 0, "1"},
        {0.0049999999, 2, 0, 0, "0.00"},
        {-0.001, 2, 0, 0, "-0.00"},  // the text keeps the sign of a negative number
        {0.996, 2, 1, 0.99, "1.00"},
        {99999999999.995, 2, 100000000000, 99999999999.99, "100000000000.00"},
        {1.0000000000000002, 15, 1, 1, "1.000000000000000"},
        {123456.789, 0, 123457, 123456, "123457"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundNumber(c.x, c.decimals), c.rounded) << c.x;
        EXPECT_EQ(truncateNumber(c.x, c.decimals), c.cut) << c.x;
        EXPECT_EQ(fixedText(c.x, size_t(c.decimals)), c.text) << c.x;
        expectAgreeAround(c.x);
    }
    EXPECT_EQ(roundNumber(1250, -2), 1300);
}

TEST(NumberText, DecimalTiesAndTheirNeighboursAgreeWithTheDigits) {
    // Every half of a unit at one to six places, as amounts and rates meet
    // them, with the binary numbers right beside each.
    for (int places = 1; places <= 6; ++places) {
        const double scale = std::pow(10.0, places);
        for (int64_t n = 1; n < 4000; n += 7) {
            expectAgree((double(n) + 0.5) / scale, places - 1);
            const double tie = (double(n) * 10 + 5) / (scale * 10);
            expectAgree(tie, places);
            expectAgree(std::nextafter(tie, 0.0), places);
            expectAgree(std::nextafter(tie, 1.0), places);
        }
    }
}

TEST(NumberText, RandomValuesAgreeWithTheDigits) {
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 15);
    std::uniform_int_distribution<int64_t> cents(0, 99999999);
    std::uniform_int_distribution<int> decimals(0, 8);
    for (int i = 0; i < 200000; ++i) {
        // Numbers of every size, and amounts times rates (products that
        // often read as ties).
        const double any = unit(random) * std::pow(10.0, exponent(random));
        const double amount = double(cents(random)) / 100 * (double(cents(random) % 10000) / 10000);
        for (double x : {any, -any, amount, -amount}) expectAgree(x, decimals(random));
    }
    // Whole bit patterns: subnormals, the largest numbers and everything
    // between.
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 20000; ++i) {
        uint64_t pattern = bits(random);
        double x;
        std::memcpy(&x, &pattern, sizeof x);
        if (std::isfinite(x)) expectAgree(x, decimals(random));
    }
}
