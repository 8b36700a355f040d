// The lexer: one forward pass over the bytes of preprocessed text, choosing a
// scanner by the first byte of each token; the operator scanner also reads
// bracket strings and applies the `;` line continuation.
#include "lexer/lexer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/memory.h"
#include "support/text.h"
#include "support/unicode.h"

namespace morlac::lexer {
namespace {

constexpr size_t kMaxStringLength = 10485760;

// Letters, digits, `_` and every byte of 0x80 or more except 0xA0. A UTF-8
// no-break space (0xC2 0xA0) is a blank, which identCharAt checks as a pair.
constexpr std::array<bool, 256> kIdentByte = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || (c >= 0x80 && c != 0xA0);
    return table;
}();

// Blanks inside a line: space, tab, carriage return and a lone 0xA0 byte.
constexpr std::array<bool, 256> kBlankByte = [] {
    std::array<bool, 256> table{};
    table[' '] = table['\t'] = table['\r'] = table[0xA0] = true;
    return table;
}();

inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Bracket rule: after a token of one of these kinds a `[` indexes.
inline bool isValueKind(TokenType type) {
    switch (type) {
        case TokenType::NUMBER:
        case TokenType::STRING:
        case TokenType::IDENT:
        case TokenType::TRUE_:
        case TokenType::FALSE_:
        case TokenType::NIL:
        case TokenType::RPAREN:
        case TokenType::RBRACKET:
        case TokenType::RBRACE:
            return true;
        default:
            return false;
    }
}

// NOTE: a keyword is a name too (`Size[1]`, `Self[1]`, `Date[1]`, `Title[1]`
// index a variable or a field), so after a KEYWORD a `[` indexes, except
// after the keywords that are followed by an expression: there a `[` still
// opens a bracket string (`Return [a b]`, `If [x] $ cText`).
bool keywordOpensExpression(std::string_view word) {
    static constexpr std::string_view kWords[] = {
        "RETURN", "IF",  "ELSEIF", "WHILE", "CASE", "TO",   "STEP",  "THROW",  "BREAK",
        "AND",    "OR",  "NOT",    "IN",    "SAY",  "WHEN", "VALID", "ACTION",
    };
    std::string upper = support::upperCase(word);
    return std::find(std::begin(kWords), std::end(kWords), upper) != std::end(kWords);
}

// ASCII-only case-insensitive test that text at p begins with upperWord.
inline bool startsWithFold(std::string_view text, size_t p, std::string_view upperWord) {
    if (text.size() - p < upperWord.size()) return false;
    for (size_t i = 0; i < upperWord.size(); ++i)
        if (support::asciiUpper(text[p + i]) != upperWord[i]) return false;
    return true;
}



TokenType directiveKind(std::string_view upperWord) {
    struct Entry {
        std::string_view word;
        TokenType kind;
    };
    static constexpr Entry kDirectives[] = {
        {"INCLUDE", TokenType::DIRECTIVE_INCLUDE},     {"DEFINE", TokenType::DIRECTIVE_DEFINE},
        {"UNDEF", TokenType::DIRECTIVE_UNDEF},         {"UNDEFINE", TokenType::DIRECTIVE_UNDEF},
        {"IFDEF", TokenType::DIRECTIVE_IFDEF},         {"IFNDEF", TokenType::DIRECTIVE_IFNDEF},
        {"ELSE", TokenType::DIRECTIVE_ELSE},           {"ENDIF", TokenType::DIRECTIVE_ENDIF},
        {"XCOMMAND", TokenType::DIRECTIVE_XCOMMAND},   {"XTRANSLATE", TokenType::DIRECTIVE_XTRANSLATE},
        {"COMMAND", TokenType::DIRECTIVE_COMMAND},     {"TRANSLATE", TokenType::DIRECTIVE_TRANSLATE},
    };
    for (const Entry& entry : kDirectives)
        if (entry.word == upperWord) return entry.kind;
    return TokenType::DIRECTIVE_OTHER;
}

// A byte as a single-quoted character literal: 'a', '\\', '\'', '\x7f'.
std::string quoteByte(unsigned char c) {
    switch (c) {
        case '\\': return "'\\\\'";
        case '\'': return "'\\''";
        case '\a': return "'\\a'";
        case '\b': return "'\\b'";
        case '\f': return "'\\f'";
        case '\n': return "'\\n'";
        case '\r': return "'\\r'";
        case '\t': return "'\\t'";
        case '\v': return "'\\v'";
        default: break;
    }
    if (c >= 0x20 && c < 0x7F) return std::string{'\'', static_cast<char>(c), '\''};
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string{'\'', '\\', 'x', kHex[c >> 4], kHex[c & 15], '\''};
}

// Where a token starts: the mapped line and file, and the byte column.
struct Start {
    int32_t line;
    int32_t col;
    std::string_view file;
};

std::string atPosition(const Start& start) {
    return " at " + std::string(start.file) + ":" + std::to_string(start.line) + ":" +
           std::to_string(start.col);
}

}  // namespace

