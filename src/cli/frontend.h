// The front half of a compile: read, decode, preprocess, tokenize and parse.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ast/ast.h"
#include "support/result.h"

namespace morlac::cli {

struct FrontEndRequest {
    std::string path;
    std::vector<std::string> includes;         // searched before the source's folder
    std::map<std::string, std::string> defines;
    // The compile pipeline decodes Windows-1252 sources and prefixes each
    // stage's error ("lexer error: ..."); the syntax-tree printer does neither.
    bool compilePipeline = true;
};

// Runs the front end on a thread with a large stack, so deeply nested input
// ends in an error rather than a stack overflow.
support::Result<std::unique_ptr<ast::Program>> parseSourceFile(const FrontEndRequest& request);

// Text of a syntax-tree summary as the `ast` command prints it.
std::string astSummary(const std::string& path, const ast::Program& program);

}  // namespace morlac::cli
