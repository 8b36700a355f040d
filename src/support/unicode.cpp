// Case mapping through ICU's per-code-point tables, with ASCII fast paths.
#include "support/unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace morlac::support {
namespace {

// Decodes, maps and re-encodes one code point at a time. The result may differ from text in byte
// length, since a mapped code point can need more or fewer bytes; the reserve is only a first
// estimate.
template <typename Map>
std::string mapCodePoints(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    // ICU's macros index with int32_t, so the text has to be shorter than 2 GiB.
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // Moves i past at least one byte even when the sequence is invalid, so the loop always
        // advances.
        U8_NEXT(s, i, length, c);
        if (c < 0) {  // invalid sequence: keep its bytes
            out.append(text.substr(start, i - start));
            continue;
        }
        UChar32 mapped = map(c);
        uint8_t buffer[U8_MAX_LENGTH];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(buffer, n, U8_MAX_LENGTH, mapped, error);
        // A mapped value that can't be encoded leaves the original bytes in place.
        if (error) out.append(text.substr(start, i - start));
        else out.append(reinterpret_cast<const char*>(buffer), n);
    }
    return out;
}

}  // namespace

std::string upperCase(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = asciiUpper(c);
        return out;
    }
    // One code point maps to one, so a sharp s stays as it is and does not become SS.
    return mapCodePoints(text, [](UChar32 c) { return u_toupper(c); });
}

std::string lowerCase(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = asciiLower(c);
        return out;
    }
    return mapCodePoints(text, [](UChar32 c) { return u_tolower(c); });
}

// For ASCII, folding is the same as lower-casing, so both paths agree.
std::string foldCase(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) c = asciiLower(c);
        return out;
    }
    return mapCodePoints(text, [](UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); });
}

char32_t upperCodePoint(char32_t cp) { return char32_t(u_toupper(UChar32(cp))); }
char32_t lowerCodePoint(char32_t cp) { return char32_t(u_tolower(UChar32(cp))); }

LetterKind letterKind(char32_t cp) {
    switch (u_charType(UChar32(cp))) {
        case U_UPPERCASE_LETTER: return LetterKind::Upper;
        case U_LOWERCASE_LETTER: return LetterKind::Lower;
        // Title-case, modifier and caseless letters share one class, so isLetterCodePoint still
        // counts them as letters.
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER: return LetterKind::Other;
        default: return LetterKind::None;
    }
}

bool isNumberCodePoint(char32_t cp) {
    switch (u_charType(UChar32(cp))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER: return true;
        default: return false;
    }
}

bool equalsFold(std::string_view a, std::string_view b) {
    // Comparing sizes first is valid only when both texts are ASCII. Folding can change the
    // length: the Kelvin sign takes three bytes and folds to the one-byte k, so a mixed pair has
    // to be folded whole.
    if (isAscii(a) && isAscii(b)) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (asciiLower(a[i]) != asciiLower(b[i])) return false;
        return true;
    }
    return foldCase(a) == foldCase(b);
}

}  // namespace morlac::support
