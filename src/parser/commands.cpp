// Database, mail, tree, report and environment commands that the statement
// dispatcher lowers itself, and the pieces every command reader shares
// (command calls, '@' clause words, the end of a command's line).
//
// The dispatcher routes a statement here by its first words. The database,
// mail, tree and environment commands are read in full (their operands are
// checked and then dropped).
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

constexpr bool sortedWords() {
    for (size_t i = 1; i < kAtClauseWords.size(); ++i)
        if (!(kAtClauseWords[i - 1] < kAtClauseWords[i])) return false;
    return true;
}
static_assert(sortedWords(), "kAtClauseWords must stay sorted for the binary search");

// Tokens after which a command line is plainly unfinished when the next token
// stands on a later line (a ';' continuation leaves no other trace).
bool leavesLineOpen(const Token& t) {
    switch (t.Type) {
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
    if (!isName(t) || t.Value.empty()) return false;
    std::string upper;
    if (support::isAscii(t.Value)) {
        if (t.Value.size() > 10) return false;
        char buffer[10];
        for (size_t i = 0; i < t.Value.size(); ++i) buffer[i] = support::asciiUpper(t.Value[i]);
        return std::binary_search(kAtClauseWords.begin(), kAtClauseWords.end(),
                                  std::string_view(buffer, t.Value.size()));
    }
    // Folding can turn a non-ASCII letter into an ASCII one (the long s, the Kelvin sign).
    upper = support::upperCase(support::foldCase(t.Value));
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
    call->Name = name;
    call->Args = std::move(args);
    return exprStatement(at, call);
}

std::string_view Parser::commandName(std::string_view prefix, std::string_view word) {
    return intern(std::string(prefix) + support::upperCase(word));
}

ast::Expression* Parser::clauseWord(const Token& word) {
    auto* str = make<ast::StringLit>(word);
    str->Value = intern(support::upperCase(word.Value));
    return str;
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
            bool clauseLine = isAtClauseWord(t) && peek().Type != TT::LPAREN && peek().Type != TT::ASSIGN;
            if (open <= 0 && !leavesLineOpen(previous()) && !clauseLine) return;
        }
        switch (t.Type) {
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
    if (t.Type == TT::AT) return parseAtCommand();
    if (!isName(t)) {
        handled = false;
        return static_cast<ast::Statement*>(nullptr);
    }
    if (isWord(t, "SET")) {
        if (isName(n1) && (isKeyword(n2, "TO") || isWord(n2, "ON") || isWord(n2, "OFF") || isWord(n2, "OF")))
            return parseSetCommand();
        if (isWord(n1, "KEY")) return parseSetCommand();
        if (isWord(n1, "DATE") && isWord(n2, "FORMAT")) return parseSetCommand();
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
    if (isWord(t, "REPLACE") && n1.Type != TT::LPAREN && isReplaceCommand()) return lowerReplace();
    if (isWord(t, "STORE")) {
        if (isWord(n1, "HEADER") || isWord(n1, "COLS")) return lowerStoreMacro();
        return lowerStore();
    }
    if (((isWord(t, "COUNT") || isWord(t, "SUM") || isWord(t, "AVERAGE")) &&
         (isKeyword(n1, "TO") || isKeyword(n1, "FOR") || isKeyword(n1, "WHILE"))) ||
        ((isWord(t, "SUM") || isWord(t, "AVERAGE")) && n1.Type == TT::IDENT))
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

// CREATE name XMLFILE value { SETASARRAY list }  ->  CREATE_XMLFILE()
StmtResult Parser::lowerCreateXmlFile() {
    const Token& command = current();
    advance();
    MORLAC_TRY(expectName());
    advance();
    MORLAC_TRY(parseOr());
    while (isWord(current(), "SETASARRAY")) {
        advance();
        MORLAC_TRY(parseCommaValues());
    }
    return commandCall(command, "CREATE_XMLFILE");
}

// CREATE SCOPE name { FOR value | WHILE value }  ->  CREATE_SCOPE()
StmtResult Parser::lowerCreateScope() {
    const Token& command = current();
    advance();
    advance();
    MORLAC_TRY(expectName());
    while (isKeyword(current(), "FOR") || isKeyword(current(), "WHILE")) {
        advance();
        MORLAC_TRY(parseOr());
    }
    return commandCall(command, "CREATE_SCOPE");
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
    int line = current().LogicalLine;
    advance();
    advance();
    ast::ExpressionList args;
    if (at(TT::IDENT) && current().LogicalLine == line) {
        const Token* name = MORLAC_TRY(expectName());
        auto* str = make<ast::StringLit>(*name);
        str->Value = name->Value;
        args.push_back(str);
    }
    if (isWord(current(), "BLANK") && current().LogicalLine == line) advance();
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

// REPLACE target WITH value {, target WITH value} [scope]  ->  REPLACE_FIELDS()
StmtResult Parser::lowerReplace() {
    const Token& command = current();
    for (;;) {
        advance();  // REPLACE, then each ','
        MORLAC_TRY(parsePostfix());
        if (!isWord(current(), "WITH")) break;
        advance();
        MORLAC_TRY(parseOr());
        if (!at(TT::COMMA)) break;
    }
    while (sameLine(current(), previous())) {
        const Token& w = current();
        if (isWord(w, "ALL") || isWord(w, "REST")) {
            advance();
        } else if (isWord(w, "NEXT") || isWord(w, "RECORD") || isKeyword(w, "FOR") || isKeyword(w, "WHILE")) {
            advance();
            MORLAC_TRY(parseOr());
        } else {
            break;
        }
    }
    return commandCall(command, "REPLACE_FIELDS");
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

// STORE value [TO target {, target}]  ->  STORE_VARS()
StmtResult Parser::lowerStore() {
    const Token& command = current();
    advance();
    MORLAC_TRY(parseOr());
    if (isKeyword(current(), "TO")) {
        advance();
        MORLAC_TRY(parsePostfix());
        while (at(TT::COMMA)) {
            advance();
            MORLAC_TRY(parsePostfix());
        }
    }
    return commandCall(command, "STORE_VARS");
}

// (COUNT | SUM list | AVERAGE list) { TO targets | FOR value | WHILE value }  ->  <WORD>_RECORDS()
StmtResult Parser::lowerAggregate() {
    const Token& command = current();
    advance();
    if (!isWord(command, "COUNT") && !isKeyword(current(), "TO")) MORLAC_TRY(parseCommaValues());
    for (;;) {
        if (isKeyword(current(), "TO")) {
            advance();
            MORLAC_TRY(parsePostfix());
            while (at(TT::COMMA)) {
                advance();
                MORLAC_TRY(parsePostfix());
            }
        } else if (isKeyword(current(), "FOR") || isKeyword(current(), "WHILE")) {
            advance();
            MORLAC_TRY(parseOr());
        } else {
            break;
        }
    }
    return commandCall(command, commandName("", std::string(command.Value) + "_RECORDS"));
}

// DELETENODE value [ON value]  ->  DELETE_NODE()
StmtResult Parser::lowerDeleteNode() {
    const Token& command = current();
    advance();
    MORLAC_TRY(parseOr());
    if (isKeyword(current(), "ON")) {
        advance();
        MORLAC_TRY(parseOr());
    }
    return commandCall(command, "DELETE_NODE");
}

// ADDNODE value { NODE value | ON value }  ->  ADD_NODE()
StmtResult Parser::lowerAddNode() {
    const Token& command = current();
    advance();
    MORLAC_TRY(parseOr());
    while (isWord(current(), "NODE") || isKeyword(current(), "ON")) {
        advance();
        MORLAC_TRY(parseOr());
    }
    return commandCall(command, "ADD_NODE");
}

// DBADDTREE value { PROMPT list | RESOURCE list | CARGO list | OPENED }  ->  DB_ADD_TREE()
StmtResult Parser::lowerDbAddTree() {
    const Token& command = current();
    advance();
    MORLAC_TRY(parseOr());
    for (;;) {
        if (isWord(current(), "PROMPT") || isWord(current(), "RESOURCE") || isWord(current(), "CARGO")) {
            advance();
            MORLAC_TRY(parseCommaValues());
        } else if (isWord(current(), "OPENED")) {
            advance();
        } else {
            break;
        }
    }
    return commandCall(command, "DB_ADD_TREE");
}

// GET MAIL ERROR name  ->  GET_MAIL_ERROR()
StmtResult Parser::lowerGetMailError() {
    const Token& command = current();
    advance();
    advance();
    advance();
    MORLAC_TRY(expectName());
    return commandCall(command, "GET_MAIL_ERROR");
}

// SEND MAIL { clause list }  ->  SEND_MAIL()
StmtResult Parser::lowerSendMail() {
    const Token& command = current();
    advance();
    advance();
    for (;;) {
        const Token& w = current();
        bool clause = isKeyword(w, "FROM") || isKeyword(w, "TO");
        for (std::string_view word :
             {"CC", "BCC", "SUBJECT", "BODY", "ATTACHMENT", "RESULT", "SERVER", "ACCOUNT", "PASSWORD"})
            clause = clause || isWord(w, word);
        if (!clause) break;
        advance();
        MORLAC_TRY(parseCommaValues());
    }
    return commandCall(command, "SEND_MAIL");
}

// RELEASE (OBJECT | OBJECTS) name {, name}  ->  RELEASE_VARS()
StmtResult Parser::lowerReleaseObject() {
    const Token& command = current();
    advance();
    advance();
    MORLAC_TRY(expectName());
    while (at(TT::COMMA)) {
        advance();
        MORLAC_TRY(expectName());
    }
    return commandCall(command, "RELEASE_VARS");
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
        if (t.Type == TT::EOF_ || !sameLine(t, command) || isStatementBoundary(t)) break;
        if (isKeyword(t, "TO")) {
            hasTo = true;
            break;
        }
    }
    auto* call = make<ast::CallExpr>(command);
    call->Name = "CONIN";
    if (hasTo && !isKeyword(current(), "TO")) call->Args.push_back(MORLAC_TRY(parseOr()));
    if (isKeyword(current(), "TO")) advance();
    auto* stmt = make<ast::AssignStmt>(command);
    stmt->Target = MORLAC_TRY(parsePostfix());
    stmt->Value = call;
    stmt->Op = ":=";
    return static_cast<ast::Statement*>(stmt);
}

}  // namespace morlac::parser
