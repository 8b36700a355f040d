// Code generation of statements and control flow: declarations, stores,
// IF / FOR / WHILE / DO CASE with EXIT and LOOP, RETURN, THROW and BREAK,
// TRY / CATCH / FINALLY, BEGIN SEQUENCE / RECOVER and DEFAULT.
//
// Jumps are emitted with target 0 and patched once the target is known.
// Every instruction a statement emits itself carries the statement's line
// (an ELSEIF or CASE clause's own line inside that clause).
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

// FINALLY bodies are copied to every EXIT, LOOP and RETURN that leaves their
// TRY. A FINALLY that itself leaves through such a statement copies the outer
// ones again, so the copies nest; past this depth the program is refused
// rather than grown without bound.
constexpr int kMaxFinallyNesting = 8;
// Copies made while the code is already this long are refused as well, so
// many exits in nested FINALLY statements cannot multiply the code either.
constexpr size_t kMaxCodeForFinallyCopies = size_t(1) << 22;

std::string statementTypeName(const ast::Statement& statement) {
    switch (statement.kind) {
        case ast::StmtKind::Program: return "*ast.Program";
        case ast::StmtKind::Function: return "*ast.FunctionDecl";
        case ast::StmtKind::Class: return "*ast.ClassDecl";
        case ast::StmtKind::MethodImpl: return "*ast.MethodImpl";
        case ast::StmtKind::VarDecl: return "*ast.VarDecl";
        case ast::StmtKind::VarDeclGroup: return "*ast.VarDeclGroup";
        case ast::StmtKind::DefaultGroup: return "*ast.DefaultGroup";
        case ast::StmtKind::Assign: return "*ast.AssignStmt";
        case ast::StmtKind::If: return "*ast.IfStmt";
        case ast::StmtKind::For: return "*ast.ForStmt";
        case ast::StmtKind::While: return "*ast.WhileStmt";
        case ast::StmtKind::DoCase: return "*ast.DoCaseStmt";
        case ast::StmtKind::Return: return "*ast.ReturnStmt";
        case ast::StmtKind::Exit: return "*ast.ExitStmt";
        case ast::StmtKind::Loop: return "*ast.LoopStmt";
        case ast::StmtKind::Break: return "*ast.BreakStmt";
        case ast::StmtKind::BeginSequence: return "*ast.BeginSequenceStmt";
        case ast::StmtKind::TryCatch: return "*ast.TryCatchStmt";
        case ast::StmtKind::Throw: return "*ast.ThrowStmt";
        case ast::StmtKind::ExprStmt: return "*ast.ExprStmt";
        case ast::StmtKind::Interface: return "*ast.InterfaceDecl";
        default: return "*ast.Statement";
    }
}

}  // namespace

// ---- slots ----

void Compiler::emitSlot(bool store, int64_t slot, std::string_view name, int64_t line) {
    if ((slot & kGlobalSlotMarker) != 0)
        emit(store ? Opcode::STORE_GLOBAL : Opcode::LOAD_GLOBAL, slot & ~kGlobalSlotMarker, 0, name, line);
    else
        emit(store ? Opcode::STORE_LOCAL : Opcode::LOAD_LOCAL, slot, 0, name, line);
}

// FOR's variables are always slots of the current frame (top-level slots in
// the top-level body), whatever the name meant before the loop.
Status Compiler::emitLoad(std::string_view name, int64_t line) {
    const int64_t slot = MORLAC_TRY(addLocal(name, line));
    emitSlot(false, slot, name, line);
    return {};
}

Status Compiler::emitStore(std::string_view name, int64_t line) {
    const int64_t slot = MORLAC_TRY(addLocal(name, line));
    emitSlot(true, slot, name, line);
    return {};
}

// ---- statements ----

