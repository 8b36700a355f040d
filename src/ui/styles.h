// Terminal styling: bold, italic and coloured text, and blocks in rounded
// borders with inner spacing and a set width, rendered to strings.
//
// Colours and attributes are written only when standard output is a colour
// terminal (not a pipe or a file, TERM not "dumb"), decided once; text sent
// elsewhere comes out plain, borders and spacing included.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace morlac::ui {

// Whether styles write escape sequences.
bool coloursEnabled();
// Overrides the decision (tests render both ways).
void setColoursEnabled(bool enabled);

struct TextStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
    bool faint = false;
    bool crossedOut = false;
    // A 256-colour palette number ("39") or "#rrggbb"; empty, or any other
    // text, for none.
    std::string_view foreground = {};
    std::string_view background = {};

    bool operator==(const TextStyle&) const = default;

    // The text between the style's sequence and a reset; the text itself
    // when colours are off or the style sets nothing.
    std::string apply(std::string_view text) const;
};

// A block of rows inside a rounded border (╭ ╮ ╰ ╯, ─ and │).
struct BoxStyle {
    std::string_view borderColour = {};
    size_t padTop = 0;
    size_t padBottom = 0;
    size_t padLeft = 1;
    size_t padRight = 1;
    // Columns inside the border, inner spacing included; 0 fits the widest row.
    size_t width = 0;

    // Columns left for text in a row: width less the spacing (at least 1),
    // or 0 without a set width.
    size_t textWidth() const;
    // The rows (styled already, each no wider than textWidth() when a width
    // is set) padded to one width and framed; no line end after the last row.
    std::string render(std::span<const std::string> rows) const;
};

// Plain text in a box: tabs become four blanks, the text is wrapped to the
// box's text width and each row is styled with rowStyle.
std::string boxText(const BoxStyle& box, std::string_view text, const TextStyle& rowStyle = {});

}  // namespace morlac::ui
