// The lexer: cuts preprocessed source text into tokens in one forward pass.
#pragma once

#include <string_view>
#include <vector>

#include "lexer/token.h"
#include "support/result.h"
#include "support/source_map.h"

namespace morlac::lexer {

// Tokenizes source. The list ends with exactly one EOF token; the first
// lexical error is returned in its place.
//
// Every token gets FileName = internFileName(fileName), unless lineMap is
// given: then a token on text line N gets Line = lineMap->lines[N-1].line and
// FileName = lineMap->lines[N-1].file (lines beyond the map count on from
// its last line). The EOF token of a mapped text stands at the end of the
// source's last line (an empty segment after its last line feed is none). Columns always count bytes
// of the text itself. Error messages name the mapped file and line.
support::Result<std::vector<Token>> Tokenize(std::string_view source, std::string_view fileName,
                                             const support::LineMap* lineMap = nullptr);

// Removes NEWLINE, TRIVIA1 and TRIVIA2 tokens: what every consumer does
// before parsing, since statement ends are found by line numbers.
void dropLayoutTokens(std::vector<Token>& tokens);

}  // namespace morlac::lexer