class Lexer {
public:
    Lexer(std::string_view input, std::string_view fileName, support::LineRuns lines)
        : input_(input), fileName_(support::internFileName(fileName)), lines_(std::move(lines)) {
        mapLine();
    }

    // Where the tokens go, and whether the NEWLINE tokens go there too. The
    // sink may change between steps.
    void setOutput(std::vector<Token>* out, bool keepLayout) {
        out_ = out;
        keepLayout_ = keepLayout;
    }
    // Without a keeper, a rebuilt string literal is owned by its token.
    void setKeeper(TextKeeper keeper) { keeper_ = std::move(keeper); }

    // Reads the next token (or comment, or the end) and appends what it
    // makes: at most three tokens besides NEWLINE tokens. False once the EOF
    // token is out or an error was met.
    bool step();
    bool done() const { return done_; }
    const support::Status& status() const { return status_; }

    // OPTIMIZATION: a whole-file token list is written once, front to back,
    // so a big file's run time is mostly first-touch page faults.
    static void reserveTokens(std::vector<Token>& tokens, size_t count) {
        tokens.reserve(count);
        support::adviseHugePages(tokens.data(), tokens.capacity() * sizeof(Token));
    }

private:
    // Position. The column is derived from the offset of the line's first
    // byte, so consuming a byte other than a line feed is just ++pos_; every
    // run of bytes that may hold a line feed is consumed through advanceTo,
    // which keeps line_, lineStart_ and the mapped position in step.
    Start here() const { return {mappedLine_, static_cast<int32_t>(pos_ - lineStart_ + 1), mappedFile_}; }
    bool atEnd() const { return pos_ >= input_.size(); }
    unsigned char byteAt(size_t p) const { return static_cast<unsigned char>(input_[p]); }
    // The byte `ahead` places past pos_, or -1 past the end of the text.
    int peek(size_t ahead) const {
        return pos_ + ahead < input_.size() ? byteAt(pos_ + ahead) : -1;
    }
    bool identCharAt(size_t p) const {
        if (p >= input_.size() || !kIdentByte[byteAt(p)]) return false;
        return !(byteAt(p) == 0xC2 && p + 1 < input_.size() && byteAt(p + 1) == 0xA0);
    }
    size_t findLineFeed(size_t from) const {
        if (from >= input_.size()) return input_.size();
        const void* hit = std::memchr(input_.data() + from, '\n', input_.size() - from);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - input_.data()) : input_.size();
    }

    // Only the consumed run is searched: a search to the end of the line
    // would make a long line of short runs (`.T.` after `.T.`) quadratic.
    void advanceTo(size_t end) {
        for (size_t p = pos_; p < end;) {
            const void* hit = std::memchr(input_.data() + p, '\n', end - p);
            if (!hit) break;
            const size_t lf = static_cast<size_t>(static_cast<const char*>(hit) - input_.data());
            enterLine(lf);
            p = lf + 1;
        }
        pos_ = end;
    }
    void enterLine(size_t lineFeed) {
        ++line_;
        if (!joiningLines_) logicalLine_ = static_cast<int32_t>(line_);
        lineStart_ = lineFeed + 1;
        mapLine();
    }
    void mapLine() {
        if (lines_.empty()) {
            mappedLine_ = static_cast<int32_t>(line_);
            mappedFile_ = fileName_;
            return;
        }
        const support::LineOrigin origin = lines_.next(line_);
        mappedLine_ = origin.line;
        mappedFile_ = origin.file;
    }

    // The token is built in place in the sink's storage.
    Token& appendToken(TokenType type, std::string_view value, const Start& start, uint16_t digest = 0) {
        std::vector<Token>& out = *out_;
        if (out.size() == out.capacity()) [[unlikely]]
            reserveTokens(out, out.capacity() * 2 + 16);
        last_ = type;
        lastText_ = value;
        return out.emplace_back(type, digest, logicalLine_, value, start.line, start.col, start.file);
    }
    void append(TokenType type, std::string_view value, const Start& start) { appendToken(type, value, start); }
    void append(TokenType type, std::string&& value, const Start& start) {
        TokenText& text = appendToken(type, {}, start).value;
        if (keeper_)
            text = keeper_(std::move(value));
        else
            text = value;
        lastText_ = text;
    }
    // A line feed: a NEWLINE token where layout is kept, and in any case the
    // previous token for the rules below.
    void appendLineEnd(const Start& start) {
        if (keepLayout_) append(TokenType::NEWLINE, std::string_view("\n"), start);
        last_ = TokenType::NEWLINE;
    }

    // `*` opens a comment line and `#` a directive only here.
    bool atStatementStart() const {
        return last_ == TokenType::NEWLINE || last_ == TokenType::SEMICOLON;
    }
    void skipToLineEnd() { pos_ = findLineFeed(pos_); }

    void placeEndInsideMap();
    inline void skipWhitespace();
    void skipBlockComment();
    void tokenizeNumber(const Start& start);
    void tokenizeIdentifier(const Start& start);
    void tokenizeString(const Start& start, char delimiter);
    void tokenizeDirective(const Start& start);
    bool tryDotLiteral(const Start& start);
    bool tryBeginContent(const Start& start);
    void tokenizeOperator(const Start& start);
    // Ends the tokens with a lexical error.
    void fail(support::Error error);
    void tokenizeBracket(const Start& start);
    void tokenizeSemicolon(const Start& start);

    std::string_view input_;
    size_t pos_ = 0;
    int64_t line_ = 1;       // line of the byte at pos_ in the text itself
    int32_t logicalLine_ = 1;   // first line of the current `;`-joined line
    bool joiningLines_ = false;  // consuming the line feed of a continuation
    size_t lineStart_ = 0;   // offset of the first byte of line_
    std::string_view fileName_;
    support::LineRuns lines_;
    int32_t mappedLine_ = 1;
    std::string_view mappedFile_;

    std::vector<Token>* out_ = nullptr;
    bool keepLayout_ = true;
    TextKeeper keeper_;
    // The kind and text of the token before the next one (NEWLINE counts,
    // whether kept or not); the start of the text reads as a line start.
    TokenType last_ = TokenType::NEWLINE;
    std::string_view lastText_;
    bool done_ = false;
    support::Status status_;

    // Look-ahead memos that keep pathological input linear. A bracket scan
    // that failed at offset f fails for every later `[` before f too (no `]`
    // stands before f and the same line ends stop it). An ENDCONTENT search
    // that failed from a body start fails from every later one.
    size_t bracketFailsBefore_ = 0;
    size_t noEndContentFrom_ = SIZE_MAX;
};

