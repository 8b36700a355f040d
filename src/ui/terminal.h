// The terminal layer under the forms, the line editor and the render
// built-ins: telling a console from a pipe, raw input mode, the one buffered
// reader of standard input, the terminal's size, the alternate screen, and
// putting the terminal back on every way out of the process.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morlac::ui::term {

// True when the descriptor is a terminal whose mode can be read.
bool isTerminal(int fd);

struct Size {
    int columns = 0;
    int rows = 0;
};
// The size of the terminal behind the descriptor; nothing when it cannot be
// read or is empty.
std::optional<Size> size(int fd);

// Input mode for one scope: keys arrive one at a time without echo, Ctrl-C
// and Ctrl-Z as bytes instead of signals, Enter as 13. Output processing is
// kept, so "\n" still starts a new row at column 0. The mode in force before
// is put back when the guard ends, and by the stop signals' handler and at
// exit if the process leaves while the guard is alive. Guards do not nest: an inner
// guard finds raw mode on and leaves it alone.
class RawMode {
public:
    RawMode();
    ~RawMode();
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;
    // False when standard input is no terminal or its mode could not be set.
    bool active() const { return owner_; }

private:
    bool owner_ = false;
};

// The process's one buffered reader over standard input (4,096 bytes). The
// line editor, its plain path and the forms read through it, so bytes read
// ahead by one are never lost to the others. Safe to call from any thread;
// each call holds the reader for its duration.
class Input {
public:
    // The next code point, decoded from UTF-8; a byte that starts no
    // well-formed sequence reads alone as U+FFFD. Nothing at end of input or
    // on a read error.
    std::optional<char32_t> readCodePoint();
    // True when a byte is buffered or arrives within the time.
    bool pending(int timeoutMs);
    // The bytes up to and including the next line feed, or up to the end of
    // input; *ended is set when input ended before a line feed.
    std::string readLine(bool* ended);

private:
    bool fill();  // false at end of input
    unsigned char buffer_[4096];
    size_t start_ = 0;
    size_t end_ = 0;
};
Input& input();

// Writes straight to standard output's descriptor after flushing stdio, so
// control sequences keep their order with the console writer's text.
void writeOut(std::string_view text);

// Switches to the alternate screen (cursor home) or back. While it is on, an
// interrupt (Ctrl-C outside raw mode) leaves it, restores the terminal and
// ends the process with status 130.
void enterAltScreen();
void leaveAltScreen();
bool altScreenOn();

// Hides or shows the terminal's cursor; a hidden cursor is shown again on
// every way out, like raw mode.
void setCursorVisible(bool visible);

// Puts the terminal back as the process found it: raw mode off, cursor
// shown, main screen. The driver calls it when a run ends (normally or with
// an error, before the error is printed); it is also installed for exit and
// the stop signals.
void restore();

// SIGINT and SIGTERM (unless ignored or handled already) end the process as
// they would uncaught, with the same status, once the output the console
// writer holds is written and the terminal is put back. Installed once.
void installStopSignals();

}  // namespace morlac::ui::term
