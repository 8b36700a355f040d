// The compile pipeline: one source file to a Bytecode, and the front half of
// it (read, decode, preprocess, tokenize, parse) that other commands share.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ast/ast.h"
#include "compiler/bytecode.h"
#include "support/result.h"

namespace morlac::compiler {

// What the pipeline reads of the command-line options. Only read, so calls
// running side by side may share one.
struct CompileOptions {
    std::vector<std::string> includes;  // searched before the source's folder
    std::map<std::string, std::string> defines;
};

// The largest source file the pipeline reads.
inline constexpr size_t kMaxSourceFileBytes = size_t{512} << 20;

struct FrontEndRequest {
    std::string path;
    std::vector<std::string> includes;  // searched before the source's folder
    std::map<std::string, std::string> defines;
    // The compile pipeline decodes Windows-1252 sources, applies the defines
    // and prefixes each stage's error ("lexer error: ..."); the syntax-tree
    // printer does none of these.
    bool compilePipeline = true;
};

// Runs the front end on a thread with a large stack, so deeply nested input
// ends in an error rather than a stack overflow.
support::Result<std::unique_ptr<ast::Program>> parseSourceFile(const FrontEndRequest& request);

// Read, decode, preprocess, tokenize, parse and compile one source file. Each
// stage's error carries the stage's name: "cannot read file %s: %v",
// "preprocessor error: ", "lexer error: ", "parser error: ", "compiler error: ".
// Keeps no state between calls.
support::Result<Bytecode> loadAndCompile(const std::string& path, const CompileOptions& options);

// loadAndCompile for its verdict alone (the `check` command): the same errors,
// without keeping the compiled code.
support::Status checkSourceFile(const std::string& path, const CompileOptions& options);

// checkSourceFile on the calling thread, which must have a large stack (see
// support::runWithLargeStack). A worker that checks file after file this way
// reuses its stack and the syntax-tree storage of the files before.
support::Status checkSourceFileOnThisThread(const std::string& path, const CompileOptions& options);

}  // namespace morlac::compiler
