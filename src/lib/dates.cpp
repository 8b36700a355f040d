// Date and time built-ins: dates from text and from the clock, their parts
// and text forms, clock readings, and conversions between local time and UTC.
//
// Every reader of a date works on the date's own wall clock (its instant seen
// at its own offset). No setting changes a format: DTOC always writes a
// four-digit year and CTOD reads DD/MM/YYYY, or DD/MM/YY in the century
// window SET EPOCH moves (runtime::YearWindow). DATE() and the dates
// made from text are days: midnight UTC of their calendar day, so one day
// equals itself however it was made. The empty date has no day: its parts
// are 0 or the empty text, as for a value that is no date, while DTOC and
// DTOS give blanks in their layouts, as a blank D field reads.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "vm/native.h"
#include "lib/families.h"
#include "vm/builtin.h"

namespace morlac::lib {

namespace {

using runtime::CivilTime;
using runtime::Date;
using runtime::Value;

constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kMicrosPerDay = kSecondsPerDay * kMicrosPerSecond;

constexpr std::string_view kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};

using runtime::floorDiv;

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

int64_t saturatingMul(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return r;
}

int64_t secondsToMicros(int64_t seconds) { return saturatingMul(seconds, kMicrosPerSecond); }

int64_t nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// A date seen at UTC.
Date utcDate(int64_t micros) { return Date{micros, 0, false}; }

// A date that names a day: not the empty date, not another kind of value.
bool hasDay(const Value& v) { return v.isDate() && !v.asDate().isEmpty(); }

// The empty date's texts, in the layouts of DTOC and DTOS.
constexpr std::string_view kEmptyDayMonthYear = "  /  /    ";
constexpr std::string_view kEmptyCompactDay = "        ";

// The civil fields of the date's wall clock. A wall clock within two days of
// the int64 ends (a date pushed there by saturating arithmetic) is pulled
// in, so splitting it into days and the time of day cannot overflow.
CivilTime civilOf(const Date& d) {
    constexpr int64_t kLimit = INT64_MAX - 2 * kMicrosPerDay;
    const int64_t wall = saturatingAdd(d.micros, secondsToMicros(d.offsetSeconds));
    return runtime::civilTime(utcDate(wall < -kLimit ? -kLimit : wall > kLimit ? kLimit : wall));
}

// Days since 1970-01-01 of a civil day that exists (years 0 to 9999 here).
int64_t civilDays(int year, int month, int day) {
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                             std::chrono::day{unsigned(day)}};
    return sys_days{ymd}.time_since_epoch().count();
}

// The calendar day of the date's wall clock, as civilOf reads it, without
// its time of day.
void civilDayOf(const Date& d, int64_t& year, int& month, int& day) {
    if (runtime::isNearDate(d)) {
        const runtime::DayParts& parts = runtime::nearDayParts(d);
        year = parts.year;
        month = parts.month;
        day = parts.day;
        return;
    }
    const CivilTime c = civilOf(d);
    year = c.year;
    month = c.month;
    day = c.day;
}

// Weekday of the date's wall clock, Sunday 0 to Saturday 6.
unsigned weekdayOf(const Date& d) {
    if (runtime::isNearDate(d)) return runtime::nearWeekday(d);
    const int64_t days = floorDiv(saturatingAdd(d.micros, secondsToMicros(d.offsetSeconds)), kMicrosPerDay);
    // 1970-01-01 was a Thursday; the modulus stays in range for every int64.
    return unsigned((days % 7 + 7 + 4) % 7);
}

// The standard offset of the local zone: the smaller of its offsets at noon
// local time on 1 January and 1 July 2000, which is the offset without
// daylight saving in either hemisphere.
int32_t localStdOffset() {
    auto offsetAtNoon = [](int month) {
        struct tm parts {};
        parts.tm_year = 100;
        parts.tm_mon = month;
        parts.tm_mday = 1;
        parts.tm_hour = 12;
        parts.tm_isdst = -1;
        // mktime normalises the fields and sets the offset in force then.
        if (mktime(&parts) == time_t(-1)) return int32_t(0);
        return int32_t(parts.tm_gmtoff);
    };
    const int32_t winter = offsetAtNoon(0);
    const int32_t summer = offsetAtNoon(6);
    return winter < summer ? winter : summer;
}

