// The command syntax: SET, @ ... SAY/GET/BUTTON, DEFINE, ACTIVATE, ADD, MENU,
// MENUITEM, PANELONLINE, PUBLISH MODEL, the xBase data commands (APPEND FROM,
// COPY TO, INDEX ON, DELETE, LOCATE), PARAMTYPE and PREPARE ENVIRONMENT.
//
// Every reader lowers its command to one ordinary statement holding a call
// named after the command; the compiler treats that call like any other, so
// a program can give a command a meaning by defining a function of the
// lowered name. The argument layout of each call (documented next to its
// reader) is the contract for whatever answers it: the screen built-ins read
// their arguments by position, the others scan for a clause's word literal
// and take the values after it.
//
// Shared conventions:
//   - the call and its statement carry the position of the command's first
//     token;
//   - a clause with values lands as a string literal of its word in upper
//     case followed by its values; flag clauses land as their word alone;
//     dropped clauses are read for syntax and passed on nowhere;
//   - clause words are recognised on any line, as long as the tokens that
//     follow keep forming clauses; a word a command does not know ends it,
//     unconsumed, and starts the next statement;
//   - the first error of a reader called is returned unchanged.
#include <algorithm>
#include <array>
#include <string>

#include "support/text.h"
#include "parser/parser.h"
#include "support/unicode.h"

namespace morlac::parser {

using TT = TokenType;

namespace {

// The words that a DEFINE command recognises as clauses (upper case, sorted).
// They decide whether the name after the kind word is the target and where
// a DEFINE value list stops; they are not all clause forms of their own.
constexpr std::array<std::string_view, 78> kDefineClauseWords = {
    "ACTION",      "ADJUST",   "ALIAS",    "ALIGN",    "AUTO",        "BACK",         "BITMAP",   "BLOCK",
    "BOLD",        "BOTTOM",   "BREAK",    "CARGO",    "CELL",        "CENTER",       "CENTERED", "COLOR",
    "COLORS",      "DATA",     "DESCRIPTION", "DIALOGS", "DISABLE",   "DOUBLECLICK",  "ENABLE",   "EXEC",
    "FIELDS",      "FINISH",   "FROM",     "FUNCTION", "GROUP",       "HEAD",         "HEADER",   "HEADERCLICK",
    "HORIZONTAL",  "HTML",     "ICON",     "ID",       "INTERVAL",    "ITALIC",       "ITEM",     "ITEMS",
    "LEFT",        "LEGEND",   "MESSAGE",  "NAME",     "NEXT",        "NO",           "NOBORDER", "NOFIRSTPANEL",
    "OF",          "ON",       "ONSTOP",   "PANEL",    "PARAMETER",   "PARAMETERS",   "PICTURE",  "PIXEL",
    "PIXELS",      "PROMPT",   "RANGE",    "RESNAME",  "RESOURCE",    "RIGHT",        "SIZE",     "SIZES",
    "STYLE",       "TABLE",    "TABLES",   "TEXT",     "TITLE",       "TO",           "TOOLTIP",  "TOP",
    "TOTAL",       "TYPE",     "UNDERLINE", "VAR",     "VERTICAL",    "WHEN",
};

static_assert(std::is_sorted(kDefineClauseWords.begin(), kDefineClauseWords.end()),
              "kDefineClauseWords must stay sorted for the binary search");

// The text of a name token folded to upper case, the form every word table
// here is written in. Folding first lets a non-ASCII letter that folds to an
// ASCII one (the long s, the Kelvin sign) match.
std::string upperWord(const Token& t) {
    if (support::isAscii(t.value)) {
        std::string upper(t.value);
        for (char& c : upper) c = support::asciiUpper(c);
        return upper;
    }
    return support::upperCase(support::foldCase(t.value));
}

template <size_t N>
bool inWords(const std::array<std::string_view, N>& words, std::string_view upper) {
    return std::binary_search(words.begin(), words.end(), upper);
}

bool oneOf(std::string_view upper, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), upper) != words.end();
}

// The 3D style: the number 3 directly followed by the identifier D.
bool is3D(const Token& t, const Token& next) {
    return t.type == TT::NUMBER && t.value == "3" && next.type == TT::IDENT && Parser::sameWord(next, "D");
}

using Clause = Parser::CommandClause;
constexpr int8_t kWithWord = Clause::kWithWord, kBare = Clause::kBare, kDropped = Clause::kDropped;
constexpr uint8_t kKeyword = Clause::kKeyword, kOwnLine = Clause::kOwnLine, kAtCommand = Clause::kAtCommand;

// The clauses after SET's values.
constexpr Clause kSetClauses[] = {{"NOINSET", Clause::Flag, kDropped}, {"FONT", Clause::Value, kDropped}};

// ADD OPTION's clauses: slots of the menu entry (see parseAddOption).
constexpr Clause kAddOptionClauses[] = {
    {"TITLE", Clause::Value, 0},         {"ACTION", Clause::Value, 1}, {"OPERATION", Clause::Value, 2},
    {"ACCESS", Clause::Value, 3},        {"ID", Clause::Value, 4},     {"TOOLBAR", Clause::Value, 5},
    {"DISABLE", Clause::Flag, kDropped}, {"MENU", Clause::Flag, kDropped},
};

