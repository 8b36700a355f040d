// Dates: the instant-and-zone Date a Value holds inline, the civil
// calendar, the fast readers of near dates and day arithmetic.
#pragma once

#include <cstdint>
#include <string>

namespace morlac::runtime {

// A point in time with the zone it is seen in. Stored inline in a Value.
//
// The empty date is one value apart from every instant: no day at all, the
// date of a blank D field, of CTOD("") and of a DATA ... AS DATE not yet set.
// It is false and EMPTY, prints as blanks in the date layout, is ordered
// before every other date and equal only to itself. Make it with
// Date::empty() and test for it with isEmpty(); every reader of the civil
// fields asks isEmpty() first, as civilTime() has no day to give for it.
struct Date {
    int64_t micros = 0;          // since 1970-01-01 00:00:00 UTC; kEmptyMicros for the empty date
    int32_t offsetSeconds = 0;   // zone offset east of UTC for the civil fields
    bool local = false;          // zone is the process's local zone (offset follows DST)

    // The empty date's mark: below every instant a date may hold, so dates
    // compared by micros put it first. Makers and arithmetic keep real dates
    // above it (kEarliestMicros).
    static constexpr int64_t kEmptyMicros = INT64_MIN;
    static constexpr int64_t kEarliestMicros = INT64_MIN + 1;

    static Date empty() { return Date{kEmptyMicros, 0, false}; }
    // Seconds since the Unix epoch, seen in the local zone.
    static Date fromUnixSeconds(int64_t seconds);
    // Midnight UTC of a civil day (CTOD/STOD style).
    static Date fromCivilUTC(int year, int month, int day);
    // Now, in the local zone, with its clock time.
    static Date localNow();
    // The local calendar day of an instant, as a day: midnight UTC of that
    // day, like every date made from text or read from a table, so a day
    // equals the same day however it was made. today() is DATE()'s.
    static Date localDay(int64_t unixSeconds);
    static Date today();

    bool isEmpty() const { return micros == kEmptyMicros; }
};

struct CivilTime {
    int64_t year;
    int month, day, hour, minute, second, microsecond;
};

// The civil fields of d in its own zone.
CivilTime civilTime(const Date& d);
// Calendar arithmetic on the proleptic Gregorian calendar (H. Hinnant's
// algorithms): days since 1970-01-01 of a civil date and back.
// Constant expressions, so that tables and constants made from them are
// fixed at compile time rather than computed at every start.
constexpr int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
constexpr int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
void civilFromDays(int64_t z, int64_t& y, int& m, int& d);
// Whether year y has a month m with a day d (29/02 in leap years only), so
// that a date read from text never rolls over into the next month.
constexpr bool isCivilDay(int64_t y, int m, int d) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// The century window a two-digit year is read in (SET EPOCH TO n): year yy
// is the first year from `epoch` on that ends in yy. The default, 1950,
// reads 00-49 as 2000-2049 and 50-99 as 1950-1999. Each VM keeps its own
// (VM::extension), starting at the default.
struct YearWindow {
    static constexpr int kDefaultEpoch = 1950;
    int epoch = kDefaultEpoch;

