// The console line editor behind CONIN: raw-mode editing with a history of
// 20 lines on a console, a plain line read from a pipe or a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace morlac::vm {
class VM;
}

namespace morlac::ui {

inline constexpr size_t kHistoryLimit = 20;

// The lines a VM's editor remembers, oldest first; a new VM starts with none.
struct InputHistory {
    std::vector<std::string> lines;
};
InputHistory& inputHistory(vm::VM& vm);

// Stores the line trimmed of white space, unless that is empty or equals the
// newest line; keeps the newest kHistoryLimit.
void pushHistory(InputHistory& history, std::string_view line);

// Writes the prompt (when not empty) and reads one line: the text without its
// line end, or Nil at the end of input. Never fails.
runtime::Value readLine(vm::VM& vm, std::string_view prompt);

}  // namespace morlac::ui
