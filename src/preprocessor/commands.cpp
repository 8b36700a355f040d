// Command and translate rules: the pattern compiler, the matcher, the result
// template expander and the rewriting of source lines.
#include "preprocessor/commands.h"

#include <algorithm>

#include "preprocessor/preprocessor.h"
#include "preprocessor/text.h"
#include "support/unicode.h"

namespace morlac::preprocessor {
namespace {

// Deeper [ ] groups in a pattern or template are dropped (pattern) or copied
// as text (template), so nesting cannot exhaust the stack.
constexpr int kMaxGroupNesting = 32;

// A rule chain is re-applied to its own output at depths 0 through 8.
constexpr int kMaxRuleDepth = 8;

// Limits that stop a rule set from growing one line without end.
constexpr size_t kMaxRewrittenLine = size_t(1) << 20;
constexpr size_t kMaxRuleApplications = 10'000;
constexpr size_t kMaxRuleOutputBytes = size_t(64) << 20;

// A match that takes more steps than this fails, as if the pattern did not fit.
constexpr size_t kMaxMatchSteps = 1'000'000;

bool isWordToken(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), isRuleWordByte);
}

bool equalsAnyFold(std::span<const std::string_view> words, std::string_view token) {
    for (std::string_view w : words)
        if (support::equalsFold(w, token)) return true;
    return false;
}

bool equalsAnyFold(const std::vector<std::string>& words, std::string_view token) {
    for (const std::string& w : words)
        if (support::equalsFold(w, token)) return true;
    return false;
}

// Index of the ']' closing the '[' at open (nested brackets counted), or npos.
size_t findGroupEnd(std::string_view text, size_t open, bool skipEscapes) {
    int level = 0;
    for (size_t k = open; k < text.size(); ++k) {
        char c = text[k];
        if (skipEscapes && c == '\\' && k + 1 < text.size() &&
            (text[k + 1] == '[' || text[k + 1] == ']')) {
            ++k;
            continue;
        }
        if (c == '[') {
            ++level;
        } else if (c == ']') {
            if (--level == 0) return k;
        }
    }
    return std::string_view::npos;
}

// The text of a group opened at open: up to its closing ']' or, when none
// closes it, up to the character before the last one of the text.
// NOTE: deliberate: an unclosed group also drops the last character of the text.
std::string_view groupText(std::string_view text, size_t open, size_t close) {
    if (close != std::string_view::npos) return text.substr(open + 1, close - open - 1);
    size_t last = text.size() - 1;
    return open + 1 < last ? text.substr(open + 1, last - open - 1) : std::string_view{};
}

// Index just past the token that starts at i (i at a non-blank byte).
size_t tokenEnd(std::string_view text, size_t i) {
    size_t n = text.size();
    char c = text[i];
    if (c == '"' || c == '\'') {
        size_t close = text.find(c, i + 1);
        return close == std::string_view::npos ? n : close + 1;
    }
    if (i + 1 < n) {
        char d = text[i + 1];
        if ((c == '+' && d == '+') || (c == '-' && d == '-') || (c == '-' && d == '>') ||
            (c == ':' && d == '=') || (c == '<' && d == '=') || (c == '<' && d == '>') ||
            (c == '=' && d == '=') || (c == '>' && d == '='))
            return i + 2;
    }
    if (isRuleWordByte(c)) {
        size_t j = i + 1;
        while (j < n && isRuleWordByte(text[j])) ++j;
        return j;
    }
    return i + 1;
}

std::vector<PatToken> compilePatternAt(std::string_view text, int nesting);

PatToken compileOptionalAt(std::string_view text, int nesting) {
    PatToken group;
    group.kind = PatTokenKind::Optional;
    group.sub = compilePatternAt(text, nesting);
    if (group.sub.size() == 1 && group.sub[0].kind == PatTokenKind::Marker &&
        !group.sub[0].flagLits.empty()) {
        group.flagName = group.sub[0].name;
        group.flagLits = group.sub[0].flagLits;
    }
    return group;
}

