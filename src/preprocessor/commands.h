// User command and translate rules (#COMMAND, #XCOMMAND, #TRANSLATE,
// #XTRANSLATE): compiling patterns, matching them against rule tokens and
// expanding result templates.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morlac::preprocessor {

enum class PatTokenKind : int {
    Literal = 0,   // a word that must equal the token, ignoring case
    Marker = 1,    // <name>, <name,...> or the restricted <name: w1, w2>
    Optional = 2,  // [ ... ]: a nested pattern that may be absent
};

// One element of a compiled pattern.
struct PatToken {
    PatTokenKind kind = PatTokenKind::Literal;
    std::string text;                   // Literal: the word
    std::string name;                   // Marker: its name
    bool isList = false;                // Marker: written <name,...>
    std::vector<PatToken> sub;          // Optional: the group's contents
    std::string flagName;               // Optional: set for a flag group
    std::vector<std::string> flagLits;  // restricted Marker / flag group: allowed words
};

struct CommandRule {
    std::vector<PatToken> pattern;
    std::string result;  // template after "=>", trimmed
    // #TRANSLATE and #XTRANSLATE rules match at any token of a line; #COMMAND
    // and #XCOMMAND rules only at its start.
    bool anywhere = false;
};

// A rule token and whether white space preceded it in the source, so that
// rewritten text keeps the blanks the user wrote.
struct RuleToken {
    std::string_view text;
    bool spaceBefore = false;
};

using MarkerValues = std::unordered_map<std::string, std::string>;
using MarkerFlags = std::unordered_map<std::string, bool>;

struct MatchResult {
    bool ok = false;
    size_t consumed = 0;
    MarkerValues values;
    MarkerFlags flags;
};

struct ExpandedText {
    std::string text;
    bool hasMarkers = false;   // the text held at least one result marker
    bool hasNonEmpty = false;  // one of those markers had a non-empty value
};

// Bytes that make up word runs in rule text. Bytes of non-ASCII characters
// count as word bytes, so a run such as "Returnção" is never split.
inline constexpr std::array<bool, 256> kRuleWordBytes = [] {
    std::array<bool, 256> table{};
    for (int u = 0; u < 256; ++u)
        table[u] = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                   u == '_' || u >= 0x80;
    return table;
}();

inline bool isRuleWordByte(char c) { return kRuleWordBytes[static_cast<unsigned char>(c)]; }

// Splits "pattern => result" and compiles the pattern; nothing when there is
// no "=>" or the pattern compiles to no element. A literal word of the
// pattern is cut into the rule tokens a line would make of it (`.Name` is the
// two literals `.` and `Name`), since a literal is compared with one token.
std::optional<CommandRule> parseCommandDef(std::string_view text);

std::vector<PatToken> compilePattern(std::string_view text);
PatToken compileMarker(std::string_view text);
PatToken compileOptional(std::string_view text);

std::vector<RuleToken> tokenizeLine(std::string_view text);
std::string joinTokens(std::span<const RuleToken> tokens);

// Matches pattern against the start of tokens. stops are the words that end
// a trailing marker when the pattern itself gives none.
MatchResult matchPattern(std::span<const PatToken> pattern, std::span<const RuleToken> tokens,
                         std::span<const std::string_view> stops);

ExpandedText expandResultSeg(std::string_view templ, const MarkerValues& values,
                             const MarkerFlags& flags);
std::string expandMarkerResult(std::string_view markerText, const MarkerValues& values,
                               const MarkerFlags& flags);
std::string markerBaseName(std::string_view text);

// Splits at every ";" outside quotes; the text after the last one is always
// a part, possibly empty.
std::vector<std::string_view> splitTopSemicolons(std::string_view text);

// text cut before the first "//" that stands outside quotes.
std::string_view cutLineComment(std::string_view text);

}  // namespace morlac::preprocessor
