// The forms toolkit: key decoding, the four field kinds with the standard
// theme, and the inline run loop that redraws a form in place.
#include "ui/forms.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "support/utf8.h"
#include "ui/styles.h"
#include "ui/terminal.h"
#include "ui/text_layout.h"

namespace morlac::ui {

namespace {

// --- the standard theme ------------------------------------------------------

constexpr TextStyle kTitle{.bold = true, .foreground = "99"};
constexpr TextStyle kTitleBlurred{.bold = true, .foreground = "245"};
constexpr TextStyle kDescription{.foreground = "243"};
constexpr TextStyle kPrompt{.foreground = "212"};
constexpr TextStyle kCursor{.reverse = true};
constexpr TextStyle kSelected{.foreground = "212"};
constexpr TextStyle kButtonFocused{.bold = true, .foreground = "0", .background = "212"};
constexpr TextStyle kButtonBlurred{.foreground = "252", .background = "237"};
constexpr TextStyle kHelp{.foreground = "241"};
constexpr TextStyle kBar{.foreground = "238"};
constexpr TextStyle kSummaryTitle{.foreground = "245"};

// The bar and its blank take two columns, the same as the two blanks that frame puts before an
// unfocused field, so text does not shift when the focus moves; innerWidth subtracts these two
// columns.
constexpr std::string_view kBarFocused = "\xe2\x94\x83 ";  // ┃
constexpr std::string_view kHelpSeparator = " \xe2\x80\xa2 ";  // •

// Columns a field's text may use: the width less the bar.
size_t innerWidth(size_t width) { return width > 4 ? width - 2 : 2; }

// Title and answer are cut together as one row, so a long answer is shortened and does not spill
// onto a second line.
std::string summaryRow(std::string_view title, std::string_view answer, size_t width) {
    return cutToWidth(kSummaryTitle.apply(std::string(title) + ":") + " " + std::string(answer), width);
}

std::string helpEntry(std::string_view key, std::string_view text) {
    return std::string(key) + " " + std::string(text);
}

std::string joinHelp(std::initializer_list<std::string> entries) {
    std::string out;
    for (const std::string& entry : entries) {
        if (!out.empty()) out.append(kHelpSeparator);
        out.append(entry);
    }
    return out;
}

// Enter and Tab move on to the next field (from the last one they submit),
// Shift-Tab back to the one before.
std::optional<Field::Outcome> moveKey(const Key& key) {
    // An empty result means the key is no movement key and the field has to deal with it itself.
    // In runForm, Next on the last field submits the form.
    switch (key.kind) {
        case Key::Kind::Enter:
        case Key::Kind::Tab:
            return Field::Outcome::Next;
        case Key::Kind::BackTab:
            return Field::Outcome::Previous;
        default:
            return std::nullopt;
    }
}

// --- text input -----------------------------------------------------------------

class TextInput final : public Field {
public:
    // Keeps a reference to the caller's string, which must outlive the field. The cursor starts
    // behind the last character; its initializer reads text_, so text_ has to stay declared before
    // cursor_.
    TextInput(std::string title, std::string& value, bool password)
        : title_(std::move(title)), value_(value), password_(password), text_(toCodePoints(value)), cursor_(text_.size()) {}

