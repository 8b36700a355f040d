// The `build` command: a standalone executable that carries a compiled
// program and runs it without the morlac command line.
//
// morlac makes no machine code itself. It writes a small launcher (the stub)
// that embeds the program's bytecode into a private temporary folder and has
// the system's C++ compiler compile it and link it against morlac's own static
// runtime library, which is built beside the morlac binary. Nothing is
// downloaded; a build takes seconds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/driver.h"
#include "compiler/bytecode.h"
#include "support/result.h"

namespace morlac::cli {

// The runtime library files, looked for in a folder.
inline constexpr const char* kRuntimeArchive = "libmorlac_rt.a";
// The link arguments the archive needs, one per line.
inline constexpr const char* kRuntimeLinkFile = "morlac_rt.link";

// Compiles the source and builds the executable at outputPath.
support::Status buildStandalone(const std::string& path, const std::string& outputPath, const Options& options);

// The program title: the source's base name without its extension, its first
// byte upper-cased; "Zelvo" when that leaves nothing.
std::string buildTitle(std::string_view path);

// Builds the executable at outputPath from the bytecode. The compiler's own
// output (and its diagnostics) go to the file descriptor outputFd. No error
// means the executable is in place.
support::Status buildStandaloneGUI(const compiler::Bytecode& bytecode, const std::string& outputPath,
                                   const std::string& title, bool gui, int outputFd);

// The launcher's source with its two placeholders filled: the title as the
// text of a C++ string literal, the GUI flag as true or false.
std::string stubSource(std::string_view title, bool gui);

// The folder holding the runtime library: ZELVO_SRC when set, then the
// running executable's folder (links resolved), then the folder configured
// when morlac was built. Never a search upward from the current folder.
support::Result<std::string> findRuntimeRoot();

// The C++ compiler: ZELVO_GO (white space around it removed), which must name
// an existing file that is not a folder; otherwise g++ or c++ found on PATH.
// Always an absolute path.
support::Result<std::string> findCompiler();

}  // namespace morlac::cli
