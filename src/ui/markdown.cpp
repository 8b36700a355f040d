// The Markdown renderer: md4c's parse events (GitHub dialect) laid out as
// terminal rows. Containers (quotes, list items) give each row a prefix; leaf
// blocks collect styled spans and wrap them word by word when they end.
#include "ui/markdown.h"

#include <md4c.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "support/shared_library.h"
#include "support/utf8.h"
#include "ui/styles.h"
#include "ui/text_layout.h"

namespace morlac::ui {

namespace {

// The "dark" style.
constexpr std::string_view kMargin = "  ";
// Level 1 gets a coloured band in place of "#" marks; flushHeading uses kHeading for the deeper
// levels.
constexpr TextStyle kHeading1{.bold = true, .foreground = "228", .background = "63"};
constexpr TextStyle kHeading{.bold = true, .foreground = "39"};
// enterSpan copies only the two colours into the surrounding style, so bold or italic text around
// a code span stays so inside it.
constexpr TextStyle kCodeSpan{.foreground = "203", .background = "236"};
constexpr TextStyle kCodeBlock{.foreground = "244"};
constexpr TextStyle kLinkUrl{.underline = true, .foreground = "30"};
constexpr TextStyle kQuoteBar{.foreground = "240"};
constexpr TextStyle kRule{.foreground = "240"};
constexpr TextStyle kTableHeader{.bold = true};

// A stretch of text in one style. Word boundaries do not follow spans: a word can run over several
// of them.
struct Span {
    std::string text;
    TextStyle style;
    bool lineBreak = false;  // a hard break; text is empty
};

// A quote or a list item: the prefix of its first row and of the rows after.
struct Container {
    std::string first;
    std::string rest;
    // Set by takePrefix with the first row printed; from then on rest replaces first. Both take
    // the same number of columns, so wrapping does not depend on which one is due.
    bool used = false;
};

// One entry for each open list, innermost last. items counts the items begun, which lets a loose
// list skip the blank row before its first item.
struct List {
    bool ordered;
    bool tight;
    unsigned next;
    size_t items = 0;
};

// The text of an attribute (a link's target) with its entities as written.
std::string attributeText(const MD_ATTRIBUTE& attribute) { return std::string(attribute.text, attribute.size); }

// "&amp;" and the other entities a text may hold, as their characters; an
// entity not known here stays as written.
std::string decodeEntity(std::string_view entity) {
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
        {"&nbsp;", "\xc2\xa0"}, {"&copy;", "\xc2\xa9"}, {"&reg;", "\xc2\xae"}, {"&mdash;", "\xe2\x80\x94"},
        {"&ndash;", "\xe2\x80\x93"}, {"&hellip;", "\xe2\x80\xa6"},
    };
    for (const auto& [name, text] : kNamed)
        if (entity == name) return std::string(text);
    // "&#x41;" has 6 characters: two digits from index 3, "41" in base 16, give "A". "&#65;" has
    // 5: two digits from index 2 give the same. "&#x;" leaves no digits, fails to parse and stays
    // as written.
    if (entity.size() > 3 && entity[1] == '#') {
        const bool hex = entity[2] == 'x' || entity[2] == 'X';
        std::string_view digits = entity.substr(hex ? 3 : 2, entity.size() - (hex ? 4 : 3));
        uint32_t cp = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
        // The whole digit string must parse, and zero, surrogates and values past the last code
        // point are refused, since none of them has a usable UTF-8 form.
        if (ec == std::errc() && end == digits.data() + digits.size() && cp > 0 && cp <= 0x10FFFF &&
            !(cp >= 0xD800 && cp <= 0xDFFF)) {
            std::string out;
            support::appendUtf8(out, cp);
            return out;
        }
    }
    return std::string(entity);
}

// Turns the parser's nested events into finished rows. Text and spans gather in inline_ while a
// leaf block is open, and leaving the block wraps them and appends to rows_ with the prefixes of
// the open containers. A blank row between blocks is only noted in pendingBlank_ and drawn when
// another block starts, so the output does not end with one.
class Renderer {
public:
    // At least 3 columns: the margin's two and one for text.
    explicit Renderer(size_t width) : width_(std::max<size_t>(width, kMargin.size() + 1)) {}

