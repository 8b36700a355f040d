// Numbers to text and back: STR, STRZERO, VAL, CVALTOCHAR and TRANSFORM.
//
// Three number texts meet here: the value model's text form (CVALTOCHAR,
// TRANSFORM without a numeric picture), the plain form (STR without
// decimals; never an exponent) and the fixed form with d decimals (STR with
// decimals, STRZERO, numeric pictures). All three read the number and round
// it as runtime's number text does (at most 15 significant digits, exact
// ties away from zero), the same rounding as ROUND's.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <string_view>

#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "support/text.h"
#include "vm/native.h"
#include "lib/families.h"
#include "support/unicode.h"
#include "lib/strings_support.h"

namespace morlac::lib {
namespace {

using runtime::Value;

constexpr size_t npos = std::string_view::npos;

bool appendNonFinite(std::string& out, double x) {
    if (std::isnan(x)) out += "NaN";
    else if (std::isinf(x)) out += x > 0 ? "+Inf" : "-Inf";
    else return false;
    return true;
}

// ---------------------------------------------------------------------------
// STR, STRZERO, CVALTOCHAR
// ---------------------------------------------------------------------------

// NOTE: as in xBase, a width given without decimals shows no decimals, and a
// text wider than the width becomes that many asterisks. Without a width the
// text is not padded at all.
Answer str(VM&, Args args) {
    const double x = numArg(args, 0);
    int64_t width = 0;
    if (args.size() >= 2) {
        width = wholeArg(args, 1);
        if (width > 0 && static_cast<uint64_t>(width) > strings::kMaxTextBytes) return strings::textTooLong();
    }
    std::string text;
    if (args.size() >= 3) {
        int64_t decimals = wholeArg(args, 2);
        if (decimals < 0) decimals = 0;
        if (static_cast<uint64_t>(decimals) > strings::kMaxTextBytes - 320) return strings::textTooLong();
        runtime::appendFixedText(text, x, static_cast<size_t>(decimals));
    } else if (width > 0) {
        runtime::appendFixedText(text, x, 0);
    } else {
        runtime::appendPlainText(text, x);
    }
    if (width <= 0) return runtime::newString(text);
    const auto w = static_cast<size_t>(width);
    if (text.size() > w) return strings::buildText(w, [&](char* out) { std::memset(out, '*', w); });
    return strings::buildText(w, [&](char* out) {
        std::memset(out, ' ', w - text.size());
        std::memcpy(out + (w - text.size()), text.data(), text.size());
    });
}

// n rounded as STR rounds it, to no decimals or to the third argument's,
// with zeros put in front until the text is nWidth bytes long. NOTE: the
// sign comes first and the zeros after it (-5 in width 3 is -05); a number
// that rounds to zero has no sign. A text already as wide as the width is
// returned unchanged.
Answer strZero(VM&, Args args) {
    const double x = numArg(args, 0);
    const int64_t width = wholeArg(args, 1);
    if (width > 0 && static_cast<uint64_t>(width) > strings::kMaxTextBytes) return strings::textTooLong();
    const int64_t decimals = args.size() >= 3 ? std::max<int64_t>(wholeArg(args, 2), 0) : 0;
    if (static_cast<uint64_t>(decimals) > strings::kMaxTextBytes - 320) return strings::textTooLong();
    std::string digits;
    if (appendNonFinite(digits, x)) return runtime::newString(digits);
    runtime::appendFixedText(digits, x, static_cast<size_t>(decimals));
    bool negative = digits.front() == '-';
    if (negative) {
        digits.erase(0, 1);
        negative = digits.find_first_not_of("0.") != std::string::npos;
    }
    const size_t have = digits.size() + (negative ? 1 : 0);
    const size_t total = width > 0 && static_cast<size_t>(width) > have ? static_cast<size_t>(width) : have;
    return strings::buildText(total, [&](char* out) {
        size_t at = 0;
        if (negative) out[at++] = '-';
        const size_t zeros = total - have;
        std::memset(out + at, '0', zeros);
        std::memcpy(out + at + zeros, digits.data(), digits.size());
    });
}

Answer cValToChar(VM&, Args args) {
    const Value& v = getArg(args, 0);
    if (v.isString()) return v;
    return runtime::newString(v.string());
}

// ---------------------------------------------------------------------------
// VAL
// ---------------------------------------------------------------------------

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDecimalDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

bool matchWord(std::string_view s, size_t i, std::string_view word) {
    if (s.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if ((s[i + k] | 0x20) != word[k]) return false;
    return true;
}

// Reads a run of digits from s[i] into out, skipping single underscores that
// stand between two digits (or, with leadingUnderscore, right before the
// first digit). Returns the number of digits read.
template <bool (*Digit)(char)>
size_t scanDigits(std::string_view s, size_t& i, std::string& out, bool leadingUnderscore = false) {
    size_t count = 0;
    for (;;) {
        if (i < s.size() && Digit(s[i])) {
            out += s[i++];
            ++count;
        } else if (i + 1 < s.size() && s[i] == '_' && (count > 0 || leadingUnderscore) && Digit(s[i + 1])) {
            ++i;
        } else {
            return count;
        }
    }
}

// Reads an exponent marker, optional sign and digits at s[i] into out; leaves
// i and out unchanged and answers false when no digit follows.
bool scanExponent(std::string_view s, size_t& i, std::string& out, char marker) {
    if (i >= s.size() || (s[i] | 0x20) != marker) return false;
    size_t j = i + 1;
    const size_t mark = out.size();
    out += marker;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) out += s[j++];
    if (scanDigits<isDecimalDigit>(s, j, out) == 0) {
        out.resize(mark);
        return false;
    }
    i = j;
    return true;
}

// The C locale, so a program's locale never changes the decimal point.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// The hexadecimal form after "0x": digits with an optional point and a binary
// exponent that must be present. Fills literal (with its "0x") on success.
bool scanHexFloat(std::string_view s, size_t i, std::string& literal) {
    literal = "0x";
    size_t digits = scanDigits<isHexDigit>(s, i, literal, true);
    if (i < s.size() && s[i] == '.') {
        literal += '.';
        ++i;
        digits += scanDigits<isHexDigit>(s, i, literal);
    }
    return digits > 0 && scanExponent(s, i, literal, 'p');
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// OPTIMIZATION: a short plain number (blanks, a sign, at most 15 digits with
// at most one point among them, blanks) read without the general scan:
// its digits make an exact whole number, and one division by an exact
// power of ten rounds as strtod does. False for any other text, which the
// general reading takes.
bool plainNumber(std::string_view s, double& out) {
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && s[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    uint64_t digits = 0;
    int count = 0, decimals = 0;
    bool point = false;
    for (; i < n; ++i) {
        const char c = s[i];
        if (isDecimalDigit(c)) {
            if (++count > 15) return false;
            digits = digits * 10 + uint64_t(c - '0');
            decimals += point;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    while (i < n && s[i] == ' ') ++i;
    if (i != n) return false;
    const double magnitude = double(digits) / kPowersOfTen[decimals];
    out = negative ? -magnitude : magnitude;
    return true;
}

// NOTE: VAL reads the leading number of its text and ignores what follows
// it (12abc is 12), like the numeric view. Unicode white space around the
// text is skipped; a number beyond the double range is an infinity.
double valOf(std::string_view text) {
    if (double plain; plainNumber(text, plain)) return plain;
    const std::string_view s = support::trimUnicodeSpace(text);
    size_t i = 0;
    bool negative = false;
    bool signedNumber = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        signedNumber = true;
        ++i;
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (matchWord(s, i, "inf")) return negative ? -inf : inf;
    if (!signedNumber && matchWord(s, i, "nan")) return std::numeric_limits<double>::quiet_NaN();

    std::string literal;
    if (!(i + 1 < s.size() && s[i] == '0' && (s[i + 1] | 0x20) == 'x' && scanHexFloat(s, i + 2, literal))) {
        literal.clear();
        size_t digits = scanDigits<isDecimalDigit>(s, i, literal);
        if (i < s.size() && s[i] == '.') {
            literal += '.';
            ++i;
            digits += scanDigits<isDecimalDigit>(s, i, literal);
        }
        if (digits == 0) return 0;
        scanExponent(s, i, literal, 'e');
    }
    const double value = strtod_l(literal.c_str(), nullptr, cLocale());
    return negative ? -value : value;
}

Answer val(VM&, Args args) { return Value::number(valOf(TextArg(args, 0).view())); }

// ---------------------------------------------------------------------------
// TRANSFORM
// ---------------------------------------------------------------------------

// A picture: the functions after a leading "@" (up to the first blank) and
// the template after that blank, or the whole text when it has no "@".
struct Picture {
    bool european = false;   // @E: decimal comma, point between thousands
    bool insert = false;     // @R: template literals are inserted, not overlaid
    bool upper = false;      // @!: text upper-cased
    bool zeroBlank = false;  // @Z: zero shows as blanks
    bool leftAlign = false;  // @B: number left-aligned in its field
    bool debit = false;      // @X: " DB" after a negative number
    bool credit = false;     // @C: " CR" after a positive number
    bool parens = false;     // @(: a negative number in parentheses
    bool hasFunctions = false;
    std::string_view tmpl;
};

Picture parsePicture(std::string_view text) {
    Picture p;
    if (text.empty() || text[0] != '@') {
        p.tmpl = text;
        return p;
    }
    p.hasFunctions = true;
    const size_t blank = text.find(' ');
    const std::string_view functions = text.substr(1, blank == npos ? npos : blank - 1);
    if (blank != npos) p.tmpl = text.substr(blank + 1);
    for (char c : functions) {
        switch (support::asciiUpper(c)) {
            case 'E': p.european = true; break;
            case 'R': p.insert = true; break;
            case '!': p.upper = true; break;
            case 'Z': p.zeroBlank = true; break;
            case 'B': p.leftAlign = true; break;
            case 'X': p.debit = true; break;
            case 'C': p.credit = true; break;
            case '(':
            case ')': p.parens = true; break;
            default: break;
        }
    }
    return p;
}

bool isDigitPosition(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

// Whether the picture makes a number show through its digits: it is not
// empty, not exactly "@E", and holds a "9" or a "#".
bool isNumericPicture(std::string_view picture) {
    return !picture.empty() && picture != "@E" && picture.find_first_of("9#") != npos;
}

// The decoration of the number functions around a formatted magnitude.
void decorate(std::string& out, const Picture& p, bool negative, bool positive) {
    if (negative && p.parens) {
        out.insert(out.begin(), '(');
        out += ')';
    }
    if (negative && p.debit) out += " DB";
    if (positive && p.credit) out += " CR";
}

// A number through a numeric template: digits fill the digit positions from
// the point outwards, a comma shows only between digits, other template
// characters are copied, and a number that does not fit shows as asterisks.
// The decimals are the digit positions after the first point.
void formatNumberTemplate(std::string& out, double x, const Picture& p) {
    const std::string_view t = p.tmpl;
    const size_t point = t.find('.');
    const size_t intEnd = point == npos ? t.size() : point;
    size_t decimals = 0;
    size_t intPositions = 0;
    for (size_t k = 0; k < t.size(); ++k)
        if (isDigitPosition(t[k])) ++(k < intEnd ? intPositions : decimals);

    if (!std::isfinite(x)) {
        std::string text;
        appendNonFinite(text, x);
        if (text.size() > t.size()) out.append(t.size(), '*');
        else out.append(t.size() - text.size(), ' ').append(text);
        return;
    }
    std::string digits;
    runtime::appendFixedText(digits, std::fabs(x), decimals);
    const size_t dot = digits.find('.');
    const std::string_view whole = std::string_view(digits).substr(0, dot);
    const std::string_view fraction = dot == npos ? std::string_view() : std::string_view(digits).substr(dot + 1);
    // What shows is the rounded number: one that rounds to zero is zero.
    const bool isZero = digits.find_first_not_of("0.") == npos;
    const bool negative = x < 0 && !isZero;
    const bool positive = x > 0 && !isZero;
    if (p.zeroBlank && isZero) {
        out.append(t.size(), ' ');
        return;
    }
    const char decimalMark = p.european ? ',' : '.';
    const char groupMark = p.european ? '.' : ',';

    std::string field(t.size(), ' ');
    bool signPending = negative && !p.parens && !p.debit;
    // A whole part of just 0 needs no digit position when there is none.
    size_t remaining = (whole == "0" && intPositions == 0) ? 0 : whole.size();
    for (size_t k = intEnd; k-- > 0;) {
        const char c = t[k];
        if (isDigitPosition(c)) {
            if (remaining > 0) field[k] = whole[--remaining];
            else if (signPending) field[k] = '-', signPending = false;
            else if (c == '*' || c == '$') field[k] = c;
        } else if (c == ',') {
            if (remaining > 0) field[k] = groupMark;
            else if (signPending) field[k] = '-', signPending = false;
        } else {
            field[k] = c;
        }
    }
    if (remaining > 0 || signPending) {
        out.append(t.size(), '*');
        return;
    }
    if (point != npos) {
        field[point] = decimalMark;
        size_t next = 0;
        for (size_t k = point + 1; k < t.size(); ++k) {
            const char c = t[k];
            if (isDigitPosition(c)) field[k] = next < fraction.size() ? fraction[next++] : '0';
            else if (c == ',') field[k] = groupMark;
            else field[k] = c;
        }
    }
    if (p.leftAlign) {
        const size_t lead = field.find_first_not_of(' ');
        if (lead != npos && lead > 0) field = field.substr(lead) + std::string(lead, ' ');
    }
    decorate(field, p, negative, positive);
    out += field;
}

// A number through functions alone: its text form with the decimal comma
// of @E and the sign decorations.
void formatNumberText(std::string& out, double x, const Picture& p) {
    if (p.zeroBlank && x == 0) return;
    const bool negative = x < 0;
    std::string text;
    runtime::appendNumberText(text, (negative && (p.parens || p.debit)) ? -x : x);
    if (p.european)
        for (char& c : text) c = c == '.' ? ',' : c;
    decorate(text, p, negative, x > 0);
    out += text;
}

// A text through a character template: each template letter (9 # X A N L Y
// !) takes the next byte of the text ("!" upper-cased), a blank when the text
// is used up; other template characters are copied, and they overlay a byte
// of the text unless @R inserts them. Bytes beyond the template are dropped.
void formatTextTemplate(std::string& out, std::string_view text, const Picture& p) {
    std::string upper;
    if (p.upper) {
        strings::appendMapped(upper, text, strings::upperCodePoint);
        text = upper;
    }
    if (p.tmpl.empty()) {
        out += text;
        return;
    }
    size_t next = 0;
    for (char c : p.tmpl) {
        switch (c) {
            case '9': case '#': case 'X': case 'x': case 'A': case 'a': case 'N': case 'n':
            case 'L': case 'l': case 'Y': case 'y':
                out += next < text.size() ? text[next++] : ' ';
                break;
            case '!':
                out += next < text.size() ? support::asciiUpper(text[next++]) : ' ';
                break;
            default:
                out += c;
                if (!p.insert && next < text.size()) ++next;
                break;
        }
    }
}

std::string applyTransform(const Value& value, std::string_view pictureText) {
    const Picture p = parsePicture(pictureText);
    std::string out;
    if (value.isString()) {
        formatTextTemplate(out, value.stringView(), p);
        return out;
    }
    if (value.isLogical() && p.tmpl.find_first_of("LlYy") != npos) {
        const bool yesNo = p.tmpl.find_first_of("Yy") != npos;
        out = value.asLogical() ? (yesNo ? "Y" : "T") : (yesNo ? "N" : "F");
        return out;
    }
    if (isNumericPicture(pictureText)) {
        const double x = runtime::toFloat(value);
        if (p.tmpl.find_first_of("9#") != npos) formatNumberTemplate(out, x, p);
        else formatNumberText(out, x, p);
        return out;
    }
    if (value.isNumber() && p.hasFunctions) {
        formatNumberText(out, value.asNumber(), p);
        return out;
    }
    value.appendText(out);
    return out;
}

Answer transform(VM&, Args args) {
    TextArg picture(args, 1);
    return runtime::newString(applyTransform(getArg(args, 0), picture.view()));
}

}  // namespace

constexpr NativeEntry kNumberTextEntries[] = {
    {"STR", str},
    {"STRZERO", strZero},
    {"VAL", val},
    {"CVALTOCHAR", cValToChar},
    {"TRANSFORM", transform},
};

constinit const NativeFamily kNumberTextFamily{"lib/number_text.cpp", kNumberTextEntries};

}  // namespace morlac::lib
