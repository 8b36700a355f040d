// The date and time built-ins: reading and writing the text forms, the parts
// of a date, the clock readings, and local time against UTC under fixed zones
// (set through TZ, so nothing depends on the machine's own zone).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "natives_helpers.h"

namespace morlac::vm {
namespace {

using runtime::Value;
using testing::callBuiltin;
using testing::emptyVM;
using testing::num;
using testing::str;

// Goes through testing::callOk and hands back the bare Value. Tests that look at an array argument
// after the call, or share one VM over many calls, use callBuiltin with a VM of their own instead.
Value call(std::string_view name, std::vector<Value> args = {}) { return testing::callOk(name, std::move(args)); }

// Gives the printed form whatever the type, so an array of two texts compares as one string,
// "{day, clock}". The type itself is not checked here; tests that care assert isDate() or
// isString() as well.
std::string text(const Value& v) { return v.string(); }

// Sets TZ for one test and puts the previous value back afterwards.
class ZoneGuard {
public:
    // The zone is a POSIX TZ string, whose sign runs opposite to the usual offset: "<-03>3" is
    // three hours behind UTC and "<+14>-14" fourteen hours ahead.
    explicit ZoneGuard(const char* zone) {
        // The text is copied before setenv, because the pointer getenv returns may no longer be
        // valid once the environment changes.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        // localtime_r need not look at TZ again by itself, so the C library is told to re-read it
        // here.
        tzset();
    }
    // Runs on every way out of the scope, a failed ASSERT included, so a zone does not leak into
    // the next test.
    ~ZoneGuard() {
        // Unsetting is kept apart from setting: a TZ that was never there must not come back as an
        // empty one, which the C library may treat differently.
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        // Without this second tzset the environment would be back to its old state while the C
        // library still worked in the test's zone.
        tzset();
    }

private:
    // Holds no value when TZ was not set at all; an empty string here means TZ was set but empty.
    std::optional<std::string> saved_;
};

// Only looks the names up in the native table and calls nothing. EXPECT rather than ASSERT lets
// one run list all the missing names.
TEST(DateBuiltins, EveryNameIsRegistered) {
    for (const char* name :
         {"CTOD", "DTOS", "DTOC", "DATE", "DAY", "MONTH", "YEAR", "CMONTH", "CDOW", "DOW", "TIME", "SECONDS", "STOD",
          "ELAPTIME", "CTOT", "TTOC", "FW8601TODATE", "FWDATETO8601", "DATETIMEUTC", "GETTIMESTAMP", "LOCALTOUTC",
          "TIMECOUNTER", "TIMEFULL", "UNIXMS2DT", "UTCTOLOCAL"})
        EXPECT_NE(nativeTable().find(name), nullptr) << name;
}

// Each maker either converts (and the date writes back as the expected
// YYYYMMDD) or gives the empty date; the whole text must match its form.
TEST(DateBuiltins, ReadingDayTexts) {
    // The input is a Value rather than a text, so that rows can also pass Nil or a number:
    // 20240131 goes to STOD as a number and reads the same as the text "20240131".
    struct Case {
        const char* maker;
        Value input;
        const char* compact;  // nullptr: the empty date
    } cases[] = {
        {"CTOD", str("31/01/2024"), "20240131"},
        {"CTOD", str("29/02/2024"), "20240229"},
        {"CTOD", str("01/01/0000"), "00000101"},
        {"CTOD", str("31/12/9999"), "99991231"},
        {"CTOD", str("29/02/2023"), nullptr},
        {"CTOD", str("29/02/1900"), nullptr},  // century rule
        {"CTOD", str("29/02/2000"), "20000229"},
        {"CTOD", str("1/2/2024"), nullptr},
        {"CTOD", str("31/02/2024"), nullptr},
        {"CTOD", str("00/01/2024"), nullptr},
        {"CTOD", str("01/13/2024"), nullptr},
        // Two-digit years in the default century window: 00-49 the 2000s,
        // 50-99 the 1900s.
        {"CTOD", str("31/01/24"), "20240131"},
        {"CTOD", str("25/01/02"), "20020125"},
        {"CTOD", str("01/01/00"), "20000101"},
        {"CTOD", str("31/12/49"), "20491231"},
        {"CTOD", str("01/01/50"), "19500101"},
        {"CTOD", str("31/12/99"), "19991231"},
        {"CTOD", str("29/02/00"), "20000229"},
        {"CTOD", str("29/02/99"), nullptr},
        {"CTOD", str("31/01/2"), nullptr},
        {"CTOD", str("31/01/202"), nullptr},
        {"CTOD", str("31/01/"), nullptr},
        {"CTOD", str("31/01/24 "), nullptr},
        {"CTOD", str(" 31/01/2024"), nullptr},
        {"CTOD", str("31/01/2024 "), nullptr},
        {"CTOD", str("31-01-2024"), nullptr},
        {"CTOD", Value(), nullptr},
        {"STOD", str("20240229"), "20240229"},
        {"STOD", str("20230229"), nullptr},
        {"STOD", num(20240131), "20240131"},  // read as its printed form
        {"STOD", str("2024013"), nullptr},
        {"STOD", str("202401311"), nullptr},
        {"STOD", str("2024-01-31"), nullptr},
        {"STOD", str("+2024013"), nullptr},
        {"STOD", Value(), nullptr},
    };
    for (const Case& c : cases) {
        const Value d = call(c.maker, {c.input});
        SCOPED_TRACE(std::string(c.maker) + "(" + c.input.string() + ")");
        // Holds for the refused rows too: a text that does not read gives a date value that is
        // empty, not Nil. It is an ASSERT because asDate() below needs a date.
        ASSERT_TRUE(d.isDate());
        if (!c.compact) {
            EXPECT_TRUE(d.asDate().isEmpty());
            continue;
        }
        // Writing back through DTOS shows the full year, and with it the century chosen for two
        // digits: "31/12/49" gives 20491231 and "01/01/50" gives 19500101.
        EXPECT_EQ(text(call("DTOS", {d})), c.compact);
        // Midnight UTC.
        EXPECT_EQ(d.asDate().offsetSeconds, 0);
        // A day is 86,400,000,000 microseconds, too many for a 32-bit int, hence the LL. The
        // remainder also works before 1970: % keeps the sign of a negative count, but a whole
        // number of days still leaves 0.
        EXPECT_EQ(d.asDate().micros % (86'400LL * 1'000'000), 0);
    }
}

// The rows lie on both sides of 1970, so day arithmetic that truncates toward zero instead of
// rounding down would show up in the older dates.
TEST(DateBuiltins, PartsAndNamesOfADate) {
    struct Case {
        const char* dmy;
        // Doubles, since asNumber() is compared with them directly. The day of the week runs from
        // 1 for Sunday to 7 for Saturday, as the rows for 04/02/2024 and 30/12/1899 show.
        double day, month, year, dow;
        const char* cmonth;
        const char* cdow;
    } cases[] = {
        {"04/02/2024", 4, 2, 2024, 1, "February", "Sunday"},
        {"31/01/2024", 31, 1, 2024, 4, "January", "Wednesday"},
        {"01/01/1970", 1, 1, 1970, 5, "January", "Thursday"},
        {"31/12/1969", 31, 12, 1969, 4, "December", "Wednesday"},
        {"30/12/1899", 30, 12, 1899, 7, "December", "Saturday"},
        {"01/01/0001", 1, 1, 1, 2, "January", "Monday"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dmy);
        // Each row starts from its text, so a fault in CTOD would show here as well as in the
        // readers.
        const Value d = call("CTOD", {str(c.dmy)});
        ASSERT_TRUE(d.isDate());
        EXPECT_EQ(call("DAY", {d}).asNumber(), c.day);
        EXPECT_EQ(call("MONTH", {d}).asNumber(), c.month);
        EXPECT_EQ(call("YEAR", {d}).asNumber(), c.year);
        EXPECT_EQ(call("DOW", {d}).asNumber(), c.dow);
        EXPECT_EQ(text(call("CMONTH", {d})), c.cmonth);
        EXPECT_EQ(text(call("CDOW", {d})), c.cdow);
        // DTOC writes the four-digit year in full, zeros included, so "01/01/0001" comes back
        // unchanged and would not be taken for a two-digit year.
        EXPECT_EQ(text(call("DTOC", {d})), c.dmy);
    }
}

// Every reader of a date works in the date's own zone, not the machine's.
TEST(DateBuiltins, ReadersUseTheDatesOwnZone) {
    // The machine's zone is fixed at UTC, three hours away from the date's own -03:00, so the two
    // give different days below.
    ZoneGuard zone("UTC0");
    // 2024-02-04 23:30 at -03:00 is already Monday 5 February in UTC.
    const Value d = call("FW8601TODATE", {str("2024-02-04T23:30:00-03:00")});
    ASSERT_TRUE(d.isDate());
    // Read in UTC the instant is 02:30 on the 5th, which would give day 5 and weekday 2 instead of
    // 4 and 1.
    EXPECT_EQ(call("DAY", {d}).asNumber(), 4);
    EXPECT_EQ(call("DOW", {d}).asNumber(), 1);
    EXPECT_EQ(text(call("CDOW", {d})), "Sunday");
    EXPECT_EQ(text(call("DTOS", {d})), "20240204");
    // Given a date, GETTIMESTAMP writes that date's own clock, here 23:30, and not the current
    // time.
    EXPECT_EQ(text(call("GETTIMESTAMP", {d})), "20240204 23:30:00.000");
}

// The readers convert nothing: the number 20240131 and the text "31/01/2024" would read as days
// through STOD and CTOD, yet here they count as non-dates.
TEST(DateBuiltins, NonDatesGiveEmptyTextOrZero) {
    for (const Value& v : {num(20240131), Value(), str("31/01/2024"), Value::logical(true), runtime::newArray()}) {
        SCOPED_TRACE(v.string());
        for (const char* name : {"DTOC", "DTOS", "FWDATETO8601", "CMONTH", "CDOW"})
            EXPECT_EQ(text(call(name, {v})), "") << name;
        // 0 cannot be mistaken for a real answer from DAY, MONTH or DOW, which count from 1.
        for (const char* name : {"DAY", "MONTH", "YEAR", "DOW"}) EXPECT_EQ(call(name, {v}).asNumber(), 0) << name;
    }
    // And with no argument at all.
    EXPECT_EQ(text(call("DTOC")), "");
    // A missing argument is handled as a non-date, not refused as an error.
    EXPECT_EQ(call("DOW").asNumber(), 0);
}

// Accepts a comma as well as a point before the fraction and a one-digit hour, but insists on
// upper-case T and Z, on seconds, and on a colon in the offset.
TEST(DateBuiltins, Rfc3339RoundTrips) {
    struct Case {
        const char* in;
        const char* out;  // nullptr: Nil
    } cases[] = {
        {"2024-03-01T10:00:00-03:00", "2024-03-01T10:00:00-03:00"},
        {"2024-03-01T10:00:00.5-03:00", "2024-03-01T10:00:00-03:00"},
        {"2024-03-01T10:00:00,25+05:30", "2024-03-01T10:00:00+05:30"},
        {"2024-03-01T10:00:00Z", "2024-03-01T10:00:00Z"},
        {"2024-03-01T10:00:00+00:00", "2024-03-01T10:00:00Z"},
        {"2024-03-01T7:05:09Z", "2024-03-01T07:05:09Z"},
        {"2024-03-01t10:00:00Z", nullptr},
        {"2024-03-01T10:00:00z", nullptr},
        {"2024-03-01T10:00:00", nullptr},
        {"2024-03-01T10:00Z", nullptr},
        {"2024-03-01T10:00:00.Z", nullptr},
        {"2024-03-01T24:00:00Z", nullptr},
        {"2024-02-30T10:00:00Z", nullptr},
        {"2024-03-01T10:00:00+0300", nullptr},
        {"2024-03-01T10:00:00+03:00 ", nullptr},
        {"2024-03-01 10:00:00Z", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const Value d = call("FW8601TODATE", {str(c.in)});
        if (!c.out) {
            // Unlike CTOD and STOD, which give the empty date, FW8601TODATE gives Nil for a text
            // it cannot read.
            EXPECT_TRUE(d.isNil());
            continue;
        }
        ASSERT_TRUE(d.isDate());
        // The writer gives whole seconds in the date's own offset and writes a zero offset as Z,
        // so "+00:00" comes back as "Z" and "10:00:00.5" as "10:00:00".
        EXPECT_EQ(text(call("FWDATETO8601", {d})), c.out);
    }
    // The fraction stays in the instant: half a second after the whole one.
    const Value whole = call("FW8601TODATE", {str("2024-03-01T10:00:00-03:00")});
    // The two texts differ in the fraction alone, so the difference of their micros is the
    // fraction itself.
    const Value half = call("FW8601TODATE", {str("2024-03-01T10:00:00.5-03:00")});
    EXPECT_EQ(half.asDate().micros - whole.asDate().micros, 500'000);
    // The same instant written at two offsets is one date.
    EXPECT_TRUE(call("FW8601TODATE", {str("2024-03-01T13:00:00Z")}).equals(whole));
    // A day made by CTOD is midnight at offset 0, which is why it is written with Z.
    EXPECT_EQ(text(call("FWDATETO8601", {call("CTOD", {str("31/01/2024")})})), "2024-01-31T00:00:00Z");
}

// CTOT turns a clock text into seconds since midnight: "7:05:09" is 7 * 3600 + 5 * 60 + 9 = 25509.
// The hour may have one digit, minutes and seconds need two, and a fraction is read but dropped.
TEST(DateBuiltins, SecondsOfTheDay) {
    struct Case {
        const char* in;
        // No value means Nil is expected. That keeps a refused text apart from "00:00:00", whose
        // answer is a real 0.
        std::optional<double> seconds;
    } cases[] = {
        {"7:05:09", 25509},    {"07:05:09", 25509},      {"07:05:09.750", 25509}, {"23:59:59", 86399},
        {"00:00:00", 0},       {"07:5:09", std::nullopt}, {"24:00:00", std::nullopt}, {"07:60:00", std::nullopt},
        {"07:05", std::nullopt}, {"007:05:09", std::nullopt}, {"07:05:09.", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const Value v = call("CTOT", {str(c.in)});
        // The type is checked on the refused rows, because a 0 there would look like midnight.
        if (!c.seconds) EXPECT_TRUE(v.isNil());
        else EXPECT_EQ(v.asNumber(), *c.seconds);
    }

    // The way back, through TTOC. Hours do not wrap at a day, so 90000 gives 25:00:00; 59.9 loses
    // its fraction instead of rounding up to a minute; -61 puts the sign before the whole clock.
    struct Written {
        Value in;
        const char* out;
    } written[] = {
        {num(3723), "01:02:03"},     {num(59.9), "00:00:59"}, {num(0), "00:00:00"},
        {num(90000), "25:00:00"},    {num(360000), "100:00:00"}, {str("abc"), "00:00:00"},
        {str("3723"), "01:02:03"},   {Value(), "00:00:00"},   {num(-61), "-00:01:01"},
    };
    for (const Written& w : written) EXPECT_EQ(text(call("TTOC", {w.in})), w.out) << w.in.string();

    // 12:30:15 is 45015 seconds and 10:00:00 is 36000, which leaves 9015. The start comes first
    // and the end second.
    EXPECT_EQ(call("ELAPTIME", {call("CTOT", {str("10:00:00")}), call("CTOT", {str("12:30:15")})}).asNumber(), 9015);
}

// The argument is in seconds, whatever the built-in's name suggests: 86400.25 is a quarter of a
// second into the second day. Milliseconds are rounded down, not to the nearest, so -1.5 lands at
// 58.500 in the last minute of 1969.
TEST(DateBuiltins, UnixSecondsToUTCText) {
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {0, "19700101 00:00:00.000"},
        {1.5, "19700101 00:00:01.500"},
        {86400.25, "19700102 00:00:00.250"},
        {1700000000.123, "20231114 22:13:20.122"},  // the fraction is not exact in a double
        {-1.5, "19691231 23:59:58.500"},
        {-2209161600, "18991230 00:00:00.000"},
    };
    // The number is streamed on failure, since two rows could differ in the fraction alone.
    for (const Case& c : cases) EXPECT_EQ(text(call("UNIXMS2DT", {num(c.in)})), c.out) << c.in;
    // Values past the representable range give some text, never a fault.
    for (double extreme : {1e300, -1e300, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_TRUE(call("UNIXMS2DT", {num(extreme)}).isString());
}

// The standard offset is the smaller of the January and July offsets: the
// one without daylight saving, in either hemisphere.
TEST(DateBuiltins, LocalToUTCUsesTheStandardOffset) {
    // With flag 0 the standard offset applies: 22:30 at -03:00 plus three hours is 01:30 on the
    // next day. Flag 1 or true counts the local time as daylight time, one hour less from UTC at
    // -02:00, which gives 00:30. The flag is cut to a whole number, so 1.9 acts as 1, and 2 acts
    // as 0.
    struct Case {
        const char* zone;
        const char* localDay;
        const char* localTime;
        Value flag;
        const char* utcDay;
        const char* utcTime;
    } cases[] = {
        {"<-03>3", "20240131", "22:30:00", num(0), "20240201", "01:30:00"},
        // Southern summer time in January: still the standard -03:00.
        {"<-03>3<-02>,M10.1.0,M2.3.0", "20240131", "22:30:00", num(0), "20240201", "01:30:00"},
        {"<-03>3<-02>,M10.1.0,M2.3.0", "20240131", "22:30:00", num(1), "20240201", "00:30:00"},
        // Northern zone in July: +01:00, whatever the calendar says.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "20240715", "12:00:00", num(0), "20240715", "11:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "20240715", "12:00:00", Value::logical(true), "20240715", "10:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "20240715", "12:00:00", num(2), "20240715", "11:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "20240715", "12:00:00", num(1.9), "20240715", "10:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "20240101", "00:30:00.999", num(0), "20231231", "23:30:00"},
        {"UTC0", "20240229", "7:05:09", num(0), "20240229", "07:05:09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.localDay + " " + c.localTime + " " + c.flag.string());
        // Lives for one row, so each row starts from the machine's own TZ and not from the zone of
        // the row before.
        ZoneGuard zone(c.zone);
        const Value utc = call("LOCALTOUTC", {str(c.localDay), str(c.localTime), c.flag});
        // The result is an array of two texts, day and clock, and the printed form checks both at
        // once. A day change shows in the first, as in 20240131 to 20240201.
        EXPECT_EQ(text(utc), std::string("{") + c.utcDay + ", " + c.utcTime + "}");
        // And back.
        const Value local = call("UTCTOLOCAL", {str(c.utcDay), str(c.utcTime), c.flag});
        std::string clock = c.localTime;
        // "00:30:00.999" becomes "00:30:00", since the conversion to UTC has already lost the
        // fraction and it cannot come back.
        if (clock.size() > 8) clock.resize(8);  // the fraction is dropped
        // "7:05:09" has seven characters, while the built-in writes the hour with two digits, so
        // the expected text is padded to match.
        if (clock.size() == 7) clock = "0" + clock;
        EXPECT_EQ(text(local), std::string("{") + c.localDay + ", " + clock + "}");
    }
}

TEST(DateBuiltins, LocalAndUTCRefuseBadTexts) {
    ZoneGuard zone("<-03>3");
    // Each pair has one bad half and one good one, which shows that a single bad text is enough to
    // empty both results.
    const std::vector<std::pair<Value, Value>> bad = {
        {str("2024-01-31"), str("10:00:00")},
        {str("20240131"), str("10:00")},
        {str("20240230"), str("10:00:00")},
        {str("20240131"), str("24:00:00")},
        {str("20240131 "), str("10:00:00")},
        {Value(), str("10:00:00")},
        {str("20240131"), Value()},
    };
    for (const auto& [dayText, clock] : bad) {
        // Refusal is an array of two empty texts, not Nil and not an error, so a caller can still
        // index both elements.
        EXPECT_EQ(text(call("LOCALTOUTC", {dayText, clock, num(0)})), "{, }") << dayText.string() << clock.string();
        EXPECT_EQ(text(call("UTCTOLOCAL", {dayText, clock, num(0)})), "{, }") << dayText.string() << clock.string();
    }
    // Leaves the flag out altogether; the result must keep the same two-element shape.
    const Value pair = call("LOCALTOUTC", {str("x"), str("y")});
    ASSERT_TRUE(pair.isArray());
    // An ASSERT, because elements[0] is read on the next line.
    ASSERT_EQ(pair.asArray().elements.size(), 2u);
    EXPECT_TRUE(pair.asArray().elements[0].isString());
}

// DATE() is the local calendar day as a day: in a zone far from UTC it is
// the local day, and it is the very date CTOD makes of its own text.
TEST(DateBuiltins, TodayIsTheLocalDay) {
    // With +14 and -12 both in the list, at least one zone is on another day than UTC whatever the
    // hour: +14 from 10:00 UTC onwards, -12 until 12:00 UTC. A DATE() that used the UTC day would
    // fail on each run.
    for (const char* zoneName : {"<-03>3", "<+14>-14", "<-12>12"}) {
        SCOPED_TRACE(zoneName);
        ZoneGuard zone(zoneName);
        const Value today = call("DATE");
        ASSERT_TRUE(today.isDate());
        // These lines fail only if the clock crosses midnight between the calls.
        const time_t now = std::time(nullptr);
        struct tm local {};
        // The expected day comes straight from the C library, which works in the zone that the
        // guard has just set.
        localtime_r(&now, &local);
        // Eight digits and the closing zero fit with room to spare.
        char day[16];
        std::strftime(day, sizeof day, "%Y%m%d", &local);
        EXPECT_EQ(text(call("DTOS", {today})), day);
        // Equality here needs the same instant, so DATE() must give midnight at offset 0, as CTOD
        // does, and not the local midnight or the current moment.
        EXPECT_TRUE(call("CTOD", {call("DTOC", {today})}).equals(today));
        EXPECT_TRUE(call("DATE").equals(today));
        // The local day is written with midnight and Z even at +14: the value stands for a day,
        // not for the instant at which that day began locally.
        EXPECT_EQ(text(call("FWDATETO8601", {today})), std::string(day, 4) + "-" + std::string(day + 4, 2) + "-" +
                                                             std::string(day + 6, 2) + "T00:00:00Z");
    }
    // The guards of the loop have already been undone; this one lasts until the end of the test.
    ZoneGuard zone("<-03>3");
    const Value today = call("DATE");

    // GETTIMESTAMP without a date, TIME and TIMEFULL read the same local clock.
    const std::string stamp = text(call("GETTIMESTAMP", {str("not a date")}));
    // "YYYYMMDD HH:MM:SS.mmm" is 8 + 1 + 12 = 21 characters. An argument that is not a date means
    // the current time. ASSERT keeps substr below within the text.
    ASSERT_EQ(stamp.size(), 21u);
    EXPECT_EQ(stamp.substr(0, 8), text(call("DTOS", {today})));
    EXPECT_EQ(text(call("TIME")).size(), 8u);
    // Four more characters than TIME, for the point and the milliseconds.
    EXPECT_EQ(text(call("TIMEFULL")).size(), 12u);
}

TEST(DateBuiltins, ArraysReceiveDayAndClock) {
    auto vm = emptyVM();
    // The built-in writes into the array it is given. Value is a handle to it, so the change is
    // seen through this const variable after the call.
    const Value empty = runtime::newArray();
    const std::string utc = text(callBuiltin(*vm, "DATETIMEUTC", {empty}).value());
    ASSERT_EQ(utc.size(), 20u);
    EXPECT_EQ(utc.back(), 'Z');
    ASSERT_EQ(empty.asArray().elements.size(), 2u);
    // Text and array must come from one clock reading: characters 0-3, 5-6 and 8-9 of
    // "2024-01-31T10:00:00Z" joined give 20240131, and the eight from 11 on give the clock.
    EXPECT_EQ(text(empty.asArray().elements[0]), utc.substr(0, 4) + utc.substr(5, 2) + utc.substr(8, 2));
    EXPECT_EQ(text(empty.asArray().elements[1]), utc.substr(11, 8));

    // A longer array has its first two elements overwritten and keeps its length; 3, 4 and 5 must
    // survive.
    const Value five = runtime::newArray({num(1), num(2), num(3), num(4), num(5)});
    ASSERT_TRUE(callBuiltin(*vm, "DATETIMEUTC", {five}).ok());
    EXPECT_TRUE(five.asArray().elements[0].isString());
    EXPECT_TRUE(five.asArray().elements[1].isString());
    // The clock values are not known beforehand, so the expected array is rebuilt from the two new
    // elements and the three old ones.
    EXPECT_EQ(text(five), text(runtime::newArray({five.asArray().elements[0], five.asArray().elements[1], num(3),
                                                  num(4), num(5)})));

    // One element is too few, so the array must grow to two while the 9 is replaced.
    const Value one = runtime::newArray({num(9)});
    const Value day = call("CTOD", {str("31/01/2024")});
    EXPECT_EQ(text(callBuiltin(*vm, "GETTIMESTAMP", {day, one}).value()), "20240131 00:00:00.000");
    // GETTIMESTAMP stores the clock with milliseconds, whereas DATETIMEUTC stores whole seconds.
    EXPECT_EQ(text(one), "{20240131, 00:00:00.000}");
}

// Odd values in every position: each built-in answers, none faults (the
// sanitizer builds run this too).
TEST(DateBuiltins, NoFaultOnOddArguments) {
    const double inf = std::numeric_limits<double>::infinity();
    // The dates sit at the ends of the 64-bit range, where adding an offset in microseconds would
    // overflow. The order matters: the last check of this test takes its text by index, odd[10].
    // The array is one object shared by all the calls, so a built-in that writes into it changes
    // what later calls see.
    const std::vector<Value> odd = {
        Value(), Value::absent(), num(std::nan("")), num(inf), num(-inf), num(-1e300), num(-0.0), num(1),
        str(""), str("99/99/9999"), str("2024-03-01T10:00:00.123456789123+23:59"), Value::logical(true),
        runtime::newArray({num(1), str("x"), runtime::newArray()}),
        runtime::newDate(runtime::Date{INT64_MIN, 0, false}),
        runtime::newDate(runtime::Date{INT64_MAX, 86'399, false}),
        runtime::newDate(runtime::Date{INT64_MIN, -86'399, true}),
    };
    auto vm = emptyVM();
    for (const char* name :
         {"CTOD", "DTOS", "DTOC", "DAY", "MONTH", "YEAR", "CMONTH", "CDOW", "DOW", "STOD", "ELAPTIME", "CTOT", "TTOC",
          "FW8601TODATE", "FWDATETO8601", "DATETIMEUTC", "GETTIMESTAMP", "LOCALTOUTC", "UNIXMS2DT", "UTCTOLOCAL"}) {
        for (const Value& a : odd)
            for (const Value& b : odd) {
                // Sixteen values in three positions make 4096 calls for each name. Only ok() is
                // checked, as the answers themselves differ from one built-in to another.
                for (const Value& c : odd) EXPECT_TRUE(callBuiltin(*vm, name, {a, b, c}).ok()) << name;
                // A missing third argument is tried on its own, because a built-in can tell it
                // from one passed as Nil.
                EXPECT_TRUE(callBuiltin(*vm, name, {a, b}).ok()) << name;
            }
    }
    // The fraction beyond microseconds is dropped, the offset kept.
    EXPECT_EQ(text(call("FWDATETO8601", {call("FW8601TODATE", {odd[10]})})), "2024-03-01T10:00:00+23:59");
}

TEST(DateBuiltins, ClockCountersMoveForward) {
    auto vm = emptyVM();
    const double seconds = callBuiltin(*vm, "SECONDS", {}).value().asNumber();
    // Seconds since midnight would stay below 86400, far outside this margin; the five seconds
    // only allow for a slow machine.
    EXPECT_NEAR(seconds, double(std::time(nullptr)), 5.0);  // since the epoch, not since midnight

    const double first = callBuiltin(*vm, "TIMECOUNTER", {}).value().asNumber();
    const double second = callBuiltin(*vm, "TIMECOUNTER", {}).value().asNumber();
    EXPECT_GE(first, 0);
    // Equal readings are allowed, since two calls in a row can fall within the same tick.
    EXPECT_GE(second, first);
}

}  // namespace
}  // namespace morlac::vm