    constexpr int expand(int yy) const {
        const int year = epoch - epoch % 100 + yy;
        return year < epoch ? year + 100 : year;
    }
};

// "DD/MM/YYYY" in the date's own zone, four-digit year; the empty date's
// blanks in that layout ("  /  /    ").
std::string dateText(const Date& d);
// The 10 bytes of DD/MM/YYYY, or the 8 of YYYYMMDD, of a near date's day
// written at out in one step; false (nothing written) for a date that is
// not near or whose year is not one of 0 to 9999.
bool writeDayMonthYear(const Date& d, char* out);
bool writeCompactDay(const Date& d, char* out);
// Offset east of UTC, in seconds, of the local zone at the given instant.
int32_t localOffsetAt(int64_t unixSeconds);

// OPTIMIZATION: the days of dates whose instants lie far from the int64 ends
// (every date made from a calendar day or the clock), where no arithmetic
// below saturates, read without the saturating steps: a day is then the
// floor of the wall clock's microseconds over a day's. The empty date is
// never near.
inline constexpr int64_t kMicrosPerDay = int64_t(86'400) * 1'000'000;
inline bool isNearDate(const Date& d) {
    constexpr int64_t kNear = int64_t(1) << 61;  // about 73,000 years either side
    return d.micros > -kNear && d.micros < kNear;
}
// The calendar day of a near date's wall clock, counted from a day far
// enough before the near range that every near date's count is positive,
// so that it takes an unsigned division by a constant (no floor steps).
inline constexpr uint64_t kNearDayBias = 26'700'000;  // days: more than 2^61 microseconds and a day's offset
inline uint64_t biasedWallDay(const Date& d) {
    return uint64_t(d.micros + int64_t(d.offsetSeconds) * 1'000'000 + int64_t(kNearDayBias) * kMicrosPerDay) /
           uint64_t(kMicrosPerDay);
}
// The calendar day of a near date's wall clock, in days since 1970-01-01.
inline int64_t nearWallDay(const Date& d) { return int64_t(biasedWallDay(d)) - int64_t(kNearDayBias); }
// Its weekday, Sunday 0 to Saturday 6 (1970-01-01 was a Thursday).
inline unsigned nearWeekday(const Date& d) { return unsigned((biasedWallDay(d) + (4 + 7 - kNearDayBias % 7)) % 7); }
// The calendar parts of a near date's day.
struct DayParts {
    uint64_t biasedDay;  // biasedWallDay
    int64_t year;
    int month, day;
    char yearMonth[6];  // YYYYMM, for a year of 0 to 9999
};
namespace detail {
// The last day this thread took apart (nearDayParts). Its start, the day
// the bias counts from, is no near date's.
extern thread_local constinit DayParts tLastDay;
// nearDayParts of a day that does not follow from the last one.
const DayParts& takeApartNearDay(uint64_t biased);
}  // namespace detail
// OPTIMIZATION: the thread remembers the last day it took apart, so that
// the readers of one date (DTOS, then DAY or MONTH) take it apart once, and
// a later day of the same month (a loop stepping a date) follows from it
// without the calendar conversion: every month has a 28th. Inline, as the
// built-ins that read a day are a few steps besides.
inline const DayParts& nearDayParts(const Date& d) {
    const uint64_t biased = biasedWallDay(d);
    DayParts& last = detail::tLastDay;
    // Days ahead of the last (a day before it wraps round), and the new
    // day's distance from the 1st, which wraps round to a count far above
    // 27 for a day before the month.
    const uint64_t ahead = biased - last.biasedDay;
    if (__builtin_expect(ahead + uint64_t(last.day - 1) > 27, 0)) return detail::takeApartNearDay(biased);
    last.biasedDay = biased;
    last.day += int(ahead);
    return last;
}
// A near date in a fixed zone moved by whole days, as addDays moves it;
// false for a local date (its offset follows DST), a date that is not near
// and a count beyond 2^20 days, which addDays takes.
inline bool movedNearDate(const Date& d, double days, Date& out) {
    if (d.local || !isNearDate(d) || !(days > -1048576.0 && days < 1048576.0)) return false;
    out = Date{d.micros + int64_t(days) * kMicrosPerDay, d.offsetSeconds, false};
    return true;
}

// NOTE: xBase date arithmetic counts whole calendar days. Adding a number
// moves the date by that many days truncated toward zero (keeping the wall
// clock in a local zone across DST changes); saturates at the int64 range.
// The empty date has no day to move from: it stays the empty date.
Date addDays(const Date& d, double days);
// Calendar days from b to a, each read in its own zone; 0 when either is the
// empty date, which counts no days.
double dayDifference(const Date& a, const Date& b);

}  // namespace morlac::runtime
