// The terminal forms toolkit: text inputs (with password echo), confirms,
// select lists and notes, grouped into a form that runs inline below the
// cursor until it is submitted or aborted.
//
// A form draws itself in place (it never takes the whole screen), redraws on
// every key, and leaves a short summary of each field behind when it is
// submitted. Quit keys (Ctrl-C, Esc, Ctrl-D) and the end of input abort it
// and erase it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace morlac::ui {

// One key as the forms and the line editor read it.
struct Key {
    enum class Kind {
        Char,       // a printable code point in `ch`
        Enter,
        Tab,
        BackTab,
        Backspace,
        Delete,
        Up,
        Down,
        Left,
        Right,
        Home,
        End,
        PageUp,
        PageDown,
        Escape,     // ESC alone
        Control,    // Ctrl and a letter: `ch` holds the letter in lower case
        Unknown,    // an escape sequence no binding knows
        EndOfInput,
    };
    Kind kind = Kind::Unknown;
    char32_t ch = 0;
};

// Reads one key from the shared input. ESC followed by nothing within a short
// wait is Escape; ESC [ and ESC O sequences are decoded as xterm and VT220
// send them.
Key readKey();

// Keys a form answers to. The confirm field's answers are bindings of their
// own, with the key shown in the help line and its text.
struct KeyBinding {
    std::u32string keys;
    std::string_view helpKey;
    std::string_view helpText;
    bool matches(const Key& key) const;
};

struct KeyMap {
    KeyBinding accept;  // confirm: answers yes and submits
    KeyBinding reject;  // confirm: answers no and submits
};

// The key map every form of the terminal front-end runs with: the confirm
// answers are "s"/"S" (Sim) and "n"/"N" (Não).
const KeyMap& formKeyMap();

// One field of a form. Fields are drawn as rows of text no wider than the
// width they are given.
class Field {
public:
    virtual ~Field() = default;

    // Next on the last field submits the form.
    enum class Outcome { Stay, Next, Previous };
    // Acts on a key while the field has the focus.
    virtual Outcome handle(const Key& key, const KeyMap& keys) = 0;
    // The rows while the form runs; `rowLimit` is the most rows it may take.
    virtual std::vector<std::string> view(bool focused, size_t width, size_t rowLimit) const = 0;
    // The help line's entries while the field has the focus.
    virtual std::string help(const KeyMap& keys) const = 0;
    // The summary left on screen once the form has been submitted.
    virtual std::vector<std::string> summary(size_t width) const = 0;
};

// A line of text bound to `value`, which it edits in place; with `password`
// every character shows as "*".
std::unique_ptr<Field> textInput(std::string title, std::string& value, bool password);

// A yes/no question bound to `value`; the button for `value`'s current
// answer is selected first.
std::unique_ptr<Field> confirm(std::string title, std::string description, bool& value,
                               std::string affirmative, std::string negative);

// A list of options; `value` receives the chosen option's value.
struct Option {
    std::string label;
    int64_t value;
};
std::unique_ptr<Field> selectList(std::string title, std::vector<Option> options, int64_t& value);

// A message with a single button that ends the form.
std::unique_ptr<Field> note(std::string title, std::string description, std::string button);

// Runs the fields as one group of one form in the terminal, with the
// standard theme and the key map. Fails with "form aborted" when a quit key
// or the end of input ended it, and with "terminal unavailable" when
// standard input cannot be put in raw mode.
support::Status runForm(const std::vector<Field*>& fields, const KeyMap& keys);

}  // namespace morlac::ui
