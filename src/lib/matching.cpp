// Matching, tokens and memo lines: wildcard matching, arithmetic given an
// operator text, splitting without empty tokens, counting memo lines, the
// inverted sort key, reading the digits of a decimal text and padding with a
// one-byte fill.
//
// Texts are bytes; UTF-8 is read only for MATCH's upper-casing, MATHC's
// white-space trimming and MLCOUNT's re-encoding. None of these fails, save
// for results past the size caps.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/containers.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "support/text.h"
#include "support/unicode.h"
#include "lib/byte_text.h"
#include "lib/byte_text_utf8.h"
#include "vm/native.h"
#include "lib/families.h"

namespace morlac::lib {

using runtime::Value;

namespace {


// ---------------------------------------------------------------------------
// MATCH
// ---------------------------------------------------------------------------

// Whether the whole text matches the pattern: "*" matches any run of bytes
// (the empty one too), "?" exactly one byte, every other byte itself.
// Greedy with a return to the last "*": constant memory, and in practice one
// pass; the worst case is pattern length times text length steps.
bool globMatch(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Let the last "*" take one byte more and try again after it.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// MATCH(cText, cPattern): both upper-cased first; an empty pattern matches
// any text.
Answer match(VM&, Args args) {
    TextArg text(args, 0, ""), pattern(args, 1, "");
    const std::string upperPattern = support::upperCase(pattern.view());
    if (upperPattern.empty()) return Value::logical(true);
    return Value::logical(globMatch(upperPattern, support::upperCase(text.view())));
}

// ---------------------------------------------------------------------------
// MATHC
// ---------------------------------------------------------------------------

// MATHC(nA, cOperator, nB): "+", "-", "*", "/", and "E"/"e" for the power,
// the result as text; Nil for any other operator and for a zero divisor.
Answer mathC(VM&, Args args) {
    TextArg opText(args, 1, "");
    const std::string_view op = support::trimUnicodeSpace(opText.view());
    if (op.size() != 1) return Value();
    const double a = runtime::toFloat(getArg(args, 0));
    const double b = runtime::toFloat(getArg(args, 2));
    double r;
    switch (op[0]) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = a * b; break;
    case '/':
        if (b == 0) return Value();  // NOTE: a NaN divisor divides (and gives NaN)
        r = a / b;
        break;
    case 'E':
    case 'e': r = std::pow(a, b); break;
    default: return Value();
    }
    std::string text;
    runtime::appendPlainText(text, r);
    return runtime::newString(text);
}

// ---------------------------------------------------------------------------
// STRTOKARR2
// ---------------------------------------------------------------------------

// The pieces of text between occurrences of sep, zero bytes removed first;
// empty pieces only with keepEmpty. An empty sep gives the text whole.
support::Result<std::vector<Value>> strTokArr2(std::string_view text, std::string_view sep, bool keepEmpty) {
    std::vector<Value> pieces;
    if (sep.empty()) {
        pieces.push_back(runtime::newString(text));
        return pieces;
    }
    std::string withoutZeros;
    if (text.find('\0') != std::string_view::npos) {
        withoutZeros.reserve(text.size());
        for (char c : text)
            if (c != '\0') withoutZeros += c;
        text = withoutZeros;
    }
    size_t start = 0;
    while (true) {
        const size_t hit = text.find(sep, start);
        const size_t end = hit == std::string_view::npos ? text.size() : hit;
        if (keepEmpty || end > start) {
            if (pieces.size() >= runtime::ArrayData::kMaxElements)
                return raiseError("array size limit exceeded (1000000 elements)");
            pieces.push_back(runtime::newString(text.substr(start, end - start)));
        }
        if (hit == std::string_view::npos) break;
        start = hit + sep.size();
    }
    return pieces;
}

Answer strTokArr2Builtin(VM&, Args args) {
    TextArg text(args, 0, ""), sep(args, 1, "");
    auto pieces = MORLAC_TRY(strTokArr2(text.view(), sep.view(), getArg(args, 2).isTruthy()));
    return runtime::newArray(std::move(pieces));
}

// ---------------------------------------------------------------------------
// MLCOUNT
// ---------------------------------------------------------------------------

// Lines that one line (no line feed) takes at `width` bytes. With wrap a
// line breaks at the last blank within the width, unless there is none or it
// is the very first byte; the rest loses its leading blanks.
int64_t wrapCount(std::string_view line, size_t width, bool wrap) {
    int64_t count = 0;
    while (line.size() > width) {
        ++count;
        size_t cut = width;
        if (wrap) {
            const size_t blank = line.rfind(' ', width - 1);
            if (blank != std::string_view::npos && blank != 0) cut = blank;
        }
        line.remove_prefix(cut);
        const size_t kept = line.find_first_not_of(' ');
        line.remove_prefix(kept == std::string_view::npos ? line.size() : kept);
    }
    if (!line.empty()) ++count;
    return count;
}

// The text with each tab widened to tabSize blanks and each byte outside
// well-formed UTF-8 written as U+FFFD; nullopt past the size cap.
std::optional<std::string> expandMemo(std::string_view text, size_t tabSize) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\t') {
            if (tabSize > bytetext::kMaxResultBytes - out.size()) return std::nullopt;
            out.append(tabSize, ' ');
            ++i;
        } else if (auto cp = bytetext::readUtf8(text, i)) {
            bytetext::appendUtf8(out, *cp);
        } else {
            bytetext::appendUtf8(out, bytetext::kReplacement);
            ++i;
        }
        if (out.size() > bytetext::kMaxResultBytes) return std::nullopt;
    }
    return out;
}

