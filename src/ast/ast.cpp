// Syntax tree: node storage, debug texts and the compact dump.
#include "ast/ast.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "support/memory.h"
#include "support/text.h"

namespace morlac::ast {

// ---- text helpers ----

std::string Position::string() const {
    std::string out(FileName);
    out += ':';
    out += std::to_string(Line);
    out += ':';
    out += std::to_string(Col);
    return out;
}

// ---- storage ----

namespace {

// Blocks of a huge page or more are placed on huge-page boundaries and asked
// to be backed by huge pages: a big program's tree then fills its memory with
// a fault per huge page instead of one per small page.
constexpr size_t kHugePage = size_t{2} << 20;

Arena::Block newBlock(size_t size) {  // uninitialised
    if (size < kHugePage) return {static_cast<std::byte*>(::operator new(size)), size};
    void* start = ::operator new(size, std::align_val_t{kHugePage});
    support::adviseHugePages(start, size);
    return {static_cast<std::byte*>(start), size};
}

void freeBlock(const Arena::Block& block) {
    if (block.size < kHugePage) return ::operator delete(block.start);
    ::operator delete(block.start, std::align_val_t{kHugePage});
}

// Blocks of the arenas that ended on this thread, for the next ones: a worker
// that compiles file after file fills memory it has already touched. Bounded,
// so one huge file leaves no more than kKeptBytes behind.
class SpareBlocks {
public:
    SpareBlocks() = default;
    SpareBlocks(const SpareBlocks&) = delete;
    SpareBlocks& operator=(const SpareBlocks&) = delete;
    ~SpareBlocks() {
        for (const Arena::Block& block : blocks_) freeBlock(block);
    }

