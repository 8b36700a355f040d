// SGR sequences for text styles and the rounded-border block renderer.
#include "ui/styles.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/text_layout.h"
#include "ui/terminal.h"

namespace morlac::ui {

namespace {

// Stays -1 until the first coloursEnabled() or setColoursEnabled() call. Nothing sets it back, so
// a later change to TERM or standard output goes unnoticed.
std::atomic<int> colourSetting{-1};  // -1 undecided, 0 off, 1 on

// "38;5;n" or "38;2;r;g;b" (base 38 foreground, 48 background) for a
// colour's text; empty for text that names no colour.
std::string colourParameter(std::string_view text, int base) {
    if (text.empty()) return {};
    std::string prefix = std::to_string(base);
    // Three pairs of hex digits start at offsets 1, 3 and 5: "#ff8700" with base 38 gives
    // "38;2;255;135;0".
    if (text.front() == '#' && text.size() == 7) {
        int rgb[3];
        for (int k = 0; k < 3; ++k) {
            auto [end, ec] = std::from_chars(text.data() + 1 + 2 * k, text.data() + 3 + 2 * k, rgb[k], 16);
            // from_chars reports success even when it stops early, so the end check is what turns
            // down a pair like "1g", which would otherwise read as 1.
            if (ec != std::errc() || end != text.data() + 3 + 2 * k) return {};
        }
        return prefix + ";2;" + std::to_string(rgb[0]) + ";" + std::to_string(rgb[1]) + ";" + std::to_string(rgb[2]);
    }
    int index = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
    // The whole text must be a number from 0 to 255: "39x" and "256" give nothing, and so does
    // "#fff", which is too short for the branch above.
    if (ec != std::errc() || end != text.data() + text.size() || index < 0 || index > 255) return {};
    return prefix + ";5;" + std::to_string(index);
}

std::string repeat(std::string_view piece, size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) out.append(piece);
    return out;
}

}  // namespace

bool coloursEnabled() {
    int setting = colourSetting.load();
    if (setting < 0) {
        const char* termName = std::getenv("TERM");
        // An unset TERM does not count as dumb, so the terminal check alone decides then.
        bool dumb = termName != nullptr && std::strcmp(termName, "dumb") == 0;
        setting = term::isTerminal(STDOUT_FILENO) && !dumb ? 1 : 0;
        colourSetting.store(setting);
    }
    return setting == 1;
}

void setColoursEnabled(bool enabled) { colourSetting.store(enabled ? 1 : 0); }

// Bold with foreground "39" puts "\033[1;38;5;39m" before the text. The closing reset clears every
// attribute, so styled text placed inside another style ends the outer one too.
std::string TextStyle::apply(std::string_view text) const {
    if (text.empty() || !coloursEnabled()) return std::string(text);
    std::vector<std::string> parameters;
    if (bold) parameters.emplace_back("1");
    if (faint) parameters.emplace_back("2");
    if (italic) parameters.emplace_back("3");
    if (underline) parameters.emplace_back("4");
    if (reverse) parameters.emplace_back("7");
    if (crossedOut) parameters.emplace_back("9");
    if (std::string colour = colourParameter(foreground, 38); !colour.empty()) parameters.push_back(std::move(colour));
    if (std::string colour = colourParameter(background, 48); !colour.empty()) parameters.push_back(std::move(colour));
    if (parameters.empty()) return std::string(text);
    std::string out = "\033[";
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) out += ';';
        out += parameters[i];
    }
    out += 'm';
    out.append(text);
    out += "\033[0m";
    return out;
}

size_t BoxStyle::textWidth() const {
    if (width == 0) return 0;
    // The comparison comes before the subtraction because size_t would wrap below zero: with one
    // column of padding each side, width 10 leaves 8, while widths 1 to 3 give 1.
    return width > padLeft + padRight + 1 ? width - padLeft - padRight : 1;
}

std::string BoxStyle::render(std::span<const std::string> rows) const {
    size_t inner = width;
    // Without a set width, rows of 5 and 8 columns and the default padding give an inner width of
    // 10, and no row is cut.
    if (inner == 0) {
        size_t widest = 0;
        for (const std::string& row : rows) widest = std::max(widest, displayWidth(row));
        inner = widest + padLeft + padRight;
    }
    const size_t textColumns = inner > padLeft + padRight ? inner - padLeft - padRight : 0;
    const TextStyle edge{.foreground = borderColour};
    const std::string side = edge.apply("\xe2\x94\x82");  // │
    const std::string blankRow = side + std::string(inner, ' ') + side;

    std::string out = edge.apply("\xe2\x95\xad" + repeat("\xe2\x94\x80", inner) + "\xe2\x95\xae");  // ╭─╮
    // Each row brings its line feed in front, so the block ends without one. UISTREAMBOX counts on
    // this when it takes the line feeds plus one as the box's height.
    for (size_t i = 0; i < padTop; ++i) out.append("\n").append(blankRow);
    for (const std::string& row : rows) {
        out.append("\n").append(side).append(padLeft, ' ');
        // Cutting and padding to the same width keeps the right border in one column.
        out.append(padToWidth(displayWidth(row) > textColumns ? cutToWidth(row, textColumns) : row, textColumns));
        out.append(padRight, ' ').append(side);
    }
    for (size_t i = 0; i < padBottom; ++i) out.append("\n").append(blankRow);
    out.append("\n").append(edge.apply("\xe2\x95\xb0" + repeat("\xe2\x94\x80", inner) + "\xe2\x95\xaf"));  // ╰─╯
    return out;
}

std::string boxText(const BoxStyle& box, std::string_view text, const TextStyle& rowStyle) {
    std::string expanded;
    for (char c : text) {
        if (c == '\t') expanded.append("    ");
        else expanded += c;
    }
    std::vector<std::string> rows = wrapText(expanded, box.textWidth());
    // Styling follows wrapping so that each row carries its own sequence and reset, leaving the
    // borders and the padding added by render() outside the style.
    for (std::string& row : rows) row = rowStyle.apply(row);
    return box.render(rows);
}

}  // namespace morlac::ui