// ---------------------------------------------------------------------------
// Writing text
// ---------------------------------------------------------------------------

// The decimal digits of v, zero-padded to at least `width` digits; a minus
// sign goes before the padding.
void appendPadded(std::string& out, int64_t v, int width) {
    uint64_t magnitude = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    char buf[24];
    int n = 0;
    do {
        buf[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (v < 0) out += '-';
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += buf[--n];
}

// DD/MM/YYYY, the date's text form.
std::string dayMonthYearText(const Date& d) {
    if (d.isEmpty()) return std::string(kEmptyDayMonthYear);
    if (char text[10]; runtime::writeDayMonthYear(d, text)) return std::string(text, sizeof text);
    const CivilTime c = civilOf(d);
    std::string out;
    out.reserve(10);
    appendPadded(out, c.day, 2);
    out += '/';
    appendPadded(out, c.month, 2);
    out += '/';
    appendPadded(out, c.year, 4);
    return out;
}

// YYYYMMDD
void appendCompactDay(std::string& out, const CivilTime& c) {
    appendPadded(out, c.year, 4);
    appendPadded(out, c.month, 2);
    appendPadded(out, c.day, 2);
}

// HH:MM:SS
void appendClock(std::string& out, const CivilTime& c) {
    appendPadded(out, c.hour, 2);
    out += ':';
    appendPadded(out, c.minute, 2);
    out += ':';
    appendPadded(out, c.second, 2);
}

// HH:MM:SS.mmm
void appendClockMillis(std::string& out, const CivilTime& c) {
    appendClock(out, c);
    out += '.';
    appendPadded(out, c.microsecond / 1000, 3);
}

// YYYYMMDD HH:MM:SS.mmm
std::string timestampText(const CivilTime& c) {
    std::string out;
    out.reserve(21);
    appendCompactDay(out, c);
    out += ' ';
    appendClockMillis(out, c);
    return out;
}

std::string compactDayText(const CivilTime& c) {
    std::string out;
    out.reserve(8);
    appendCompactDay(out, c);
    return out;
}

std::string clockText(const CivilTime& c) {
    std::string out;
    out.reserve(8);
    appendClock(out, c);
    return out;
}

// ---------------------------------------------------------------------------
// Reading text: the whole text must match its form, nothing before or after.
// ---------------------------------------------------------------------------

class TextReader {
public:
    explicit TextReader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }

    bool literal(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Exactly `count` decimal digits.
    bool digits(int count, int& out) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (!isDigitAt(pos_)) return false;
            value = value * 10 + (text_[pos_++] - '0');
        }
        out = value;
        return true;
    }

    // One or two decimal digits.
    bool hour(int& out) {
        if (!digits(1, out)) return false;
        if (isDigitAt(pos_)) out = out * 10 + (text_[pos_++] - '0');
        return true;
    }

    // Optional fraction of a second: a point or a comma and at least one
    // digit. Digits below the microsecond are read and dropped.
    bool fraction(int64_t& micros) {
        micros = 0;
        if (!literal('.') && !literal(',')) return true;
        if (!isDigitAt(pos_)) return false;
        int64_t scale = kMicrosPerSecond / 10;
        while (isDigitAt(pos_)) {
            micros += (text_[pos_++] - '0') * scale;
            scale /= 10;
        }
        return true;
    }

private:
    bool isDigitAt(size_t i) const { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; }

    std::string_view text_;
    size_t pos_ = 0;
};

struct Clock {
    int hour = 0, minute = 0, second = 0;
    int64_t micros = 0;

    int64_t secondOfDay() const { return int64_t(hour) * 3600 + minute * 60 + second; }
};

// H:MM:SS or HH:MM:SS (24-hour), then an optional fraction.
bool readClock(TextReader& in, Clock& clock) {
    if (!in.hour(clock.hour) || !in.literal(':') || !in.digits(2, clock.minute) || !in.literal(':') ||
        !in.digits(2, clock.second) || !in.fraction(clock.micros))
        return false;
    return clock.hour <= 23 && clock.minute <= 59 && clock.second <= 59;
}

struct Day {
    int year = 0, month = 0, day = 0;

    bool exists() const { return runtime::isCivilDay(year, month, day); }
    int64_t daysSinceEpoch() const { return civilDays(year, month, day); }
};