    void give(const Arena::Block& block) {
        if (kept_ + block.size > kKeptBytes) return freeBlock(block);
        kept_ += block.size;
        blocks_.push_back(block);
    }
    // A kept block of at least size bytes, or a new one of exactly size.
    Arena::Block take(size_t size) {
        for (size_t i = blocks_.size(); i-- > 0;) {
            if (blocks_[i].size < size) continue;
            const Arena::Block block = blocks_[i];
            blocks_.erase(blocks_.begin() + ptrdiff_t(i));
            kept_ -= block.size;
            return block;
        }
        return newBlock(size);
    }

private:
    static constexpr size_t kKeptBytes = size_t{64} << 20;
    std::vector<Arena::Block> blocks_;
    size_t kept_ = 0;
};

SpareBlocks& spareBlocks() {
    thread_local SpareBlocks spare;
    return spare;
}

}  // namespace

// ---- dispatch by kind ----

namespace {

// Every node type (the static_asserts check that none is missing).
#define MORLAC_AST_STATEMENT_TYPES(X)                                                                   \
    X(Program) X(FunctionDecl) X(ClassDecl) X(MethodImpl) X(VarDecl) X(VarDeclGroup) X(DefaultGroup) \
    X(AssignStmt) X(IfStmt) X(ForStmt) X(WhileStmt) X(DoCaseStmt) X(ReturnStmt) X(ExitStmt) X(LoopStmt) \
    X(BreakStmt) X(BeginSequenceStmt) X(TryCatchStmt) X(ThrowStmt) X(ExprStmt) X(InterfaceDecl)
#define MORLAC_AST_EXPRESSION_TYPES(X)                                                                     \
    X(NumberLit) X(StringLit) X(BoolLit) X(NilLit) X(Ident) X(BinaryOp) X(UnaryOp) X(AssignExpr) X(SeqExpr) \
    X(CallExpr) X(MethodCall) X(PropertyAccess) X(SelfRef) X(SelfMethodCall) X(FieldAccess) X(AliasedExpr) \
    X(ArrayLit) X(ArrayAccess) X(CodeBlock) X(NewExpr) X(MacroExp) X(DefaultExpr) X(NamedParam) X(JsonLit) \
    X(ByRefArg)

#define MORLAC_COUNT(T) +1
static_assert(0 MORLAC_AST_STATEMENT_TYPES(MORLAC_COUNT) == int(StmtKind::Extension), "a statement type is missing");
static_assert(0 MORLAC_AST_EXPRESSION_TYPES(MORLAC_COUNT) == int(ExprKind::Extension), "an expression type is missing");
#undef MORLAC_COUNT

// Calls visit with the statement as its concrete type.
template <typename Visit>
decltype(auto) visitStatement(const Statement& s, Visit&& visit) {
    switch (s.kind) {
#define MORLAC_CASE(T) \
    case T::Kind: return visit(static_cast<const T&>(s));
        MORLAC_AST_STATEMENT_TYPES(MORLAC_CASE)
#undef MORLAC_CASE
        default: break;
    }
    __builtin_unreachable();
}

template <typename Visit>
decltype(auto) visitExpression(const Expression& e, Visit&& visit) {
    switch (e.kind) {
#define MORLAC_CASE(T) \
    case T::Kind: return visit(static_cast<const T&>(e));
        MORLAC_AST_EXPRESSION_TYPES(MORLAC_CASE)
#undef MORLAC_CASE
        default: break;
    }
    __builtin_unreachable();
}

}  // namespace

Arena::~Arena() {
    for (const OwnerChunk* chunk = owners_; chunk; chunk = chunk->older)
        for (size_t i = chunk->count; i-- > 0;) destroy(chunk->owners[i]);
    SpareBlocks& spare = spareBlocks();
    for (const Block& block : blocks_) spare.give(block);
}

void Arena::destroy(Node* node) {
#define MORLAC_DESTROY(T) \
    case T::Kind: return static_cast<T*>(node)->~T();
    if (node->isExpression_) {
        switch (static_cast<Expression*>(node)->kind) {
            MORLAC_AST_EXPRESSION_TYPES(MORLAC_DESTROY)
            default: break;
        }
    } else {
        switch (static_cast<Statement*>(node)->kind) {
            MORLAC_AST_STATEMENT_TYPES(MORLAC_DESTROY)
            default: break;
        }
    }
#undef MORLAC_DESTROY
    __builtin_unreachable();
}

std::string Statement::string() const {
    return visitStatement(*this, [](const auto& node) { return node.string(); });
}
void Statement::dumpTo(std::string& out) const {
    visitStatement(*this, [&out](const auto& node) { node.dumpTo(out); });
}
std::string Expression::string() const {
    return visitExpression(*this, [](const auto& node) { return node.string(); });
}
void Expression::dumpTo(std::string& out) const {
    visitExpression(*this, [&out](const auto& node) { node.dumpTo(out); });
}
std::string Node::string() const {
    return isExpression_ ? static_cast<const Expression*>(this)->string() : static_cast<const Statement*>(this)->string();
}
void Node::dumpTo(std::string& out) const {
    if (isExpression_)
        static_cast<const Expression*>(this)->dumpTo(out);
    else
        static_cast<const Statement*>(this)->dumpTo(out);
}

// Blocks double up to kLargestBlock: a big program takes a few large blocks,
// a small one little room. Room past what a program uses is never touched and
// costs no memory.
void Arena::addBlock(size_t size) {
    constexpr size_t kFirstBlock = 64 * 1024;
    constexpr size_t kLargestBlock = 16 * 1024 * 1024;
    lastBlock_ = blocks_.empty() ? kFirstBlock : std::min(lastBlock_ * 2, kLargestBlock);
    const Block block = spareBlocks().take(std::max(size, lastBlock_));
    blocks_.push_back(block);
    next_ = block.start;
    left_ = block.size;
}

void Arena::addOwner(Node* owner) {
    if (!owners_ || owners_->count == OwnerChunk::kCapacity) {
        auto* chunk = static_cast<OwnerChunk*>(allocate(sizeof(OwnerChunk)));
        chunk->older = owners_;
        chunk->count = 0;
        owners_ = chunk;
    }
    owners_->owners[owners_->count++] = owner;
}

Program::~Program() = default;

// ---- debug texts ----

std::string Program::string() const { return "Program " + std::string(FileName); }
std::string FunctionDecl::string() const { return "Function " + std::string(Name); }
std::string ClassDecl::string() const { return "Class " + std::string(Name); }
std::string MethodImpl::string() const {
    return "Method " + std::string(ClassName) + ":" + std::string(Name);
}
std::string InterfaceDecl::string() const { return "Interface " + std::string(Name); }

std::string VarDecl::string() const { return std::string(Scope) + " " + std::string(Name); }
std::string VarDeclGroup::string() const { return "VarDeclGroup"; }
std::string DefaultGroup::string() const { return "DefaultGroup"; }
std::string AssignStmt::string() const { return "Assign"; }
std::string IfStmt::string() const { return "If"; }
std::string ForStmt::string() const { return "For"; }
std::string WhileStmt::string() const { return "While"; }
std::string DoCaseStmt::string() const { return "DoCase"; }
std::string ReturnStmt::string() const { return "Return"; }
std::string ExitStmt::string() const { return "Exit"; }
std::string LoopStmt::string() const { return "Loop"; }
std::string BreakStmt::string() const { return "Break"; }
std::string BeginSequenceStmt::string() const { return "BeginSequence"; }
std::string TryCatchStmt::string() const { return "TryCatch"; }
std::string ThrowStmt::string() const { return "Throw"; }
std::string ExprStmt::string() const { return "ExprStmt"; }

namespace {
std::string text(const Expression* e) { return e ? e->string() : "<nil>"; }
}  // namespace

std::string NumberLit::string() const { return support::formatNumber(Value); }
std::string StringLit::string() const { return support::quote(Value); }
std::string BoolLit::string() const { return Value ? "true" : "false"; }
std::string NilLit::string() const { return "Nil"; }
std::string Ident::string() const { return std::string(Name); }
std::string BinaryOp::string() const {
    return "(" + text(Left) + " " + std::string(Op) + " " + text(Right) + ")";
}
std::string UnaryOp::string() const { return "(" + std::string(Op) + text(Operand) + ")"; }
std::string AssignExpr::string() const { return "(assign)"; }
std::string SeqExpr::string() const { return "(seq)"; }
std::string CallExpr::string() const { return std::string(Name) + "(...)"; }
std::string MethodCall::string() const { return text(Object) + ":" + std::string(Method) + "(...)"; }
std::string PropertyAccess::string() const { return text(Object) + ":" + std::string(Property); }
std::string SelfRef::string() const { return "::" + std::string(Property); }
std::string SelfMethodCall::string() const { return "::" + std::string(Method) + "(...)"; }
std::string FieldAccess::string() const {
    std::string alias = AliasExpr ? "(" + AliasExpr->string() + ")" : std::string(Alias);
    return alias + "->" + std::string(Field);
}
std::string AliasedExpr::string() const {
    std::string alias = AliasExpr ? "(" + AliasExpr->string() + ")" : std::string(Alias);
    return alias + "->(...)";
}
std::string ArrayLit::string() const { return "{...}"; }
std::string ArrayAccess::string() const { return "arr[idx]"; }
std::string CodeBlock::string() const { return "{|| ... }"; }
std::string NewExpr::string() const { return std::string(ClassName) + "():New()"; }
std::string MacroExp::string() const { return "&(...)"; }
std::string DefaultExpr::string() const { return "Default " + std::string(Name); }
std::string NamedParam::string() const { return std::string(Name) + "=" + text(Value); }
std::string JsonLit::string() const { return "{json}"; }
std::string ByRefArg::string() const { return "@" + text(Operand); }

// ---- dump ----

void dumpExpr(std::string& out, const Expression* expr) {
    if (expr)
        expr->dumpTo(out);
    else
        out += "<none>";
}

namespace {

void dumpStmt(std::string& out, const Statement* stmt) {
    if (stmt)
        stmt->dumpTo(out);
    else
        out += "<none>";
}

void dumpList(std::string& out, const ExpressionList& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        dumpExpr(out, list[i]);
    }
}

void dumpType(std::string& out, std::string_view type) {
    if (!type.empty()) {
        out += " As ";
        out += type;
    }
}

void dumpVisibility(std::string& out, bool isPublic, bool isPrivate, bool isProtected) {
    if (isPublic) out += " public";
    if (isPrivate) out += " private";
    if (isProtected) out += " protected";
}

void dumpMethodDecl(std::string& out, const MethodDecl& m) {
    dumpAnnotations(out, m.Annotations);
    out += "method ";
    out += m.Name;
    dumpParams(out, m.Params);
    dumpType(out, m.ReturnType);
    if (m.IsConstructor) out += " constructor";
    if (m.IsStatic) out += " static";
    dumpVisibility(out, m.IsPublic, m.IsPrivate, m.IsProtected);
}

void dumpAlias(std::string& out, std::string_view alias, const Expression* aliasExpr) {
    if (aliasExpr) {
        out += '(';
        aliasExpr->dumpTo(out);
        out += ')';
    } else {
        out += alias;
    }
}

void dumpReturn(std::string& out, const Expression* value) {
    if (value) {
        out += " return ";
        value->dumpTo(out);
    }
}

}  // namespace

