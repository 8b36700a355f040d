// Code generation of expressions, calls and code blocks. Every expression
// leaves exactly one value on the stack; every instruction carries the line
// of the node that produced it.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "compiler/compiler.h"
#include "support/unicode.h"

namespace morlac::compiler {

using support::Error;
using support::Result;
using support::Status;

namespace {

// Calls whose upper-cased name is one of these create an instance.
constexpr std::array<std::string_view, 18> kBuiltinClasses = {
    "ERRORCLASS", "JSONOBJECT", "JSONARRAY", "FWFORMVIEW", "FWFORMMODEL", "FWFORMBROWSE",
    "FWGRIDPROCESS", "FWMBROWSE", "LLM", "MCPSERVER", "WSRESTSERVER", "TMAILMESSAGE",
    "TENSOR", "VARIABLE", "SGD", "ADAM", "LINEAR", "EMBEDDING",
};

bool isBuiltinClass(std::string_view upper) {
    for (std::string_view name : kBuiltinClasses)
        if (name == upper) return true;
    return false;
}

bool isLogicOp(const ast::BinaryOp& op, std::string_view text) { return op.op == text; }
bool isLogicOp(const ast::BinaryOp& op) { return op.op == ".And." || op.op == ".Or."; }

// Expressions nest as deep as their source; the syntax tree is not bounded
// by the parser's depth (a + b + ... + z grows on its left), so recursion is
// bounded here. Long left-leaning chains of operators are walked in a loop
// and do not count against it.
constexpr int kMaxExpressionDepth = 20'000;

struct DepthGuard {
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

Error tooDeep(int64_t line) {
    return Error("expression nested too deeply: more than " + std::to_string(kMaxExpressionDepth) +
                 " levels (linha " + std::to_string(line) + ")");
}

// The opcode of a two-operand operator other than .And. and .Or.
std::optional<Opcode> binaryOpcode(std::string_view text) {
    if (text == "+") return Opcode::ADD;
    if (text == "-") return Opcode::SUB;
    if (text == "*") return Opcode::MUL;
    if (text == "/") return Opcode::DIV;
    if (text == "%") return Opcode::MOD;
    if (text == "^" || text == "**") return Opcode::POW;
    if (text == "==") return Opcode::EQ;
    if (text == "!=" || text == "<>") return Opcode::NEQ;
    if (text == "<") return Opcode::LT;
    if (text == ">") return Opcode::GT;
    if (text == "<=") return Opcode::LTE;
    if (text == ">=") return Opcode::GTE;
    if (text == "$") return Opcode::DOLLAR;
    return std::nullopt;
}

std::string lineText(int64_t line) { return std::to_string(line); }

// A value computed without running any call: a literal or a variable.
bool isPlainValue(const ast::Expression* expr) {
    if (expr == nullptr) return true;
    switch (expr->kind) {
        case ast::ExprKind::Number:
        case ast::ExprKind::String:
        case ast::ExprKind::Bool:
        case ast::ExprKind::Nil:
        case ast::ExprKind::Ident:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool Compiler::isMemvarAlias(const ast::FieldAccess& field) {
    return field.aliasExpr == nullptr && field.fieldMacro == nullptr && !field.field.empty() &&
           (support::equalsFold(field.alias, "M") || support::equalsFold(field.alias, "MEMVAR"));
}

// The work area of an alias form, made current until the form's
// DB_SELECT_AREA kAreaLeave:
//   DB_SELECT_AREA kAreaEnter "alias"          a written alias (SA1->...)
//   alias DB_SELECT_AREA kAreaEnter ""         a computed one ((cAlias)->...),
//                                              or the text of &cAlias->...
// Nothing, and false, for the current area (no alias, FIELD->, _FIELD->).
Result<bool> Compiler::emitEnterArea(std::string_view alias, const ast::Expression* aliasExpr, int64_t line) {
    if (aliasExpr == nullptr) {
        if (alias.empty() || support::equalsFold(alias, "FIELD") || support::equalsFold(alias, "_FIELD")) return false;
        emit(Opcode::DB_SELECT_AREA, kAreaEnter, 0, alias, line);
        return true;
    }
    const auto* macro = ast::as<ast::MacroExp>(aliasExpr);
    MORLAC_TRY(compileExpr(macro != nullptr && !macro->isCall ? macro->expr : aliasExpr));
    emit(Opcode::DB_SELECT_AREA, kAreaEnter, 0, {}, line);
    return true;
}

// A field read, or with store a write of the value on the stack:
//   M->name, MEMVAR->name     LOAD_DYN / STORE_DYN name
//   [enter the area] DB_FIELD_GET / DB_FIELD_PUT field [leave the area]
//   alias->&cName             [enter] "FIELD->" + cName, MACRO (form 2 to write) [leave]
Status Compiler::compileFieldAccess(const ast::FieldAccess& field, bool store, int64_t line) {
    if (isMemvarAlias(field)) {
        emit(store ? Opcode::STORE_DYN : Opcode::LOAD_DYN, 0, 0, field.field, line);
        return {};
    }
    const bool entered = MORLAC_TRY(emitEnterArea(field.alias, field.aliasExpr, line));
    if (field.fieldMacro) {
        emit(Opcode::STRING, stringConstant("FIELD->"), 0, {}, line);
        MORLAC_TRY(compileExpr(field.fieldMacro));
        emit(Opcode::ADD, line);
        emit(Opcode::MACRO, store ? 2 : 0, 0, {}, line);
    } else {
        emit(store ? Opcode::DB_FIELD_PUT : Opcode::DB_FIELD_GET, 0, 0, field.field, line);
    }
    if (entered) emit(Opcode::DB_SELECT_AREA, kAreaLeave, 0, {}, line);
    return {};
}

std::string Compiler::expressionTypeName(const ast::Expression& expr) {
    switch (expr.kind) {
        case ast::ExprKind::Number: return "*ast.NumberLit";
        case ast::ExprKind::String: return "*ast.StringLit";
        case ast::ExprKind::Bool: return "*ast.BoolLit";
        case ast::ExprKind::Nil: return "*ast.NilLit";
        case ast::ExprKind::Ident: return "*ast.Ident";
        case ast::ExprKind::Binary: return "*ast.BinaryOp";
        case ast::ExprKind::Unary: return "*ast.UnaryOp";
        case ast::ExprKind::Assign: return "*ast.AssignExpr";
        case ast::ExprKind::Seq: return "*ast.SeqExpr";
        case ast::ExprKind::Call: return "*ast.CallExpr";
        case ast::ExprKind::MethodCall: return "*ast.MethodCall";
        case ast::ExprKind::PropertyAccess: return "*ast.PropertyAccess";
        case ast::ExprKind::SelfRef: return "*ast.SelfRef";
        case ast::ExprKind::SelfMethodCall: return "*ast.SelfMethodCall";
        case ast::ExprKind::FieldAccess: return "*ast.FieldAccess";
        case ast::ExprKind::AliasedExpr: return "*ast.AliasedExpr";
        case ast::ExprKind::ArrayLit: return "*ast.ArrayLit";
        case ast::ExprKind::ArrayAccess: return "*ast.ArrayAccess";
        case ast::ExprKind::CodeBlock: return "*ast.CodeBlock";
        case ast::ExprKind::New: return "*ast.NewExpr";
        case ast::ExprKind::Macro: return "*ast.MacroExp";
        case ast::ExprKind::Default: return "*ast.DefaultExpr";
        case ast::ExprKind::NamedParam: return "*ast.NamedParam";
        case ast::ExprKind::Json: return "*ast.JsonLit";
        case ast::ExprKind::ByRef: return "*ast.ByRefArg";
        default: return "*ast.Expression";
    }
}

Status Compiler::compileExpr(const ast::Expression* expr) {
    if (expr == nullptr) {
        emit(Opcode::NIL, 0);
        return {};
    }
    DepthGuard guard(exprDepth_);
    if (exprDepth_ > kMaxExpressionDepth) return tooDeep(expr->loc.line);
    const int64_t line = expr->loc.line;
    switch (expr->kind) {
        case ast::ExprKind::Number:
            emit(Opcode::NUMBER, numberConstant(static_cast<const ast::NumberLit&>(*expr).value), 0, {}, line);
            return {};
        case ast::ExprKind::String:
            emit(Opcode::STRING, stringConstant(static_cast<const ast::StringLit&>(*expr).value), 0, {}, line);
            return {};
        case ast::ExprKind::Bool:
            emit(static_cast<const ast::BoolLit&>(*expr).value ? Opcode::TRUE : Opcode::FALSE, line);
            return {};
        case ast::ExprKind::Nil:
            emit(Opcode::NIL, line);
            return {};
        case ast::ExprKind::Ident:
            return emitLoadName(static_cast<const ast::Ident&>(*expr).name, line);
        case ast::ExprKind::SelfRef: {
            const auto& self = static_cast<const ast::SelfRef&>(*expr);
            emitSelf(line);
            if (!self.property.empty()) emit(Opcode::GET_PROP, 0, 0, self.property, line);
            return {};
        }
        case ast::ExprKind::PropertyAccess: {
            const auto& access = static_cast<const ast::PropertyAccess&>(*expr);
            MORLAC_TRY(compileExpr(access.object));
            emit(Opcode::GET_PROP, 0, 0, access.property, line);
            return {};
        }
        case ast::ExprKind::ArrayAccess: {
            const auto& access = static_cast<const ast::ArrayAccess&>(*expr);
            MORLAC_TRY(compileExpr(access.array));
            MORLAC_TRY(compileExpr(access.index));
            emit(Opcode::ARRAY_GET, line);
            return {};
        }
        case ast::ExprKind::FieldAccess:
            return compileFieldAccess(static_cast<const ast::FieldAccess&>(*expr), false, line);
        case ast::ExprKind::AliasedExpr: {
            // [enter the area] expr [leave the area]
            const auto& aliased = static_cast<const ast::AliasedExpr&>(*expr);
            const bool entered = MORLAC_TRY(emitEnterArea(aliased.alias, aliased.aliasExpr, line));
            MORLAC_TRY(compileExpr(aliased.expr));
            if (entered) emit(Opcode::DB_SELECT_AREA, kAreaLeave, 0, {}, line);
            return {};
        }
        case ast::ExprKind::ArrayLit: {
            const auto& array = static_cast<const ast::ArrayLit&>(*expr);
            MORLAC_TRY(checkStackCount(array.elements.size(), "array elements", line));
            for (const ast::Expression* element : array.elements) MORLAC_TRY(compileExpr(element));
            emit(Opcode::NEW_ARRAY, int64_t(array.elements.size()), 0, {}, line);
            return {};
        }
        case ast::ExprKind::Json: {
            // Per pair: STRING key, value; then NEW_OBJECT pairs "json".
            const auto& json = static_cast<const ast::JsonLit&>(*expr);
            MORLAC_TRY(checkStackCount(json.pairs.size() * 2, "JSON pairs", line));
            for (const ast::JsonPair& pair : json.pairs) {
                emit(Opcode::STRING, stringConstant(pair.key), 0, {}, pair.loc.line);
                MORLAC_TRY(compileExpr(pair.value));
            }
            emit(Opcode::NEW_OBJECT, int64_t(json.pairs.size()), 0, "json", line);
            return {};
        }
        case ast::ExprKind::Binary: return compileBinaryOp(static_cast<const ast::BinaryOp&>(*expr));
        case ast::ExprKind::Unary: return compileUnaryOp(static_cast<const ast::UnaryOp&>(*expr));
        case ast::ExprKind::Assign: {
            // value DUP store: the copy is the expression's value.
            const auto& assign = static_cast<const ast::AssignExpr&>(*expr);
            if (assign.postfix) return compilePostfixStep(assign);
            MORLAC_TRY(compileExpr(assign.value));
            emit(Opcode::DUP, line);
            return compileStoreTarget(assign.target, line);
        }
        case ast::ExprKind::NamedParam: {
            // Outside the arguments of a program function or method, name := value
            // is an inline assignment whose value is passed on.
            const auto& named = static_cast<const ast::NamedParam&>(*expr);
            MORLAC_TRY(compileExpr(named.value));
            emit(Opcode::DUP, line);
            return emitStoreName(named.name, line);
        }
        case ast::ExprKind::Seq: {
            const auto& seq = static_cast<const ast::SeqExpr&>(*expr);
            if (seq.exprs.empty()) {
                emit(Opcode::NIL, line);
                return {};
            }
            for (size_t i = 0; i < seq.exprs.size(); ++i) {
                if (i > 0) emit(Opcode::POP, line);
                MORLAC_TRY(compileExpr(seq.exprs[i]));
            }
            return {};
        }
        case ast::ExprKind::Default:
            // A DEFAULT item leaves nothing; where a value is wanted it is Nil.
            MORLAC_TRY(compileDefault(static_cast<const ast::DefaultExpr&>(*expr)));
            emit(Opcode::NIL, line);
            return {};
        case ast::ExprKind::Call: return compileCallExpr(static_cast<const ast::CallExpr&>(*expr));
        case ast::ExprKind::MethodCall: return compileMethodCall(static_cast<const ast::MethodCall&>(*expr));
        case ast::ExprKind::SelfMethodCall: {
            // Self args CALL_METHOD n, method
            const auto& call = static_cast<const ast::SelfMethodCall&>(*expr);
            emitSelf(line);
            MORLAC_TRY(compileArgs(call.args));
            emit(Opcode::CALL_METHOD, 0, int64_t(call.args.size()), call.method, line);
            return {};
        }
        case ast::ExprKind::New: {
            // args NEW_INSTANCE n, class
            const auto& create = static_cast<const ast::NewExpr&>(*expr);
            MORLAC_TRY(compileValueArgs(create.args, line));
            emit(Opcode::NEW_INSTANCE, 0, int64_t(create.args.size()), create.className, line);
            return {};
        }
        case ast::ExprKind::Macro: {
            // text MACRO. The call form &f(args) pushes the arguments first and
            // marks MACRO with Arg 1 and the argument count in Arg2.
            const auto& macro = static_cast<const ast::MacroExp&>(*expr);
            if (macro.isCall) MORLAC_TRY(compileValueArgs(macro.args, line, 0));
            MORLAC_TRY(compileExpr(macro.expr));
            if (macro.isCall)
                emit(Opcode::MACRO, 1, int64_t(macro.args.size()), {}, line);
            else
                emit(Opcode::MACRO, line);
            return {};
        }
        case ast::ExprKind::CodeBlock: return compileCodeBlock(static_cast<const ast::CodeBlock&>(*expr));
        case ast::ExprKind::ByRef:
            // Where no reference can be passed (an instance's creation),
            // @x passes x's value.
            return compileExpr(static_cast<const ast::ByRefArg&>(*expr).operand);
        default:
            break;
    }
    return Error("unsupported expression type: " + expressionTypeName(*expr) + " (linha " + lineText(line) + ")");
}

// left right OP. .And. and .Or. are compiled as jumps instead (compileCondition)
// and give .T. or .F.:
//   cond JUMP_IF_FALSE F; TRUE; JUMP End; F: FALSE; End:
Status Compiler::compileBinaryOp(const ast::BinaryOp& expr) {
    const int64_t line = expr.loc.line;
    if (isLogicOp(expr, ".And.") || isLogicOp(expr, ".Or.")) {
        std::vector<size_t> falses;
        MORLAC_TRY(compileCondition(&expr, false, falses, line));
        emit(Opcode::TRUE, line);
        const size_t end = emitJump(Opcode::JUMP, line);
        for (size_t jump : falses) patchJump(jump);
        emit(Opcode::FALSE, line);
        patchJump(end);
        return {};
    }
    // left right OP, for the whole left-leaning chain a + b - c ... at once:
    // the leftmost operand, then each right operand and its operator. The
    // chain sits on a stack the nested chains share (one allocation for all).
    ScratchMark spine(nodeScratch_);
    const ast::Expression* leftmost = &expr;
    while (const auto* binary = ast::as<ast::BinaryOp>(leftmost)) {
        if (isLogicOp(*binary)) break;
        nodeScratch_.push_back(binary);
        leftmost = binary->left;
    }
    MORLAC_TRY(compileExpr(leftmost));
    for (size_t i = nodeScratch_.size(); i-- > spine.mark;) {
        const auto* link = static_cast<const ast::BinaryOp*>(nodeScratch_[i]);
        const std::optional<Opcode> op = binaryOpcode(link->op);
        if (!op) return Error("unknown operator: " + std::string(link->op));
        MORLAC_TRY(compileExpr(link->right));
        emit(*op, link->loc.line);
    }
    return {};
}

// x++ / x-- as a value: the target before the step.
//   a variable:  LOAD x; LOAD x; NUMBER 1; ADD|SUB; STORE x
//   any other:   target; DUP; NUMBER 1; ADD|SUB; store into target
// A variable is read once more instead of copied, so the step keeps the
// form that `x++` alone compiles to (a fused Increment). The statement `x++`
// does not come here: its value is dropped (compileStatement).
Status Compiler::compilePostfixStep(const ast::AssignExpr& step) {
    const int64_t line = step.loc.line;
    const auto& sum = static_cast<const ast::BinaryOp&>(*step.value);
    if (const auto* variable = ast::as<ast::Ident>(step.target)) {
        MORLAC_TRY(emitLoadName(variable->name, line));
        MORLAC_TRY(compileExpr(step.value));
        return compileStoreTarget(step.target, line);
    }
    MORLAC_TRY(compileExpr(step.target));
    emit(Opcode::DUP, line);
    MORLAC_TRY(compileExpr(sum.right));
    emit(*binaryOpcode(sum.op), line);
    return compileStoreTarget(step.target, line);
}

std::optional<double> Compiler::literalNumber(const ast::Expression* expr) {
    if (const auto* number = ast::as<ast::NumberLit>(expr)) return number->value;
    const auto* negated = ast::as<ast::UnaryOp>(expr);
    if (negated == nullptr || negated->op != "-") return std::nullopt;
    // -0 and a NaN stay a negation, worked out when the code runs.
    const auto* number = ast::as<ast::NumberLit>(negated->operand);
    if (number == nullptr || number->value == 0 || number->value != number->value) return std::nullopt;
    return -number->value;
}

// operand NEG | NOT. A negative number literal becomes one constant.
Status Compiler::compileUnaryOp(const ast::UnaryOp& expr) {
    const int64_t line = expr.loc.line;
    if (expr.op == "-") {
        if (const std::optional<double> value = literalNumber(&expr)) {
            emit(Opcode::NUMBER, numberConstant(*value), 0, {}, line);
            return {};
        }
        MORLAC_TRY(compileExpr(expr.operand));
        emit(Opcode::NEG, line);
        return {};
    }
    if (expr.op == "!" || expr.op == ".Not.") {
        MORLAC_TRY(compileExpr(expr.operand));
        emit(Opcode::NOT, line);
        return {};
    }
    return Error("unknown unary operator: " + std::string(expr.op));
}

// Emits code that jumps when the truth of expr equals jumpWhen and falls
// through otherwise; the jumps go into jumps, for the caller to patch.
// .And. and .Or. short-circuit: the right operand runs only when the left
// one has not settled the result. .Not. swaps the sense; a constant .T.,
// .F. or NIL needs no test at all.
Status Compiler::compileCondition(const ast::Expression* expr, bool jumpWhen, std::vector<size_t>& jumps,
                                  int64_t line) {
    if (expr == nullptr || ast::as<ast::NilLit>(expr) != nullptr) {
        if (!jumpWhen) jumps.push_back(emitJump(Opcode::JUMP, line));
        return {};
    }
    DepthGuard guard(exprDepth_);
    if (exprDepth_ > kMaxExpressionDepth) return tooDeep(expr->loc.line);
    if (const auto* binary = ast::as<ast::BinaryOp>(expr); binary && isLogicOp(*binary)) {
        // The operands of a chain a .And. b .And. c, in order, on the stack
        // the nested chains share.
        ScratchMark operands(nodeScratch_);
        const ast::BinaryOp* link = binary;
        while (true) {
            nodeScratch_.push_back(link->right);
            const auto* left = ast::as<ast::BinaryOp>(link->left);
            if (left == nullptr || left->op != binary->op) break;
            link = left;
        }
        nodeScratch_.push_back(link->left);
        std::reverse(nodeScratch_.begin() + std::ptrdiff_t(operands.mark), nodeScratch_.end());
        const size_t last = nodeScratch_.size() - 1;
        auto operand = [&](size_t i) { return static_cast<const ast::Expression*>(nodeScratch_[i]); };
        const int64_t opLine = binary->loc.line;
        // .And. settles on a false operand, .Or. on a true one.
        const bool settles = !isLogicOp(*binary, ".And.");
        if (jumpWhen == settles) {
            for (size_t i = operands.mark; i <= last; ++i)
                MORLAC_TRY(compileCondition(operand(i), settles, jumps, opLine));
            return {};
        }
        std::vector<size_t> fallThrough;
        for (size_t i = operands.mark; i < last; ++i)
            MORLAC_TRY(compileCondition(operand(i), settles, fallThrough, opLine));
        MORLAC_TRY(compileCondition(operand(last), jumpWhen, jumps, opLine));
        for (size_t jump : fallThrough) patchJump(jump);
        return {};
    }
    if (const auto* unary = ast::as<ast::UnaryOp>(expr); unary && (unary->op == ".Not." || unary->op == "!"))
        return compileCondition(unary->operand, !jumpWhen, jumps, unary->loc.line);
    if (const auto* boolean = ast::as<ast::BoolLit>(expr)) {
        if (boolean->value == jumpWhen) jumps.push_back(emitJump(Opcode::JUMP, line));
        return {};
    }
    MORLAC_TRY(compileExpr(expr));
    jumps.push_back(emitJump(jumpWhen ? Opcode::JUMP_IF_TRUE : Opcode::JUMP_IF_FALSE, line));
    return {};
}

// The callee decides what a call becomes, tried in this order:
//   IIF / IF with three arguments   cond JUMP_IF_FALSE Else; a JUMP End; Else: b End:
//   a class of the program          args NEW_INSTANCE n, name
//   a built-in class                args NEW_INSTANCE n, name
//   EVAL                            block args EVAL_CODEBLOCK n-1
//   a function of the program       args CALL_FUNC n, name
//   in a macro text, a class or a function of the program it runs in, as
//   for the program's own (MacroHost)
//   BREAK                           value THROW "break"; NIL
//   anything else                   args CALL_NATIVE n, name
// A name that matches a program function only without regard to letter
// case (or as U_name) reaches it under its declared name: the language is
// case-insensitive and programs rely on it; exact names win.
Status Compiler::compileCallExpr(const ast::CallExpr& call) {
    const int64_t line = call.loc.line;
    const std::string upper = support::upperCase(call.name);
    const size_t argc = call.args.size();

    if ((upper == "IIF" || upper == "IF") && argc == 3) {
        std::vector<size_t> otherwise;
        MORLAC_TRY(compileCondition(call.args[0], false, otherwise, line));
        MORLAC_TRY(compileExpr(call.args[1]));
        const size_t end = emitJump(Opcode::JUMP, line);
        for (size_t jump : otherwise) patchJump(jump);
        MORLAC_TRY(compileExpr(call.args[2]));
        patchJump(end);
        return {};
    }

    std::string_view className;
    if ((!bc_.classes.empty() && bc_.classes.count(std::string(call.name)) != 0) || isBuiltinClass(upper) ||
        (host_ && host_->isClass(call.name)))
        className = call.name;
    if (!className.empty()) {
        MORLAC_TRY(compileValueArgs(call.args, line));
        emit(Opcode::NEW_INSTANCE, 0, int64_t(argc), className, line);
        return {};
    }

    if (upper == "EVAL") {
        // NOTE: EVAL() without any argument evaluates Nil, which is no block
        // and gives Nil, instead of a negative argument count.
        if (argc == 0) emit(Opcode::NIL, line);
        // The block is evaluated, not assigned: @ before it passes its value.
        MORLAC_TRY(compileValueArgs(call.args, line, 1));
        emit(Opcode::EVAL_CODEBLOCK, 0, argc == 0 ? 0 : int64_t(argc) - 1, {}, line);
        return {};
    }

    std::string_view function;
    if (functionKeys_.contains(call.name)) function = call.name;
    else if (const std::string* declared = findFolded(upper)) function = *declared;
    else if (const FunctionInfo* hosted = host_ ? host_->function(call.name) : nullptr) function = hosted->name;
    if (!function.empty()) {
        MORLAC_TRY(compileArgs(call.args));
        emit(Opcode::CALL_FUNC, 0, int64_t(argc), function, line);
        return {};
    }

    if (upper == "BREAK") {
        // BREAK(value) is the BREAK statement as an expression (the way out
        // of an error block): the first argument's value goes to the
        // enclosing RECOVER. The NIL after it, never reached, stands for the
        // call's value.
        if (argc == 0) emit(Opcode::NIL, line);
        for (size_t i = 0; i < argc; ++i) {
            MORLAC_TRY(compileExpr(call.args[i]));
            if (i > 0) emit(Opcode::POP, line);
        }
        emit(Opcode::THROW, 0, 0, "break", line);
        emit(Opcode::NIL, line);
        return {};
    }

    if (upper == "DBUSEAREA" && argc >= 3) {
        // TCGENQRY written as the table argument stands for the text of its
        // query: DBUSEAREA opens the query's rows as a work area. Anywhere
        // else TCGENQRY answers the rows as an array. Neither takes a
        // reference.
        const auto* query = ast::as<ast::CallExpr>(call.args[2]);
        if (query != nullptr && support::equalsFold(query->name, "TCGENQRY") &&
            !functionKeys_.contains(query->name) && findFolded("TCGENQRY") == nullptr &&
            !(host_ && host_->function(query->name))) {
            MORLAC_TRY(checkStackCount(argc, "arguments", line));
            for (size_t i = 0; i < argc; ++i) {
                const ast::Expression* arg = call.args[i];
                emit(Opcode::NAMED_ARG, 0, 0, {}, arg != nullptr ? arg->loc.line : line);
                if (i != 2) {
                    MORLAC_TRY(compileArgument(arg, false));
                    continue;
                }
                MORLAC_TRY(compileValueArgs(query->args, line, kByValue));
                emit(Opcode::CALL_NATIVE, 0, int64_t(query->args.size()), "__QUERYTEXT", line);
            }
            emit(Opcode::CALL_NATIVE, 0, int64_t(argc), call.name, line);
            return {};
        }
    }

    const bool references = MORLAC_TRY(compileValueArgs(call.args, line, 0));
    emit(Opcode::CALL_NATIVE, references ? kPassesReferences : 0, int64_t(argc), call.name, line);
    return {};
}

// The program function whose upper-cased name is upper, or, for a name
// written U_name, whose upper-cased name is name (a USER FUNCTION called the
// platform's way), under its declared key; null when there is none. Hidden
// code-block functions and methods are not callable by name.
const std::string* Compiler::findFolded(const std::string& upper) {
    if (!foldedBuilt_) {
        foldedBuilt_ = true;
        for (const auto& [key, info] : bc_.functions) {
            if (key.find("::") != std::string::npos || key.rfind("__codeblock_", 0) == 0) continue;
            foldedFunctions_.emplace(support::upperCase(key), &key);  // the first key in byte order wins
        }
    }
    auto it = foldedFunctions_.find(upper);
    if (it == foldedFunctions_.end() && upper.size() > 2 && upper.compare(0, 2, "U_") == 0)
        it = foldedFunctions_.find(std::string_view(upper).substr(2));
    return it == foldedFunctions_.end() ? nullptr : it->second;
}

// Arguments of a call of a program function or method: each value in
// order, announced by NAMED_ARG with the parameter name when it is named
// (name := value) and with an empty name when it is positional. The machine
// ties a name to the stack height at NAMED_ARG (where the value lands), and
// every call forgets the names at or above its own arguments. So a named
// value that may run a call of its own is computed first and parked in a
// hidden variable while NAMED_ARG runs:
//   F(b := G())  ->  CALL_FUNC G; STORE " named argument"; NAMED_ARG b;
//                    LOAD " named argument"; CALL_FUNC F
// and the name survives the calls made inside its own value. The empty
// announcements do nothing at run time; linking drops them.
Status Compiler::compileArgs(const ast::ExpressionList& args) {
    int64_t line = 0;
    for (const ast::Expression* arg : args) {
        if (arg != nullptr) line = arg->loc.line;
        const auto* param = ast::as<ast::NamedParam>(arg);
        if (param == nullptr) {
            emit(Opcode::NAMED_ARG, 0, 0, {}, line);
            MORLAC_TRY(compileArgument(arg, true));
            continue;
        }
        if (isPlainValue(param->value)) {
            emit(Opcode::NAMED_ARG, 0, 0, param->name, line);
            MORLAC_TRY(compileExpr(param->value));
            continue;
        }
        MORLAC_TRY(compileExpr(param->value));
        constexpr std::string_view kParked = " named argument";
        const int64_t slot = MORLAC_TRY(addLocal(kParked, line));
        emitSlot(true, slot, kParked, line);
        emit(Opcode::NAMED_ARG, 0, 0, param->name, line);
        emitSlot(false, slot, kParked, line);
    }
    return checkStackCount(args.size(), "arguments", line);
}

// Arguments of built-ins, EVAL, macros and instance creation, which take
// them by position: each value in order, announced by NAMED_ARG with an
// empty name. NOTE: name := value there is an inline assignment whose value
// is passed, so it too is announced as positional. From position
// referencesFrom on, @name passes the variable (compileArgument); the answer
// tells whether any did.
Result<bool> Compiler::compileValueArgs(const ast::ExpressionList& args, int64_t line, size_t referencesFrom) {
    MORLAC_TRY(checkStackCount(args.size(), "arguments", line));
    bool passed = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const ast::Expression* arg = args[i];
        emit(Opcode::NAMED_ARG, 0, 0, {}, arg != nullptr ? arg->loc.line : line);
        passed = MORLAC_TRY(compileArgument(arg, i >= referencesFrom)) || passed;
    }
    return passed;
}

// One argument. With references, @name of a variable passes the variable
// itself:
//   LOCAL or top-level variable     REF_LOCAL slot
//   captured by the block           REF_UPVAL index
//   PRIVATE, PUBLIC or STATIC       LOAD_DYN name; REF_DYN name
// Anything else, @ of an element, a property, a field or a call included, is
// passed by value. True when a reference was pushed.
Result<bool> Compiler::compileArgument(const ast::Expression* arg, bool references) {
    const auto* ref = references ? ast::as<ast::ByRefArg>(arg) : nullptr;
    if (ref == nullptr) {
        MORLAC_TRY(compileExpr(arg));
        return false;
    }
    const int64_t line = ref->loc.line;
    std::string_view dynamic;
    if (const auto* name = ast::as<ast::Ident>(ref->operand)) {
        const VarRef var = MORLAC_TRY(lookupName(name->name, line));
        switch (var.kind) {
            case VarRef::Kind::Local:
            case VarRef::Kind::Global: emit(Opcode::REF_LOCAL, var.index, 0, var.name, line); return true;
            case VarRef::Kind::Upval: emit(Opcode::REF_UPVAL, var.index, 0, var.name, line); return true;
            case VarRef::Kind::Dynamic: dynamic = var.name; break;
        }
    } else if (const auto* field = ast::as<ast::FieldAccess>(ref->operand); field && isMemvarAlias(*field)) {
        dynamic = field->field;
    } else {
        MORLAC_TRY(compileExpr(ref->operand));
        return false;
    }
    emit(Opcode::LOAD_DYN, 0, 0, dynamic, line);
    emit(Opcode::REF_DYN, 0, 0, dynamic, line);
    return true;
}

// object args CALL_METHOD n, method
// In a method of class C (or a block written in one), _Super:method(args):
//   Self args CALL_SUPER n, "C:method"
Status Compiler::compileMethodCall(const ast::MethodCall& call) {
    const auto* name = ast::as<ast::Ident>(call.object);
    if (name && support::equalsFold(name->name, "_Super")) {
        const FuncContext* method = current_;
        while (method && method->isBlock) method = method->parent;
        if (method && !method->className.empty()) {
            emitSelf(call.loc.line);
            MORLAC_TRY(compileArgs(call.args));
            emit(Opcode::CALL_SUPER, 0, int64_t(call.args.size()),
                 std::string(method->className) + ":" + std::string(call.method), call.loc.line);
            return {};
        }
    }
    MORLAC_TRY(compileExpr(call.object));
    MORLAC_TRY(compileArgs(call.args));
    emit(Opcode::CALL_METHOD, 0, int64_t(call.args.size()), call.method, call.loc.line);
    return {};
}

// More values than the operand stack holds can never be taken from it.
Status Compiler::checkStackCount(size_t count, std::string_view what, int64_t line) {
    if (count <= size_t(kMaxStackValues)) return {};
    return Error("too many " + std::string(what) + ": " + std::to_string(count) + " (at most " +
                 std::to_string(kMaxStackValues) + ") (linha " + lineText(line) + ")");
}

// {|p1, ..., pn| e1, ..., ek}
//   JUMP Over
//   Body: e1 POP ... ek RETURN_VALUE      (RETURN for an empty block)
//   Over: [LOAD_SELF STORE_LOCAL 0]       (a block of a method that uses Self)
//         NEW_CODEBLOCK n, "__codeblock_<counter>"
// The body is a hidden function: slot 0 holds the block, the parameters
// follow. Names of enclosing functions and blocks are captured (upvals).
Status Compiler::compileCodeBlock(const ast::CodeBlock& block) {
    const int64_t line = block.loc.line;
    const int64_t params = int64_t(block.params.size());
    if (params + 1 > kMaxSlots)
        return Error("too many code-block parameters (linha " + lineText(line) + ")");
    std::string name = "__codeblock_" + std::to_string(blockCounter_++);
    const size_t over = emitJump(Opcode::JUMP, line);

    FuncContext context;
    context.name = name;
    context.parent = current_;
    context.isBlock = true;
    auto info = std::make_shared<FunctionInfo>();
    info->name = name;
    info->numParams = params + 1;
    info->offset = int64_t(here());
    const bool keepNames = goal_ == CompileGoal::Program;
    if (keepNames) {
        info->paramNames.reserve(size_t(params) + 1);
        info->paramNames.emplace_back("self");
    }
    for (int64_t i = 0; i < params; ++i) {
        // A repeated parameter name keeps its last slot; every parameter
        // still has a slot of its own, so the frame holds them all.
        context.locals.insert_or_assign(std::string(block.params[size_t(i)]), i + 1);
        if (keepNames) info->paramNames.emplace_back(block.params[size_t(i)]);
    }
    context.nextLocal = params + 1;

    // Loops and handlers of the enclosing code are not reachable from the block.
    FuncContext* outer = current_;
    std::vector<LoopContext> outerLoops = std::move(loops_);
    std::vector<TryScope> outerTries = std::move(tries_);
    loops_.clear();
    tries_.clear();
    current_ = &context;
    Status status = compileStatements(block.body);
    if (status.ok()) {
        if (block.expr != nullptr) {
            status = compileExpr(block.expr);
            if (status.ok()) emit(Opcode::RETURN_VALUE, line);
        } else {
            emit(Opcode::RETURN, line);
        }
    }
    current_ = outer;
    loops_ = std::move(outerLoops);
    tries_ = std::move(outerTries);
    MORLAC_TRY(std::move(status));

    // A method keeps its receiver as its frame's Self, not in slot 0: a
    // block that captures slot 0 (for Self) finds the receiver put there.
    const bool takesSelf = outer && !outer->isBlock && outer->locals.contains("self") &&
                           std::any_of(context.upvalDescs.begin(), context.upvalDescs.end(), [](const UpvalDesc& u) {
                               return u.kind == UpvalDesc::FromSlot && u.index == 0;
                           });
    info->numLocals = context.nextLocal;
    info->upvals = std::move(context.upvalDescs);
    addFunction(name, std::move(info));
    patchJump(over);
    if (takesSelf) {
        emit(Opcode::LOAD_SELF, line);
        emit(Opcode::STORE_LOCAL, 0, 0, "self", line);
    }
    emit(Opcode::NEW_CODEBLOCK, 0, params, name, line);
    return {};
}

}  // namespace morlac::compiler
