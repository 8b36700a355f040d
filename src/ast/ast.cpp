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
    std::string out(fileName);
    out += ':';
    out += std::to_string(line);
    out += ':';
    out += std::to_string(col);
    return out;
}

// ---- storage ----

namespace {

// Blocks of a huge page or more are placed on huge-page boundaries and asked
// to be backed by huge pages: a big program's tree then fills its memory with
// a fault per huge page instead of one per small page.
constexpr size_t kHugePage = size_t{2} << 20;

// The Block keeps the size as asked, not rounded up to a huge page, because freeBlock reads that
// size to tell which form of operator new was used. Both must test the same threshold.
Arena::Block newBlock(size_t size) {  // uninitialised
    if (size < kHugePage) return {static_cast<std::byte*>(::operator new(size)), size};
    void* start = ::operator new(size, std::align_val_t{kHugePage});
    support::adviseHugePages(start, size);
    return {static_cast<std::byte*>(start), size};
}

// Under 2 MiB the block came from plain operator new, from 2 MiB on from the aligned form. Each
// form must be released by its matching delete; mixing them is undefined behaviour.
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
    // Each kept block is freed once, by the destructor or after take hands it out. A copy would
    // hold the same pointers and free them a second time.
    SpareBlocks(const SpareBlocks&) = delete;
    SpareBlocks& operator=(const SpareBlocks&) = delete;
    ~SpareBlocks() {
        for (const Arena::Block& block : blocks_) freeBlock(block);
    }

    // Takes ownership of the block, which may be freed at once. With 60 MiB kept, a 16 MiB block
    // is freed while a 2 MiB one is kept; a total of exactly kKeptBytes still fits.
    void give(const Arena::Block& block) {
        if (kept_ + block.size > kKeptBytes) return freeBlock(block);
        kept_ += block.size;
        blocks_.push_back(block);
    }
    // A kept block of at least size bytes, or a new one of exactly size.
    Arena::Block take(size_t size) {
        // Searches from the block given last and stops at the first that is large enough, not the
        // best fit. The result may therefore be much larger than asked, so callers must go by the
        // returned size.
        for (size_t i = blocks_.size(); i-- > 0;) {
            if (blocks_[i].size < size) continue;
            const Arena::Block block = blocks_[i];
            blocks_.erase(blocks_.begin() + ptrdiff_t(i));
            // kept_ must drop together with the entry, or give would count room that is no longer
            // held and start freeing blocks too early.
            kept_ -= block.size;
            return block;
        }
        return newBlock(size);
    }

private:
    static constexpr size_t kKeptBytes = size_t{64} << 20;
    std::vector<Arena::Block> blocks_;
    // Sum of the sizes in blocks_; give and take change both together.
    size_t kept_ = 0;
};

// One store per thread, so no lock is needed. An arena gives its blocks to the store of the thread
// that destroys it, whichever thread filled them.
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

// Each listed type expands to "+1", so the sum is the length of the list. Extension comes last in
// each enum and so equals the number of kinds before it: 21 for statements, 25 for expressions. A
// new kind without a list entry stops the build here.
#define MORLAC_COUNT(T) +1
static_assert(0 MORLAC_AST_STATEMENT_TYPES(MORLAC_COUNT) == int(StmtKind::Extension), "a statement type is missing");
static_assert(0 MORLAC_AST_EXPRESSION_TYPES(MORLAC_COUNT) == int(ExprKind::Extension), "an expression type is missing");
#undef MORLAC_COUNT