void dumpBody(std::string& out, const StatementList& body) {
    if (body.empty()) {
        out += "{}";
        return;
    }
    out += "{ ";
    for (size_t i = 0; i < body.size(); ++i) {
        if (i) out += "; ";
        dumpStmt(out, body[i]);
    }
    out += " }";
}

void dumpArgs(std::string& out, const ExpressionList& args) {
    out += '(';
    dumpList(out, args);
    out += ')';
}

void dumpParams(std::string& out, const List<Parameter>& params) {
    out += '(';
    for (size_t i = 0; i < params.size(); ++i) {
        const Parameter& p = params[i];
        if (i) out += ", ";
        if (p.ByRef) out += '@';
        out += p.Name;
        dumpType(out, p.Type);
        if (p.Default) {
            out += " := ";
            p.Default->dumpTo(out);
        }
    }
    out += ')';
}

void dumpAnnotations(std::string& out, const List<Annotation>& annotations) {
    for (const Annotation& a : annotations) {
        out += '@';
        out += a.Name;
        out += '(';
        out += a.Value;
        out += ") ";
    }
}

void Program::dumpTo(std::string& out) const {
    if (!Namespace.empty()) {
        out += "namespace ";
        out += Namespace;
        out += '\n';
    }
    for (std::string_view u : UsingNamespaces) {
        out += "using ";
        out += u;
        out += '\n';
    }
    for (std::string_view inc : Includes) {
        out += "include ";
        out += inc;
        out += '\n';
    }
    for (const FunctionDecl* f : Functions) {
        f->dumpTo(out);
        out += '\n';
    }
    for (const ClassDecl* c : Classes) {
        c->dumpTo(out);
        out += '\n';
    }
    for (const MethodImpl* m : Methods) {
        m->dumpTo(out);
        out += '\n';
    }
    for (const Statement* s : Body) {
        dumpStmt(out, s);
        out += '\n';
    }
}

