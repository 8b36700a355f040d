// Number text forms: how a number reads as decimal digits, the one rounding
// that ROUND, STR, STRZERO, TRANSFORM and every printed number share, the
// value model's text of a number, and the numeric view of a string.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/number_text.h"
#include "support/text.h"

namespace morlac::runtime {

namespace {

// Significant digits a number is read with. A double holds 15 decimal
// digits whatever its value, so a number's text never shows the binary
// remainder beyond them: 0.1 + 0.2 reads 0.3 and 0.29 * 100 reads 29.
constexpr int kSignificantDigits = 15;

// The decimal digits of a whole number below 10^15 written at out; answers
// their end. OPTIMIZATION: a loop of its own rather than to_chars, whose
// one call in appendNumberText (every whole number a program prints or
// joins to a text) the compiler then keeps inline.
char* writeWholeDigits(char* out, uint64_t v) {
    char reversed[20];
    int n = 0;
    do {
        reversed[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *out++ = reversed[--n];
    return out;
}

// A finite number as the language reads it: |x| = 0.d1 d2 ... dn × 10^point,
// with n significant digits and no trailing zero (n = 0 for zero). A whole
// number keeps all its digits (it is exact, 2^63 has 19); any other number
// is its exact binary value correctly rounded to 15 significant digits,
// which is its shortest round-trip text whenever that has 15 or fewer.
struct DecimalDigits {
    bool negative = false;
    int point = 0;
    int count = 0;
    char digits[320];  // the largest double has 309 integer digits

    explicit DecimalDigits(double x) {
        if (x == 0) return;  // either sign: zero has no sign to show
        negative = x < 0;
        const double magnitude = std::fabs(x);
        if (magnitude == std::trunc(magnitude)) {
            const char* end = magnitude < 1e15 ? writeWholeDigits(digits, static_cast<uint64_t>(magnitude))
                                               : std::to_chars(digits, digits + sizeof digits, magnitude,
                                                               std::chars_format::fixed, 0)
                                                     .ptr;
            count = int(end - digits);
            point = count;
            dropTrailingZeros();
            return;
        }
        // OPTIMIZATION: the shortest round-trip digits are the 15-digit
        // reading whenever they are 15 or fewer, as they are for nearly
        // every amount; only a longer one is written again, rounded to 15.
        // That holds where a double has its full 53 bits: a subnormal's few
        // bits round-trip through shorter digits (5e-324) than its value.
        char text[40];
        auto r = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
        readScientific(text, r.ptr);
        if (count > kSignificantDigits || magnitude < std::numeric_limits<double>::min()) {
            r = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific,
                              kSignificantDigits - 1);
            readScientific(text, r.ptr);
        }
        dropTrailingZeros();
    }

    // Keeps the digits down to `decimals` places after the point (before it
    // when negative). With halfAway a dropped part of a half or more raises
    // the last kept digit: ties go away from zero, on the decimal digits.
    void cut(int64_t decimals, bool halfAway) {
        if (count == 0) return;
        decimals = std::clamp<int64_t>(decimals, -1000, 1000);
        const int64_t keep = point + decimals;
        if (keep >= count) return;
        const bool up = halfAway && keep >= 0 && digits[keep] >= '5';
        count = keep < 0 ? 0 : int(keep);
        if (up) {
            int i = count;
            while (i > 0 && digits[i - 1] == '9') --i;
            if (i == 0) {  // the carry opens a new first digit: 0.96 -> 1.0, 0.5 -> 1
                digits[0] = '1';
                count = 1;
                ++point;
                return;
            }
            ++digits[i - 1];
            count = i;
        }
        dropTrailingZeros();
    }

    // Plain notation with exactly `decimals` digits after the point, none
    // and no point for 0.
    void appendFixed(std::string& out, size_t decimals) const {
        const size_t wholeDigits = point > 0 ? size_t(point) : 1;
        const size_t at = out.size();
        out.resize(at + (negative ? 1 : 0) + wholeDigits + (decimals > 0 ? decimals + 1 : 0), '0');
        char* p = out.data() + at;
        if (negative) *p++ = '-';
        if (point > 0) std::memcpy(p, digits, size_t(std::min(count, point)));
        p += wholeDigits;
        if (decimals == 0) return;
        *p++ = '.';
        for (int i = std::max(point, 0); i < count && size_t(i - point) < decimals; ++i) p[i - point] = digits[i];
    }

    double value() const {
        if (count == 0) return 0;
        char text[360];
        std::memcpy(text, digits, size_t(count));
        text[count] = 'e';
        const auto r = std::to_chars(text + count + 1, text + sizeof text, point - count);
        double x = 0;
        std::from_chars(text, r.ptr, x);
        return negative ? -x : x;
    }

private:
    // d[.ddd]e±x[x[x]], as to_chars writes the scientific form.
    void readScientific(const char* p, const char* end) {
        count = 0;
        digits[count++] = *p++;
        if (*p == '.')
            for (++p; *p != 'e'; ++p) digits[count++] = *p;
        const bool negativeExponent = p[1] == '-';
        int exponent = 0;
        for (p += 2; p < end; ++p) exponent = exponent * 10 + (*p - '0');
        point = (negativeExponent ? -exponent : exponent) + 1;
    }

    void dropTrailingZeros() {
        while (count > 0 && digits[count - 1] == '0') --count;
    }
};

bool appendNonFinite(std::string& out, double x) {
    if (std::isnan(x)) out += "NaN";
    else if (std::isinf(x)) out += x > 0 ? "+Inf" : "-Inf";
    else return false;
    return true;
}

// Every power of ten a double holds exactly.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// OPTIMIZATION: most amounts have no more decimals than a form shows (1.25
// with two, 7 with none), which is seen without reading their digits: when
// |x| * 10^d is a whole number N below 10^15, the rounding of that product
// moved x by less than half a unit of its 15th digit, so x reads exactly as
// N / 10^d and nothing is cut. *units receives N.
bool scaledWhole(double x, int64_t decimals, double* units) {
    if (decimals < 0 || decimals > 15) return false;
    const double scaled = std::fabs(x * kPowersOfTen[decimals]);
    *units = scaled;
    return scaled < 1e15 && scaled == std::trunc(scaled);
}

// The fixed form of x = ±units / 10^decimals (see scaledWhole).
void appendUnits(std::string& out, bool negative, double units, size_t decimals) {
    char text[24];
    const char* end = writeWholeDigits(text, static_cast<uint64_t>(units));
    const size_t have = size_t(end - text);
    const size_t digits = std::max(have, decimals + 1);  // a 0 before the point at least
    const size_t at = out.size();
    out.resize(at + (negative ? 1 : 0) + digits + (decimals > 0 ? 1 : 0), '0');
    char* p = out.data() + at;
    if (negative) *p++ = '-';
    // The digits right-aligned across the whole part and the decimals, the
    // point between them.
    const size_t whole = digits - decimals;
    for (size_t i = 0; i < have; ++i) {
        const size_t position = digits - have + i;
        p[position < whole ? position : position + 1] = text[i];
    }
    if (decimals > 0) p[whole] = '.';
}


// OPTIMIZATION: the whole units N that x's digits keep at `decimals` places
// (rounded with ties away from zero, or cut), found from the binary product
// P = |x| * 10^d without writing the digits; false where only the digits
// can tell. x reads as its 15-digit decimal D, which lies within half a
// unit of its 15th digit of x, so D * 10^d lies within 5e-15 * P of P;
// where P's fraction lies further than that (and the error of its own sum)
// from the edge where the answer changes (a half when rounding, a whole
// number when cutting), D * 10^d rounds or cuts to the same N as P, also
// when nothing is cut (D * 10^d is then N itself). P is exact as the
// product and its rounding error (fma); 10^d is exact up to 10^22. Near an
// edge, from P = 10^14 on (N must stay exact), for tens and hundreds and
// for numbers too small for the error to be exact, the digits decide. x is
// finite.
bool scaledUnits(double x, int64_t decimals, bool halfAway, double& units) {
    if (decimals < 0 || decimals >= int64_t(std::size(kPowersOfTen))) return false;
    const double magnitude = std::fabs(x);
    const double scale = kPowersOfTen[decimals];
    const double high = magnitude * scale;
    if (!(high < 1e14) || magnitude < 0x1p-900) return false;
    const double low = std::fma(magnitude, scale, -high);
    double whole = std::floor(high);
    double fraction = (high - whole) + low;
    if (fraction < 0) {
        whole -= 1;
        fraction += 1;
    } else if (fraction >= 1) {
        whole += 1;
        fraction -= 1;
    }
    const double margin = high * 1e-14 + 1e-15;
    if (halfAway) {
        if (std::fabs(fraction - 0.5) <= margin) return false;
        units = fraction > 0.5 ? whole + 1 : whole;
    } else {
        if (fraction <= margin || fraction >= 1 - margin) return false;
        units = whole;
    }
    return true;
}

double cutNumber(double x, int64_t decimals, bool halfAway) {
    double units;
    if (!std::isfinite(x) || (decimals >= 0 && x == std::trunc(x))) return x;
    if (scaledWhole(x, decimals, &units) || scaledUnits(x, decimals, halfAway, units)) {
        // N and 10^d are exact, so their quotient is N * 10^-d correctly
        // rounded, as the digits read back (x itself, unless x lies a unit
        // of its last place beside the number its digits name); none gives
        // 0, unsigned.
        if (units == 0) return 0;
        const double cut = units / kPowersOfTen[decimals];
        return x < 0 ? -cut : cut;
    }
    return detail::cutDigits(x, decimals, halfAway);
}

}  // namespace

void appendNumberText(std::string& out, double x) {
    if (appendNonFinite(out, x)) return;
    char buf[400];
    if (x == std::trunc(x)) {
        std::to_chars_result r;
        if (std::fabs(x) < 9.0e18)
            r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(x));  // -0 prints 0
        else  // every digit of the huge integral value (at most 309 of them)
            r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0);
        out.append(buf, r.ptr);
        return;
    }
    // Plain digits below 10^15, where the 15 digits a number is read with
    // reach the units (1250000.5, not 1.2500005e+06); exponent form below
    // 10^-4 and from 10^15 on.
    const DecimalDigits d(x);
    support::appendGLayout(out, d.negative, std::string_view(d.digits, size_t(d.count)), d.point - 1,
                           kSignificantDigits - 1);
}

