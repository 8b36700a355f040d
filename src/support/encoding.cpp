// Windows-1252 to UTF-8 conversion through a table built once.
#include "support/encoding.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace morlac::support {
namespace {

// Code points of 0x80..0x9F; 0 marks the bytes the code page leaves undefined.
constexpr std::array<uint16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::string cp1252ByteToUTF8(uint8_t b) {
    uint32_t cp = b;
    if (b >= 0x80 && b < 0xA0) {
        cp = kHighControls[b - 0x80];
        // 0 can serve as the mark because a real zero byte is below 0x80 and never reaches the
        // table.
        if (cp == 0) return std::string(1, char(b));
    }
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        // For example 0xE9 is U+00E9 and becomes 0xC3 0xA9.
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        // Three bytes are the most needed, as table entries have 16 bits: 0x80 maps to U+20AC and
        // becomes 0xE2 0x82 0xAC.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

const std::array<std::string, 256>& cp1252Table() {
    // Built on the first call; the language makes that initialization happen once even when
    // threads race for it.
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> t;
        for (int b = 0; b < 256; ++b) t[b] = cp1252ByteToUTF8(uint8_t(b));
        return t;
    }();
    return table;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: source text is mostly ASCII.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            // A set top bit in any byte ends the fast path, whatever the byte order; the code
            // below then finds and checks that byte.
            if (word & 0x8080808080808080u) break;
            i += 8;
        }
        // The fast path may stop exactly at the end, as with 16 ASCII bytes, and s[i] would then
        // lie outside the text.
        if (i >= n) break;
        uint8_t c = s[i];
        if (c < 0x80) { ++i; continue; }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        if (i + len > n) return false;
        // Gathers six bits from each continuation byte. 0xC0 0xAF yields 0x2F, which one byte
        // could hold, so the check below refuses it as overlong.
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

// Copies ASCII runs whole and looks up only the bytes between them. For "a", 0xE9, "b" it appends
// "a", then 0xC3 0xA9, and the last append adds "b".
std::string convertFromCP1252(std::string_view bytes) {
    const auto& table = cp1252Table();
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    size_t runStart = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80) continue;
        out.append(bytes.substr(runStart, i - runStart));
        out += table[b];
        runStart = i + 1;
    }
    out.append(bytes.substr(runStart));
    return out;
}

std::string convertToUTF8(std::string_view bytes) {
    // One invalid sequence sends the whole text through the table, so valid multibyte characters
    // elsewhere in it are converted byte by byte too.
    if (isValidUtf8(bytes)) return std::string(bytes);
    return convertFromCP1252(bytes);
}

}  // namespace morlac::support