std::vector<PatToken> compilePatternAt(std::string_view text, int nesting) {
    std::vector<PatToken> out;
    size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (isBlankOrTab(c)) {
            ++i;
        } else if (c == '<') {
            size_t close = text.find('>', i + 1);
            if (close == std::string_view::npos) break;  // the rest is ignored
            out.push_back(compileMarker(text.substr(i + 1, close - i - 1)));
            i = close + 1;
        } else if (c == '[') {
            size_t close = findGroupEnd(text, i, false);
            std::string_view inner = groupText(text, i, close);
            i = close == std::string_view::npos ? n : close + 1;
            if (nesting >= kMaxGroupNesting) continue;
            PatToken group = compileOptionalAt(inner, nesting + 1);
            // A group with nothing in it can never consume a token.
            if (!group.sub.empty()) out.push_back(std::move(group));
        } else {
            size_t j = i;
            while (j < n && !isBlankOrTab(text[j]) && text[j] != '<' && text[j] != '[') ++j;
            // One literal per rule token of the word: `.Name` is `.` and `Name`.
            for (size_t k = i; k < j;) {
                size_t e = tokenEnd(text.substr(0, j), k);
                PatToken literal;
                literal.kind = PatTokenKind::Literal;
                literal.text = text.substr(k, e - k);
                out.push_back(std::move(literal));
                k = e;
            }
            i = j;
        }
    }
    return out;
}

// Stop words for a marker from the pattern elements that follow it: up to and
// including the first literal word or restricted marker, plus the first words
// of the optional groups passed on the way.
void gatherStops(std::span<const PatToken> pattern, size_t from,
                 std::vector<std::string_view>& out) {
    for (size_t k = from; k < pattern.size(); ++k) {
        const PatToken& el = pattern[k];
        if (el.kind == PatTokenKind::Literal) {
            out.push_back(el.text);
            return;
        }
        if (el.kind == PatTokenKind::Marker) {
            if (el.flagLits.empty()) continue;
            out.insert(out.end(), el.flagLits.begin(), el.flagLits.end());
            return;
        }
        if (el.sub.empty()) continue;
        const PatToken& first = el.sub.front();
        if (first.kind == PatTokenKind::Literal) out.push_back(first.text);
        else if (first.kind == PatTokenKind::Marker)
            out.insert(out.end(), first.flagLits.begin(), first.flagLits.end());
    }
}

// The words one of which must start an optional group; empty when any token may.
void groupFirstWords(const PatToken& group, std::vector<std::string_view>& out) {
    out.clear();
    if (group.sub.empty()) return;
    const PatToken& first = group.sub.front();
    if (first.kind == PatTokenKind::Literal) out.push_back(first.text);
    else if (first.kind == PatTokenKind::Marker)
        out.insert(out.end(), first.flagLits.begin(), first.flagLits.end());
}

ExpandedText expandAt(std::string_view templ, const MarkerValues& values,
                      const MarkerFlags& flags, int nesting) {
    ExpandedText r;
    size_t n = templ.size();
    size_t lastGt = templ.rfind('>');
    size_t i = 0;
    while (i < n) {
        char c = templ[i];
        if (c == '\\' && i + 1 < n && (templ[i + 1] == '[' || templ[i + 1] == ']')) {
            r.text += templ[i + 1];
            i += 2;
        } else if (c == '[' && nesting < kMaxGroupNesting) {
            size_t close = findGroupEnd(templ, i, true);
            ExpandedText seg = expandAt(groupText(templ, i, close), values, flags, nesting + 1);
            if (!seg.hasMarkers || seg.hasNonEmpty) r.text += seg.text;
            r.hasMarkers |= seg.hasMarkers;
            r.hasNonEmpty |= seg.hasNonEmpty;
            i = close == std::string_view::npos ? n : close + 1;
        } else if (c == '<' && lastGt != std::string_view::npos && lastGt > i) {
            size_t close = templ.find('>', i + 1);
            std::string_view markerText = templ.substr(i + 1, close - i - 1);
            r.text += expandMarkerResult(markerText, values, flags);
            r.hasMarkers = true;
            auto it = values.find(markerBaseName(markerText));
            if (it != values.end() && !it->second.empty()) r.hasNonEmpty = true;
            i = close + 1;
        } else {
            // The run of plain bytes up to the next one the cases above read.
            size_t end = i + 1;
            while (end < n && templ[end] != '\\' && templ[end] != '[' && templ[end] != '<') ++end;
            r.text.append(templ.data() + i, end - i);
            i = end;
        }
    }
    return r;
}

