// The everyday text built-ins: trimming, substrings and replacement, search,
// case, character tests, repetition and padding, tokens and words, and the
// parts of a file name.
//
// Texts are byte strings: every length, position and count is in bytes and
// positions are 1-based. UTF-8 is read only by the case mappings, the
// white-space class of ALLTRIM and PROPER, the character tests, CHR, and
// splitting or replacing with an empty separator. None of these built-ins
// fails, except that a text built from a program's count beyond
// kMaxTextBytes (SPACE, REPLICATE, the padding, STRTRAN's growth) and a
// split into more pieces than an array may hold are refused with an error.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/text.h"
#include "vm/intrinsics.h"
#include "vm/native.h"
#include "vm/builtin.h"
#include "lib/families.h"
#include "lib/strings_support.h"

namespace morlac::lib {
namespace {

using runtime::Value;

constexpr size_t npos = std::string_view::npos;

// First occurrence of needle in hay at or after from; npos when none.
// needle must not be empty. Candidates are the positions where both the
// first and the last byte of the needle match, found 16 at a time; each is
// then compared whole. When candidates keep failing (a text made of the
// needle's own bytes), the rest of the search goes to the library's
// linear-time memmem, so no input makes the search quadratic.
size_t findBytes(std::string_view hay, std::string_view needle, size_t from = 0) {
    if (from > hay.size() || hay.size() - from < needle.size()) return npos;
    const size_t m = needle.size();
    const char* const base = hay.data();
    if (m == 1) {
        const void* hit = std::memchr(base + from, needle[0], hay.size() - from);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : npos;
    }
    const size_t last = hay.size() - m;  // the last possible start
    size_t i = from;
    size_t wasted = 0;                   // bytes compared at failed candidates
    // The middle bytes; short needles compare inline, without a library call.
    auto matchesAt = [&](size_t at) {
        if (m > 18) return std::memcmp(base + at + 1, needle.data() + 1, m - 2) == 0;
        for (size_t k = 1; k + 1 < m; ++k)
            if (base[at + k] != needle[k]) return false;
        return true;
    };
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i lastByte = _mm_set1_epi8(needle[m - 1]);
    for (; i + 15 <= last; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + m - 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastByte))));
        // Most blocks hold no candidate: the loop stays one tight run of
        // instructions, the candidates' work out of its way.
        if (__builtin_expect(mask == 0, 1)) continue;
        do {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            if (matchesAt(at)) return at;
            wasted += m;
            mask &= mask - 1;
        } while (mask != 0);
        if (wasted > 4 * (i - from) + 65536) {
            i += 16;
            break;
        }
    }
#endif
    for (; i <= last && wasted <= 4 * (i - from) + 65536; ++i) {
        if (base[i] == needle[0] && base[i + m - 1] == needle[m - 1]) {
            if (matchesAt(i)) return i;
            wasted += m;
        }
    }
    if (i > last) return npos;
    const void* hit = memmem(base + i, hay.size() - i, needle.data(), m);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : npos;
}

// Start of the last occurrence of needle in hay; npos when none. needle
// must not be empty. The same candidate filter scanning backwards; a search
// whose candidates keep failing finishes with memmem over reversed copies.
size_t rfindBytes(std::string_view hay, std::string_view needle) {
    const size_t m = needle.size();
    if (hay.size() < m) return npos;
    const char* const base = hay.data();
    if (m == 1) {
        const void* hit = memrchr(base, needle[0], hay.size());
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : npos;
    }
    const size_t top = hay.size() - m;  // the last possible start
    size_t wasted = 0;
    size_t scanned = 0;
    for (size_t i = top + 1; i-- > 0; ++scanned) {
        if (base[i] == needle[0] && base[i + m - 1] == needle[m - 1]) {
            if (m == 2 || std::memcmp(base + i + 1, needle.data() + 1, m - 2) == 0) return i;
            wasted += m;
            if (wasted > 4 * scanned + 65536) {
                if (i == 0) return npos;
                // Starts 0 .. i - 1 are left: their text ends at i - 1 + m.
                std::string text(hay.substr(0, i - 1 + m));
                std::string pattern(needle);
                std::reverse(text.begin(), text.end());
                std::reverse(pattern.begin(), pattern.end());
                const void* hit = memmem(text.data(), text.size(), pattern.data(), m);
                if (!hit) return npos;
                const auto r = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
                return text.size() - r - m;
            }
        }
    }
    return npos;
}

