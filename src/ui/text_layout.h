// Display widths of terminal text, and the cuts, pads and wraps that keep
// columns aligned: every measure counts terminal columns, so a wide character
// takes two and a combining mark none, and no cut splits a UTF-8 character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morlac::ui {

// Columns one code point takes: 2 for East Asian wide and full-width
// characters, 0 for combining marks, format characters and controls, else 1.
int codePointWidth(char32_t cp);

// Columns the text takes; ANSI escape sequences take none and a byte that
// starts no well-formed UTF-8 sequence takes one.
size_t displayWidth(std::string_view text);

// The longest head of the text that fits in the columns, escape sequences
// kept; a cut text that held escape sequences ends with a style reset.
std::string cutToWidth(std::string_view text, size_t width);

// The text padded with blanks on the right to the columns (never cut).
std::string padToWidth(std::string_view text, size_t width);

// The text fitted to exactly the columns: a longer text keeps the head that
// fits in width − 1 columns and ends with "…" (the head that fits in the
// width when it is 1 or less); then it is padded with blanks.
std::string fitToWidth(std::string_view text, size_t width);

// Plain text broken into rows of at most the columns: at its own line ends,
// then between words, a word wider than the row broken between characters.
// Blanks where a row breaks are dropped. A width of 0 only splits at the
// text's own line ends.
std::vector<std::string> wrapText(std::string_view text, size_t width);

// UTF-8 text as code points, a byte that starts no well-formed sequence read
// alone as U+FFFD; and back.
std::u32string toCodePoints(std::string_view text);
std::string fromCodePoints(std::u32string_view text);

// The text with its ANSI escape sequences removed.
std::string stripEscapes(std::string_view text);

}  // namespace morlac::ui