std::string numberText(double x) {
    std::string out;
    appendNumberText(out, x);
    return out;
}

void appendFixedText(std::string& out, double x, size_t decimals) {
    if (appendNonFinite(out, x)) return;
    const int64_t places = int64_t(std::min<size_t>(decimals, 1000));
    if (double units; scaledWhole(x, places, &units)) {
        appendUnits(out, x < 0 && units != 0, units, decimals);
        return;
    }
    // A negative number keeps its sign when it rounds to zero, as its
    // digits do.
    if (double units; scaledUnits(x, places, true, units)) {
        appendUnits(out, x < 0, units, decimals);
        return;
    }
    detail::appendFixedDigits(out, x, decimals);
}

namespace detail {

double cutDigits(double x, int64_t decimals, bool halfAway) {
    if (!std::isfinite(x)) return x;
    DecimalDigits d(x);
    d.cut(decimals, halfAway);
    return d.value();
}

void appendFixedDigits(std::string& out, double x, size_t decimals) {
    if (appendNonFinite(out, x)) return;
    DecimalDigits d(x);
    d.cut(int64_t(std::min<size_t>(decimals, 1000)), true);
    d.appendFixed(out, decimals);
}

}  // namespace detail

void appendPlainText(std::string& out, double x) {
    if (appendNonFinite(out, x)) return;
    const DecimalDigits d(x);
    d.appendFixed(out, size_t(std::max(d.count - d.point, 0)));
}