// ---------------------------------------------------------------------------
// Trimming
// ---------------------------------------------------------------------------

Answer allTrim(VM&, Args args) {
    TextArg text(args, 0);
    return strings::sameOrNew(getArg(args, 0), text.view(), support::trimUnicodeSpace(text.view()));
}

Answer lTrim(VM&, Args args) {
    TextArg text(args, 0);
    std::string_view s = text.view();
    size_t i = 0;
    while (i < s.size() && strings::isTrimByte(s[i])) ++i;
    return strings::sameOrNew(getArg(args, 0), s, s.substr(i));
}

Answer rTrim(VM&, Args args) {
    TextArg text(args, 0);
    std::string_view s = text.view();
    size_t n = s.size();
    while (n > 0 && strings::isTrimByte(s[n - 1])) --n;
    return strings::sameOrNew(getArg(args, 0), s, s.substr(0, n));
}

// ---------------------------------------------------------------------------
// Substrings and replacement
// ---------------------------------------------------------------------------

// NOTE: a start below 1 means 1; a negative start does not count from the end.
size_t startIndex(int64_t start) { return start < 1 ? 0 : static_cast<size_t>(start - 1); }

// sameOrNew for the pieces a text is cut into: a piece of one byte is the
// VM's kept text of that byte, which takes no allocation.
Value pieceOf(VM& vm, const Value& original, std::string_view whole, std::string_view piece) {
    if (piece.size() == 1) return vm.oneByteText(piece[0]);
    return strings::sameOrNew(original, whole, piece);
}

// SUBSTR in general: any kinds of arguments.
[[gnu::noinline]] Answer subStrAny(VM& vm, Args args) {
    TextArg text(args, 0);
    std::string_view s = text.view();
    const size_t from = startIndex(wholeArg(args, 1));
    if (from >= s.size()) return runtime::newString({});
    std::string_view rest = s.substr(from);
    if (args.size() >= 3) {
        const int64_t count = wholeArg(args, 2);
        if (count <= 0) return runtime::newString({});
        if (static_cast<uint64_t>(count) < rest.size()) rest = rest.substr(0, static_cast<size_t>(count));
    }
    return pieceOf(vm, getArg(args, 0), s, rest);
}

Answer subStr(VM& vm, Args args) {
    // OPTIMIZATION: the scanners' call, SubStr(cText, nPos, nCount) of a
    // text with a start inside it and a count of one or more, takes no
    // argument apart (what it gives is what the general way gives).
    if (args.size() == 3 && args[0].isString() && args[1].isNumber() && args[2].isNumber()) {
        const std::string_view s = args[0].stringView();
        const double start = args[1].asNumber(), count = args[2].asNumber();
        if (start >= 1 && start < double(s.size()) + 1 && count >= 1) {
            const size_t from = size_t(start) - 1;
            const size_t rest = s.size() - from;
            const size_t taken = count < double(rest) ? size_t(count) : rest;
            if (taken == 1) return vm.oneByteText(s[from]);
            return strings::sameOrNew(args[0], s, s.substr(from, taken));
        }
    }
    return subStrAny(vm, args);
}

Answer left(VM& vm, Args args) {
    TextArg text(args, 0);
    const int64_t n = wholeArg(args, 1);
    if (n <= 0) return runtime::newString({});
    std::string_view s = text.view();
    if (static_cast<uint64_t>(n) < s.size()) s = s.substr(0, static_cast<size_t>(n));
    return pieceOf(vm, getArg(args, 0), text.view(), s);
}