// ADD element's clauses but ON ACTIVATE.
constexpr Clause kAddWidgetClauses[] = {
    {"CAPTION", Clause::Values, kBare},     {"OF", Clause::Values, kBare},      {"TO", Clause::Values, kBare},
    {"HEADER", Clause::Values, kBare},      {"WIDTH", Clause::Values, kBare},   {"SIZE", Clause::Values, kBare},
    {"ELEMENT", Clause::Values, kBare},     {"DATA", Clause::Values, kBare},    {"TITLE", Clause::Values, kBare},
    {"DOUBLECLICK", Clause::Values, kBare}, {"HEADERCLICK", Clause::Values, kBare},
    {"COLOR", Clause::Values, kBare},       {"LEGEND", Clause::Values, kBare},  {"PICTURE", Clause::Values, kBare},
    {"ALIGN", Clause::Values, kBare},       {"BITMAP", Clause::Values, kBare},  {"ACTION", Clause::Values, kBare},
    {"ARRAY", Clause::Flag, kDropped},      {"PIXELS", Clause::Flag, kDropped}, {"AUTO", Clause::Flag, kDropped},
    {"RIGHT", Clause::Flag, kDropped},      {"LEFT", Clause::Flag, kDropped},   {"CENTER", Clause::Flag, kDropped},
    {"CENTERED", Clause::Flag, kDropped},
};

constexpr Clause kAppendFromClauses[] = {
    {"VIA", Clause::Value, kWithWord},             {"FOR", Clause::Value, kWithWord, kKeyword},
    {"WHILE", Clause::Value, kWithWord, kKeyword}, {"NEXT", Clause::Value, kWithWord, kKeyword},
    {"FIELDS", Clause::Values, kWithWord},         {"REST", Clause::Flag, kWithWord, kKeyword},
};

// COPY TO's clauses but DELIMITED [WITH v].
constexpr Clause kCopyToClauses[] = {
    {"FOR", Clause::Value, kWithWord, kKeyword}, {"WHILE", Clause::Value, kWithWord, kKeyword},
    {"VIA", Clause::Value, kWithWord},           {"NEXT", Clause::Value, kWithWord, kKeyword},
    {"FIELDS", Clause::Values, kWithWord},       {"SDF", Clause::Flag, kWithWord, kAtCommand},
    {"REST", Clause::Flag, kWithWord, kKeyword | kAtCommand},
};

constexpr Clause kIndexOnClauses[] = {
    {"TAG", Clause::Value, kWithWord},          {"FOR", Clause::Value, kWithWord, kKeyword},
    {"TO", Clause::Value, kWithWord, kKeyword}, {"UNIQUE", Clause::Flag, kWithWord},
    {"DESCENDING", Clause::Flag, kWithWord},    {"ADDITIVE", Clause::Flag, kWithWord},
};

constexpr Clause kDeleteClauses[] = {
    {"FOR", Clause::Value, kWithWord, kKeyword},  {"WHILE", Clause::Value, kWithWord, kKeyword},
    {"NEXT", Clause::Value, kWithWord, kKeyword}, {"RECORD", Clause::Value, kWithWord},
    {"REST", Clause::Flag, kDropped},             {"ALL", Clause::Flag, kDropped},
};

constexpr Clause kLocateClauses[] = {
    {"FOR", Clause::Value, kWithWord, kKeyword},
    {"WHILE", Clause::Value, kWithWord, kKeyword},
    {"REST", Clause::Flag, kDropped},
};

constexpr Clause kPrepareEnvironmentClauses[] = {
    {"EMPRESA", Clause::Values, kWithWord},        {"FILIAL", Clause::Values, kWithWord},
    {"MODULO", Clause::Values, kWithWord},         {"TABLES", Clause::Values, kWithWord},
    {"USER", Clause::Values, kWithWord, kOwnLine}, {"PASSWORD", Clause::Values, kWithWord, kOwnLine},
};

}  // namespace

bool Parser::isDefineClauseWord(const Token& t) {
    if (!isName(t) || t.value.empty() || t.value.size() > 3 * 12) return false;
    return inWords(kDefineClauseWords, upperWord(t));
}

// ---- shared pieces of this file ----

ast::Expression* Parser::wordLiteral(const Token& at, std::string_view text) {
    auto* str = make<ast::StringLit>(at);
    str->value = text;
    return str;
}

// A value as a parameterless block, so that it runs when the block is
// evaluated rather than when the call's arguments are; a block stays as it is.
ast::Expression* Parser::asBlock(const Token& at, ast::Expression* value) {
    if (ast::as<ast::CodeBlock>(value) != nullptr) return value;
    auto* block = make<ast::CodeBlock>(at);
    block->expr = value;
    return block;
}

// ---- SET ----