    // Editing works on code points, so one Backspace removes a whole accented letter and not one
    // byte of it. The invariant is 0 <= cursor_ <= text_.size().
    Outcome handle(const Key& key, const KeyMap&) override {
        if (std::optional<Outcome> move = moveKey(key)) return *move;
        switch (key.kind) {
            case Key::Kind::Down:
                return Outcome::Next;
            case Key::Kind::Up:
                return Outcome::Previous;
            case Key::Kind::Char:
                text_.insert(text_.begin() + ptrdiff_t(cursor_), key.ch);
                ++cursor_;
                break;
            case Key::Kind::Backspace:
                // The cursor steps back first and then the character now under it goes: "abc" with
                // the cursor at 2 loses the "b" and leaves "ac" with the cursor at 1.
                if (cursor_ > 0) text_.erase(--cursor_, 1);
                break;
            case Key::Kind::Delete:
                if (cursor_ < text_.size()) text_.erase(cursor_, 1);
                break;
            case Key::Kind::Left:
                if (cursor_ > 0) --cursor_;
                break;
            case Key::Kind::Right:
                if (cursor_ < text_.size()) ++cursor_;
                break;
            case Key::Kind::Home:
                cursor_ = 0;
                break;
            case Key::Kind::End:
                cursor_ = text_.size();
                break;
            case Key::Kind::Control:
                // Ctrl-A and Ctrl-E jump to the ends, Ctrl-K erases from the cursor on, and Ctrl-U
                // erases what lies before it. For Ctrl-U the exchange hands the old cursor over as
                // the count while setting it to 0: "abcd" with the cursor at 3 becomes "d" with
                // the cursor at 0.
                if (key.ch == 'a') cursor_ = 0;
                else if (key.ch == 'e') cursor_ = text_.size();
                else if (key.ch == 'k') text_.erase(cursor_);
                else if (key.ch == 'u') text_.erase(0, std::exchange(cursor_, 0));
                break;
            default:
                break;
        }
        // The caller's string follows the editing key by key, so it also holds the edits of a form
        // that is aborted later; the status of runForm tells the two cases apart.
        value_ = fromCodePoints(text_);
        return Outcome::Stay;
    }

    // Builds two rows, the title and the input line. The line consists of the prompt, the text
    // between the scroll start and the cursor, the cursor cell and the rest, which the final cut
    // trims at the right edge.
    std::vector<std::string> view(bool focused, size_t width, size_t) const override {
        const size_t inner = innerWidth(width);
        std::vector<std::string> rows;
        rows.push_back(cutToWidth((focused ? kTitle : kTitleBlurred).apply(title_), inner));
        // The text scrolls sideways so the cursor stays in view.
        const size_t room = inner > 3 ? inner - 3 : 1;
        // A masked text has one asterisk per code point, so cursor_ is a valid index into it just
        // as it is into text_.
        std::u32string shown = visible();
        size_t first = 0;
        auto columnsBefore = [&](size_t from) {
            size_t columns = 0;
            // A negative width counts as 0; converted to size_t as it is, it would become a huge
            // number and scroll the whole text away.
            for (size_t i = from; i < cursor_; ++i) columns += size_t(std::max(codePointWidth(shown[i]), 0));
            return columns;
        };
        while (first < cursor_ && columnsBefore(first) >= room) ++first;
        // With a width of 23, inner is 21 and room is 18, so at most 17 columns precede the
        // cursor. Prompt (2), text (17) and a double-width character under the cursor (2) then
        // fill the 21 columns exactly.
        std::string line = kPrompt.apply("> ");
        line += fromCodePoints(std::u32string_view(shown).substr(first, cursor_ - first));
        if (focused) {
            // Behind the last character there is nothing to reverse, so a blank stands in as the
            // cursor cell.
            std::string under = cursor_ < shown.size() ? fromCodePoints(shown.substr(cursor_, 1)) : " ";
            line += kCursor.apply(under);
            if (cursor_ < shown.size()) line += fromCodePoints(std::u32string_view(shown).substr(cursor_ + 1));
        } else {
            // Without the focus no cursor cell is drawn, but the scroll position still applies, so
            // the same stretch of text stays in view.
            line += fromCodePoints(std::u32string_view(shown).substr(cursor_));
        }
        rows.push_back(cutToWidth(line, inner));
        return rows;
    }

    std::string help(const KeyMap&) const override {
        return joinHelp({helpEntry("enter", "confirmar"), helpEntry("esc", "cancelar")});
    }

    std::vector<std::string> summary(size_t width) const override {
        // Goes through visible(), so a password appears as asterisks in the summary that remains
        // on the screen.
        return {summaryRow(title_, fromCodePoints(visible()), width)};
    }

private:
    std::u32string visible() const { return password_ ? std::u32string(text_.size(), U'*') : text_; }

