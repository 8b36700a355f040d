// Statements: the dispatcher, expression and assignment statements,
// declarations, conditionals and loops, sequence/try and transparent blocks,
// DEFAULT, and the small statements RETURN, EXIT, LOOP, BREAK and THROW.
//
// Every block body ends at its closing word; one that runs into the end of
// its routine or of the file is an error naming the opening statement, so a
// forgotten ENDIF never swallows the next function.
#include "parser/parser.h"
#include "support/unicode.h"

namespace morlac::parser {

using TT = TokenType;

namespace {

bool isAssignableTarget(const ast::Expression* e) {
    switch (e->kind) {
        case ast::ExprKind::Ident:
        case ast::ExprKind::ArrayAccess:
        case ast::ExprKind::PropertyAccess:
        case ast::ExprKind::FieldAccess:
            return true;
        case ast::ExprKind::SelfRef: return !static_cast<const ast::SelfRef*>(e)->property.empty();
        case ast::ExprKind::Macro: return !static_cast<const ast::MacroExp*>(e)->isCall;
        case ast::ExprKind::AliasedExpr:  // (cAlias)->(FIELD)
            return static_cast<const ast::AliasedExpr*>(e)->expr->kind == ast::ExprKind::Ident;
        default: return false;
    }
}

}  // namespace

// ---- the dispatcher ----

// statement -> { ; } ( one of the forms of the chain below )
// Returns null (no error) when only ';' stood before a boundary.
StmtResult Parser::parseStatement() {
    bool skipped = false;
    while (at(TT::SEMICOLON)) {
        advance();
        skipped = true;
    }
    if (skipped && (atEnd() || isStatementBoundary(current()))) return static_cast<ast::Statement*>(nullptr);
    if (auto status = checkStatementDepth(); !status) return status.error();
    StmtResult result = dispatchStatement();
    decreaseStatementDepth();
    return result;
}

// The chain of tests over the first tokens; the first that holds decides.
StmtResult Parser::dispatchStatement() {
    const Token& t = current();
    const Token& next = peek(1);

    // :Method(args) -- a method of Self.
    if (t.type == TT::COLON && isName(next) && peek(2).type == TT::LPAREN) {
        advance();
        advance();
        auto* call = make<ast::SelfMethodCall>(t);
        call->method = next.value;
        advance();
        call->args = MORLAC_TRY(parseArguments());
        return exprStatement(t, call);
    }

    if (t.type == TT::KEYWORD) {
        if (isKeyword(t, "LOCAL") || isKeyword(t, "PRIVATE") || isKeyword(t, "PUBLIC") || isKeyword(t, "STATIC"))
            return parseVarDecl();
        if (isKeyword(t, "IF")) {
            if (next.type == TT::LPAREN && isInlineIfCall()) {
                ast::Expression* expr = MORLAC_TRY(parseExpression());
                return exprStatement(t, expr);
            }
            return parseIf();
        }
        if (isKeyword(t, "FOR")) return parseFor();
        if (isKeyword(t, "WHILE")) return parseWhile();
        if (isKeyword(t, "DO") && isKeyword(next, "WHILE")) {
            advance();
            return parseWhile();
        }
        if (isKeyword(t, "DO") && isKeyword(next, "CASE")) return parseDoCase();
    }

    // A command word used as a function or variable (Menu(), Store := 1,
    // Delete(x)) is a call or an assignment, not the command.
    bool usedAsName = isName(t) && (next.type == TT::LPAREN || next.type == TT::ASSIGN ||
                                    (peek(2).type == TT::ASSIGN &&
                                     (next.type == TT::PLUS || next.type == TT::MINUS ||
                                      next.type == TT::STAR || next.type == TT::SLASH)));
    if (!usedAsName) {
        bool handled = false;
        StmtResult command = dispatchCommand(handled);
        if (handled) return command;
    }

    if (t.type == TT::KEYWORD) {
        if (isKeyword(t, "RETURN")) return parseReturn();
        if (isKeyword(t, "EXIT")) {
            advance();
            return static_cast<ast::Statement*>(make<ast::ExitStmt>(t));
        }
        if (isKeyword(t, "LOOP")) {
            advance();
            return static_cast<ast::Statement*>(make<ast::LoopStmt>(t));
        }
        if (isKeyword(t, "BREAK")) return parseBreak();
        if (isKeyword(t, "BEGIN")) {
            if (isKeyword(next, "SEQUENCE")) return parseBeginSequence();
            if (isWord(next, "TRANSACTION")) return parseBeginEndBlock("TRANSACTION");
            if (isWord(next, "WSMETHOD")) return parseBeginEndBlock("WSMETHOD");
            if (isKeyword(next, "REPORT") && isWord(peek(2), "QUERY")) return parseBeginReportQuery();
        }
        if (isKeyword(t, "TRY")) return parseTryCatch();
        if (isKeyword(t, "THROW")) return parseThrow();
        if (isKeyword(t, "DEFAULT")) return parseDefault();
    }
    if (!usedAsName && isWord(t, "ACCEPT")) return parseAccept();
    return parseExprStatement();
}

ast::Statement* Parser::exprStatement(const Token& at, ast::Expression* expr) {
    auto* stmt = make<ast::ExprStmt>(at);
    stmt->expr = expr;
    return stmt;
}

// A value that must stand on the line of `keyword`: absent at EOF, ';', a
// statement boundary or a token on a later line.
bool Parser::valueOnLineOf(const Token& keyword) const {
    const Token& t = current();
    return t.type != TT::EOF_ && t.type != TT::SEMICOLON && sameLine(t, keyword) &&
           !isStatementBoundary(t);
}

// RETURN [value]   -- the value only from RETURN's own line, so a bare
// Return never swallows the statement on the next line.
StmtResult Parser::parseReturn() {
    const Token& keyword = current();
    advance();
    auto* stmt = make<ast::ReturnStmt>(keyword);
    if (valueOnLineOf(keyword)) stmt->value = MORLAC_TRY(parseAssignRHS());
    return static_cast<ast::Statement*>(stmt);
}

// BREAK [value]   (value on BREAK's line)
StmtResult Parser::parseBreak() {
    const Token& keyword = current();
    advance();
    auto* stmt = make<ast::BreakStmt>(keyword);
    if (valueOnLineOf(keyword)) stmt->value = MORLAC_TRY(parseExpression());
    return static_cast<ast::Statement*>(stmt);
}

// THROW value   (value required, on THROW's line)
StmtResult Parser::parseThrow() {
    const Token& keyword = current();
    advance();
    if (!valueOnLineOf(keyword)) return errorAt("expected expression after THROW", keyword);
    auto* stmt = make<ast::ThrowStmt>(keyword);
    stmt->value = MORLAC_TRY(parseExpression());
    return static_cast<ast::Statement*>(stmt);
}

// ---- expression and assignment statements ----

// expr-statement -> expression ( (:= | =) assign-rhs | op= expression | { clause } )
// NOTE: x = 1 at the start of a statement assigns. The statement's own
// expression is read with '=' left unconsumed; when what precedes it cannot
// be assigned to, the text is read again with '=' as equality.
StmtResult Parser::parseExprStatement() {
    const Token& start = current();
    size_t startPos = pos_;
    int savedEqDepth = assignEqDepth_;
    assignEqDepth_ = depth_ + 1;
    ExprResult first = parseExpression();
    assignEqDepth_ = savedEqDepth;
    if (!first) return first.error();
    ast::Expression* expr = first.value();
    if (at(TT::ASSIGN) && current().value == "=" && !isAssignableTarget(expr)) {
        setPosition(startPos);
        expr = MORLAC_TRY(parseExpression());
    }

    if (at(TT::ASSIGN)) {
        const Token& sign = current();
        advance();
        auto* stmt = make<ast::AssignStmt>(start);
        stmt->target = assignmentTarget(expr);
        stmt->op = sign.value;
        stmt->value = MORLAC_TRY(parseAssignRHS());
        return static_cast<ast::Statement*>(stmt);
    }
    if (std::string_view op = compoundOperatorHere(); !op.empty()) {
        advance();
        advance();
        // a += b += "z" chains like :=, right to left.
        ast::Expression* right = MORLAC_TRY(parseAssignRHS());
        expr = assignmentTarget(expr);
        auto* stmt = make<ast::AssignStmt>(start);
        stmt->target = expr;
        stmt->op = ":=";
        stmt->value = makeBinary(start, op, expr, right);
        return static_cast<ast::Statement*>(stmt);
    }
    MORLAC_TRY(skipTrailingClauses());
    return exprStatement(start, expr);
}

bool Parser::atNoBorder() const {
    return isWord(current(), "NO") && isWord(peek(), "BORDER");
}

// Screen-command clauses written after an expression statement on its line
// (oBtn:Refresh() SIZE 10, 20 PIXEL OF oDlg) are read and dropped.
support::Status Parser::skipTrailingClauses() {
    for (;;) {
        const Token& w = current();
        if (!sameLine(w, previous())) return {};
        if (atNoBorder()) {
            advance();
            advance();
            continue;
        }
        if (!isAtClauseWord(w) && !isWord(w, "ADJUST")) return {};
        advance();
        if (isWord(w, "PIXEL") || isWord(w, "ADJUST") || isWord(w, "NOBORDER") || isWord(w, "CENTERED") ||
            isWord(w, "HTML"))
            continue;
        const Token& v = current();
        if (v.type == TT::EOF_ || isStatementBoundary(v) || isAtClauseWord(v) || atNoBorder() ||
            isWord(v, "ADJUST"))
            continue;
        MORLAC_TRY(parseCommaValues());
    }
}

// ---- declarations ----

// decl -> (LOCAL | PRIVATE | PUBLIC | STATIC) ( &macro [= value] | var { , var } )
// var  -> [M->] name [dims] [AS type] [(:= | =) value] [AS type]
StmtResult Parser::parseVarDecl() {
    const Token& keyword = current();
    std::string_view scope = isKeyword(keyword, "LOCAL")     ? "local"
                             : isKeyword(keyword, "PRIVATE") ? "private"
                             : isKeyword(keyword, "PUBLIC")  ? "public"
                                                             : "static";
    advance();
    if (at(TT::AMPERSAND)) {
        // The name is only known at run time; the declaration is kept as a marker.
        MORLAC_TRY(parseUnary());
        if (at(TT::ASSIGN)) {
            advance();
            MORLAC_TRY(parseAssignRHS());
        }
        auto* call = make<ast::CallExpr>(keyword);
        call->name = "DECLARE_MACRO_VAR";
        return exprStatement(keyword, call);
    }
    const Token* name = MORLAC_TRY(expectName());
    ast::VarDecl* firstDecl = MORLAC_TRY(parseVarDeclItem(keyword, *name, scope));
    if (!at(TT::COMMA)) return static_cast<ast::Statement*>(firstDecl);

    auto* group = make<ast::VarDeclGroup>(keyword);
    group->decls.push_back(firstDecl);
    while (at(TT::COMMA)) {
        advance();
        if (!isName(current())) break;
        const Token& item = current();
        advance();
        group->decls.push_back(MORLAC_TRY(parseVarDeclItem(item, item, scope)));
    }
    if (group->decls.size() == 1) return static_cast<ast::Statement*>(firstDecl);
    return static_cast<ast::Statement*>(group);
}

// One declared name, already consumed as `name`; `at` gives the position.
support::Result<ast::VarDecl*> Parser::parseVarDeclItem(const Token& at, const Token& name,
                                                        std::string_view scope) {
    const Token* declared = &name;
    if (sameWord(name, "M") && this->at(TT::ARROW)) {
        advance();
        declared = MORLAC_TRY(expectName());
    }
    auto* decl = make<ast::VarDecl>(at);
    decl->scope = scope;
    decl->name = declared->value;
    decl->value = MORLAC_TRY(parseArrayDeclSize(*declared));
    parseAsClause(decl->type);
    if (this->at(TT::ASSIGN)) {
        advance();
        decl->value = MORLAC_TRY(parseAssignRHS());
    }
    parseAsClause(decl->type);
    return decl;
}

// [AS type]: a name after AS gives the type; anything else leaves it empty.
void Parser::parseAsClause(std::string_view& type) {
    if (!isKeyword(current(), "AS")) return;
    advance();
    if (isName(current())) {
        type = current().value;
        advance();
    } else {
        type = {};
    }
}

// dims -> [ size {[,] size} ] { [ ... ] }   lowered to ARRAY(sizes...)
ExprResult Parser::parseArrayDeclSize(const Token& name) {
    if (!at(TT::LBRACKET)) return static_cast<ast::Expression*>(nullptr);
    auto* call = make<ast::CallExpr>(name);
    call->name = "ARRAY";
    while (at(TT::LBRACKET)) {
        advance();
        while (!at(TT::RBRACKET) && !atEnd()) {
            call->args.push_back(MORLAC_TRY(parseOr()));
            if (at(TT::COMMA)) advance();
        }
        MORLAC_TRY(expect(TT::RBRACKET));
    }
    return static_cast<ast::Expression*>(call);
}

// ---- bodies ----

// Reads statements until the body's stop test holds or the routine ends.
// The stop word is left for the caller.
support::Status Parser::parseBody(ast::StatementList& body, StopTest stop) {
    Gathering statements(*this);
    while (!atRoutineEnd() && !(this->*stop)()) {
        ast::Statement* stmt = MORLAC_TRY(parseStatement());
        if (stmt != nullptr) statements.add(stmt);
    }
    statements.appendTo(body);
    return {};
}

bool Parser::stopIfBranch() const {
    return isKeyword(current(), "ELSEIF") || isKeyword(current(), "ELSE") || isEndIf(current());
}
bool Parser::stopElseBranch() const { return isEndIf(current()); }
bool Parser::stopFor() const {
    return isKeyword(current(), "NEXT") || isKeyword(current(), "END") || isWord(current(), "ENDFOR");
}
bool Parser::stopWhile() const { return isKeyword(current(), "ENDDO") || isKeyword(current(), "END"); }
bool Parser::stopCaseBranch() const {
    return isKeyword(current(), "CASE") || isKeyword(current(), "OTHERWISE") || isEndCase();
}
bool Parser::stopOtherwise() const { return isEndCase(); }
bool Parser::stopSequence() const { return isKeyword(current(), "RECOVER") || isKeyword(current(), "END"); }
bool Parser::stopAtEnd() const { return isKeyword(current(), "END"); }
bool Parser::stopReportQuery() const {
    return isKeyword(current(), "END") && isKeyword(peek(1), "REPORT") && isWord(peek(2), "QUERY");
}
bool Parser::stopTry() const { return isKeyword(current(), "CATCH") || stopCatch(); }
bool Parser::stopCatch() const { return isKeyword(current(), "FINALLY") || stopFinally(); }
bool Parser::stopFinally() const { return isKeyword(current(), "ENDTRY") || isKeyword(current(), "END"); }

// NOTE: as in the xBase family, whatever follows a closing word (ENDIF,
// NEXT, ENDDO, END ...) on its line is ignored, up to a ';' separator:
// "EndIf lOk", "Next nI", "EndDo // while".
void Parser::skipAfterClosingWord(const Token& closer) {
    while (!atEnd() && !at(TT::SEMICOLON) && sameLine(current(), closer)) advance();
}

// ---- conditionals and loops ----

// if -> IF cond body { ELSEIF cond body } [ ELSE body ] ( ENDIF | END [IF] )
StmtResult Parser::parseIf() {
    const Token& keyword = current();
    advance();
    auto* stmt = make<ast::IfStmt>(keyword);
    stmt->condition = MORLAC_TRY(parseAssignRHS());
    MORLAC_TRY(parseBody(stmt->thenBody, &Parser::stopIfBranch));
    while (isKeyword(current(), "ELSEIF")) {
        advance();
        ast::ElseIfClause clause;
        clause.loc = positionOf(keyword);
        clause.condition = MORLAC_TRY(parseAssignRHS());
        MORLAC_TRY(parseBody(clause.body, &Parser::stopIfBranch));
        stmt->elseIfs.push_back(std::move(clause));
    }
    if (isKeyword(current(), "ELSE")) {
        advance();
        MORLAC_TRY(parseBody(stmt->elseBody, &Parser::stopElseBranch));
    }
    if (!isEndIf(current())) return missingClosingWord(keyword, "IF", "ENDIF");
    skipAfterClosingWord(current());
    return static_cast<ast::Statement*>(stmt);
}

// for -> FOR var [:= | = | ==] start TO end [STEP step] body ( NEXT [var] | END [FOR] | ENDFOR [FOR] )
// var -> IDENT | property (::n, Self:n, oObj:n)
StmtResult Parser::parseFor() {
    const Token& keyword = current();
    advance();
    auto* stmt = make<ast::ForStmt>(keyword);
    if (at(TT::DOUBLE_COLON) || (isName(current()) && peek().type == TT::COLON)) {
        const size_t from = pos_;
        ast::Expression* target = MORLAC_TRY(parsePostfix());
        if (isAssignableTarget(target) && !ast::as<ast::Ident>(target)) {
            stmt->target = target;
            stmt->varName = sourceText(from, pos_);
        } else {
            setPosition(from);  // not a property: read as a name, which reports what stands there
        }
    }
    if (stmt->target == nullptr) stmt->varName = MORLAC_TRY(expect(TT::IDENT))->value;
    if (at(TT::ASSIGN) || at(TT::EQ)) advance();
    stmt->start = MORLAC_TRY(parseExpression());
    if (!matchKeyword("TO")) return errorAt("expected TO in For", keyword);
    stmt->end = MORLAC_TRY(parseExpression());
    if (isKeyword(current(), "STEP")) {
        advance();
        stmt->step = MORLAC_TRY(parseExpression());
    }
    MORLAC_TRY(parseBody(stmt->body, &Parser::stopFor));
    if (!stopFor()) return missingClosingWord(keyword, "FOR", "NEXT");
    skipAfterClosingWord(current());
    return static_cast<ast::Statement*>(stmt);
}

// while -> [DO] WHILE cond [DO] body ( ENDDO | END [DO | WHILE] )
StmtResult Parser::parseWhile() {
    const Token& keyword = current();
    advance();
    auto* stmt = make<ast::WhileStmt>(keyword);
    stmt->condition = MORLAC_TRY(parseAssignRHS());
    if (isKeyword(current(), "DO") && sameLine(current(), previous())) advance();
    MORLAC_TRY(parseBody(stmt->body, &Parser::stopWhile));
    if (!stopWhile()) return missingClosingWord(keyword, "WHILE", "ENDDO");
    skipAfterClosingWord(current());
    return static_cast<ast::Statement*>(stmt);
}

bool Parser::isEndCase() const { return isKeyword(current(), "ENDCASE") || isKeyword(current(), "END"); }

void Parser::advanceEndCase() { skipAfterClosingWord(current()); }

// docase -> DO CASE { CASE cond body } [ OTHERWISE body ] ( ENDCASE | END [CASE | DO] )
StmtResult Parser::parseDoCase() {
    const Token& keyword = current();
    advance();
    advance();
    auto* stmt = make<ast::DoCaseStmt>(current());
    while (isKeyword(current(), "CASE")) {
        advance();
        ast::CaseClause clause;
        clause.condition = MORLAC_TRY(parseAssignRHS());
        clause.loc = positionOf(current());
        MORLAC_TRY(parseBody(clause.body, &Parser::stopCaseBranch));
        stmt->cases.push_back(std::move(clause));
    }
    if (isKeyword(current(), "OTHERWISE")) {
        advance();
        // The OTHERWISE branch, too, ends at a new routine, where its missing
        // ENDCASE is reported.
        MORLAC_TRY(parseBody(stmt->otherwise, &Parser::stopOtherwise));
    }
    if (isEndCase())
        advanceEndCase();
    else if (atRoutineEnd())
        return missingClosingWord(keyword, "DO CASE", "ENDCASE");
    return static_cast<ast::Statement*>(stmt);
}

// ---- sequence, try and transparent blocks ----

// seq -> BEGIN SEQUENCE body [ RECOVER [USING IDENT] body ] END [SEQUENCE]
StmtResult Parser::parseBeginSequence() {
    const Token& keyword = current();
    advance();
    advance();
    auto* stmt = make<ast::BeginSequenceStmt>(keyword);
    MORLAC_TRY(parseBody(stmt->body, &Parser::stopSequence));
    if (isKeyword(current(), "RECOVER")) {
        advance();
        if (isKeyword(current(), "USING")) {
            advance();
            // A missing variable leaves usingVar empty rather than naming an
            // unrelated token.
            if (at(TT::IDENT)) {
                stmt->usingVar = current().value;
                advance();
            }
        }
        MORLAC_TRY(parseBody(stmt->recoverBody, &Parser::stopAtEnd));
    }
    if (!isKeyword(current(), "END")) return missingClosingWord(keyword, "BEGIN SEQUENCE", "END SEQUENCE");
    const Token& end = current();
    advance();
    if (isKeyword(current(), "SEQUENCE")) advance();
    skipAfterClosingWord(end);
    return static_cast<ast::Statement*>(stmt);
}

// block -> BEGIN word body END [word]   (BEGIN TRANSACTION, BEGIN WSMETHOD)
//
// BEGIN WSMETHOD keeps only its statements. BEGIN TRANSACTION runs them as
// one database transaction:
//   TRY
//       __BEGINTRANSACTION()
//       body
//   CATCH <error>                        (an error or a BREAK leaving the block)
//       __ROLLBACKTRANSACTION()
//       THROW <error>                    (on to the enclosing handler)
//   FINALLY
//       __ENDTRANSACTION()                (every way out: commits at the outermost)
//   ENDTRY
StmtResult Parser::parseBeginEndBlock(std::string_view blockWord) {
    const Token& keyword = current();
    advance();
    advance();
    const bool transaction = blockWord == "TRANSACTION";
    ast::StatementList* body = nullptr;
    ast::Statement* stmt = nullptr;
    if (transaction) {
        auto* guarded = make<ast::TryCatchStmt>(keyword);
        guarded->body.push_back(commandCall(keyword, "__BEGINTRANSACTION"));
        body = &guarded->body;
        stmt = guarded;
    } else {
        auto* block = make<ast::BeginSequenceStmt>(keyword);
        body = &block->body;
        stmt = block;
    }
    MORLAC_TRY(parseBody(*body, &Parser::stopAtEnd));
    if (!isKeyword(current(), "END")) {
        std::string opening = "BEGIN " + std::string(blockWord);
        return missingClosingWord(keyword, opening, "END");
    }
    const Token& end = current();
    if (transaction) {
        // A name no program can write: it holds the error for its way on.
        constexpr std::string_view kError = "transaction error";
        auto* guarded = static_cast<ast::TryCatchStmt*>(stmt);
        guarded->catchVar = kError;
        guarded->catchBody.push_back(commandCall(end, "__ROLLBACKTRANSACTION"));
        auto* rethrow = make<ast::ThrowStmt>(end);
        auto* error = make<ast::Ident>(end);
        error->name = kError;
        rethrow->value = error;
        guarded->catchBody.push_back(rethrow);
        guarded->finallyBody.push_back(commandCall(end, "__ENDTRANSACTION"));
    }
    skipAfterClosingWord(end);
    return stmt;
}

// BEGIN REPORT QUERY [section] body END REPORT QUERY [section] [PARAM values]
StmtResult Parser::parseBeginReportQuery() {
    const Token& keyword = current();
    advance();
    advance();
    advance();
    if (at(TT::IDENT)) MORLAC_TRY(parsePostfix());
    auto* stmt = make<ast::BeginSequenceStmt>(keyword);
    MORLAC_TRY(parseBody(stmt->body, &Parser::stopReportQuery));
    if (!stopReportQuery()) return missingClosingWord(keyword, "BEGIN REPORT QUERY", "END REPORT QUERY");
    int queryLine = peek(2).logicalLine;
    advance();
    advance();
    advance();
    if (at(TT::IDENT) && current().logicalLine == queryLine) MORLAC_TRY(parsePostfix());
    if (isWord(current(), "PARAM")) {
        advance();
        MORLAC_TRY(parseCommaValues());
    }
    return static_cast<ast::Statement*>(stmt);
}

// try -> TRY body [ CATCH [IDENT] body ] [ FINALLY body ] ( ENDTRY | END [TRY] )
StmtResult Parser::parseTryCatch() {
    const Token& keyword = current();
    advance();
    auto* stmt = make<ast::TryCatchStmt>(keyword);
    MORLAC_TRY(parseBody(stmt->body, &Parser::stopTry));
    if (isKeyword(current(), "CATCH")) {
        const Token& catchWord = current();
        advance();
        // The variable only from CATCH's own line: a bare CATCH has none.
        if (at(TT::IDENT) && sameLine(current(), catchWord)) {
            stmt->catchVar = current().value;
            advance();
        }
        MORLAC_TRY(parseBody(stmt->catchBody, &Parser::stopCatch));
    }
    if (isKeyword(current(), "FINALLY")) {
        advance();
        MORLAC_TRY(parseBody(stmt->finallyBody, &Parser::stopFinally));
    }
    if (!stopFinally()) return missingClosingWord(keyword, "TRY", "ENDTRY");
    skipAfterClosingWord(current());
    return static_cast<ast::Statement*>(stmt);
}

// default -> DEFAULT item { , item }
StmtResult Parser::parseDefault() {
    const Token& keyword = current();
    advance();
    ast::DefaultExpr* first = MORLAC_TRY(parseOneDefault(keyword));
    if (!at(TT::COMMA)) return exprStatement(keyword, first);
    auto* group = make<ast::DefaultGroup>(keyword);
    group->defaults.push_back(first);
    while (at(TT::COMMA)) {
        advance();
        group->defaults.push_back(MORLAC_TRY(parseOneDefault(current())));
    }
    return static_cast<ast::Statement*>(group);
}

// item -> ( ::name | SELF:name | IDENT [-> name] { [ index ] } ) [:= | =] value
support::Result<ast::DefaultExpr*> Parser::parseOneDefault(const Token& at) {
    std::string name;
    if (this->at(TT::DOUBLE_COLON) || (isWord(current(), "SELF") && peek().type == TT::COLON)) {
        if (!this->at(TT::DOUBLE_COLON)) advance();
        advance();
        const Token* member = MORLAC_TRY(expectName());
        name = "::" + std::string(member->value);
    } else {
        const Token* var = MORLAC_TRY(expect(TT::IDENT));
        name = var->value;
        if (this->at(TT::ARROW)) {
            advance();
            const Token* field = MORLAC_TRY(expectName());
            name += "->";
            name += field->value;
        }
        while (this->at(TT::LBRACKET)) {
            advance();
            MORLAC_TRY(parseOr());
            MORLAC_TRY(expect(TT::RBRACKET));
            name += "[]";
        }
    }
    if (this->at(TT::ASSIGN)) advance();
    auto* node = make<ast::DefaultExpr>(at);
    node->name = intern(std::move(name));
    node->value = MORLAC_TRY(parseExpression());
    return node;
}

// ---- look-aheads of the dispatcher ----

// IF ( ... , ... ) at a statement start is the inline IIF call when a comma
// stands at the first parenthesis level, outside brackets.
// The scan stays inside the IF's own statement: it gives up (an IF
// statement, then) at a token on a later line, at a ';' separator, and after
// kMaxInlineIfScan tokens, so that a source of many IF lines is scanned in
// linear time.
bool Parser::isInlineIfCall() const {
    constexpr size_t kMaxInlineIfScan = 4096;
    const Token& keyword = current();
    int parens = 0;
    int brackets = 0;
    for (size_t i = pos_ + 1; i < pos_ + 1 + kMaxInlineIfScan; ++i) {
        const Token& t = tokenAt(i);
        if (t.type != TT::EOF_ && !sameLine(t, keyword)) return false;
        switch (t.type) {
            case TT::SEMICOLON: return false;
            case TT::LPAREN: ++parens; break;
            case TT::RPAREN:
                if (parens == 1) return false;
                --parens;
                break;
            case TT::LBRACKET: ++brackets; break;
            case TT::RBRACKET: --brackets; break;
            case TT::COMMA:
                if (parens == 1 && brackets == 0) return true;
                break;
            case TT::EOF_: return false;
            default: break;
        }
    }
    return false;
}

// REPLACE is the command when WITH is among the eleven tokens after it, all
// on the line of the first of them.
bool Parser::isReplaceCommand() const {
    const Token& first = peek(1);
    for (size_t k = 1; k <= 11; ++k) {
        const Token& t = peek(k);
        if (t.type == TT::EOF_ || !sameLine(t, first)) return false;
        if (isWord(t, "WITH")) return true;
    }
    return false;
}

}  // namespace morlac::parser
