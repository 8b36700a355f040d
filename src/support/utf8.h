// UTF-8 encoding and strict decoding of single code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morlac::support {

// Appends the UTF-8 form of cp (at most U+10FFFF).
inline void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes the sequence at text[i] (i < text.size()) into cp and returns its
// length; 0 when no well-formed sequence starts there (stray or missing
// continuation bytes, overlong forms, surrogates, values past U+10FFFF).
inline size_t decodeUtf8(std::string_view text, size_t i, char32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    char32_t value, min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, value = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, value = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, value = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    cp = value;
    return len;
}

// The well-formed character that ends exactly at text[end): its code point
// and its first byte's position; false when the bytes before `end` do not
// end with one.
inline bool decodeUtf8Before(std::string_view text, size_t end, size_t& start, char32_t& cp) {
    for (size_t len = 1; len <= 4 && len <= end; ++len) {
        const size_t i = end - len;
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        if (decodeUtf8(text, i, cp) != len) return false;
        start = i;
        return true;
    }
    return false;
}

// Whether the whole text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace morlac::support