Answer right(VM& vm, Args args) {
    TextArg text(args, 0);
    const int64_t n = wholeArg(args, 1);
    if (n <= 0) return runtime::newString({});
    std::string_view s = text.view();
    if (static_cast<uint64_t>(n) < s.size()) s = s.substr(s.size() - static_cast<size_t>(n));
    return pieceOf(vm, getArg(args, 0), text.view(), s);
}

Answer stuff(VM&, Args args) {
    TextArg text(args, 0);
    TextArg insert(args, 3);
    std::string_view s = text.view();
    const size_t from = startIndex(wholeArg(args, 1));
    if (from >= s.size()) {
        return strings::buildText(s.size() + insert.size(), [&](char* out) {
            std::memcpy(out, s.data(), s.size());
            std::memcpy(out + s.size(), insert.view().data(), insert.size());
        });
    }
    const int64_t del = wholeArg(args, 2);
    size_t removed = del <= 0 ? 0 : static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(del), s.size() - from));
    std::string_view tail = s.substr(from + removed);
    return strings::buildText(from + insert.size() + tail.size(), [&](char* out) {
        std::memcpy(out, s.data(), from);
        std::memcpy(out + from, insert.view().data(), insert.size());
        std::memcpy(out + from + insert.size(), tail.data(), tail.size());
    });
}

// The size of a text of base bytes with count pieces of width bytes added;
// false when it would pass the cap.
bool grownSize(size_t base, size_t count, size_t width, size_t& total) {
    if (width != 0 && count > (strings::kMaxTextBytes - std::min(base, strings::kMaxTextBytes)) / width) return false;
    total = base + count * width;
    return total <= strings::kMaxTextBytes || total <= base;
}

// The occurrences STRTRAN replaces: from the nStart-th (counted from 1; below
// 1, missing or Nil is 1) on, at most nCount of them (missing or Nil: all
// the rest; 0 or less: none).
struct Occurrences {
    uint64_t first = 1;
    uint64_t count = UINT64_MAX;

    Occurrences(Args args) {
        if (!getArg(args, 3).isNil()) first = uint64_t(std::max<int64_t>(wholeArg(args, 3), 1));
        if (!getArg(args, 4).isNil()) count = uint64_t(std::max<int64_t>(wholeArg(args, 4), 0));
    }
    // Whether the n-th occurrence (from 1) is replaced.
    bool chosen(uint64_t n) const { return n >= first && n - first < count; }
    // How many occurrences are met before no later one is replaced.
    uint64_t last() const { return count > UINT64_MAX - (first - 1) ? UINT64_MAX : first - 1 + count; }
};

// The text s (of the value original) with the chosen occurrences of what
// (not empty) replaced by with: one pass that appends the pieces between
// occurrences; the result never grows past the cap (it is refused as soon
// as it would). Kept out of STRTRAN so that the loop has the registers to
// itself: inlined, it shares them with the rest of STRTRAN and keeps the
// texts on the stack.
[[gnu::noinline]] Answer replaceFound(const Value& original, std::string_view s, std::string_view what,
                                      std::string_view with, const Occurrences wanted) {
    std::string out;
    size_t from = 0;  // start of the text not copied yet
    uint64_t seen = 0;
    for (size_t at = findBytes(s, what), next; at != npos && seen < wanted.last(); at = findBytes(s, what, next)) {
        next = at + what.size();
        if (!wanted.chosen(++seen)) continue;
        if (out.empty())
            out.reserve(with.size() <= what.size() ? s.size()
                                                   : std::min(s.size() + s.size() / 4, strings::kMaxTextBytes));
        if (at - from + with.size() > strings::kMaxTextBytes - out.size()) return strings::textTooLong();
        out.append(s.data() + from, at - from).append(with);
        from = next;
    }
    if (from == 0) return strings::sameOrNew(original, s, s);  // nothing replaced
    if (s.size() - from > strings::kMaxTextBytes - out.size()) return strings::textTooLong();
    out.append(s.data() + from, s.size() - from);
    return runtime::newString(out);
}

