// The parser: turns the token list of one source file (or macro text) into a Program.
//
// Line ends never reach the parser (the caller drops NEWLINE, TRIVIA1 and
// TRIVIA2). A statement ends where the next token can no longer continue it:
// statement lists stop at a function boundary or a closing word, and the
// constructs that could run on into the next line take a token only when it
// stands on the line of a reference token.
//
// The readers are split over five files that share this one class:
//   parser.cpp      core, boundary tests, program structure, classes
//   expressions.cpp operator levels, primaries, arguments
//   statements.cpp  statement dispatcher, assignments, declarations, control forms
//   commands.cpp    commands the dispatcher lowers itself, shared command pieces
//   screen_commands.cpp  the command syntax: SET, @, DEFINE, ADD, MENU, xBase data commands
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/ast.h"
#include "lexer/lexer.h"
#include "lexer/token.h"
#include "support/result.h"
#include "support/source_map.h"

namespace morlac::parser {

using lexer::Token;
using lexer::TokenType;

using ExprResult = support::Result<ast::Expression*>;
// A statement, or null for "no statement" (a run of ';' before a boundary).
using StmtResult = support::Result<ast::Statement*>;
using ExprListResult = support::Result<ast::ExpressionList>;
using TokenResult = support::Result<const Token*>;

// Nesting bound, so that no input exhausts the stack: parseExpression and the
// self-recursive operator levels (prefix chains, '^' chains) count on one
// counter (checkRecursionDepth), nested statements on another
// (checkStatementDepth).
inline constexpr int kMaxDepth = 1000;

class Parser {
public:
    // Takes the tokens without NEWLINE/TRIVIA tokens, ending with EOF. Their
    // texts are copied into the Program, which thus needs nothing the tokens
    // viewed.
    Parser(std::vector<Token> tokens, std::string_view fileName);
    // Reads the tokens of text as it goes (lexer::TokenStream); the Program
    // keeps text, which its nodes view. A lexical error ends the tokens
    // early: lexicalError() tells it.
    Parser(std::string text, std::string_view fileName, support::LineRuns lines);
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Reads the whole token list; one use per Parser.
    support::Result<std::unique_ptr<ast::Program>> parse();

    // With tokens read from text: reads the rest of it (after a parse error)
    // and returns its first lexical error, or OK. A lexical error is what
    // the text fails with, wherever the parser stopped.
    support::Status lexicalError();

    // ---- token access ----
    // Past the end of the list every read yields the zero token (EOF, empty
    // value, line 0, column 0, no file).
    const Token& current() const { return pos_ < cursorEnd_ ? *cursor_ : locate(); }
    const Token& peek(size_t ahead = 1) const {
        return pos_ + ahead < cursorEnd_ ? cursor_[ahead] : tokenAt(pos_ + ahead);
    }
    // The token before the current one (zero token at the start).
    const Token& previous() const { return pos_ > 0 ? tokenAt(pos_ - 1) : zeroToken(); }
    void advance() {
        ++pos_;
        ++cursor_;
    }
    size_t position() const { return pos_; }
    void setPosition(size_t pos) {
        pos_ = pos;
        cursorEnd_ = 0;  // located again on the next read
    }
    bool at(TokenType type) const { return current().type == type; }
    bool atEnd() const { return current().type == TokenType::EOF_; }
    static const Token& zeroToken();

    // ---- word tests (case ignored, simple Unicode case folding) ----
    // `word` is given in upper case.
    static bool wordEquals(std::string_view text, std::string_view word);

