// Test helpers: source text -> tokens -> Program, and compact dumps of the result.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "lexer/lexer.h"
#include "parser/parser.h"

namespace morlac::parser::testing {

inline constexpr std::string_view kTestFile = "t.prw";

// Tokens of source as the parser receives them (layout tokens removed).
inline std::vector<lexer::Token> tokensOf(std::string_view source,
                                          std::string_view fileName = kTestFile) {
    auto tokens = lexer::tokenize(source, fileName);
    if (!tokens.ok()) return {};
    std::vector<lexer::Token> list = std::move(tokens).value();
    lexer::dropLayoutTokens(list);
    return list;
}

struct Parsed {
    std::unique_ptr<ast::Program> program;  // null on error
    std::string error;                      // the message, empty on success
};

inline Parsed parse(std::string_view source, std::string_view fileName = kTestFile) {
    auto tokens = lexer::tokenize(source, fileName);
    if (!tokens.ok()) return {nullptr, "lexer error: " + tokens.error().message()};
    std::vector<lexer::Token> list = std::move(tokens).value();
    lexer::dropLayoutTokens(list);
    auto result = parser::parse(std::move(list), fileName);
    if (!result.ok()) return {nullptr, result.error().message()};
    return {std::move(result).value(), {}};
}

// The whole program's dump, or "error: <message>".
inline std::string dumpProgram(std::string_view source) {
    Parsed p = parse(source);
    if (!p.program) return "error: " + p.error;
    return ast::dump(*p.program);
}

// The dump of the top-level statements, one per line, or "error: <message>".
inline std::string dumpBody(std::string_view source) {
    Parsed p = parse(source);
    if (!p.program) return "error: " + p.error;
    std::string out;
    for (const ast::Statement* s : p.program->body) {
        if (!out.empty()) out += '\n';
        out += ast::dump(s);
    }
    return out;
}

// The dump of one expression, read as a function's return value, or
// "error: <message>".
inline std::string dumpExpr(std::string_view expression) {
    std::string source = "Function __t()\nReturn ";
    source += expression;
    source += '\n';
    Parsed p = parse(source);
    if (!p.program) return "error: " + p.error;
    if (p.program->functions.size() != 1) return "error: not one function";
    return ast::dump(p.program->functions[0]->returnExpr);
}

// The parse error of source, or "" when it parses.
inline std::string parseError(std::string_view source) { return parse(source).error; }

}  // namespace morlac::parser::testing