// STRTRAN: an empty search text inserts the replacement between characters;
// any other is replaced where found.
Answer strTran(VM&, Args args) {
    TextArg text(args, 0);
    TextArg search(args, 1);
    // A missing or Nil replacement is the empty text: occurrences are removed.
    TextArg replace(args, 2);
    std::string_view s = text.view();
    std::string_view what = search.view();
    std::string_view with = getArg(args, 2).isNil() ? std::string_view() : replace.view();
    const Occurrences wanted(args);

    if (what.empty()) {
        // The occurrences are the places before each UTF-8 character and the
        // end: k + 1 of them in a text of k characters.
        size_t characters = 0;
        for (size_t i = 0, len; i < s.size(); i += len, ++characters) strings::decodeAt(s, i, len);
        size_t insertions = 0;
        for (uint64_t n = 1; n <= uint64_t(characters) + 1; ++n) insertions += wanted.chosen(n) ? 1 : 0;
        size_t total;
        if (!grownSize(s.size(), insertions, with.size(), total)) return strings::textTooLong();
        return strings::buildText(total, [&](char* out) {
            uint64_t n = 1;
            for (size_t i = 0, len; i < s.size(); i += len, ++n) {
                strings::decodeAt(s, i, len);
                if (wanted.chosen(n)) out = strings::putBytes(out, with);
                out = strings::putBytes(out, s.substr(i, len));
            }
            if (wanted.chosen(n)) strings::putBytes(out, with);
        });
    }

    return replaceFound(getArg(args, 0), s, what, with, wanted);
}

// ---------------------------------------------------------------------------
// Search
// ---------------------------------------------------------------------------

Value position(size_t index) { return Value::number(index == npos ? 0.0 : static_cast<double>(index + 1)); }

// AT(cSearch, cTarget, nStart): the search begins at nStart (1 when missing
// or below 1; 0 when past the end); the position counts from the target's
// start.
Answer at(VM&, Args args) {
    TextArg what(args, 0);
    TextArg in(args, 1);
    if (what.empty()) return Value::number(0);
    const int64_t start = args.size() < 3 ? 1 : std::max<int64_t>(wholeArg(args, 2), 1);
    if (uint64_t(start) > in.size()) return Value::number(0);
    return position(findBytes(in.view(), what.view(), size_t(start - 1)));
}

Answer rAt(VM&, Args args) {
    TextArg what(args, 0);
    TextArg in(args, 1);
    if (what.empty()) return Value::number(0);
    return position(rfindBytes(in.view(), what.view()));
}

// NOTE: ATC and RATC count positions in the lower-cased target, whose byte
// length may differ from the original's.
Answer atC(VM&, Args args) {
    const std::string what = support::lowerCase(TextArg(args, 0).view());
    const std::string in = support::lowerCase(TextArg(args, 1).view());
    if (what.empty()) return Value::number(1);
    return position(findBytes(in, what));
}

Answer rAtC(VM&, Args args) {
    const std::string what = support::lowerCase(TextArg(args, 0).view());
    const std::string in = support::lowerCase(TextArg(args, 1).view());
    if (what.empty()) return Value::number(static_cast<double>(in.size() + 1));
    return position(rfindBytes(in, what));
}

// ---------------------------------------------------------------------------
// Case
// ---------------------------------------------------------------------------

template <int32_t (*Map)(int32_t)>
Answer mapCase(VM&, Args args) {
    TextArg text(args, 0);
    std::string_view s = text.view();
    if (strings::allAscii(s)) {
        return strings::buildText(s.size(), [&](char* out) {
            for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(Map(static_cast<unsigned char>(s[i])));
        });
    }
    std::string out;
    out.reserve(s.size());
    strings::appendMapped(out, s, Map);
    return runtime::newString(out);
}

