// Code pages and text encodings: Windows-1252 / code page 850 conversion,
// Base64, UTF-8 and UTF-16 re-encoding and conversion between named code
// pages.
//
// Every conversion passes through Unicode held as UTF-8. Decoding (code-page
// bytes to UTF-8) never fails, and neither does encoding (UTF-8 to code-page
// bytes): a character the page has no byte for is written as the page's
// "?", and a byte that starts no UTF-8 sequence is kept as it is (it is
// taken to be in a one-byte page already), so a conversion never loses the
// whole text over one character, and never hands back UTF-8 where a
// program asked for code-page bytes.
//
// Four code pages have fixed tables of their own (437, 850, Windows-1252,
// ISO-8859-1); any other page is an ICU converter found by its IANA name.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/charsets.h"
#include "support/text.h"
#include "support/name_map.h"
#include "support/unicode.h"
#include "lib/byte_text.h"
#include "lib/byte_text_utf8.h"
#include "vm/native.h"
#include "lib/families.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::Value;
using bytetext::appendUtf8;
using bytetext::isValidUtf8;
using bytetext::kReplacement;
using bytetext::readUtf8;

namespace {


// Valid UTF-8 with every byte that starts no well-formed sequence replaced
// by U+FFFD.
std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (auto cp = readUtf8(text, i)) {
            appendUtf8(out, *cp);
        } else {
            appendUtf8(out, kReplacement);
            ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// The fixed code pages
// ---------------------------------------------------------------------------

// A single-byte page whose bytes below 0x80 are ASCII; `high` holds the
// characters of the bytes 0x80 to 0xFF, U+FFFD for a byte the page leaves
// undefined (no character encodes to such a byte).
struct FixedPage {
    std::array<char16_t, 128> high;
};

constexpr FixedPage kCp437{{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
}};

constexpr FixedPage kCp850{{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
}};

constexpr FixedPage kCp1252 = [] {
    FixedPage page{};
    constexpr std::array<char16_t, 32> controls = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
    };
    for (size_t i = 0; i < 128; ++i) page.high[i] = i < 32 ? controls[i] : char16_t(0x80 + i);
    return page;
}();

constexpr FixedPage kLatin1 = [] {
    FixedPage page{};
    for (size_t i = 0; i < 128; ++i) page.high[i] = char16_t(0x80 + i);
    return page;
}();

// Character -> byte for the high half of a fixed page, sorted by character.
class ReverseTable {
public:
    explicit ReverseTable(const FixedPage& page) {
        for (size_t i = 0; i < 128; ++i)
            if (page.high[i] != kReplacement) entries_[count_++] = {page.high[i], uint8_t(0x80 + i)};
        std::sort(entries_.begin(), entries_.begin() + count_);
    }
    std::optional<uint8_t> find(char32_t cp) const {
        auto end = entries_.begin() + count_;
        auto it = std::lower_bound(entries_.begin(), end, std::pair<char16_t, uint8_t>{char16_t(cp), 0});
        if (cp > 0xFFFF || it == end || it->first != cp) return std::nullopt;
        return it->second;
    }

private:
    std::array<std::pair<char16_t, uint8_t>, 128> entries_{};
    size_t count_ = 0;
};

const ReverseTable& reverseOf(const FixedPage& page) {
    static const ReverseTable cp437(kCp437), cp850(kCp850), cp1252(kCp1252), latin1(kLatin1);
    if (&page == &kCp437) return cp437;
    if (&page == &kCp850) return cp850;
    if (&page == &kCp1252) return cp1252;
    return latin1;
}

std::string decodeFixed(const FixedPage& page, std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (unsigned char b : bytes) {
        if (b < 0x80) out += char(b);
        else appendUtf8(out, page.high[b - 0x80]);
    }
    return out;
}

// The page's byte of each character, "?" for one it has none for; a byte
// that starts no UTF-8 sequence is kept.
std::string encodeFixed(const FixedPage& page, std::string_view text) {
    const ReverseTable& reverse = reverseOf(page);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto cp = readUtf8(text, i);
        if (!cp) {
            out += text[i++];
            continue;
        }
        if (*cp < 0x80) {
            out += char(*cp);
            continue;
        }
        auto byte = reverse.find(*cp);
        out += byte ? char(*byte) : '?';
    }
    return out;
}

// ---------------------------------------------------------------------------
// Encodings resolved by name
// ---------------------------------------------------------------------------

// What a code-page name resolves to: nothing, a fixed page, UTF-8, or an ICU
// converter (by its ICU name).
struct Encoding {
    enum class Kind : uint8_t { None, Fixed, Utf8, Icu } kind = Kind::None;
    const FixedPage* fixed = nullptr;
    std::string icuName;

