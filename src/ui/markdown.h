// Markdown rendered for the terminal in the "dark" style: headings, emphasis,
// code, links, lists, quotes, rules and tables, word-wrapped to a width.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morlac::ui {

// The rendered text, rows of at most `width` columns (code blocks and table
// rows are cut, not wrapped), without a line end after the last row.
// Nothing when the text cannot be parsed or the Markdown library (md4c,
// loaded on first use) cannot be loaded. Colours follow coloursEnabled().
std::optional<std::string> renderMarkdown(std::string_view text, size_t width);

}  // namespace morlac::ui