// A word with its first character upper-cased and the rest lower-cased. The
// first character is a whole UTF-8 character when it is valid; a byte that
// does not start a valid sequence is kept as it is.
void appendCapitalised(std::string& out, std::string_view word) {
    if (word.empty()) return;
    size_t len;
    const int32_t cp = strings::decodeAt(word, 0, len);
    if (cp < 0) out += word[0];
    else strings::appendUtf8(out, strings::upperCodePoint(cp));
    strings::appendMapped(out, word.substr(len), strings::lowerCodePoint);
}

Answer capsLock(VM&, Args args) {
    TextArg text(args, 0);
    std::string out;
    out.reserve(text.size() + 1);
    appendCapitalised(out, text.view());
    return runtime::newString(out);
}

// Length of the white-space character at s[i], 0 when there is none.
size_t whiteAt(std::string_view s, size_t i) {
    size_t len;
    const int32_t cp = strings::decodeAt(s, i, len);
    return cp >= 0 && support::isUnicodeSpace(char32_t(cp)) ? len : 0;
}

Answer proper(VM&, Args args) {
    TextArg text(args, 0);
    std::string_view s = text.view();
    std::string out;
    out.reserve(s.size() + 1);
    size_t i = 0;
    while (i < s.size()) {
        for (size_t w; i < s.size() && (w = whiteAt(s, i)) != 0;) i += w;
        if (i >= s.size()) break;
        const size_t begin = i;
        while (i < s.size() && whiteAt(s, i) == 0) {
            size_t len;
            strings::decodeAt(s, i, len);
            i += len;
        }
        if (!out.empty()) out += ' ';
        appendCapitalised(out, s.substr(begin, i - begin));
    }
    return runtime::newString(out);
}

// ---------------------------------------------------------------------------
// Characters
// ---------------------------------------------------------------------------

// The letter class of the first character: a valid UTF-8 character by its
// Unicode general category; otherwise the first byte as the Latin-1
// character of that code.
// The letter class of the text's first character: the first UTF-8
// character, or the first byte read as Latin-1 when that is not one.
support::LetterKind firstLetterClass(std::string_view s) {
    if (s.empty()) return support::LetterKind::None;
    size_t len;
    int32_t cp = strings::decodeAt(s, 0, len);
    if (cp < 0) cp = static_cast<unsigned char>(s[0]);
    return support::letterKind(char32_t(cp));
}

// The first byte of a text argument that is an ASCII character, or -1
// (another kind of argument, an empty text, a byte of a longer character):
// the character tests' way around the Unicode tables.
int firstAscii(Args args) {
    if (args.empty() || !args[0].isString()) return -1;
    const std::string_view s = args[0].stringView();
    return !s.empty() && static_cast<unsigned char>(s[0]) < 0x80 ? s[0] : -1;
}

Answer isDigit(VM&, Args args) {
    if (const int c = firstAscii(args); c >= 0) return Value::logical(c >= '0' && c <= '9');
    TextArg text(args, 0);
    return Value::logical(!text.empty() && text.view()[0] >= '0' && text.view()[0] <= '9');
}

Answer isAlpha(VM&, Args args) {
    if (const int c = firstAscii(args); c >= 0) return Value::logical(unsigned((c | 0x20) - 'a') < 26u);
    return Value::logical(firstLetterClass(TextArg(args, 0).view()) != support::LetterKind::None);
}
Answer isUpper(VM&, Args args) {
    if (const int c = firstAscii(args); c >= 0) return Value::logical(unsigned(c - 'A') < 26u);
    return Value::logical(firstLetterClass(TextArg(args, 0).view()) == support::LetterKind::Upper);
}
Answer isLower(VM&, Args args) {
    if (const int c = firstAscii(args); c >= 0) return Value::logical(unsigned(c - 'a') < 26u);
    return Value::logical(firstLetterClass(TextArg(args, 0).view()) == support::LetterKind::Lower);
}

Answer asc(VM&, Args args) {
    TextArg text(args, 0);
    return Value::number(text.empty() ? 0.0 : static_cast<unsigned char>(text.view()[0]));
}