// YYYYMMDD.
bool readCompactDay(TextReader& in, Day& d) {
    return in.digits(4, d.year) && in.digits(2, d.month) && in.digits(2, d.day) && d.exists();
}

// A text argument: its String() text, without a copy when it is already a
// string. An array's text ("{...}") can match no form, so it is not built:
// a huge array costs nothing. A date's text is its DD/MM/YYYY form.
class DateText {
public:
    explicit DateText(const Value& v) {
        if (v.isString()) {
            view_ = v.stringView();
        } else if (v.isArray()) {
            view_ = "{";
        } else if (v.isDate()) {
            owned_ = dayMonthYearText(v.asDate());
            view_ = owned_;
        } else {
            owned_ = v.string();
            view_ = owned_;
        }
    }
    DateText(const DateText&) = delete;
    DateText& operator=(const DateText&) = delete;

    std::string_view view() const { return view_; }

private:
    std::string owned_;
    std::string_view view_;
};

// Sets element 1 to the day text and element 2 to the clock text, appending
// Nil first where the array is too short; later elements stay.
void fillDayAndClock(const Value& target, std::string dayText, std::string clock) {
    if (!target.isArray()) return;
    runtime::ArrayData& array = target.asArray();
    Value day = runtime::newString(dayText);
    Value time = runtime::newString(clock);
    runtime::shareInto(array, day);
    runtime::shareInto(array, time);
    runtime::SharedLock lock(array);
    std::vector<Value>& elements = array.elements;
    if (elements.size() < 2) elements.resize(2);
    std::swap(elements[0], day);
    std::swap(elements[1], time);
}

Value emptyPair() { return runtime::newArray({runtime::newString(""), runtime::newString("")}); }

Value dayAndClockPair(const CivilTime& c) {
    return runtime::newArray({runtime::newString(compactDayText(c)), runtime::newString(clockText(c))});
}

// ---------------------------------------------------------------------------
// Makers
// ---------------------------------------------------------------------------

// Today's local calendar day, without a time of day: it equals itself, and
// the same day read from text or a table, and Date() - dDay counts days.
Answer dateNow(VM&, Args) { return runtime::newDate(Date::today()); }

// DD/MM/YYYY, or DD/MM/YY with the year in the VM's century window (SET
// EPOCH), at midnight UTC; the empty date for any text that names no day
// ("", "  /  /    ", "31/02/2024", "abc"), so the answer is always a date.
Answer cToD(VM& vm, Args args) {
    const DateText text(getArg(args, 0));
    TextReader in(text.view());
    Day d;
    if (!in.digits(2, d.day) || !in.literal('/') || !in.digits(2, d.month) || !in.literal('/'))
        return runtime::newDate(Date::empty());
    int high = 0, low = 0;
    if (!in.digits(2, high)) return runtime::newDate(Date::empty());
    if (in.atEnd()) d.year = vm.extension<runtime::YearWindow>().expand(high);
    else if (in.digits(2, low)) d.year = high * 100 + low;
    else return runtime::newDate(Date::empty());
    if (!in.atEnd() || !d.exists() || d.year > 9999) return runtime::newDate(Date::empty());
    return runtime::newDate(Date::fromCivilUTC(d.year, d.month, d.day));
}

// YYYYMMDD at midnight UTC; the empty date for any text that names no day
// ("", blanks, "20230229").
Answer sToD(VM&, Args args) {
    const DateText text(getArg(args, 0));
    TextReader in(text.view());
    Day d;
    if (!readCompactDay(in, d) || !in.atEnd()) return runtime::newDate(Date::empty());
    return runtime::newDate(Date::fromCivilUTC(d.year, d.month, d.day));
}

// YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm), kept at the text's offset
// with the fraction in the instant.
Answer fw8601ToDate(VM&, Args args) {
    const DateText text(getArg(args, 0));
    TextReader in(text.view());
    Day d;
    Clock clock;
    if (!in.digits(4, d.year) || !in.literal('-') || !in.digits(2, d.month) || !in.literal('-') ||
        !in.digits(2, d.day) || !d.exists() || !in.literal('T') || !readClock(in, clock))
        return Value();
    int32_t offset = 0;
    if (!in.literal('Z')) {
        int sign = 0;
        if (in.literal('+')) sign = 1;
        else if (in.literal('-')) sign = -1;
        int hours = 0, minutes = 0;
        if (sign == 0 || !in.digits(2, hours) || !in.literal(':') || !in.digits(2, minutes) || hours > 23 ||
            minutes > 59)
            return Value();
        offset = sign * (hours * 3600 + minutes * 60);
    }
    if (!in.atEnd()) return Value();
    const int64_t seconds = d.daysSinceEpoch() * kSecondsPerDay + clock.secondOfDay() - offset;
    return runtime::newDate(Date{seconds * kMicrosPerSecond + clock.micros, offset, false});
}

// ---------------------------------------------------------------------------
// Parts and text forms of a date
// ---------------------------------------------------------------------------

// DAY, MONTH and YEAR: one field of the date's calendar day.
enum class DayField { kDay, kMonth, kYear };
template <DayField Field>
Answer dayField(VM&, Args args) {
    const Value& v = getArg(args, 0);
    if (!hasDay(v)) return Value::number(0);
    int64_t year;
    int month, day;
    civilDayOf(v.asDate(), year, month, day);
    return Value::number(Field == DayField::kDay ? day : Field == DayField::kMonth ? month : double(year));
}

Answer cMonth(VM&, Args args) {
    const Value& v = getArg(args, 0);
    if (!hasDay(v)) return runtime::newString("");
    int64_t year;
    int month, day;
    civilDayOf(v.asDate(), year, month, day);
    return runtime::newString(kMonthNames[month - 1]);
}

Answer cDoW(VM&, Args args) {
    const Value& v = getArg(args, 0);
    if (!hasDay(v)) return runtime::newString("");
    return runtime::newString(kDayNames[weekdayOf(v.asDate())]);
}

Answer doW(VM&, Args args) {
    const Value& v = getArg(args, 0);
    return runtime::newNumber(hasDay(v) ? weekdayOf(v.asDate()) + 1 : 0);
}

// DTOC and DTOS write a near day's text straight into the new string.
template <size_t N>
bool writtenDayText(const Date& d, bool (*write)(const Date&, char*), Value& out) {
    if (!runtime::isNearDate(d)) return false;
    runtime::Ref<runtime::StringData> text = runtime::StringData::allocate(N, N);
    if (!write(d, text->mutableData())) return false;
    out = Value(std::move(text));
    return true;
}

Answer dToC(VM&, Args args) {
    const Value& v = getArg(args, 0);
    if (!v.isDate()) return runtime::newString("");
    if (Value text; writtenDayText<10>(v.asDate(), runtime::writeDayMonthYear, text)) return text;
    return runtime::newString(dayMonthYearText(v.asDate()));
}

Answer dToS(VM&, Args args) {
    const Value& v = getArg(args, 0);
    if (!v.isDate()) return runtime::newString("");
    if (Value text; writtenDayText<8>(v.asDate(), runtime::writeCompactDay, text)) return text;
    if (v.asDate().isEmpty()) return runtime::newString(kEmptyCompactDay);
    return runtime::newString(compactDayText(civilOf(v.asDate())));
}

// YYYY-MM-DDTHH:MM:SS of the civil fields.
void appendIsoDayAndClock(std::string& out, const CivilTime& c) {
    appendPadded(out, c.year, 4);
    out += '-';
    appendPadded(out, c.month, 2);
    out += '-';
    appendPadded(out, c.day, 2);
    out += 'T';
    appendClock(out, c);
}

// RFC 3339 in the date's own zone, whole seconds.
Answer fwDateTo8601(VM&, Args args) {
    const Value& v = getArg(args, 0);
    if (!hasDay(v)) return runtime::newString("");
    const Date d = v.asDate();
    const CivilTime c = civilOf(d);
    std::string out;
    out.reserve(25);
    appendIsoDayAndClock(out, c);
    if (d.offsetSeconds == 0) {
        out += 'Z';
    } else {
        const int32_t minutes = (d.offsetSeconds < 0 ? -d.offsetSeconds : d.offsetSeconds) / 60;
        out += d.offsetSeconds < 0 ? '-' : '+';
        appendPadded(out, minutes / 60, 2);
        out += ':';
        appendPadded(out, minutes % 60, 2);
    }
    return runtime::newString(out);
}