// SET option [KEY value] [OF value] ( TO [values] | ON | OFF ) [NOINSET] [FONT value]
//   SET DATE ...     ->  SETDATE(values)           SET DATE FORMAT [TO] f  ->  SETDATE(f)
//   SET DATE name    ->  SETDATE("NAME")           (SET DATE BRITISH)
//   SET CENTURY ...  ->  SETCENT(values)
//   SET option ...   ->  SET("OPTION", values)     e.g. SET("DELETED", .T.), SET("KEY", 115, MyProc)
// ON and OFF pass .T. and .F.; the values after TO are read only when the
// first one stands on TO's line and plainly starts a value.
// NOTE: DATE and CENTURY reach the built-ins of their own; every other option
// reaches SET with its name first, so the usual program headers run.
StmtResult Parser::parseSetCommand() {
    const Token& set = current();
    advance();
    const Token* option = MORLAC_TRY(expectName());
    std::string name = upperWord(*option);
    ast::ExpressionList args;
    bool isDate = name == "DATE";
    std::string_view callName = isDate ? "SETDATE" : name == "CENTURY" ? "SETCENT" : "SET";
    if (callName == "SET") args.push_back(wordLiteral(*option, intern(name)));

    if (name == "KEY" && !isKeyword(current(), "TO")) args.push_back(MORLAC_TRY(parseOr()));
    if (isDate && isWord(current(), "FORMAT")) {
        advance();
        // NOTE: SET DATE FORMAT TO f is the common spelling; the TO is optional.
        if (isKeyword(current(), "TO")) advance();
        args.push_back(MORLAC_TRY(parseOr()));
        return commandCall(set, callName, std::move(args));
    }
    if (isDate && isName(current()) && sameLine(current(), *option) && !isKeyword(current(), "TO") &&
        !isWord(current(), "ON") && !isWord(current(), "OFF") && !isWord(current(), "OF")) {
        // A date style named by a bare word.
        args.push_back(wordLiteral(current(), intern(upperWord(current()))));
        advance();
        return commandCall(set, callName, std::move(args));
    }
    if (isWord(current(), "OF")) {
        advance();
        args.push_back(MORLAC_TRY(parseOr()));
    }
    if (isKeyword(current(), "TO")) {
        const Token& to = current();
        advance();
        const Token& v = current();
        bool startsValue = false;
        if (sameLine(v, to)) {
            switch (v.type) {
                case TT::NUMBER:
                case TT::STRING:
                case TT::LPAREN:
                case TT::LBRACE: startsValue = true; break;
                case TT::IDENT: {
                    const Token& n = peek(1);
                    bool compound = (n.type == TT::PLUS || n.type == TT::MINUS || n.type == TT::STAR ||
                                     n.type == TT::SLASH) &&
                                    peek(2).type == TT::ASSIGN;
                    startsValue = !sameWord(v, "SET") && n.type != TT::ASSIGN && !compound;
                    break;
                }
                default: break;
            }
        }
        if (startsValue) {
            ast::ExpressionList values = MORLAC_TRY(parseCommaValues());
            args.insert(args.end(), values.begin(), values.end());
        }
    } else if (isWord(current(), "ON") || isWord(current(), "OFF")) {
        auto* flag = make<ast::BoolLit>(set);
        flag->value = isWord(current(), "ON");
        args.push_back(flag);
        advance();
    }
    MORLAC_TRY(readClauses(set, kSetClauses, args));
    return commandCall(set, callName, std::move(args));
}

// ---- ADD, MENU, MENUITEM, PANELONLINE, PUBLISH MODEL ----

// ADD OPTION aMenu TITLE t ACTION a OPERATION o ACCESS n [ID i] [TOOLBAR b] [DISABLE] [MENU]
//   ->  AADD(aMenu, {t, a, 0, o, n [, i] [, b]})
// Each of the first four is NIL when missing; a clause written again
// replaces its value.
StmtResult Parser::parseAddOption() {
    const Token& add = current();
    advance();
    advance();
    const Token* menu = MORLAC_TRY(expect(TT::IDENT));
    ast::Expression* slots[6] = {};
    ast::ExpressionList unused;
    MORLAC_TRY(readClauses(add, kAddOptionClauses, unused, slots));
    auto* entry = make<ast::ArrayLit>(add);
    for (int i = 0; i < 4; ++i) {
        entry->elements.push_back(slots[i] != nullptr ? slots[i] : make<ast::NilLit>(add));
        if (i == 1) {
            auto* zero = make<ast::NumberLit>(add);
            zero->str = "0";
            entry->elements.push_back(zero);
        }
    }
    if (slots[4] != nullptr) entry->elements.push_back(slots[4]);
    if (slots[5] != nullptr) entry->elements.push_back(slots[5]);
    return commandCall(add, "AADD", {identAt(*menu), entry});
}