    // A word tokens are tested against, in upper case. A literal carries its
    // digest (lexer::wordDigest) made at compile time, so that a token with
    // another digest fails at once; a word known only at run time has none.
    struct Word {
        consteval Word(const char* text) : text(text), digest(lexer::wordDigest(text)) {}
        Word(std::string_view text) : text(text) {}
        Word(const std::string& text) : text(text) {}
        std::string_view text;
        uint16_t digest = 0;
    };
    // wordEquals of the token's text and word.
    static bool sameWord(const Token& t, Word word) {
        if (t.digest != 0 && word.digest != 0 && t.digest != word.digest) return false;
        return wordEquals(t.value, word.text);
    }
    static bool isName(const Token& t) {
        return t.type == TokenType::IDENT || t.type == TokenType::KEYWORD;
    }
    // keyword test: a KEYWORD token spelling word.
    static bool isKeyword(const Token& t, Word word) { return t.type == TokenType::KEYWORD && sameWord(t, word); }
    // name test: an IDENT or KEYWORD token spelling word.
    static bool isWord(const Token& t, Word word) { return isName(t) && sameWord(t, word); }
    // NOTE: lines joined by a `;` continuation count as one line.
    static bool sameLine(const Token& a, const Token& b) { return a.logicalLine == b.logicalLine; }

    // ---- consuming checks ----
    // Consumes and returns the current token when it has the wanted kind;
    // else "expected %v, got %v (%q) at %s:%d:%d" and nothing consumed.
    TokenResult expect(TokenType type);
    // Same for IDENT or KEYWORD: "expected name, got %v (%q) at %s:%d:%d".
    TokenResult expectName();
    // Consumes the current token when it is the keyword `word`.
    bool matchKeyword(Word word);
    // name(.name)*; empty when the current token is no name.
    std::string_view parseNamespacePath();

    // ---- boundaries ----
    bool isWSClientOpener(const Token& t) const;
    // Starts a top-level declaration: ends any body or statement list.
    bool isFunctionBoundary(const Token& t) const;
    // Ends the current statement list (function boundary or closing word).
    bool isStatementBoundary(const Token& t) const;
    bool isEndIf(const Token& t) const;
    // Consumes a closing word and whatever follows it on its line, up to a ';'.
    void skipAfterClosingWord(const Token& closer);
    // The current token ends the enclosing routine: EOF or a function boundary.
    bool atRoutineEnd() const { return atEnd() || isFunctionBoundary(current()); }

    // ---- nesting bounds ----
    // Raise a counter and fail with "maximum recursion depth exceeded (%d) at
    // %s:%d:%d" (current token) past kMaxDepth; the decrease never goes below 0.
    support::Status checkRecursionDepth();
    void decreaseRecursionDepth();
    support::Status checkStatementDepth();
    void decreaseStatementDepth();

    // ---- errors ----
    // "<message> at file:line:col" of the token.
    static support::Error errorAt(std::string message, const Token& at);
    // "%v (%q)" of a token: its kind number and quoted value.
    static std::string describe(const Token& t);
    // A block opened at `opener` by the statement `opening` (e.g. "IF",
    // "BEGIN SEQUENCE", "CLASS") ran into the end of its routine or of the file
    // without its closing word `closing` (e.g. "ENDIF"). Reported at the
    // current token:
    // "missing %s to close %s opened at %s:%d:%d, got %v (%q) at %s:%d:%d".
    support::Error missingClosingWord(const Token& opener, std::string_view opening,
                                      std::string_view closing) const;

    // ---- node construction ----
    ast::Position positionOf(const Token& t) const {
        // Tokens of one file share its interned name: the reference found for
        // it last serves while the same copy comes back.
        if (t.fileName.data() != lastFileName_.data() || t.fileName.size() != lastFileName_.size()) {
            lastFile_ = support::FileRef(t.fileName);
            lastFileName_ = lastFile_.view();
        }
        return {lastFile_, t.line, t.col};
    }
    template <typename T>
    T* make(const Token& at) {
        return program_->make<T>(positionOf(at));
    }
    template <typename T>
    T* make(const ast::Position& loc) {
        return program_->make<T>(loc);
    }
    std::string_view intern(std::string text) { return program_->intern(std::move(text)); }
    ast::Program& program() { return *program_; }

