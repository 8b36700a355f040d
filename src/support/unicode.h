// Unicode case mapping of UTF-8 text (simple, one code point to one).
#pragma once

#include <string>
#include <string_view>

namespace morlac::support {

// Upper-cases every code point with the simple Unicode mapping. Bytes that do
// not form valid UTF-8 are copied unchanged. ASCII text takes a fast path.
std::string upperCase(std::string_view text);

// Simple Unicode case folding, for comparisons that ignore letter case.
std::string foldCase(std::string_view text);

// True when a and b are equal under simple case folding.
bool equalsFold(std::string_view a, std::string_view b);

inline bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// The text without ASCII white space (blank, tab, line feed, vertical tab,
// form feed, carriage return) at either end.
inline std::string_view trimAsciiSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace morlac::support