// ADD element name clauses...  ->  ADD_<ELEMENT>(name, values...)
// The value clauses (CAPTION, OF, TO, HEADER, WIDTH, SIZE, ELEMENT, DATA,
// TITLE, DOUBLECLICK, HEADERCLICK, COLOR, LEGEND, PICTURE, ALIGN, BITMAP,
// ACTION) pass their values without the word, in source order; ON ACTIVATE
// passes its expression; the flags pass nothing.
// NOTE: only the order of the values remains, so ALIGN LEFT passes the
// variable LEFT.
StmtResult Parser::parseAddWidget() {
    const Token& add = current();
    advance();
    const Token& element = current();
    advance();
    const Token* name = MORLAC_TRY(expectName());
    ast::ExpressionList args{identAt(*name)};
    for (;;) {
        MORLAC_TRY(readClauses(add, kAddWidgetClauses, args));
        if (!isWord(current(), "ON") || !isWord(peek(), "ACTIVATE")) break;
        advance();
        advance();
        args.push_back(MORLAC_TRY(parseAssignableExpr()));
    }
    return commandCall(add, commandName("ADD_", element.value), std::move(args));
}

// MENU ... statements ... [ENDMENU]  ->  MENU_BLOCK()
// The statements inside are read for syntax and dropped; the block also ends
// at a new routine or at the end of the input, which stay for the caller.
StmtResult Parser::parseMenuBlock() {
    const Token& menu = current();
    advance();
    while (!atRoutineEnd() && !isWord(current(), "ENDMENU")) {
        size_t before = position();
        MORLAC_TRY(parseStatement());
        if (position() == before) advance();
    }
    if (isWord(current(), "ENDMENU")) advance();
    return commandCall(menu, "MENU_BLOCK");
}

// MENUITEM prompt [ACTION values] [RESOURCE values] [CHECKED] [DISABLED]  ->  MENU_ITEM()
// Everything read is dropped.
StmtResult Parser::parseMenuItem() {
    const Token& item = current();
    advance();
    MORLAC_TRY(parseOr());
    for (;;) {
        if (isWord(current(), "ACTION") || isWord(current(), "RESOURCE")) {
            advance();
            MORLAC_TRY(parseAssignRHS());
            while (at(TT::COMMA)) {
                advance();
                MORLAC_TRY(parseAssignRHS());
            }
        } else if (isWord(current(), "CHECKED") || isWord(current(), "DISABLED")) {
            advance();
        } else {
            break;
        }
    }
    return commandCall(item, "MENU_ITEM");
}

// PANELONLINE [name] tokens...  ->  PANELONLINE()
// The tokens are passed over unread up to a new routine, the end of the
// input, or one of IF FOR WHILE RETURN FUNCTION USER STATIC METHOD (keywords)
// on a later line.
StmtResult Parser::parsePanelOnline() {
    const Token& panel = current();
    advance();
    if (at(TT::IDENT)) advance();
    while (!atRoutineEnd()) {
        const Token& t = current();
        if (!sameLine(t, panel) && t.type == TT::KEYWORD &&
            oneOf(upperWord(t), {"IF", "FOR", "WHILE", "RETURN", "FUNCTION", "USER", "STATIC", "METHOD"}))
            break;
        advance();
    }
    return commandCall(panel, "PANELONLINE");
}

// PUBLISH MODEL [REST] [NAME n] [SOURCE s] [RESOURCE OBJECT r]
//   ->  PUBLISH_MODEL("n", "s", "r")   (NIL for a missing clause)
// Each clause takes an identifier, passed as its text; a later clause of the
// same word replaces the earlier one.
StmtResult Parser::parsePublishModel() {
    const Token& publish = current();
    advance();
    advance();
    if (isWord(current(), "REST")) advance();
    const Token* slots[3] = {};
    for (;;) {
        int slot = -1;
        if (isWord(current(), "NAME")) {
            slot = 0;
            advance();
        } else if (isWord(current(), "SOURCE")) {
            slot = 1;
            advance();
        } else if (isWord(current(), "RESOURCE") && isWord(peek(), "OBJECT")) {
            slot = 2;
            advance();
            advance();
        } else {
            break;
        }
        slots[slot] = MORLAC_TRY(expect(TT::IDENT));
    }
    ast::ExpressionList args;
    for (const Token* slot : slots)
        args.push_back(slot != nullptr ? wordLiteral(publish, slot->value) : make<ast::NilLit>(publish));
    return commandCall(publish, "PUBLISH_MODEL", std::move(args));
}

// ---- DEFINE ----

