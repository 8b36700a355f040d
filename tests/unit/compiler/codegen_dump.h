// Test helpers for the code generator: source text -> Bytecode, and a compact
// listing of instructions that expectations compare against.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"
#include "ast/ast.h"
#include "compiler/compiler.h"
#include "lexer/lexer.h"
#include "parser/parser.h"

namespace morlac::compiler::testing {

struct Compiled {
    std::unique_ptr<ast::Program> program;
    Bytecode bytecode;
    std::string error;  // "parse: ..." or the compiler's message; empty on success
};

inline Compiled compileSource(std::string_view source) {
    Compiled out;
    auto tokens = lexer::tokenize(source, "t.prw");
    if (!tokens.ok()) {
        out.error = "lex: " + tokens.error().message();
        return out;
    }
    std::vector<lexer::Token> list = std::move(tokens).value();
    lexer::dropLayoutTokens(list);
    auto parsed = parser::parse(std::move(list), "t.prw");
    if (!parsed.ok()) {
        out.error = "parse: " + parsed.error().message();
        return out;
    }
    out.program = std::move(parsed).value();
    auto compiled = compile(*out.program);
    if (!compiled.ok()) {
        out.error = compiled.error().message();
        return out;
    }
    out.bytecode = std::move(compiled).value();
    return out;
}

// One instruction: "OP operands", with a constant shown by its value
// ("NUMBER 1", "STRING 'a'"), a jump by its target, names last.
inline std::string formatInstruction(const Bytecode& bc, const Instruction& in) {
    std::string out(opcodeSpelling(in.op));
    switch (opcodeOperands(in.op)) {
        case Operands::Const:
            if (in.arg >= 0 && size_t(in.arg) < bc.constants.size()) {
                const Constant& c = bc.constants[size_t(in.arg)];
                out += c.type == ConstantType::Number ? " " + support::formatNumber(c.num) : " '" + c.str + "'";
            } else {
                out += " #" + std::to_string(in.arg);
            }
            break;
        case Operands::Slot:
        case Operands::Upval:
        case Operands::Jump:
        case Operands::Catch:
        case Operands::ArgCount:
        case Operands::PairCount:
            out += " " + std::to_string(in.arg);
            break;
        case Operands::Try:
            out += " " + std::to_string(in.arg) + " " + std::to_string(in.arg2);
            break;
        case Operands::Call:
            out += " " + std::to_string(in.arg2);
            break;
        case Operands::None:
            if (in.arg != 0 || in.arg2 != 0) out += " " + std::to_string(in.arg) + " " + std::to_string(in.arg2);
            break;
        case Operands::Name:
            if (in.arg != 0) out += " " + std::to_string(in.arg);
            break;
    }
    if (!in.str.empty()) out += " " + in.str;
    return out;
}

// Instructions [from, to) as "index: instruction" lines joined by '\n'.
inline std::string listing(const Bytecode& bc, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < bc.code.size(); ++i) {
        if (!out.empty()) out += '\n';
        out += std::to_string(i) + ": " + formatInstruction(bc, bc.code[i]);
    }
    return out;
}

// The top-level body up to and including HALT, or "error: <message>".
inline std::string mainListing(std::string_view source) {
    Compiled c = compileSource(source);
    if (!c.error.empty()) return "error: " + c.error;
    size_t end = 0;
    while (end < c.bytecode.code.size() && c.bytecode.code[end].op != Opcode::HALT) ++end;
    return listing(c.bytecode, 0, end + 1);
}

// The code of function name, from its offset to its closing RETURN or
// RETURN_VALUE (the first one with line 0), or "error: <message>".
inline std::string functionListing(std::string_view source, const std::string& name) {
    Compiled c = compileSource(source);
    if (!c.error.empty()) return "error: " + c.error;
    auto it = c.bytecode.functions.find(name);
    if (it == c.bytecode.functions.end()) return "error: no function " + name;
    size_t end = size_t(it->second->offset);
    while (end < c.bytecode.code.size()) {
        const Instruction& in = c.bytecode.code[end];
        if ((in.op == Opcode::RETURN || in.op == Opcode::RETURN_VALUE) && in.line == 0) break;
        ++end;
    }
    return listing(c.bytecode, size_t(it->second->offset), end + 1);
}

// The compiler's error for source ("" when it compiles).
inline std::string compileError(std::string_view source) { return compileSource(source).error; }

}  // namespace morlac::compiler::testing