// ---------------------------------------------------------------------------
// Clock readings
// ---------------------------------------------------------------------------

Answer timeNow(VM&, Args) { return runtime::newString(clockText(civilOf(Date::localNow()))); }

Answer timeFull(VM&, Args) {
    std::string out;
    out.reserve(12);
    appendClockMillis(out, civilOf(Date::localNow()));
    return runtime::newString(out);
}

// NOTE: seconds since the Unix epoch, not since midnight as in older dialects.
Answer secondsNow(VM&, Args) {
    using namespace std::chrono;
    const auto nanos = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return runtime::newNumber(double(nanos) / 1e9);
}

Answer timeCounter(VM& vm, Args) {
    using namespace std::chrono;
    const auto elapsed = steady_clock::now() - vm.startInstant();
    return runtime::newNumber(double(duration_cast<nanoseconds>(elapsed).count()) / 1e6);
}

// YYYY-MM-DDTHH:MM:SSZ of now; an array argument receives {YYYYMMDD, HH:MM:SS}.
Answer dateTimeUTC(VM&, Args args) {
    const CivilTime c = civilOf(utcDate(nowMicros()));
    std::string out;
    out.reserve(20);
    appendIsoDayAndClock(out, c);
    out += 'Z';
    fillDayAndClock(getArg(args, 0), compactDayText(c), clockText(c));
    return runtime::newString(out);
}

// The date argument in its own zone, or now in the local zone (also for the
// empty date); an array second argument receives {YYYYMMDD, HH:MM:SS.mmm}.
Answer getTimeStamp(VM&, Args args) {
    const Value& first = getArg(args, 0);
    const CivilTime c = civilOf(hasDay(first) ? first.asDate() : Date::localNow());
    const Value& target = getArg(args, 1);
    if (target.isArray()) {
        std::string clock;
        appendClockMillis(clock, c);
        fillDayAndClock(target, compactDayText(c), std::move(clock));
    }
    return runtime::newString(timestampText(c));
}

// ---------------------------------------------------------------------------
// Seconds of a day and elapsed time
// ---------------------------------------------------------------------------

// Seconds since midnight named by H:MM:SS or HH:MM:SS; a fraction is dropped.
Answer cToT(VM&, Args args) {
    const DateText text(getArg(args, 0));
    TextReader in(text.view());
    Clock clock;
    if (!readClock(in, clock) || !in.atEnd()) return Value();
    return runtime::newNumber(double(clock.secondOfDay()));
}

// HH:MM:SS of a count of seconds, the hours not wrapped at 24.
std::string hoursText(uint64_t seconds, bool negative) {
    std::string out;
    out.reserve(10);
    if (negative) out += '-';
    appendPadded(out, int64_t(seconds / 3600), 2);
    out += ':';
    appendPadded(out, int64_t(seconds % 3600 / 60), 2);
    out += ':';
    appendPadded(out, int64_t(seconds % 60), 2);
    return out;
}

// HH:MM:SS of whole seconds. NOTE: hours are not wrapped at 24 and may take
// more digits. A negative count is written as a minus sign and its magnitude.
Answer tToC(VM&, Args args) {
    const int64_t s = runtime::saturateInt64(runtime::toFloat(getArg(args, 0)));
    const uint64_t magnitude = s < 0 ? 0 - uint64_t(s) : uint64_t(s);
    return runtime::newString(hoursText(magnitude, s < 0));
}

// The seconds since midnight of a clock text H:MM:SS or HH:MM:SS; false for
// any other value.
bool clockSeconds(const Value& v, int64_t& seconds) {
    if (!v.isString()) return false;
    TextReader in(v.stringView());
    Clock clock;
    if (!readClock(in, clock) || !in.atEnd()) return false;
    seconds = clock.secondOfDay();
    return true;
}

// ELAPTIME(cStart, cEnd) of two clock texts (as TIME() gives them): the time
// from the start to the end as HH:MM:SS, across midnight when the end is
// the earlier clock. Other arguments (CTOT's seconds): the end's numeric
// view minus the start's.
Answer elapTime(VM&, Args args) {
    const Value& start = getArg(args, 0);
    const Value& end = getArg(args, 1);
    if (int64_t from = 0, to = 0; clockSeconds(start, from) && clockSeconds(end, to)) {
        return runtime::newString(hoursText(uint64_t(to >= from ? to - from : to + kSecondsPerDay - from), false));
    }
    return runtime::newNumber(runtime::toFloat(end) - runtime::toFloat(start));
}