// (DEFINE | REDEFINE) kind [target] clauses...  or  CREATE PANEL [target] clauses...
//   ->  target := KIND(fromRow, fromCol, toRow, toCol, title)
//   ->  KIND(fromRow, fromCol, toRow, toCol, title)          (no target)
// The target is a name (possibly indexed) right after the kind word, or a
// name on the line of the token before it once clauses have started. Every
// clause is read; only FROM, TO and TITLE reach the call (the later list of
// a repeated clause wins), and a missing value is NIL.
StmtResult Parser::parseDefine() {
    const Token& command = current();
    advance();
    std::string_view kind = commandName("", current().value);
    advance();

    ast::Expression* target = nullptr;
    if (at(TT::IDENT) && !isDefineClauseWord(current())) {
        const Token& name = current();
        advance();
        target = identAt(name);
        while (at(TT::LBRACKET)) {
            advance();
            auto* access = make<ast::ArrayAccess>(name);
            access->array = target;
            access->index = MORLAC_TRY(parseOr());
            MORLAC_TRY(expect(TT::RBRACKET));
            target = access;
        }
    } else if (at(TT::DOUBLE_COLON)) {
        advance();
        MORLAC_TRY(expectName());
    }

    ast::ExpressionList from, to, title;
    bool takesNext = kind == "WIZARD" || kind == "PANEL";
    for (;;) {
        const Token& t = current();
        const Token& n1 = peek(1);
        ast::ExpressionList* keep = nullptr;  // where a value list goes; dropped when null
        bool valueList = false;
        std::string word = isName(t) ? upperWord(t) : std::string();
        if (word == "TITLE") {
            keep = &title;
            valueList = true;
        } else if (word == "FROM") {
            keep = &from;
            valueList = true;
        } else if (word == "TO") {
            keep = &to;
            valueList = true;
        } else if (oneOf(word, {"PIXEL", "ENABLE", "DISABLE", "PANEL", "NOFIRSTPANEL", "TOP", "GROUP", "VERTICAL",
                                "HORIZONTAL", "BOTTOM", "ADJUST", "HTML", "CENTERED", "NOBORDER", "CARGO", "BREAK",
                                "BOLD", "ITALIC", "UNDERLINE", "PIXELS", "BITMAP", "CELL"})) {
            // NOTE: CARGO takes no value here: a value after it ends the command.
            advance();
            continue;
        } else if (word == "NO" && (isWord(n1, "CONFIG") || isWord(n1, "REPORT") || isWord(n1, "SEEK") ||
                                    isWord(n1, "LOCATE"))) {
            advance();
            advance();
            continue;
        } else if (word == "TOTAL" && isWord(n1, "IN") && isWord(peek(2), "COLUMN")) {
            advance();
            advance();
            advance();
            continue;
        } else if (word == "DATA" && isWord(n1, "ARRAY")) {
            advance();
            advance();
            if (isWord(current(), "ARRAY")) advance();
            MORLAC_TRY(parseDefineCommaValues());
            continue;
        } else if (word == "DATA" && isWord(n1, "TABLE")) {
            advance();
            advance();
            if (isWord(current(), "ALIAS")) advance();
            MORLAC_TRY(parseDefineCommaValues());
            continue;
        } else if (word == "ON" && isWord(n1, "RIGHT") && isWord(peek(2), "CLICK")) {
            advance();
            advance();
            advance();
            MORLAC_TRY(parseAssignableExpr());
            continue;
        } else if (is3D(t, n1)) {
            advance();
            advance();
            continue;
        } else if (word == "NO" && isWord(n1, "END") && (isWord(peek(2), "SECTION") || isWord(peek(2), "REPORT"))) {
            advance();
            advance();
            advance();
            continue;
        } else if (word == "ON" && isWord(n1, "CHANGE")) {
            advance();
            advance();
            MORLAC_TRY(parseAssignableExpr());
            continue;
        } else if (word == "AUTO" && isWord(n1, "SIZE")) {
            advance();
            advance();
            continue;
        } else if (word == "ALIGN") {
            advance();
            if (isWord(current(), "LEFT") || isWord(current(), "RIGHT") || isWord(current(), "CENTER") ||
                isWord(current(), "CENTERED"))
                advance();
            continue;
        } else if ((word == "NEXT" && takesNext) ||
                   oneOf(word, {"OF", "TEXT", "DOUBLECLICK", "HEADER", "HEAD", "MESSAGE", "BACK", "FINISH", "EXEC",
                                "COLOR", "COLORS", "STYLE", "ICON", "NAME", "RESOURCE", "RESNAME", "TOOLTIP", "SIZE",
                                "TYPE", "ACTION", "ALIAS", "PARAMETER", "PARAMETERS", "DESCRIPTION", "TABLES",
                                "TABLE", "RANGE", "INTERVAL", "PICTURE", "WHEN", "ONSTOP", "BLOCK", "FUNCTION",
                                "PROMPT", "DATA", "ID", "VAR", "DIALOGS", "FIELDS", "SIZES", "ITEMS", "ITEM"})) {
            valueList = true;
        }
        if (valueList) {
            advance();
            ast::ExpressionList values = MORLAC_TRY(parseDefineCommaValues());
            if (keep != nullptr) *keep = std::move(values);
            continue;
        }
        // A name after the clauses, on the line of the token before it, is
        // the target when none was written after the kind word.
        if (t.type == TT::IDENT && target == nullptr && sameLine(t, previous())) {
            target = identAt(t);
            advance();
            continue;
        }
        break;
    }

    auto* call = make<ast::CallExpr>(command);
    call->name = kind;
    auto value = [&](const ast::ExpressionList& list, size_t i) -> ast::Expression* {
        return i < list.size() ? list[i] : make<ast::NilLit>(command);
    };
    call->args = {value(from, 0), value(from, 1), value(to, 0), value(to, 1), value(title, 0)};
    if (target == nullptr) return exprStatement(command, call);
    auto* assign = make<ast::AssignStmt>(command);
    assign->target = target;
    assign->value = call;
    assign->op = ":=";
    return static_cast<ast::Statement*>(assign);
}

