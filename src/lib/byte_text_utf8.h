// UTF-8 reading and writing for the byte-text built-ins, which mostly treat
// texts as bytes and read UTF-8 only where a rule asks for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/utf8.h"

namespace morlac::lib::bytetext {

inline constexpr char32_t kReplacement = 0xFFFD;

using support::appendUtf8;

// The code point of the well-formed UTF-8 sequence at text[i], advancing i
// past it; nullopt (i unchanged) when no well-formed sequence starts there.
inline std::optional<char32_t> readUtf8(std::string_view text, size_t& i) {
    char32_t cp;
    const size_t len = support::decodeUtf8(text, i, cp);
    if (len == 0) return std::nullopt;
    i += len;
    return cp;
}

// The well-formed character that ends exactly at text[end), with its start;
// nullopt when the bytes before `end` do not end with one.
inline std::optional<char32_t> readUtf8Before(std::string_view text, size_t end, size_t& start) {
    char32_t cp;
    if (!support::decodeUtf8Before(text, end, start, cp)) return std::nullopt;
    return cp;
}

using support::isValidUtf8;

}  // namespace morlac::lib::bytetext