bool Lexer::step() {
    if (done_) return false;
    skipWhitespace();
    if (atEnd()) {
        placeEndInsideMap();
        append(TokenType::EOF_, std::string_view(), here());
        done_ = true;
        return false;
    }
    const Start start = here();
    const unsigned char c = byteAt(pos_);
    const int next = peek(1);
    switch (c) {
        case '/':
            if (next == '/') {
                skipToLineEnd();
                return true;
            }
            if (next == '*') {
                pos_ += 2;
                skipBlockComment();
                return true;
            }
            break;
        case '&':
            if (next == '&') {
                skipToLineEnd();
                return true;
            }
            break;
        case '*':
            if (atStatementStart()) {
                skipToLineEnd();
                return true;
            }
            break;
        case '#':
            if (atStatementStart()) {
                tokenizeDirective(start);
                return true;
            }
            break;
        case '"':
        case '\'':
            tokenizeString(start, static_cast<char>(c));
            return !done_;
        case '.':
            if (tryDotLiteral(start)) return true;
            if (next >= 0 && isDigit(static_cast<unsigned char>(next))) {
                tokenizeNumber(start);
            } else {
                ++pos_;
                append(TokenType::DOT, std::string_view("."), start);
            }
            return true;
        default:
            if (isDigit(c)) {
                tokenizeNumber(start);
                return true;
            }
            if (kIdentByte[c]) {
                if (!tryBeginContent(start)) tokenizeIdentifier(start);
                return true;
            }
            break;
    }
    tokenizeOperator(start);
    return !done_;
}