void FunctionDecl::dumpTo(std::string& out) const {
    dumpAnnotations(out, Annotations);
    if (IsProcedure)
        out += "procedure ";
    else if (IsUser)
        out += "user function ";
    else if (IsStatic)
        out += "static function ";
    else
        out += "function ";
    out += Name;
    dumpParams(out, Params);
    dumpType(out, ReturnType);
    out += ' ';
    dumpBody(out, Body);
    dumpReturn(out, ReturnExpr);
}

void ClassDecl::dumpTo(std::string& out) const {
    dumpAnnotations(out, Annotations);
    out += "class ";
    out += Name;
    if (!Parent.empty()) {
        out += " from ";
        out += Parent;
    }
    std::vector<std::string> members;
    for (const PropertyDecl& p : Properties) {
        std::string m = "data ";
        m += p.Name;
        dumpType(m, p.Type);
        if (p.Default) {
            m += " := ";
            p.Default->dumpTo(m);
        }
        dumpVisibility(m, p.IsPublic, p.IsPrivate, p.IsProtected);
        members.push_back(std::move(m));
    }
    for (const MethodDecl& md : Methods) {
        std::string m;
        dumpMethodDecl(m, md);
        members.push_back(std::move(m));
    }
    if (members.empty()) {
        out += " {}";
        return;
    }
    out += " { ";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i) out += "; ";
        out += members[i];
    }
    out += " }";
}

void MethodImpl::dumpTo(std::string& out) const {
    dumpAnnotations(out, Annotations);
    out += "method ";
    if (!ClassName.empty()) {
        out += ClassName;
        out += ':';
    }
    out += Name;
    dumpParams(out, Params);
    dumpType(out, ReturnType);
    out += ' ';
    dumpBody(out, Body);
    dumpReturn(out, ReturnExpr);
}