// Calls visit with the statement as its concrete type.
template <typename Visit>
decltype(auto) visitStatement(const Statement& s, Visit&& visit) {
    // The cast is valid because a node's constructor sets kind from its own type's Kind. The
    // return type is deduced, so visit must return the same type for each node type.
    switch (s.kind) {
#define MORLAC_CASE(T) \
    case T::Kind: return visit(static_cast<const T&>(s));
        MORLAC_AST_STATEMENT_TYPES(MORLAC_CASE)
#undef MORLAC_CASE
        default: break;
    }
    // Reaching this point is undefined behaviour, not an error report: a node type must be in the
    // list above before any node of it is visited.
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

// Destructors run before any block is given back, since both the nodes and the chunks that list
// them lie inside those blocks. Going from the newest chunk to the oldest, and backwards within
// each, gives the reverse of construction order.
Arena::~Arena() {
    for (const OwnerChunk* chunk = owners_; chunk; chunk = chunk->older)
        for (size_t i = chunk->count; i-- > 0;) destroy(chunk->owners[i]);
    SpareBlocks& spare = spareBlocks();
    for (const Block& block : blocks_) spare.give(block);
}

// Runs the destructor only; the node's memory stays part of its block. isExpression_ has to be
// read first because the two kind enums overlap: the value 0 is Program for a statement and Number
// for an expression.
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
    // Here node has its concrete type, whose own string() hides this one. A node type that did not
    // declare its own would come back to this function and recurse without end; the
    // MORLAC_AST_STMT and MORLAC_AST_EXPR macros declare both string and dumpTo for that reason.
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
    // Dispatch takes two steps: this flag picks the family, then the family's function switches on
    // its kind to reach the concrete type.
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
    // The rule gives 64 KiB, 128 KiB, 256 KiB and so on, reaching 16 MiB with the ninth block.
    // lastBlock_ follows the rule and not the size really taken, so one oversized request does not
    // inflate the blocks after it.
    lastBlock_ = blocks_.empty() ? kFirstBlock : std::min(lastBlock_ * 2, kLargestBlock);
    // A request above the rule's size gets its own size: 1 MiB asked for when the rule says 128
    // KiB takes at least 1 MiB, and the next block is again sized by the rule, at 256 KiB.
    const Block block = spareBlocks().take(std::max(size, lastBlock_));
    blocks_.push_back(block);
    // Allocation moves to the new block for good; whatever room was left in the previous one stays
    // unused until the arena ends.
    next_ = block.start;
    // A spare block can be larger than requested, so the room is taken from the block itself.
    left_ = block.size;
}

void Arena::addOwner(Node* owner) {
    if (!owners_ || owners_->count == OwnerChunk::kCapacity) {
        // The chunk comes from the arena's own raw memory, so older and count must be set by hand.
        // The owners array stays uninitialised and is read only below count. On a 64-bit platform
        // 510 pointers and the two header fields make 4096 bytes.
        auto* chunk = static_cast<OwnerChunk*>(allocate(sizeof(OwnerChunk)));
        chunk->older = owners_;
        chunk->count = 0;
        owners_ = chunk;
    }
    owners_->owners[owners_->count++] = owner;
}

// Members go in reverse order of declaration, so strings_ is gone before arena_ runs the node
// destructors. A node's destructor must therefore not read its text views.
Program::~Program() = default;

// ---- debug texts ----

std::string Program::string() const { return "Program " + std::string(fileName); }
std::string FunctionDecl::string() const { return "Function " + std::string(name); }
std::string ClassDecl::string() const { return "Class " + std::string(name); }
// Without a class the colon stays, as in "Method :Run"; dumpTo drops it and writes "method Run".
std::string MethodImpl::string() const {
    return "Method " + std::string(className) + ":" + std::string(name);
}
std::string InterfaceDecl::string() const { return "Interface " + std::string(name); }

std::string VarDecl::string() const { return std::string(scope) + " " + std::string(name); }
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
// "<nil>" marks an absent child, while a written Nil literal gives "Nil", so the two can be told
// apart.
std::string text(const Expression* e) { return e ? e->string() : "<nil>"; }
}  // namespace