const std::string* findValue(const MarkerValues& values, std::string_view name) {
    auto it = values.find(std::string(name));
    return it == values.end() ? nullptr : &it->second;
}

std::string_view stripChars(std::string_view s, std::string_view chars) {
    size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(chars);
    return s.substr(b, e - b + 1);
}

}  // namespace

std::optional<CommandRule> parseCommandDef(std::string_view text) {
    size_t arrow = text.find("=>");
    if (arrow == std::string_view::npos) return std::nullopt;
    std::string_view pattern = trim(text.substr(0, arrow));
    if (!pattern.empty() && pattern.back() == ';') pattern = trim(pattern.substr(0, pattern.size() - 1));
    if (pattern.empty()) return std::nullopt;
    CommandRule rule;
    rule.pattern = compilePattern(pattern);
    if (rule.pattern.empty()) return std::nullopt;
    rule.result = trim(text.substr(arrow + 2));
    return rule;
}

std::vector<PatToken> compilePattern(std::string_view text) { return compilePatternAt(text, 0); }

PatToken compileMarker(std::string_view text) {
    PatToken marker;
    marker.kind = PatTokenKind::Marker;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        // NOTE: the name is kept exactly as written, blanks included; the
        // result template must write it the same way.
        if (text.size() >= 4 && text.ends_with(",...")) {
            marker.name = text.substr(0, text.size() - 4);
            marker.isList = true;
        } else {
            marker.name = text;
        }
        return marker;
    }
    marker.name = trim(text.substr(0, colon));
    std::string_view words = text.substr(colon + 1);
    while (true) {
        size_t comma = words.find(',');
        std::string_view word = trim(words.substr(0, comma));
        if (!word.empty()) marker.flagLits.emplace_back(word);
        if (comma == std::string_view::npos) break;
        words.remove_prefix(comma + 1);
    }
    return marker;
}

PatToken compileOptional(std::string_view text) { return compileOptionalAt(text, 1); }

std::vector<RuleToken> tokenizeLine(std::string_view text) {
    std::vector<RuleToken> tokens;
    bool space = false;
    size_t i = 0, n = text.size();
    while (i < n) {
        if (isBlankOrTab(text[i])) {
            space = true;
            ++i;
            continue;
        }
        size_t j = tokenEnd(text, i);
        tokens.push_back({text.substr(i, j - i), space});
        space = false;
        i = j;
    }
    return tokens;
}

std::string joinTokens(std::span<const RuleToken> tokens) {
    std::string out;
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (k > 0 && (tokens[k].spaceBefore ||
                      (isWordToken(tokens[k - 1].text) && isWordToken(tokens[k].text))))
            out += ' ';
        out += tokens[k].text;
    }
    return out;
}

