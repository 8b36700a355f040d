// Expressions: the operator levels, the postfix forms, primaries, argument lists
// and the assignment readers used for values.
//
// Only parseExpression counts nesting. The levels that could recurse on
// themselves without it (prefix chains, '^' chains, '@' runs, chained ':=')
// are read iteratively, so their length costs heap, never stack.
#include <charconv>
#include <limits>

#include "parser/parser.h"
#include "support/unicode.h"

namespace morlac::parser {

using TT = TokenType;

namespace {

constexpr std::string_view kOr = ".Or.";
constexpr std::string_view kAnd = ".And.";
constexpr std::string_view kNot = ".Not.";

// A NUMBER text as a double: a text that does not convert as a whole gives 0,
// one beyond the range of double gives +infinity (an underflow gives 0).
double numberValue(std::string_view text) {
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        size_t e = text.find_first_of("eE");
        bool negativeExponent = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        return negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc() || ptr != last) return 0;
    return value;
}

bool isCompoundOperator(TT type) {
    return type == TT::PLUS || type == TT::MINUS || type == TT::STAR || type == TT::SLASH;
}

}  // namespace

// The increment form of prefix and postfix ++/--: target and the BinaryOp's
// left are the same operand node; a postfix form is marked, as its value is
// the operand before the change.
ast::Expression* Parser::makeIncrement(const Token& op, ast::Expression* operand, bool postfix) {
    auto* one = make<ast::NumberLit>(op);
    one->value = 1;
    one->str = "1";
    auto* sum = make<ast::BinaryOp>(op);
    sum->op = op.type == TT::INCREMENT ? "+" : "-";
    sum->left = operand;
    sum->right = one;
    auto* assign = make<ast::AssignExpr>(op);
    assign->target = operand;
    assign->value = sum;
    assign->postfix = postfix;
    return assign;
}

ast::Expression* Parser::makeBinary(const Token& op, std::string_view text, ast::Expression* left,
                                    ast::Expression* right) {
    auto* node = make<ast::BinaryOp>(op);
    node->op = text;
    node->left = left;
    node->right = right;
    return node;
}

// expression -> or   (counts one nesting level while open)
ExprResult Parser::parseExpression() {
    if (auto status = checkRecursionDepth(); !status) return status.error();
    ExprResult result = parseOr();
    decreaseRecursionDepth();
    return result;
}

// The binary levels, loosest first, read by precedence climbing: one call
// per operand and operator instead of one per level. The trees and errors are
// those of one reader per level:
//   or             -> and { (.OR. | OR) and }
//   and            -> not { (.AND. | AND) not }
//   not            -> { .NOT. | ! | NOT } comparison
//   comparison     -> addition { op addition }, op one of == = != <> # < > <= >= $
//   addition       -> multiplication { (+ | -) multiplication }
//   multiplication -> power { (* | / | %) power }
// ":=" is no operator here, so assignment readers see it after the expression.
// An arithmetic operator directly followed by an assignment token is a
// compound assignment and ends the expression.
// NOTE: the keyword NOT negates like .NOT. and '!', so NOT(x) is a negation,
// not a call of a function named NOT.
Parser::BinaryOperator Parser::binaryOperatorHere() const {
    const Token& op = current();
    switch (op.type) {
        case TT::LOGICAL_OR: return {kOrLevel, kOr};
        case TT::LOGICAL_AND: return {kAndLevel, kAnd};
        case TT::KEYWORD:
            if (isKeyword(op, "OR")) return {kOrLevel, kOr};
            if (isKeyword(op, "AND")) return {kAndLevel, kAnd};
            return {};
        case TT::EQ: return {kComparisonLevel, "=="};
        case TT::ASSIGN:
            // At the top of a statement's own expression "=" is left for the
            // assignment reader (x = 1 assigns); everywhere else it compares.
            if (op.value != "=" || depth_ == assignEqDepth_) return {};
            return {kComparisonLevel, "=="};
        case TT::NE: return {kComparisonLevel, "!="};
        case TT::LT: return {kComparisonLevel, "<"};
        case TT::GT: return {kComparisonLevel, ">"};
        case TT::LE: return {kComparisonLevel, "<="};
        case TT::GE: return {kComparisonLevel, ">="};
        case TT::DOLLAR: return {kComparisonLevel, "$"};
        case TT::PLUS:
        case TT::MINUS:
            if (peek().type == TT::ASSIGN) return {};
            return {kAdditionLevel, op.type == TT::PLUS ? "+" : "-"};
        case TT::STAR:
        case TT::SLASH:
        case TT::PERCENT:
            if (peek().type == TT::ASSIGN) return {};
            return {kMultiplicationLevel, op.type == TT::STAR ? "*" : op.type == TT::SLASH ? "/" : "%"};
        default: return {};
    }
}

