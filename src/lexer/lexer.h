// The lexer: cuts preprocessed source text into tokens in one forward pass.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/token.h"
#include "support/result.h"
#include "support/source_map.h"

namespace morlac::lexer {

// Tokenizes source. The list ends with exactly one EOF token; the first
// lexical error is returned in its place.
//
// Token Values view source (or fixed spellings of the lexer), so source must
// outlive the list; only a string literal whose doubled delimiters were
// collapsed owns its text.
//
// Every token gets fileName = internFileName(fileName), unless lineMap is
// given: then a token on text line N gets Line = lineMap->lines[N-1].line and
// fileName = lineMap->lines[N-1].file (lines beyond the map count on from
// its last line). The EOF token of a mapped text stands at the end of the
// source's last line (an empty segment after its last line feed is none). Columns always count bytes
// of the text itself. Error messages name the mapped file and line.
support::Result<std::vector<Token>> tokenize(std::string_view source, std::string_view fileName,
                                             const support::LineMap* lineMap = nullptr);

// Removes NEWLINE, TRIVIA1 and TRIVIA2 tokens: what every consumer does
// before parsing, since statement ends are found by line numbers.
void dropLayoutTokens(std::vector<Token>& tokens);

// Takes a text the lexer had to build (a string literal with its doubled
// delimiters collapsed) and returns a view of it that stays valid as long as
// the tokens are read.
using TextKeeper = std::function<std::string_view(std::string)>;

class Lexer;

// The tokens of tokenize a few at a time, without the layout tokens that
// dropLayoutTokens removes, for a reader that consumes them as it goes: the
// memory for tokens is then that of the stretch being read, not of the file.
// source must outlive the stream and its tokens; lines maps the lines as a
// LineMap does for tokenize (empty: no map); rebuilt string literals go to
// the keeper.
class TokenStream {
public:
    TokenStream(std::string_view source, std::string_view fileName, support::LineRuns lines, TextKeeper keeper);
    ~TokenStream();
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;

    // Appends the next tokens to out until it holds count of them (out's
    // capacity must allow count + 2, so that it never moves). Returns false
    // when the stream ends before out is full: after the EOF token, or at
    // the first lexical error (status), which leaves the stream at its end.
    bool fill(std::vector<Token>& out, size_t count);

    // The tokens' end was reached (EOF given or an error met).
    bool done() const;
    // OK, or the first lexical error: the error tokenize would return.
    const support::Status& status() const;

private:
    std::unique_ptr<Lexer> lexer_;
    std::vector<Token> held_;  // tokens cut beyond the last fill's count
};

}  // namespace morlac::lexer
