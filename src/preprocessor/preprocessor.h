// The preprocessor: include files, defines, conditional blocks, user command
// rules and embedded SQL blocks, applied line by line before the lexer runs.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "preprocessor/commands.h"
#include "support/result.h"
#include "support/source_map.h"

namespace morlac::preprocessor {

// Preprocessed text. It keeps the line structure of the source: every input
// line yields exactly one output line (an #include line yields the included
// file's lines and then its own), and lineMap names where each one came from.
struct Output {
    std::string text;
    support::LineMap lineMap;  // lines[i] is the origin of output line i + 1
};

struct IncludeFile {
    std::string content;  // empty: nothing to include
    std::string path;     // where it was read from
};

class Preprocessor {
public:
    // Filled by the caller before processFile.
    std::vector<std::string> includePaths;
    std::unordered_map<std::string, std::string> defines;
    std::unordered_map<std::string, bool> includedOnce;  // lower-cased names already requested

    int sqlBlockCount = 0;
    std::vector<CommandRule> rules;  // in definition order; the last defined is tried first
    int rootBoundaryLine = 0;        // source line of the root file's first code line, 0 when none

    // Preprocesses one source file. The only failure is a rule set that keeps
    // growing a line; everything else the preprocessor cannot use is skipped.
    support::Result<Output> processFile(std::string_view text, std::string_view fileName);

    // Records a "#define NAME value" line (continuations already joined).
    void parseDefine(std::string_view line);

    // Replaces every defined name in one line of code, leaving string literals
    // and comments alone. A replacement value is scanned again for the other
    // defined names.
    std::string replaceDefines(std::string_view line);

    // Finds and reads an include file, at most once per name ignoring case.
    IncludeFile loadInclude(std::string_view name);

    // The statements that replace one BEGINSQL block: one line for the
    // BEGINSQL line, one per body line and, when closed, one for the ENDSQL
    // line. `alias` is the expression that names the block's work area
    // (a variable, or a quoted name); empty when the block names none.
    std::string renderSqlBlock(std::string_view alias, std::span<const std::string_view> lines,
                               bool closed);

    // Rewrites one line with the command rules. Fails when the rules keep
    // growing the line.
    support::Result<std::string> applyCommandRulesDepth(std::string_view line, int depth);

private:
    struct FileText;

    // Bounds on the work the rules may do for one source line.
    struct RuleBudget {
        size_t applications = 0;
        size_t bytes = 0;
        bool failed = false;
    };

    // The start of a line: its byte offset in the file's text and its 0-based
    // number. A range of lines ends at the offset of the first line after it.
    struct LinePos {
        size_t offset = 0;
        size_t index = 0;
    };

    support::Status processText(std::string_view text, std::string_view fileName, int depth);
    support::Status processLines(const FileText& file, LinePos begin, size_t end, int depth);
    support::Status processOrdinaryLine(const FileText& file, LinePos& pos, size_t end, int depth,
                                        bool& inComment);
    support::Status processConditional(const FileText& file, LinePos& pos, size_t end, int depth,
                                       std::string_view t);
    support::Status processInclude(const FileText& file, LinePos pos, int depth, std::string_view t);
    void processSqlBlock(const FileText& file, LinePos& pos, size_t end, std::string_view t);
    void readRuleDefinition(const FileText& file, LinePos& pos, size_t end, std::string_view t);
    void readDefineDirective(const FileText& file, LinePos& pos, size_t end, std::string_view t);
    LinePos emitEmptyLines(const FileText& file, LinePos from, size_t end);

    // The rewritten line, or nothing when no rule applies.
    std::optional<std::string> applyRules(std::string_view line, int depth, RuleBudget& budget);
    std::optional<std::string> rewriteStart(std::string_view line, std::string_view rewritten,
                                            int depth, RuleBudget& budget);
    std::optional<std::string> rewriteWithin(std::string_view line,
                                             std::span<const RuleToken> tokens, int depth,
                                             RuleBudget& budget);
    bool hasTranslateCandidate(std::string_view t);
    const std::vector<uint32_t>* translateCandidates(std::string_view token);
    const std::string& ruleKey(std::string_view token);
    void syncRuleIndex();

    void rebuildDefineIndex();
    void noteDefined(const std::string& name);
    void noteUndefined(const std::string& name);
    void expandDefines(std::string& out, std::string_view text,
                       std::vector<std::string_view>& expanding);
    void insertDefineValue(std::string& out, std::string_view name, std::string_view value,
                           std::vector<std::string_view>& expanding);

    void emitLine(std::string_view text, std::string_view file, size_t index);

    Output* out_ = nullptr;

    // Word-only names are found by looking up each word run; the others
    // ("odd" names, holding other characters) are tried at each position.
    std::bitset<256> defineFirstBytes_;
    std::string defineFirstList_;  // the bytes set in defineFirstBytes_
    // False when no defined name can start anywhere in text.
    bool mayHoldDefine(std::string_view text) const;
    std::vector<std::string> oddDefines_;
    std::string lookupKey_;
    size_t defineBudgetEnd_ = 0;  // output size past which values are no longer rescanned

    // Rules indexed by their first literal word (folded); rules whose pattern
    // starts otherwise are tried on every line.
    std::unordered_map<std::string, std::vector<uint32_t>> rulesByWord_;
    std::vector<uint32_t> rulesAnyWord_;
    std::bitset<256> ruleFirstBytes_;  // first bytes of the folded first words
    // Translate rules whose pattern starts with a literal word, by that word
    // (folded), for the tokens after a line's first. The two filters (first
    // byte, length up to 63) spare most tokens the lookup.
    std::unordered_map<std::string, std::vector<uint32_t>> translatesByWord_;
    std::bitset<256> translateFirstBytes_;
    std::bitset<64> translateLengths_;
    // How the scan for translate rules treats each byte; RuleStart marks the
    // other bytes a translate rule's first word begins with.
    enum class ScanClass : uint8_t { Other, Word, Quote, Slash, RuleStart };
    std::array<ScanClass, 256> scanClass_{};
    size_t rulesIndexed_ = 0;
    std::string ruleKey_;
};

// Whole-word replacement of one name everywhere in the line.
std::string replaceWord(std::string_view line, std::string_view name, std::string_view value);

// Finds folder/name ignoring letter case, in each folder part of name too.
std::string findFileFold(std::string_view folder, std::string_view name);

// Block-comment state after the line, starting from inComment.
bool scanBlockComment(std::string_view line, bool inComment);

// The string expression that yields one SQL line's text.
std::string sqlLineToExpr(std::string_view line);

}  // namespace morlac::preprocessor
