// The preprocessor's line loop: include files, defines, conditional blocks and
// the dispatch of rule definitions, ordinary lines and embedded SQL blocks.
#include "preprocessor/preprocessor.h"


#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "preprocessor/text.h"
#include "support/regex.h"
#include "support/unicode.h"

namespace morlac::preprocessor {

namespace fs = std::filesystem;

// The text of one file being processed, read line by line: a line runs to
// the next "\n" (which stays out of it) or to the end of the text, so a text
// ending in "\n" ends with an empty line. The offset text.size() + 1 is past
// the last line.
struct Preprocessor::FileText {
    std::string_view text;
    std::string_view name;  // interned

    size_t endOffset() const { return text.size() + 1; }

    std::string_view line(size_t offset) const {
        if (offset >= text.size()) return {};
        const void* nl = std::memchr(text.data() + offset, '\n', text.size() - offset);
        size_t stop = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
        return text.substr(offset, stop - offset);
    }

    // The line after the one at pos, whose text is line.
    static LinePos after(LinePos pos, std::string_view line) {
        return {pos.offset + line.size() + 1, pos.index + 1};
    }
};

namespace {

// Includes and conditional blocks nested deeper than this give empty text.
constexpr int kMaxDepth = 30;

// A define's value is scanned again for other names at most this deep, and
// not at all once a line has grown by this much.
constexpr size_t kMaxDefineNesting = 16;
constexpr size_t kDefineGrowthBudget = size_t(1) << 20;

// Only the first bytes of a file are probed for zero bytes.
constexpr size_t kBinaryProbe = 512;

void trimEndInPlace(std::string& s) { s.resize(trimEnd(s).size()); }

// ASCII prefix test ignoring case; prefix is written in upper case.
bool startsWithWord(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (support::asciiUpper(text[i]) != prefix[i]) return false;
    return true;
}

// The word alone, or the word followed by white space.
bool isWordLine(std::string_view t, std::string_view word) {
    return startsWithWord(t, word) && (t.size() == word.size() || isSpace(t[word.size()]));
}

// The white-space-separated field at index (0-based), empty when missing.
std::string_view field(std::string_view text, int index) {
    size_t i = 0, n = text.size();
    for (int k = 0;; ++k) {
        while (i < n && isSpace(text[i])) ++i;
        size_t start = i;
        while (i < n && !isSpace(text[i])) ++i;
        if (start == i) return {};
        if (k == index) return text.substr(start, i - start);
    }
}

// The name of an include directive: between "<" or a double quote and ">" or
// a double quote (either closing either), or between single quotes, which
// much code written for the platform uses and which searches like a double
// quote.
const support::Regex& includePattern() {
    static const support::Regex re(R"re((?i)#include\s+(?:[<"]([^>"]+)[>"]|'([^']+)'))re");
    return re;
}

const support::Regex& reportQueryPattern() {
    static const support::Regex re(R"re((?i)^(BEGIN|END)\s+REPORT\s+QUERY\b)re");
    return re;
}

const support::Regex& aliasPattern() {
    static const support::Regex re(R"re((?i)\bALIAS\s+(?:"(\w+)"|'(\w+)'|(\w+)))re");
    return re;
}

bool isReportQuery(std::string_view t) {
    // Cheap guard before the expression: most lines starting with "E" are ENDIF and kin.
    size_t word = startsWithWord(t, "BEGIN") ? 5 : startsWithWord(t, "END") ? 3 : 0;
    if (word == 0 || word >= t.size() || !isSpace(t[word])) return false;
    return reportQueryPattern().search(t);
}

enum class ReadOutcome { Missing, Binary, Ok };

// Reads a regular file whole; a zero byte among its first bytes marks it binary.
ReadOutcome readIncludeFile(const fs::path& path, std::string& content) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return ReadOutcome::Missing;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return ReadOutcome::Missing;
    content.clear();
    char buffer[1 << 16];
    size_t got;
    bool binary = false;
    while (!binary && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (content.empty() && std::memchr(buffer, 0, std::min(got, kBinaryProbe))) binary = true;
        content.append(buffer, got);
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return ReadOutcome::Missing;
    return binary ? ReadOutcome::Binary : ReadOutcome::Ok;
}

struct FolderEntry {
    std::string name;
    bool isFolder = false;
};

// A folder's entries in file-name order; empty when it cannot be listed.
std::vector<FolderEntry> listFolder(const fs::path& folder) {
    std::vector<FolderEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        entries.push_back({it->path().filename().string(), it->is_directory(typeError)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace

// ---- Free helpers -------------------------------------------------------

std::string replaceWord(std::string_view line, std::string_view name, std::string_view value) {
    if (name.empty()) return std::string(line);
    std::string out;
    size_t a = 0;
    while (true) {
        size_t p = line.find(name, a);
        if (p == std::string_view::npos) break;
        size_t after = p + name.size();
        bool whole = (p == 0 || !isAsciiWordByte(line[p - 1])) &&
                     (after >= line.size() || !isAsciiWordByte(line[after]));
        if (whole) {
            out.append(line.substr(a, p - a));
            out.append(value);
            a = after;
        } else {
            out.append(line.substr(a, p + 1 - a));
            a = p + 1;
        }
    }
    out.append(line.substr(a));
    return out;
}

std::string findFileFold(std::string_view folder, std::string_view name) {
    // Sources come from a platform whose file names ignore case, and write
    // either separator; every folder part of the name is matched ignoring case.
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            std::string_view part = name.substr(start, i - start);
            if (!part.empty() && part != ".") parts.push_back(part);
            start = i + 1;
        }
    }
    if (parts.empty()) return {};
    fs::path current = !name.empty() && name[0] == '/' ? fs::path("/")
                       : folder.empty()                ? fs::path(".")
                                                       : fs::path(folder);
    for (size_t k = 0; k < parts.size(); ++k) {
        bool last = k + 1 == parts.size();
        if (!last && parts[k] == "..") {
            current /= "..";
            continue;
        }
        std::vector<FolderEntry> entries = listFolder(current);
        const FolderEntry* found = nullptr;
        for (const FolderEntry& entry : entries) {
            if (entry.isFolder == last || !support::equalsFold(entry.name, parts[k])) continue;
            if (!found) found = &entry;
            if (!last && entry.name == parts[k]) found = &entry;  // a folder of that exact name first
        }
        if (!found) return {};
        current /= found->name;
    }
    return current.lexically_normal().string();
}

bool scanBlockComment(std::string_view line, bool inComment) {
    if (!inComment && line.find('/') == std::string_view::npos) return false;
    size_t i = 0, n = line.size();
    while (i < n) {
        if (inComment) {
            size_t close = line.find("*/", i);
            if (close == std::string_view::npos) return true;
            inComment = false;
            i = close + 2;
            continue;
        }
        char c = line[i];
        if (c == '/' && i + 1 < n && line[i + 1] == '/') return false;
        if (c == '/' && i + 1 < n && line[i + 1] == '*') {
            inComment = true;
            i += 2;
        } else if (c == '"' || c == '\'') {
            size_t close = line.find(c, i + 1);
            if (close == std::string_view::npos) return false;
            i = close + 1;
        } else {
            ++i;
        }
    }
    return inComment;
}

// ---- Defines ------------------------------------------------------------

void Preprocessor::parseDefine(std::string_view line) {
    std::string_view t = trim(line);
    size_t gap = t.find_first_of(" \t");
    if (gap == std::string_view::npos) return;
    size_t b = gap;
    while (b < t.size() && isBlankOrTab(t[b])) ++b;
    size_t e = b;
    while (e < t.size() && !isBlankOrTab(t[e])) ++e;
    if (e == b) return;
    std::string name(t.substr(b, e - b));
    std::string_view value = trim(cutLineComment(trim(t.substr(e))));
    defines[name] = std::string(value);
    noteDefined(name);
}

void Preprocessor::rebuildDefineIndex() {
    defineFirstBytes_.reset();
    defineFirstList_.clear();
    oddDefines_.clear();
    for (const auto& [name, value] : defines) noteDefined(name);
}

void Preprocessor::noteDefined(const std::string& name) {
    if (name.empty()) return;
    if (std::all_of(name.begin(), name.end(), isAsciiWordByte)) {
        if (!defineFirstBytes_[static_cast<unsigned char>(name[0])]) defineFirstList_ += name[0];
        defineFirstBytes_.set(static_cast<unsigned char>(name[0]));
    } else if (std::find(oddDefines_.begin(), oddDefines_.end(), name) == oddDefines_.end()) {
        oddDefines_.push_back(name);
    }
}

void Preprocessor::noteUndefined(const std::string& name) {
    auto it = std::find(oddDefines_.begin(), oddDefines_.end(), name);
    if (it != oddDefines_.end()) oddDefines_.erase(it);
}

std::string Preprocessor::replaceDefines(std::string_view line) {
    rebuildDefineIndex();
    std::string out;
    defineBudgetEnd_ = line.size() + kDefineGrowthBudget;
    std::vector<std::string_view> expanding;
    expandDefines(out, line, expanding);
    return out;
}

void Preprocessor::insertDefineValue(std::string& out, std::string_view name,
                                     std::string_view value,
                                     std::vector<std::string_view>& expanding) {
    if (expanding.size() >= kMaxDefineNesting || out.size() > defineBudgetEnd_) {
        out.append(value);
        return;
    }
    expanding.push_back(name);
    expandDefines(out, value, expanding);
    expanding.pop_back();
}

// Appends text to out with every defined name outside string literals and
// comments replaced. Word-only names are found by looking up each maximal run
// of ASCII word bytes, so a line costs one pass whatever the number of names.
// Names in `expanding` are being replaced already and stay as they are.
bool Preprocessor::mayHoldDefine(std::string_view text) const {
    if (!oddDefines_.empty()) return true;
    if (text.empty()) return false;
    // With few first bytes a search per byte value is quickest.
    if (defineFirstList_.size() <= 4) {
        for (char c : defineFirstList_)
            if (std::memchr(text.data(), c, text.size())) return true;
        return false;
    }
    for (char c : text)
        if (defineFirstBytes_[static_cast<unsigned char>(c)]) return true;
    return false;
}

void Preprocessor::expandDefines(std::string& out, std::string_view text,
                                 std::vector<std::string_view>& expanding) {
    if (!mayHoldDefine(text)) {
        out.append(text);
        return;
    }
    // 0: nothing to do, 1: word byte, 2: quote, 3: may open a comment.
    static constexpr auto kByteClass = [] {
        std::array<uint8_t, 256> table{};
        for (int c = 0; c < 256; ++c)
            if (isAsciiWordByte(static_cast<char>(c))) table[c] = 1;
        table['"'] = table['\''] = 2;
        table['/'] = table['&'] = 3;
        return table;
    }();
    auto byteClass = [&](size_t at) { return kByteClass[static_cast<unsigned char>(text[at])]; };
    auto isExpanding = [&](std::string_view name) {
        return std::find(expanding.begin(), expanding.end(), name) != expanding.end();
    };
    size_t n = text.size(), i = 0, copied = 0;
    auto replace = [&](size_t from, size_t to, const std::string& name, const std::string& value) {
        out.append(text.substr(copied, from - copied));
        copied = to;
        insertDefineValue(out, name, value, expanding);
    };
    bool hasOdd = !oddDefines_.empty();
    while (i < n) {
        if (hasOdd && (i == 0 || byteClass(i - 1) != 1)) {
            const std::string* best = nullptr;
            for (const std::string& name : oddDefines_) {
                size_t after = i + name.size();
                if (after > n || text.compare(i, name.size(), name) != 0) continue;
                if (after < n && byteClass(after) == 1) continue;
                if (!best || name.size() > best->size()) best = &name;
            }
            if (best && !isExpanding(*best)) {
                auto it = defines.find(*best);
                if (it != defines.end()) {
                    i += best->size();
                    replace(i - best->size(), i, it->first, it->second);
                    continue;
                }
            }
        }
        switch (byteClass(i)) {
        case 0:
            ++i;
            break;
        case 1: {
            size_t j = i + 1;
            while (j < n && byteClass(j) == 1) ++j;
            if (defineFirstBytes_[static_cast<unsigned char>(text[i])]) {
                lookupKey_.assign(text.data() + i, j - i);
                auto it = defines.find(lookupKey_);
                if (it != defines.end() && !isExpanding(it->first)) replace(i, j, it->first, it->second);
            }
            i = j;
            break;
        }
        case 2: {
            size_t close = text.find(text[i], i + 1);
            i = close == std::string_view::npos ? n : close + 1;
            break;
        }
        default: {
            char c = text[i], d = i + 1 < n ? text[i + 1] : '\0';
            if ((c == '/' && d == '/') || (c == '&' && d == '&')) {
                i = n;  // the rest is a comment
            } else if (c == '/' && d == '*') {
                size_t close = text.find("*/", i + 2);
                i = close == std::string_view::npos ? n : close + 2;
            } else {
                ++i;
            }
        }
        }
    }
    out.append(text.substr(copied));
}

// ---- Includes -----------------------------------------------------------

IncludeFile Preprocessor::loadInclude(std::string_view name) {
    std::string key = support::foldCase(name);
    if (includedOnce.contains(key)) return {};
    includedOnce[key] = true;  // before the search, so a missing name is not searched again

    IncludeFile found;
    auto tryPath = [&](const fs::path& path) {
        if (readIncludeFile(path, found.content) != ReadOutcome::Ok) return false;
        found.path = path.string();
        return true;
    };
    for (const std::string& base : includePaths) {
        fs::path root(base);
        for (const fs::path& folder : {root, root / "ch", root / "include", root / "includes"}) {
            if (tryPath((folder / fs::path(name)).lexically_normal())) return found;
            std::string folded = findFileFold(folder.string(), name);
            if (!folded.empty() && tryPath(folded)) return found;
        }
    }
    if (tryPath(fs::path(name))) return found;
    return {};
}

// ---- The line loop ------------------------------------------------------

support::Result<Output> Preprocessor::processFile(std::string_view text, std::string_view fileName) {
    Output output;
    output.text.reserve(text.size() + text.size() / 32 + 16);
    size_t lineCount = 1;
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        ++lineCount;
    output.lineMap.lines.reserve(lineCount);
    out_ = &output;
    rebuildDefineIndex();
    rulesIndexed_ = rules.size() + 1;  // index afresh: the caller may have filled rules
    syncRuleIndex();
    support::Status status = processText(text, fileName, 0);
    out_ = nullptr;
    if (!status.ok()) return status.error();
    return output;
}

void Preprocessor::emitLine(std::string_view text, std::string_view file, size_t index) {
    out_->text.append(text);
    out_->text.push_back('\n');
    out_->lineMap.lines.push_back({file, static_cast<int32_t>(index + 1)});
}

Preprocessor::LinePos Preprocessor::emitEmptyLines(const FileText& file, LinePos from, size_t end) {
    while (from.offset < end) {
        emitLine({}, file.name, from.index);
        from = FileText::after(from, file.line(from.offset));
    }
    return from;
}

support::Status Preprocessor::processText(std::string_view text, std::string_view fileName,
                                          int depth) {
    if (depth > kMaxDepth) return {};
    FileText file{text, support::internFileName(fileName)};
    return processLines(file, LinePos{}, file.endOffset(), depth);
}

// Processes the lines from begin up to the offset end as one text: the whole
// file, or the chosen branch of a conditional block. Every line yields exactly
// one output line, an included file's lines coming before its #include line.
support::Status Preprocessor::processLines(const FileText& file, LinePos begin, size_t end,
                                           int depth) {
    bool inComment = false;
    LinePos pos = begin;
    while (pos.offset < end) {
        std::string_view line = file.line(pos.offset);
        if (inComment) {
            emitLine(line, file.name, pos.index);
            inComment = scanBlockComment(line, true);
            pos = FileText::after(pos, line);
            continue;
        }
        std::string_view t = trim(line);
        if (!t.empty() && t[0] == '#') {
            if (startsWithWord(t, "#INCLUDE")) {
                MORLAC_TRY(processInclude(file, pos, depth, t));
                pos = FileText::after(pos, line);
                continue;
            }
            if (startsWithWord(t, "#DEFINE")) {
                readDefineDirective(file, pos, end, t);
                continue;
            }
            if (startsWithWord(t, "#UNDEF")) {
                std::string name(field(t, 1));
                if (defines.erase(name) > 0) noteUndefined(name);
                emitLine({}, file.name, pos.index);
                pos = FileText::after(pos, line);
                continue;
            }
            if (startsWithWord(t, "#IFDEF") || startsWithWord(t, "#IFNDEF")) {
                MORLAC_TRY(processConditional(file, pos, end, depth, t));
                continue;
            }
            if (startsWithWord(t, "#ENDIF") || startsWithWord(t, "#ELSE")) {
                emitLine({}, file.name, pos.index);  // stray outside a block
                pos = FileText::after(pos, line);
                continue;
            }
            if (startsWithWord(t, "#XCOMMAND") || startsWithWord(t, "#XTRANSLATE") ||
                startsWithWord(t, "#COMMAND") || startsWithWord(t, "#TRANSLATE")) {
                readRuleDefinition(file, pos, end, t);
                continue;
            }
        } else if (t.size() >= 5 && (t[0] == 'b' || t[0] == 'B' || t[0] == 'e' || t[0] == 'E')) {
            if (isReportQuery(t)) {
                emitLine({}, file.name, pos.index);
                pos = FileText::after(pos, line);
                continue;
            }
            if (isWordLine(t, "BEGINSQL")) {
                processSqlBlock(file, pos, end, t);
                continue;
            }
        }
        MORLAC_TRY(processOrdinaryLine(file, pos, end, depth, inComment));
    }
    return {};
}

// An ordinary line: joined with its ";" continuations when a rule rewrites the
// joined text, rewritten by the rules, then the defined names replaced. A
// joined line keeps one empty output line for each line it took in.
support::Status Preprocessor::processOrdinaryLine(const FileText& file, LinePos& pos, size_t end,
                                                  int depth, bool& inComment) {
    std::string_view line = file.line(pos.offset);
    LinePos next = FileText::after(pos, line);
    std::string_view source = line;
    std::string joined;
    std::optional<std::string> rewritten;
    if (!rules.empty()) {
        LinePos joinedEnd = next;
        bool mayContinue = line.find(';') != std::string_view::npos;
        while (mayContinue && joinedEnd.offset < end) {
            std::string_view code =
                trimEnd(cutLineComment(joinedEnd.index == next.index ? line : std::string_view(joined)));
            if (code.empty() || code.back() != ';') break;
            std::string_view following = file.line(joinedEnd.offset);
            std::string merged(code.substr(0, code.size() - 1));
            merged += ' ';
            merged += trim(following);
            joined = std::move(merged);
            joinedEnd = FileText::after(joinedEnd, following);
        }
        RuleBudget budget;
        if (joinedEnd.index > next.index) {
            rewritten = applyRules(joined, 0, budget);
            if (!budget.failed && (!rewritten || *rewritten == joined)) {
                budget = {};  // the rules do nothing with the joined text: the line stands alone
                rewritten = applyRules(line, 0, budget);
            } else {
                source = joined;
                next = joinedEnd;
            }
        } else {
            rewritten = applyRules(line, 0, budget);
        }
        if (budget.failed)
            return support::Error("line grows without end while applying command rules at " +
                                  std::string(file.name) + ":" + std::to_string(pos.index + 1));
    }

    if (depth == 0 && rootBoundaryLine == 0) {
        std::string_view t = trimStart(line);
        if (!t.empty() && !t.starts_with("//") && !t.starts_with("/*"))
            rootBoundaryLine = static_cast<int>(pos.index + 1);
    }

    std::string_view text = rewritten ? std::string_view(*rewritten) : source;
    if (defines.empty()) {
        out_->text.append(text);
    } else {
        defineBudgetEnd_ = out_->text.size() + text.size() + kDefineGrowthBudget;
        std::vector<std::string_view> expanding;
        expandDefines(out_->text, text, expanding);
    }
    out_->text.push_back('\n');
    out_->lineMap.lines.push_back({file.name, static_cast<int32_t>(pos.index + 1)});
    emitEmptyLines(file, FileText::after(pos, line), next.offset);

    inComment = scanBlockComment(source, false);
    pos = next;
    return {};
}

support::Status Preprocessor::processInclude(const FileText& file, LinePos pos, int depth,
                                             std::string_view t) {
    std::string_view groups[3];
    if (includePattern().search(t, groups)) {
        IncludeFile include = loadInclude(groups[1].empty() ? groups[2] : groups[1]);
        if (!include.content.empty() && depth + 1 <= kMaxDepth)
            MORLAC_TRY(processText(include.content, include.path, depth + 1));
    }
    emitLine({}, file.name, pos.index);
    return {};
}

// "#define NAME value", continued onto the next line while it ends in ";".
void Preprocessor::readDefineDirective(const FileText& file, LinePos& pos, size_t end,
                                       std::string_view t) {
    // A ";" that ends a "//" comment does not continue the definition.
    std::string d(trimEnd(cutLineComment(t)));
    LinePos next = FileText::after(pos, file.line(pos.offset));
    while (!d.empty() && d.back() == ';') {
        d.pop_back();
        if (next.offset >= end) break;
        std::string_view following = file.line(next.offset);
        d += ' ';
        d += trimEnd(cutLineComment(trim(following)));
        trimEndInPlace(d);
        next = FileText::after(next, following);
    }
    parseDefine(d);
    pos = emitEmptyLines(file, pos, next.offset);
}

// "#xcommand pattern => result", continued while a line ends in ";".
void Preprocessor::readRuleDefinition(const FileText& file, LinePos& pos, size_t end,
                                      std::string_view t) {
    const bool anywhere = startsWithWord(t, "#XTRANSLATE") || startsWithWord(t, "#TRANSLATE");
    size_t gap = t.find_first_of(" \t");
    std::string d(trimEnd(cutLineComment(gap == std::string_view::npos ? t : t.substr(gap + 1))));
    std::string_view current = file.line(pos.offset);
    LinePos next = FileText::after(pos, current);
    while (next.offset < end) {
        std::string_view code = trimEnd(cutLineComment(current));
        if (code.empty() || code.back() != ';') break;
        trimEndInPlace(d);
        if (!d.empty() && d.back() == ';') d.pop_back();
        current = file.line(next.offset);
        d += ' ';
        d += trimEnd(cutLineComment(trim(current)));
        next = FileText::after(next, current);
    }
    if (std::optional<CommandRule> rule = parseCommandDef(d)) {
        rule->anywhere = anywhere;
        rules.push_back(std::move(*rule));
    }
    pos = emitEmptyLines(file, pos, next.offset);
}

// #IFDEF / #IFNDEF block: the chosen branch is processed in place as a text of
// its own (one level deeper); every other line of the block, the directives
// included, yields an empty line. Blocks nested in the branch not chosen are
// never looked at.
support::Status Preprocessor::processConditional(const FileText& file, LinePos& pos, size_t end,
                                                 int depth, std::string_view t) {
    bool ifndef = startsWithWord(t, "#IFNDEF");
    // Only the first word is the name: a trailing comment is not part of it.
    std::string name(field(t.substr(ifndef ? 7 : 6), 0));
    bool defined = defines.contains(name);

    // The block's #ELSE and #ENDIF at its own level; without #ENDIF the block
    // runs to the end of the text.
    LinePos first = FileText::after(pos, file.line(pos.offset));
    std::optional<LinePos> elseAt, endAt;
    int level = 1;
    LinePos at = first;
    while (at.offset < end) {
        std::string_view line = file.line(at.offset);
        std::string_view u = trimStart(line);
        if (!u.empty() && u[0] == '#') {
            if (startsWithWord(u, "#IFDEF") || startsWithWord(u, "#IFNDEF")) {
                ++level;
            } else if (startsWithWord(u, "#ENDIF")) {
                if (level == 1) {
                    endAt = at;
                    break;
                }
                --level;
            }
            if (level == 1 && !elseAt && startsWithWord(u, "#ELSE")) elseAt = at;
        }
        at = FileText::after(at, line);
    }
    LinePos blockEnd = endAt ? *endAt : at;

    bool takeIf = ifndef != defined;
    LinePos branchBegin = first, branchEnd = elseAt ? *elseAt : blockEnd;
    if (!takeIf) {
        branchBegin = elseAt ? FileText::after(*elseAt, file.line(elseAt->offset)) : blockEnd;
        branchEnd = blockEnd;
    }
    if (depth + 1 > kMaxDepth) branchEnd = branchBegin;

    emitLine({}, file.name, pos.index);
    emitEmptyLines(file, first, branchBegin.offset);
    if (branchBegin.offset < branchEnd.offset)
        MORLAC_TRY(processLines(file, branchBegin, branchEnd.offset, depth + 1));
    LinePos rest = emitEmptyLines(file, branchEnd, blockEnd.offset);
    pos = endAt ? emitEmptyLines(file, rest, FileText::after(rest, file.line(rest.offset)).offset) : rest;
    return {};
}

// BEGINSQL [ALIAS name] ... ENDSQL: replaced by statements that build the SQL
// text, one output line per input line. A quoted name is the alias itself; a
// bare one is the variable whose value names it.
void Preprocessor::processSqlBlock(const FileText& file, LinePos& pos, size_t end,
                                   std::string_view t) {
    std::string_view groups[4];
    std::string alias;
    if (aliasPattern().search(t, groups)) {
        std::string_view quoted = !groups[1].empty() ? groups[1] : groups[2];
        alias = !quoted.empty() ? "\"" + std::string(quoted) + "\"" : std::string(groups[3]);
    }
    std::vector<std::string_view> body;
    LinePos at = FileText::after(pos, file.line(pos.offset));
    bool closed = false;
    while (at.offset < end) {
        std::string_view line = file.line(at.offset);
        at = FileText::after(at, line);
        if (isWordLine(trim(line), "ENDSQL")) {
            closed = true;
            break;
        }
        body.push_back(line);
    }
    out_->text += renderSqlBlock(alias, body, closed);
    size_t lines = 1 + body.size() + (closed ? 1 : 0);
    for (size_t m = 0; m < lines; ++m)
        out_->lineMap.lines.push_back({file.name, static_cast<int32_t>(pos.index + m + 1)});
    pos = at;
}

}  // namespace morlac::preprocessor