void InterfaceDecl::dumpTo(std::string& out) const {
    out += "interface ";
    out += Name;
    if (Methods.empty()) {
        out += " {}";
        return;
    }
    out += " { ";
    for (size_t i = 0; i < Methods.size(); ++i) {
        if (i) out += "; ";
        dumpMethodDecl(out, Methods[i]);
    }
    out += " }";
}

void VarDecl::dumpTo(std::string& out) const {
    out += Scope;
    out += ' ';
    out += Name;
    dumpType(out, Type);
    if (Value) {
        out += " := ";
        Value->dumpTo(out);
    }
}

void VarDeclGroup::dumpTo(std::string& out) const {
    out += '[';
    for (size_t i = 0; i < Decls.size(); ++i) {
        if (i) out += ", ";
        dumpStmt(out, Decls[i]);
    }
    out += ']';
}

void DefaultGroup::dumpTo(std::string& out) const {
    out += "default ";
    for (size_t i = 0; i < Defaults.size(); ++i) {
        if (i) out += ", ";
        dumpExpr(out, Defaults[i]);
    }
}

void AssignStmt::dumpTo(std::string& out) const {
    dumpExpr(out, Target);
    out += ' ';
    out += Op;
    out += ' ';
    dumpExpr(out, Value);
}

void IfStmt::dumpTo(std::string& out) const {
    out += "if ";
    dumpExpr(out, Condition);
    out += ' ';
    dumpBody(out, ThenBody);
    for (const ElseIfClause& e : ElseIfs) {
        out += " elseif ";
        dumpExpr(out, e.Condition);
        out += ' ';
        dumpBody(out, e.Body);
    }
    if (!ElseBody.empty()) {
        out += " else ";
        dumpBody(out, ElseBody);
    }
}

void ForStmt::dumpTo(std::string& out) const {
    out += "for ";
    out += VarName;
    out += " := ";
    dumpExpr(out, Start);
    out += " to ";
    dumpExpr(out, End);
    if (Step) {
        out += " step ";
        Step->dumpTo(out);
    }
    out += ' ';
    dumpBody(out, Body);
}

void WhileStmt::dumpTo(std::string& out) const {
    out += "while ";
    dumpExpr(out, Condition);
    out += ' ';
    dumpBody(out, Body);
}

void DoCaseStmt::dumpTo(std::string& out) const {
    out += "docase {";
    for (const CaseClause& c : Cases) {
        out += " case ";
        dumpExpr(out, c.Condition);
        out += ' ';
        dumpBody(out, c.Body);
    }
    if (!Otherwise.empty()) {
        out += " otherwise ";
        dumpBody(out, Otherwise);
    }
    out += " }";
}

void ReturnStmt::dumpTo(std::string& out) const {
    out += "return";
    if (Value) {
        out += ' ';
        Value->dumpTo(out);
    }
}

void ExitStmt::dumpTo(std::string& out) const { out += "exit"; }
void LoopStmt::dumpTo(std::string& out) const { out += "loop"; }

void BreakStmt::dumpTo(std::string& out) const {
    out += "break";
    if (Value) {
        out += ' ';
        Value->dumpTo(out);
    }
}

void BeginSequenceStmt::dumpTo(std::string& out) const {
    out += "sequence ";
    dumpBody(out, Body);
    out += " recover";
    if (!UsingVar.empty()) {
        out += " using ";
        out += UsingVar;
    }
    out += ' ';
    dumpBody(out, RecoverBody);
}

void TryCatchStmt::dumpTo(std::string& out) const {
    out += "try ";
    dumpBody(out, Body);
    out += " catch";
    if (!CatchVar.empty()) {
        out += ' ';
        out += CatchVar;
    }
    out += ' ';
    dumpBody(out, CatchBody);
    out += " finally ";
    dumpBody(out, FinallyBody);
}

void ThrowStmt::dumpTo(std::string& out) const {
    out += "throw ";
    dumpExpr(out, Value);
}

void ExprStmt::dumpTo(std::string& out) const { dumpExpr(out, Expr); }

void NumberLit::dumpTo(std::string& out) const { out += support::formatNumber(Value); }
void StringLit::dumpTo(std::string& out) const { out += support::quote(Value); }
void BoolLit::dumpTo(std::string& out) const { out += Value ? ".T." : ".F."; }
void NilLit::dumpTo(std::string& out) const { out += "NIL"; }
void Ident::dumpTo(std::string& out) const { out += Name; }

