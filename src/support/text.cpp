// Text helpers every module shares (see text.h).
#include "support/text.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "support/utf8.h"

namespace morlac::support {

bool isUnicodeSpace(char32_t cp) { return u_isUWhiteSpace(UChar32(cp)); }

// Returns a view into text itself, found by walking forward from the start and then backward from
// the end, one decoded character at a time. Nothing is copied, so the result lives no longer than
// the caller's text.
std::string_view trimUnicodeSpace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp;
        size_t length = decodeUtf8(text, begin, cp);
        // The length test comes first because decodeUtf8 leaves cp unset when it returns 0.
        if (length == 0 || !isUnicodeSpace(cp)) break;
        begin += length;
    }
    size_t end = text.size();
    // When the first loop has consumed everything, begin equals end here and the result is empty.
    while (end > begin) {
        size_t start;
        char32_t cp = 0;
        if (!decodeUtf8Before(text, end, start, cp) || start < begin || !isUnicodeSpace(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

namespace {

// Printable: letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t cp) {
    if (cp == U' ') return true;
    int32_t mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// digits is a minimum width, padded with zeros. The longest form asked for, \U with eight digits,
// takes 10 characters and a terminator, which fits buf.
void appendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
    out += buf;
}

}  // namespace

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // ASCII is settled byte by byte; only bytes from 0x80 up go through the decoder.
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\v': out += "\\v"; break;
                default:
                    if (c < 0x20 || c == 0x7F)
                        appendHex(out, "\\x", c, 2);
                    else
                        out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        char32_t cp;
        size_t len = decodeUtf8(text, i, cp);
        // Only the first byte of a malformed sequence is escaped, and decoding resumes at the very
        // next one: the bytes E2 28 give \xe2 followed by a plain parenthesis.
        if (len == 0) {
            appendHex(out, "\\x", c, 2);
            ++i;
            continue;
        }
        if (isPrintable(cp))
            out.append(text.substr(i, len));
        else if (cp < 0x10000)
            appendHex(out, "\\u", cp, 4);
        else
            appendHex(out, "\\U", cp, 8);
        i += len;
    }
    out += '"';
    return out;
}

void appendShortestG(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    // Zero is handled apart because appendGLayout expects a first digit that is not 0. signbit is
    // needed since -0.0 compares equal to 0.
    if (value == 0) {
        out += std::signbit(value) ? "-0" : "0";
        return;
    }
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]x
    char buf[64];
    // Without a precision argument to_chars writes the fewest digits that read back as the same
    // double.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = r.ptr;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[32];
    size_t count = 0;
    // Collects the digits without the point: 1.5e-07 leaves "15" here and -7 as the exponent
    // below.
    while (p < end && *p != 'e') {
        if (*p != '.' && count < sizeof digits) digits[count++] = *p;
        ++p;
    }
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a plus is skipped along with the "e".
    if (p < end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
    appendGLayout(out, negative, std::string_view(digits, count), exponent);
}

void appendGLayout(std::string& out, bool negative, std::string_view digits, int exponent, int maxPlainExponent) {
    if (negative) out += '-';
    const size_t count = digits.size();
    // digits "15" with exponent -7 come out as 1.5e-07; a lone digit gets no point, as in 1e+06.
    if (exponent < -4 || exponent > maxPlainExponent) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits.substr(1));
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
        return;
    }
    // digits "15" with exponent -2 need one zero after the point: 0.015.
    if (exponent < 0) {
        out += "0.";
        out.append(size_t(-exponent - 1), '0');
        out.append(digits);
        return;
    }
    // The number of digits before the point. With exponent 3, "12" is filled up to 1200; with
    // exponent 1, "1234" is split into 12.34.
    const size_t whole = size_t(exponent) + 1;
    if (count <= whole) {
        out.append(digits);
        out.append(whole - count, '0');
        return;
    }
    out.append(digits.substr(0, whole));
    out += '.';
    out.append(digits.substr(whole));
}

std::string formatNumber(double value) {
    std::string out;
    appendShortestG(out, value);
    return out;
}

}  // namespace morlac::support