// The operators of level `lowest` and tighter, over the operands they join.
// A negation prefix is read where the not level is in reach; it takes a
// comparison (and everything tighter) as its operand.
ExprResult Parser::parseBinary(int lowest) {
    ast::Expression* left;
    if (lowest <= kNotLevel && (at(TT::LOGICAL_NOT) || isKeyword(current(), "NOT"))) {
        size_t first = pos_;
        while (at(TT::LOGICAL_NOT) || isKeyword(current(), "NOT")) advance();
        size_t count = pos_ - first;
        left = MORLAC_TRY(parseBinary(kComparisonLevel));
        for (size_t i = count; i-- > 0;) {
            auto* node = make<ast::UnaryOp>(tokenAt(first + i));
            node->op = kNot;
            node->operand = left;
            left = node;
        }
    } else {
        left = MORLAC_TRY(parsePower());
    }
    for (;;) {
        const BinaryOperator op = binaryOperatorHere();
        if (op.level < lowest) return left;  // no operator is level 0
        const Token& opToken = current();
        advance();
        ast::Expression* right = MORLAC_TRY(parseBinary(op.level + 1));
        left = makeBinary(opToken, op.text, left, right);
    }
}

// power -> unary [ (^ | **) power ]   (right-associative, read as a loop)
ExprResult Parser::parsePower() {
    ast::Expression* first = MORLAC_TRY(parseUnary());
    if (!at(TT::POWER)) return first;
    std::vector<ast::Expression*> operands{first};
    std::vector<const Token*> ops;
    while (at(TT::POWER)) {
        ops.push_back(&current());
        advance();
        operands.push_back(MORLAC_TRY(parseUnary()));
    }
    ast::Expression* result = operands.back();
    for (size_t i = ops.size(); i-- > 0;) result = makeBinary(*ops[i], "^", operands[i], result);
    return result;
}

// unary -> { - | + | ++ | -- } postfix
// The prefixes apply innermost first; '+' leaves no node.
ExprResult Parser::parseUnary() {
    size_t first = pos_;
    while (at(TT::MINUS) || at(TT::PLUS) || at(TT::INCREMENT) || at(TT::DECREMENT)) advance();
    size_t count = pos_ - first;
    if (count == 0) return parsePostfix();
    ast::Expression* operand = MORLAC_TRY(parsePostfix());
    for (size_t i = count; i-- > 0;) {
        const Token& op = tokenAt(first + i);
        if (op.type == TT::MINUS) {
            auto* node = make<ast::UnaryOp>(op);
            node->op = "-";
            node->operand = operand;
            operand = node;
        } else if (op.type != TT::PLUS) {
            operand = makeIncrement(op, operand, false);
        }
    }
    return operand;
}

// The work area before '->': a plain name or a string names it; anything
// computed (a parenthesised expression, a call, a member ...) is kept whole.
void Parser::setAlias(ast::Expression* expr, bool parenthesised, std::string_view& alias,
                      ast::Expression*& aliasExpr) {
    if (!parenthesised) {
        if (auto* ident = ast::as<ast::Ident>(expr)) {
            alias = ident->name;
            return;
        }
        if (auto* str = ast::as<ast::StringLit>(expr)) {
            alias = str->value;
            return;
        }
    }
    aliasExpr = expr;
}

