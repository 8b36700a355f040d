// Number text forms: the value model's text of a number and the numeric
// view of a string.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "runtime/value.h"
#include "support/json.h"

namespace morlac::runtime {

void appendNumberText(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "NaN";
        return;
    }
    if (std::isinf(x)) {
        out += x > 0 ? "+Inf" : "-Inf";
        return;
    }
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

    // A fraction: its shortest round-trip digits in the "%g" layout, the
    // form JsonObject's ToJson gives every number.
    support::json::appendNumber(out, x, support::json::NumberForm::G);
}

std::string numberText(double x) {
    std::string out;
    appendNumberText(out, x);
    return out;
}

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