Answer chr(VM& vm, Args args) {
    // The whole number cut to its low 32 bits as a signed value.
    const auto cp = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wholeArg(args, 0))));
    if (cp >= 0 && cp < 0x80) return vm.oneByteText(char(cp));
    std::string out;
    if (cp >= 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) strings::appendUtf8(out, cp);
    else strings::appendUtf8(out, 0xFFFD);
    return runtime::newString(out);
}

Answer len(VM&, Args args) { return Value::number(vm::lengthOf(getArg(args, 0))); }

// ---------------------------------------------------------------------------
// Repetition and padding
// ---------------------------------------------------------------------------

Answer space(VM&, Args args) {
    const int64_t n = wholeArg(args, 0);
    if (n <= 0) return runtime::newString({});
    if (static_cast<uint64_t>(n) > strings::kMaxTextBytes) return strings::textTooLong();
    return strings::buildText(static_cast<size_t>(n), [&](char* out) { std::memset(out, ' ', static_cast<size_t>(n)); });
}

// Fills out[0..n) with unit repeated, starting phase bytes into it.
void fillRepeated(char* out, size_t n, std::string_view unit, size_t phase = 0) {
    if (n == 0) return;
    if (unit.size() == 1) {
        std::memset(out, unit[0], n);
        return;
    }
    // One copy of the unit (from its phase), then doubling copies.
    size_t done = std::min(n, unit.size() - phase);
    std::memcpy(out, unit.data() + phase, done);
    if (done < n) {
        const size_t first = std::min(n - done, phase);
        std::memcpy(out + done, unit.data(), first);
        done += first;
    }
    // out[0..done) now holds a whole period of the pattern.
    const size_t period = unit.size();
    while (done < n) {
        const size_t chunk = std::min(n - done, (done / period) * period);
        std::memcpy(out + done, out, chunk);
        done += chunk;
    }
}

Answer replicate(VM&, Args args) {
    TextArg text(args, 0);
    const int64_t n = wholeArg(args, 1);
    if (n <= 0 || text.empty()) return runtime::newString({});
    if (static_cast<uint64_t>(n) > strings::kMaxTextBytes / text.size()) return strings::textTooLong();
    const size_t total = text.size() * static_cast<size_t>(n);
    return strings::buildText(total, [&](char* out) { fillRepeated(out, total, text.view()); });
}

// The fill of the padding built-ins: cFill's whole text, one blank when it
// is missing or empty. An explicit Nil fills with its text "Nil".
std::string_view padFill(Args args, const TextArg& fill) {
    if (args.size() < 3 || fill.empty()) return " ";
    return fill.view();
}

// The width of the padding built-ins; false when it is beyond the cap.
bool padWidth(Args args, int64_t& width) {
    width = wholeArg(args, 1);
    return width <= 0 || static_cast<uint64_t>(width) <= strings::kMaxTextBytes;
}

// PADR's and PADL's opening: the answer when nothing is to be padded (a
// width past the cap, none at all, or a text s at least n bytes wide, cut
// to its first or, with fromEnd, its last n bytes); else none, and the
// width to pad s to in n.
std::optional<Answer> unpadded(Args args, std::string_view s, bool fromEnd, size_t& n) {
    int64_t width;
    if (!padWidth(args, width)) return Answer(strings::textTooLong());
    if (width <= 0) return Answer(runtime::newString({}));
    n = static_cast<size_t>(width);
    if (s.size() >= n)
        return Answer(strings::sameOrNew(getArg(args, 0), s, fromEnd ? s.substr(s.size() - n) : s.substr(0, n)));
    return std::nullopt;
}

Answer padR(VM&, Args args) {
    TextArg text(args, 0);
    TextArg fillArg(args, 2);
    std::string_view s = text.view();
    size_t n;
    if (std::optional<Answer> answer = unpadded(args, s, false, n)) return std::move(*answer);
    const std::string_view fill = padFill(args, fillArg);
    return strings::buildText(n, [&](char* out) {
        std::memcpy(out, s.data(), s.size());
        fillRepeated(out + s.size(), n - s.size(), fill);
    });
}