    explicit operator bool() const { return kind != Kind::None; }
};



bool isUTF8Name(std::string_view name) {
    const std::string lowered = support::asciiLowerText(support::trimAsciiSpace(name));
    return lowered == "utf-8" || lowered == "utf8";
}

Encoding resolveUncached(std::string_view name) {
    Encoding enc;
    if (name.empty()) return enc;
    // NOTE: the fixed names are matched after lower-casing only; " cp850 "
    // with blanks goes on to the registry, where it names the ICU page.
    const std::string lowered = support::asciiLowerText(name);
    static constexpr std::pair<std::string_view, const FixedPage*> kFixedNames[] = {
        {"oem", &kCp437},        {"cp437", &kCp437},        {"ibm437", &kCp437},
        {"ansi", &kCp1252},      {"cp1252", &kCp1252},      {"win1252", &kCp1252},
        {"windows-1252", &kCp1252}, {"cp850", &kCp850},     {"ibm850", &kCp850},
        {"latin1", &kLatin1},    {"latin-1", &kLatin1},     {"iso8859-1", &kLatin1},
        {"iso-8859-1", &kLatin1},
    };
    for (const auto& [fixedName, page] : kFixedNames) {
        if (lowered == fixedName) {
            enc.kind = Encoding::Kind::Fixed;
            enc.fixed = page;
            return enc;
        }
    }
    auto icuName = support::ianaCharset(support::trimAsciiSpace(name));
    if (!icuName) return enc;
    if (*icuName == "UTF-8") {
        enc.kind = Encoding::Kind::Utf8;
    } else {
        enc.kind = Encoding::Kind::Icu;
        enc.icuName = std::move(*icuName);
    }
    return enc;
}

// Per-VM cache: resolved names and opened ICU converters. A converter keeps
// conversion state, so it must not be shared between VMs (threads).
struct EncodingCache {
    static constexpr size_t kMaxNames = 64;
    static constexpr size_t kMaxCachedName = 64;

    // The reference stays valid until the next call.
    const Encoding& resolve(std::string_view name) {
        auto it = names.find(name);
        if (it != names.end()) return it->second;
        if (name.size() > kMaxCachedName) {
            // No registry name is this long; keep such texts out of the cache.
            uncached = resolveUncached(name);
            return uncached;
        }
        if (names.size() >= kMaxNames) names.clear();
        return names.emplace(std::string(name), resolveUncached(name)).first->second;
    }

    // Nullptr when the converter cannot be opened.
    support::CharsetConverter* converter(const std::string& icuName) {
        auto it = converters.find(icuName);
        if (it != converters.end()) return it->second.get();
        auto opened = support::CharsetConverter::open(icuName);
        if (!opened) return nullptr;
        return converters.emplace(icuName, std::move(opened)).first->second.get();
    }

    support::NameMap<Encoding> names;
    std::unordered_map<std::string, std::unique_ptr<support::CharsetConverter>> converters;
    Encoding uncached;
};

// One decoding step: code-page bytes to UTF-8. Nullopt only when an ICU
// converter is unavailable or the text is beyond its reach.
std::optional<std::string> decodeWith(EncodingCache& cache, const Encoding& enc, std::string_view bytes) {
    switch (enc.kind) {
    case Encoding::Kind::None: return std::string(bytes);
    case Encoding::Kind::Fixed: return decodeFixed(*enc.fixed, bytes);
    case Encoding::Kind::Utf8: return sanitizeUtf8(bytes);
    case Encoding::Kind::Icu: {
        support::CharsetConverter* cnv = cache.converter(enc.icuName);
        if (!cnv) return std::nullopt;
        return cnv->toUtf8(bytes);
    }
    }
    return std::nullopt;
}

// Each well-formed UTF-8 run of the text through an ICU converter, which
// writes "?" for a character its set lacks; the bytes between the runs, which
// start no UTF-8 sequence, kept. Nullopt when ICU fails.
std::optional<std::string> encodeIcu(support::CharsetConverter& cnv, std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        while (end < text.size() && readUtf8(text, end)) {
        }
        if (end == i) {
            out += text[i++];
            continue;
        }
        std::optional<std::string> run = cnv.fromUtf8(text.substr(i, end - i), true);
        if (!run) return std::nullopt;
        out += *run;
        i = end;
    }
    return out;
}

// One encoding step: UTF-8 to code-page bytes, as the file's head says;
// nullopt only when an ICU converter is unavailable or fails.
std::optional<std::string> encodeWith(EncodingCache& cache, const Encoding& enc, std::string_view text) {
    switch (enc.kind) {
    case Encoding::Kind::None: return std::string(text);
    case Encoding::Kind::Fixed: return encodeFixed(*enc.fixed, text);
    case Encoding::Kind::Utf8: return sanitizeUtf8(text);
    case Encoding::Kind::Icu: {
        support::CharsetConverter* cnv = cache.converter(enc.icuName);
        if (!cnv) return std::nullopt;
        return encodeIcu(*cnv, text);
    }
    }
    return std::nullopt;
}