// The preprocessor ends every line it emits with a line feed, the last one
// included, so the end of its text lies one line past the map; and a source
// that ends with a line feed leaves an empty last segment, which is no line
// of the file. The end of the input of a mapped text is therefore placed at
// the end of the source's last line: an error found there (a missing
// closing word) names a line the file has.
void Lexer::placeEndInsideMap() {
    if (lines_.empty() || static_cast<size_t>(line_) <= lines_.lineCount()) return;
    if (input_.empty() || input_.back() != '\n') return;
    size_t end = input_.size() - 1;  // the line feed that ends the last mapped line
    int64_t line = line_ - 1;
    if (line > 1 && input_[end - 1] == '\n') {
        --end;
        --line;
    }
    if (end > 0 && input_[end - 1] == '\r') --end;  // a Windows line end is one break
    const size_t previous = end == 0 ? std::string_view::npos : input_.rfind('\n', end - 1);
    pos_ = end;
    line_ = line;
    lineStart_ = previous == std::string_view::npos ? 0 : previous + 1;
    mapLine();
}

void Lexer::fail(support::Error error) {
    status_ = std::move(error);
    done_ = true;
}

inline void Lexer::skipWhitespace() {
    const char* data = input_.data();
    const size_t size = input_.size();
    size_t p = pos_;
    for (;;) {
        while (p < size && kBlankByte[static_cast<unsigned char>(data[p])]) ++p;
        if (p >= size) break;
        const unsigned char c = static_cast<unsigned char>(data[p]);
        if (c == '\n') {
            pos_ = p;
            appendLineEnd(here());
            enterLine(p);
            ++p;
        } else if (c == 0xC2 && p + 1 < size && static_cast<unsigned char>(data[p + 1]) == 0xA0) {
            p += 2;
        } else {
            break;
        }
    }
    pos_ = p;
}

// NOTE: comments do not nest, and the `*` of the opener cannot close it
// (`/*/` stays open). An unclosed comment runs silently to the end.
void Lexer::skipBlockComment() {
    size_t end = input_.size();
    for (size_t p = pos_; p + 1 < input_.size(); ++p) {
        if (input_[p] == '*' && input_[p + 1] == '/') {
            end = p + 2;
            break;
        }
    }
    advanceTo(end);
}