Answer padL(VM&, Args args) {
    TextArg text(args, 0);
    TextArg fillArg(args, 2);
    std::string_view s = text.view();
    size_t n;
    if (std::optional<Answer> answer = unpadded(args, s, true, n)) return std::move(*answer);
    const std::string_view fill = padFill(args, fillArg);
    // Whole fills are prepended, then the first bytes are cut: the kept
    // prefix starts (k * fill - gap) bytes into the repeated fill.
    const size_t gap = n - s.size();
    const size_t phase = (fill.size() - gap % fill.size()) % fill.size();
    return strings::buildText(n, [&](char* out) {
        fillRepeated(out, gap, fill, phase);
        std::memcpy(out + gap, s.data(), s.size());
    });
}

Answer padC(VM&, Args args) {
    TextArg text(args, 0);
    TextArg fillArg(args, 2);
    int64_t width;
    if (!padWidth(args, width)) return strings::textTooLong();
    std::string_view s = text.view();
    if (width <= 0 || s.size() >= static_cast<uint64_t>(width)) return strings::sameOrNew(getArg(args, 0), s, s);
    const auto n = static_cast<size_t>(width);
    const std::string_view fill = padFill(args, fillArg);
    // The fill goes on both sides at once until the text reaches n; the
    // result is the first n bytes of fill^k + text + fill^k.
    const size_t k = (n - s.size() + 2 * fill.size() - 1) / (2 * fill.size());
    const size_t leftLen = k * fill.size();
    return strings::buildText(n, [&](char* out) {
        const size_t lead = std::min(leftLen, n);
        fillRepeated(out, lead, fill);
        if (lead == n) return;
        const size_t body = std::min(s.size(), n - lead);
        std::memcpy(out + lead, s.data(), body);
        fillRepeated(out + lead + body, n - lead - body, fill);
    });
}

// ---------------------------------------------------------------------------
// Tokens and words
// ---------------------------------------------------------------------------

// Calls piece(view) for each piece of s split at sep, in order, until it
// returns false. A non-empty separator cuts at each whole occurrence and
// keeps empty pieces; an empty one makes each UTF-8 character a piece.
template <typename Piece>
void forEachPiece(std::string_view s, std::string_view sep, Piece piece) {
    if (sep.empty()) {
        for (size_t i = 0; i < s.size();) {
            size_t len;
            strings::decodeAt(s, i, len);
            if (!piece(s.substr(i, len))) return;
            i += len;
        }
        return;
    }
    size_t from = 0;
    for (size_t hit; (hit = findBytes(s, sep, from)) != npos; from = hit + sep.size())
        if (!piece(s.substr(from, hit - from))) return;
    piece(s.substr(from));
}

// The pieces that are not empty: a separator at either end or two in a row
// add nothing (STRTOKARR2 keeps empty pieces when asked).
Answer strTokArr(VM&, Args args) {
    TextArg text(args, 0);
    TextArg sep(args, 1);
    std::vector<Value> pieces;
    bool tooMany = false;
    forEachPiece(text.view(), sep.view(), [&](std::string_view p) {
        if (p.empty()) return true;
        if (pieces.size() >= runtime::ArrayData::kMaxElements) {
            tooMany = true;
            return false;
        }
        pieces.push_back(runtime::newString(p));
        return true;
    });
    if (tooMany)
        return raiseError("array size limit exceeded (" + std::to_string(runtime::ArrayData::kMaxElements) + " elements)");
    return runtime::newArray(std::move(pieces));
}

// The separator of WORDS and GETWORDNUM: one blank when missing or Nil.
std::string_view wordSeparator(Args args, size_t i, const TextArg& sep) {
    return getArg(args, i).isNil() ? std::string_view(" ") : sep.view();
}

Answer words(VM&, Args args) {
    TextArg text(args, 0);
    TextArg sep(args, 1);
    double count = 0;
    forEachPiece(text.view(), wordSeparator(args, 1, sep), [&](std::string_view) {
        ++count;
        return true;
    });
    return Value::number(count);
}

