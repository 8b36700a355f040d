// Text helpers every module shares: trimming, the quoted form of a text and
// the "%g" form of a number that listings and messages print.
#pragma once

#include <string>
#include <string_view>

namespace morlac::support {

// ASCII white space: blank, tab, line feed, vertical tab, form feed,
// carriage return.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// The text without any of the bytes of `set` at the start, the end, or both.
inline std::string_view trimLeft(std::string_view text, std::string_view set = kAsciiSpace) {
    size_t first = text.find_first_not_of(set);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}
inline std::string_view trimRight(std::string_view text, std::string_view set = kAsciiSpace) {
    size_t last = text.find_last_not_of(set);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}
inline std::string_view trim(std::string_view text, std::string_view set = kAsciiSpace) {
    return trimRight(trimLeft(text, set), set);
}
inline std::string_view trimAsciiSpace(std::string_view text) { return trim(text); }

// Whether the code point is Unicode white space (the White_Space property:
// ASCII white space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
bool isUnicodeSpace(char32_t cp);

// The text without Unicode white space at either end, read as UTF-8; a byte
// that is not part of well-formed UTF-8 is never white space.
std::string_view trimUnicodeSpace(std::string_view text);

// The quoted form used by listings and messages: double quotes, backslash
// escapes for quotes, backslashes, control and unprintable characters,
// \xNN for bytes that are not valid UTF-8.
std::string quote(std::string_view text);

// The shortest decimal that reads back as the same double, in "%g" layout:
// plain notation for decimal exponents -4..5, otherwise mantissa, "e", a
// sign and at least two exponent digits (1e+06, 1.5e-07). NaN, +Inf and -Inf
// by name; a negative zero as "-0".
void appendShortestG(std::string& out, double value);
// The "%g" layout of significant digits (at least one, the first not 0)
// whose first digit is worth 10^exponent: plain notation for exponents from
// -4 to maxPlainExponent (5 in "%g" itself).
void appendGLayout(std::string& out, bool negative, std::string_view digits, int exponent, int maxPlainExponent = 5);
std::string formatNumber(double value);

}  // namespace morlac::support
