// Parser core (token access, checks, boundary tests, nesting bounds), program
// structure (functions, procedures, annotations, namespaces, interfaces) and
// classes (class blocks, method and operator implementations, web-service
// blocks and their method implementations).
#include "parser/parser.h"

#include "support/source_map.h"
#include "support/text.h"
#include "support/unicode.h"

namespace morlac::parser {

using ast::Annotation;
using ast::Parameter;

namespace {

std::string kindText(TokenType type) { return std::to_string(lexer::kindNumber(type)); }

// Every word that opens a declaration or closes a statement list, for a set
// of their digests: a name with a digest outside the set is neither, which
// settles most tokens of a body at one lookup. A word that
// isFunctionBoundary or isStatementBoundary learns goes in here too.
constexpr std::string_view kBoundaryWords[] = {
    "STATIC",   "FUNCTION", "USER",      "MAIN",     "PROCEDURE", "CLASS",   "METHOD",
    "WSCLIENT", "WSSTRUCT", "WSRESTFUL", "WSSERVICE", "WSMETHOD", "ENDFOR",  "ENDIF",
    "ELSE",     "ELSEIF",   "NEXT",      "ENDDO",    "CASE",      "OTHERWISE", "ENDCASE",
    "RECOVER",  "ENDTRY",   "FINALLY",   "ENDCLASS", "ENDINTERFACE", "END"};
constexpr lexer::DigestSet kBoundaryDigests(kBoundaryWords);

// False when t is surely no word of kBoundaryWords.
bool mayBeBoundaryWord(const Token& t) { return t.digest == 0 || kBoundaryDigests.mayHold(t.digest); }

}  // namespace

Parser::Parser(std::vector<Token> tokens, std::string_view fileName)
    : program_(std::make_unique<ast::Program>()), whole_(std::move(tokens)) {
    fileName_ = support::internFileName(fileName);
    program_->fileName = fileName_;
    program_->loc = {fileName_, 0, 0};
    // The texts move into the Program, so that the tree outlives whatever
    // the tokens viewed.
    size_t bytes = 0;
    for (const Token& t : whole_) bytes += t.value.size();
    std::string& store = program_->source;
    store.reserve(bytes);
    for (Token& t : whole_) {
        const size_t at = store.size();
        store += t.value;
        t.value = std::string_view(store).substr(at, t.value.size());
    }
    for (size_t at = 0; at < whole_.size(); at += kChunkTokens) chunks_.push_back(whole_.data() + at);
    size_ = whole_.size();
}

Parser::Parser(std::string text, std::string_view fileName, support::LineRuns lines)
    : program_(std::make_unique<ast::Program>()) {
    fileName_ = support::internFileName(fileName);
    program_->fileName = fileName_;
    program_->loc = {fileName_, 0, 0};
    program_->source = std::move(text);
    chunkReserve_ = std::min(chunkReserve_, program_->source.size() + 3);
    ast::Program* program = program_.get();
    stream_ = std::make_unique<lexer::TokenStream>(
        program->source, fileName, std::move(lines),
        [program](std::string rebuilt) { return program->intern(std::move(rebuilt)); });
}

const Token& Parser::tokenBeyond(size_t index) const {
    while (index >= size_ && stream_ && !stream_->done()) {
        std::vector<Token> chunk;
        if (!spare_.empty()) {
            chunk = std::move(spare_.back());
            spare_.pop_back();
        } else {
            chunk.reserve(chunkReserve_);
        }
        stream_->fill(chunk, kChunkTokens);
        if (chunk.empty()) break;
        size_ += chunk.size();
        window_.push_back(std::move(chunk));  // the tokens stay where they are
        chunks_.push_back(window_.back().data());
    }
    return index < size_ ? tokenAt(index) : zeroToken();
}

const Token& Parser::locate() const {
    const Token& token = tokenAt(pos_);
    if (pos_ < size_) {
        cursor_ = &token;
        cursorEnd_ = std::min(size_, ((pos_ >> kChunkBits) + 1) << kChunkBits);
    }
    return token;
}

void Parser::releaseTokensBefore(size_t index) {
    if (!stream_) return;
    while (window_.size() > 1 && ((firstChunk_ + 1) << kChunkBits) <= index) {
        std::vector<Token> chunk = std::move(window_.front());
        window_.pop_front();
        chunks_.erase(chunks_.begin());
        ++firstChunk_;
        if (spare_.size() < 2) {
            chunk.clear();
            spare_.push_back(std::move(chunk));
        }
    }
}

support::Status Parser::lexicalError() {
    if (!stream_) return {};
    std::vector<Token> rest;
    rest.reserve(chunkReserve_);
    while (!stream_->done()) {
        rest.clear();
        stream_->fill(rest, kChunkTokens);
    }
    return stream_->status();
}

const Token& Parser::zeroToken() {
    static const Token zero{};
    return zero;
}

// ---- word tests ----

bool Parser::wordEquals(std::string_view text, std::string_view word) {
    size_t n = word.size();
    if (text.size() == n) {
        for (size_t i = 0; i < n; ++i) {
            char c = text[i];
            if (static_cast<unsigned char>(c) >= 0x80) return support::equalsFold(text, word);
            if (support::asciiUpper(c) != word[i]) return false;
        }
        return true;
    }
    // Other lengths match only through multi-byte letters that fold to ASCII
    // (the Kelvin sign folds to 'k'): never shorter, at most three bytes each.
    if (text.size() < n || text.size() > 3 * n || support::isAscii(text)) return false;
    return support::equalsFold(text, word);
}

// ---- consuming checks ----

std::string Parser::describe(const Token& t) {
    return kindText(t.type) + " (" + support::quote(t.value) + ")";
}

support::Error Parser::errorAt(std::string message, const Token& at) {
    message += " at ";
    message += at.fileName;
    message += ':';
    message += std::to_string(at.line);
    message += ':';
    message += std::to_string(at.col);
    return support::Error(std::move(message));
}

TokenResult Parser::expect(TokenType type) {
    const Token& t = current();
    if (t.type == type) {
        advance();
        return &t;
    }
    return errorAt("expected " + kindText(type) + ", got " + describe(t), t);
}

TokenResult Parser::expectName() {
    const Token& t = current();
    if (isName(t)) {
        advance();
        return &t;
    }
    return errorAt("expected name, got " + describe(t), t);
}

bool Parser::matchKeyword(Word word) {
    if (!isKeyword(current(), word)) return false;
    advance();
    return true;
}

// path -> name { '.' name }, as one name with its dots ("" when no name
// stands here)
std::string_view Parser::parseNamespacePath() {
    if (!isName(current())) return {};
    std::string_view first = current().value;
    advance();
    if (!at(TokenType::DOT) || !isName(peek())) return first;
    std::string joined(first);
    while (at(TokenType::DOT) && isName(peek())) {
        joined += '.';
        joined += peek().value;
        advance();
        advance();
    }
    return intern(std::move(joined));
}

// ---- boundaries ----

bool Parser::isWSClientOpener(const Token& t) const {
    return isWord(t, "WSCLIENT") || isWord(t, "WSSTRUCT") || isWord(t, "WSRESTFUL") ||
           isWord(t, "WSSERVICE");
}

bool Parser::isFunctionBoundary(const Token& t) const {
    if (!mayBeBoundaryWord(t)) return false;
    if (t.type == TokenType::KEYWORD) {
        // NOTE: STATIC is a boundary only before FUNCTION and METHOD: STATIC
        // PROCEDURE and STATIC variable declarations are not.
        if (sameWord(t, "STATIC")) return isKeyword(peek(), "FUNCTION") || isKeyword(peek(), "METHOD");
        if (sameWord(t, "FUNCTION") || sameWord(t, "USER") ||
            sameWord(t, "MAIN") || sameWord(t, "PROCEDURE") ||
            sameWord(t, "CLASS") || sameWord(t, "METHOD"))
            return true;
    }
    if (!isName(t)) return false;
    return isWSClientOpener(t) || sameWord(t, "WSMETHOD");
}

bool Parser::isStatementBoundary(const Token& t) const {
    if (!mayBeBoundaryWord(t)) return false;
    if (isFunctionBoundary(t)) return true;
    if (isWord(t, "ENDFOR")) return true;
    if (t.type != TokenType::KEYWORD) return false;
    static constexpr Word kClosers[] = {
        "ENDIF", "ELSE",   "ELSEIF",  "NEXT",   "ENDDO",   "CASE",     "OTHERWISE",
        "ENDCASE", "RECOVER", "ENDTRY", "FINALLY", "ENDCLASS", "ENDINTERFACE"};
    for (const Word& w : kClosers)
        if (sameWord(t, w)) return true;
    // END REPORT closes a report query block, not a statement list.
    if (sameWord(t, "END")) return !isWord(peek(), "REPORT");
    return false;
}

bool Parser::isEndIf(const Token& t) const {
    if (isKeyword(t, "ENDIF")) return true;
    return isKeyword(t, "END") && !isWord(peek(), "REPORT");
}

// ---- nesting bounds ----

namespace {
support::Error depthError(const Token& at) {
    return Parser::errorAt("maximum recursion depth exceeded (" + std::to_string(kMaxDepth) + ")",
                           at);
}
}  // namespace

support::Status Parser::checkRecursionDepth() {
    if (++depth_ > kMaxDepth) return depthError(current());
    return {};
}

void Parser::decreaseRecursionDepth() {
    if (depth_ > 0) --depth_;
}

support::Status Parser::checkStatementDepth() {
    if (++statementDepth_ > kMaxDepth) return depthError(current());
    return {};
}

void Parser::decreaseStatementDepth() {
    if (statementDepth_ > 0) --statementDepth_;
}

support::Error Parser::missingClosingWord(const Token& opener, std::string_view opening,
                                          std::string_view closing) const {
    std::string message = "missing ";
    message += closing;
    message += " to close ";
    message += opening;
    message += " opened at ";
    message += positionOf(opener).string();
    message += ", got " + describe(current());
    return errorAt(std::move(message), current());
}

// ---- program structure ----

// A top-level declaration that can take annotations starts at token i.
bool Parser::routineStartsAt(size_t i) const {
    const Token& t = tokenAt(i);
    if (t.type == TokenType::KEYWORD) {
        if (sameWord(t, "STATIC"))
            return isKeyword(tokenAt(i + 1), "FUNCTION") || isKeyword(tokenAt(i + 1), "METHOD");
        if (sameWord(t, "MAIN")) return isKeyword(tokenAt(i + 1), "FUNCTION");
        if (sameWord(t, "USER") || sameWord(t, "FUNCTION") ||
            sameWord(t, "PROCEDURE") || sameWord(t, "CLASS") ||
            sameWord(t, "METHOD") || sameWord(t, "OPERATOR"))
            return true;
    }
    return isName(t) && (isWSClientOpener(t) || sameWord(t, "WSMETHOD"));
}

bool Parser::atAnnotation() const {
    if (!at(TokenType::AT) || peek().type == TokenType::NUMBER || peek(2).type == TokenType::COMMA) return false;
    // '@' x, y ... is a screen command: an annotation's name, and its
    // parenthesised value, end the line or are followed by another
    // annotation or a routine (@ nRow + 1, 5 SAY and @ Row(), 5 SAY are none).
    size_t i = pos_ + 2;
    if (tokenAt(i).type == TokenType::LPAREN) {
        size_t limit = i + 256;
        while (tokenAt(i).type != TokenType::RPAREN && tokenAt(i).type != TokenType::EOF_ && i < limit) ++i;
        if (tokenAt(i).type != TokenType::RPAREN) return true;
        ++i;
    }
    const Token& after = tokenAt(i);
    return after.type == TokenType::EOF_ || after.type == TokenType::AT || !sameLine(after, tokenAt(i - 1)) ||
           routineStartsAt(i);
}

// annotation -> '@' word [ '(' { token } ')' ]
Annotation Parser::parseAnnotation() {
    Annotation a;
    a.loc = positionOf(current());
    advance();  // '@'
    a.name = current().value;
    advance();
    if (at(TokenType::LPAREN)) {
        advance();
        std::string value;
        size_t parts = 0;
        std::string_view single;
        while (!at(TokenType::RPAREN) && !atEnd()) {
            if (parts++ == 0) single = current().value;
            value += current().value;
            advance();
        }
        if (at(TokenType::RPAREN)) advance();
        // A single token's text is viewed in place; a joined text is kept.
        a.value = parts == 1 ? single : parts == 0 ? std::string_view() : intern(std::move(value));
    }
    return a;
}

bool Parser::annotationsPrecedeRoutine() const {
    // Bounded look-ahead: parentheses that do not close within this many
    // tokens make it no annotation, which keeps the scan linear overall.
    constexpr size_t kMaxScan = 256;
    size_t i = pos_;
    bool any = false;
    while (tokenAt(i).type == TokenType::AT && tokenAt(i + 1).type != TokenType::NUMBER &&
           tokenAt(i + 2).type != TokenType::COMMA) {
        any = true;
        i += 2;
        if (tokenAt(i).type == TokenType::LPAREN) {
            size_t limit = i + kMaxScan;
            while (tokenAt(i).type != TokenType::RPAREN && tokenAt(i).type != TokenType::EOF_ &&
                   i < limit)
                ++i;
            if (tokenAt(i).type != TokenType::RPAREN) return false;
            ++i;
        }
    }
    return any && (tokenAt(i).type == TokenType::EOF_ || routineStartsAt(i));
}

// parse -> { directive | NAMESPACE path | USING NAMESPACE path | annotation
//          | declaration | interface | statement } EOF
support::Result<std::unique_ptr<ast::Program>> Parser::parse() {
    if (!program_) return support::Error("parser used twice");
    ast::Program& prog = *program_;
    ast::Program::ListScope lists(prog);
    ast::List<Annotation> pending;
    // Annotations go to the next routine of any kind; anything else in between
    // drops them, so they never reach an unrelated later declaration.
    // A routine takes the annotations written right before it.
    auto keep = [&pending](auto& list, auto* routine) {
        // Written annotations come before those a declaration makes itself.
        routine->annotations.insert(routine->annotations.begin(), pending.begin(), pending.end());
        pending.clear();
        list.push_back(routine);
    };
    while (true) {
        // Nothing before the item about to be read is read again.
        releaseTokensBefore(pos_ > kKeptBehind ? pos_ - kKeptBehind : 0);
        const Token& t = current();
        switch (t.type) {
            case TokenType::EOF_:
                return std::move(program_);
            case TokenType::DIRECTIVE_INCLUDE:
                prog.includes.push_back(t.value);
                advance();
                continue;
            case TokenType::DIRECTIVE_DEFINE:
            case TokenType::DIRECTIVE_UNDEF:
            case TokenType::DIRECTIVE_OTHER:
                advance();
                continue;
            default:
                break;
        }
        if (isKeyword(t, "NAMESPACE")) {
            advance();
            prog.namespacePath = parseNamespacePath();
            pending.clear();
            continue;
        }
        if (isKeyword(t, "USING") && isKeyword(peek(), "NAMESPACE")) {
            advance();
            advance();
            prog.usingNamespaces.push_back(parseNamespacePath());
            pending.clear();
            continue;
        }
        if (atAnnotation()) {
            pending.push_back(parseAnnotation());
            continue;
        }
        if (ast::FunctionDecl* function = MORLAC_TRY(parseFunctionHere())) {
            keep(prog.functions, function);
            continue;
        }
        if (ast::ClassDecl* declared = MORLAC_TRY(parseClassHere())) {
            keep(prog.classes, declared);
            continue;
        }
        if (ast::MethodImpl* method = MORLAC_TRY(parseMethodHere())) {
            keep(prog.methods, method);
            continue;
        }
        pending.clear();
        if (isKeyword(t, "INTERFACE")) {
            ast::InterfaceDecl* i = MORLAC_TRY(parseInterface());
            prog.body.push_back(i);
            continue;
        }
        size_t before = pos_;
        ast::Statement* s = MORLAC_TRY(parseStatement());
        if (s) prog.body.push_back(s);
        // A reader that consumed nothing must not stall the loop.
        if (pos_ == before) advance();
    }
}

// The function, class or method the current token opens at the top level,
// read; null when it opens none of that kind (and nothing is consumed).
support::Result<ast::FunctionDecl*> Parser::parseFunctionHere() {
    const Token& t = current();
    if ((isKeyword(t, "MAIN") && isKeyword(peek(), "FUNCTION")) || isKeyword(t, "USER"))
        return parseFunction(true, false);
    if (isKeyword(t, "STATIC") && isKeyword(peek(), "FUNCTION")) {
        advance();
        return parseFunction(false, true);
    }
    if (isKeyword(t, "FUNCTION")) return parseFunction(false, false);
    if (isKeyword(t, "PROCEDURE")) return parseProcedure();
    return static_cast<ast::FunctionDecl*>(nullptr);
}

support::Result<ast::ClassDecl*> Parser::parseClassHere() {
    const Token& t = current();
    if (isKeyword(t, "CLASS")) return parseClass();
    if (isWSClientOpener(t)) return parseWSClient();
    return static_cast<ast::ClassDecl*>(nullptr);
}

support::Result<ast::MethodImpl*> Parser::parseMethodHere() {
    const Token& t = current();
    if (isKeyword(t, "METHOD")) return parseMethodImpl();
    if (isKeyword(t, "STATIC") && isKeyword(peek(), "METHOD")) {
        advance();  // the class's declaration records that the method is static
        return parseMethodImpl();
    }
    if (isWord(t, "WSMETHOD")) return parseWSMethodImpl();
    if (isKeyword(t, "OPERATOR")) return parseOperatorImpl();
    return static_cast<ast::MethodImpl*>(nullptr);
}

// interface -> INTERFACE IDENT { METHOD decl | token } [ENDINTERFACE]
support::Result<ast::InterfaceDecl*> Parser::parseInterface() {
    auto* decl = make<ast::InterfaceDecl>(current());
    advance();
    decl->name = MORLAC_TRY(expect(TokenType::IDENT))->value;
    while (!isKeyword(current(), "ENDINTERFACE") && !atEnd()) {
        if (isKeyword(current(), "METHOD"))
            decl->methods.push_back(MORLAC_TRY(parseMethodDecl()));
        else
            advance();
    }
    matchKeyword("ENDINTERFACE");
    return decl;
}

// function -> [USER | MAIN] keyword name [params] [AS type] body
support::Result<ast::FunctionDecl*> Parser::parseFunction(bool isUser, bool isStatic) {
    auto* f = make<ast::FunctionDecl>(current());
    f->isUser = isUser;
    f->isStatic = isStatic;
    if (isUser) advance();  // USER or MAIN
    // NOTE: any keyword stands for FUNCTION: USER PROCEDURE p() is a user function.
    MORLAC_TRY(expect(TokenType::KEYWORD));
    f->name = MORLAC_TRY(expectName())->value;
    MORLAC_TRY(parseParameterList(f->params));
    if (isKeyword(current(), "AS")) {
        advance();
        if (isName(current())) {
            f->returnType = current().value;
            advance();
        }
    }
    MORLAC_TRY(parseFunctionBody(f->body, f->returnExpr));
    return f;
}

// procedure -> PROCEDURE IDENT [params] body
support::Result<ast::FunctionDecl*> Parser::parseProcedure() {
    auto* f = make<ast::FunctionDecl>(current());
    f->isProcedure = true;
    advance();
    f->name = MORLAC_TRY(expect(TokenType::IDENT))->value;
    MORLAC_TRY(parseParameterList(f->params));
    MORLAC_TRY(parseFunctionBody(f->body, f->returnExpr));
    return f;
}

// params -> '(' { parameter [','] } ')'   (commas optional; ')' taken blindly)
support::Status Parser::parseParameterList(ast::List<Parameter>& params) {
    if (!at(TokenType::LPAREN)) return {};
    advance();
    // Read on the heap, kept in the arena at its final size.
    std::vector<Parameter> read;
    while (!at(TokenType::RPAREN) && !atEnd()) {
        read.push_back(MORLAC_TRY(parseParameter()));
        if (at(TokenType::COMMA)) advance();
    }
    params.insert(params.end(), read.begin(), read.end());
    // NOTE: consumed unconditionally: at EOF this steps past the end.
    advance();
    return {};
}

// parameter -> ['@'] name [AS type] [DEFAULT expression]
support::Result<Parameter> Parser::parseParameter() {
    Parameter p;
    p.loc = positionOf(current());
    if (at(TokenType::AT)) {
        advance();
        p.byRef = true;
    }
    p.name = MORLAC_TRY(expectName())->value;
    if (isKeyword(current(), "AS")) {
        advance();
        if (isName(current())) {
            p.type = current().value;
            advance();
        }
    }
    if (isKeyword(current(), "DEFAULT")) {
        advance();
        p.defaultValue = MORLAC_TRY(parseExpression());
    }
    return p;
}

// body -> { statement } [RETURN [value]]
// Ends at EOF, at a function boundary, at annotations that precede the next
// routine, or after a RETURN standing directly in the body.
support::Status Parser::parseFunctionBody(ast::StatementList& body, ast::Expression*& returnExpr) {
    returnExpr = nullptr;
    Gathering statements(*this);
    struct Done {
        Gathering& statements;
        ast::StatementList& body;
        ~Done() { statements.appendTo(body); }
    } done{statements, body};
    while (true) {
        const Token& t = current();
        if (t.type == TokenType::EOF_ || isFunctionBoundary(t)) return {};
        if (isStatementBoundary(t)) {
            // A stray closing word at the level of the body.
            advance();
            continue;
        }
        if (isKeyword(t, "RETURN")) {
            advance();
            const Token& v = current();
            // The value stands on RETURN's own line: a bare RETURN never takes
            // the next line as its value.
            bool hasValue = v.type != TokenType::EOF_ && v.type != TokenType::SEMICOLON &&
                            v.type != TokenType::AT && !isStatementBoundary(v) && sameLine(t, v);
            if (hasValue) returnExpr = MORLAC_TRY(parseAssignRHS());
            return {};
        }
        if (t.type == TokenType::AT && atAnnotation() && annotationsPrecedeRoutine()) return {};
        size_t before = pos_;
        ast::Statement* s = MORLAC_TRY(parseStatement());
        if (s) statements.add(s);
        if (pos_ == before) advance();
    }
}

// ---- classes ----

namespace {

enum class Visibility { None, Public, Private, Protected };

Visibility visibilityOf(const Token& t) {
    if (Parser::isKeyword(t, "PUBLIC")) return Visibility::Public;
    if (Parser::isKeyword(t, "PRIVATE")) return Visibility::Private;
    if (Parser::isKeyword(t, "PROTECTED")) return Visibility::Protected;
    return Visibility::None;
}

template <typename Decl>
void setVisibility(Decl& d, Visibility v) {
    d.isPublic = v == Visibility::Public;
    d.isPrivate = v == Visibility::Private;
    d.isProtected = v == Visibility::Protected;
}

}  // namespace

// class -> CLASS IDENT [FROM IDENT] { member } (ENDCLASS | END CLASS)
// member -> [visibility] DATA property | [visibility] [STATIC] METHOD decl | '@' annotation | token
support::Result<ast::ClassDecl*> Parser::parseClass() {
    const Token& classToken = current();
    auto* cls = make<ast::ClassDecl>(classToken);
    advance();
    cls->name = MORLAC_TRY(expect(TokenType::IDENT))->value;
    if (isKeyword(current(), "FROM")) {
        advance();
        cls->parent = MORLAC_TRY(expect(TokenType::IDENT))->value;
    }
    ast::List<Annotation> pending;
    while (true) {
        const Token& t = current();
        if (isKeyword(t, "ENDCLASS") || (isKeyword(t, "END") && isKeyword(peek(), "CLASS") && sameLine(t, peek()))) {
            skipAfterClosingWord(t);
            break;
        }
        const bool staticMethod = isKeyword(t, "STATIC") && isKeyword(peek(), "METHOD");
        // The next declaration (other than a member METHOD line) or the end of
        // the input means the closing word is missing.
        if (t.type == TokenType::EOF_ || (isFunctionBoundary(t) && !isKeyword(t, "METHOD") && !staticMethod))
            return missingClosingWord(classToken, "CLASS", "ENDCLASS");

        Visibility vis = visibilityOf(t);
        if (vis != Visibility::None) {
            advance();
            // NOTE: a visibility word before anything but DATA or [STATIC]
            // METHOD drops only itself (a "PUBLIC:" section label, ...).
            if (!isKeyword(current(), "DATA") && !isKeyword(current(), "METHOD") &&
                !(isKeyword(current(), "STATIC") && isKeyword(peek(), "METHOD")))
                continue;
        }
        bool isStatic = false;
        if (isKeyword(current(), "STATIC") && isKeyword(peek(), "METHOD")) {
            advance();
            isStatic = true;
        }
        if (isKeyword(current(), "DATA")) {
            advance();
            ast::PropertyDecl p = MORLAC_TRY(parseProperty());
            setVisibility(p, vis);
            // DATA x ... INIT value: the property's initial value.
            while (isName(current()) && !isKeyword(current(), "DATA") &&
                   !isKeyword(current(), "METHOD") && visibilityOf(current()) == Visibility::None &&
                   !isKeyword(current(), "ENDCLASS") && !isKeyword(current(), "END") &&
                   !isFunctionBoundary(current()) && sameLine(previous(), current())) {
                if (isWord(current(), "INIT")) {
                    advance();
                    p.defaultValue = MORLAC_TRY(parseExpression());
                    break;
                }
                advance();  // READONLY, EXPORTED and other member words
            }
            // Annotations have no place on a property.
            pending.clear();
            cls->properties.push_back(p);
            continue;
        }
        if (isKeyword(current(), "METHOD")) {
            ast::MethodDecl m = MORLAC_TRY(parseMethodDecl());
            setVisibility(m, vis);
            m.isStatic = isStatic;
            m.annotations = std::move(pending);
            pending.clear();
            // A CLASS clause copied from an implementation line.
            if (isKeyword(current(), "CLASS") && peek().type == TokenType::IDENT) {
                advance();
                advance();
            }
            cls->methods.push_back(std::move(m));
            continue;
        }
        if (t.type == TokenType::AT) {
            pending.push_back(parseAnnotation());
            continue;
        }
        advance();
    }
    return cls;
}

// property -> name [AS type]
support::Result<ast::PropertyDecl> Parser::parseProperty() {
    ast::PropertyDecl p;
    p.loc = positionOf(current());
    p.name = MORLAC_TRY(expectName())->value;
    if (isKeyword(current(), "AS")) {
        advance();
        if (isName(current())) {
            p.type = current().value;
            advance();
        }
    }
    return p;
}

namespace {

// Shared head of member declarations and implementations: METHOD name.
support::Result<const Token*> methodName(Parser& p) {
    const Token& t = p.current();
    if (!Parser::isName(t))
        return Parser::errorAt("expected method name, got " + Parser::describe(t), t);
    p.advance();
    return &t;
}

}  // namespace

// Parameter list of the method forms: '(' { parameter [','] } ')'.
// A separate reader from the function one: it stops at EOF without stepping.
static support::Status parseMethodParams(Parser& p, ast::List<Parameter>& params) {
    if (!p.at(TokenType::LPAREN)) return {};
    p.advance();
    while (true) {
        if (p.at(TokenType::RPAREN) || p.atEnd()) {
            p.advance();
            return {};
        }
        params.push_back(MORLAC_TRY(p.parseParameter()));
        if (p.at(TokenType::COMMA)) p.advance();
    }
}

// decl -> METHOD name [CONSTRUCTOR] [params] [AS type] [CONSTRUCTOR]
support::Result<ast::MethodDecl> Parser::parseMethodDecl() {
    ast::MethodDecl m;
    m.loc = positionOf(current());
    advance();
    m.name = MORLAC_TRY(methodName(*this))->value;
    if (matchKeyword("CONSTRUCTOR")) m.isConstructor = true;
    MORLAC_TRY(parseMethodParams(*this, m.params));
    if (isKeyword(current(), "AS")) {
        advance();
        if (isName(current())) {
            m.returnType = current().value;
            advance();
        }
    }
    if (matchKeyword("CONSTRUCTOR")) m.isConstructor = true;
    return m;
}

// impl -> METHOD name [params] [AS type] [CLASS IDENT] [AS type] body
support::Result<ast::MethodImpl*> Parser::parseMethodImpl() {
    auto* m = make<ast::MethodImpl>(current());
    advance();
    m->name = MORLAC_TRY(methodName(*this))->value;
    MORLAC_TRY(parseMethodParams(*this, m->params));
    auto returnType = [&] {
        if (!isKeyword(current(), "AS")) return;
        advance();
        m->returnType = {};
        if (isName(current())) {
            m->returnType = current().value;
            advance();
        }
    };
    returnType();
    if (isKeyword(current(), "CLASS")) {
        advance();
        m->className = MORLAC_TRY(expect(TokenType::IDENT))->value;
    }
    returnType();
    MORLAC_TRY(parseFunctionBody(m->body, m->returnExpr));
    return m;
}

// operator -> OPERATOR word [params] [AS type] [CLASS IDENT] body
support::Result<ast::MethodImpl*> Parser::parseOperatorImpl() {
    auto* m = make<ast::MethodImpl>(current());
    advance();
    const Token& word = current();
    if (!isName(word))
        // NOTE: this message carries no position.
        return support::Error("expected operator name (Add/Sub/Mult/Div/Compare/ToString), got " +
                              describe(word));
    m->name = intern("OPERATOR_" + support::upperCase(word.value));
    advance();
    MORLAC_TRY(parseMethodParams(*this, m->params));
    if (isKeyword(current(), "AS")) {
        advance();
        if (isName(current())) {
            m->returnType = current().value;
            advance();
        }
    }
    if (isKeyword(current(), "CLASS")) {
        advance();
        m->className = MORLAC_TRY(expect(TokenType::IDENT))->value;
    }
    MORLAC_TRY(parseFunctionBody(m->body, m->returnExpr));
    return m;
}

// ---- web-service blocks ----
//
// A block (WSSERVICE, WSRESTFUL, WSCLIENT, WSSTRUCT) becomes a class: its
// WSDATA lines its properties, its WSMETHOD lines its method declarations.
// A WSMETHOD implementation becomes a method of the class its class clause
// names.
//
// What a REST server needs to route a request travels as annotations (their
// names upper case, their values the clause's source text with string
// delimiters dropped, as for written annotations):
//   on the class:   the block word (WSRESTFUL, WSSERVICE, ...) with an empty
//                   value, then DESCRIPTION, NAMESPACE, FORMAT of the header;
//   on a method declaration and its implementation: the HTTP verb with the
//                   PATH as value (GET "/api/items"), then DESCRIPTION,
//                   WSSYNTAX, PRODUCES, CONSUMES, RESPONSE, TTALK (and PATH
//                   itself when the line has no verb);
//   on an implementation only: PATHPARAM, QUERYPARAM, WSSEND, WSRECEIVE with
//                   their names joined by ",".
// An implementation copies the annotations of the declaration line it
// implements (same service, same method name) when the block came first.
//
// Method names: an operation is named by its verb and its own name,
// "GET_clientes"; by its verb alone when it has no name of its own, "GET";
// by its name alone when it has no verb (SOAP operations), "GetCliente"; and
// "REST" when it has neither. The declaration line and the implementation
// get the same name, so the two can be joined. Each verb of a service has one
// implementation per name: a second implementation of the same service and
// name (case ignored) is an error, never a silent replacement.

namespace {

constexpr Parser::Word kWSOpeners[] = {"WSCLIENT", "WSSTRUCT", "WSRESTFUL", "WSSERVICE"};
constexpr Parser::Word kWSEndWords[] = {"ENDWSCLIENT", "ENDWSSTRUCT", "ENDWSRESTFUL", "ENDWSSERVICE"};
constexpr Parser::Word kHttpVerbs[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
constexpr Parser::Word kRestClauseWords[] = {"DESCRIPTION", "PATH", "WSSYNTAX", "PRODUCES", "CONSUMES", "TTALK"};
constexpr Parser::Word kHeaderClauseWords[] = {"DESCRIPTION", "NAMESPACE", "FORMAT"};
constexpr Parser::Word kParamListWords[] = {"PATHPARAM", "QUERYPARAM"};
constexpr Parser::Word kMessageListWords[] = {"WSSEND", "WSRECEIVE"};

// The word of `words` that t spells (name test), or empty.
template <size_t N>
std::string_view wordOf(const Token& t, const Parser::Word (&words)[N]) {
    if (!Parser::isName(t)) return {};
    for (const Parser::Word& w : words)
        if (Parser::sameWord(t, w)) return w.text;
    return {};
}

// The HTTP verb (keyword test), upper case, or empty.
std::string_view httpVerbOf(const Token& t) {
    if (t.type != TokenType::KEYWORD) return {};
    return wordOf(t, kHttpVerbs);
}

bool isWSEndWord(const Token& t) { return !wordOf(t, kWSEndWords).empty(); }

bool isRestMethodClauseWord(const Token& t) { return !wordOf(t, kRestClauseWords).empty(); }

// Words after WSMETHOD that leave an implementation without a name of its own.
bool isUnnamedImplementationWord(const Token& t) {
    return !wordOf(t, kParamListWords).empty() || !wordOf(t, kMessageListWords).empty() ||
           Parser::isWord(t, "WSREST") || !wordOf(t, kWSOpeners).empty();
}

// The key of a method in its service, case ignored.
std::string wsMethodKey(std::string_view className, std::string_view methodName) {
    std::string key = support::foldCase(className);
    key += '\n';
    key += support::foldCase(methodName);
    return key;
}

}  // namespace

// The current token closes a web-service block: an end word, or END followed
// by a block word (END WSRESTFUL). Any end form closes any kind of block.
bool Parser::isEndWSClient() const {
    const Token& t = current();
    if (isWSEndWord(t)) return true;
    return isWord(t, "END") && isWSClientOpener(peek());
}

// Token texts of [from, to) joined with nothing between them; a single
// token's text is viewed in place.
std::string_view Parser::sourceText(size_t from, size_t to) {
    if (to > size_) to = size_;
    if (from >= to) return {};
    if (to - from == 1) return tokenAt(from).value;
    std::string text;
    for (size_t i = from; i < to; ++i) text += tokenAt(i).value;
    return intern(std::move(text));
}

std::string_view Parser::wsMethodName(std::string_view verb, const Token* name) {
    if (verb.empty()) return name ? std::string_view(name->value) : std::string_view("REST");
    if (!name) return verb;
    return intern(std::string(verb) + "_" + std::string(name->value));
}

// Reads `word value` and records it as an annotation; the value is read as an
// expression (so it must be well formed) and kept as its source text.
support::Result<ast::Annotation> Parser::parseWSClauseValue(std::string_view word) {
    ast::Annotation a;
    a.loc = positionOf(current());
    a.name = word;
    advance();
    size_t from = pos_;
    MORLAC_TRY(parseOr());
    a.value = sourceText(from, pos_);
    return a;
}

// Reads `word name {, name}` and records it as an annotation whose value is
// the names joined by ",".
support::Result<ast::Annotation> Parser::parseWSNameList(std::string_view word) {
    ast::Annotation a;
    a.loc = positionOf(current());
    a.name = word;
    advance();
    size_t from = pos_;
    MORLAC_TRY(expectName());
    while (at(TokenType::COMMA)) {
        advance();
        MORLAC_TRY(expectName());
    }
    a.value = sourceText(from, pos_);
    return a;
}

// block -> opener IDENT { header-clause value } { WSMETHOD line | WSDATA line }
//          ( end-word | END word | other token | EOF )
support::Result<ast::ClassDecl*> Parser::parseWSClient() {
    const Token& opener = current();
    auto* cls = make<ast::ClassDecl>(opener);
    cls->annotations.push_back({positionOf(opener), wordOf(opener, kWSOpeners), {}});
    advance();
    cls->name = MORLAC_TRY(expect(TokenType::IDENT))->value;
    for (std::string_view w = wordOf(current(), kHeaderClauseWords); !w.empty();
         w = wordOf(current(), kHeaderClauseWords))
        cls->annotations.push_back(MORLAC_TRY(parseWSClauseValue(w)));

    while (!isEndWSClient() && !atEnd()) {
        if (isWord(current(), "WSMETHOD")) {
            cls->methods.push_back(MORLAC_TRY(parseWSMethodLine()));
        } else if (isWord(current(), "WSDATA")) {
            advance();
            cls->properties.push_back(MORLAC_TRY(parseWSDataLine()));
        } else {
            break;
        }
    }
    // NOTE: whatever stopped the member lines is taken as the end marker,
    // even when it is none (a block without its end runs to that token).
    if (isWord(current(), "END")) {
        advance();
        advance();
    } else if (!atEnd()) {
        advance();
    }
    // The first declaration of a name is the one implementations join.
    for (const ast::MethodDecl& m : cls->methods) wsDecls_.try_emplace(wsMethodKey(cls->name, m.name), &m);
    return cls;
}

// line -> WSMETHOD [verb] [name] { DESCRIPTION v | PATH v | WSSYNTAX v | TTALK v
//                                 | (PRODUCES | CONSUMES) name [RESPONSE name] }
support::Result<ast::MethodDecl> Parser::parseWSMethodLine() {
    ast::MethodDecl m;
    m.loc = positionOf(current());
    advance();  // WSMETHOD
    std::string_view verb = httpVerbOf(current());
    if (!verb.empty()) {
        m.annotations.push_back({positionOf(current()), verb, {}});
        advance();
    }
    const Token* name = nullptr;
    // A line without name and clauses (WSMETHOD GET alone) is followed by the
    // next member line or the end of the block, which is never its name.
    const Token& t = current();
    bool nextLine = isWord(t, "WSMETHOD") || isWord(t, "WSDATA") || isWord(t, "END") || isWSEndWord(t);
    if (!isRestMethodClauseWord(t) && !nextLine) {
        name = MORLAC_TRY(expectName());
        m.loc = positionOf(*name);
    }
    m.name = wsMethodName(verb, name);
    for (;;) {
        std::string_view w = wordOf(current(), kRestClauseWords);
        if (w.empty()) break;
        if (w == "PRODUCES" || w == "CONSUMES") {
            m.annotations.push_back({positionOf(current()), w, {}});
            advance();
            m.annotations.back().value = MORLAC_TRY(expectName())->value;
            if (isWord(current(), "RESPONSE")) {
                m.annotations.push_back({positionOf(current()), "RESPONSE", {}});
                advance();
                m.annotations.back().value = MORLAC_TRY(expectName())->value;
            }
            continue;
        }
        ast::Annotation a = MORLAC_TRY(parseWSClauseValue(w));
        // The path of a verb is the route: it goes on the verb's annotation.
        if (w == "PATH" && !verb.empty())
            m.annotations.front().value = a.value;
        else
            m.annotations.push_back(a);
    }
    return m;
}

// line -> WSDATA name [AS type [OF type] [OPTIONAL]]
support::Result<ast::PropertyDecl> Parser::parseWSDataLine() {
    ast::PropertyDecl p;
    const Token* name = MORLAC_TRY(expectName());
    p.loc = positionOf(*name);
    p.name = name->value;
    if (!isKeyword(current(), "AS")) return p;
    advance();
    if (isName(current())) {
        p.type = current().value;
        advance();
    }
    if (isWord(current(), "OF")) {
        advance();
        std::string_view element;
        if (isName(current())) {
            element = current().value;
            advance();
        }
        p.type = intern(std::string(p.type) + " of " + std::string(element));
    }
    if (isWord(current(), "OPTIONAL")) advance();
    return p;
}

// impl -> WSMETHOD [verb] [name] [params] { (PATHPARAM | QUERYPARAM) names }
//         { (WSSEND | WSRECEIVE) names } [(block-word | WSREST) IDENT] body
support::Result<ast::MethodImpl*> Parser::parseWSMethodImpl() {
    const Token& keyword = current();
    auto* m = make<ast::MethodImpl>(keyword);
    advance();
    std::string_view verb = httpVerbOf(current());
    ast::Position verbLoc = positionOf(current());
    if (!verb.empty()) advance();
    const Token* name = nullptr;
    if (!isUnnamedImplementationWord(current())) name = MORLAC_TRY(expectName());
    m->name = wsMethodName(verb, name);
    MORLAC_TRY(parseMethodParams(*this, m->params));

    std::vector<ast::Annotation> lists;
    for (std::string_view w = wordOf(current(), kParamListWords); !w.empty(); w = wordOf(current(), kParamListWords))
        lists.push_back(MORLAC_TRY(parseWSNameList(w)));
    for (std::string_view w = wordOf(current(), kMessageListWords); !w.empty();
         w = wordOf(current(), kMessageListWords))
        lists.push_back(MORLAC_TRY(parseWSNameList(w)));
    if (!wordOf(current(), kWSOpeners).empty() || isWord(current(), "WSREST")) {
        advance();
        m->className = MORLAC_TRY(expect(TokenType::IDENT))->value;
    }

    std::string key = wsMethodKey(m->className, m->name);
    if (auto decl = wsDecls_.find(key); decl != wsDecls_.end())
        m->annotations = decl->second->annotations;
    else if (!verb.empty())
        m->annotations.push_back({verbLoc, verb, {}});
    m->annotations.insert(m->annotations.end(), lists.begin(), lists.end());

    auto [first, added] = wsImpls_.try_emplace(std::move(key), m->loc);
    if (!added)
        return errorAt("web-service method " + support::quote(m->name) + " of " + support::quote(m->className) +
                           " is implemented twice (first at " + first->second.string() + ")",
                       keyword);
    MORLAC_TRY(parseFunctionBody(m->body, m->returnExpr));
    return m;
}

support::Result<std::unique_ptr<ast::Program>> parse(std::vector<lexer::Token> tokens,
                                                     std::string_view fileName) {
    Parser parser(std::move(tokens), fileName);
    return parser.parse();
}

support::Result<std::unique_ptr<ast::Program>> parseText(std::string text, std::string_view fileName,
                                                         support::LineRuns lines,
                                                         bool nameStages) {
    Parser parser(std::move(text), fileName, std::move(lines));
    auto program = parser.parse();
    if (support::Status lexical = parser.lexicalError(); !lexical.ok())
        return nameStages ? lexical.error().withPrefix("lexer error: ") : lexical.error();
    if (!program.ok() && nameStages) return program.error().withPrefix("parser error: ");
    return program;
}

}  // namespace morlac::parser