    // ---- program structure ----
    support::Result<ast::FunctionDecl*> parseFunction(bool isUser, bool isStatic);
    support::Result<ast::FunctionDecl*> parseProcedure();
    support::Result<ast::Parameter> parseParameter();
    // '(' parameter [','] ... ')' of functions and procedures; nothing without '('.
    support::Status parseParameterList(ast::List<ast::Parameter>& params);
    // Statements up to the next declaration or a RETURN directly in the body,
    // whose value (or null) goes to returnExpr.
    support::Status parseFunctionBody(ast::StatementList& body, ast::Expression*& returnExpr);
    // At '@': reads '@' name ['(' tokens ')']. Never fails.
    ast::Annotation parseAnnotation();
    // At '@': the annotation form of the top level ('@' not followed by a
    // NUMBER, nor by a token and then ',').
    bool atAnnotation() const;
    support::Result<ast::InterfaceDecl*> parseInterface();

    // ---- classes ----
    support::Result<ast::ClassDecl*> parseClass();
    support::Result<ast::FunctionDecl*> parseFunctionHere();
    support::Result<ast::ClassDecl*> parseClassHere();
    support::Result<ast::MethodImpl*> parseMethodHere();
    support::Result<ast::PropertyDecl> parseProperty();
    support::Result<ast::MethodDecl> parseMethodDecl();
    support::Result<ast::MethodImpl*> parseMethodImpl();
    support::Result<ast::MethodImpl*> parseOperatorImpl();
    // Web-service blocks and their method implementations.
    support::Result<ast::ClassDecl*> parseWSClient();
    support::Result<ast::MethodImpl*> parseWSMethodImpl();
    // At a web-service block's end marker (an end word, or END and a block word).
    bool isEndWSClient() const;

    // ---- expressions (expressions.cpp) ----
    ExprResult parseExpression();
    // An expression without the nesting count of parseExpression: the binary
    // levels from .OR. down.
    ExprResult parseOr() { return parseBinary(kOrLevel); }
    // The binary levels, loosest first; .NOT. is a prefix level between
    // .AND. and the comparisons.
    enum : int {
        kOrLevel = 1,
        kAndLevel,
        kNotLevel,
        kComparisonLevel,
        kAdditionLevel,
        kMultiplicationLevel,
    };
    struct BinaryOperator {
        int level = 0;  // 0: no binary operator
        std::string_view text;
    };
    // The binary operator at the current token, if one continues the expression.
    BinaryOperator binaryOperatorHere() const;
    ExprResult parseBinary(int lowest);
    ExprResult parsePower();
    ExprResult parseUnary();
    ExprResult parsePostfix();
    ExprResult parsePrimary();
    // Called just after '('; consumes the closing ')'.
    ExprListResult parseArguments();
    ExprResult parseAssignableExpr();
    ExprResult parseCodeBlockItem();
    ExprResult parseAssignmentForm(bool chainedValue);
    ExprResult parseAssignRHS();

    // ---- statements (statements.cpp) ----
    StmtResult parseStatement();
    StmtResult parseExprStatement();
    StmtResult parseVarDecl();
    ExprResult parseArrayDeclSize(const Token& name);
    StmtResult parseIf();
    StmtResult parseFor();
    StmtResult parseWhile();
    StmtResult parseDoCase();
    bool isEndCase() const;
    StmtResult parseBeginSequence();
    StmtResult parseBeginEndBlock(std::string_view blockWord);
    StmtResult parseBeginReportQuery();
    StmtResult parseTryCatch();
    StmtResult parseDefault();
    support::Result<ast::DefaultExpr*> parseOneDefault(const Token& at);
    bool isInlineIfCall() const;
    bool isReplaceCommand() const;