// Built from the parsed value and not from str, so two spellings of the same number give the same
// text.
std::string NumberLit::string() const { return support::formatNumber(value); }
std::string StringLit::string() const { return support::quote(value); }
std::string BoolLit::string() const { return value ? "true" : "false"; }
std::string NilLit::string() const { return "Nil"; }
std::string Ident::string() const { return std::string(name); }
std::string BinaryOp::string() const {
    // Each operation brings its own parentheses, which shows the nesting without knowledge of
    // precedence: a + b * c gives "(a + (b * c))".
    return "(" + text(left) + " " + std::string(op) + " " + text(right) + ")";
}
std::string UnaryOp::string() const { return "(" + std::string(op) + text(operand) + ")"; }
std::string AssignExpr::string() const { return "(assign)"; }
std::string SeqExpr::string() const { return "(seq)"; }
std::string CallExpr::string() const { return std::string(name) + "(...)"; }
std::string MethodCall::string() const { return text(object) + ":" + std::string(method) + "(...)"; }
std::string PropertyAccess::string() const { return text(object) + ":" + std::string(property); }
std::string SelfRef::string() const { return "::" + std::string(property); }
std::string SelfMethodCall::string() const { return "::" + std::string(method) + "(...)"; }
std::string FieldAccess::string() const {
    // A computed work area is put in parentheses, so (cAlias)->X and cAlias->X give different
    // texts.
    std::string area = aliasExpr ? "(" + aliasExpr->string() + ")" : std::string(alias);
    return area + "->" + std::string(field);
}
std::string AliasedExpr::string() const {
    std::string area = aliasExpr ? "(" + aliasExpr->string() + ")" : std::string(alias);
    return area + "->(...)";
}
std::string ArrayLit::string() const { return "{...}"; }
std::string ArrayAccess::string() const { return "arr[idx]"; }
std::string CodeBlock::string() const { return "{|| ... }"; }
std::string NewExpr::string() const { return std::string(className) + "():New()"; }
std::string MacroExp::string() const { return "&(...)"; }
std::string DefaultExpr::string() const { return "Default " + std::string(name); }
std::string NamedParam::string() const { return std::string(name) + "=" + text(value); }
std::string JsonLit::string() const { return "{json}"; }
std::string ByRefArg::string() const { return "@" + text(operand); }

// ---- dump ----

void dumpExpr(std::string& out, const Expression* expr) {
    // Null is allowed and leaves a visible mark. It differs from the "NIL" of a NilLit, so a
    // missing operand never looks like a written one.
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

// The clause brings its own leading space and an absent type writes nothing, so callers add no
// separator before it.
void dumpType(std::string& out, std::string_view type) {
    if (!type.empty()) {
        out += " As ";
        out += type;
    }
}

// The flags are tested independently: with none set nothing is written, and a declaration without
// a visibility word stays distinct from a public one.
void dumpVisibility(std::string& out, bool isPublic, bool isPrivate, bool isProtected) {
    if (isPublic) out += " public";
    if (isPrivate) out += " private";
    if (isProtected) out += " protected";
}

void dumpMethodDecl(std::string& out, const MethodDecl& m) {
    dumpAnnotations(out, m.annotations);
    out += "method ";
    out += m.name;
    dumpParams(out, m.params);
    dumpType(out, m.returnType);
    if (m.isConstructor) out += " constructor";
    if (m.isStatic) out += " static";
    dumpVisibility(out, m.isPublic, m.isPrivate, m.isProtected);
}

// aliasExpr decides when it is set; alias is used only without it.
void dumpAlias(std::string& out, std::string_view alias, const Expression* aliasExpr) {
    if (aliasExpr) {
        out += '(';
        aliasExpr->dumpTo(out);
        out += ')';
    } else {
        out += alias;
    }
}

// Written after the closing brace of the body, which tells the separately held final value from a
// ReturnStmt inside the body: "{ a } return b".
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
        // The separator comes before the '@', so a by-reference second parameter y of type T with
        // default d reads ", @y As T := d".
        if (i) out += ", ";
        if (p.byRef) out += '@';
        out += p.name;
        dumpType(out, p.type);
        if (p.defaultValue) {
            out += " := ";
            p.defaultValue->dumpTo(out);
        }
    }
    out += ')';
}

void dumpAnnotations(std::string& out, const List<Annotation>& annotations) {
    // The parentheses are written even for an empty value, so an annotation named Get without one
    // gives "@Get() ". The trailing space separates it from the next annotation or the
    // declaration.
    for (const Annotation& a : annotations) {
        out += '@';
        out += a.name;
        out += '(';
        out += a.value;
        out += ") ";
    }
}