namespace {

// One match of a pattern; steps counts the work of the whole top-level match,
// which nested optional groups could otherwise make exponential.
MatchResult matchWithin(std::span<const PatToken> pattern, std::span<const RuleToken> tokens,
                        std::span<const std::string_view> stops, size_t& steps) {
    MatchResult r;
    size_t p = 0, n = tokens.size();
    std::vector<std::string_view> local;
    size_t i = 0;
    while (i < pattern.size()) {
        if (++steps > kMaxMatchSteps) return MatchResult{};
        const PatToken& el = pattern[i];
        if (el.kind == PatTokenKind::Literal) {
            if (p >= n || !support::equalsFold(tokens[p].text, el.text)) return MatchResult{};
            ++p;
            ++i;
        } else if (el.kind == PatTokenKind::Marker && !el.flagLits.empty()) {
            if (p >= n || !equalsAnyFold(el.flagLits, tokens[p].text)) return MatchResult{};
            r.values[el.name] = tokens[p].text;
            r.flags[el.name] = true;
            ++p;
            ++i;
        } else if (el.kind == PatTokenKind::Marker) {
            local.clear();
            gatherStops(pattern, i + 1, local);
            std::span<const std::string_view> use = local.empty() ? stops : std::span(local);
            size_t q = p;
            while (q < n && tokens[q].text != ";" && !equalsAnyFold(use, tokens[q].text)) ++q;
            steps += q - p;
            r.values[el.name] = joinTokens(tokens.subspan(p, q - p));
            p = q;
            ++i;
        } else {
            // A run of optional groups matches as a set, in any order, each once.
            size_t runEnd = i;
            while (runEnd < pattern.size() && pattern[runEnd].kind == PatTokenKind::Optional)
                ++runEnd;
            std::vector<std::string_view> runStops;
            gatherStops(pattern, i, runStops);
            local.clear();
            gatherStops(pattern, runEnd, local);
            if (local.empty()) runStops.insert(runStops.end(), stops.begin(), stops.end());

            std::vector<bool> matched(runEnd - i, false);
            std::vector<std::string_view> firstWords;
            bool progress = true;
            while (progress) {
                progress = false;
                for (size_t g = i; g < runEnd; ++g) {
                    if (matched[g - i]) continue;
                    const PatToken& group = pattern[g];
                    if (!group.flagName.empty()) {
                        if (p < n && equalsAnyFold(group.flagLits, tokens[p].text)) {
                            r.flags[group.flagName] = true;
                            r.values[group.flagName] = tokens[p].text;
                            ++p;
                            matched[g - i] = progress = true;
                        }
                        continue;
                    }
                    groupFirstWords(group, firstWords);
                    if (!firstWords.empty() && (p >= n || !equalsAnyFold(firstWords, tokens[p].text)))
                        continue;
                    MatchResult sub = matchWithin(group.sub, tokens.subspan(p), runStops, steps);
                    if (steps > kMaxMatchSteps) return MatchResult{};
                    if (!sub.ok || sub.consumed == 0) continue;
                    for (auto& [name, value] : sub.values) r.values[name] = std::move(value);
                    for (auto& [name, flag] : sub.flags) r.flags[name] = flag;
                    p += sub.consumed;
                    matched[g - i] = progress = true;
                }
            }
            for (size_t g = i; g < runEnd; ++g) {
                const PatToken& group = pattern[g];
                if (!matched[g - i] && !group.flagName.empty()) r.flags.try_emplace(group.flagName, false);
            }
            i = runEnd;
        }
    }
    r.ok = true;
    r.consumed = p;
    return r;
}

}  // namespace

MatchResult matchPattern(std::span<const PatToken> pattern, std::span<const RuleToken> tokens,
                         std::span<const std::string_view> stops) {
    size_t steps = 0;
    return matchWithin(pattern, tokens, stops, steps);
}

ExpandedText expandResultSeg(std::string_view templ, const MarkerValues& values,
                             const MarkerFlags& flags) {
    return expandAt(templ, values, flags, 0);
}

std::string expandMarkerResult(std::string_view markerText, const MarkerValues& values,
                               const MarkerFlags& flags) {
    std::string_view t = markerText;
    if (!t.empty() && t.front() == '.' && t.back() == '.') {
        std::string name(stripChars(t, "."));
        const std::string* value = findValue(values, name);
        auto flag = flags.find(name);
        bool set = (value && !value->empty()) || (flag != flags.end() && flag->second);
        return set ? ".T." : ".F.";
    }
    if (t.size() >= 2 && t.front() == '{' && t.back() == '}') {
        const std::string* value = findValue(values, t.substr(1, t.size() - 2));
        if (value && !value->empty()) return "{|| " + *value + "}";
        return "NIL";
    }
    if (!t.empty() && t.front() == '"' && t.back() == '"') {
        const std::string* value = findValue(values, stripChars(t, "\""));
        // NOTE: quotes inside the value are not doubled.
        return "\"" + (value ? *value : std::string()) + "\"";
    }
    const std::string* value = findValue(values, t);
    return value ? *value : std::string();
}

