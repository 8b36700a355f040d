// Front-end pipeline shared by the commands that read a source file.
#include "cli/frontend.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "lexer/lexer.h"
#include "parser/parser.h"
#include "preprocessor/preprocessor.h"
#include "support/encoding.h"
#include "support/large_stack.h"

namespace morlac::cli {
namespace {

using support::Error;
using support::Result;

Result<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error("open " + path + ": " + std::strerror(errno));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return Error("read " + path + ": " + std::strerror(errno));
    return buffer.str();
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Result<std::unique_ptr<ast::Program>> runFrontEnd(const FrontEndRequest& request) {
    const bool prefixed = request.compilePipeline;
    auto stageError = [&](std::string_view prefix, const Error& error) {
        return prefixed ? error.withPrefix(prefix) : error;
    };

    auto bytes = readWholeFile(request.path);
    if (!bytes.ok()) {
        if (!prefixed) return bytes.error();
        return Error("cannot read file " + request.path + ": " + bytes.error().message());
    }
    std::string text = prefixed ? support::convertToUTF8(*bytes) : std::move(bytes).value();

    preprocessor::Preprocessor pp;
    pp.IncludePaths = request.includes;
    pp.IncludePaths.push_back(folderOf(request.path));
    if (prefixed)
        for (const auto& [name, value] : request.defines) pp.Defines[name] = value;

    auto preprocessed = pp.processFile(text, request.path);
    if (!preprocessed.ok()) return stageError("preprocessor error: ", preprocessed.error());

    auto tokens = lexer::Tokenize(preprocessed->text, request.path, &preprocessed->lineMap);
    if (!tokens.ok()) return stageError("lexer error: ", tokens.error());
    lexer::dropLayoutTokens(*tokens);

    parser::Defines defines(pp.Defines.begin(), pp.Defines.end());
    auto program = parser::Parse(std::move(tokens).value(), request.path, std::move(defines));
    if (!program.ok()) return stageError("parser error: ", program.error());
    (*program)->RootBoundaryLine = pp.RootBoundaryLine;
    return std::move(program).value();
}

}  // namespace

Result<std::unique_ptr<ast::Program>> parseSourceFile(const FrontEndRequest& request) {
    std::optional<Result<std::unique_ptr<ast::Program>>> result;
    support::runWithLargeStack([&] { result.emplace(runFrontEnd(request)); });
    return std::move(*result);
}

std::string astSummary(const std::string& path, const ast::Program& program) {
    std::ostringstream out;
    out << "Program: " << path << "\n";
    out << "  Functions: " << program.Functions.size() << "\n";
    for (const auto* function : program.Functions)
        out << "    " << function->Name << " (params: " << function->Params.size() << ")\n";
    out << "  Classes: " << program.Classes.size() << "\n";
    for (const auto* cls : program.Classes)
        out << "    Class " << cls->Name << " (parent: " << cls->Parent
            << ", properties: " << cls->Properties.size() << ", methods: " << cls->Methods.size()
            << ")\n";
    out << "  Methods: " << program.Methods.size() << "\n";
    out << "  Body statements: " << program.Body.size() << "\n";
    return out.str();
}

}  // namespace morlac::cli
