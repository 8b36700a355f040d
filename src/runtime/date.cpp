// Dates: instants with a zone, civil fields in the proleptic Gregorian
// calendar, the DD/MM/YYYY text form and day arithmetic.
#include <array>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <limits>

#include "runtime/date.h"
#include "runtime/value.h"

namespace morlac::runtime {

namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kSecondsPerDay = 86'400;

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

int64_t saturatingMul(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return r;
}

// Seconds since the epoch on the date's own wall clock.
int64_t wallSeconds(const Date& d) {
    return saturatingAdd(floorDiv(d.micros, kMicrosPerSecond), d.offsetSeconds);
}

// An instant a date may hold: saturated arithmetic that reaches the lowest
// int64 stays one above it, where the empty date's mark is.
int64_t instantOf(int64_t micros) { return micros < Date::kEarliestMicros ? Date::kEarliestMicros : micros; }

}  // namespace

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    // OPTIMIZATION: the days of some 2.8 million years from 160,000 years
    // before the epoch are taken apart in 32-bit whole numbers with no
    // division but by constants (C. Neri and L. Schneider's Euclidean
    // affine functions): the days count from 1 March of a year that many
    // 400-year eras back, where each step's quotient is exact.
    constexpr uint32_t kEras = 400;
    constexpr int64_t kOrigin = 719468 + int64_t(146097) * kEras;
    if (z >= -kOrigin && z < (int64_t(1) << 30) - kOrigin) {
        const uint32_t n = uint32_t(z + kOrigin);
        const uint32_t centuries = (4 * n + 3) / 146097;
        const uint32_t dayOfCentury = (4 * n + 3) % 146097 / 4;
        const uint64_t yearsScaled = uint64_t(2939745) * (4 * dayOfCentury + 3);
        const uint32_t yearOfCentury = uint32_t(yearsScaled >> 32);
        const uint32_t dayOfYear = uint32_t(yearsScaled) / 2939745 / 4;  // from 1 March
        const uint32_t monthScaled = 2141 * dayOfYear + 197913;
        const bool nextYear = dayOfYear >= 306;  // January and February
        d = int((monthScaled & 0xFFFF) / 2141) + 1;
        m = int(monthScaled >> 16) - (nextYear ? 12 : 0);
        y = int64_t(100 * centuries + yearOfCentury) - int64_t(400) * kEras + nextYear;
        return;
    }
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}


int32_t localOffsetAt(int64_t unixSeconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm parts;
    if (!localtime_r(&t, &parts)) return 0;
    return static_cast<int32_t>(parts.tm_gmtoff);
}

Date Date::fromUnixSeconds(int64_t seconds) {
    return Date{instantOf(saturatingMul(seconds, kMicrosPerSecond)), localOffsetAt(seconds), true};
}

Date Date::fromCivilUTC(int year, int month, int day) {
    return Date{instantOf(saturatingMul(daysFromCivil(year, month, day), kMicrosPerDay)), 0, false};
}

Date Date::localNow() {
    using namespace std::chrono;
    const int64_t micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Date{micros, localOffsetAt(floorDiv(micros, kMicrosPerSecond)), true};
}

Date Date::localDay(int64_t unixSeconds) {
    const int64_t wall = saturatingAdd(unixSeconds, localOffsetAt(unixSeconds));
    return Date{instantOf(saturatingMul(floorDiv(wall, kSecondsPerDay), kMicrosPerDay)), 0, false};
}