    // The type of detail depends on the block type, so each cast holds only inside its own case.
    // md4c stops parsing on a non-zero return, hence the 0 here and in the other handlers.
    int enterBlock(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
            case MD_BLOCK_DOC:
                break;
            case MD_BLOCK_QUOTE: {
                // Must come before the push: pending text and the blank row belong to the outer
                // containers and must not carry the new bar.
                startBlock();
                std::string bar = kQuoteBar.apply("\xe2\x94\x82 ");  // │
                containers_.push_back({bar, bar});
                break;
            }
            case MD_BLOCK_UL:
            case MD_BLOCK_OL: {
                // A list inside an item follows the item's text row directly.
                if (!lists_.empty()) {
                    // In a tight list md4c sends no paragraph events, so the item's text is still
                    // waiting in inline_ and has to go out before the nested list's rows.
                    flushInline();
                    pendingBlank_ = false;
                } else {
                    startBlock();
                }
                if (type == MD_BLOCK_UL) {
                    auto* ul = static_cast<MD_BLOCK_UL_DETAIL*>(detail);
                    lists_.push_back({false, ul->is_tight != 0, 1});
                } else {
                    auto* ol = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
                    // Numbering follows the source: a list that begins with "3." counts on from 3.
                    lists_.push_back({true, ol->is_tight != 0, ol->start});
                }
                break;
            }
            case MD_BLOCK_LI: {
                flushInline();
                List& list = lists_.back();
                // Loose items are set apart by one blank row. The flag that the previous item's
                // paragraph left is cleared afterwards, or the item's own first paragraph would
                // add a second blank between bullet and text.
                if (!list.tight && list.items > 0) blankRow();
                pendingBlank_ = false;
                ++list.items;
                std::string bullet = list.ordered ? std::to_string(list.next++) + ". " : "\xe2\x80\xa2 ";  // •
                auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
                if (li && li->is_task) bullet += li->task_mark == ' ' ? "[ ] " : "[\xe2\x9c\x93] ";  // ✓
                // The indent is measured in columns, not bytes: "• " is 4 bytes but needs 2
                // spaces, and "10. " needs 4.
                containers_.push_back({bullet, std::string(displayWidth(bullet), ' ')});
                break;
            }
            case MD_BLOCK_HR:
                startBlock();
                // A rule has no content, so its row is complete on entry and leaveBlock has
                // nothing to do for it.
                emitRow(kRule.apply("--------"));
                pendingBlank_ = true;
                break;
            case MD_BLOCK_H:
                startBlock();
                headingLevel_ = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
                break;
            case MD_BLOCK_CODE:
            case MD_BLOCK_HTML:
                startBlock();
                // From here until flushVerbatim, text() appends to verbatimText_ untouched, which
                // keeps line ends and runs of blanks.
                verbatim_ = true;
                verbatimText_.clear();
                verbatimStyle_ = type == MD_BLOCK_CODE ? kCodeBlock : TextStyle{};
                break;
            case MD_BLOCK_P:
                startBlock();
                break;
            case MD_BLOCK_TABLE:
                startBlock();
                // Cells are only stored while the table is open; column widths need every row, so
                // layout waits for the end of the table.
                table_.clear();
                headerRows_ = 0;
                break;
            case MD_BLOCK_THEAD:
                inHead_ = true;
                break;
            case MD_BLOCK_TBODY:
                break;
            case MD_BLOCK_TR:
                table_.emplace_back();
                if (inHead_) ++headerRows_;
                break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                inline_.clear();
                break;
        }
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type) {
        switch (type) {
            case MD_BLOCK_DOC:
                flushInline();
                break;
            case MD_BLOCK_QUOTE:
                // Flush before the pop, so the last rows still get this quote's bar; list items
                // below keep the same order.
                flushInline();
                containers_.pop_back();
                pendingBlank_ = true;
                break;
            case MD_BLOCK_UL:
            case MD_BLOCK_OL:
                flushInline();
                lists_.pop_back();
                // Only the outermost list asks for a blank row after it. After a nested one the
                // parent's next item follows directly.
                pendingBlank_ = lists_.empty();
                break;
            case MD_BLOCK_LI:
                flushInline();
                containers_.pop_back();
                break;
            case MD_BLOCK_HR:
                break;
            case MD_BLOCK_H:
                flushHeading();
                pendingBlank_ = true;
                break;
            case MD_BLOCK_CODE:
            case MD_BLOCK_HTML:
                flushVerbatim();
                pendingBlank_ = true;
                break;
            case MD_BLOCK_P:
                flushInline();
                pendingBlank_ = true;
                break;
            case MD_BLOCK_TABLE:
                flushTable();
                pendingBlank_ = true;
                break;
            case MD_BLOCK_THEAD:
                inHead_ = false;
                break;
            case MD_BLOCK_TBODY:
            case MD_BLOCK_TR:
                break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD: {
                std::string cell;
                // Cells are reduced to plain text: span styles are dropped and a hard break
                // becomes a blank, so a cell stays on one row.
                for (const Span& span : inline_) cell += span.lineBreak ? " " : span.text;
                inline_.clear();
                if (!table_.empty()) table_.back().push_back(std::move(cell));
                break;
            }
        }
        return 0;
    }