    std::string title_;
    std::string& value_;
    bool password_;
    std::u32string text_;
    size_t cursor_;
};

// --- confirm ----------------------------------------------------------------

class Confirm final : public Field {
public:
    Confirm(std::string title, std::string description, bool& value, std::string affirmative, std::string negative)
        : title_(std::move(title)),
          description_(std::move(description)),
          value_(value),
          affirmative_(std::move(affirmative)),
          negative_(std::move(negative)) {}

    // The accept and reject keys answer and move on in one stroke, while the arrows, "h" and "l"
    // just flip the choice and wait for Enter. The key map is asked first, so a letter bound there
    // wins over its use as a toggle.
    Outcome handle(const Key& key, const KeyMap& keys) override {
        if (keys.accept.matches(key)) {
            value_ = true;
            return Outcome::Next;
        }
        if (keys.reject.matches(key)) {
            value_ = false;
            return Outcome::Next;
        }
        if (std::optional<Outcome> move = moveKey(key)) return *move;
        switch (key.kind) {
            case Key::Kind::Left:
            case Key::Kind::Right:
                // With two buttons both arrows do the same: Left on the left button also goes to
                // the other one.
                value_ = !value_;
                break;
            case Key::Kind::Char:
                if (key.ch == 'h' || key.ch == 'l') value_ = !value_;
                break;
            default:
                break;
        }
        return Outcome::Stay;
    }

    std::vector<std::string> view(bool focused, size_t width, size_t) const override {
        const size_t inner = innerWidth(width);
        std::vector<std::string> rows;
        rows.push_back(cutToWidth((focused ? kTitle : kTitleBlurred).apply(title_), inner));
        for (const std::string& row : wrapText(description_, inner)) rows.push_back(kDescription.apply(row));
        rows.emplace_back();
        std::string yes = " " + affirmative_ + " ";
        std::string no = " " + negative_ + " ";
        // The highlight follows value_ and not the focus, so the current choice remains visible
        // while another field is being edited.
        rows.push_back(cutToWidth((value_ ? kButtonFocused : kButtonBlurred).apply(yes) + "  " +
                                      (value_ ? kButtonBlurred : kButtonFocused).apply(no),
                                  inner));
        return rows;
    }

    std::string help(const KeyMap& keys) const override {
        return joinHelp({helpEntry("\xe2\x86\x90/\xe2\x86\x92", "alternar"), helpEntry("enter", "confirmar"),
                         helpEntry(keys.accept.helpKey, keys.accept.helpText),
                         helpEntry(keys.reject.helpKey, keys.reject.helpText)});
    }

    std::vector<std::string> summary(size_t width) const override {
        // The description joins the title here because the summary has a single row for question
        // and answer.
        std::string question = description_.empty() ? title_ : title_ + " \xe2\x80\x94 " + description_;
        return {summaryRow(question, value_ ? affirmative_ : negative_, width)};
    }

private:
    std::string title_;
    std::string description_;
    bool& value_;
    std::string affirmative_;
    std::string negative_;
};

// --- select list ----------------------------------------------------------------

class SelectList final : public Field {
public:
    // Places the cursor on the option that holds the caller's value; among options with equal
    // values the last one wins, as the loop does not stop at a match.
    SelectList(std::string title, std::vector<Option> options, int64_t& value)
        : title_(std::move(title)), options_(std::move(options)), value_(value) {
        for (size_t i = 0; i < options_.size(); ++i)
            if (options_[i].value == value_) cursor_ = i;
        // Brings the caller's variable in line with the cursor at once: with options 10, 20 and 30
        // and an initial 99, the cursor stays at 0 and the variable becomes 10 before any key is
        // read.
        store();
    }