// NOTE: an exponent needs no digits ("10elements" is NUMBER 10e, IDENT
// lements), and no point follows an exponent ("1e5.5" is 1e5 then .5).
void Lexer::tokenizeNumber(const Start& start) {
    const size_t begin = pos_;
    bool pointSeen = false;
    bool exponentSeen = false;
    while (!atEnd()) {
        const unsigned char c = byteAt(pos_);
        if (isDigit(c)) {
            ++pos_;
        } else if (c == '.' && !pointSeen && !exponentSeen && peek(1) >= 0 &&
                   isDigit(static_cast<unsigned char>(peek(1)))) {
            ++pos_;
            pointSeen = true;
        } else if ((c == 'e' || c == 'E') && !exponentSeen) {
            ++pos_;
            if (peek(0) == '+' || peek(0) == '-') ++pos_;
            exponentSeen = true;
        } else {
            break;
        }
    }
    append(TokenType::NUMBER, input_.substr(begin, pos_ - begin), start);
}

void Lexer::tokenizeIdentifier(const Start& start) {
    const char* data = input_.data();
    const size_t size = input_.size();
    const size_t begin = pos_;
    size_t p = pos_;
    bool nonAscii = false;
    uint32_t hash = 2166136261u;  // wordDigest, computed on the way
    while (p < size && kIdentByte[static_cast<unsigned char>(data[p])]) {
        if (static_cast<unsigned char>(data[p]) >= 0x80) {
            if (!identCharAt(p)) break;  // a no-break space
            nonAscii = true;
        }
        hash = (hash ^ static_cast<unsigned char>(data[p] & ~0x20)) * 16777619u;
        ++p;
    }
    pos_ = p;
    const std::string_view word = input_.substr(begin, p - begin);
    bool keyword = false;
    uint16_t digest = 0;
    if (!nonAscii) {
        digest = static_cast<uint16_t>(hash ^ (hash >> 16));
        if (digest == 0) digest = 1;
        keyword = isAsciiKeyword(word, digest);
    } else if (word.size() <= 4 * kLongestKeyword) {
        // Unicode upper-casing can shrink a letter to ASCII (dotless i to I),
        // so such a word may still be a keyword; a longer one cannot.
        keyword = isKeyword(support::upperCase(word));
    }
    appendToken(keyword ? TokenType::KEYWORD : TokenType::IDENT, word, start, digest);
}

// NOTE: no escapes: a backslash and the other quote character are ordinary
// text; only a doubled delimiter stands for one delimiter.
void Lexer::tokenizeString(const Start& start, char delimiter) {
    ++pos_;
    std::string value;  // contents before `run`, once a doubled delimiter was collapsed
    bool collapsed = false;
    size_t run = pos_;  // start of the pending run of ordinary bytes
    for (;;) {
        size_t p = pos_;
        while (p < input_.size() && input_[p] != delimiter && input_[p] != '\n') ++p;
        // The last byte of the run is the longest the contents have been
        // after adding an ordinary byte, which is what the cap limits.
        if (p > run && value.size() + (p - run) > kMaxStringLength)
            return fail(support::Error("string literal exceeds maximum length (" +
                                       std::to_string(kMaxStringLength) + " bytes)" + atPosition(start)));
        pos_ = p;
        // NOTE: a string never spans lines, and one that the line end cuts
        // off is no error: it holds what was read (a carriage return before
        // the line feed included). Sources build SQL line by line this way.
        const bool cutOff = p >= input_.size() || input_[p] == '\n';
        if (!cutOff && p + 1 < input_.size() && input_[p + 1] == delimiter) {
            collapsed = true;
            value.append(input_.data() + run, p + 1 - run);  // the run and one delimiter
            pos_ = p + 2;
            run = pos_;
            continue;
        }
        if (collapsed) {
            value.append(input_.data() + run, p - run);
            append(TokenType::STRING, std::move(value), start);
        } else {
            append(TokenType::STRING, input_.substr(run, p - run), start);
        }
        if (!cutOff) ++pos_;  // the closing delimiter
        return;
    }
}