Answer getWordNum(VM&, Args args) {
    TextArg text(args, 0);
    TextArg sep(args, 2);
    const int64_t wanted = wholeArg(args, 1);
    if (wanted < 1) return runtime::newString({});
    int64_t index = 0;
    std::string_view found;
    bool hit = false;
    forEachPiece(text.view(), wordSeparator(args, 2, sep), [&](std::string_view p) {
        if (++index < wanted) return true;
        found = p;
        hit = true;
        return false;
    });
    return hit ? runtime::newString(found) : runtime::newString({});
}

// ---------------------------------------------------------------------------
// File-name parts
// ---------------------------------------------------------------------------

// The last separator: the last slash, or, in a text with no slash at all,
// the last backslash. npos when there is neither.
size_t lastSeparator(std::string_view s) {
    const size_t slash = s.rfind('/');
    return slash != npos ? slash : s.rfind('\\');
}

// The point that starts the extension: the last one after every separator
// (slash or backslash), so a folder name's point never counts.
size_t extensionPoint(std::string_view s) {
    const size_t point = s.rfind('.');
    if (point == npos) return npos;
    const size_t sep = s.find_last_of("/\\");
    return (sep != npos && sep > point) ? npos : point;
}

Answer fileNoExt(VM&, Args args) {
    TextArg text(args, 0);
    const size_t point = extensionPoint(text.view());
    std::string_view s = text.view();
    return strings::sameOrNew(getArg(args, 0), s, point == npos ? s : s.substr(0, point));
}

Answer fileExt(VM&, Args args) {
    TextArg text(args, 0);
    const size_t point = extensionPoint(text.view());
    return runtime::newString(point == npos ? std::string_view() : text.view().substr(point + 1));
}

Answer fileName(VM&, Args args) {
    TextArg text(args, 0);
    std::string_view s = text.view();
    const size_t sep = lastSeparator(s);
    return strings::sameOrNew(getArg(args, 0), s, sep == npos ? s : s.substr(sep + 1));
}

Answer filePath(VM&, Args args) {
    TextArg text(args, 0);
    const size_t sep = lastSeparator(text.view());
    return runtime::newString(sep == npos ? std::string_view() : text.view().substr(0, sep + 1));
}

Answer fileDir(VM&, Args args) {
    TextArg text(args, 0);
    const size_t sep = lastSeparator(text.view());
    return runtime::newString(sep == npos ? std::string_view() : text.view().substr(0, sep));
}

}  // namespace

constexpr NativeEntry kStringEntries[] = {
    {"ALLTRIM", allTrim},
    {"LTRIM", lTrim},
    {"RTRIM", rTrim},
    {"TRIM", rTrim},
    {"STRTRAN", strTran},
    {"SUBSTR", subStr},
    {"STUFF", stuff},
    {"LEN", len},
    {"AT", at},
    {"RAT", rAt},
    {"UPPER", mapCase<strings::upperCodePoint>},
    {"LOWER", mapCase<strings::lowerCodePoint>},
    {"PADC", padC},
    {"PADL", padL},
    {"PADR", padR},
    {"CHR", chr},
    {"ASC", asc},
    {"ISDIGIT", isDigit},
    {"ISALPHA", isAlpha},
    {"ISLOWER", isLower},
    {"ISUPPER", isUpper},
    {"SPACE", space},
    {"REPLICATE", replicate},
    {"STRTOKARR", strTokArr},
    {"LEFT", left},
    {"RIGHT", right},
    {"REPLICA", replicate},
    {"CAPSLOCK", capsLock},
    {"PROPER", proper},
    {"ATC", atC},
    {"RATC", rAtC},
    {"GETWORDNUM", getWordNum},
    {"WORDS", words},
    {"FILENOEXT", fileNoExt},
    {"FILEEXT", fileExt},
    {"FILENAME", fileName},
    {"FILEPATH", filePath},
    {"FILEDIR", fileDir},
};

constinit const NativeFamily kStringFamily{"lib/strings.cpp", kStringEntries};

}  // namespace morlac::lib