    Outcome handle(const Key& key, const KeyMap&) override {
        const size_t count = options_.size();
        // A page is the number of options the last view had room for. runForm draws before it
        // reads a key, so the figure belongs to the frame the user is looking at.
        const size_t page = std::max<size_t>(lastWindow_, 1);
        if (std::optional<Outcome> move = moveKey(key)) return *move;
        switch (key.kind) {
            case Key::Kind::Up:
                if (cursor_ > 0) --cursor_;
                break;
            case Key::Kind::Down:
                // Written as cursor_ + 1 < count because count - 1 would wrap around for an empty
                // list.
                if (cursor_ + 1 < count) ++cursor_;
                break;
            case Key::Kind::Home:
                cursor_ = 0;
                break;
            case Key::Kind::End:
                cursor_ = count > 0 ? count - 1 : 0;
                break;
            case Key::Kind::PageUp:
                // Compares before subtracting, since the index is unsigned: from 3 with a page of
                // 5 the cursor goes to 0.
                cursor_ = cursor_ > page ? cursor_ - page : 0;
                break;
            case Key::Kind::PageDown:
                // Stops at the last option: with 12 options and a page of 5, the cursor goes from
                // 9 to 11.
                cursor_ = std::min(cursor_ + page, count > 0 ? count - 1 : 0);
                break;
            case Key::Kind::Char:
                if (key.ch == 'k' && cursor_ > 0) --cursor_;
                if (key.ch == 'j' && cursor_ + 1 < count) ++cursor_;
                break;
            default:
                break;
        }
        store();
        return Outcome::Stay;
    }

    std::vector<std::string> view(bool focused, size_t width, size_t rowLimit) const override {
        const size_t inner = innerWidth(width);
        std::vector<std::string> rows;
        rows.push_back(cutToWidth((focused ? kTitle : kTitleBlurred).apply(title_), inner));
        // The options in view: a window that keeps the cursor inside.
        const size_t window = std::max<size_t>(rowLimit > 1 ? rowLimit - 1 : 1, 1);
        // Remembered for the paging in handle, which is not told the height of the screen.
        lastWindow_ = window;
        // Scrolls just as far as needed to bring the cursor back into the window. With a window of
        // 5, offset 0 and the cursor at 7, the offset becomes 3 and options 3 to 7 show.
        if (cursor_ < offset_) offset_ = cursor_;
        if (cursor_ >= offset_ + window) offset_ = cursor_ + 1 - window;
        for (size_t i = offset_; i < options_.size() && i < offset_ + window; ++i) {
            const bool current = i == cursor_;
            // Two columns are held back for the marker "> " or the blanks in its place, so the
            // labels stay aligned as the cursor moves.
            std::string label = cutToWidth(options_[i].label, inner > 2 ? inner - 2 : 0);
            rows.push_back(current && focused ? kSelected.apply("> " + label) : "  " + label);
        }
        return rows;
    }

    std::string help(const KeyMap&) const override {
        return joinHelp({helpEntry("\xe2\x86\x91/\xe2\x86\x93", "mover"), helpEntry("enter", "escolher"),
                         helpEntry("esc", "cancelar")});
    }

    std::vector<std::string> summary(size_t width) const override {
        return {summaryRow(title_, options_.empty() ? "" : options_[cursor_].label, width)};
    }

private:
    void store() {
        // An empty list has no option to read, so the caller's variable then keeps the value it
        // came with.
        if (!options_.empty()) value_ = options_[cursor_].value;
    }

    std::string title_;
    std::vector<Option> options_;
    int64_t& value_;
    size_t cursor_ = 0;
    // The scroll state is mutable because it is settled while drawing, in the const view, where
    // the room for the rows is known.
    mutable size_t offset_ = 0;
    mutable size_t lastWindow_ = 1;
};

// --- note -------------------------------------------------------------------------

class Note final : public Field {
public:
    Note(std::string title, std::string description, std::string button)
        : title_(std::move(title)), description_(std::move(description)), button_(std::move(button)) {}

    Outcome handle(const Key& key, const KeyMap&) override {
        if (std::optional<Outcome> move = moveKey(key)) return *move;
        // Space presses the button as well as Enter; other characters leave the note open.
        return key.kind == Key::Kind::Char && key.ch == ' ' ? Outcome::Next : Outcome::Stay;
    }