    // ---- commands (commands.cpp) ----
    // One clause of a command as its command's clause table lists it: its
    // word, what follows the word, where what it read goes, and how it is
    // recognised.
    struct CommandClause {
        enum Read : uint8_t { Flag, Value, Values };  // nothing, one value, values separated by commas
        // Where the clause lands: kWithWord, the clause's word as an
        // upper-case text followed by its values, appended to the call's
        // arguments; kBare, its values alone, appended; kDropped, nowhere
        // (read for syntax); n >= 0, slot n of the command's fixed
        // arguments, which a later clause of the same slot replaces (.T. for
        // a flag, an array for several values, see listValue).
        static constexpr int8_t kWithWord = -1, kBare = -2, kDropped = -3;
        // The ways of recognising and passing it (bits of `how`).
        static constexpr uint8_t kKeyword = 1;    // only a keyword token spells it
        static constexpr uint8_t kOwnLine = 2;    // only on the command's line, not as USER of USER FUNCTION
        static constexpr uint8_t kAtCommand = 4;  // its word's text carries the command's position
        static constexpr uint8_t kAsBlock = 8;    // its value arrives as a code block
        Word word;
        Read read;
        int8_t to;
        uint8_t how = 0;
    };
    StmtResult parseSetCommand();
    StmtResult parseAddOption();
    StmtResult parseAddWidget();
    StmtResult parseMenuBlock();
    StmtResult parseMenuItem();
    StmtResult parsePanelOnline();
    StmtResult parseDefine();
    ExprListResult parseCommaValues();
    static bool isAtClauseWord(const Token& t);
    StmtResult parseAppendFrom();
    StmtResult parseIndexOn();
    StmtResult parseDeleteCommand();
    StmtResult parseLocateCommand();
    StmtResult parseParamType();
    StmtResult parsePrepareEnvironment();
    StmtResult parseCopyTo();
    StmtResult parsePublishModel();
    StmtResult parseAtCommand();
    StmtResult parseActivateDialog();

    // command syntax readers (screen_commands.cpp)
    // The DEFINE clause words: they decide whether the name after the kind
    // word is the target and where a DEFINE value list stops.
    static bool isDefineClauseWord(const Token& t);
    // A DEFINE clause's values: one NIL when a clause word follows at once.
    ExprListResult parseDefineCommaValues();
    StmtResult parseAtRectangle(const Token& at, ast::Expression* r1, ast::Expression* c1);
    StmtResult parseAtControl(const Token& at, ast::Expression* row, ast::Expression* col);
    ast::Expression* wordLiteral(const Token& at, std::string_view text);
    ast::Expression* asBlock(const Token& at, ast::Expression* value);
    // end of command syntax readers

    // ---- begin expressions/statements readers (P2) ----
    void advanceEndCase();
    StmtResult parseAccept();

private:
    // expressions.cpp
    ast::Expression* makeIncrement(const Token& op, ast::Expression* operand, bool postfix);
    ast::Expression* makeBinary(const Token& op, std::string_view text, ast::Expression* left,
                                ast::Expression* right);
    ast::Expression* makeAssignExpr(const Token& start, ast::Expression* target, std::string_view compoundOp,
                                    ast::Expression* value);
    std::string_view compoundOperatorHere() const;
    static void setAlias(ast::Expression* expr, bool parenthesised, std::string_view& alias,
                         ast::Expression*& aliasExpr);
    ExprResult parseArrowTail(const Token& arrow, ast::Expression* alias, bool parenthesised);
    ExprListResult parseItemList();
    ExprResult parseNameForms();
    ExprResult parseKeywordForms();
    ExprResult parseBraceLiteral();

    // statements.cpp
    using StopTest = bool (Parser::*)() const;
    StmtResult dispatchStatement();
    ast::Statement* exprStatement(const Token& at, ast::Expression* expr);
    bool valueOnLineOf(const Token& keyword) const;
    StmtResult parseReturn();
    StmtResult parseBreak();
    StmtResult parseThrow();
    bool atNoBorder() const;
    support::Status skipTrailingClauses();
    support::Result<ast::VarDecl*> parseVarDeclItem(const Token& at, const Token& name, std::string_view scope);
    void parseAsClause(std::string_view& type);
    support::Status parseBody(ast::StatementList& body, StopTest stop);
    bool stopIfBranch() const;
    bool stopElseBranch() const;
    bool stopFor() const;
    bool stopWhile() const;
    bool stopCaseBranch() const;
    bool stopOtherwise() const;
    bool stopSequence() const;
    bool stopAtEnd() const;
    bool stopReportQuery() const;
    bool stopTry() const;
    bool stopCatch() const;
    bool stopFinally() const;
    // The target of an assignment as the compiler takes it: an alias list
    // of one name, (cAlias)->(FIELD), is the field FIELD of that work area.
    ast::Expression* assignmentTarget(ast::Expression* target);

