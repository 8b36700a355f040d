// Run-time macros: the wrapper a macro text is compiled in and the checks
// that keep it one expression.
#include "compiler/macro.h"

#include <optional>
#include <string>

#include "compiler/compiler.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "support/large_stack.h"

namespace morlac::compiler {

namespace {

support::Error notOneExpression() { return support::Error("macro: text is not one expression"); }

// Every level of nesting takes at least one byte of text, and the code
// generator recurses once per level: a text this short nests shallowly
// enough for any VM's stack (jobs run on a few megabytes). A longer one is
// compiled on the stack the compile pipeline gives files, so it meets the
// same depth bound as a file, as an error.
constexpr size_t kMacroBytesOnCallerStack = 512;

// The text on its own must not end the wrapper's parenthesis early.
support::Status checkShape(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos) return notOneExpression();
    auto tokens = lexer::tokenize(text, kMacroFileName, nullptr);
    if (!tokens.ok()) return tokens.error();
    int64_t depth = 0;
    for (const lexer::Token& token : *tokens) {
        if (token.type == lexer::TokenType::LPAREN) ++depth;
        if (token.type == lexer::TokenType::RPAREN && --depth < 0) return notOneExpression();
        if (token.type == lexer::TokenType::SEMICOLON) return notOneExpression();
    }
    return {};
}

// The wrapper function around a text that passed checkShape, compiled.
support::Result<Bytecode> compileChecked(std::string_view text, MacroForm form, const MacroHost* host) {
    std::string wrapper;
    std::string_view function = form == MacroForm::Value ? kMacroFunction : kMacroAssignFunction;
    wrapper.reserve(text.size() + 64);
    wrapper += "Function ";
    wrapper += function;
    if (form == MacroForm::Value) {
        wrapper += "()\nReturn (";
        wrapper += text;
        wrapper += ")\n";
    } else {
        wrapper += "(__MacroValue)\nReturn (";
        wrapper += text;
        wrapper += " := __MacroValue)\n";
    }
    auto tokens = lexer::tokenize(wrapper, kMacroFileName, nullptr);
    if (!tokens.ok()) return tokens.error();
    lexer::dropLayoutTokens(*tokens);
    auto program = parser::parse(std::move(tokens).value(), kMacroFileName);
    if (!program.ok()) return program.error();
    const ast::Program& tree = **program;
    if (tree.functions.size() != 1 || !tree.classes.empty() || !tree.methods.empty() || !tree.body.empty() ||
        tree.functions[0]->body.size() > 1)
        return notOneExpression();
    return compile(tree, CompileGoal::Program, host);
}

}  // namespace

support::Result<Bytecode> compileMacro(std::string_view text, MacroForm form, const MacroHost* host) {
    MORLAC_TRY(checkShape(text));
    if (text.size() <= kMacroBytesOnCallerStack) return compileChecked(text, form, host);
    std::optional<support::Result<Bytecode>> result;
    support::runWithLargeStack([&] { result.emplace(compileChecked(text, form, host)); });
    return std::move(*result);
}

}  // namespace morlac::compiler