Status Compiler::compileStatement(const ast::Statement* statement) {
    if (statement == nullptr) return {};
    const int64_t line = statement->loc.line;
    switch (statement->kind) {
        case ast::StmtKind::ExprStmt: {
            const ast::Expression* expr = static_cast<const ast::ExprStmt&>(*statement).expr;
            if (expr == nullptr) return {};
            // A DEFAULT item leaves no value, so it gets no POP.
            if (const auto* item = ast::as<ast::DefaultExpr>(expr)) return compileDefault(*item);
            // OPTIMIZATION: an assignment whose value nobody reads stores
            // without the DUP / POP pair.
            if (const auto* assign = ast::as<ast::AssignExpr>(expr)) {
                MORLAC_TRY(compileExpr(assign->value));
                return compileStoreTarget(assign->target, assign->loc.line);
            }
            MORLAC_TRY(compileExpr(expr));
            emit(Opcode::POP, line);
            return {};
        }
        case ast::StmtKind::Assign:
            return compileAssign(static_cast<const ast::AssignStmt&>(*statement));
        case ast::StmtKind::VarDecl:
            return compileVarDecl(static_cast<const ast::VarDecl&>(*statement));
        case ast::StmtKind::VarDeclGroup:
            for (const ast::VarDecl* decl : static_cast<const ast::VarDeclGroup&>(*statement).decls)
                if (decl != nullptr) MORLAC_TRY(compileVarDecl(*decl));
            return {};
        case ast::StmtKind::DefaultGroup:
            for (const ast::DefaultExpr* item : static_cast<const ast::DefaultGroup&>(*statement).defaults)
                if (item != nullptr) MORLAC_TRY(compileDefault(*item));
            return {};
        case ast::StmtKind::If: return compileIf(static_cast<const ast::IfStmt&>(*statement));
        case ast::StmtKind::For: return compileFor(static_cast<const ast::ForStmt&>(*statement));
        case ast::StmtKind::While: return compileWhile(static_cast<const ast::WhileStmt&>(*statement));
        case ast::StmtKind::DoCase: return compileDoCase(static_cast<const ast::DoCaseStmt&>(*statement));
        case ast::StmtKind::Return: return compileReturn(static_cast<const ast::ReturnStmt&>(*statement));
        case ast::StmtKind::Exit: return compileLoopJump(true, line);
        case ast::StmtKind::Loop: return compileLoopJump(false, line);
        case ast::StmtKind::Throw: {
            const ast::Expression* value = static_cast<const ast::ThrowStmt&>(*statement).value;
            if (value != nullptr)
                MORLAC_TRY(compileExpr(value));
            else
                emit(Opcode::NIL, line);
            emit(Opcode::THROW, 0, 0, {}, line);
            return {};
        }
        case ast::StmtKind::Break: {
            const ast::Expression* value = static_cast<const ast::BreakStmt&>(*statement).value;
            if (value != nullptr)
                MORLAC_TRY(compileExpr(value));
            else
                emit(Opcode::NIL, line);
            emit(Opcode::THROW, 0, 0, "break", line);
            return {};
        }
        case ast::StmtKind::TryCatch:
            return compileTryCatch(static_cast<const ast::TryCatchStmt&>(*statement));
        case ast::StmtKind::BeginSequence:
            return compileBeginSequence(static_cast<const ast::BeginSequenceStmt&>(*statement));
        case ast::StmtKind::Class:
        case ast::StmtKind::Interface:
            return {};
        default:
            return Error("unsupported statement type: " + statementTypeName(*statement));
    }
}

// PRIVATE / PUBLIC name [:= value]   ->  DECL_DYN 0|1 name [value STORE_DYN name]
// LOCAL name := value                ->  value STORE_LOCAL|STORE_GLOBAL slot
// LOCAL name AS type                 ->  typed default, store
// LOCAL name                         ->  (slot registered, nothing emitted)
// STATIC ...                         ->  compileStaticDecl
Status Compiler::compileVarDecl(const ast::VarDecl& decl) {
    const int64_t line = decl.loc.line;
    const bool isPublic = support::equalsFold(decl.scope, "public");
    if (isPublic || support::equalsFold(decl.scope, "private")) {
        // Arg 1 marks PUBLIC: its binding outlives the declaring function,
        // where a PRIVATE one is undone when the function returns.
        emit(Opcode::DECL_DYN, isPublic ? 1 : 0, 0, decl.name, line);
        if (atTopLevel()) declareDynamic(decl.name);
        if (decl.value != nullptr) {
            MORLAC_TRY(compileExpr(decl.value));
            emit(Opcode::STORE_DYN, 0, 0, decl.name, line);
        }
        return {};
    }
    if (support::equalsFold(decl.scope, "static")) return compileStaticDecl(decl);
    if (decl.value != nullptr) {
        // The value is compiled before the name is registered: in
        // LOCAL x := x the right-hand x is whatever x meant before.
        MORLAC_TRY(compileExpr(decl.value));
        const int64_t slot = MORLAC_TRY(addLocal(decl.name, line));
        emitSlot(true, slot, decl.name, line);
        return {};
    }
    if (!decl.type.empty()) return emitDefaultValue(decl.type, decl.name, line);
    MORLAC_TRY(addLocal(decl.name, line));
    return {};
}