void Program::dumpTo(std::string& out) const {
    // Items come out grouped by list, not in source order: a function written after a class is
    // still dumped before it. Positions are not written, so moving code to other lines leaves the
    // dump unchanged.
    if (!namespacePath.empty()) {
        out += "namespace ";
        out += namespacePath;
        out += '\n';
    }
    for (std::string_view u : usingNamespaces) {
        out += "using ";
        out += u;
        out += '\n';
    }
    for (std::string_view inc : includes) {
        out += "include ";
        out += inc;
        out += '\n';
    }
    for (const FunctionDecl* f : functions) {
        f->dumpTo(out);
        out += '\n';
    }
    for (const ClassDecl* c : classes) {
        c->dumpTo(out);
        out += '\n';
    }
    for (const MethodImpl* m : methods) {
        m->dumpTo(out);
        out += '\n';
    }
    // These entries go through dumpStmt, which accepts null; the loops above call dumpTo on their
    // pointers directly and need them non-null.
    for (const Statement* s : body) {
        dumpStmt(out, s);
        out += '\n';
    }
}

void FunctionDecl::dumpTo(std::string& out) const {
    dumpAnnotations(out, annotations);
    // The first flag that holds wins, so a static procedure is written as "procedure" and a static
    // user function as "user function".
    if (isProcedure)
        out += "procedure ";
    else if (isUser)
        out += "user function ";
    else if (isStatic)
        out += "static function ";
    else
        out += "function ";
    out += name;
    dumpParams(out, params);
    dumpType(out, returnType);
    out += ' ';
    dumpBody(out, body);
    dumpReturn(out, returnExpr);
}

