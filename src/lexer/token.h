// Tokens: the kinds the lexer produces and the keyword set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morlac::lexer {

// NOTE: the numbers are part of the behaviour: parser messages print kinds as
// bare numbers, and consumers drop NEWLINE, TRIVIA1 and TRIVIA2 by number.
enum class TokenType : int32_t {
    EOF_ = 0,  // "EOF" clashes with the C macro
    NEWLINE = 1,
    NUMBER = 2,
    STRING = 3,
    IDENT = 4,
    KEYWORD = 5,
    TRUE_ = 6,
    FALSE_ = 7,
    NIL = 8,
    PLUS = 9,
    MINUS = 10,
    STAR = 11,
    SLASH = 12,
    PERCENT = 13,
    ASSIGN = 14,
    EQ = 15,
    NE = 16,
    LT = 17,
    GT = 18,
    LE = 19,
    GE = 20,
    LOGICAL_AND = 21,
    LOGICAL_OR = 22,
    LOGICAL_NOT = 23,
    INCREMENT = 24,
    DECREMENT = 25,
    LPAREN = 26,
    RPAREN = 27,
    LBRACKET = 28,
    RBRACKET = 29,
    LBRACE = 30,
    RBRACE = 31,
    SEMICOLON = 32,
    COMMA = 33,
    DOT = 34,
    COLON = 35,
    DOUBLE_COLON = 36,
    ARROW = 37,
    AT = 38,
    AMPERSAND = 39,
    PIPE = 40,
    POWER = 41,
    TILDE = 42,
    DOLLAR = 43,
    QUESTION = 44,
    RESERVED = 45,  // never produced
    DIRECTIVE_INCLUDE = 46,
    DIRECTIVE_DEFINE = 47,
    DIRECTIVE_UNDEF = 48,
    DIRECTIVE_IFDEF = 49,
    DIRECTIVE_IFNDEF = 50,
    DIRECTIVE_ELSE = 51,
    DIRECTIVE_ENDIF = 52,
    DIRECTIVE_XCOMMAND = 53,
    DIRECTIVE_XTRANSLATE = 54,
    DIRECTIVE_COMMAND = 55,
    DIRECTIVE_TRANSLATE = 56,
    DIRECTIVE_OTHER = 57,
    TRIVIA1 = 58,  // never produced
    TRIVIA2 = 59,  // never produced
};

inline int32_t kindNumber(TokenType type) { return static_cast<int32_t>(type); }

// Upper-case name of a kind ("IDENT", "EOF", ...), for dumps and tests.
std::string_view kindName(TokenType type);

struct Token {
    TokenType Type = TokenType::EOF_;
    // Line of the text on which the token's statement line begins: the same
    // for every token of lines joined by a `;` continuation. Parsers compare
    // it to tell whether two tokens stand on one line.
    int32_t LogicalLine = 0;
    std::string Value;          // the token's text; see the lexer for what each kind holds
    int32_t Line = 0;           // 1-based line of the first byte
    int32_t Col = 0;            // 1-based byte column of the first byte
    std::string_view FileName;  // interned (support::internFileName)
};

// True when the upper-cased word is one of the 121 keywords.
bool isKeyword(std::string_view upperWord);

// Length in bytes of the longest keyword ("ENDINTERFACE"): a longer ASCII
// word needs no lookup.
inline constexpr size_t kLongestKeyword = 12;

}  // namespace morlac::lexer