// Decode with `from`, then encode with `to`; either may be nothing (that
// side passes the bytes through).
// NOTE: a failed decoding keeps the input as it came, and a failed encoding
// (ICU unavailable) answers the decoded text.
Value convertCharSet(EncodingCache& cache, std::string_view text, const Encoding& from, const Encoding& to) {
    if (text.empty()) return runtime::newString(text);
    std::optional<std::string> decoded = decodeWith(cache, from, text);
    std::string_view unicode = decoded ? std::string_view(*decoded) : text;
    if (!to) return runtime::newString(unicode);
    std::optional<std::string> encoded = encodeWith(cache, to, unicode);
    return runtime::newString(encoded ? std::string_view(*encoded) : unicode);
}

const Encoding& fixedEncoding(const FixedPage& page) {
    static const Encoding cp850{Encoding::Kind::Fixed, &kCp850, {}};
    static const Encoding cp1252{Encoding::Kind::Fixed, &kCp1252, {}};
    return &page == &kCp850 ? cp850 : cp1252;
}

Answer ansiToOem(VM& vm, Args args) {
    TextArg c(args, 0, "");
    return convertCharSet(vm.extension<EncodingCache>(), c.view(), fixedEncoding(kCp1252), fixedEncoding(kCp850));
}

Answer oemToAnsi(VM& vm, Args args) {
    TextArg c(args, 0, "");
    return convertCharSet(vm.extension<EncodingCache>(), c.view(), fixedEncoding(kCp850), fixedEncoding(kCp1252));
}

Answer strIconv(VM& vm, Args args) {
    auto& cache = vm.extension<EncodingCache>();
    TextArg c(args, 0, ""), fromName(args, 1, ""), toName(args, 2, "");
    // Copies: resolving the second name may clear the cache the first lives in.
    const Encoding from = cache.resolve(fromName.view());
    const Encoding to = cache.resolve(toName.view());
    if ((!from && !isUTF8Name(fromName.view())) || (!to && !isUTF8Name(toName.view()))) return Value();
    return convertCharSet(cache, c.view(), from, to);
}

// ENCODEUTF8(c, cCodePage): c decoded from the page, as UTF-8.
Answer encodeUtf8(VM& vm, Args args) {
    auto& cache = vm.extension<EncodingCache>();
    TextArg c(args, 0, ""), page(args, 1, "cp1252");
    const Encoding& enc = cache.resolve(page.view());
    if (!enc) return Value();
    if (c.empty()) return runtime::newString("");
    std::optional<std::string> decoded = decodeWith(cache, enc, c.view());
    return runtime::newString(decoded ? std::string_view(*decoded) : c.view());
}

// DECODEUTF8(c, cCodePage): the UTF-8 text c written in the page.
Answer decodeUtf8(VM& vm, Args args) {
    auto& cache = vm.extension<EncodingCache>();
    TextArg c(args, 0, ""), page(args, 1, "cp1252");
    const Encoding& enc = cache.resolve(page.view());
    if (!enc) return Value();
    if (c.empty()) return runtime::newString("");
    std::optional<std::string> encoded = encodeWith(cache, enc, c.view());
    return runtime::newString(encoded ? std::string_view(*encoded) : c.view());
}

// ---------------------------------------------------------------------------
// UTF-16
// ---------------------------------------------------------------------------

// Little-endian exactly when the format number, truncated, is 2.
bool littleEndianFormat(Args args) { return wholeArg(args, 1) == 2; }

void appendUnit(std::string& out, char16_t unit, bool littleEndian) {
    const char lo = char(unit & 0xFF), hi = char(unit >> 8);
    if (littleEndian) { out += lo; out += hi; }
    else { out += hi; out += lo; }
}

// The text as UTF-16 code units, without a byte-order mark. Well-formed UTF-8
// is read as UTF-8; any other text byte by byte as Windows-1252.
std::string encodeUTF16(std::string_view text, bool littleEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&](char32_t cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            appendUnit(out, char16_t(0xD800 + (cp >> 10)), littleEndian);
            appendUnit(out, char16_t(0xDC00 + (cp & 0x3FF)), littleEndian);
        } else {
            appendUnit(out, char16_t(cp), littleEndian);
        }
    };
    if (isValidUtf8(text)) {
        for (size_t i = 0; i < text.size();) put(*readUtf8(text, i));
    } else {
        for (unsigned char b : text) put(b < 0x80 ? char32_t(b) : char32_t(kCp1252.high[b - 0x80]));
    }
    return out;
}

