// The commands of the command syntax (SET, @ ... SAY/GET, DEFINE, ACTIVATE,
// ADD, MENU, the xBase data commands, PARAMTYPE, PREPARE ENVIRONMENT),
// lowered to ordinary nodes: a call of an upper-case pseudo-function named
// after the command.
#include "parser/parser.h"
#include "support/unicode.h"

namespace morlac::parser {

using TT = TokenType;

// SET option ( TO [values] | ON | OFF | OF value | ... )  ->  SET_<OPTION>(...)
StmtResult Parser::parseSetCommand() {
    const Token& set = current();
    advance();
    const Token* option = MORLAC_TRY(expectName());
    ast::ExpressionList args;
    const Token& clause = current();
    if (sameLine(clause, *option)) {
        if (isWord(clause, "ON") || isWord(clause, "OFF")) {
            advance();
            auto* flag = make<ast::BoolLit>(clause);
            flag->Value = isWord(clause, "ON");
            args.push_back(flag);
        } else if (isKeyword(clause, "TO")) {
            advance();
            if (valueOnLineOf(clause)) args = MORLAC_TRY(parseCommaValues());
        }
    }
    skipCommandRest();
    return commandCall(set, commandName("SET_", option->Value), std::move(args));
}

// ADD OPTION aMenu TITLE t ACTION a OPERATION o ACCESS n [ID i] [TOOLBAR b] [DISABLE] [MENU]
//   ->  AADD(aMenu, {t, a, 0, o, n [, i] [, b]})
StmtResult Parser::parseAddOption() {
    const Token& add = current();
    advance();
    advance();
    const Token* menu = MORLAC_TRY(expect(TT::IDENT));
    ast::Expression* slots[6] = {};
    for (;;) {
        const Token& w = current();
        int slot = isWord(w, "TITLE")       ? 0
                   : isWord(w, "ACTION")    ? 1
                   : isWord(w, "OPERATION") ? 2
                   : isWord(w, "ACCESS")    ? 3
                   : isWord(w, "ID")        ? 4
                   : isWord(w, "TOOLBAR")   ? 5
                                            : -1;
        if (slot >= 0) {
            advance();
            slots[slot] = MORLAC_TRY(parseOr());
        } else if (isWord(w, "DISABLE") || isWord(w, "MENU")) {
            advance();
        } else {
            break;
        }
    }
    auto* entry = make<ast::ArrayLit>(add);
    for (int i = 0; i < 4; ++i) {
        entry->Elements.push_back(slots[i] != nullptr ? slots[i] : make<ast::NilLit>(add));
        if (i == 1) {
            auto* zero = make<ast::NumberLit>(add);
            zero->Str = "0";
            entry->Elements.push_back(zero);
        }
    }
    if (slots[4] != nullptr) entry->Elements.push_back(slots[4]);
    if (slots[5] != nullptr) entry->Elements.push_back(slots[5]);
    auto* array = make<ast::Ident>(*menu);
    array->Name = menu->Value;
    return commandCall(add, "AADD", {array, entry});
}

// ADD word name clauses...  ->  ADD_<WORD>(name)
StmtResult Parser::parseAddWidget() {
    const Token& add = current();
    advance();
    const Token& word = current();
    advance();
    const Token* name = MORLAC_TRY(expectName());
    auto* ident = make<ast::Ident>(*name);
    ident->Name = name->Value;
    skipCommandRest();
    return commandCall(add, commandName("ADD_", word.Value), {ident});
}

// MENU ... statements ... ENDMENU  ->  MENU_BLOCK()   (the statements are dropped)
StmtResult Parser::parseMenuBlock() {
    const Token& menu = current();
    advance();
    while (!atRoutineEnd() && !isWord(current(), "ENDMENU")) MORLAC_TRY(parseStatement());
    if (isWord(current(), "ENDMENU")) advance();
    return commandCall(menu, "MENU_BLOCK");
}

// MENUITEM value [ACTION values] [RESOURCE values] [CHECKED] [DISABLED]  ->  MENU_ITEM()
StmtResult Parser::parseMenuItem() {
    const Token& item = current();
    advance();
    MORLAC_TRY(parseOr());
    for (;;) {
        if (isWord(current(), "ACTION") || isWord(current(), "RESOURCE")) {
            advance();
            MORLAC_TRY(parseCommaValues());
        } else if (isWord(current(), "CHECKED") || isWord(current(), "DISABLED")) {
            advance();
        } else {
            break;
        }
    }
    return commandCall(item, "MENU_ITEM");
}

// PANELONLINE [name] tokens...  ->  PANELONLINE()
StmtResult Parser::parsePanelOnline() {
    const Token& panel = current();
    advance();
    if (at(TT::IDENT)) advance();
    while (!atRoutineEnd()) {
        const Token& t = current();
        if (t.LogicalLine > panel.LogicalLine && (isKeyword(t, "IF") || isKeyword(t, "FOR") || isKeyword(t, "WHILE") ||
                                    isKeyword(t, "RETURN") || isKeyword(t, "FUNCTION") || isKeyword(t, "USER") ||
                                    isKeyword(t, "STATIC") || isKeyword(t, "METHOD")))
            break;
        advance();
    }
    return commandCall(panel, "PANELONLINE");
}

// (DEFINE | REDEFINE | CREATE) kind [var] clauses...
//   ->  var := KIND(NIL, NIL, NIL, NIL, NIL)   or   KIND(...)
StmtResult Parser::parseDefine() {
    const Token& command = current();
    advance();
    const Token* kind = MORLAC_TRY(expectName());
    ast::Expression* target = nullptr;
    const Token& var = current();
    if (sameLine(var, *kind) && (var.Type == TT::DOUBLE_COLON || isName(var)) && !isAtClauseWord(var))
        target = MORLAC_TRY(parsePostfix());
    skipCommandRest();
    auto* call = make<ast::CallExpr>(command);
    call->Name = commandName("", kind->Value);
    for (int i = 0; i < 5; ++i) call->Args.push_back(make<ast::NilLit>(command));
    if (target == nullptr) return exprStatement(command, call);
    auto* assign = make<ast::AssignStmt>(command);
    assign->Target = target;
    assign->Value = call;
    assign->Op = ":=";
    return static_cast<ast::Statement*>(assign);
}

// Two command words, then (when takesValue) one value; the rest of the
// command's line is passed over until its clauses are read:
//   APPEND FROM file ...  ->  APPEND_FROM(file)
//   INDEX ON key ...      ->  INDEX_ON(key)
//   COPY TO target ...    ->  COPY_TO(target)
//   PREPARE ENVIRONMENT ...  ->  PREPARE_ENVIRONMENT()
//   PUBLISH MODEL ...        ->  PUBLISH_MODEL()
StmtResult Parser::lowerHeadOnlyCommand(std::string_view callName, bool takesValue) {
    const Token& command = current();
    advance();
    advance();
    ast::ExpressionList args;
    if (takesValue) args.push_back(MORLAC_TRY(parseOr()));
    skipCommandRest();
    return commandCall(command, callName, std::move(args));
}

StmtResult Parser::parseAppendFrom() { return lowerHeadOnlyCommand("APPEND_FROM", true); }

StmtResult Parser::parseIndexOn() { return lowerHeadOnlyCommand("INDEX_ON", true); }

// DELETE FILE value  ->  DELETE_FILE(value)
// DELETE [FOR v] [WHILE v] [NEXT v] [RECORD v] [ALL] [REST]  ->  DELETE_RECORD("FOR", v, ...)
// The clauses are taken from DELETE's line only, so a bare DELETE followed by
// a FOR or WHILE loop keeps the loop.
StmtResult Parser::parseDeleteCommand() {
    const Token& command = current();
    advance();
    if (isWord(current(), "FILE") && sameLine(current(), command)) {
        advance();
        ast::Expression* file = MORLAC_TRY(parseOr());
        return commandCall(command, "DELETE_FILE", {file});
    }
    ast::ExpressionList args;
    while (sameLine(current(), previous())) {
        const Token& w = current();
        if (isKeyword(w, "FOR") || isKeyword(w, "WHILE") || isKeyword(w, "NEXT") || isWord(w, "RECORD")) {
            advance();
            args.push_back(clauseWord(w));
            args.push_back(MORLAC_TRY(parseOr()));
        } else if (isWord(w, "ALL") || isWord(w, "REST")) {
            advance();
        } else {
            break;
        }
    }
    return commandCall(command, "DELETE_RECORD", std::move(args));
}

// LOCATE [REST] [FOR v] [WHILE v]  ->  LOCATE_RECORD("FOR", v, "WHILE", v)
StmtResult Parser::parseLocateCommand() {
    const Token& command = current();
    advance();
    ast::ExpressionList args;
    while (sameLine(current(), previous())) {
        const Token& w = current();
        if (isKeyword(w, "FOR") || isKeyword(w, "WHILE")) {
            advance();
            args.push_back(clauseWord(w));
            args.push_back(MORLAC_TRY(parseOr()));
        } else if (isWord(w, "REST")) {
            advance();
        } else {
            break;
        }
    }
    return commandCall(command, "LOCATE_RECORD", std::move(args));
}

// PARAMTYPE [n] [VAR name] [AS type] [OPTIONAL] [DEFAULT value]  ->  PARAM_TYPE()
StmtResult Parser::parseParamType() {
    const Token& command = current();
    advance();
    skipCommandRest();
    return commandCall(command, "PARAM_TYPE");
}

// PREPARE ENVIRONMENT EMPRESA v FILIAL v MODULO v TABLES list  ->  PREPARE_ENVIRONMENT()
StmtResult Parser::parsePrepareEnvironment() { return lowerHeadOnlyCommand("PREPARE_ENVIRONMENT", false); }

StmtResult Parser::parseCopyTo() { return lowerHeadOnlyCommand("COPY_TO", true); }

StmtResult Parser::parsePublishModel() { return lowerHeadOnlyCommand("PUBLISH_MODEL", false); }

// @ value [, value] VERB clauses...  ->  AT_<VERB>()
// @ x := v alone is an assignment, @ value alone on its line an expression.
StmtResult Parser::parseAtCommand() {
    const Token& at = current();
    advance();
    ast::Expression* first = MORLAC_TRY(parseAssignableExpr());
    if (!this->at(TT::COMMA)) {
        if (auto* assign = ast::as<ast::AssignExpr>(first)) {
            auto* stmt = make<ast::AssignStmt>(at);
            stmt->Target = assign->Target;
            stmt->Value = assign->Value;
            stmt->Op = ":=";
            return static_cast<ast::Statement*>(stmt);
        }
        if (!sameLine(current(), previous())) return exprStatement(at, first);
    } else {
        advance();
        MORLAC_TRY(parseAssignableExpr());
    }
    const Token& verb = current();
    if (!isName(verb))
        return errorAt("expected @ command verb (SAY/GET/BUTTON/...), got " + ast::quote(verb.Value), verb);
    advance();
    skipCommandRest();
    return commandCall(at, commandName("AT_", verb.Value));
}

// ACTIVATE kind object clauses...  ->  ACTIVATE_MSDIALOG(object)
StmtResult Parser::parseActivateDialog() {
    const Token& command = current();
    advance();
    advance();
    ast::ExpressionList args;
    if (at(TT::DOUBLE_COLON)) {
        const Token& self = current();
        advance();
        const Token* name = MORLAC_TRY(expectName());
        auto* ref = make<ast::SelfRef>(self);
        ref->Property = name->Value;
        args.push_back(ref);
    } else {
        const Token* name = MORLAC_TRY(expectName());
        auto* ident = make<ast::Ident>(*name);
        ident->Name = name->Value;
        args.push_back(ident);
    }
    skipCommandRest();
    return commandCall(command, "ACTIVATE_MSDIALOG", std::move(args));
}

}  // namespace morlac::parser
