// Day numbers of dates: the calendar conversion, day arithmetic and the day
// texts agree with the civil fields and the saturating rules, near the
// epoch and out to the ends of the range.
#include "runtime/date.h"
#include "runtime/value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

using namespace morlac::runtime;

namespace {

// Floor division in 128 bits: the reference the day arithmetic is held to.
int64_t floorOf(__int128 a, int64_t b) {
    __int128 q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return int64_t(q);
}

// The calendar day of a date's wall clock, as the civil fields count it.
int64_t referenceDay(const Date& d) {
    return floorOf(floorOf(d.micros, 1'000'000) + __int128(d.offsetSeconds), 86'400);
}

// Dates from around the epoch out to the edge of the near range.
std::vector<Date> sampleDates() {
    std::mt19937_64 random(76);
    std::vector<Date> dates;
    const int64_t spans[] = {kMicrosPerDay * 400 * 366, int64_t(1) << 55, (int64_t(1) << 61) - 1};
    std::uniform_int_distribution<int32_t> offset(-50400, 50400);
    for (int64_t span : spans) {
        std::uniform_int_distribution<int64_t> micros(-span, span);
        for (int i = 0; i < 20000; ++i) dates.push_back(Date{micros(random), offset(random), false});
    }
    // The edges of the near range, and far dates that saturating steps reach.
    for (int64_t micros : {(int64_t(1) << 61) - 1, -(int64_t(1) << 61) + 1, int64_t(1) << 61, -(int64_t(1) << 61),
                           INT64_MAX - 5, Date::kEarliestMicros})
        for (int32_t zone : {-50400, 0, 50400}) dates.push_back(Date{micros, zone, false});
    return dates;
}

}  // namespace

TEST(Date, CivilDaysRoundTrip) {
    // Every day of a few thousand years around the epoch, then days spread
    // over the whole range, where the conversion takes its other form.
    auto expectRoundTrip = [](int64_t z) {
        int64_t y;
        int m, d;
        civilFromDays(z, y, m, d);
        ASSERT_TRUE(isCivilDay(y, m, d)) << z;
        ASSERT_EQ(daysFromCivil(y, m, d), z) << y << "-" << m << "-" << d;
    };
    for (int64_t z = -1'100'000; z <= 1'100'000; ++z) expectRoundTrip(z);
    for (int64_t z = -(int64_t(1) << 40); z <= (int64_t(1) << 40); z += 999'999'937) expectRoundTrip(z);
    for (int64_t edge : {int64_t(-59158268), int64_t(-59158269), (int64_t(1) << 30) - 59158268,
                         (int64_t(1) << 30) - 59158269})
        for (int64_t z = edge - 800; z <= edge + 800; ++z) expectRoundTrip(z);
    int64_t y;
    int m, d;
    civilFromDays(0, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 19700101);
    civilFromDays(19782, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
}

TEST(Date, DayArithmeticAgreesWithTheCivilDays) {
    const std::vector<Date> dates = sampleDates();
    std::mt19937_64 random(2024);
    std::uniform_int_distribution<int64_t> days(-2'000'000, 2'000'000);
    for (size_t i = 0; i < dates.size(); ++i) {
        const Date& a = dates[i];
        const Date& b = dates[(i * 7919) % dates.size()];
        ASSERT_EQ(dayDifference(a, b), double(referenceDay(a) - referenceDay(b)));
        if (isNearDate(a)) {
            ASSERT_EQ(nearWeekday(a), unsigned((referenceDay(a) % 7 + 11) % 7)) << a.micros;
        }
        const double n = double(days(random)) + 0.75;
        const Date moved = addDays(a, n);
        const __int128 expected = __int128(a.micros) + __int128(int64_t(n)) * kMicrosPerDay;
        if (expected > INT64_MIN + 1 && expected < INT64_MAX) {
            ASSERT_EQ(moved.micros, int64_t(expected)) << a.micros << " + " << n;
            ASSERT_EQ(moved.offsetSeconds, a.offsetSeconds);
        }
    }
    // Past the ends the sum saturates, and the empty date stays empty.
    const Date last{INT64_MAX - 5, 0, false};
    EXPECT_EQ(addDays(last, 3).micros, INT64_MAX);
    EXPECT_EQ(addDays(Date{INT64_MIN + 9, 0, false}, -3).micros, Date::kEarliestMicros);
    EXPECT_TRUE(addDays(Date::empty(), 1).isEmpty());
    EXPECT_EQ(dayDifference(Date::empty(), last), 0);
    EXPECT_EQ(nearWeekday(Date::fromCivilUTC(2024, 2, 4)), 0u);  // a Sunday
}

// The parts of a day, and its text, stay right whether the thread takes
// the day apart anew, meets the same day again or steps some days on from
// it (within the month or past its end) or back.
TEST(Date, DayPartsOfStepsAndRepeats) {
    auto expectParts = [](const Date& d) {
        int64_t year;
        int month, day;
        civilFromDays(nearWallDay(d), year, month, day);
        const DayParts& parts = nearDayParts(d);
        ASSERT_EQ(parts.year * 10000 + parts.month * 100 + parts.day, year * 10000 + month * 100 + day) << d.micros;
        char expected[16];
        std::snprintf(expected, sizeof expected, "%04lld%02d%02d", static_cast<long long>(year), month, day);
        char text[8];
        ASSERT_TRUE(writeCompactDay(d, text));
        ASSERT_EQ(std::string(text, 8), expected);
    };
    for (int64_t day = -800; day <= 800; ++day) {
        const Date d{(19000 + day) * kMicrosPerDay + 3600'000'000, -7200, false};
        expectParts(d);
        expectParts(d);
        for (int64_t ahead : {5, 3, 27, 28, 31, -1, -2, -27}) {
            expectParts(Date{d.micros + ahead * kMicrosPerDay, d.offsetSeconds, false});
            expectParts(d);
        }
    }
}

TEST(Date, DayTextsAgreeWithTheCivilFields) {
    for (const Date& d : sampleDates()) {
        const CivilTime c = civilTime(d);
        char expected[64];
        char text[10];
        if (writeDayMonthYear(d, text)) {
            std::snprintf(expected, sizeof expected, "%02d/%02d/%04lld", c.day, c.month, static_cast<long long>(c.year));
            ASSERT_EQ(std::string(text, 10), expected);
            ASSERT_TRUE(writeCompactDay(d, text));
            std::snprintf(expected, sizeof expected, "%04lld%02d%02d", static_cast<long long>(c.year), c.month, c.day);
            ASSERT_EQ(std::string(text, 8), expected);
        } else {
            ASSERT_TRUE(c.year < 0 || c.year > 9999) << c.year;
        }
    }
    char text[10];
    EXPECT_FALSE(writeCompactDay(Date::empty(), text));
    EXPECT_EQ(dateText(Date::fromCivilUTC(2024, 2, 29)), "29/02/2024");
    EXPECT_EQ(dateText(Date::fromCivilUTC(-5, 1, 2)), "02/01/-005");
}