std::string markerBaseName(std::string_view text) {
    return std::string(trim(stripChars(trim(text), ".{}\"")));
}

std::vector<std::string_view> splitTopSemicolons(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string_view cutLineComment(std::string_view text) {
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            return text.substr(0, i);
        }
    }
    return text;
}

// ---- Rewriting lines ----------------------------------------------------

void Preprocessor::syncRuleIndex() {
    if (rulesIndexed_ > rules.size()) {
        ruleFirstBytes_.reset();
        rulesByWord_.clear();
        rulesAnyWord_.clear();
        translateFirstBytes_.reset();
        translateLengths_.reset();
        translatesByWord_.clear();
        rulesIndexed_ = 0;
        for (int c = 0; c < 256; ++c)
            scanClass_[c] = isRuleWordByte(char(c))     ? ScanClass::Word
                            : c == '"' || c == '\''     ? ScanClass::Quote
                            : c == '/'                  ? ScanClass::Slash
                                                        : ScanClass::Other;
    }
    for (; rulesIndexed_ < rules.size(); ++rulesIndexed_) {
        const CommandRule& rule = rules[rulesIndexed_];
        auto index = static_cast<uint32_t>(rulesIndexed_);
        if (!rule.pattern.empty() && rule.pattern.front().kind == PatTokenKind::Literal) {
            std::string key = support::foldCase(rule.pattern.front().text);
            auto first = static_cast<unsigned char>(key[0]);
            ruleFirstBytes_.set(first);
            if (rule.anywhere) {
                translateFirstBytes_.set(first);
                if (scanClass_[first] == ScanClass::Other) scanClass_[first] = ScanClass::RuleStart;
                translateLengths_.set(std::min<size_t>(key.size(), 63));
                translatesByWord_[key].push_back(index);
            }
            rulesByWord_[std::move(key)].push_back(index);
        } else {
            rulesAnyWord_.push_back(index);
        }
    }
}

support::Result<std::string> Preprocessor::applyCommandRulesDepth(std::string_view line, int depth) {
    rulesIndexed_ = rules.size() + 1;  // the caller may have replaced Rules: index afresh
    syncRuleIndex();
    RuleBudget budget;
    std::optional<std::string> rewritten = applyRules(line, depth, budget);
    if (budget.failed) return support::Error("line grows without end while applying command rules");
    return rewritten ? std::move(*rewritten) : std::string(line);
}

// The folded form of a rule token, the key of the rule indexes.
const std::string& Preprocessor::ruleKey(std::string_view token) {
    ruleKey_.assign(token);
    if (support::isAscii(ruleKey_)) {
        for (char& c : ruleKey_) c = support::asciiLower(c);
    } else {
        ruleKey_ = support::foldCase(ruleKey_);
    }
    return ruleKey_;
}

// The translate rules that may match at a token, or nothing.
const std::vector<uint32_t>* Preprocessor::translateCandidates(std::string_view token) {
    auto first = static_cast<unsigned char>(token[0]);
    // Bytes of non-ASCII characters may fold to another first byte.
    if (first < 0x80 && (!translateFirstBytes_[static_cast<unsigned char>(support::asciiLower(token[0]))] ||
                         !translateLengths_[std::min<size_t>(token.size(), 63)]))
        return nullptr;
    auto it = translatesByWord_.find(ruleKey(token));
    return it == translatesByWord_.end() ? nullptr : &it->second;
}

