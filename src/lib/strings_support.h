// Shared by the text and number-text built-ins: argument readers that avoid
// copying string arguments, the size cap on built texts, UTF-8 stepping, the
// Unicode white-space class and the case mappings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "runtime/strings.h"
#include "runtime/value.h"
#include "support/memory.h"
#include "support/result.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "lib/builtin.h"

namespace morlac::lib::strings {

// The largest text a built-in builds from a count the program gives
// (widths, repetitions, decimals). Anything larger is refused with an
// error instead of exhausting memory.
inline constexpr size_t kMaxTextBytes = runtime::kMaxStringBytes;

inline support::Error textTooLong() { return raiseError(runtime::stringLimitMessage()); }

// The bytes LTRIM and RTRIM cut and EMPTY counts as blank: blank, tab,
// carriage return and line feed.
inline bool isTrimByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }


// A fresh string of exactly n bytes, filled by fill(char*) before anyone
// else can see it. n must already be within kMaxTextBytes.
template <typename Fill>
runtime::Value buildText(size_t n, Fill fill) {
    if (n == 0) return runtime::newString({});
    runtime::Ref<runtime::StringData> s = runtime::StringData::allocate(n, n);
    // A text of many megabytes would otherwise take a page fault per 4 KB.
    if (n >= (size_t{4} << 20)) support::adviseHugePages(s->mutableData(), n);
    fill(s->mutableData());
    return runtime::Value(std::move(s));
}

// Copies bytes to out and answers the end of the copy. An empty run copies
// nothing: its data may be null, which memcpy must never be handed.
inline char* putBytes(char* out, std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

// The value itself when it is a string equal to the piece (no copy), else a
// new string of the piece.
inline runtime::Value sameOrNew(const runtime::Value& original, std::string_view whole, std::string_view piece) {
    if (original.isString() && piece.size() == whole.size() && piece.data() == whole.data()) return original;
    return runtime::newString(piece);
}

// ---------------------------------------------------------------------------
// UTF-8
// ---------------------------------------------------------------------------

// Decodes the character at text[i]. Returns its code point and sets len to
// its byte length; for a byte that does not start a valid sequence the
// result is -1 and len is 1, so every byte of an invalid sequence counts on
// its own.
inline int32_t decodeAt(std::string_view text, size_t i, size_t& len) {
    char32_t cp;
    len = support::decodeUtf8(text, i, cp);
    if (len == 0) {
        len = 1;
        return -1;
    }
    return int32_t(cp);
}

// Appends the UTF-8 encoding of a valid code point.
inline void appendUtf8(std::string& out, int32_t cp) { support::appendUtf8(out, char32_t(cp)); }


// ---------------------------------------------------------------------------
// Case mapping
// ---------------------------------------------------------------------------

// Appends text with every valid UTF-8 character passed through map (simple,
// one code point to one); bytes outside valid sequences are kept as they are,
// so a text in a single-byte code page keeps its accented letters.
template <typename Map>
void appendMapped(std::string& out, std::string_view text, Map map) {
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(map(b));
            ++i;
            continue;
        }
        size_t len;
        const int32_t cp = decodeAt(text, i, len);
        if (cp < 0) out += text[i];
        else appendUtf8(out, map(cp));
        i += len;
    }
}

inline int32_t lowerCodePoint(int32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return int32_t(support::lowerCodePoint(char32_t(cp)));
}
inline int32_t upperCodePoint(int32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    return int32_t(support::upperCodePoint(char32_t(cp)));
}

inline bool allAscii(std::string_view text) {
    // Eight bytes at a time: any high bit set means non-ASCII.
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}


}  // namespace morlac::lib::strings
