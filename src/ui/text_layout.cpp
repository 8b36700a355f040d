// Column measures of terminal text from ICU's East Asian width and general
// category properties, and the cuts, pads and wraps built on them.
#include "ui/text_layout.h"

#include <unicode/uchar.h>

#include "support/utf8.h"

namespace morlac::ui {

namespace {

// Bytes of the ANSI escape sequence at text[i] (which is ESC): a CSI up to
// its final byte, an OSC up to BEL or ESC \, otherwise ESC and one byte.
size_t escapeLength(std::string_view text, size_t i) {
    size_t j = i + 1;
    // An ESC that ends the text is a sequence of one byte.
    if (j >= text.size()) return 1;
    if (text[j] == '[') {
        // Parameter bytes such as digits and ";" lie below 0x40, so the first byte in the range
        // ends the sequence: for "\033[31m" at i = 0 the "m" is found at j = 4 and the length is
        // 5.
        for (++j; j < text.size(); ++j)
            if (text[j] >= 0x40 && text[j] <= 0x7E) return j + 1 - i;
        // A CSI with no final byte takes the rest of the text, so none of its bytes are measured
        // as characters.
        return text.size() - i;
    }
    if (text[j] == ']') {
        for (++j; j < text.size(); ++j) {
            if (text[j] == '\a') return j + 1 - i;
            // The bound on j + 1 keeps an ESC at the very end from reading past the text; it then
            // counts as part of the unfinished OSC.
            if (text[j] == '\033' && j + 1 < text.size() && text[j + 1] == '\\') return j + 2 - i;
        }
        return text.size() - i;
    }
    return 2;
}

// Walks the text as escape sequences and characters: fn(piece, columns,
// isEscape) for each, in order; stops when fn answers false.
template <class Fn>
void walk(std::string_view text, Fn&& fn) {
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\033') {
            size_t length = escapeLength(text, i);
            if (!fn(text.substr(i, length), 0, true)) return;
            i += length;
            continue;
        }
        char32_t cp = 0;
        size_t length = support::decodeUtf8(text, i, cp);
        // A byte that does not decode takes one column and is stepped over alone; a length left at
        // 0 would keep the loop on the same byte forever.
        int columns = length == 0 ? 1 : codePointWidth(cp);
        if (length == 0) length = 1;
        if (!fn(text.substr(i, length), size_t(columns), false)) return;
        i += length;
    }
}

}  // namespace

int codePointWidth(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
    // Printable ASCII is answered without the ICU lookups below.
    if (cp < 0x7F) return 1;
    switch (u_charType(UChar32(cp))) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_FORMAT_CHAR:
            return 0;
        default:
            break;
    }
    // Hangul medial vowels and final consonants join the syllable before them.
    if (cp >= 0x1160 && cp <= 0x11FF) return 0;
    int eastAsian = u_getIntPropertyValue(UChar32(cp), UCHAR_EAST_ASIAN_WIDTH);
    // Every other width class counts as one column, the ambiguous one included.
    return eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH ? 2 : 1;
}

size_t displayWidth(std::string_view text) {
    size_t total = 0;
    walk(text, [&](std::string_view, size_t columns, bool) {
        total += columns;
        return true;
    });
    return total;
}

std::string cutToWidth(std::string_view text, size_t width) {
    std::string out;
    size_t used = 0;
    bool styled = false;
    bool cut = false;
    walk(text, [&](std::string_view piece, size_t columns, bool escape) {
        if (escape) {
            styled = true;
            out.append(piece);
            return true;
        }
        // A character of no width still passes when the row is full, so a combining mark stays
        // with its base. A wide character that would overrun by one column ends the cut, which
        // then comes out a column short.
        if (used + columns > width) {
            cut = true;
            return false;
        }
        used += columns;
        out.append(piece);
        return true;
    });
    // The walk stopped at the cut, so a sequence further on that would have ended the style was
    // not copied. An uncut text keeps its own ending.
    if (cut && styled) out += "\033[0m";
    return out;
}

std::string padToWidth(std::string_view text, size_t width) {
    std::string out(text);
    size_t used = displayWidth(text);
    if (used < width) out.append(width - used, ' ');
    return out;
}