support::Result<int64_t> countMemoLines(std::string_view text, size_t width, size_t tabSize, bool wrap) {
    if (text.empty()) return int64_t(0);
    // Text without tabs that is already UTF-8 is counted where it lies.
    std::string expanded;
    if (text.find('\t') != std::string_view::npos || !bytetext::isValidUtf8(text)) {
        auto widened = expandMemo(text, tabSize);
        if (!widened) return bytetext::resultTooLarge("MLCOUNT");
        expanded = std::move(*widened);
    }
    std::string_view rest = expanded.empty() ? text : std::string_view(expanded);
    int64_t total = 0;
    while (true) {
        const size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) total += wrapCount(line, width, wrap);
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    // A text of line ends only still occupies one line.
    return total == 0 ? int64_t(1) : total;
}

// MLCOUNT(cText, nWidth = 79, nTabSize = 4, lWrap = .T.)
Answer mlCount(VM&, Args args) {
    TextArg text(args, 0, "");
    int64_t width = wholeArg(args, 1);
    if (width <= 0) width = 79;
    int64_t tabSize = wholeArg(args, 2);
    if (tabSize <= 0) tabSize = 4;
    const Value& wrapArg = getArg(args, 3);
    const bool wrap = wrapArg.isNil() || wrapArg.isTruthy();
    const int64_t lines = MORLAC_TRY(countMemoLines(text.view(), size_t(width), size_t(tabSize), wrap));
    return Value::number(double(lines));
}

// ---------------------------------------------------------------------------
// DESCEND, GETDTOVAL, PAD
// ---------------------------------------------------------------------------

// Every byte b other than 0 becomes 255 - b; zero bytes stay.
Answer descend(VM&, Args args) {
    TextArg text(args, 0, "");
    auto out = runtime::StringData::allocate(text.size(), text.size());
    char* dst = out->mutableData();
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = uint8_t(text.view()[i]);
        dst[i] = char(b == 0 ? 0 : 255 - b);
    }
    return Value(std::move(out));
}

// The number the digits spell around the first point; every other byte
// (later points, commas, letters) is skipped. A minus before anything but
// blanks makes it negative.
double getDtoVal(std::string_view text) {
    // Fraction digits past this many change the result by less than the
    // double can hold; counting them on would overflow 10^k to infinity.
    constexpr int kMaxFractionDigits = 300;
    const size_t first = text.find_first_not_of(" \t\r\n");
    const bool negative = first != std::string_view::npos && text[first] == '-';
    double whole = 0, fraction = 0;
    int fractionDigits = 0;
    bool seenPoint = false;
    for (char c : text) {
        if (c == '.') {
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (!seenPoint) {
                whole = whole * 10 + (c - '0');
            } else if (fractionDigits < kMaxFractionDigits) {
                fraction = fraction * 10 + (c - '0');
                ++fractionDigits;
            }
        }
    }
    double value = fractionDigits > 0 ? whole + fraction / std::pow(10.0, fractionDigits) : whole;
    return negative ? -value : value;
}

Answer getDtoValBuiltin(VM&, Args args) {
    TextArg text(args, 0, "");
    return Value::number(getDtoVal(text.view()));
}

// PAD(c, n, cFill): c filled on the right with the first byte of cFill (a
// blank when missing or empty) up to n bytes, or cut to n bytes.
Answer nativePadRight(VM&, Args args) {
    TextArg text(args, 0, "Nil");  // NOTE: unlike its neighbours, PAD reads a missing text as "Nil"
    const int64_t n = wholeArg(args, 1);
    if (n < 1) return runtime::newString("");
    if (size_t(n) <= text.size()) return runtime::newString(text.view().substr(0, size_t(n)));
    if (uint64_t(n) > bytetext::kMaxResultBytes) return bytetext::resultTooLarge("PAD");
    TextArg fillText(args, 2, "");
    const char fill = fillText.empty() ? ' ' : fillText.view()[0];
    auto out = runtime::StringData::allocate(size_t(n), size_t(n));
    char* dst = out->mutableData();
    std::copy(text.view().begin(), text.view().end(), dst);
    std::fill(dst + text.size(), dst + n, fill);
    return Value(std::move(out));
}


}  // namespace

constexpr NativeEntry kMatchingEntries[] = {
    {"DESCEND", descend},          {"GETDTOVAL", getDtoValBuiltin},   {"MATCH", match},
    {"MATHC", mathC},              {"PAD", nativePadRight},           {"STRTOKARR2", strTokArr2Builtin},
    {"MLCOUNT", mlCount},
};

constinit const NativeFamily kMatchingFamily{"lib/matching.cpp", kMatchingEntries};

}  // namespace morlac::lib