// Whether a translate rule may match at a token after the first of the
// trimmed line t (its comment left out). A quick scan that cuts out words
// and strings only, one table look-up a byte; a false yes merely costs the
// full match.
bool Preprocessor::hasTranslateCandidate(std::string_view t) {
    const size_t n = t.size();
    size_t i = tokenEnd(t, 0);
    while (i < n) {
        switch (scanClass_[static_cast<unsigned char>(t[i])]) {
            case ScanClass::Other:
                ++i;
                break;
            case ScanClass::Word: {
                size_t j = i + 1;
                while (j < n && isRuleWordByte(t[j])) ++j;
                if (translateCandidates(t.substr(i, j - i))) return true;
                i = j;
                break;
            }
            case ScanClass::Quote: {
                size_t close = t.find(t[i], i + 1);
                size_t j = close == std::string_view::npos ? n : close + 1;
                if (translateFirstBytes_[static_cast<unsigned char>(t[i])] && translateCandidates(t.substr(i, j - i)))
                    return true;
                i = j;
                break;
            }
            case ScanClass::Slash:
                if (i + 1 < n && t[i + 1] == '/') return false;
                [[fallthrough]];
            case ScanClass::RuleStart: {
                size_t j = tokenEnd(t, i);
                if (translateCandidates(t.substr(i, j - i))) return true;
                i = j;
                break;
            }
        }
    }
    return false;
}

// Offers a line to the rules, last defined first. At the line's first token
// every rule is tried; the first whose pattern consumes at least one token
// rewrites the line's start (rewriteStart). When none does, the translate
// rules are tried at every later token (rewriteWithin).
// NOTE: literal words match in any letter case, so a result that begins with
// the rule's own first word (USE => Use(...)) is rewritten again at every
// depth up to the cap.
std::optional<std::string> Preprocessor::applyRules(std::string_view line, int depth,
                                                    RuleBudget& budget) {
    if (depth > kMaxRuleDepth || rules.empty() || budget.failed) return std::nullopt;
    if (rulesIndexed_ != rules.size()) syncRuleIndex();
    std::string_view t = trim(line);
    if (t.empty() || t.starts_with("//")) return std::nullopt;

    // Only rules whose first literal is the line's first token can match at
    // the start, besides the rules that start with a marker or group. (The
    // first token is the same with or without a trailing comment.)
    const std::vector<uint32_t>* byWord = nullptr;
    auto lead = static_cast<unsigned char>(support::asciiLower(t[0]));
    if (lead >= 0x80 || ruleFirstBytes_[lead]) {
        if (auto it = rulesByWord_.find(ruleKey(t.substr(0, tokenEnd(t, 0)))); it != rulesByWord_.end())
            byWord = &it->second;
    }
    const bool within = !translatesByWord_.empty() && hasTranslateCandidate(t);
    if (!byWord && rulesAnyWord_.empty() && !within) return std::nullopt;
    std::string_view code = trim(cutLineComment(t));

    std::vector<RuleToken> tokens = tokenizeLine(code);
    size_t a = byWord ? byWord->size() : 0, b = rulesAnyWord_.size();
    while (a > 0 || b > 0) {
        uint32_t index;
        if (b == 0 || (a > 0 && (*byWord)[a - 1] > rulesAnyWord_[b - 1])) index = (*byWord)[--a];
        else index = rulesAnyWord_[--b];
        const CommandRule& rule = rules[index];

        MatchResult m = matchPattern(rule.pattern, tokens, {});
        if (!m.ok || m.consumed == 0) continue;
        if (++budget.applications > kMaxRuleApplications) {
            budget.failed = true;
            return std::nullopt;
        }
        std::string r = expandResultSeg(rule.result, m.values, m.flags).text;
        if (m.consumed < tokens.size()) {
            const RuleToken& next = tokens[m.consumed];
            if (!r.empty() && (next.spaceBefore || (isRuleWordByte(r.back()) && isWordToken(next.text))))
                r += ' ';
            r += joinTokens(std::span(tokens).subspan(m.consumed));
        }
        return rewriteStart(line, r, depth, budget);
    }
    if (!within) return std::nullopt;
    return rewriteWithin(line, tokens, depth, budget);
}

