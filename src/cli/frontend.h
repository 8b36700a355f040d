// The front half of a compile (now in the compiler's pipeline) and the
// syntax-tree summary of the `ast` command.
#pragma once

#include <string>

#include "ast/ast.h"
#include "compiler/pipeline.h"

namespace morlac::cli {

using compiler::FrontEndRequest;
using compiler::parseSourceFile;

// Text of a syntax-tree summary as the `ast` command prints it.
std::string astSummary(const std::string& path, const ast::Program& program);

}  // namespace morlac::cli