// postfix -> primary { ++ | -- | ( args ) | [ index {, index} ] | : name [( args )] | -> arrow }
ExprResult Parser::parsePostfix() {
    // A parenthesised operand before '->' computes the alias; (cAlias)->X is
    // not the work area named cAlias.
    bool parenthesised = at(TT::LPAREN);
    ast::Expression* expr = MORLAC_TRY(parsePrimary());
    for (;; parenthesised = false) {
        const Token& t = current();
        switch (t.type) {
            case TT::INCREMENT:
            case TT::DECREMENT:
                if (!sameLine(t, previous())) return expr;
                advance();
                expr = makeIncrement(t, expr, true);
                break;
            case TT::LPAREN: {
                if (!sameLine(t, previous())) return expr;
                if (auto* ident = ast::as<ast::Ident>(expr)) {
                    advance();
                    auto* node = make<ast::NewExpr>(t);
                    node->className = ident->name;
                    node->args = MORLAC_TRY(parseArguments());
                    expr = node;
                } else if (auto* macro = ast::as<ast::MacroExp>(expr); macro && !macro->isCall) {
                    // &cFunc(1, 2): the macro names the function, the arguments stay.
                    advance();
                    macro->args = MORLAC_TRY(parseArguments());
                    macro->isCall = true;
                } else {
                    return expr;
                }
                break;
            }
            case TT::LBRACKET: {
                advance();
                // a[i, j] is a[i][j]: each index wraps the access so far.
                for (;;) {
                    auto* node = make<ast::ArrayAccess>(t);
                    node->array = expr;
                    node->index = MORLAC_TRY(parseAssignRHS());
                    expr = node;
                    if (!at(TT::COMMA)) break;
                    advance();
                }
                MORLAC_TRY(expect(TT::RBRACKET));
                break;
            }
            case TT::COLON: {
                advance();
                const Token& name = current();
                if (!isName(name))
                    return errorAt("expected property name after ':', got " + describe(name), name);
                advance();
                if (at(TT::LPAREN)) {
                    advance();
                    auto* node = make<ast::MethodCall>(t);
                    node->object = expr;
                    node->method = name.value;
                    node->args = MORLAC_TRY(parseArguments());
                    expr = node;
                } else {
                    auto* node = make<ast::PropertyAccess>(t);
                    node->object = expr;
                    node->property = name.value;
                    expr = node;
                }
                break;
            }
            case TT::ARROW:
                advance();
                expr = MORLAC_TRY(parseArrowTail(t, expr, parenthesised));
                break;
            default:
                return expr;
        }
    }
}

// After '->': ( list ) | & macro | name.
ExprResult Parser::parseArrowTail(const Token& arrow, ast::Expression* alias, bool parenthesised) {
    if (at(TT::LPAREN)) {
        advance();
        ast::ExpressionList items = MORLAC_TRY(parseItemList());
        MORLAC_TRY(expect(TT::RPAREN));
        auto* node = make<ast::AliasedExpr>(arrow);
        setAlias(alias, parenthesised, node->alias, node->aliasExpr);
        if (items.size() == 1) {
            node->expr = items.front();
        } else {
            auto* seq = make<ast::SeqExpr>(arrow);
            seq->exprs = std::move(items);
            node->expr = seq;
        }
        return node;
    }
    auto* node = make<ast::FieldAccess>(arrow);
    setAlias(alias, parenthesised, node->alias, node->aliasExpr);
    if (at(TT::AMPERSAND)) {
        advance();
        if (at(TT::LPAREN)) {
            advance();
            node->fieldMacro = MORLAC_TRY(parseExpression());
            MORLAC_TRY(expect(TT::RPAREN));
        } else {
            const Token* name = MORLAC_TRY(expect(TT::IDENT));
            auto* ident = make<ast::Ident>(*name);
            ident->name = name->value;
            node->fieldMacro = ident;
            if (at(TT::DOT)) advance();
        }
        return node;
    }
    const Token* field = MORLAC_TRY(expectName());
    node->field = field->value;
    return node;
}

// The items of a parenthesised list or an arrow list, after the '(' and up to
// (not including) the ')': an empty position before ',' or ')' is NIL.
ExprListResult Parser::parseItemList() {
    Gathering items(*this);
    for (;;) {
        if (at(TT::COMMA) || at(TT::RPAREN))
            items.add(make<ast::NilLit>(current()));
        else
            items.add(MORLAC_TRY(parseCodeBlockItem()));
        if (!at(TT::COMMA)) break;
        advance();
    }
    ast::ExpressionList list;
    items.appendTo(list);
    return list;
}