// values -> NIL (at a clause word, nothing consumed) | assign-rhs { , assign-rhs }
// A comma followed by a DEFINE clause word is consumed and ends the list.
ExprListResult Parser::parseDefineCommaValues() {
    ast::ExpressionList values;
    if (isDefineClauseWord(current())) {
        values.push_back(make<ast::NilLit>(current()));
        return values;
    }
    values.push_back(MORLAC_TRY(parseAssignRHS()));
    while (at(TT::COMMA)) {
        advance();
        if (isDefineClauseWord(current())) break;
        values.push_back(MORLAC_TRY(parseAssignRHS()));
    }
    return values;
}

// ---- xBase data commands ----
//
// Each passes its main operand first, then every clause in source order as
// its word literal followed by its value(s). FOR, WHILE, NEXT, TO and REST
// are keywords and are tested as such.

// APPEND FROM file { VIA v | FIELDS values | FOR v | WHILE v | REST | NEXT v }
//   ->  APPEND_FROM(file, "VIA", v, "FIELDS", f1, f2, "FOR", v, ..., "REST", ...)
StmtResult Parser::parseAppendFrom() {
    const Token& command = current();
    advance();
    advance();
    ast::ExpressionList args{MORLAC_TRY(parseOr())};
    MORLAC_TRY(readClauses(command, kAppendFromClauses, args));
    return commandCall(command, "APPEND_FROM", std::move(args));
}

// COPY TO file { FOR v | WHILE v | VIA v | NEXT v | FIELDS values | SDF | REST
//               | DELIMITED [WITH v] }
//   ->  COPY_TO(file, "FOR", v, ..., "SDF", "DELIMITED", "WITH", v, ...)
// The flag literals SDF, REST and DELIMITED carry the command's position.
StmtResult Parser::parseCopyTo() {
    const Token& command = current();
    advance();
    advance();
    ast::ExpressionList args{MORLAC_TRY(parseOr())};
    for (;;) {
        MORLAC_TRY(readClauses(command, kCopyToClauses, args));
        if (!isWord(current(), "DELIMITED")) break;
        advance();
        args.push_back(wordLiteral(command, "DELIMITED"));
        if (isWord(current(), "WITH")) {
            args.push_back(clauseWord(current()));
            advance();
            args.push_back(MORLAC_TRY(parseOr()));
        }
    }
    return commandCall(command, "COPY_TO", std::move(args));
}

// INDEX ON key { TAG v | FOR v | UNIQUE | DESCENDING | ADDITIVE | TO v }
//   ->  INDEX_ON(key, "TAG", v, ..., "UNIQUE", ...)
// The key is an expression, not a text.
StmtResult Parser::parseIndexOn() {
    const Token& command = current();
    advance();
    advance();
    ast::ExpressionList args{MORLAC_TRY(parseOr())};
    MORLAC_TRY(readClauses(command, kIndexOnClauses, args));
    return commandCall(command, "INDEX_ON", std::move(args));
}

// DELETE FILE v  ->  DELETE_FILE(v)
// DELETE { FOR v | WHILE v | NEXT v | RECORD v | REST | ALL }
//   ->  DELETE_RECORD("FOR", v, ...)      (REST and ALL pass nothing)
// NOTE: every statement that begins with DELETE is this command: a word that
// is no clause ends it and starts the next statement.
StmtResult Parser::parseDeleteCommand() {
    const Token& command = current();
    advance();
    if (isWord(current(), "FILE")) {
        advance();
        ast::Expression* file = MORLAC_TRY(parseOr());
        return commandCall(command, "DELETE_FILE", {file});
    }
    ast::ExpressionList args;
    // Clauses stand on the command's own line: a WHILE or FOR that opens the
    // next line is a loop of its own.
    MORLAC_TRY(readClauses(command, kDeleteClauses, args, {}, true));
    return commandCall(command, "DELETE_RECORD", std::move(args));
}

// LOCATE { REST | FOR v | WHILE v }  ->  LOCATE_RECORD("FOR", v, "WHILE", v)
StmtResult Parser::parseLocateCommand() {
    const Token& command = current();
    advance();
    ast::ExpressionList args;
    // As DELETE's, its clauses stand on the command's own line.
    MORLAC_TRY(readClauses(command, kLocateClauses, args, {}, true));
    return commandCall(command, "LOCATE_RECORD", std::move(args));
}

// ---- PARAMTYPE, PREPARE ENVIRONMENT ----