    int enterSpan(MD_SPANTYPE type, void* detail) {
        // Starts from a copy of the enclosing style, so nested spans add up: emphasis inside
        // strong text is both bold and italic. leaveSpan pops the copy and the outer style applies
        // again.
        TextStyle style = styles_.empty() ? TextStyle{} : styles_.back();
        switch (type) {
            case MD_SPAN_EM:
                style.italic = true;
                break;
            case MD_SPAN_STRONG:
                style.bold = true;
                break;
            case MD_SPAN_DEL:
                style.crossedOut = true;
                break;
            case MD_SPAN_U:
                style.underline = true;
                break;
            case MD_SPAN_CODE:
                style.foreground = kCodeSpan.foreground;
                style.background = kCodeSpan.background;
                break;
            case MD_SPAN_A:
                // Remembers where the link text starts in inline_, so that leaveSpan can put the
                // text together and compare it with the target.
                links_.push_back({attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href), inline_.size()});
                style.foreground = "35";
                break;
            case MD_SPAN_IMG:
                links_.push_back({attributeText(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src), inline_.size()});
                // Pushed after the start index was taken, so the label counts as shown text. An
                // image with text "a.png" and source "a.png" therefore compares as "Image: a.png"
                // and still gets its address.
                inline_.push_back({"Image: ", style});
                style.faint = true;
                break;
            default:
                break;
        }
        styles_.push_back(style);
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type) {
        // Relies on md4c pairing each leave with an enter; styles_ must not be empty here.
        styles_.pop_back();
        if ((type == MD_SPAN_A || type == MD_SPAN_IMG) && !links_.empty()) {
            auto [url, start] = links_.back();
            links_.pop_back();
            std::string shown;
            for (size_t i = start; i < inline_.size(); ++i) shown += inline_[i].text;
            // An autolink shows its address once.
            if (!url.empty() && shown != url) {
                // "[a](b)" becomes "a b", "[b](b)" just "b". The separate unstyled blank keeps the
                // underline off the gap and lets the address wrap as a word of its own.
                inline_.push_back({" ", {}});
                inline_.push_back({url, kLinkUrl});
            }
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, std::string_view text) {
        if (verbatim_) {
            verbatimText_.append(text);
            return 0;
        }
        const TextStyle style = styles_.empty() ? TextStyle{} : styles_.back();
        switch (type) {
            case MD_TEXT_BR:
                inline_.push_back({"", style, true});
                break;
            case MD_TEXT_SOFTBR:
                // A line end in the source is just a blank, so paragraphs are refilled to the
                // terminal's width.
                inline_.push_back({" ", style});
                break;
            case MD_TEXT_ENTITY:
                inline_.push_back({decodeEntity(text), style});
                break;
            case MD_TEXT_NULLCHAR:
                // A NUL in the source is shown as U+FFFD, the replacement character.
                inline_.push_back({"\xef\xbf\xbd", style});
                break;
            default:
                inline_.push_back({std::string(text), style});
                break;
        }
        return 0;
    }

    // Rows are joined without a final line end; a document with no rows gives an empty string.
    std::string result() const {
        std::string out;
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (i > 0) out += '\n';
            out += rows_[i];
        }
        return out;
    }