void ClassDecl::dumpTo(std::string& out) const {
    dumpAnnotations(out, annotations);
    out += "class ";
    out += name;
    if (!parent.empty()) {
        out += " from ";
        out += parent;
    }
    // Properties and methods come from two lists but form one "; " sequence, so they are collected
    // first. That also shows whether there is any member before the brace is opened. Class A from
    // B with property x and method y gives "class A from B { data x; method y() }".
    std::vector<std::string> members;
    for (const PropertyDecl& p : properties) {
        std::string m = "data ";
        m += p.name;
        dumpType(m, p.type);
        if (p.defaultValue) {
            m += " := ";
            p.defaultValue->dumpTo(m);
        }
        dumpVisibility(m, p.isPublic, p.isPrivate, p.isProtected);
        members.push_back(std::move(m));
    }
    for (const MethodDecl& md : methods) {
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
    dumpAnnotations(out, annotations);
    out += "method ";
    if (!className.empty()) {
        out += className;
        out += ':';
    }
    out += name;
    dumpParams(out, params);
    dumpType(out, returnType);
    out += ' ';
    dumpBody(out, body);
    dumpReturn(out, returnExpr);
}

void InterfaceDecl::dumpTo(std::string& out) const {
    out += "interface ";
    out += name;
    if (methods.empty()) {
        out += " {}";
        return;
    }
    out += " { ";
    for (size_t i = 0; i < methods.size(); ++i) {
        if (i) out += "; ";
        dumpMethodDecl(out, methods[i]);
    }
    out += " }";
}

void VarDecl::dumpTo(std::string& out) const {
    out += scope;
    out += ' ';
    out += name;
    dumpType(out, type);
    if (value) {
        out += " := ";
        value->dumpTo(out);
    }
}

void VarDeclGroup::dumpTo(std::string& out) const {
    // The brackets keep one declaration of several variables distinct from several declarations:
    // "[local a, local b]".
    out += '[';
    for (size_t i = 0; i < decls.size(); ++i) {
        if (i) out += ", ";
        dumpStmt(out, decls[i]);
    }
    out += ']';
}

void DefaultGroup::dumpTo(std::string& out) const {
    out += "default ";
    for (size_t i = 0; i < defaults.size(); ++i) {
        if (i) out += ", ";
        dumpExpr(out, defaults[i]);
    }
}

void AssignStmt::dumpTo(std::string& out) const {
    // A compound assignment shows its lowered form: x += y is dumped as "x := (x + y)", the target
    // node being printed twice.
    dumpExpr(out, target);
    out += ' ';
    out += op;
    out += ' ';
    dumpExpr(out, value);
}

void IfStmt::dumpTo(std::string& out) const {
    out += "if ";
    dumpExpr(out, condition);
    out += ' ';
    dumpBody(out, thenBody);
    for (const ElseIfClause& e : elseIfs) {
        out += " elseif ";
        dumpExpr(out, e.condition);
        out += ' ';
        dumpBody(out, e.body);
    }
    // An empty else body writes nothing, so an ELSE without statements and no ELSE at all give the
    // same dump.
    if (!elseBody.empty()) {
        out += " else ";
        dumpBody(out, elseBody);
    }
}

void ForStmt::dumpTo(std::string& out) const {
    out += "for ";
    // When a property is counted, varName already holds the text of target, so target is not
    // written separately.
    out += varName;
    out += " := ";
    dumpExpr(out, start);
    out += " to ";
    dumpExpr(out, end);
    if (step) {
        out += " step ";
        step->dumpTo(out);
    }
    out += ' ';
    dumpBody(out, body);
}

void WhileStmt::dumpTo(std::string& out) const {
    out += "while ";
    dumpExpr(out, condition);
    out += ' ';
    dumpBody(out, body);
}

void DoCaseStmt::dumpTo(std::string& out) const {
    // Each clause starts with its own space, and so does the closing brace; without any clause the
    // result is "docase { }".
    out += "docase {";
    for (const CaseClause& c : cases) {
        out += " case ";
        dumpExpr(out, c.condition);
        out += ' ';
        dumpBody(out, c.body);
    }
    if (!otherwise.empty()) {
        out += " otherwise ";
        dumpBody(out, otherwise);
    }
    out += " }";
}

void ReturnStmt::dumpTo(std::string& out) const {
    out += "return";
    if (value) {
        out += ' ';
        value->dumpTo(out);
    }
}

void ExitStmt::dumpTo(std::string& out) const { out += "exit"; }
void LoopStmt::dumpTo(std::string& out) const { out += "loop"; }

void BreakStmt::dumpTo(std::string& out) const {
    out += "break";
    if (value) {
        out += ' ';
        value->dumpTo(out);
    }
}

void BeginSequenceStmt::dumpTo(std::string& out) const {
    out += "sequence ";
    dumpBody(out, body);
    // The recover part is written even when empty, as in "sequence {} recover {}"; only the using
    // variable is optional.
    out += " recover";
    if (!usingVar.empty()) {
        out += " using ";
        out += usingVar;
    }
    out += ' ';
    dumpBody(out, recoverBody);
}

void TryCatchStmt::dumpTo(std::string& out) const {
    out += "try ";
    dumpBody(out, body);
    out += " catch";
    if (!catchVar.empty()) {
        out += ' ';
        out += catchVar;
    }
    out += ' ';
    dumpBody(out, catchBody);
    // Both catch and finally are always written, so an empty FINALLY and an absent one read the
    // same.
    out += " finally ";
    dumpBody(out, finallyBody);
}

void ThrowStmt::dumpTo(std::string& out) const {
    out += "throw ";
    dumpExpr(out, value);
}

void ExprStmt::dumpTo(std::string& out) const { dumpExpr(out, expr); }

void NumberLit::dumpTo(std::string& out) const { out += support::formatNumber(value); }
void StringLit::dumpTo(std::string& out) const { out += support::quote(value); }
// The language's own spelling is used here, unlike the "true" and "false" of string().
void BoolLit::dumpTo(std::string& out) const { out += value ? ".T." : ".F."; }
void NilLit::dumpTo(std::string& out) const { out += "NIL"; }
void Ident::dumpTo(std::string& out) const { out += name; }

void BinaryOp::dumpTo(std::string& out) const {
    out += '(';
    dumpExpr(out, left);
    out += ' ';
    out += op;
    out += ' ';
    dumpExpr(out, right);
    out += ')';
}

void UnaryOp::dumpTo(std::string& out) const {
    // No space follows the operator: negating x gives "(-x)", and .Not. gives "(.Not.x)".
    out += '(';
    out += op;
    dumpExpr(out, operand);
    out += ')';
}

void AssignExpr::dumpTo(std::string& out) const {
    // The parentheses tell an assignment used as a value, "(a := b)", from the AssignStmt form "a
    // := b".
    out += '(';
    dumpExpr(out, target);
    out += " := ";
    dumpExpr(out, value);
    out += ')';
}

void SeqExpr::dumpTo(std::string& out) const {
    // The "seq" mark keeps a sequence apart from an argument list: a, b gives "(seq a, b)".
    out += "(seq ";
    dumpList(out, exprs);
    out += ')';
}

void CallExpr::dumpTo(std::string& out) const {
    out += name;
    dumpArgs(out, args);
}

void MethodCall::dumpTo(std::string& out) const {
    dumpExpr(out, object);
    out += ':';
    out += method;
    dumpArgs(out, args);
}

void PropertyAccess::dumpTo(std::string& out) const {
    dumpExpr(out, object);
    out += ':';
    out += property;
}

void SelfRef::dumpTo(std::string& out) const {
    // An empty property is how the tree stores SELF itself, so it gets a name instead of a bare
    // "::".
    if (property.empty()) {
        out += "Self";
        return;
    }
    out += "::";
    out += property;
}

void SelfMethodCall::dumpTo(std::string& out) const {
    out += "::";
    out += method;
    dumpArgs(out, args);
}

void FieldAccess::dumpTo(std::string& out) const {
    dumpAlias(out, alias, aliasExpr);
    out += "->";
    // field is empty when the name is computed, so the macro has to be tested first.
    if (fieldMacro) {
        out += "&(";
        fieldMacro->dumpTo(out);
        out += ')';
    } else {
        out += field;
    }
}

void AliasedExpr::dumpTo(std::string& out) const {
    dumpAlias(out, alias, aliasExpr);
    out += "->(";
    dumpExpr(out, expr);
    out += ')';
}

void ArrayLit::dumpTo(std::string& out) const {
    out += '{';
    dumpList(out, elements);
    out += '}';
}

void ArrayAccess::dumpTo(std::string& out) const {
    dumpExpr(out, array);
    out += '[';
    dumpExpr(out, index);
    out += ']';
}

void CodeBlock::dumpTo(std::string& out) const {
    out += "{|";
    for (size_t i = 0; i < params.size(); ++i) {
        if (i) out += ", ";
        out += params[i];
    }
    out += '|';
    // Shared by the statements and the final expression, so the first item written gets a space
    // and later ones a comma, whichever part it comes from. A block with parameter x, statement
    // f(x) and result x gives "{|x| f(x), x}"; an empty block gives "{||}".
    bool first = true;
    for (const Statement* s : body) {
        out += first ? " " : ", ";
        first = false;
        dumpStmt(out, s);
    }
    if (expr) {
        out += first ? " " : ", ";
        expr->dumpTo(out);
    }
    out += '}';
}

void NewExpr::dumpTo(std::string& out) const {
    out += "new ";
    out += className;
    dumpArgs(out, args);
}

void MacroExp::dumpTo(std::string& out) const {
    out += "&(";
    dumpExpr(out, expr);
    out += ')';
    // Tests isCall and not whether args is empty, so a macro call without arguments still ends in
    // "()" and differs from a plain macro.
    if (isCall) dumpArgs(out, args);
}

void DefaultExpr::dumpTo(std::string& out) const {
    out += name;
    out += " := ";
    dumpExpr(out, value);
}

void NamedParam::dumpTo(std::string& out) const {
    out += name;
    out += " => ";
    dumpExpr(out, value);
}

void JsonLit::dumpTo(std::string& out) const {
    out += "{json";
    for (size_t i = 0; i < pairs.size(); ++i) {
        // The first pair is set off from the word json by a space; with no pairs the text is
        // "{json}".
        out += i ? ", " : " ";
        out += support::quote(pairs[i].key);
        out += ": ";
        dumpExpr(out, pairs[i].value);
    }
    out += '}';
}

void ByRefArg::dumpTo(std::string& out) const {
    out += '@';
    dumpExpr(out, operand);
}

std::string dump(const Program& program) {
    // One string is passed down the whole tree and each node appends to it, which avoids joining a
    // temporary text per node.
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
