// Terminal control on termios and ANSI sequences: raw mode, the shared input
// reader, the size, the alternate screen and the handlers that put the
// terminal back when the process leaves.
#include "ui/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "support/utf8.h"
#include "vm/process_state.h"

namespace morlac::ui::term {

namespace {

constexpr char kLeaveAltScreen[] = "\033[?1049l";
constexpr char kShowCursor[] = "\033[?25h";

// What the process changed on the terminal, read by the signal handlers:
// every field is lock-free, so a handler may read it at any moment.
struct TerminalState {
    termios saved{};  // the mode before raw mode; valid while rawOn
    std::atomic<bool> rawOn{false};
    std::atomic<bool> cursorHidden{false};
    std::atomic<bool> altScreen{false};
};
TerminalState state;
static_assert(std::atomic<bool>::is_always_lock_free);

void writeAll(int fd, const char* text, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= size_t(n);
    }
}

// Only async-signal-safe calls: the handlers and exit run it.
void restoreFromHandler() {
    if (state.rawOn.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &state.saved);
    if (state.cursorHidden.exchange(false)) writeAll(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
    if (state.altScreen.exchange(false)) writeAll(STDOUT_FILENO, kLeaveAltScreen, sizeof kLeaveAltScreen - 1);
}

// The end of a process stopped by SIGINT or SIGTERM, from the handler or
// from the console writer's thread: the terminal is put back and the
// process dies of the signal as if it had never been caught, except that
// an interrupt over the alternate screen ends it with status 130.
void endBySignal(int signal) {
    const bool alt = state.altScreen.load();
    restoreFromHandler();
    if (signal == SIGINT && alt) ::_exit(130);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The output still held goes out first.
void onStopSignal(int signal) {
    if (vm::endAfterHeldOutput(signal, endBySignal)) return;
    endBySignal(signal);
}

// The exit safety net and the stop signals, set up once when the process
// first changes the terminal.
void installSafetyNets() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { restoreFromHandler(); }); });
    installStopSignals();
}

std::mutex inputMutex;

}  // namespace

bool isTerminal(int fd) {
    termios mode{};
    return ::isatty(fd) == 1 && ::tcgetattr(fd, &mode) == 0;
}

std::optional<Size> size(int fd) {
    winsize window{};
    if (::ioctl(fd, TIOCGWINSZ, &window) != 0 || window.ws_col == 0) return std::nullopt;
    return Size{window.ws_col, window.ws_row};
}

RawMode::RawMode() {
    if (state.rawOn.load()) return;
    termios saved{};
    if (!isTerminal(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved) != 0) return;
    installSafetyNets();
    termios raw = saved;
    raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    state.saved = saved;
    state.rawOn.store(true);
    // TCSANOW, not TCSAFLUSH: keys typed ahead stay in the input.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        state.rawOn.store(false);
        return;
    }
    owner_ = true;
}

RawMode::~RawMode() {
    if (owner_ && state.rawOn.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &state.saved);
}

bool Input::fill() {
    if (start_ > 0) {
        std::copy(buffer_ + start_, buffer_ + end_, buffer_);
        end_ -= start_;
        start_ = 0;
    }
    if (end_ == sizeof buffer_) return true;
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer_ + end_, sizeof buffer_ - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        end_ += size_t(n);
        return true;
    }
}

std::optional<char32_t> Input::readCodePoint() {
    std::lock_guard lock(inputMutex);
    if (start_ == end_ && !fill()) return std::nullopt;
    const unsigned char lead = buffer_[start_];
    size_t want = 1;  // a lead byte no sequence starts with stands alone
    if (lead >= 0xC2 && lead <= 0xDF) want = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) want = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) want = 4;
    // A sequence cut by the read: wait for its remaining bytes, but not past
    // a byte that already breaks it.
    auto broken = [&] {
        for (size_t k = start_ + 1; k < end_; ++k)
            if ((buffer_[k] & 0xC0) != 0x80) return true;
        return false;
    };
    while (end_ - start_ < want && !broken() && fill()) {
    }
    std::string_view available(reinterpret_cast<const char*>(buffer_ + start_), end_ - start_);
    char32_t cp = 0;
    size_t length = support::decodeUtf8(available, 0, cp);
    if (length == 0) {
        start_ += 1;
        return U'\uFFFD';
    }
    start_ += length;
    return cp;
}

bool Input::pending(int timeoutMs) {
    std::lock_guard lock(inputMutex);
    if (start_ < end_) return true;
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        int ready = ::poll(&waiting, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

std::string Input::readLine(bool* ended) {
    std::lock_guard lock(inputMutex);
    std::string line;
    *ended = false;
    for (;;) {
        if (start_ == end_ && !fill()) {
            *ended = true;
            return line;
        }
        const unsigned char* from = buffer_ + start_;
        const unsigned char* to = buffer_ + end_;
        const unsigned char* feed = std::find(from, to, '\n');
        const unsigned char* stop = feed == to ? to : feed + 1;
        line.append(reinterpret_cast<const char*>(from), size_t(stop - from));
        start_ += size_t(stop - from);
        if (feed != to) return line;
    }
}

Input& input() {
    static Input reader;
    return reader;
}

void writeOut(std::string_view text) {
    vm::ConsoleWriter& console = vm::consoleWriter();
    console.write(text);
    console.flush();
}

void enterAltScreen() {
    installSafetyNets();
    writeOut("\033[?1049h\033[H");
    state.altScreen.store(true);
}

void leaveAltScreen() {
    writeOut(kLeaveAltScreen);
    state.altScreen.store(false);
}

bool altScreenOn() { return state.altScreen.load(); }

void setCursorVisible(bool visible) {
    if (!visible) installSafetyNets();
    if (state.cursorHidden.exchange(!visible) == !visible) return;
    writeOut(visible ? kShowCursor : "\033[?25l");
}

void restore() {
    vm::consoleWriter().flush();
    restoreFromHandler();
}

void installStopSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : {SIGINT, SIGTERM}) {
            // One ignored (a job started in the background) stays ignored,
            // and a handler someone else installed stays.
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = onStopSignal;
            sigemptyset(&action.sa_mask);
            // A write the signal interrupts goes on: stdio would drop the
            // rest of its block, cutting a line.
            action.sa_flags = SA_RESTART;
            ::sigaction(signal, &action, nullptr);
        }
    });
}

}  // namespace morlac::ui::term