// PARAMTYPE [n] [[VAR] name] [AS type] [OPTIONAL] [DEFAULT v]
//   ->  PARAM_TYPE(n, "name", "type", v)
// Only what was written is passed (no NIL for a missing part), so the
// arguments shift left. Names keep their case. OPTIONAL and DEFAULT count
// only on PARAMTYPE's line.
StmtResult Parser::parseParamType() {
    const Token& command = current();
    advance();
    ast::ExpressionList args;
    if (at(TT::NUMBER)) args.push_back(MORLAC_TRY(parsePrimary()));
    const Token& word = current();
    const bool bareName = isName(word) && sameLine(word, command) && !isKeyword(word, "AS") &&
                          !isWord(word, "OPTIONAL") && !isWord(word, "DEFAULT");
    if (isWord(word, "VAR") || bareName) {
        if (isWord(word, "VAR")) advance();
        const Token* name = MORLAC_TRY(expectName());
        args.push_back(wordLiteral(*name, name->value));
    }
    if (isKeyword(current(), "AS")) {
        advance();
        const Token& type = current();
        if (isName(type)) {
            args.push_back(wordLiteral(type, type.value));
            advance();
        } else {
            args.push_back(wordLiteral(type, ""));
        }
    }
    if (isWord(current(), "OPTIONAL") && sameLine(current(), command)) advance();
    if (isWord(current(), "DEFAULT") && sameLine(current(), command)) {
        advance();
        args.push_back(MORLAC_TRY(parseOr()));
    }
    return commandCall(command, "PARAM_TYPE", std::move(args));
}

// PREPARE ENVIRONMENT { EMPRESA values | FILIAL values | MODULO values | TABLES values
//                       | USER values | PASSWORD values }
//   ->  PREPARE_ENVIRONMENT("EMPRESA", v, "FILIAL", v, "TABLES", t1, t2, ...)
// Any other word ends the command. USER and PASSWORD are read only on the
// command's own line (a USER FUNCTION below is never taken for the clause);
// the usual header carries them, and it must compile.
StmtResult Parser::parsePrepareEnvironment() {
    const Token& command = current();
    advance();
    advance();
    ast::ExpressionList args;
    MORLAC_TRY(readClauses(command, kPrepareEnvironmentClauses, args));
    return commandCall(command, "PREPARE_ENVIRONMENT", std::move(args));
}

// ---- @ and ACTIVATE ----

// @ r, c VERB [value] clauses...             ->  AT_<VERB>(r, c [, value], clauses...)
// @ r, c GET v clauses...                    ->  AT_GET(r, c, "v", v, clauses...)
// @ r1, c1 TO r2, c2 [BOX s] clauses...      ->  AT_BOX(r1, c1, r2, c2 [, s], values...)
// @ r1, c1 TO r2, c2 DIALOG d [TITLE t]      ->  d := MSDIALOG(r1, c1, r2, c2, t)
// @ x := v  (alone)                          ->  x := v
// @ value   (alone on its line)              ->  value
// The screen built-ins read these arguments by position.
StmtResult Parser::parseAtCommand() {
    const Token& at = current();
    advance();
    ast::Expression* first = MORLAC_TRY(parseAssignableExpr());
    if (!this->at(TT::COMMA)) {
        if (auto* assign = ast::as<ast::AssignExpr>(first)) {
            auto* stmt = make<ast::AssignStmt>(at);
            stmt->target = assign->target;
            stmt->value = assign->value;
            stmt->op = ":=";
            return static_cast<ast::Statement*>(stmt);
        }
        if (atEnd() || !sameLine(current(), at)) return exprStatement(at, first);
    } else {
        advance();
    }
    // Either coordinate may move as it is read: @ 10, nCol += 50 SAY ...
    ast::Expression* second = MORLAC_TRY(parseAssignableExpr());
    if (isKeyword(current(), "TO")) return parseAtRectangle(at, first, second);
    return parseAtControl(at, first, second);
}

// The rectangle forms, entered on TO.
StmtResult Parser::parseAtRectangle(const Token& at, ast::Expression* r1, ast::Expression* c1) {
    advance();
    ast::Expression* r2 = MORLAC_TRY(parseOr());
    if (this->at(TT::COMMA)) advance();
    ast::Expression* c2 = MORLAC_TRY(parseOr());

    if (isWord(current(), "DIALOG")) {
        const Token& dialog = current();
        advance();
        const Token* var = MORLAC_TRY(expect(TT::IDENT));
        ast::ExpressionList title;
        for (;;) {
            if (isKeyword(current(), "TITLE")) {
                advance();
                title = MORLAC_TRY(parseCommaValues());
            } else if (isWord(current(), "PIXEL")) {
                advance();
            } else {
                break;
            }
        }
        auto* call = make<ast::CallExpr>(dialog);
        call->name = "MSDIALOG";
        call->args = {r1, c1, r2, c2, title.empty() ? make<ast::NilLit>(dialog) : title.front()};
        auto* stmt = make<ast::AssignStmt>(at);
        stmt->target = identAt(*var);
        stmt->value = call;
        stmt->op = ":=";
        return static_cast<ast::Statement*>(stmt);
    }

    ast::ExpressionList args{r1, c1, r2, c2};
    if (isWord(current(), "BOX")) {
        advance();
        args.push_back(MORLAC_TRY(parseOr()));
    }
    while (isAtClauseWord(current())) {
        std::string word = upperWord(current());
        advance();
        if (oneOf(word, {"PIXEL", "CLICKFOCUS", "RESET", "MEMO", "MULTILINE"})) continue;
        ast::ExpressionList values = MORLAC_TRY(parseCommaValues());
        args.insert(args.end(), values.begin(), values.end());
    }
    return commandCall(at, "AT_BOX", std::move(args));
}