    std::vector<std::string> view(bool focused, size_t width, size_t rowLimit) const override {
        const size_t inner = innerWidth(width);
        std::vector<std::string> rows;
        rows.push_back(cutToWidth((focused ? kTitle : kTitleBlurred).apply(title_), inner));
        std::vector<std::string> text = wrapText(description_, inner);
        // A text taller than the room keeps its head and the button.
        const size_t room = rowLimit > 3 ? rowLimit - 3 : 1;
        if (text.size() > room) {
            // Three rows are set aside for the title, the blank row and the button: a limit of 21
            // leaves 18 for the text, so a text of 30 rows keeps its first 18. The room is at
            // least 1, so back() has a row to mark with the ellipsis.
            text.resize(room);
            text.back() = fitToWidth(text.back() + " \xe2\x80\xa6", inner);
        }
        for (const std::string& row : text) rows.push_back(row);
        rows.emplace_back();
        rows.push_back((focused ? kButtonFocused : kButtonBlurred).apply(" " + button_ + " "));
        return rows;
    }

    std::string help(const KeyMap&) const override { return helpEntry("enter", button_); }

    // Unlike the view, this prints the whole text: it is written once and not redrawn, so it may
    // be taller than the screen.
    std::vector<std::string> summary(size_t width) const override {
        std::vector<std::string> rows{cutToWidth(kSummaryTitle.apply(title_), width)};
        for (const std::string& row : wrapText(description_, width)) rows.push_back(row);
        return rows;
    }

private:
    std::string title_;
    std::string description_;
    std::string button_;
};

// --- drawing ---------------------------------------------------------------------

// Redraws a block of rows in place: back to the first row of the previous
// block, erase to the end of the screen, write the new one.
class InlineCanvas {
public:
    // Erasing and redrawing go out as one string. No line break follows the last row:
    // eraseSequence relies on the terminal cursor still being on that row. The explicit "\r"
    // starts each further row at the left edge even if the terminal does not translate line feeds.
    void draw(const std::vector<std::string>& rows) {
        std::string out = eraseSequence();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) out += "\r\n";
            out += rows[i];
        }
        drawn_ = rows.size();
        term::writeOut(out);
    }
    // Leaves the terminal cursor where the block began; with the count reset, whatever is written
    // next takes the place of the block.
    void clear() {
        std::string out = eraseSequence();
        drawn_ = 0;
        term::writeOut(out);
    }

private:
    // For a block of 5 rows this returns to the left edge, moves up 4 and erases downwards. The
    // count is right only if no row wraps onto a second screen line, which is why the rows are cut
    // to the width beforehand.
    std::string eraseSequence() const {
        if (drawn_ == 0) return {};
        std::string out = "\r";
        // A single row needs no move, and the sequence must then be left out, as terminals
        // commonly take a count of 0 as 1.
        if (drawn_ > 1) out += "\033[" + std::to_string(drawn_ - 1) + "A";
        out += "\033[J";
        return out;
    }
    size_t drawn_ = 0;
};