    // commands.cpp
    // Reads clauses of `clauses` in any order and number, up to the first
    // token that starts none (left unconsumed): with ownLine, up to the end
    // of the command's line too.
    support::Status readClauses(const Token& command, std::span<const CommandClause> clauses,
                                ast::ExpressionList& args, std::span<ast::Expression*> slots = {},
                                bool ownLine = false);
    ast::Statement* commandCall(const Token& at, std::string_view name, ast::ExpressionList args = {});
    std::string_view commandName(std::string_view prefix, std::string_view word);
    ast::Expression* clauseWord(const Token& word);
    // Nodes of lowered commands, at the command's position.
    ast::Expression* nil(const Token& at);
    ast::Expression* logical(const Token& at, bool value);
    ast::Expression* block(const Token& at, ast::Expression* value);
    ast::Expression* byRef(const Token& at, ast::Expression* target);
    ast::Expression* identAt(const Token& name);
    ast::Expression* listValue(const Token& at, ast::ExpressionList values);
    ast::Expression* fieldTarget(const Token& command, ast::Expression* target, std::string_view alias,
                                 ast::Expression* aliasExpr);
    void skipCommandRest();
    StmtResult dispatchCommand(bool& handled);
    StmtResult lowerValueCommand(std::string_view callName, std::string_view clauseKeyword);
    StmtResult lowerEndReportQuery();
    StmtResult lowerCreateXmlFile();
    StmtResult lowerCreateScope();
    StmtResult lowerCopyToMemory(bool& matched);
    StmtResult lowerWebExtended();
    StmtResult lowerReplace();
    StmtResult lowerStoreMacro();
    StmtResult lowerStore();
    StmtResult lowerAggregate();
    StmtResult lowerDeleteNode();
    StmtResult lowerAddNode();
    StmtResult lowerDbAddTree();
    StmtResult lowerGetMailError();
    StmtResult lowerSendMail();
    StmtResult lowerReleaseObject();
    StmtResult lowerEnvironmentCommand();

    // The expression depth at which '=' ends a statement's own expression
    // (x = 1 assigns); -1 outside parseExprStatement.
    int assignEqDepth_ = -1;

public:
    // ---- end P2 ----

private:
    // Skips a run of annotations at the current position and tells whether
    // a routine (or the end of the input) follows them; consumes nothing.
    bool annotationsPrecedeRoutine() const;
    bool routineStartsAt(size_t index) const;
    // The tokens' texts from index from up to to, joined without blanks.
    std::string_view sourceText(size_t from, size_t to);

    // ---- list gathering ----
    // Collects the items of one list on a stack that the lists being read
    // inside one another share, so that the list, once complete, takes just
    // its own room (arena room, see ast::ArenaAllocator, is never reused).
    class Gathering {
    public:
        explicit Gathering(Parser& parser) : stack_(parser.gathered_), mark_(stack_.size()) {}
        ~Gathering() { stack_.resize(mark_); }
        Gathering(const Gathering&) = delete;
        Gathering& operator=(const Gathering&) = delete;

        void add(ast::Node* item) { stack_.push_back(item); }
        // Appends the items to list and forgets them.
        template <typename T>
        void appendTo(ast::List<T*>& list) {
            list.reserve(list.size() + stack_.size() - mark_);
            for (size_t i = mark_; i < stack_.size(); ++i) list.push_back(static_cast<T*>(stack_[i]));
            stack_.resize(mark_);
        }

    private:
        std::vector<ast::Node*>& stack_;
        size_t mark_;
    };
    std::vector<ast::Node*> gathered_;