// The control form, entered on the verb.
StmtResult Parser::parseAtControl(const Token& at, ast::Expression* row, ast::Expression* col) {
    const Token& verb = current();
    if (!isName(verb))
        return errorAt("expected @ command verb (SAY/GET/BUTTON/...), got " + support::quote(verb.value), verb);
    std::string_view name = commandName("AT_", verb.value);
    advance();
    ast::ExpressionList args{row, col};

    const Token& v = current();
    if (!atEnd() && !isAtClauseWord(v) && !isStatementBoundary(v)) {
        ast::Expression* value = MORLAC_TRY(parseOr());
        if (name == "AT_GET") {
            auto* ident = ast::as<ast::Ident>(value);
            args.push_back(wordLiteral(at, ident != nullptr ? ident->name : std::string_view()));
        }
        args.push_back(value);
    }

    for (;;) {
        const Token& w = current();
        if (isAtClauseWord(w)) {
            std::string word = upperWord(w);
            advance();
            if (oneOf(word, {"PIXEL", "CLICKFOCUS", "RESET", "MEMO", "NOSCROLL", "NOBORDER", "PASSWORD", "LOWERED",
                             "READONLY", "VERTICAL", "HORIZONTAL", "MULTILINE", "HSCROLL", "VSCROLL", "HASBUTTON",
                             "SYMBOL", "RIGHT", "CENTERED", "RAISED"}))
                continue;
            if (word == "FIELDS") {
                // A field list is read and dropped; FIELDS alone is a flag.
                const Token& f = current();
                if (isWord(f, "ALIAS")) {
                    advance();
                    MORLAC_TRY(parseOr());
                } else if ((f.type == TT::STRING || f.type == TT::IDENT || f.type == TT::NUMBER) &&
                           !isAtClauseWord(f)) {
                    MORLAC_TRY(parseCommaValues());
                }
                continue;
            }
            if (word == "ON") {
                const Token& event = current();
                advance();
                ast::Expression* handler = MORLAC_TRY(parseAssignableExpr());
                args.push_back(wordLiteral(w, commandName("ON_", event.value)));
                args.push_back(asBlock(w, handler));
                continue;
            }
            bool blocks = word == "VALID" || word == "WHEN" || word == "ACTION";
            ast::ExpressionList values = MORLAC_TRY(parseCommaValues());
            args.push_back(wordLiteral(w, intern(std::move(word))));
            for (ast::Expression* value : values) args.push_back(blocks ? asBlock(w, value) : value);
            continue;
        }
        const Token& n = peek(1);
        bool noWord = isWord(w, "NO") && (isWord(n, "SCROLL") || isWord(n, "UNDERLINE") || isWord(n, "BORDER") ||
                                          isWord(n, "VSCROLL") || isWord(n, "HSCROLL"));
        if (!noWord && !is3D(w, n)) break;
        advance();
        advance();
    }
    return commandCall(at, name, std::move(args));
}

// ACTIVATE kind [::] object { ON INIT e | VALID e | CENTERED | CENTER | ICONIZED
//                             | ICONIZE | AT values | WINDOW v }
//   ->  ACTIVATE_MSDIALOG(object [, init] [, valid])
// Every kind word lowers to the same call. The init and valid expressions are
// passed as written (they run when the arguments are evaluated); a later one
// replaces an earlier one. Self:name and ::name name the object by its name.
StmtResult Parser::parseActivateDialog() {
    const Token& command = current();
    advance();
    advance();
    if (at(TT::DOUBLE_COLON)) advance();
    const Token* name = MORLAC_TRY(expectName());
    if (isWord(*name, "SELF") && at(TT::COLON)) {
        advance();
        name = MORLAC_TRY(expectName());
    }
    ast::Expression* init = nullptr;
    ast::Expression* valid = nullptr;
    for (;;) {
        const Token& w = current();
        if (isKeyword(w, "ON") && isWord(peek(), "INIT")) {
            advance();
            advance();
            init = MORLAC_TRY(parseAssignableExpr());
        } else if (isKeyword(w, "VALID")) {
            advance();
            valid = MORLAC_TRY(parseAssignableExpr());
        } else if (isWord(w, "CENTERED") || isWord(w, "CENTER") || isWord(w, "ICONIZED") || isWord(w, "ICONIZE")) {
            advance();
        } else if (isWord(w, "AT")) {
            advance();
            MORLAC_TRY(parseCommaValues());
        } else if (isWord(w, "WINDOW")) {
            advance();
            MORLAC_TRY(parseOr());
        } else {
            break;
        }
    }
    ast::ExpressionList args{identAt(*name)};
    if (init != nullptr) args.push_back(init);
    if (valid != nullptr) args.push_back(valid);
    return commandCall(command, "ACTIVATE_MSDIALOG", std::move(args));
}

}  // namespace morlac::parser
