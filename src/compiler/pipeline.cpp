// The compile pipeline of one source file.
#include "compiler/pipeline.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "compiler/compiler.h"
#include "parser/parser.h"
#include "preprocessor/preprocessor.h"
#include "support/encoding.h"
#include "support/files.h"
#include "support/large_stack.h"

namespace morlac::compiler {
namespace {

using support::Error;
using support::Result;

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// NOTE: editors on the platform often save UTF-8 with a byte-order mark; it is
// no part of the program text, and left in place it would make the decoder
// take a Windows-1252 file for UTF-8 or the lexer stumble on the first line.
std::string_view dropByteOrderMark(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return bytes;
}

Result<std::unique_ptr<ast::Program>> runFrontEnd(const FrontEndRequest& request) {
    const bool prefixed = request.compilePipeline;
    auto stageError = [&](std::string_view prefix, const Error& error) {
        return prefixed ? error.withPrefix(prefix) : error;
    };

    auto bytes = support::readFile(request.path, kMaxSourceFileBytes);
    if (!bytes.ok()) {
        if (!prefixed) return bytes.error();
        return Error("cannot read file " + request.path + ": " + bytes.error().message());
    }
    std::string_view source = dropByteOrderMark(*bytes);
    // Valid UTF-8 (and any text for the syntax-tree printer) is used as read.
    std::string text;
    if (!prefixed || support::isValidUtf8(source)) {
        bytes->erase(0, bytes->size() - source.size());
        text = std::move(*bytes);
    } else {
        text = support::convertFromCP1252(source);
        bytes->clear();
        bytes->shrink_to_fit();
    }

    preprocessor::Preprocessor pp;
    pp.includePaths = request.includes;
    pp.includePaths.push_back(folderOf(request.path));
    if (prefixed)
        for (const auto& [name, value] : request.defines) pp.defines[name] = value;

    auto preprocessed = pp.processFile(text, request.path);
    if (!preprocessed.ok()) return stageError("preprocessor error: ", preprocessed.error());
    text.clear();
    text.shrink_to_fit();

    // Tokens are read as the parser goes; the Program keeps the text. The
    // line map shrinks to its runs of lines first.
    support::LineRuns lines(preprocessed->lineMap);
    preprocessed->lineMap = {};
    auto program = parser::parseText(std::move(preprocessed->text), request.path, std::move(lines), prefixed);
    if (!program.ok()) return program.error();
    (*program)->rootBoundaryLine = pp.rootBoundaryLine;
    return std::move(program).value();
}

Result<Bytecode> runPipeline(const std::string& path, const CompileOptions& options, CompileGoal goal) {
    FrontEndRequest request{path, options.includes, options.defines, true};
    auto program = runFrontEnd(request);
    if (!program.ok()) return program.error();
    auto bytecode = compile(**program, goal);
    if (!bytecode.ok()) return bytecode.error().withPrefix("compiler error: ");
    return std::move(bytecode).value();
}

}  // namespace

Result<std::unique_ptr<ast::Program>> parseSourceFile(const FrontEndRequest& request) {
    Result<std::unique_ptr<ast::Program>> result = Error("front end did not run");
    support::runWithLargeStack([&] { result = runFrontEnd(request); });
    return result;
}

Result<Bytecode> loadAndCompile(const std::string& path, const CompileOptions& options) {
    // The code generator recurses on nested expressions as the parser does,
    // so it runs on the large stack as well.
    std::optional<Result<Bytecode>> result;
    support::runWithLargeStack([&] { result.emplace(runPipeline(path, options, CompileGoal::Program)); });
    return std::move(*result);
}

support::Status checkSourceFile(const std::string& path, const CompileOptions& options) {
    support::Status status;
    support::runWithLargeStack([&] { status = checkSourceFileOnThisThread(path, options); });
    return status;
}

support::Status checkSourceFileOnThisThread(const std::string& path, const CompileOptions& options) {
    auto bytecode = runPipeline(path, options, CompileGoal::Verdict);
    if (!bytecode.ok()) return bytecode.error();
    return {};
}

}  // namespace morlac::compiler