// The typed default of a declaration, stored into the declared variable.
Status Compiler::emitDefaultValue(std::string_view type, std::string_view name, int64_t line) {
    emitTypedDefault(type, line);
    const int64_t slot = MORLAC_TRY(addLocal(name, line));
    emitSlot(true, slot, name, line);
    return {};
}

// target := value   ->  value, store into target
Status Compiler::compileAssign(const ast::AssignStmt& assign) {
    MORLAC_TRY(compileExpr(assign.value));
    return compileStoreTarget(assign.target, assign.loc.line);
}

// Stores the value on top of the stack into target.
Status Compiler::compileStoreTarget(const ast::Expression* target, int64_t line) {
    if (target == nullptr) {
        emit(Opcode::POP, line);
        return {};
    }
    switch (target->kind) {
        case ast::ExprKind::Ident:
            return emitStoreName(static_cast<const ast::Ident&>(*target).name, line);
        case ast::ExprKind::ArrayAccess: {
            // value array index ARRAY_SET
            const auto& access = static_cast<const ast::ArrayAccess&>(*target);
            MORLAC_TRY(compileExpr(access.array));
            MORLAC_TRY(compileExpr(access.index));
            emit(Opcode::ARRAY_SET, line);
            return {};
        }
        case ast::ExprKind::PropertyAccess: {
            const auto& access = static_cast<const ast::PropertyAccess&>(*target);
            MORLAC_TRY(compileExpr(access.object));
            emit(Opcode::SET_PROP, 0, 0, access.property, line);
            return {};
        }
        case ast::ExprKind::SelfRef: {
            const auto& self = static_cast<const ast::SelfRef&>(*target);
            if (self.property.empty()) break;  // Self itself is not assignable
            emitSelf(line);
            emit(Opcode::SET_PROP, 0, 0, self.property, line);
            return {};
        }
        case ast::ExprKind::FieldAccess:
            return compileFieldAccess(static_cast<const ast::FieldAccess&>(*target), true, line);
        case ast::ExprKind::Macro: {
            // value text MACRO(2): assigns the variable (or element, or
            // property) that the text names.
            const auto& macro = static_cast<const ast::MacroExp&>(*target);
            if (macro.isCall) break;
            MORLAC_TRY(compileExpr(macro.expr));
            emit(Opcode::MACRO, 2, 0, {}, line);
            return {};
        }
        case ast::ExprKind::Call:
        case ast::ExprKind::MethodCall:
        case ast::ExprKind::SelfMethodCall:
            return Error("cannot assign to the result of a call at line " + std::to_string(line));
        default:
            break;
    }
    return Error("unsupported assignment target: " + expressionTypeName(*target) + " at line " +
                 std::to_string(line));
}

// ---- control flow ----

// IF c1 ... ELSEIF c2 ... ELSE ... ENDIF
//   c1 JUMP_IF_FALSE L1; then; JUMP End
//   L1: c2 JUMP_IF_FALSE L2; body2; JUMP End
//   L2: else
//   End:
// Every branch jumps straight to End; the last branch before End needs no jump.
Status Compiler::compileIf(const ast::IfStmt& statement) {
    const int64_t line = statement.loc.line;
    std::vector<size_t> next;
    MORLAC_TRY(compileCondition(statement.condition, false, next, line));
    MORLAC_TRY(compileStatements(statement.thenBody));
    std::vector<size_t> ends;
    const size_t clauses = statement.elseIfs.size();
    const bool hasElse = !statement.elseBody.empty();
    if (clauses > 0 || hasElse) ends.push_back(emitJump(Opcode::JUMP, line));
    for (size_t jump : next) patchJump(jump);
    for (size_t i = 0; i < clauses; ++i) {
        const ast::ElseIfClause& clause = statement.elseIfs[i];
        const int64_t clauseLine = clause.loc.line;
        next.clear();
        MORLAC_TRY(compileCondition(clause.condition, false, next, clauseLine));
        MORLAC_TRY(compileStatements(clause.body));
        if (i + 1 < clauses || hasElse) ends.push_back(emitJump(Opcode::JUMP, clauseLine));
        for (size_t jump : next) patchJump(jump);
    }
    MORLAC_TRY(compileStatements(statement.elseBody));
    for (size_t jump : ends) patchJump(jump);
    return {};
}

