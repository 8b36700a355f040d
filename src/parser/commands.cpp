// Database, mail, tree, report and environment commands that the statement
// dispatcher lowers itself, and the pieces every command reader shares
// (command calls, '@' clause words, the end of a command's line).
//
// The dispatcher routes a statement here by its first words. REPLACE and
// STORE become the assignments they stand for; the aggregate, mail, tree,
// XML, scope and object commands become a call named after the command that
// carries its clauses (values as values, conditions and per-record
// expressions as code blocks, targets by reference), so that a program or
// the run-time library can implement it. The argument order of each call is
// given at its reader. The remaining environment, report and macro commands
// are read in full and their operands dropped.
#include <algorithm>
#include <array>

#include "parser/parser.h"
#include "support/unicode.h"

namespace morlac::parser {

using TT = TokenType;

namespace {

// The clause words of the '@' screen commands, upper case, sorted.
constexpr std::array<std::string_view, 65> kAtClauseWords = {
    "ACTION",     "BARCOLOR",  "CAPTION",    "CENTERED", "CLICKFOCUS", "COLOR",     "COLORS",   "COLSIZES",
    "DECODE",     "DISK",      "F3",         "FIELDS",   "FIELDSIZES", "FILE",      "FILENAME", "FONT",
    "FROM",       "HASBUTTON", "HEADER",     "HEADERS",  "HORIZONTAL", "HSCROLL",   "ITEM",     "ITEMS",
    "LABEL",      "LOWERED",   "MASK",       "MAXLENGTH", "MEMO",      "MESSAGE",   "MULTILINE", "NOBORDER",
    "NOSCROLL",   "OBJECT",    "OF",         "ON",       "OPTION",     "PASSWORD",  "PICT",     "PICTURE",
    "PIXEL",      "PROMPT",    "PROMPTS",    "RAISED",   "RANGE",      "READONLY",  "RESET",    "RESNAME",
    "RESOLUTION", "RESOURCE",  "RIGHT",      "SIZE",     "SIZES",      "SYMBOL",    "TITLE",    "TO",
    "TOTAL",      "TYPE",      "VALID",      "VALUE",    "VAR",        "VERTICAL",  "VSCROLL",  "VTGET",
    "WHEN",
};

static_assert(std::is_sorted(kAtClauseWords.begin(), kAtClauseWords.end()),
              "kAtClauseWords must stay sorted for the binary search");

using Clause = Parser::CommandClause;

// The conditions of CREATE SCOPE, as code blocks in slots 0 and 1.
constexpr Clause kCreateScopeClauses[] = {
    {"FOR", Clause::Value, 0, Clause::kKeyword | Clause::kAsBlock},
    {"WHILE", Clause::Value, 1, Clause::kKeyword | Clause::kAsBlock},
};

constexpr Clause kAddNodeClauses[] = {{"NODE", Clause::Value, 1}, {"ON", Clause::Value, 2, Clause::kKeyword}};

constexpr Clause kDbAddTreeClauses[] = {
    {"PROMPT", Clause::Values, 1},
    {"RESOURCE", Clause::Values, 2},
    {"CARGO", Clause::Values, 3},
    {"OPENED", Clause::Flag, 4},
};

// Tokens after which a command line is plainly unfinished when the next token
// stands on a later line (a ';' continuation leaves no other trace).
bool leavesLineOpen(const Token& t) {
    switch (t.type) {
        case TT::COMMA:
        case TT::PLUS:
        case TT::MINUS:
        case TT::STAR:
        case TT::SLASH:
        case TT::PERCENT:
        case TT::ASSIGN:
        case TT::EQ:
        case TT::NE:
        case TT::LT:
        case TT::GT:
        case TT::LE:
        case TT::GE:
        case TT::LOGICAL_AND:
        case TT::LOGICAL_OR:
        case TT::LOGICAL_NOT:
        case TT::COLON:
        case TT::DOUBLE_COLON:
        case TT::ARROW:
        case TT::DOLLAR:
        case TT::POWER:
        case TT::AT:
        case TT::AMPERSAND:
            return true;
        default: return false;
    }
}

}  // namespace

bool Parser::isAtClauseWord(const Token& t) {
    if (!isName(t) || t.value.empty()) return false;
    std::string upper;
    if (support::isAscii(t.value)) {
        if (t.value.size() > 10) return false;
        char buffer[10];
        for (size_t i = 0; i < t.value.size(); ++i) buffer[i] = support::asciiUpper(t.value[i]);
        return std::binary_search(kAtClauseWords.begin(), kAtClauseWords.end(),
                                  std::string_view(buffer, t.value.size()));
    }
    // Folding can turn a non-ASCII letter into an ASCII one (the long s, the Kelvin sign).
    upper = support::upperCase(support::foldCase(t.value));
    return std::binary_search(kAtClauseWords.begin(), kAtClauseWords.end(), std::string_view(upper));
}

// values -> assign-rhs { , assign-rhs }   A comma followed by an '@' clause
// word is consumed and ends the list.
ExprListResult Parser::parseCommaValues() {
    ast::ExpressionList values;
    values.push_back(MORLAC_TRY(parseAssignRHS()));
    while (at(TT::COMMA)) {
        advance();
        if (isAtClauseWord(current())) break;
        values.push_back(MORLAC_TRY(parseAssignRHS()));
    }
    return values;
}

// ---- shared pieces ----

ast::Statement* Parser::commandCall(const Token& at, std::string_view name, ast::ExpressionList args) {
    auto* call = make<ast::CallExpr>(at);
    call->name = name;
    call->args = std::move(args);
    return exprStatement(at, call);
}

std::string_view Parser::commandName(std::string_view prefix, std::string_view word) {
    return intern(std::string(prefix) + support::upperCase(word));
}

ast::Expression* Parser::clauseWord(const Token& word) {
    auto* str = make<ast::StringLit>(word);
    str->value = intern(support::upperCase(word.value));
    return str;
}

ast::Expression* Parser::nil(const Token& at) { return make<ast::NilLit>(at); }

ast::Expression* Parser::logical(const Token& at, bool value) {
    auto* b = make<ast::BoolLit>(at);
    b->value = value;
    return b;
}

// A value evaluated by the callee, as often as it likes: {|| value}.
ast::Expression* Parser::block(const Token& at, ast::Expression* value) {
    auto* b = make<ast::CodeBlock>(at);
    b->expr = value;
    return b;
}

ast::Expression* Parser::byRef(const Token& at, ast::Expression* target) {
    auto* r = make<ast::ByRefArg>(at);
    r->operand = target;
    return r;
}

ast::Expression* Parser::identAt(const Token& name) {
    auto* ident = make<ast::Ident>(name);
    ident->name = name.value;
    return ident;
}

support::Status Parser::readClauses(const Token& command, std::span<const CommandClause> clauses,
                                    ast::ExpressionList& args, std::span<ast::Expression*> slots, bool ownLine) {
    using C = CommandClause;
    for (;;) {
        const Token& w = current();
        if (ownLine && !sameLine(w, command)) return {};
        auto spells = [&](const C& clause) {
            if ((clause.how & C::kKeyword) != 0 ? !isKeyword(w, clause.word) : !isWord(w, clause.word)) return false;
            return (clause.how & C::kOwnLine) == 0 || (sameLine(w, command) && !isWord(peek(), "FUNCTION"));
        };
        auto found = std::find_if(clauses.begin(), clauses.end(), spells);
        if (found == clauses.end()) return {};
        const C& clause = *found;
        advance();
        ast::ExpressionList values;
        if (clause.read == C::Value) {
            ast::Expression* value = MORLAC_TRY(parseOr());
            values.push_back((clause.how & C::kAsBlock) != 0 ? block(command, value) : value);
        } else if (clause.read == C::Values) {
            values = MORLAC_TRY(parseCommaValues());
        }
        if (clause.to >= 0) {
            slots[size_t(clause.to)] = clause.read == C::Flag ? logical(command, true) : listValue(command, values);
        } else if (clause.to != C::kDropped) {
            if (clause.to == C::kWithWord)
                args.push_back((clause.how & C::kAtCommand) != 0 ? wordLiteral(command, clause.word.text)
                                                                  : clauseWord(w));
            args.insert(args.end(), values.begin(), values.end());
        }
    }
}

// A clause's value list as one argument: the value itself, or an array of
// the values when there are several.
ast::Expression* Parser::listValue(const Token& at, ast::ExpressionList values) {
    if (values.size() == 1) return values[0];
    auto* array = make<ast::ArrayLit>(at);
    array->elements = std::move(values);
    return array;
}

// Passes over the rest of a command, starting at the current token: every
// token on the line of the token before it, and the next line too while the
// command is plainly unfinished (an open bracket, a trailing comma or
// operator, or a line that opens with an '@' clause word such as TO or
// PIXEL). A new routine always ends it.
void Parser::skipCommandRest() {
    int open = 0;
    while (!atEnd()) {
        const Token& t = current();
        if (!sameLine(t, previous())) {
            if (isFunctionBoundary(t)) return;
            bool clauseLine = isAtClauseWord(t) && peek().type != TT::LPAREN && peek().type != TT::ASSIGN;
            if (open <= 0 && !leavesLineOpen(previous()) && !clauseLine) return;
        }
        switch (t.type) {
            case TT::LPAREN:
            case TT::LBRACKET:
            case TT::LBRACE: ++open; break;
            case TT::RPAREN:
            case TT::RBRACKET:
            case TT::RBRACE: --open; break;
            default: break;
        }
        advance();
    }
}

// ---- commands the dispatcher lowers itself ----

// The command rows of the dispatcher; `handled` tells whether one took the statement.
StmtResult Parser::dispatchCommand(bool& handled) {
    handled = true;
    const Token& t = current();
    const Token& n1 = peek(1);
    const Token& n2 = peek(2);
    if (t.type == TT::AT) return parseAtCommand();
    if (!isName(t)) {
        handled = false;
        return static_cast<ast::Statement*>(nullptr);
    }
    if (isWord(t, "SET")) {
        if (isName(n1) && (isKeyword(n2, "TO") || isWord(n2, "ON") || isWord(n2, "OFF") || isWord(n2, "OF")))
            return parseSetCommand();
        if (isWord(n1, "KEY")) return parseSetCommand();
        // NOTE: SET DATE followed by a style name on its line (SET DATE BRITISH) is the command too.
        if (isWord(n1, "DATE") && (isWord(n2, "FORMAT") || (isName(n2) && sameLine(n2, n1)))) return parseSetCommand();
        if (isWord(n1, "BROWSE")) return lowerValueCommand("SET_BROWSE", "ARRAY");
    }
    if (isKeyword(t, "ADD")) {
        if (isWord(n1, "OPTION")) return parseAddOption();
        for (std::string_view w : {"COLUMN", "MARKCOLUMN", "LINE", "SECTION", "LEGEND", "ITEM", "BUTTON", "FOLDER"})
            if (isWord(n1, w)) return parseAddWidget();
    }
    if (isKeyword(t, "MENU")) return parseMenuBlock();
    if (isWord(t, "MENUITEM")) return parseMenuItem();
    if (isWord(t, "END") && isWord(n1, "REPORT") && isWord(n2, "QUERY")) return lowerEndReportQuery();
    if (isWord(t, "PANELONLINE")) return parsePanelOnline();
    if (isWord(t, "DEFINE") || isWord(t, "REDEFINE")) return parseDefine();
    if (isWord(t, "CREATE")) {
        if (isWord(n2, "XMLFILE")) return lowerCreateXmlFile();
        if (isWord(n1, "PANEL")) return parseDefine();
        if (isWord(n1, "SCOPE")) return lowerCreateScope();
    }
    if (isWord(t, "APPEND") && isKeyword(n1, "FROM")) return parseAppendFrom();
    if (isWord(t, "COPY")) {
        if (isKeyword(n1, "TO")) return parseCopyTo();
        bool matched = false;
        StmtResult memory = lowerCopyToMemory(matched);
        if (matched) return memory;
        if (isWord(n1, "FILE")) return lowerValueCommand("COPY_FILE", "TO");
    }
    if (isWord(t, "INDEX") && isKeyword(n1, "ON")) return parseIndexOn();
    if (isWord(t, "DELETE")) return parseDeleteCommand();
    if (isWord(t, "LOCATE")) return parseLocateCommand();
    if (isWord(t, "WEB") && isWord(n1, "EXTENDED")) return lowerWebExtended();
    if (isWord(t, "REPLACE") && n1.type != TT::LPAREN && isReplaceCommand()) return lowerReplace();
    if (isWord(t, "STORE")) {
        if (isWord(n1, "HEADER") || isWord(n1, "COLS")) return lowerStoreMacro();
        return lowerStore();
    }
    if (((isWord(t, "COUNT") || isWord(t, "SUM") || isWord(t, "AVERAGE")) &&
         (isKeyword(n1, "TO") || isKeyword(n1, "FOR") || isKeyword(n1, "WHILE"))) ||
        ((isWord(t, "SUM") || isWord(t, "AVERAGE")) && n1.type == TT::IDENT))
        return lowerAggregate();
    if (isWord(t, "DELETENODE")) return lowerDeleteNode();
    if (isWord(t, "ADDNODE")) return lowerAddNode();
    if (isWord(t, "DBADDTREE")) return lowerDbAddTree();
    if (isWord(t, "GET") && isWord(n1, "MAIL") && isWord(n2, "ERROR")) return lowerGetMailError();
    if (isWord(t, "SEND") && isWord(n1, "MAIL")) return lowerSendMail();
    if (isWord(t, "RELEASE") && (isWord(n1, "OBJECT") || isWord(n1, "OBJECTS"))) return lowerReleaseObject();
    if (isWord(t, "PUBLISH") && isWord(n1, "MODEL")) return parsePublishModel();
    if (isWord(t, "PREPARE") && isWord(n1, "ENVIRONMENT")) return parsePrepareEnvironment();
    if ((isWord(t, "RESET") && isWord(n1, "ENVIRONMENT")) || (isWord(t, "CLOSE") && isWord(n1, "RPCCONN")) ||
        (isWord(t, "CALLPROC") && isKeyword(n1, "IN")))
        return lowerEnvironmentCommand();
    if (isWord(t, "PARAMTYPE")) return parseParamType();
    if (isKeyword(t, "ACTIVATE")) {
        for (std::string_view w : {"MSDIALOG", "DIALOG", "WIZARD", "WINDOW", "FWMBROWSE", "MBROWSE", "REPORT",
                                   "FWBROWSE", "FWFORMBROWSE", "POPUP", "MENU"})
            if (isWord(n1, w)) return parseActivateDialog();
    }
    handled = false;
    return static_cast<ast::Statement*>(nullptr);
}

// Two command words, a value and an optional `keyword value` clause:
//   SET BROWSE value [ARRAY value]  ->  SET_BROWSE(value [, value])
//   COPY FILE source [TO target]    ->  COPY_FILE(source [, target])
StmtResult Parser::lowerValueCommand(std::string_view callName, std::string_view clauseKeyword) {
    const Token& command = current();
    advance();
    advance();
    ast::ExpressionList args;
    args.push_back(MORLAC_TRY(parseOr()));
    if (isKeyword(current(), clauseKeyword)) {
        advance();
        args.push_back(MORLAC_TRY(parseOr()));
    }
    return commandCall(command, callName, std::move(args));
}

// END REPORT QUERY [alias] [PARAM list]  ->  an expression statement of NIL
StmtResult Parser::lowerEndReportQuery() {
    const Token& command = current();
    advance();
    advance();
    advance();
    if (at(TT::IDENT)) advance();
    if (isWord(current(), "PARAM")) {
        advance();
        MORLAC_TRY(parseCommaValues());
    }
    return exprStatement(command, make<ast::NilLit>(command));
}

// CREATE name XMLFILE file { SETASARRAY path {, path} }
//   ->  CREATE_XMLFILE(@name, file, aPaths)
// The object is created into name. aPaths holds the source text of each
// SETASARRAY path (_oXml:_Root:_Item), in order, or is NIL without the clause:
// the paths name nodes of the object the command is about to create, so they
// cannot be evaluated before the call.
StmtResult Parser::lowerCreateXmlFile() {
    const Token& command = current();
    advance();
    const Token* name = MORLAC_TRY(expectName());
    advance();
    ast::ExpressionList args;
    args.push_back(byRef(command, identAt(*name)));
    args.push_back(MORLAC_TRY(parseOr()));
    ast::ArrayLit* paths = nullptr;
    while (isWord(current(), "SETASARRAY")) {
        advance();
        if (!paths) paths = make<ast::ArrayLit>(command);
        for (;;) {
            const Token& first = current();
            size_t from = pos_;
            MORLAC_TRY(parseAssignRHS());
            auto* text = make<ast::StringLit>(first);
            text->value = sourceText(from, pos_);
            paths->elements.push_back(text);
            // As in every value list, a comma before an '@' clause word ends it.
            if (!at(TT::COMMA)) break;
            advance();
            if (isAtClauseWord(current())) break;
        }
    }
    args.push_back(paths ? static_cast<ast::Expression*>(paths) : nil(command));
    return commandCall(command, "CREATE_XMLFILE", std::move(args));
}

// CREATE SCOPE name { FOR condition | WHILE condition }
//   ->  CREATE_SCOPE("name", bFor, bWhile)
// The conditions arrive as code blocks, NIL when absent; a repeated clause
// keeps its last condition.
StmtResult Parser::lowerCreateScope() {
    const Token& command = current();
    advance();
    advance();
    const Token* name = MORLAC_TRY(expectName());
    auto* scopeName = make<ast::StringLit>(*name);
    scopeName->value = name->value;
    ast::Expression* conditions[2] = {nil(command), nil(command)};
    ast::ExpressionList unused;
    MORLAC_TRY(readClauses(command, kCreateScopeClauses, unused, conditions));
    return commandCall(command, "CREATE_SCOPE", {scopeName, conditions[0], conditions[1]});
}

// COPY value TO MEMORY [name] [BLANK]  ->  COPY_TO_MEMORY(["name"])
// A trial read: when the shape does not match, nothing is consumed and
// `matched` stays false.
StmtResult Parser::lowerCopyToMemory(bool& matched) {
    matched = false;
    const Token& command = current();
    size_t saved = pos_;
    advance();
    ExprResult value = parseOr();
    if (!value || !isKeyword(current(), "TO") || !isWord(peek(), "MEMORY")) {
        setPosition(saved);
        return static_cast<ast::Statement*>(nullptr);
    }
    matched = true;
    int line = current().logicalLine;
    advance();
    advance();
    ast::ExpressionList args;
    if (at(TT::IDENT) && current().logicalLine == line) {
        const Token* name = MORLAC_TRY(expectName());
        auto* str = make<ast::StringLit>(*name);
        str->value = name->value;
        args.push_back(str);
    }
    if (isWord(current(), "BLANK") && current().logicalLine == line) advance();
    return commandCall(command, "COPY_TO_MEMORY", std::move(args));
}

// WEB EXTENDED [END | INIT name [START value]]  ->  WEB_EXTENDED()
StmtResult Parser::lowerWebExtended() {
    const Token& command = current();
    advance();
    advance();
    if (isKeyword(current(), "END")) {
        advance();
    } else if (isWord(current(), "INIT")) {
        advance();
        MORLAC_TRY(expectName());
        if (isWord(current(), "START")) {
            advance();
            MORLAC_TRY(parseOr());
        }
    }
    return commandCall(command, "WEB_EXTENDED");
}

// REPLACE target WITH value {, target WITH value} [IN area | ALIAS area]
//         [ALL | REST | NEXT n | RECORD n | FOR condition | WHILE condition]...
// The clauses after the pairs are read only on the line of the token before
// them, so a FOR loop on the next line stays a loop.
//
// A target written as a bare name is a field: of the work area the IN or
// ALIAS clause names, else of the current one (FIELD->name); &cName names the
// field at run time. A target that names its own area (SA1->A1_NOME) keeps
// it; any other target (an element, a property) is assigned as written. A
// bare name after IN or ALIAS is the area's alias itself, a string gives the
// alias, anything else (a parenthesised name) computes it.
//
// Without scope clauses the command is the assignments themselves:
//   one pair      ->  field := value
//   several pairs ->  (f1 := v1, f2 := v2, ...)   in order
// With any scope clause the assignments run for every record in scope:
//   ->  REPLACE_FIELDS(bAssign, bFor, bWhile, nNext, nRecord, lRest, lAll, area)
// bAssign is {|| f1 := v1, f2 := v2 ...}; bFor and bWhile are the conditions
// as code blocks; nNext and nRecord the values; lRest and lAll tell whether
// REST and ALL were written; area is the alias as a string, the computed
// area, or NIL. A missing clause is NIL (.F. for lRest and lAll); a repeated
// clause keeps its last value.
StmtResult Parser::lowerReplace() {
    const Token& command = current();
    struct Pair {
        const Token* at;
        ast::Expression* target;
        ast::Expression* value;
    };
    std::vector<Pair> pairs;
    for (;;) {
        advance();  // REPLACE, then each ','
        const Token& first = current();
        ast::Expression* target = MORLAC_TRY(parsePostfix());
        if (!isWord(current(), "WITH")) break;
        advance();
        pairs.push_back({&first, target, MORLAC_TRY(parseOr())});
        if (!at(TT::COMMA)) break;
    }

    std::string_view alias;
    ast::Expression* aliasExpr = nullptr;
    ast::Expression* scope[4] = {nil(command), nil(command), nil(command), nil(command)};  // FOR WHILE NEXT RECORD
    bool rest = false, all = false, scoped = false;
    while (sameLine(current(), previous())) {
        const Token& w = current();
        if (isKeyword(w, "IN") || isWord(w, "ALIAS")) {
            advance();
            bool computed = at(TT::LPAREN);
            ast::Expression* area = MORLAC_TRY(parseOr());
            alias = {};
            aliasExpr = nullptr;
            if (auto* name = ast::as<ast::Ident>(area); name && !computed)
                alias = name->name;
            else if (auto* text = ast::as<ast::StringLit>(area))
                alias = text->value;
            else
                aliasExpr = area;
            continue;
        }
        int slot = isKeyword(w, "FOR")     ? 0
                   : isKeyword(w, "WHILE") ? 1
                   : isWord(w, "NEXT")     ? 2
                   : isWord(w, "RECORD")   ? 3
                                           : -1;
        if (slot >= 0) {
            advance();
            ast::Expression* value = MORLAC_TRY(parseOr());
            scope[slot] = slot < 2 ? block(command, value) : value;
        } else if (isWord(w, "ALL")) {
            advance();
            all = true;
        } else if (isWord(w, "REST")) {
            advance();
            rest = true;
        } else {
            break;
        }
        scoped = true;
    }

    ast::ExpressionList assignments;
    for (const Pair& pair : pairs) {
        auto* assign = make<ast::AssignExpr>(*pair.at);
        assign->target = fieldTarget(command, pair.target, alias, aliasExpr);
        assign->value = pair.value;
        assignments.push_back(assign);
    }
    if (!scoped) {
        // NOTE: a REPLACE whose first target has no WITH assigns nothing.
        if (assignments.empty()) return exprStatement(command, nil(command));
        if (assignments.size() == 1) {
            auto* assign = static_cast<ast::AssignExpr*>(assignments[0]);
            auto* stmt = make<ast::AssignStmt>(command);
            stmt->target = assign->target;
            stmt->value = assign->value;
            stmt->op = ":=";
            return static_cast<ast::Statement*>(stmt);
        }
        auto* seq = make<ast::SeqExpr>(command);
        seq->exprs = std::move(assignments);
        return exprStatement(command, seq);
    }
    auto* body = make<ast::CodeBlock>(command);
    for (size_t i = 0; i + 1 < assignments.size(); ++i) body->body.push_back(exprStatement(command, assignments[i]));
    if (!assignments.empty()) body->expr = assignments.back();
    ast::Expression* area = nil(command);
    if (aliasExpr) {
        area = aliasExpr;
    } else if (!alias.empty()) {
        auto* text = make<ast::StringLit>(command);
        text->value = alias;
        area = text;
    }
    return commandCall(command, "REPLACE_FIELDS",
                       {body, scope[0], scope[1], scope[2], scope[3], logical(command, rest), logical(command, all),
                        area});
}

// The field a REPLACE target stands for (see lowerReplace).
ast::Expression* Parser::fieldTarget(const Token& command, ast::Expression* target, std::string_view alias,
                                     ast::Expression* aliasExpr) {
    auto* name = ast::as<ast::Ident>(target);
    auto* macro = ast::as<ast::MacroExp>(target);
    if (!name && !(macro && !macro->isCall)) return target;
    auto* field = make<ast::FieldAccess>(command);
    field->alias = alias;
    field->aliasExpr = aliasExpr;
    if (alias.empty() && !aliasExpr) field->alias = "FIELD";
    if (name)
        field->field = name->name;
    else
        field->fieldMacro = macro->expr;
    return field;
}

// STORE (HEADER | COLS) ... clauses  ->  STORE_MACRO()
StmtResult Parser::lowerStoreMacro() {
    const Token& command = current();
    advance();
    advance();
    while (isWord(current(), "TOPCONN") || isWord(current(), "BLANK") || isWord(current(), "AREA") ||
           isWord(current(), "NAME"))
        advance();
    if (!isKeyword(current(), "TO")) MORLAC_TRY(parseOr());
    while (sameLine(current(), previous())) {
        const Token& w = current();
        if (!isKeyword(w, "TO") && !isKeyword(w, "FROM") && !isKeyword(w, "FOR") && !isKeyword(w, "WHILE") &&
            !isWord(w, "VETTRAB"))
            break;
        advance();
        MORLAC_TRY(parseOr());
    }
    return commandCall(command, "STORE_MACRO");
}

// STORE value [TO target {, target}]
//   ->  t1 := (t2 := (... := value))   the value is computed once
// STORE value without TO is an expression statement of the value.
StmtResult Parser::lowerStore() {
    const Token& command = current();
    advance();
    ast::Expression* value = MORLAC_TRY(parseOr());
    if (!isKeyword(current(), "TO")) return exprStatement(command, value);
    advance();
    ast::ExpressionList targets;
    targets.push_back(MORLAC_TRY(parsePostfix()));
    while (at(TT::COMMA)) {
        advance();
        targets.push_back(MORLAC_TRY(parsePostfix()));
    }
    for (size_t i = targets.size(); i-- > 1;) {
        auto* assign = make<ast::AssignExpr>(command);
        assign->target = targets[i];
        assign->value = value;
        value = assign;
    }
    auto* stmt = make<ast::AssignStmt>(command);
    stmt->target = targets[0];
    stmt->value = value;
    stmt->op = ":=";
    return static_cast<ast::Statement*>(stmt);
}

// COUNT [TO t {, t}] [FOR condition] [WHILE condition]
//   ->  COUNT_RECORDS(bFor, bWhile, @t1, @t2, ...)
// SUM e {, e} [TO t {, t}] [FOR condition] [WHILE condition]
//   ->  SUM_RECORDS({be1, be2, ...}, bFor, bWhile, @t1, @t2, ...)
// AVERAGE e {, e} ...  ->  AVERAGE_RECORDS(same as SUM)
// The call's name is the command word upper-cased with "_RECORDS". Each
// expression to add up arrives as a code block (evaluated per record) in an
// array; the conditions as code blocks, NIL when absent; the targets by
// reference, in order, receiving the results in the order of the
// expressions. Clauses are read only on the command's own line (a ';'
// continuation joins lines), so a WHILE loop on the next line stays a loop; a
// repeated FOR or WHILE keeps its last condition.
StmtResult Parser::lowerAggregate() {
    const Token& command = current();
    advance();
    ast::ExpressionList args;
    if (!isWord(command, "COUNT")) {
        auto* blocks = make<ast::ArrayLit>(command);
        if (!isKeyword(current(), "TO") && sameLine(current(), command))
            for (ast::Expression* e : MORLAC_TRY(parseCommaValues())) blocks->elements.push_back(block(command, e));
        args.push_back(blocks);
    }
    ast::Expression* conditions[2] = {nil(command), nil(command)};
    ast::ExpressionList targets;
    while (sameLine(current(), command)) {
        if (isKeyword(current(), "TO")) {
            advance();
            targets.push_back(byRef(command, MORLAC_TRY(parsePostfix())));
            while (at(TT::COMMA)) {
                advance();
                targets.push_back(byRef(command, MORLAC_TRY(parsePostfix())));
            }
        } else if (isKeyword(current(), "FOR") || isKeyword(current(), "WHILE")) {
            int slot = isKeyword(current(), "FOR") ? 0 : 1;
            advance();
            conditions[slot] = block(command, MORLAC_TRY(parseOr()));
        } else {
            break;
        }
    }
    args.push_back(conditions[0]);
    args.push_back(conditions[1]);
    args.insert(args.end(), targets.begin(), targets.end());
    return commandCall(command, commandName("", std::string(command.value) + "_RECORDS"), std::move(args));
}

// DELETENODE node [ON tree]  ->  DELETE_NODE(node, tree)
// A missing ON is NIL.
StmtResult Parser::lowerDeleteNode() {
    const Token& command = current();
    advance();
    ast::Expression* node = MORLAC_TRY(parseOr());
    ast::Expression* tree = nil(command);
    if (isKeyword(current(), "ON")) {
        advance();
        tree = MORLAC_TRY(parseOr());
    }
    return commandCall(command, "DELETE_NODE", {node, tree});
}

// ADDNODE value { NODE id | ON tree }  ->  ADD_NODE(value, id, tree)
// A missing clause is NIL; a repeated one keeps its last value.
StmtResult Parser::lowerAddNode() {
    const Token& command = current();
    advance();
    ast::Expression* args[3] = {MORLAC_TRY(parseOr()), nil(command), nil(command)};
    ast::ExpressionList unused;
    MORLAC_TRY(readClauses(command, kAddNodeClauses, unused, args));
    return commandCall(command, "ADD_NODE", {args[0], args[1], args[2]});
}

// DBADDTREE tree { PROMPT list | RESOURCE list | CARGO list | OPENED }
//   ->  DB_ADD_TREE(tree, prompt, resource, cargo, lOpened)
// A clause with one value passes that value, with several an array of them;
// a missing clause is NIL (.F. for lOpened); a repeated one keeps its last list.
StmtResult Parser::lowerDbAddTree() {
    const Token& command = current();
    advance();
    ast::Expression* args[5] = {MORLAC_TRY(parseOr()), nil(command), nil(command), nil(command),
                                logical(command, false)};
    ast::ExpressionList unused;
    MORLAC_TRY(readClauses(command, kDbAddTreeClauses, unused, args));
    return commandCall(command, "DB_ADD_TREE", {args[0], args[1], args[2], args[3], args[4]});
}

// GET MAIL ERROR name  ->  GET_MAIL_ERROR(@name)
StmtResult Parser::lowerGetMailError() {
    const Token& command = current();
    advance();
    advance();
    advance();
    const Token* name = MORLAC_TRY(expectName());
    return commandCall(command, "GET_MAIL_ERROR", {byRef(command, identAt(*name))});
}

namespace {

// The SEND MAIL clauses in the order of the call's arguments. FROM and TO
// are keywords; the others are tested as names.
constexpr std::string_view kMailClauses[] = {"FROM",       "TO",     "CC",     "BCC",     "SUBJECT", "BODY",
                                             "ATTACHMENT", "RESULT", "SERVER", "ACCOUNT", "PASSWORD"};
constexpr size_t kMailResult = 7;

}  // namespace

// SEND MAIL { clause list }
//   ->  SEND_MAIL(from, to, cc, bcc, subject, body, attachment, @result,
//                 server, account, password)
// Always eleven arguments, in that order whatever the order of the clauses.
// A clause with one value passes that value, with several an array of them;
// RESULT passes its target by reference; a missing clause is NIL and a
// repeated one keeps its last list. Clauses are read only on the command's
// own line (a ';' continuation joins lines).
StmtResult Parser::lowerSendMail() {
    const Token& command = current();
    advance();
    advance();
    ast::ExpressionList args;
    for (size_t i = 0; i < std::size(kMailClauses); ++i) args.push_back(nil(command));
    while (sameLine(current(), command)) {
        const Token& w = current();
        size_t slot = 0;
        while (slot < std::size(kMailClauses) &&
               !(slot < 2 ? isKeyword(w, kMailClauses[slot]) : isWord(w, kMailClauses[slot])))
            ++slot;
        if (slot == std::size(kMailClauses)) break;
        advance();
        ast::ExpressionList values = MORLAC_TRY(parseCommaValues());
        if (slot == kMailResult)
            for (ast::Expression*& v : values) v = byRef(command, v);
        args[slot] = listValue(command, std::move(values));
    }
    return commandCall(command, "SEND_MAIL", std::move(args));
}

// RELEASE (OBJECT | OBJECTS) name {, name}  ->  RELEASE_VARS(@name1, @name2, ...)
StmtResult Parser::lowerReleaseObject() {
    const Token& command = current();
    advance();
    advance();
    ast::ExpressionList args;
    args.push_back(byRef(command, identAt(*MORLAC_TRY(expectName()))));
    while (at(TT::COMMA)) {
        advance();
        args.push_back(byRef(command, identAt(*MORLAC_TRY(expectName()))));
    }
    return commandCall(command, "RELEASE_VARS", std::move(args));
}

// RESET ENVIRONMENT ... | CLOSE RPCCONN ... | CALLPROC IN ...  ->  RESET_ENVIRONMENT()
// The rest of the command's line is passed over unread.
StmtResult Parser::lowerEnvironmentCommand() {
    const Token& command = current();
    advance();
    advance();
    while (!atEnd() && sameLine(current(), command)) advance();
    return commandCall(command, "RESET_ENVIRONMENT");
}

// ACCEPT [prompt] [TO] target  ->  target := CONIN([prompt])
StmtResult Parser::parseAccept() {
    const Token& command = current();
    advance();
    bool hasTo = false;
    for (size_t k = 0;; ++k) {
        const Token& t = peek(k);
        if (t.type == TT::EOF_ || !sameLine(t, command) || isStatementBoundary(t)) break;
        if (isKeyword(t, "TO")) {
            hasTo = true;
            break;
        }
    }
    auto* call = make<ast::CallExpr>(command);
    call->name = "CONIN";
    if (hasTo && !isKeyword(current(), "TO")) call->args.push_back(MORLAC_TRY(parseOr()));
    if (isKeyword(current(), "TO")) advance();
    auto* stmt = make<ast::AssignStmt>(command);
    stmt->target = MORLAC_TRY(parsePostfix());
    stmt->value = call;
    stmt->op = ":=";
    return static_cast<ast::Statement*>(stmt);
}

}  // namespace morlac::parser