// The rows of one frame: every field with a blank row between them, scrolled
// so the focused field is in view, and the help line last.
std::vector<std::string> frame(const std::vector<Field*>& fields, size_t focus, const KeyMap& keys) {
    // Asked anew for each frame, so a resized window takes effect at the next key. Output that is
    // no terminal falls back to the size of the input, then to 80 by 24.
    term::Size screen = term::size(STDOUT_FILENO).value_or(term::size(STDIN_FILENO).value_or(term::Size{80, 24}));
    // The last column is never written, so no row wraps by itself.
    const size_t width = size_t(std::max(screen.columns - 1, 10));
    // A screen of 24 rows gives a height of 23 and a room of 21. The minimum of 4 keeps the room
    // at 2 or more, so the subtraction below cannot wrap around.
    const size_t height = size_t(std::max(screen.rows - 1, 4));
    const size_t room = height - 2;  // the help line and the row above it

    std::vector<std::string> rows;
    // The focused field occupies the rows from focusFirst up to, but not including, focusLast.
    size_t focusFirst = 0, focusLast = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) rows.emplace_back();
        const bool focused = i == focus;
        if (focused) focusFirst = rows.size();
        for (std::string& row : fields[i]->view(focused, width, room))
            rows.push_back(focused ? kBar.apply(std::string(kBarFocused)) + row : "  " + row);
        if (focused) focusLast = rows.size();
    }
    if (rows.size() > room) {
        // Drops as many rows at the top as it takes for the focused field to end on the last free
        // row: with a room of 21 and the field in rows 18 to 29, focusLast is 30 and the first 9
        // rows go.
        size_t first = focusLast > room ? focusLast - room : 0;
        // A focused field taller than the room keeps its title rather than its end: with the field
        // in rows 5 to 29, first drops from 9 to 5.
        first = std::min(first, focusFirst);
        rows.erase(rows.begin(), rows.begin() + ptrdiff_t(first));
        if (rows.size() > room) rows.resize(room);
    }
    // This blank row and the help line are the two rows left out of room above, so a frame never
    // exceeds height.
    rows.emplace_back();
    std::string help = fields[focus]->help(keys);
    if (fields.size() > 1)
        help += std::string(kHelpSeparator) + "tab/shift+tab " + "campos";
    rows.push_back(kHelp.apply(cutToWidth(help, width)));
    return rows;
}

}  // namespace

bool KeyBinding::matches(const Key& key) const {
    // The kind is tested too, because a Control key also carries a letter in ch and would
    // otherwise match the plain one.
    return key.kind == Key::Kind::Char && keys.find(key.ch) != std::u32string::npos;
}

const KeyMap& formKeyMap() {
    static const KeyMap map{
        {U"sS", "s", "Sim"},
        {U"nN", "n", "N\xc3\xa3o"},
    };
    return map;
}

// Turns the next input into one key, waiting until there is some. Input that ends, even in the
// middle of an escape sequence, is answered as EndOfInput, which runForm treats as cancelling.
Key readKey() {
    term::Input& in = term::input();
    std::optional<char32_t> cp = in.readCodePoint();
    if (!cp) return {Key::Kind::EndOfInput};
    switch (*cp) {
        // Enter may arrive as a carriage return or a line feed. These codes, like Tab and
        // Backspace, are also Ctrl-M, Ctrl-J, Ctrl-I and Ctrl-H, so those four do not come out as
        // Control keys.
        case 13:
        case 10:
            return {Key::Kind::Enter};
        case 9:
            return {Key::Kind::Tab};
        case 8:
        case 127:
            return {Key::Kind::Backspace};
        case 27:
            break;
        default:
            // Codes 1 to 26 are Ctrl-A to Ctrl-Z: 3 becomes 'a' + 3 - 1, which is 'c'.
            if (*cp >= 1 && *cp <= 26) return {Key::Kind::Control, char32_t('a' + *cp - 1)};
            if (*cp < 32) return {Key::Kind::Unknown};
            return {Key::Kind::Char, *cp};
    }
    // ESC: alone when nothing follows at once (a key sequence arrives whole).
    if (!in.pending(50)) return {Key::Kind::Escape};
    std::optional<char32_t> introducer = in.readCodePoint();
    if (!introducer) return {Key::Kind::EndOfInput};
    // ESC followed by some other character, as terminals send for Alt with a key, is used up
    // whole, so the letter does not end up in a text field.
    if (*introducer != '[' && *introducer != 'O') return {Key::Kind::Unknown};
    std::string parameters;
    for (;;) {
        std::optional<char32_t> next = in.readCodePoint();
        if (!next) return {Key::Kind::EndOfInput};
        // A character from 0x40 to 0x7E ends the sequence; what came before it was gathered in
        // parameters. Arrow keys ignore those parameters, so ESC [ 1 ; 5 C is still Right.
        if (*next >= 0x40 && *next <= 0x7E) {
            switch (*next) {
                case 'A': return {Key::Kind::Up};
                case 'B': return {Key::Kind::Down};
                case 'C': return {Key::Kind::Right};
                case 'D': return {Key::Kind::Left};
                case 'H': return {Key::Kind::Home};
                case 'F': return {Key::Kind::End};
                case 'Z': return {Key::Kind::BackTab};
                case '~': break;
                default: return {Key::Kind::Unknown};
            }
            // Modifiers after the semicolon are dropped: ESC [ 5 ; 2 ~ yields "5" and so PageUp.
            // Without a semicolon find gives npos and the whole text is taken.
            std::string_view number = std::string_view(parameters).substr(0, parameters.find(';'));
            if (number == "1" || number == "7") return {Key::Kind::Home};
            if (number == "4" || number == "8") return {Key::Kind::End};
            if (number == "3") return {Key::Kind::Delete};
            if (number == "5") return {Key::Kind::PageUp};
            if (number == "6") return {Key::Kind::PageDown};
            return {Key::Kind::Unknown};
        }
        // After "O" the key letter must follow directly. The limit on the parameters keeps a
        // stream without a final character from being collected endlessly.
        if (*introducer == 'O' || parameters.size() > 16) return {Key::Kind::Unknown};
        parameters += char(*next);
    }
}