void BinaryOp::dumpTo(std::string& out) const {
    out += '(';
    dumpExpr(out, Left);
    out += ' ';
    out += Op;
    out += ' ';
    dumpExpr(out, Right);
    out += ')';
}

void UnaryOp::dumpTo(std::string& out) const {
    out += '(';
    out += Op;
    dumpExpr(out, Operand);
    out += ')';
}

void AssignExpr::dumpTo(std::string& out) const {
    out += '(';
    dumpExpr(out, Target);
    out += " := ";
    dumpExpr(out, Value);
    out += ')';
}

void SeqExpr::dumpTo(std::string& out) const {
    out += "(seq ";
    dumpList(out, Exprs);
    out += ')';
}

void CallExpr::dumpTo(std::string& out) const {
    out += Name;
    dumpArgs(out, Args);
}

void MethodCall::dumpTo(std::string& out) const {
    dumpExpr(out, Object);
    out += ':';
    out += Method;
    dumpArgs(out, Args);
}

void PropertyAccess::dumpTo(std::string& out) const {
    dumpExpr(out, Object);
    out += ':';
    out += Property;
}

void SelfRef::dumpTo(std::string& out) const {
    if (Property.empty()) {
        out += "Self";
        return;
    }
    out += "::";
    out += Property;
}

void SelfMethodCall::dumpTo(std::string& out) const {
    out += "::";
    out += Method;
    dumpArgs(out, Args);
}

void FieldAccess::dumpTo(std::string& out) const {
    dumpAlias(out, Alias, AliasExpr);
    out += "->";
    if (FieldMacro) {
        out += "&(";
        FieldMacro->dumpTo(out);
        out += ')';
    } else {
        out += Field;
    }
}

void AliasedExpr::dumpTo(std::string& out) const {
    dumpAlias(out, Alias, AliasExpr);
    out += "->(";
    dumpExpr(out, Expr);
    out += ')';
}

void ArrayLit::dumpTo(std::string& out) const {
    out += '{';
    dumpList(out, Elements);
    out += '}';
}

void ArrayAccess::dumpTo(std::string& out) const {
    dumpExpr(out, Array);
    out += '[';
    dumpExpr(out, Index);
    out += ']';
}

void CodeBlock::dumpTo(std::string& out) const {
    out += "{|";
    for (size_t i = 0; i < Params.size(); ++i) {
        if (i) out += ", ";
        out += Params[i];
    }
    out += '|';
    bool first = true;
    for (const Statement* s : Body) {
        out += first ? " " : ", ";
        first = false;
        dumpStmt(out, s);
    }
    if (Expr) {
        out += first ? " " : ", ";
        Expr->dumpTo(out);
    }
    out += '}';
}

void NewExpr::dumpTo(std::string& out) const {
    out += "new ";
    out += ClassName;
    dumpArgs(out, Args);
}

void MacroExp::dumpTo(std::string& out) const {
    out += "&(";
    dumpExpr(out, Expr);
    out += ')';
    if (IsCall) dumpArgs(out, Args);
}

void DefaultExpr::dumpTo(std::string& out) const {
    out += Name;
    out += " := ";
    dumpExpr(out, Value);
}

void NamedParam::dumpTo(std::string& out) const {
    out += Name;
    out += " => ";
    dumpExpr(out, Value);
}

void JsonLit::dumpTo(std::string& out) const {
    out += "{json";
    for (size_t i = 0; i < Pairs.size(); ++i) {
        out += i ? ", " : " ";
        out += support::quote(Pairs[i].Key);
        out += ": ";
        dumpExpr(out, Pairs[i].Value);
    }
    out += '}';
}

void ByRefArg::dumpTo(std::string& out) const {
    out += '@';
    dumpExpr(out, Operand);
}

std::string dump(const Program& program) {
    std::string out;
    program.dumpTo(out);
    return out;
}

std::string dump(const Expression* expr) {
    std::string out;
    dumpExpr(out, expr);
    return out;
}

std::string dump(const Statement* stmt) {
    std::string out;
    dumpStmt(out, stmt);
    return out;
}

}  // namespace morlac::ast
