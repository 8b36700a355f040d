// Handlers of the built-in functions, grouped by the source file that
// defines them. registerNatives (natives.cpp) puts them into the native
// table in the fixed registration order; nothing else should call them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runtime/value.h"
#include "support/result.h"

namespace morlac::vm {

class VM;

namespace builtins {

using Args = std::span<const runtime::Value>;
using Answer = support::Result<runtime::Value>;

// console_native.cpp: console output, message boxes, the line reader.
Answer conOut(VM& vm, Args args);
Answer conOutRaw(VM& vm, Args args);
Answer conOutW(VM& vm, Args args);
Answer alert(VM& vm, Args args);
Answer msgInfo(VM& vm, Args args);
Answer msgStop(VM& vm, Args args);
Answer msgAlert(VM& vm, Args args);
Answer msgYesNo(VM& vm, Args args);
Answer fwMenuSelect(VM& vm, Args args);
Answer fwGetText(VM& vm, Args args);
Answer conIn(VM& vm, Args args);

// array_native.cpp: the array built-ins.
Answer aAdd(VM& vm, Args args);

// The console line reader: writes a non-empty prompt (no line end) through
// the console writer, then reads one line of standard input. The line comes
// without its line end; Nil when input ends before anything was read.
runtime::Value readLine(std::string_view prompt);

}  // namespace builtins
}  // namespace morlac::vm
