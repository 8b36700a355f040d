// Unicode case mapping of UTF-8 text (simple, one code point to one) and
// the letter classes of code points.
#pragma once

#include <string>
#include <string_view>

namespace morlac::support {

// Upper-cases every code point with the simple Unicode mapping. Bytes that do
// not form valid UTF-8 are copied unchanged. ASCII text takes a fast path.
std::string upperCase(std::string_view text);

// Lower-cases every code point with the simple Unicode mapping, likewise.
std::string lowerCase(std::string_view text);

// Simple Unicode case folding, for comparisons that ignore letter case.
std::string foldCase(std::string_view text);

// True when a and b are equal under simple case folding.
bool equalsFold(std::string_view a, std::string_view b);

// The simple Unicode upper- and lower-case mappings of one code point.
char32_t upperCodePoint(char32_t cp);
char32_t lowerCodePoint(char32_t cp);

// The letter class of a code point by its general category.
enum class LetterKind { None, Upper, Lower, Other };
LetterKind letterKind(char32_t cp);

// Whether the code point's general category is a letter (L) or a number (N:
// digits, letter numbers such as Roman numerals, other numbers such as ²
// and ¼).
inline bool isLetterCodePoint(char32_t cp) { return letterKind(cp) != LetterKind::None; }
bool isNumberCodePoint(char32_t cp);

inline bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// The text with its ASCII letters upper- or lower-cased; other bytes kept.
inline std::string asciiUpperText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiUpper(c);
    return out;
}
inline std::string asciiLowerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

// Whether a and b are equal when ASCII letters are compared without regard
// to case.
inline bool equalsAsciiFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

}  // namespace morlac::support