    // ---- token storage ----
    // Tokens sit in chunks of kChunkTokens, every chunk but the last full, so
    // that token i is found by two shifts; a chunk never moves, so references
    // to tokens stay valid while more are read. Given at once, the tokens are
    // one vector cut into chunks in place. Read from text, chunks are filled
    // as the parser reaches them, and those wholly before a top-level item are
    // released (kept for reuse) when the item starts.
    static constexpr size_t kChunkBits = 12;
    static constexpr size_t kChunkTokens = size_t(1) << kChunkBits;
    // Tokens before the current one that stay readable past a release.
    static constexpr size_t kKeptBehind = 64;
    const Token& tokenAt(size_t index) const {
        return index < size_ ? chunks_[(index >> kChunkBits) - firstChunk_][index & (kChunkTokens - 1)]
                             : tokenBeyond(index);
    }
    // Reads tokens from the stream until index is readable or the stream
    // ends; the zero token past the end.
    const Token& tokenBeyond(size_t index) const;
    // The current token, found through the chunks; points the cursor at it.
    const Token& locate() const;
    void releaseTokensBefore(size_t index);

    mutable support::FileRef lastFile_;         // positionOf's last file
    mutable std::string_view lastFileName_;     // its interned name
    std::unique_ptr<ast::Program> program_;
    std::vector<Token> whole_;                        // tokens given at once
    std::unique_ptr<lexer::TokenStream> stream_;      // or where they come from
    mutable std::deque<std::vector<Token>> window_;   // chunks of the stream still readable
    mutable std::vector<std::vector<Token>> spare_;   // released chunks, emptied
    // What a new chunk reserves: a whole chunk, or for a short text room for
    // a token a byte (a chunk that needs more grows while it is filled,
    // before anything points into it). A whole chunk is over 200 KB, which
    // the allocator maps afresh for every parse and the first writes fault
    // in.
    size_t chunkReserve_ = kChunkTokens + 2;
    mutable std::vector<const Token*> chunks_;        // chunk firstChunk_ + k at chunks_[k]
    size_t firstChunk_ = 0;
    mutable size_t size_ = 0;                         // tokens readable: index bound
    size_t pos_ = 0;
    // The current token's address, valid while pos_ < cursorEnd_ (the end of
    // its chunk): the reads of the current token and the next ones skip the
    // chunk look-up.
    mutable const Token* cursor_ = nullptr;
    mutable size_t cursorEnd_ = 0;
    std::string_view fileName_;
    int depth_ = 0;
    int statementDepth_ = 0;

    // parser.cpp: web-service blocks
    support::Result<ast::MethodDecl> parseWSMethodLine();
    support::Result<ast::PropertyDecl> parseWSDataLine();
    support::Result<ast::Annotation> parseWSClauseValue(std::string_view word);
    support::Result<ast::Annotation> parseWSNameList(std::string_view word);
    std::string_view wsMethodName(std::string_view verb, const Token* name);

    // Declaration lines by service and method name (case folded), which
    // implementations join; implementations seen so far, for duplicates.
    std::unordered_map<std::string, const ast::MethodDecl*> wsDecls_;
    std::unordered_map<std::string, ast::Position> wsImpls_;
};

// Parses a token list (layout tokens already removed) into a Program. The
// Program keeps copies of the token texts.
support::Result<std::unique_ptr<ast::Program>> parse(std::vector<lexer::Token> tokens,
                                                     std::string_view fileName);

// tokenize (lines standing for its line map), dropLayoutTokens and parse in
// one pass, holding the tokens of the stretch being read only; the Program
// keeps text. The error is the one those steps in turn give: a lexical
// error anywhere in text before any parse error. With nameStages its message starts with
// "lexer error: " or "parser error: ".
support::Result<std::unique_ptr<ast::Program>> parseText(std::string text, std::string_view fileName,
                                                         support::LineRuns lines = {},
                                                         bool nameStages = false);

}  // namespace morlac::parser