// primary -> NUMBER | STRING | TRUE | FALSE | NIL | name forms | keyword forms
//          | ( list ) | { brace literal } | :: name [( args )] | @ primary | & macro
ExprResult Parser::parsePrimary() {
    // NOTE: outside argument lists the by-reference mark has no meaning and is dropped.
    while (at(TT::AT)) advance();
    const Token& t = current();
    switch (t.type) {
        case TT::NUMBER: {
            advance();
            auto* node = make<ast::NumberLit>(t);
            node->value = numberValue(t.value);
            node->str = t.value;
            return node;
        }
        case TT::STRING: {
            advance();
            auto* node = make<ast::StringLit>(t);
            node->value = t.value;
            return node;
        }
        case TT::TRUE_:
        case TT::FALSE_: {
            advance();
            auto* node = make<ast::BoolLit>(t);
            node->value = t.type == TT::TRUE_;
            return node;
        }
        case TT::NIL:
            advance();
            return make<ast::NilLit>(t);
        case TT::IDENT: return parseNameForms();
        case TT::KEYWORD: return parseKeywordForms();
        case TT::LPAREN: {
            advance();
            if (at(TT::RPAREN)) {
                advance();
                return make<ast::NilLit>(t);
            }
            ast::ExpressionList items = MORLAC_TRY(parseItemList());
            MORLAC_TRY(expect(TT::RPAREN));
            if (items.size() == 1) return items.front();
            auto* seq = make<ast::SeqExpr>(t);
            seq->exprs = std::move(items);
            return seq;
        }
        case TT::LBRACE: return parseBraceLiteral();
        case TT::DOUBLE_COLON: {
            advance();
            const Token* name = MORLAC_TRY(expectName());
            if (at(TT::LPAREN)) {
                advance();
                auto* node = make<ast::SelfMethodCall>(t);
                node->method = name->value;
                node->args = MORLAC_TRY(parseArguments());
                return node;
            }
            auto* node = make<ast::SelfRef>(t);
            // ::Self is the receiving object itself, as Self is.
            if (!sameWord(*name, "SELF")) node->property = name->value;
            return node;
        }
        case TT::AMPERSAND: {
            advance();
            auto* node = make<ast::MacroExp>(t);
            if (at(TT::LPAREN)) {
                advance();
                node->expr = MORLAC_TRY(parseExpression());
                MORLAC_TRY(expect(TT::RPAREN));
            } else {
                const Token* name = MORLAC_TRY(expect(TT::IDENT));
                auto* ident = make<ast::Ident>(t);
                ident->name = name->value;
                node->expr = ident;
                if (at(TT::DOT)) advance();
            }
            return node;
        }
        default: return errorAt("unexpected token " + describe(t), t);
    }
}

// name -> IDENT { . name } [ ( args ) | & macro-part ]
ExprResult Parser::parseNameForms() {
    const Token& t = current();
    advance();
    std::string_view name = t.value;
    if (at(TT::DOT) && isName(peek())) {
        std::string joined(t.value);
        while (at(TT::DOT) && isName(peek())) {
            joined += '.';
            joined += peek().value;
            advance();
            advance();
        }
        name = intern(std::move(joined));
    }
    if (at(TT::LPAREN) && sameLine(current(), t)) {
        advance();
        auto* call = make<ast::CallExpr>(t);
        call->name = name;
        call->args = MORLAC_TRY(parseArguments());
        return call;
    }
    if (at(TT::AMPERSAND) && sameLine(current(), t) && name.find('.') == std::string_view::npos) {
        // Macro concatenation: cPre&cSuf is the text cPre followed by cSuf's value.
        const Token& amp = current();
        advance();
        ast::Expression* right = nullptr;
        if (at(TT::LPAREN)) {
            advance();
            right = MORLAC_TRY(parseExpression());
            MORLAC_TRY(expect(TT::RPAREN));
        } else {
            const Token* v = MORLAC_TRY(expect(TT::IDENT));
            auto* ident = make<ast::Ident>(*v);
            ident->name = v->value;
            right = ident;
            if (at(TT::DOT)) advance();
        }
        auto* prefix = make<ast::StringLit>(t);
        prefix->value = name;
        auto* macro = make<ast::MacroExp>(t);
        macro->expr = makeBinary(amp, "+", prefix, right);
        return macro;
    }
    auto* ident = make<ast::Ident>(t);
    ident->name = name;
    return ident;
}