private:
    // The prefix of the next row: each container's first prefix once, then
    // its continuation.
    std::string takePrefix() {
        std::string prefix(kMargin);
        for (Container& container : containers_) {
            // An item inside a quote starts its first row with "│ • " after the margin and later
            // rows with "│ " and two spaces.
            prefix += container.used ? container.rest : container.first;
            container.used = true;
        }
        return prefix;
    }

    // Makes the same choice between first and rest as takePrefix but leaves used alone, so
    // measuring does not consume a bullet. The two must change together.
    size_t prefixWidth() const {
        size_t columns = kMargin.size();
        for (const Container& container : containers_)
            columns += displayWidth(container.used ? container.rest : container.first);
        return columns;
    }

    size_t textWidth() const {
        size_t used = prefixWidth();
        // At width 40 inside one quote the prefix takes 4 columns and 36 remain. Deep nesting in a
        // narrow terminal falls back to 1, which keeps the wrapping code from meeting a width of
        // 0.
        return width_ > used + 1 ? width_ - used : 1;
    }

    void emitRow(const std::string& content) { rows_.push_back(takePrefix() + content); }

    // An empty row inside the containers: quote bars continue, bullets do not
    // count as used.
    void blankRow() {
        // No blank row at the very top.
        if (rows_.empty()) return;
        std::string row(kMargin);
        for (const Container& container : containers_) row += container.rest;
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows_.push_back(std::move(row));
    }

    void startBlock() {
        // Text still waiting belongs above the blank row, so it is flushed first.
        flushInline();
        if (pendingBlank_) blankRow();
        pendingBlank_ = false;
    }

    // The collected spans as words, filled into rows of the text width.
    void flushInline() {
        // Needed because wrapSpans returns one empty row even for no spans, which would print a
        // bare prefix and use up a bullet.
        if (inline_.empty()) return;
        // One width serves all the rows, although the first may carry a bullet and the others its
        // indent.
        std::vector<std::vector<Span>> rows = wrapSpans(inline_, textWidth());
        inline_.clear();
        for (const std::vector<Span>& row : rows) {
            std::string content;
            for (const Span& span : row) content += span.style.apply(span.text);
            emitRow(content);
        }
    }

    void flushHeading() {
        std::string plain;
        // A heading is drawn in a single style, so styles inside it are dropped.
        for (const Span& span : inline_) plain += span.lineBreak ? " " : span.text;
        inline_.clear();
        if (headingLevel_ == 1) {
            // Two columns are kept for the blanks that pad the band on each side: with 20 columns
            // the text wraps at 18.
            for (const std::string& row : wrapText(plain, textWidth() > 2 ? textWidth() - 2 : 1))
                emitRow(kHeading1.apply(" " + row + " "));
            return;
        }
        // Deeper levels keep their marks, "## Title" for level 2, and the marks count toward the
        // wrap width.
        std::string marks(headingLevel_, '#');
        for (const std::string& row : wrapText(marks + " " + plain, textWidth())) emitRow(kHeading.apply(row));
    }

    void flushVerbatim() {
        verbatim_ = false;
        std::string_view text = verbatimText_;
        while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        // Room after the two-column indent that each row of the block gets.
        const size_t room = textWidth() > 2 ? textWidth() - 2 : 1;
        // Goes on until no line end is left, so "a", an empty line and "b" give three rows and an
        // empty block gives one.
        for (size_t start = 0;;) {
            size_t end = text.find('\n', start);
            std::string_view line = text.substr(start, end == text.npos ? text.npos : end - start);
            // Long code lines are cut, not wrapped, which keeps the block's own line structure.
            emitRow("  " + verbatimStyle_.apply(cutToWidth(line, room)));
            if (end == text.npos) break;
            start = end + 1;
        }
    }

    void flushTable() {
        size_t columns = 0;
        // Rows may differ in length; the longest sets the number of columns.
        for (const auto& row : table_) columns = std::max(columns, row.size());
        if (columns == 0) return;
        std::vector<size_t> widths(columns, 0);
        for (const auto& row : table_)
            for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], displayWidth(row[c]));
        // Columns share the row evenly when they do not fit.
        const size_t separators = 3 * (columns - 1);
        // Each separator takes 3 columns. Three table columns in 36 leave 30. If there is not even
        // room for the separators, each column gets 1.
        const size_t room = textWidth() > separators ? textWidth() - separators : columns;
        size_t total = 0;
        for (size_t w : widths) total += w;
        if (total > room) {
            // Natural widths 5, 20 and 25 make 50, over a room of 30, so the share is 10 and the
            // widths become 5, 10 and 10. What the narrow column leaves over is not handed out.
            const size_t share = std::max<size_t>(room / columns, 1);
            for (size_t& w : widths) w = std::min(w, share);
        }
        auto rowText = [&](const std::vector<std::string>& row, bool header) {
            std::string out;
            for (size_t c = 0; c < columns; ++c) {
                if (c > 0) out += " \xe2\x94\x82 ";  // │
                // A row shorter than the table gets empty cells in the missing places.
                std::string cell = fitToWidth(c < row.size() ? row[c] : "", widths[c]);
                out += header ? kTableHeader.apply(cell) : cell;
            }
            while (!out.empty() && out.back() == ' ') out.pop_back();
            return out;
        };
        for (size_t r = 0; r < table_.size(); ++r) {
            emitRow(rowText(table_[r], r < headerRows_));
            // The rule goes under the last header row; with no header rows the condition is never
            // true.
            if (r + 1 == headerRows_) {
                std::string rule;
                for (size_t c = 0; c < columns; ++c) {
                    // The joint is 3 columns wide like the separator in rowText, so the crossings
                    // line up with the bars.
                    if (c > 0) rule += "\xe2\x94\x80\xe2\x94\xbc\xe2\x94\x80";  // ─┼─
                    for (size_t k = 0; k < widths[c]; ++k) rule += "\xe2\x94\x80";
                }
                emitRow(kRule.apply(rule));
            }
        }
        table_.clear();
    }

    // Words are runs between blanks, made of pieces that keep their styles;
    // rows are filled greedily, a word wider than a row is broken between
    // characters, and a hard break ends the row.
    static std::vector<std::vector<Span>> wrapSpans(const std::vector<Span>& spans, size_t width) {
        std::vector<std::vector<Span>> rows(1);
        size_t rowWidth = 0;
        std::vector<Span> word;
        size_t wordWidth = 0;
        // A blank is noted here and written only when another word joins the same row, so runs of
        // blanks shrink to one and a wrapped row does not end in one.
        bool blankBefore = false;

        // Pieces in the same style are merged, so text placed character by character does not get
        // escape sequences around each one.
        auto place = [&](std::vector<Span>& row, const Span& piece) {
            if (!row.empty() && row.back().style == piece.style)
                row.back().text += piece.text;
            else
                row.push_back(piece);
        };
        auto endWord = [&] {
            if (word.empty()) return;
            // At width 10 "hello" and "world" need 5 + 1 + 5 = 11 columns, so the second word
            // opens a new row; at width 11 both fit.
            if (rowWidth > 0 && rowWidth + (blankBefore ? 1 : 0) + wordWidth > width) {
                rows.emplace_back();
                rowWidth = 0;
            } else if (rowWidth > 0 && blankBefore) {
                // The blank between words has no style, so an underline or background does not run
                // across it.
                place(rows.back(), {" ", {}});
                rowWidth += 1;
            }
            for (const Span& piece : word) {
                for (size_t i = 0; i < piece.text.size();) {
                    char32_t cp = 0;
                    size_t length = support::decodeUtf8(piece.text, i, cp);
                    size_t columns = length == 0 ? 1 : size_t(codePointWidth(cp));
                    // A byte that does not decode is taken alone as one column, so the loop moves
                    // on and the byte is kept.
                    if (length == 0) length = 1;
                    // Reached in mid-word only when the word is wider than a whole row. The
                    // rowWidth test avoids an empty row when a two-column character meets a width
                    // of 1.
                    if (rowWidth + columns > width && rowWidth > 0) {
                        rows.emplace_back();
                        rowWidth = 0;
                    }
                    place(rows.back(), {piece.text.substr(i, length), piece.style});
                    rowWidth += columns;
                    i += length;
                }
            }
            word.clear();
            wordWidth = 0;
            blankBefore = false;
        };

        for (const Span& span : spans) {
            if (span.lineBreak) {
                endWord();
                // Opens a row even if the current one is empty, so two hard breaks in a row leave
                // an empty row between them.
                rows.emplace_back();
                rowWidth = 0;
                blankBefore = false;
                continue;
            }
            for (size_t i = 0; i < span.text.size();) {
                // Words end at blanks and not at span ends: "**a**b" is gathered as one word of
                // two pieces and is not split between them.
                size_t blank = span.text.find(' ', i);
                std::string_view piece = std::string_view(span.text).substr(i, blank == std::string::npos ? std::string::npos : blank - i);
                if (!piece.empty()) {
                    word.push_back({std::string(piece), span.style});
                    wordWidth += displayWidth(piece);
                }
                if (blank == std::string::npos) break;
                endWord();
                // Set after endWord, which reads the flag for the word just finished and then
                // clears it. Blanks at the start of a row are dropped.
                if (rowWidth > 0) blankBefore = true;
                i = blank + 1;
            }
        }
        // The last word has no blank behind it to end it.
        endWord();
        return rows;
    }

    // The full row width, margin and container prefixes included.
    size_t width_;
    std::vector<std::string> rows_;
    std::vector<Container> containers_;
    std::vector<List> lists_;
    // Spans of the leaf block or table cell now open; emptied by whichever flush or cell end takes
    // them.
    std::vector<Span> inline_;
    std::vector<TextStyle> styles_;
    std::vector<std::pair<std::string, size_t>> links_;  // target, first span of the link text
    bool pendingBlank_ = false;
    unsigned headingLevel_ = 0;
    bool verbatim_ = false;
    std::string verbatimText_;
    TextStyle verbatimStyle_;
    std::vector<std::vector<std::string>> table_;
    size_t headerRows_ = 0;
    bool inHead_ = false;
};