std::string fitToWidth(std::string_view text, size_t width) {
    if (displayWidth(text) <= width) return padToWidth(text, width);
    // Also keeps width - 1 below from wrapping around when the width is 0.
    if (width <= 1) return padToWidth(cutToWidth(text, width), width);
    // The ellipsis is three bytes but one column: "abcdefg" in 5 gives "abcd…". The outer pad
    // matters when a wide character does not fit: three wide characters in 4 keep one, and with
    // the ellipsis take 3 columns, so one blank follows.
    return padToWidth(cutToWidth(text, width - 1) + "\xe2\x80\xa6", width);
}

std::vector<std::string> wrapText(std::string_view text, size_t width) {
    std::vector<std::string> rows;
    // The end is tested after the row is stored, so an empty text gives one empty row and a final
    // line end gives an empty last row.
    for (size_t lineStart = 0;;) {
        size_t lineEnd = text.find('\n', lineStart);
        std::string_view line = text.substr(lineStart, lineEnd == std::string_view::npos ? text.npos : lineEnd - lineStart);
        if (width == 0) {
            rows.emplace_back(line);
        } else {
            std::string row;
            size_t rowWidth = 0;
            std::string_view blanks;
            bool lineHead = true;  // blanks that indent the line are kept
            for (size_t i = 0; i < line.size();) {
                size_t j = i;
                const bool blank = line[i] == ' ';
                while (j < line.size() && (line[j] == ' ') == blank) ++j;
                // Tokens are alternating runs of blanks and of anything else.
                std::string_view token = line.substr(i, j - i);
                i = j;
                if (blank) {
                    if (lineHead) {
                        row.append(cutToWidth(token, width));
                        rowWidth = displayWidth(row);
                    } else {
                        // Held back until the next word shows whether it fits on this row; blanks
                        // that end the line are therefore never written.
                        blanks = token;
                    }
                    continue;
                }
                lineHead = false;
                size_t tokenWidth = displayWidth(token);
                // Each blank is one byte and one column, so its size serves as its width. With
                // width 10, "hello big" takes 5 + 1 + 3 = 9, and "world" would need 15, so it
                // starts a new row.
                if (rowWidth > 0 && rowWidth + blanks.size() + tokenWidth <= width) {
                    row.append(blanks).append(token);
                    rowWidth += blanks.size() + tokenWidth;
                } else {
                    if (rowWidth > 0) {
                        rows.push_back(std::move(row));
                        // A moved-from string has no specified content, so it is cleared before
                        // reuse.
                        row.clear();
                        rowWidth = 0;
                    }
                    // A word wider than the row: one piece per full row.
                    walk(token, [&](std::string_view piece, size_t columns, bool) {
                        // The test on rowWidth keeps a character wider than the whole row from
                        // pushing an empty row first. "abcdefgh" in 3 gives "abc" and "def", while
                        // "gh" stays open for the next word.
                        if (rowWidth + columns > width && rowWidth > 0) {
                            rows.push_back(std::move(row));
                            row.clear();
                            rowWidth = 0;
                        }
                        row.append(piece);
                        rowWidth += columns;
                        return true;
                    });
                }
                blanks = {};
            }
            rows.push_back(std::move(row));
        }
        if (lineEnd == std::string_view::npos) break;
        lineStart = lineEnd + 1;
    }
    return rows;
}

std::u32string toCodePoints(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        size_t length = support::decodeUtf8(text, i, cp);
        if (length == 0) {
            // The original byte is lost here: converting back writes the encoding of U+FFFD
            // instead.
            cp = U'\uFFFD';
            length = 1;
        }
        out += cp;
        i += length;
    }
    return out;
}

std::string fromCodePoints(std::u32string_view text) {
    std::string out;
    for (char32_t cp : text) support::appendUtf8(out, cp);
    return out;
}

std::string stripEscapes(std::string_view text) {
    std::string out;
    walk(text, [&](std::string_view piece, size_t, bool escape) {
        // Pieces are copied as raw bytes, so malformed ones come through unchanged.
        if (!escape) out.append(piece);
        return true;
    });
    return out;
}

}  // namespace morlac::ui