// Keywords: SELF, NIL, IF( -> IIF, keyword( -> call, else a plain name.
ExprResult Parser::parseKeywordForms() {
    const Token& t = current();
    if (sameWord(t, "SELF")) {
        advance();
        return make<ast::SelfRef>(t);
    }
    if (sameWord(t, "NIL")) {
        advance();
        return make<ast::NilLit>(t);
    }
    if (peek().type == TT::LPAREN && (sameWord(t, "IF") || sameLine(peek(), t))) {
        advance();
        advance();
        auto* call = make<ast::CallExpr>(t);
        // NOTE: a keyword call keeps the name as written (so Date() reaches a
        // program's own Date); built-in look-up ignores case anyway.
        call->name = sameWord(t, "IF") ? std::string_view("IIF") : std::string_view(t.value);
        call->args = MORLAC_TRY(parseArguments());
        return call;
    }
    advance();
    auto* ident = make<ast::Ident>(t);
    ident->name = t.value;
    return ident;
}

// { |params| items } code block, { "key": value, ... } JSON object, { items } array.
ExprResult Parser::parseBraceLiteral() {
    const Token& open = current();
    advance();
    if (at(TT::PIPE)) {
        advance();
        auto* block = make<ast::CodeBlock>(open);
        if (at(TT::PIPE)) {
            advance();
        } else {
            while (!at(TT::PIPE) && !atEnd()) {
                const Token* param = MORLAC_TRY(expectName());
                block->params.push_back(param->value);
                if (at(TT::COMMA)) advance();
            }
            if (at(TT::PIPE)) advance();
        }
        if (at(TT::COMMA)) advance();
        ast::Expression* last = nullptr;
        while (!at(TT::RBRACE) && !atEnd()) {
            ast::Expression* item = MORLAC_TRY(parseCodeBlockItem());
            if (last != nullptr) {
                auto* stmt = make<ast::ExprStmt>(open);
                stmt->expr = last;
                block->body.push_back(stmt);
            }
            last = item;
            if (at(TT::COMMA)) advance();
        }
        MORLAC_TRY(expect(TT::RBRACE));
        block->expr = last;
        return block;
    }
    if (at(TT::STRING) && peek().type == TT::COLON) {
        auto* json = make<ast::JsonLit>(open);
        while (!at(TT::RBRACE) && !atEnd()) {
            const Token* key = MORLAC_TRY(expect(TT::STRING));
            MORLAC_TRY(expect(TT::COLON));
            ast::Expression* value = MORLAC_TRY(parseExpression());
            json->pairs.push_back({positionOf(*key), key->value, value});
            if (at(TT::COMMA)) advance();
        }
        MORLAC_TRY(expect(TT::RBRACE));
        return json;
    }
    auto* array = make<ast::ArrayLit>(open);
    Gathering elements(*this);
    while (!at(TT::RBRACE) && !atEnd()) {
        if (at(TT::COMMA))
            elements.add(make<ast::NilLit>(current()));
        else
            elements.add(MORLAC_TRY(parseCodeBlockItem()));
        if (at(TT::COMMA)) advance();
    }
    elements.appendTo(array->elements);
    MORLAC_TRY(expect(TT::RBRACE));
    return array;
}

// args -> { [@] ( NIL-gap | IDENT := expression | assignable ) [,] } )
// Called just after '('. Reaching EOF ends the list without error.
ExprListResult Parser::parseArguments() {
    Gathering args(*this);
    auto list = [&args] {
        ast::ExpressionList out;
        args.appendTo(out);
        return out;
    };
    for (;;) {
        if (at(TT::RPAREN)) {
            advance();
            return list();
        }
        if (atEnd()) return list();
        const Token* byRef = nullptr;
        if (at(TT::AT)) {
            byRef = &current();
            advance();
        }
        ast::Expression* arg = nullptr;
        if (at(TT::COMMA) || at(TT::RPAREN)) {
            arg = make<ast::NilLit>(current());
        } else if (at(TT::IDENT) && peek().type == TT::ASSIGN && peek().value == ":=") {
            // Named argument or inline assignment: the compiler decides by the
            // callee, so the target is recorded as well as the name.
            const Token& name = current();
            advance();
            advance();
            auto* named = make<ast::NamedParam>(name);
            named->name = name.value;
            auto* target = make<ast::Ident>(name);
            target->name = name.value;
            named->target = target;
            named->value = MORLAC_TRY(parseExpression());
            arg = named;
        } else {
            arg = MORLAC_TRY(parseAssignableExpr());
        }
        if (byRef != nullptr) {
            auto* ref = make<ast::ByRefArg>(*byRef);
            ref->operand = arg;
            arg = ref;
        }
        args.add(arg);
        if (at(TT::COMMA)) advance();
    }
}