// FOR v := start TO limit [STEP s]
//   start STORE v; s STORE "v step"
//   Top: LOAD v; limit; LOAD "v step"; FORLOOP_CMP; JUMP_IF_FALSE Exit
//   body
//   Continue: LOAD v; LOAD "v step"; ADD; STORE v; JUMP Top
//   Exit:
// The step is evaluated once; the limit before every pass. A step written as
// a number (1 when there is none) is read as that constant (NUMBER) instead
// of the hidden variable. A property counter (FOR ::n := ...) is read and
// written as the property instead of LOAD/STORE v.
Status Compiler::compileFor(const ast::ForStmt& statement) {
    const int64_t line = statement.loc.line;
    const std::string_view var = statement.varName;
    const std::string step = std::string(var) + " step";
    auto loadVar = [&]() -> Status {
        return statement.target ? compileExpr(statement.target) : emitLoad(var, line);
    };
    auto storeVar = [&]() -> Status {
        return statement.target ? compileStoreTarget(statement.target, line) : emitStore(var, line);
    };

    // The step's constant when it is written as a number.
    const std::optional<double> constantStep =
        statement.step != nullptr ? literalNumber(statement.step) : std::optional<double>(1);
    auto loadStep = [&]() -> Status {
        if (!constantStep) return emitLoad(step, line);
        emit(Opcode::NUMBER, numberConstant(*constantStep), 0, {}, line);
        return {};
    };

    MORLAC_TRY(compileExpr(statement.start));
    MORLAC_TRY(storeVar());
    if (!constantStep) {
        MORLAC_TRY(compileExpr(statement.step));
        MORLAC_TRY(emitStore(step, line));
    }

    const size_t top = here();
    MORLAC_TRY(loadVar());
    MORLAC_TRY(compileExpr(statement.end));
    MORLAC_TRY(loadStep());
    emit(Opcode::FORLOOP_CMP, line);
    const size_t exit = emitJump(Opcode::JUMP_IF_FALSE, line);

    LoopContext loop = MORLAC_TRY(compileLoopBody(statement.body));
    for (size_t jump : loop.continueJumps) patchJump(jump);
    MORLAC_TRY(loadVar());
    MORLAC_TRY(loadStep());
    emit(Opcode::ADD, line);
    MORLAC_TRY(storeVar());
    patchJumpTo(emitJump(Opcode::JUMP, line), top);

    patchJump(exit);
    for (size_t jump : loop.breakJumps) patchJump(jump);
    return {};
}

// WHILE c
//   Top: c JUMP_IF_FALSE Exit; body; JUMP Top
//   Exit:
// LOOP re-evaluates the condition.
Status Compiler::compileWhile(const ast::WhileStmt& statement) {
    const int64_t line = statement.loc.line;
    const size_t top = here();
    std::vector<size_t> exits;
    MORLAC_TRY(compileCondition(statement.condition, false, exits, line));
    LoopContext loop = MORLAC_TRY(compileLoopBody(statement.body));
    for (size_t jump : loop.continueJumps) patchJumpTo(jump, top);
    patchJumpTo(emitJump(Opcode::JUMP, line), top);
    for (size_t jump : exits) patchJump(jump);
    for (size_t jump : loop.breakJumps) patchJump(jump);
    return {};
}

// The body of a FOR or WHILE with its own loop context; the context comes
// back with the EXIT and LOOP jumps waiting for their targets.
Result<Compiler::LoopContext> Compiler::compileLoopBody(const ast::StatementList& body) {
    LoopContext loop;
    loop.tryDepth = tries_.size();
    loops_.push_back(std::move(loop));
    Status status = compileStatements(body);
    loop = std::move(loops_.back());
    loops_.pop_back();
    if (!status.ok()) return status.error();
    return loop;
}

// DO CASE
//   CASE c1: c1 JUMP_IF_FALSE L1; body1; JUMP End
//   L1: CASE c2 ...
//   OTHERWISE: body
//   End:
Status Compiler::compileDoCase(const ast::DoCaseStmt& statement) {
    std::vector<size_t> ends;
    const size_t count = statement.cases.size();
    for (size_t i = 0; i < count; ++i) {
        const ast::CaseClause& clause = statement.cases[i];
        const int64_t line = clause.loc.line;
        std::vector<size_t> next;
        MORLAC_TRY(compileCondition(clause.condition, false, next, line));
        MORLAC_TRY(compileStatements(clause.body));
        if (i + 1 < count || !statement.otherwise.empty()) ends.push_back(emitJump(Opcode::JUMP, line));
        for (size_t jump : next) patchJump(jump);
    }
    MORLAC_TRY(compileStatements(statement.otherwise));
    for (size_t jump : ends) patchJump(jump);
    return {};
}