// Classifies a directive line; applying it is the preprocessor's work.
// NOTE: only space, tab and line feed end the directive word, so "#endif"
// before a CRLF line end keeps the carriage return and reads as kind 57.
void Lexer::tokenizeDirective(const Start& start) {
    ++pos_;
    const size_t wordBegin = pos_;
    while (!atEnd() && input_[pos_] != ' ' && input_[pos_] != '\t' && input_[pos_] != '\n') ++pos_;
    const std::string_view word = input_.substr(wordBegin, pos_ - wordBegin);
    std::string upper = support::upperCase(word);
    while (!atEnd() && (input_[pos_] == ' ' || input_[pos_] == '\t')) ++pos_;
    const size_t restBegin = pos_;
    skipToLineEnd();
    append(directiveKind(upper), support::trimUnicodeSpace(input_.substr(restBegin, pos_ - restBegin)), start);
}

bool Lexer::tryDotLiteral(const Start& start) {
    struct Entry {
        std::string_view text;
        TokenType kind;
    };
    static constexpr Entry kDotLiterals[] = {
        {".AND.", TokenType::LOGICAL_AND}, {".OR.", TokenType::LOGICAL_OR},
        {".NOT.", TokenType::LOGICAL_NOT}, {".NULL.", TokenType::NIL},
        {".NIL.", TokenType::NIL},         {".T.", TokenType::TRUE_},
        {".Y.", TokenType::TRUE_},         {".F.", TokenType::FALSE_},
        {".N.", TokenType::FALSE_},
    };
    const size_t available = std::min<size_t>(6, input_.size() - pos_);
    char ascii[6];
    bool nonAscii = false;
    for (size_t i = 0; i < available; ++i) {
        ascii[i] = support::asciiUpper(input_[pos_ + i]);
        nonAscii |= byteAt(pos_ + i) >= 0x80;
    }
    std::string unicode;
    std::string_view upper(ascii, available);
    if (nonAscii) {
        unicode = support::upperCase(input_.substr(pos_, available));
        upper = unicode;
    }
    for (const Entry& entry : kDotLiterals) {
        if (upper.starts_with(entry.text)) {
            advanceTo(pos_ + entry.text.size());
            append(entry.kind, entry.text, start);
            return true;
        }
    }
    return false;
}

// BEGINCONTENT VAR name, body lines, ENDCONTENT: an assignment of the raw
// body to name. Consumes nothing unless the whole form is there.
bool Lexer::tryBeginContent(const Start& start) {
    if (!startsWithFold(input_, pos_, "BEGINCONTENT") || identCharAt(pos_ + 12)) return false;
    size_t p = pos_ + 12;
    auto skipBlanks = [&] {
        while (p < input_.size() && (input_[p] == ' ' || input_[p] == '\t')) ++p;
    };
    skipBlanks();
    if (!startsWithFold(input_, p, "VAR")) return false;
    p += 3;
    skipBlanks();
    const size_t nameBegin = p;
    while (identCharAt(p)) ++p;
    if (p == nameBegin) return false;
    const std::string_view name = input_.substr(nameBegin, p - nameBegin);

    const size_t headerEnd = findLineFeed(p);
    if (headerEnd >= input_.size()) return false;
    const size_t bodyBegin = headerEnd + 1;
    if (bodyBegin >= noEndContentFrom_) return false;
    for (size_t lineBegin = bodyBegin;;) {
        size_t word = lineBegin;
        while (word < input_.size() && (input_[word] == ' ' || input_[word] == '\t')) ++word;
        if (startsWithFold(input_, word, "ENDCONTENT") && !identCharAt(word + 10)) {
            advanceTo(word + 10);
            append(TokenType::IDENT, name, start);
            append(TokenType::ASSIGN, std::string_view(":="), start);
            append(TokenType::STRING, input_.substr(bodyBegin, lineBegin - bodyBegin), start);
            return true;
        }
        const size_t lineFeed = findLineFeed(lineBegin);
        if (lineFeed >= input_.size()) break;
        lineBegin = lineFeed + 1;
    }
    noEndContentFrom_ = bodyBegin;
    return false;
}