// ---------------------------------------------------------------------------
// Local time and UTC
// ---------------------------------------------------------------------------

// Reads the day text (YYYYMMDD) and the clock text (H:MM:SS, HH:MM:SS, with an
// optional fraction that is dropped) as one wall-clock reading; the seconds
// since the epoch of that wall clock.
bool readWallSeconds(Args args, int64_t& wallSeconds) {
    const DateText dayText(getArg(args, 0));
    const DateText clockText(getArg(args, 1));
    TextReader dayIn(dayText.view());
    TextReader clockIn(clockText.view());
    Day d;
    Clock clock;
    if (!readCompactDay(dayIn, d) || !dayIn.atEnd() || !readClock(clockIn, clock) || !clockIn.atEnd())
        return false;
    wallSeconds = d.daysSinceEpoch() * kSecondsPerDay + clock.secondOfDay();
    return true;
}

// NOTE: only a numeric view that truncates to exactly 1 (1, .T., 1.9) marks
// daylight time; 2 counts as no.
int64_t daylightShift(Args args) {
    return runtime::saturateInt64(runtime::toFloat(getArg(args, 2))) == 1 ? 3600 : 0;
}

// Local wall clock at the standard offset (minus one hour of daylight time
// when flagged) to UTC.
Answer localToUTC(VM&, Args args) {
    int64_t wall = 0;
    if (!readWallSeconds(args, wall)) return emptyPair();
    const int64_t utcSeconds = wall - localStdOffset() - daylightShift(args);
    return dayAndClockPair(civilOf(utcDate(utcSeconds * kMicrosPerSecond)));
}

// UTC to the local wall clock at the standard offset (plus one hour of
// daylight time when flagged).
Answer utcToLocal(VM&, Args args) {
    int64_t wall = 0;
    if (!readWallSeconds(args, wall)) return emptyPair();
    const int32_t offset = int32_t(localStdOffset() + daylightShift(args));
    return dayAndClockPair(civilOf(Date{wall * kMicrosPerSecond, offset, false}));
}

// YYYYMMDD HH:MM:SS.mmm in UTC of seconds since the epoch. The milliseconds
// are the fraction's, truncated in double precision, so a large input may
// show one millisecond less than written. A negative input names the instant
// before the epoch and shows that instant's own clock and milliseconds.
Answer unixMsToDT(VM&, Args args) {
    const double x = runtime::toFloat(getArg(args, 0));
    const int64_t s = runtime::saturateInt64(x);
    const int64_t ms = runtime::saturateInt64((x - double(s)) * 1000.0);
    const int64_t micros = saturatingAdd(secondsToMicros(s), saturatingMul(ms, 1000));
    return runtime::newString(timestampText(civilOf(utcDate(micros))));
}

}  // namespace

constexpr NativeEntry kDateEntries[] = {
    {"CTOD", cToD},
    {"DTOS", dToS},
    {"DTOC", dToC},
    {"DATE", dateNow},
    {"DAY", dayField<DayField::kDay>},
    {"MONTH", dayField<DayField::kMonth>},
    {"YEAR", dayField<DayField::kYear>},
    {"CMONTH", cMonth},
    {"CDOW", cDoW},
    {"DOW", doW},
    {"TIME", timeNow},
    {"SECONDS", secondsNow},
    {"STOD", sToD},
    {"ELAPTIME", elapTime},
    {"CTOT", cToT},
    {"TTOC", tToC},
    {"FW8601TODATE", fw8601ToDate},
    {"FWDATETO8601", fwDateTo8601},
    // Date and time handling.
    {"DATETIMEUTC", dateTimeUTC},
    {"GETTIMESTAMP", getTimeStamp},
    {"LOCALTOUTC", localToUTC},
    {"TIMECOUNTER", timeCounter},
    {"TIMEFULL", timeFull},
    {"UNIXMS2DT", unixMsToDT},
    {"UTCTOLOCAL", utcToLocal},
};

constinit const NativeFamily kDateFamily{"lib/dates.cpp", kDateEntries};

}  // namespace morlac::lib