// RETURN [value]  ->  [value] (TRY_END + FINALLY of every open TRY) RETURN | RETURN_VALUE
// The value is computed inside the protected statements, so an error in it
// is still caught; the handlers go before the frame does.
Status Compiler::compileReturn(const ast::ReturnStmt& statement) {
    const int64_t line = statement.loc.line;
    if (statement.value != nullptr) MORLAC_TRY(compileExpr(statement.value));
    MORLAC_TRY(emitUnwind(0, line));
    emit(statement.value != nullptr ? Opcode::RETURN_VALUE : Opcode::RETURN, line);
    return {};
}

// EXIT / LOOP  ->  (TRY_END + FINALLY of the TRYs inside the loop) JUMP, patched
// to the innermost FOR or WHILE's exit or continue point.
Status Compiler::compileLoopJump(bool isExit, int64_t line) {
    if (loops_.empty()) {
        return Error(std::string(isExit ? "Exit" : "Loop") + " fora de um loop (linha " + std::to_string(line) +
                     ")");
    }
    const size_t loop = loops_.size() - 1;
    MORLAC_TRY(emitUnwind(loops_[loop].tryDepth, line));
    const size_t jump = emitJump(Opcode::JUMP, line);
    (isExit ? loops_[loop].breakJumps : loops_[loop].continueJumps).push_back(jump);
    return {};
}

// Leaves every open TRY / BEGIN SEQUENCE above depth keep, innermost first:
// TRY_END while its handler is in force (so a later error never lands in
// it), then a copy of its FINALLY statements. A FINALLY copy runs with its
// own TRY and the inner ones already left.
Status Compiler::emitUnwind(size_t keep, int64_t line) {
    for (size_t i = tries_.size(); i-- > keep;) {
        const TryScope scope = tries_[i];
        if (scope.handlerActive) emit(Opcode::TRY_END, line);
        if (scope.finallyBody == nullptr || scope.finallyBody->empty()) continue;
        if (finallyNesting_ >= kMaxFinallyNesting || here() >= kMaxCodeForFinallyCopies)
            return Error("FINALLY nested too deeply in EXIT, LOOP or RETURN (linha " + std::to_string(line) + ")");
        std::vector<TryScope> inner(tries_.begin() + std::ptrdiff_t(i), tries_.end());
        tries_.resize(i);
        ++finallyNesting_;
        Status status = compileStatements(*scope.finallyBody);
        --finallyNesting_;
        tries_.insert(tries_.end(), inner.begin(), inner.end());
        MORLAC_TRY(std::move(status));
    }
    return {};
}

// ---- handlers ----

// The slot of a catch or RECOVER USING variable for TRY_BEGIN and CATCH
// (top-level slots without their marker bit); -1 without a variable.
Result<int64_t> Compiler::catchSlot(std::string_view name, int64_t line) {
    if (name.empty()) return int64_t(-1);
    const int64_t slot = MORLAC_TRY(addLocal(name, line));
    return slot & ~kGlobalSlotMarker;
}

