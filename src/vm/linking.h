// Linking: a compiled bytecode made into the program VMs run (newVM), which
// any number of them may share, and the listing of what linking makes of a
// bytecode. What a linked program holds is the run loop's business
// (vm/program.h).
#pragma once

#include <memory>
#include <string>

#include "compiler/bytecode.h"

namespace morlac::vm {

class Program;
class NativeTable;

// Links a bytecode against a native table (the process-wide one by default).
// The program runs the code without the NAMED_ARG instructions of empty name
// (positional arguments), so its code, offsets and jump targets are those of
// a copy when the bytecode holds any; the bytecode itself is not changed. A
// macro's bytecode is linked with the program it runs in as its host, whose
// functions its calls may name.
std::shared_ptr<const Program> linkProgram(std::shared_ptr<const compiler::Bytecode> bytecode,
                                           const NativeTable* natives = nullptr,
                                           std::shared_ptr<const Program> host = nullptr);
// The same for a bytecode the program may take over (no copy is made).
std::shared_ptr<const Program> linkProgram(compiler::Bytecode bytecode, const NativeTable* natives = nullptr,
                                           std::shared_ptr<const Program> host = nullptr);

// The `bytecode` listing (compiler::formatBytecodeListing) of a program as
// compiled, each instruction where linking makes a fused instruction start marked
// with its name ("fused=ForTest"); the other lines are unchanged.
std::string formatListing(const compiler::Bytecode& bytecode);

}  // namespace morlac::vm
