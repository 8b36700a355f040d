// Run-time macros: a text compiled while the program runs into a hidden
// one-expression function of its own bytecode.
#pragma once

#include <string_view>

#include "compiler/bytecode.h"
#include "support/result.h"

namespace morlac::compiler {

class MacroHost;

// Value: the text is an expression; the function takes no parameter and
//        returns the expression's value.
// Assign: the text names what `&text := value` assigns; the function takes
//        the value as its one parameter and assigns it.
enum class MacroForm { Value, Assign };

inline constexpr std::string_view kMacroFunction = "__ZelvoMacroEval";
inline constexpr std::string_view kMacroAssignFunction = "__ZelvoMacroAssign";
inline constexpr std::string_view kMacroFileName = "&macro";

// Compiles a macro text. The text must be exactly one expression: a line
// break, a parenthesis that closes the wrapper or anything that makes more
// than the one return statement is an error, never extra code. No
// preprocessing: the program's defines and rules do not apply. Calls reach
// the host's functions and classes (see compile), when there is one.
support::Result<Bytecode> compileMacro(std::string_view text, MacroForm form, const MacroHost* host = nullptr);

}  // namespace morlac::compiler