void Lexer::tokenizeOperator(const Start& start) {
    const unsigned char c = byteAt(pos_);
    const int next = peek(1);
    auto emit = [&](TokenType type, std::string_view text) __attribute__((always_inline)) {
        pos_ += text.size();
        append(type, text, start);
    };
    switch (c) {
        case '!': next == '=' ? emit(TokenType::NE, "!=") : emit(TokenType::LOGICAL_NOT, "!"); break;
        case '#': emit(TokenType::NE, "#"); break;
        case '$': emit(TokenType::DOLLAR, "$"); break;
        case '%': emit(TokenType::PERCENT, "%"); break;
        case '&': emit(TokenType::AMPERSAND, "&"); break;
        case '(': emit(TokenType::LPAREN, "("); break;
        case ')': emit(TokenType::RPAREN, ")"); break;
        case '*': next == '*' ? emit(TokenType::POWER, "**") : emit(TokenType::STAR, "*"); break;
        case '+': next == '+' ? emit(TokenType::INCREMENT, "++") : emit(TokenType::PLUS, "+"); break;
        case ',': emit(TokenType::COMMA, ","); break;
        case '-':
            if (next == '>') emit(TokenType::ARROW, "->");
            else if (next == '-') emit(TokenType::DECREMENT, "--");
            else emit(TokenType::MINUS, "-");
            break;
        case '/': emit(TokenType::SLASH, "/"); break;
        case ':':
            if (next == ':') emit(TokenType::DOUBLE_COLON, "::");
            else if (next == '=') emit(TokenType::ASSIGN, ":=");
            else emit(TokenType::COLON, ":");
            break;
        case ';': tokenizeSemicolon(start); break;
        case '<':
            if (next == '=') emit(TokenType::LE, "<=");
            else if (next == '>') emit(TokenType::NE, "<>");
            else emit(TokenType::LT, "<");
            break;
        case '=': next == '=' ? emit(TokenType::EQ, "==") : emit(TokenType::ASSIGN, "="); break;
        case '>': next == '=' ? emit(TokenType::GE, ">=") : emit(TokenType::GT, ">"); break;
        case '?': emit(TokenType::QUESTION, "?"); break;
        case '@': emit(TokenType::AT, "@"); break;
        case '[': tokenizeBracket(start); break;
        case ']': emit(TokenType::RBRACKET, "]"); break;
        case '^': emit(TokenType::POWER, "^"); break;
        case '{': emit(TokenType::LBRACE, "{"); break;
        case '|': emit(TokenType::PIPE, "|"); break;
        case '}': emit(TokenType::RBRACE, "}"); break;
        case '~': emit(TokenType::TILDE, "~"); break;
        default:
            // NOTE: backticks and control bytes (form feed, NUL, ...) vanish
            // without a token. The main loop has taken the line feed.
            if (c == '`' || c < 0x20) {
                ++pos_;
                break;
            }
            return fail(support::Error("unexpected character " + quoteByte(c) + atPosition(start)));
    }
}