std::unique_ptr<Field> textInput(std::string title, std::string& value, bool password) {
    return std::make_unique<TextInput>(std::move(title), value, password);
}

std::unique_ptr<Field> confirm(std::string title, std::string description, bool& value, std::string affirmative,
                               std::string negative) {
    return std::make_unique<Confirm>(std::move(title), std::move(description), value, std::move(affirmative),
                                     std::move(negative));
}

// The variable behind value must outlive the field, and with a non-empty list it is already
// overwritten when this returns, not just when the form is submitted.
std::unique_ptr<Field> selectList(std::string title, std::vector<Option> options, int64_t& value) {
    return std::make_unique<SelectList>(std::move(title), std::move(options), value);
}

std::unique_ptr<Field> note(std::string title, std::string description, std::string button) {
    return std::make_unique<Note>(std::move(title), std::move(description), std::move(button));
}

// Runs the fields until the last one is confirmed or the user cancels. The fields are borrowed and
// must live until this returns; they write to their callers' variables as keys arrive, so an error
// does not mean that the variables are unchanged.
support::Status runForm(const std::vector<Field*>& fields, const KeyMap& keys) {
    if (fields.empty()) return {};
    term::RawMode raw;
    if (!raw.active()) return support::Error("terminal unavailable");
    // The terminal's own cursor would sit at the end of the help line; the text field draws its
    // own cell instead.
    term::setCursorVisible(false);
    InlineCanvas canvas;
    size_t focus = 0;
    bool submitted = false;
    for (;;) {
        canvas.draw(frame(fields, focus, keys));
        Key key = readKey();
        // Tested before the field sees the key, so Escape, Ctrl-C and Ctrl-D cancel from whichever
        // field has the focus.
        const bool quit = key.kind == Key::Kind::EndOfInput || key.kind == Key::Kind::Escape ||
                          (key.kind == Key::Kind::Control && (key.ch == 'c' || key.ch == 'd'));
        if (quit) break;
        Field::Outcome outcome = fields[focus]->handle(key, keys);
        // Going back from the first field has no effect, and the form stays open.
        if (outcome == Field::Outcome::Previous && focus > 0) --focus;
        if (outcome == Field::Outcome::Next) {
            if (focus + 1 == fields.size()) {
                submitted = true;
                break;
            }
            ++focus;
        }
    }
    // The form goes away in both cases; after a submit the summaries are written in its place,
    // after a cancel nothing of it remains.
    canvas.clear();
    if (submitted) {
        term::Size screen = term::size(STDOUT_FILENO).value_or(term::Size{80, 24});
        const size_t width = size_t(std::max(screen.columns - 1, 10));
        std::string out;
        for (Field* field : fields)
            for (const std::string& row : field->summary(width)) out.append(row).append("\r\n");
        term::writeOut(out);
    }
    // Comes before both returns below, so a cancelled form does not leave the terminal without a
    // cursor.
    term::setCursorVisible(true);
    if (!submitted) return support::Error("form aborted");
    return {};
}

}  // namespace morlac::ui
