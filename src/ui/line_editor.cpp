// CONIN and the line editor it reads with: the raw-mode key table, the
// redraw, the plain path and the per-VM history.
#include "ui/line_editor.h"

#include <optional>

#include "support/text.h"
#include "support/utf8.h"
#include "ui/families.h"
#include "ui/terminal.h"
#include "ui/text_layout.h"
#include "vm/builtin.h"

namespace morlac::ui {

using runtime::Value;

namespace {

// A line from a pipe or file feeds the same history as an edited one, so switching between the two
// paths loses no entries.
Value readLinePlain(InputHistory& history) {
    bool ended = false;
    std::string text = term::input().readLine(&ended);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The end flag alone does not give Nil. Text that arrives together with the end of input is
    // still returned as a line, and a blank line gives "" so that a caller can tell it from the
    // end.
    if (ended && text.empty()) return Value();
    pushHistory(history, text);
    return runtime::newString(text);
}

// One raw-mode edit of a line. Nothing when raw mode cannot be had.
std::optional<Value> readLineRaw(InputHistory& history, std::string_view prompt) {
    // Held in an optional so that finish can end raw mode before the function returns. When raw
    // mode is refused nothing has been read yet, so readLine can still take the plain path.
    std::optional<term::RawMode> raw(std::in_place);
    if (!raw->active()) return std::nullopt;

    term::Input& in = term::input();
    // Code points, not bytes: cursor counts characters and an erase at it removes a whole one. The
    // text becomes UTF-8 for the screen, the history and the answer.
    std::u32string line;
    size_t cursor = 0;
    size_t position = history.lines.size();  // one past the newest entry
    // What was being typed when Up first left it; Down past the newest entry brings it back.
    std::u32string draft;

    // The whole row again in one write: back to column 0, erase, prompt and
    // line, then the cursor moved back onto the editing position.
    auto redraw = [&] {
        std::string out = "\r\033[K";
        out.append(prompt).append(fromCodePoints(line));
        // With "abcd" and cursor 1 this sends ESC [ 3 D. It is left out at the end of the line
        // because terminals take a count of 0 as 1.
        if (cursor < line.size()) out += "\033[" + std::to_string(line.size() - cursor) + "D";
        term::writeOut(out);
    };
    // Works on a copy: edits to a recalled line leave history.lines alone and are gone after the
    // next Up or Down.
    auto recall = [&](const std::u32string& text) {
        line = text;
        cursor = line.size();
        redraw();
    };
    // Raw mode ends first, so echo is written under the restored terminal settings. The keys that
    // must print while raw mode is on write their own line end and pass an empty echo.
    auto finish = [&](std::string_view echo, Value answer) {
        raw.reset();
        term::writeOut(echo);
        return answer;
    };

    for (;;) {
        std::optional<char32_t> key = in.readCodePoint();
        if (!key) {
            // End of input: what was typed so far, or Nil.
            std::string text = fromCodePoints(line);
            // Unlike Ctrl-D, a real end of input on a line with text submits that text.
            if (text.empty()) return finish("\n", Value());
            pushHistory(history, text);
            return finish("\n", runtime::newString(text));
        }
        // Control keys arrive as the letter's place in the alphabet: Ctrl-A is 1, Ctrl-E 5, Ctrl-K
        // 11, Ctrl-L 12, Ctrl-U 21. Cases that edit end in continue and go to the next read; ESC
        // alone leaves the switch with break and reaches the sequence decoder below it.
        switch (*key) {
            case 10:
            case 13: {
                // The line end goes out while raw mode is still on.
                term::writeOut("\n");
                std::string text = fromCodePoints(line);
                pushHistory(history, text);
                return finish("", runtime::newString(text));
            }
            // Ctrl-C answers "" and not Nil, and the dropped line stays out of the history.
            case 3:
                term::writeOut("^C\n");
                return finish("", runtime::newString(""));
            case 4:
                // Ctrl-D means end of input only on an empty line; with text present it does
                // nothing.
                if (line.empty()) {
                    term::writeOut("\n");
                    return finish("", Value());
                }
                continue;
            case 1:
                cursor = 0;
                redraw();
                continue;
            case 5:
                cursor = line.size();
                redraw();
                continue;
            // Terminals differ in sending 8 or 127 for Backspace. With cursor 3 the character at
            // index 2 goes and the cursor becomes 2.
            case 8:
            case 127:
                if (cursor > 0) {
                    line.erase(--cursor, 1);
                    redraw();
                }
                continue;
            case 11:
                if (cursor < line.size()) {
                    line.erase(cursor);
                    redraw();
                }
                continue;
            // Clearing the screen removes the prompt too, which redraw writes again.
            case 12:
                term::writeOut("\033[2J\033[H");
                redraw();
                continue;
            case 21:
                // Text right of the cursor survives: "abcd" with cursor 3 leaves "d".
                if (cursor > 0) {
                    line.erase(0, cursor);
                    cursor = 0;
                    redraw();
                }
                continue;
            case 27:
                break;
            default:
                // Other control codes would disturb the row if echoed; a tab is kept as text.
                if (*key < 32 && *key != 9) continue;
                line.insert(line.begin() + ptrdiff_t(cursor), *key);
                ++cursor;
                redraw();
                continue;
        }

        // ESC: "[" or "O", then the key. A sequence that is not one of the
        // table's is dropped where it stops being one; what follows it is
        // ordinary input.
        std::optional<char32_t> introducer = in.readCodePoint();
        // The code point after ESC is already consumed here, so ESC followed by x drops both.
        if (!introducer || (*introducer != '[' && *introducer != 'O')) continue;
        std::optional<char32_t> tail = in.readCodePoint();
        if (!tail) continue;
        char32_t selector = *tail;
        // The numbered forms end in "~", as in ESC [ 3 ~ for Delete. It must be read here or it
        // would be typed into the line.
        if (selector == '1' || selector == '3' || selector == '4' || selector == '7' || selector == '8') {
            std::optional<char32_t> tilde = in.readCodePoint();
            if (!tilde || *tilde != '~') continue;
        }
        switch (selector) {
            case 'A':
                if (position > 0) {
                    // With two entries position starts at 2. The first Up saves the draft and
                    // shows entry 1, the second shows entry 0 without touching the draft, and
                    // further ones do nothing.
                    if (position == history.lines.size()) draft = line;
                    --position;
                    recall(toCodePoints(history.lines[position]));
                }
                break;
            case 'B':
                if (position < history.lines.size()) {
                    ++position;
                    if (position == history.lines.size()) {
                        recall(draft);
                    } else {
                        recall(toCodePoints(history.lines[position]));
                    }
                }
                break;
            case 'C':
                if (cursor < line.size()) {
                    ++cursor;
                    redraw();
                }
                break;
            case 'D':
                if (cursor > 0) {
                    --cursor;
                    redraw();
                }
                break;
            case 'H':
            case '1':
            case '7':
                cursor = 0;
                redraw();
                break;
            case 'F':
            case '4':
            case '8':
                cursor = line.size();
                redraw();
                break;
            // Delete removes the character under the cursor, so the cursor stays where it is.
            case '3':
                if (cursor < line.size()) {
                    line.erase(cursor, 1);
                    redraw();
                }
                break;
            default:
                break;
        }
    }
}

Answer conIn(VM& vm, Args args) { return readLine(vm, getArgString(args, 0, "")); }

constexpr NativeEntry kLineEditorEntries[] = {
    {"CONIN", conIn},
};

}  // namespace

InputHistory& inputHistory(VM& vm) { return vm.extension<InputHistory>(); }

void pushHistory(InputHistory& history, std::string_view line) {
    std::string_view trimmed = support::trimUnicodeSpace(line);
    if (trimmed.empty()) return;
    // Only the newest entry is compared: "a", "b", "a" keeps all three, while "a", "a" keeps one.
    if (!history.lines.empty() && history.lines.back() == trimmed) return;
    history.lines.emplace_back(trimmed);
    if (history.lines.size() > kHistoryLimit)
        history.lines.erase(history.lines.begin(), history.lines.end() - ptrdiff_t(kHistoryLimit));
}

Value readLine(VM& vm, std::string_view prompt) {
    // The prompt must be on screen before the read blocks.
    term::writeOut(prompt);
    InputHistory& history = inputHistory(vm);
    // The raw path gets the prompt as well, because each redraw erases the whole row and has to
    // write it again.
    if (std::optional<Value> edited = readLineRaw(history, prompt)) return *std::move(edited);
    return readLinePlain(history);
}

// constinit rules out run-time initialization, so static objects elsewhere can read the family
// during start-up in whatever order they are built.
constinit const NativeFamily kLineEditorFamily{"ui/line_editor.cpp", kLineEditorEntries};

}  // namespace morlac::ui