double roundNumber(double x, int64_t decimals) { return cutNumber(x, decimals, true); }

double truncateNumber(double x, int64_t decimals) { return cutNumber(x, decimals, false); }

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Case-insensitive match of word at s[i..].
bool matchWord(std::string_view s, size_t i, std::string_view word) {
    if (s.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
        char c = s[i + k];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != word[k]) return false;
    }
    return true;
}

}  // namespace

double parseNumberText(std::string_view s) {
    size_t i = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\n' || c == '\r') return 0;
        if (c != ' ' && c != '\t' && c != '\v' && c != '\f') break;
    }
    bool negative = false;
    bool signed_ = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        signed_ = true;
        ++i;
    }
    if (matchWord(s, i, "inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (!signed_ && matchWord(s, i, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // NOTE: the run is read greedily and then judged whole, so "12e" (an
    // exponent marker without digits) gives 0, not 12.
    const size_t start = i;
    size_t mantissaDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++mantissaDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exponentDigits = 0;
        while (i < s.size() && isDigit(s[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return 0;
    }
    double value = 0;
    auto r = std::from_chars(s.data() + start, s.data() + i, value, std::chars_format::general);
    if (r.ec != std::errc()) {
        // Out of range: an overflow gives 0, as the model says; an underflow
        // is as good as 0 too.
        return 0;
    }
    if (r.ptr != s.data() + i) {
        // from_chars may stop before a trailing '.' ("5."); what it read is the number.
        if (!(r.ptr + 1 == s.data() + i && *r.ptr == '.')) return 0;
    }
    return negative ? -value : value;
}

}  // namespace morlac::runtime