// The line whose start a rule rewrote to r (the rest of the line included):
// r is split at its top-level ";" and every part is offered to the rules
// again, one level deeper:
//   <leading blanks> part1 ; part2 ; ...
std::optional<std::string> Preprocessor::rewriteStart(std::string_view line, std::string_view r,
                                                      int depth, RuleBudget& budget) {
    budget.bytes += r.size();
    if (r.size() > kMaxRewrittenLine || budget.bytes > kMaxRuleOutputBytes) {
        budget.failed = true;
        return std::nullopt;
    }
    size_t lead = 0;
    while (lead < line.size() && isBlankOrTab(line[lead])) ++lead;
    std::string out(line.substr(0, lead));
    bool firstPart = true;
    for (std::string_view part : splitTopSemicolons(r)) {
        if (!firstPart) out += " ; ";
        firstPart = false;
        part = trim(part);
        std::optional<std::string> sub = applyRules(part, depth + 1, budget);
        if (budget.failed) return std::nullopt;
        if (sub) out += *sub;
        else out += part;
        if (out.size() > kMaxRewrittenLine) {
            budget.failed = true;
            return std::nullopt;
        }
    }
    return out;
}

// Translate rules at the tokens after the first, left to right: where one
// matches (the last defined first), its result replaces the tokens it
// consumed and the scan goes on after them. A line so rewritten is offered
// to all the rules again, one level deeper, so results are translated too:
//   <leading blanks> tokens before, result, tokens after
// NOTE: only rules that start with a literal word are tried inside a line.
std::optional<std::string> Preprocessor::rewriteWithin(std::string_view line,
                                                       std::span<const RuleToken> tokens, int depth,
                                                       RuleBudget& budget) {
    std::string out;
    size_t copied = 0;  // the tokens before this one are in out
    bool changed = false;
    // Appends text that stands where tokens[at] stood: the source's blank
    // before that token is kept, and two words never glue.
    auto append = [&](std::string_view text, size_t at) {
        if (text.empty()) return;
        if (!out.empty() && (tokens[at].spaceBefore || (isRuleWordByte(out.back()) && isRuleWordByte(text.front()))))
            out += ' ';
        out += text;
    };
    auto copyUpTo = [&](size_t end) {
        if (copied < end) append(joinTokens(tokens.subspan(copied, end - copied)), copied);
        copied = end;
    };
    for (size_t k = 1; k < tokens.size();) {
        const std::vector<uint32_t>* candidates = translateCandidates(tokens[k].text);
        size_t consumed = 0;
        for (size_t c = candidates ? candidates->size() : 0; c > 0 && consumed == 0;) {
            const CommandRule& rule = rules[(*candidates)[--c]];
            MatchResult m = matchPattern(rule.pattern, tokens.subspan(k), {});
            if (!m.ok || m.consumed == 0) continue;
            if (++budget.applications > kMaxRuleApplications) {
                budget.failed = true;
                return std::nullopt;
            }
            std::string r = expandResultSeg(rule.result, m.values, m.flags).text;
            budget.bytes += r.size();
            if (budget.bytes > kMaxRuleOutputBytes) {
                budget.failed = true;
                return std::nullopt;
            }
            copyUpTo(k);
            append(r, k);
            consumed = m.consumed;
        }
        if (consumed == 0) {
            ++k;
            continue;
        }
        changed = true;
        k += consumed;
        copied = k;
        if (out.size() > kMaxRewrittenLine) {
            budget.failed = true;
            return std::nullopt;
        }
    }
    if (!changed) return std::nullopt;
    copyUpTo(tokens.size());

    size_t lead = 0;
    while (lead < line.size() && isBlankOrTab(line[lead])) ++lead;
    std::optional<std::string> again = applyRules(out, depth + 1, budget);
    if (budget.failed) return std::nullopt;
    std::string result(line.substr(0, lead));
    result += again ? *again : out;
    if (result.size() > kMaxRewrittenLine) {
        budget.failed = true;
        return std::nullopt;
    }
    return result;
}

}  // namespace morlac::preprocessor