// NOTE: xBase's third string delimiter. `[` after a value indexes; anywhere
// else it opens a bracket string that runs to the first `]` (no escapes, no
// nesting) and may span lines only where a line ends in `;`. Without such a
// `]` the `[` is a plain LBRACKET and the bytes after it read as tokens.
void Lexer::tokenizeBracket(const Start& start) {
    const bool indexes = isValueKind(last_) || (last_ == TokenType::KEYWORD && !keywordOpensExpression(lastText_));
    const size_t open = pos_;
    size_t close = std::string_view::npos;
    if (!indexes && open >= bracketFailsBefore_) {
        size_t lineBegin = open;  // the first line's text starts at the `[` itself
        for (size_t p = open + 1;; ++p) {
            while (p < input_.size() && input_[p] != ']' && input_[p] != '\n') ++p;
            if (p >= input_.size()) {
                bracketFailsBefore_ = p;
                break;
            }
            if (input_[p] == ']') {
                close = p;
                break;
            }
            size_t end = p;
            while (end > lineBegin &&
                   (input_[end - 1] == ' ' || input_[end - 1] == '\t' || input_[end - 1] == '\r'))
                --end;
            if (end == lineBegin || input_[end - 1] != ';') {
                bracketFailsBefore_ = p;
                break;
            }
            lineBegin = p + 1;
        }
    }
    if (close == std::string_view::npos) {
        ++pos_;
        append(TokenType::LBRACKET, std::string_view("["), start);
        return;
    }
    advanceTo(close + 1);
    append(TokenType::STRING, input_.substr(open + 1, close - open - 1), start);
}

// A `;` that ends its line (blanks and a `//` or `&&` comment may follow)
// joins the next line to the statement and leaves no token; any other `;`
// separates statements. A `;` inside a comment's text is never seen here.
void Lexer::tokenizeSemicolon(const Start& start) {
    ++pos_;
    size_t p = pos_;
    while (p < input_.size() && (input_[p] == ' ' || input_[p] == '\t' || input_[p] == '\r')) ++p;
    if (input_.size() - p >= 2 &&
        ((input_[p] == '/' && input_[p + 1] == '/') || (input_[p] == '&' && input_[p + 1] == '&')))
        p = findLineFeed(p);
    if (p >= input_.size()) {
        pos_ = p;
        return;
    }
    if (input_[p] == '\n') {
        joiningLines_ = true;
        advanceTo(p + 1);
        joiningLines_ = false;
        return;
    }
    append(TokenType::SEMICOLON, std::string_view(";"), start);
}

support::Result<std::vector<Token>> tokenize(std::string_view source, std::string_view fileName,
                                             const support::LineMap* lineMap) {
    Lexer lexer(source, fileName, lineMap ? support::LineRuns(*lineMap) : support::LineRuns());
    std::vector<Token> tokens;
    // Ordinary code runs about one token per four bytes; one early
    // reservation spares most of the regrowth.
    Lexer::reserveTokens(tokens, source.size() / 4 + 16);
    lexer.setOutput(&tokens, true);
    while (lexer.step()) {
    }
    if (!lexer.status().ok()) return lexer.status().error();
    return tokens;
}

TokenStream::TokenStream(std::string_view source, std::string_view fileName, support::LineRuns lines,
                         TextKeeper keeper)
    : lexer_(std::make_unique<Lexer>(source, fileName, std::move(lines))) {
    lexer_->setKeeper(std::move(keeper));
}

TokenStream::~TokenStream() = default;

bool TokenStream::fill(std::vector<Token>& out, size_t count) {
    size_t taken = 0;
    while (taken < held_.size() && out.size() < count) out.push_back(std::move(held_[taken++]));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(taken));
    lexer_->setOutput(&out, false);
    while (out.size() < count && lexer_->step()) {
    }
    // A step makes up to three tokens: what passed count waits for the next fill.
    if (out.size() > count) {
        held_.insert(held_.begin(), std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(count)),
                     std::make_move_iterator(out.end()));
        out.resize(count);
    }
    return out.size() == count || !held_.empty();
}

bool TokenStream::done() const { return lexer_->done() && held_.empty(); }

const support::Status& TokenStream::status() const { return lexer_->status(); }

void dropLayoutTokens(std::vector<Token>& tokens) {
    std::erase_if(tokens, [](const Token& token) {
        return token.type == TokenType::NEWLINE || token.type == TokenType::TRIVIA1 ||
               token.type == TokenType::TRIVIA2;
    });
}

}  // namespace morlac::lexer
