// Small text helpers shared by the preprocessor's sources (internal).
#pragma once

#include "support/text.h"

#include <string_view>

namespace morlac::preprocessor {

inline constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline constexpr bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

inline constexpr bool isAsciiWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

using support::trim;

inline std::string_view trimStart(std::string_view s) { return support::trimLeft(s); }

// Trims blanks, tabs and carriage returns at the end.
inline std::string_view trimEnd(std::string_view s) { return support::trimRight(s, " \t\r"); }

}  // namespace morlac::preprocessor
