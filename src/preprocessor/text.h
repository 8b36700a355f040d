// Small text helpers shared by the preprocessor's sources (internal).
#pragma once

#include "support/text.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace morlac::preprocessor {

inline constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline constexpr bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

inline constexpr bool isAsciiWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// ASCII white space off the start, the end or both: support::trim's default,
// by a byte test rather than a search of the set for every byte, as every
// line of a source passes here.
inline std::string_view trimStart(std::string_view s) {
    size_t first = 0;
    // Indentation is mostly blanks: eight of them at a time first.
    constexpr uint64_t kEightBlanks = 0x2020202020202020u;
    for (uint64_t word; first + 8 <= s.size(); first += 8) {
        std::memcpy(&word, s.data() + first, 8);
        if (word != kEightBlanks) break;
    }
    while (first < s.size() && isSpace(s[first])) ++first;
    return s.substr(first);
}
inline std::string_view trim(std::string_view s) {
    s = trimStart(s);
    size_t end = s.size();
    while (end > 0 && isSpace(s[end - 1])) --end;
    return s.substr(0, end);
}

// Trims blanks, tabs and carriage returns at the end.
inline std::string_view trimEnd(std::string_view s) {
    size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) --end;
    return s.substr(0, end);
}

}  // namespace morlac::preprocessor