Date Date::today() {
    using namespace std::chrono;
    return localDay(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

CivilTime civilTime(const Date& d) {
    const int64_t wallMicros = saturatingAdd(d.micros, saturatingMul(d.offsetSeconds, kMicrosPerSecond));
    const int64_t days = floorDiv(wallMicros, kMicrosPerDay);
    // The remainder taken directly: days * kMicrosPerDay leaves the int64
    // range for instants near its lower end.
    int64_t inDay = wallMicros % kMicrosPerDay;
    if (inDay < 0) inDay += kMicrosPerDay;
    CivilTime c{};
    civilFromDays(days, c.year, c.month, c.day);
    const int64_t seconds = inDay / kMicrosPerSecond;
    c.hour = int(seconds / 3600);
    c.minute = int(seconds / 60 % 60);
    c.second = int(seconds % 60);
    c.microsecond = int(inDay % kMicrosPerSecond);
    return c;
}

namespace {

// The two digits of every number from 0 to 99.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int v = 0; v < 100; ++v) {
        pairs[size_t(2 * v)] = char('0' + v / 10);
        pairs[size_t(2 * v + 1)] = char('0' + v % 10);
    }
    return pairs;
}();

// Two decimal digits of v (0 to 99) at out.
void writeTwoDigits(char* out, int v) { std::memcpy(out, &kDigitPairs[size_t(2 * v)], 2); }

}  // namespace

thread_local constinit DayParts detail::tLastDay{0, 0, 1, 1, {}};

const DayParts& detail::takeApartNearDay(uint64_t biased) {
    DayParts& last = tLastDay;
    last.biasedDay = biased;
    civilFromDays(int64_t(biased) - int64_t(kNearDayBias), last.year, last.month, last.day);
    if (last.year >= 0 && last.year <= 9999) {
        writeTwoDigits(last.yearMonth, int(last.year / 100));
        writeTwoDigits(last.yearMonth + 2, int(last.year % 100));
        writeTwoDigits(last.yearMonth + 4, last.month);
    }
    return last;
}

namespace {

// The parts of a near date's day whose year has four digits; nullptr for
// other dates.
const DayParts* nearFourDigitDay(const Date& d) {
    if (!isNearDate(d)) return nullptr;
    const DayParts& parts = nearDayParts(d);
    return parts.year >= 0 && parts.year <= 9999 ? &parts : nullptr;
}

}  // namespace

bool writeDayMonthYear(const Date& d, char* out) {
    const DayParts* parts = nearFourDigitDay(d);
    if (!parts) return false;
    writeTwoDigits(out, parts->day);
    out[2] = '/';
    std::memcpy(out + 3, parts->yearMonth + 4, 2);
    out[5] = '/';
    std::memcpy(out + 6, parts->yearMonth, 4);
    return true;
}

bool writeCompactDay(const Date& d, char* out) {
    const DayParts* parts = nearFourDigitDay(d);
    if (!parts) return false;
    std::memcpy(out, parts->yearMonth, 6);
    writeTwoDigits(out + 6, parts->day);
    return true;
}

std::string dateText(const Date& d) {
    if (d.isEmpty()) return "  /  /    ";
    if (char text[10]; writeDayMonthYear(d, text)) return std::string(text, sizeof text);
    const CivilTime c = civilTime(d);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04lld", c.day, c.month, static_cast<long long>(c.year));
    return buf;
}

Date addDays(const Date& d, double days) {
    if (d.isEmpty()) return d;
    if (Date moved; movedNearDate(d, days, moved)) return moved;
    const int64_t delta = saturatingMul(saturateInt64(days), kMicrosPerDay);
    Date result = d;
    result.micros = saturatingAdd(d.micros, delta);
    if (d.local) {
        // Keep the wall clock: a day across a DST change is 23 or 25 hours.
        const int32_t offset = localOffsetAt(floorDiv(result.micros, kMicrosPerSecond));
        result.micros = saturatingAdd(result.micros, saturatingMul(int64_t(d.offsetSeconds) - offset, kMicrosPerSecond));
        result.offsetSeconds = offset;
    }
    result.micros = instantOf(result.micros);
    return result;
}

double dayDifference(const Date& a, const Date& b) {
    if (isNearDate(a) && isNearDate(b)) return double(nearWallDay(a) - nearWallDay(b));
    if (a.isEmpty() || b.isEmpty()) return 0;
    return double(floorDiv(wallSeconds(a), kSecondsPerDay) - floorDiv(wallSeconds(b), kSecondsPerDay));
}

}  // namespace morlac::runtime
