// Tokens: the kinds the lexer produces and the keyword set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace morlac::lexer {

// NOTE: the numbers are part of the behaviour: parser messages print kinds as
// bare numbers, and consumers drop NEWLINE, TRIVIA1 and TRIVIA2 by number.
enum class TokenType : uint8_t {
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

// The text of a token. Usually a view: into the text the lexer read, or into
// storage that outlives the tokens (the lexer's fixed spellings, the strings a
// keeper holds). Only a text the token must hold itself (a std::string given to
// it, a rebuilt string literal that no keeper took) is a copy it owns, which
// its copies copy in turn.
class TokenText : public std::string_view {
public:
    TokenText() = default;
    TokenText(std::string_view view) : std::string_view(view) {}
    TokenText(const char* text) : std::string_view(text) {}
    TokenText(const std::string& text) { own(text); }
    TokenText(const TokenText& other) : std::string_view(other) {
        if (other.owned_) own(other);
    }
    TokenText(TokenText&& other) noexcept
        : std::string_view(other), owned_(std::exchange(other.owned_, nullptr)) {}
    ~TokenText() { delete[] owned_; }

    TokenText& operator=(const TokenText& other) {
        if (this == &other) return *this;
        if (other.owned_) {
            own(other);
            return *this;
        }
        return view(other);
    }
    TokenText& operator=(TokenText&& other) noexcept {
        if (this != &other) {
            delete[] owned_;
            owned_ = std::exchange(other.owned_, nullptr);
            std::string_view::operator=(other);
        }
        return *this;
    }
    TokenText& operator=(std::string_view text) { return view(text); }
    TokenText& operator=(const char* text) { return view(text); }
    TokenText& operator=(const std::string& text) {
        own(text);
        return *this;
    }

    // True when the text is a copy held by this object.
    bool owned() const { return owned_ != nullptr; }

    friend std::string operator+(const TokenText& text, std::string_view more) {
        std::string out(text);
        out += more;
        return out;
    }
    friend std::string operator+(std::string_view text, const TokenText& more) {
        std::string out(text);
        out += more;
        return out;
    }

private:
    TokenText& view(std::string_view text);
    void own(std::string_view text);

    char* owned_ = nullptr;
};

// A 16-bit digest of a word's ASCII letters in either case (bit 5 of every
// byte cleared), for a quick test that two words differ: equal words have
// equal digests. Never 0, which stands for "no digest".
constexpr uint16_t wordDigest(std::string_view word) {
    uint32_t hash = 2166136261u;
    for (char c : word) hash = (hash ^ static_cast<unsigned char>(c & ~0x20)) * 16777619u;
    const auto digest = static_cast<uint16_t>(hash ^ (hash >> 16));
    return digest ? digest : 1;
}

// A set of word digests made at compile time from a list of words: a name
// whose digest is not in it is surely none of those words.
class DigestSet {
public:
    template <typename Words>
    consteval explicit DigestSet(const Words& words) {
        for (std::string_view word : words) {
            const uint16_t digest = wordDigest(word);
            bits_[digest >> 6] |= uint64_t{1} << (digest & 63);
        }
    }
    bool mayHold(uint16_t digest) const { return (bits_[digest >> 6] >> (digest & 63)) & 1; }

private:
    uint64_t bits_[1024] = {};
};

struct Token {
    TokenType type = TokenType::EOF_;
    // wordDigest of value for an IDENT or KEYWORD of ASCII letters, digits
    // and `_`; 0 for any other token, and wherever the lexer did not make it.
    uint16_t digest = 0;
    // Line of the text on which the token's statement line begins: the same
    // for every token of lines joined by a `;` continuation. Parsers compare
    // it to tell whether two tokens stand on one line.
    int32_t logicalLine = 0;
    TokenText value;            // the token's text; see the lexer for what each kind holds
    int32_t line = 0;           // 1-based line of the first byte
    int32_t col = 0;            // 1-based byte column of the first byte
    std::string_view fileName;  // interned (support::internFileName)
};

// True when the upper-cased word is one of the 121 keywords.
bool isKeyword(std::string_view upperWord);
// isKeyword of an ASCII word in any case.
bool isAsciiKeyword(std::string_view word);
// The same, given the word's wordDigest as well: most names fail on it alone.
bool isAsciiKeyword(std::string_view word, uint16_t digest);

// Length in bytes of the longest keyword ("ENDINTERFACE"): a longer ASCII
// word needs no lookup.
inline constexpr size_t kLongestKeyword = 12;

}  // namespace morlac::lexer
