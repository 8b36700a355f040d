// Small text helpers shared by the preprocessor's sources (internal).
#pragma once

#include <string_view>

namespace morlac::preprocessor {

inline constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline constexpr bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

inline constexpr bool isAsciiWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Trims white space at both ends.
inline std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

inline std::string_view trimStart(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && isSpace(s[b])) ++b;
    return s.substr(b);
}

// Trims blanks, tabs and carriage returns at the end.
inline std::string_view trimEnd(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(0, e);
}

}  // namespace morlac::preprocessor
