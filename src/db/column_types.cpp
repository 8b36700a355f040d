// Column types of the xBase layout, and stored dates: the YYYYMMDD text of a date and the date of a stored text.
#include "db/column_types.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "runtime/date.h"
#include "runtime/strings.h"
#include "support/text.h"
#include "support/unicode.h"

namespace morlac::db {

namespace {

// An integer part of a declared type's parentheses; 0 when it is none.
double intPart(std::string_view text) {
    text = support::trimAsciiSpace(text);
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Digits followed by other text, such as "10 X", count as no integer, and so does an
    // overflowing number.
    if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
    return double(v);
}

}  // namespace

// Splits the type at its first parenthesis, reads width and decimals from inside, then picks the
// letter by searching the part before it for known pieces. The first match wins: NUMERIC(12,2)
// gives N, 12, 2 and VARCHAR(40) gives C, 40, 0.
XBaseType dbGenSQLiteType(std::string_view declaredType) {
    std::string type = support::upperCase(support::trimAsciiSpace(declaredType));
    double length = 0, decimals = 0;
    size_t open = type.find('(');
    if (open != std::string::npos) {
        size_t close = type.find(')');
        if (close != std::string::npos && close > open) {
            std::string_view inner = std::string_view(type).substr(open + 1, close - open - 1);
            size_t comma = inner.find(',');
            length = intPart(inner.substr(0, comma));
            if (comma != std::string_view::npos) {
                std::string_view rest = inner.substr(comma + 1);
                decimals = intPart(rest.substr(0, rest.find(',')));
            }
        }
    }
    // Without a parenthesis, open is npos and the whole type is the base.
    std::string_view base = std::string_view(type).substr(0, open);
    // Numeric pieces are tried first and match anywhere in the name, so even POINT reads as N
    // because it contains INT.
    for (std::string_view n : {"INT", "NUM", "DEC", "REAL", "FLO", "DOUB"}) {
        // A length of 0 stands for absent, unreadable or a literal 0; each gets 15, while the
        // decimals are kept.
        if (contains(base, n)) return {"N", length == 0 ? 15 : length, decimals};
    }
    if (contains(base, "BOOL")) return {"L", 1, 0};
    if (contains(base, "DATE") || contains(base, "TIME")) return {"D", 8, 0};
    if (contains(base, "BLOB") || contains(base, "CLOB") || contains(base, "MEMO")) return {"M", 10, 0};
    // Unrecognised and empty types end here too, with width 20 unless one was declared.
    return {"C", length == 0 ? 20 : length, 0};
}

std::string dateDigits(const runtime::Date& date) {
    if (date.isEmpty()) return {};
    runtime::CivilTime t = runtime::civilTime(date);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld%02d%02d", static_cast<long long>(t.year), t.month, t.day);
    return buf;
}

namespace {

// True for an empty text, so callers check the length first.
bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Has no overflow or character check: it relies on callers passing at most four characters that
// allDigits accepted.
int digitsValue(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

runtime::Value dateFromText(std::string_view s) {
    // An empty text also yields npos here, so it takes the same path as blanks.
    if (s.find_first_not_of(' ') == std::string_view::npos) return runtime::Value::date(runtime::Date::empty());
    int y = 0, m = 0, d = 0;
    // Size is tested first in both branches, which keeps the fixed substr and index positions
    // within the text.
    if (s.size() == 8 && allDigits(s)) {
        y = digitsValue(s.substr(0, 4)), m = digitsValue(s.substr(4, 2)), d = digitsValue(s.substr(6, 2));
    } else if (s.size() == 10 && s[2] == '/' && s[5] == '/' && allDigits(s.substr(0, 2)) &&
               allDigits(s.substr(3, 2)) && allDigits(s.substr(6, 4))) {
        d = digitsValue(s.substr(0, 2)), m = digitsValue(s.substr(3, 2)), y = digitsValue(s.substr(6, 4));
    } else {
        return runtime::newString(s);
    }
    // The right shape is not enough: "20230230" splits into 2023, 2 and 30, no real day, and comes
    // back as text.
    if (!runtime::isCivilDay(y, m, d)) return runtime::newString(s);
    return runtime::Value::date(runtime::Date::fromCivilUTC(y, m, d));
}

}  // namespace morlac::db