// Builds the assignment of value to target, or of target OP value when a
// compound operator was written.
ast::Expression* Parser::makeAssignExpr(const Token& start, ast::Expression* target,
                                        std::string_view compoundOp, ast::Expression* value) {
    target = assignmentTarget(target);
    auto* assign = make<ast::AssignExpr>(start);
    assign->target = target;
    assign->value = compoundOp.empty() ? value : makeBinary(start, compoundOp, target, value);
    return assign;
}

ast::Expression* Parser::assignmentTarget(ast::Expression* target) {
    auto* aliased = ast::as<ast::AliasedExpr>(target);
    auto* name = aliased ? ast::as<ast::Ident>(aliased->expr) : nullptr;
    if (name == nullptr) return target;
    auto* field = make<ast::FieldAccess>(aliased->loc);
    field->alias = aliased->alias;
    field->aliasExpr = aliased->aliasExpr;
    field->field = name->name;
    return field;
}

// The compound operator at the current position (+ - * / directly followed by
// an assignment token), or empty.
std::string_view Parser::compoundOperatorHere() const {
    const Token& t = current();
    if (!isCompoundOperator(t.type) || peek().type != TT::ASSIGN) return {};
    switch (t.type) {
        case TT::PLUS: return "+";
        case TT::MINUS: return "-";
        case TT::STAR: return "*";
        default: return "/";
    }
}

// assignable -> expression [ := expression | op= expression ]
ExprResult Parser::parseAssignableExpr() { return parseAssignmentForm(false); }

// item -> expression [ := assign-rhs | op= expression ]
ExprResult Parser::parseCodeBlockItem() { return parseAssignmentForm(true); }

// expression [ := value | op= expression ], where the value after `:=` is one
// expression, or with chainedValue a right-associative assign-rhs.
ExprResult Parser::parseAssignmentForm(bool chainedValue) {
    const Token& start = current();
    ast::Expression* expr = MORLAC_TRY(parseExpression());
    if (at(TT::ASSIGN)) {
        advance();
        ast::Expression* value = nullptr;
        if (chainedValue) value = MORLAC_TRY(parseAssignRHS());
        else value = MORLAC_TRY(parseExpression());
        return makeAssignExpr(start, expr, {}, value);
    }
    if (std::string_view op = compoundOperatorHere(); !op.empty()) {
        advance();
        advance();
        ast::Expression* value = MORLAC_TRY(parseExpression());
        return makeAssignExpr(start, expr, op, value);
    }
    return expr;
}

// assign-rhs -> expression [ (:= | op=) assign-rhs ]
// Right-associative: a := b := 0 assigns to a the assignment of b. Read as a
// loop and folded from the right, so a long chain uses no stack.
ExprResult Parser::parseAssignRHS() {
    const Token* start = &current();
    ast::Expression* expr = MORLAC_TRY(parseExpression());
    if (!at(TT::ASSIGN) && compoundOperatorHere().empty()) return expr;
    struct Link {
        const Token* start;
        ast::Expression* target;
        std::string_view op;
    };
    std::vector<Link> chain;
    for (;;) {
        if (at(TT::ASSIGN)) {
            advance();
            chain.push_back({start, expr, {}});
        } else if (std::string_view op = compoundOperatorHere(); !op.empty()) {
            advance();
            advance();
            chain.push_back({start, expr, op});
        } else {
            break;
        }
        start = &current();
        expr = MORLAC_TRY(parseExpression());
    }
    for (size_t i = chain.size(); i-- > 0;)
        expr = makeAssignExpr(*chain[i].start, chain[i].target, chain[i].op, expr);
    return expr;
}

}  // namespace morlac::parser