// UTF-16 code units read as characters, written as UTF-8. A byte-order mark
// is an ordinary U+FEFF; an unpaired surrogate and an odd last byte each read
// as U+FFFD.
std::string decodeUTF16ToUtf8(std::string_view bytes, bool littleEndian) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    auto unitAt = [&](size_t i) -> char16_t {
        return littleEndian ? char16_t(s[i] | (s[i + 1] << 8)) : char16_t((s[i] << 8) | s[i + 1]);
    };
    std::string out;
    out.reserve(bytes.size());
    const size_t whole = bytes.size() & ~size_t(1);
    for (size_t i = 0; i < whole; i += 2) {
        const char16_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 < whole) {
            const char16_t next = unitAt(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (next - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : char32_t(unit));
    }
    if (bytes.size() != whole) appendUtf8(out, kReplacement);
    return out;
}

Answer encodeUtf16(VM&, Args args) {
    TextArg c(args, 0, "");
    return runtime::newString(encodeUTF16(c.view(), littleEndianFormat(args)));
}

// DECODEUTF16(c, nFormat): the characters written in Windows-1252, "?" for
// one it has no byte for.
Answer decodeUtf16(VM&, Args args) {
    TextArg c(args, 0, "");
    if (c.empty()) return runtime::newString("");
    return runtime::newString(encodeFixed(kCp1252, decodeUTF16ToUtf8(c.view(), littleEndianFormat(args))));
}

// ---------------------------------------------------------------------------
// Base64 (RFC 4648, standard alphabet)
// ---------------------------------------------------------------------------

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> kSextets = [] {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[uint8_t(kAlphabet[i])] = int8_t(i);
    return t;
}();

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t(s[i]) << 16) | (uint32_t(s[i + 1]) << 8) | s[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (const size_t rest = bytes.size() - i) {
        const uint32_t v = (uint32_t(s[i]) << 16) | (rest == 2 ? uint32_t(s[i + 1]) << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Decodes sextets (line ends already removed). With `padded`, the length must
// be a multiple of four and only the last group may end in one or two "=";
// without, no "=" may appear and a lone last sextet is refused. Low bits left
// over in the last group are ignored.
std::optional<std::string> base64Decode(std::string_view text, bool padded) {
    size_t body = text.size();
    if (padded) {
        if (text.size() % 4 != 0) return std::nullopt;
        if (body > 0 && text[body - 1] == '=') --body;
        if (body > 0 && text[body - 1] == '=' && body % 4 == 3) --body;
    }
    if (body % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(body / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < body; ++i) {
        const int8_t v = kSextets[uint8_t(text[i])];
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// Whether a second argument was passed whose text is not empty (an explicit
// Nil reads as "Nil"): the file variants, which this VM does not offer.
bool filePathGiven(Args args) {
    return args.size() >= 2 && !(args[1].isString() && args[1].stringView().empty());
}

Answer encode64(VM&, Args args) {
    const bool noText = args.empty() || args[0].isNil() || (args[0].isString() && args[0].stringView().empty());
    if (noText && filePathGiven(args))
        return bytetext::fatal("Encode64: variante de arquivo (cFilePath) não suportada nesta VM");
    TextArg c(args, 0, "");
    if (c.size() > bytetext::kMaxResultBytes / 4 * 3) return bytetext::resultTooLarge("ENCODE64");
    return runtime::newString(base64Encode(c.view()));
}

Answer decode64(VM&, Args args) {
    if (filePathGiven(args))
        return bytetext::fatal("Decode64: variante de arquivo (cFilePath) não suportada nesta VM");
    TextArg c(args, 0, "");
    std::string_view text = c.view();
    std::string stripped;
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        stripped.reserve(text.size());
        for (char ch : text)
            if (ch != '\r' && ch != '\n') stripped += ch;
        text = stripped;
    }
    std::optional<std::string> bytes = base64Decode(text, true);
    if (!bytes) bytes = base64Decode(text, false);
    return bytes ? runtime::newString(*bytes) : Value();
}


}  // namespace

constexpr NativeEntry kEncodingEntries[] = {
    {"ANSITOOEM", ansiToOem},     {"OEMTOANSI", oemToAnsi},     {"ENCODE64", encode64},
    {"DECODE64", decode64},       {"ENCODEUTF8", encodeUtf8},   {"DECODEUTF8", decodeUtf8},
    {"ENCODEUTF16", encodeUtf16}, {"DECODEUTF16", decodeUtf16}, {"STRICONV", strIconv},
};

constinit const NativeFamily kEncodingFamily{"lib/encodings.cpp", kEncodingEntries};

}  // namespace morlac::lib