// md4c is loaded on the first render, not with the process: few programs
// render Markdown, and every start-up would pay for mapping it.
#define MORLAC_MD4C_FUNCTIONS(X) X(md_parse)
MORLAC_LIBRARY_TABLE(LibMd4c, MORLAC_MD4C_FUNCTIONS)

const LibMd4c* md4c() {
    // The static is set once, so a failed load is remembered too and later renders do not try
    // again.
    static const LibMd4c* const api = support::loadSharedLibrary<LibMd4c>("libmd4c.so.0", resolveLibMd4c);
    return api;
}

}  // namespace

// Gives nothing when the text is too long, the library cannot be loaded or the parse fails, so a
// caller needs its own way to show the raw text.
std::optional<std::string> renderMarkdown(std::string_view text, size_t width) {
    Renderer renderer(width);
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_DIALECT_GITHUB;
    // The callbacks capture nothing, which lets them convert to the plain function pointers md4c
    // takes; the renderer reaches them through the user data pointer instead.
    parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
        return static_cast<Renderer*>(self)->enterBlock(type, detail);
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) { return static_cast<Renderer*>(self)->leaveBlock(type); };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
        return static_cast<Renderer*>(self)->enterSpan(type, detail);
    };
    parser.leave_span = [](MD_SPANTYPE type, void*, void* self) { return static_cast<Renderer*>(self)->leaveSpan(type); };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size, void* self) {
        return static_cast<Renderer*>(self)->text(type, std::string_view(data, size));
    };
    // md4c takes a 32-bit size, so a longer text would be cut short by the cast below.
    if (text.size() > UINT32_MAX) return std::nullopt;
    const LibMd4c* api = md4c();
    // A failed parse drops the rows already laid out; no partial rendering is returned.
    if (!api || api->md_parse(text.data(), MD_SIZE(text.size()), &parser, &renderer) != 0) return std::nullopt;
    return renderer.result();
}

}  // namespace morlac::ui