// TRY body CATCH [e] handler FINALLY fin ENDTRY
//   [NIL STORE "finally n"]                    (only with CATCH and FINALLY statements)
//   TRY_BEGIN H, slot(e), e
//   body
//   TRY_END; JUMP Fin
//   H: [CATCH slot(e), e]
//   [TRY_BEGIN H2, slot("finally n")]          (an error in the handler still runs fin)
//   handler
//   [TRY_END; H2: CATCH slot("finally n")]
//   Fin: fin
//   [LOAD "finally n"; JUMP_IF_FALSE End; LOAD "finally n"; THROW again]   (re-raise it afterwards)
//   End:
// EXIT, LOOP and RETURN inside body or handler run their own copy of fin
// (emitUnwind), so FINALLY runs on every way out.
Status Compiler::compileTryCatch(const ast::TryCatchStmt& statement) {
    const int64_t line = statement.loc.line;
    const int64_t slot = MORLAC_TRY(catchSlot(statement.catchVar, line));
    const bool hasFinally = !statement.finallyBody.empty();
    const ast::StatementList* finallyBody = hasFinally ? &statement.finallyBody : nullptr;
    const bool guardHandler = hasFinally && !statement.catchBody.empty();

    std::string pending;
    int64_t pendingSlot = 0;
    if (guardHandler) {
        pending = "finally " + std::to_string(hiddenCounter_++);
        pendingSlot = MORLAC_TRY(addLocal(pending, line));
        emit(Opcode::NIL, line);
        emitSlot(true, pendingSlot, pending, line);
    }

    const size_t begin = emit(Opcode::TRY_BEGIN, 0, slot, statement.catchVar, line);
    tries_.push_back(TryScope{true, finallyBody});
    Status status = compileStatements(statement.body);
    tries_.pop_back();
    MORLAC_TRY(std::move(status));
    emit(Opcode::TRY_END, line);
    const size_t toFinally = emitJump(Opcode::JUMP, line);

    patchJump(begin);
    if (slot >= 0) emit(Opcode::CATCH, slot, 0, statement.catchVar, line);
    if (guardHandler) {
        const int64_t raw = pendingSlot & ~kGlobalSlotMarker;
        const size_t inner = emit(Opcode::TRY_BEGIN, 0, raw, pending, line);
        tries_.push_back(TryScope{true, finallyBody});
        status = compileStatements(statement.catchBody);
        tries_.pop_back();
        MORLAC_TRY(std::move(status));
        emit(Opcode::TRY_END, line);
        patchJump(inner);
        emit(Opcode::CATCH, raw, 0, pending, line);
    } else {
        if (hasFinally) tries_.push_back(TryScope{false, finallyBody});
        status = compileStatements(statement.catchBody);
        if (hasFinally) tries_.pop_back();
        MORLAC_TRY(std::move(status));
    }

    patchJump(toFinally);
    if (!hasFinally) return {};
    MORLAC_TRY(compileStatements(statement.finallyBody));
    if (guardHandler) {
        emitSlot(false, pendingSlot, pending, line);
        const size_t end = emitJump(Opcode::JUMP_IF_FALSE, line);
        emitSlot(false, pendingSlot, pending, line);
        emit(Opcode::THROW, 0, 0, "again", line);
        patchJump(end);
    }
    return {};
}

// BEGIN SEQUENCE body RECOVER [USING e] handler END SEQUENCE
//   TRY_BEGIN H, slot(e), e; body; TRY_END; JUMP End
//   H: [CATCH slot(e), e]; handler
//   End:
Status Compiler::compileBeginSequence(const ast::BeginSequenceStmt& statement) {
    const int64_t line = statement.loc.line;
    const int64_t slot = MORLAC_TRY(catchSlot(statement.usingVar, line));
    const size_t begin = emit(Opcode::TRY_BEGIN, 0, slot, statement.usingVar, line);
    tries_.push_back(TryScope{true, nullptr});
    Status status = compileStatements(statement.body);
    tries_.pop_back();
    MORLAC_TRY(std::move(status));
    emit(Opcode::TRY_END, line);
    const size_t end = emitJump(Opcode::JUMP, line);
    patchJump(begin);
    if (slot >= 0) emit(Opcode::CATCH, slot, 0, statement.usingVar, line);
    MORLAC_TRY(compileStatements(statement.recoverBody));
    patchJump(end);
    return {};
}

// DEFAULT name := value  ->  NIL; load name; EQ; JUMP_IF_FALSE Skip; value; store name; Skip:
// Only a variable that holds Nil takes the default. Nil stands on the left
// so an object's OPERATOR_COMPARE is never asked. ::p works the same through
// Self; the alias->field and name[] forms evaluate the value and drop it.
Status Compiler::compileDefault(const ast::DefaultExpr& item) {
    const int64_t line = item.loc.line;
    const std::string_view name = item.name;
    const bool isProperty = name.substr(0, 2) == "::";
    if (!isProperty && (name.find("->") != std::string_view::npos || name.find('[') != std::string_view::npos)) {
        MORLAC_TRY(compileExpr(item.value));
        emit(Opcode::POP, line);
        return {};
    }
    const std::string_view property = isProperty ? name.substr(2) : std::string_view();
    emit(Opcode::NIL, line);
    if (isProperty) {
        emitSelf(line);
        emit(Opcode::GET_PROP, 0, 0, property, line);
    } else {
        MORLAC_TRY(emitLoadName(name, line));
    }
    emit(Opcode::EQ, line);
    const size_t skip = emitJump(Opcode::JUMP_IF_FALSE, line);
    MORLAC_TRY(compileExpr(item.value));
    if (isProperty) {
        emitSelf(line);
        emit(Opcode::SET_PROP, 0, 0, property, line);
    } else {
        MORLAC_TRY(emitStoreName(name, line));
    }
    patchJump(skip);
    return {};
}

}  // namespace morlac::compiler
