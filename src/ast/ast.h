// The syntax tree: one Program per source file (or macro text), down to expressions.
//
// Ownership: every node lives in the arena of its Program and is freed with it.
// Nodes refer to each other by plain non-owning pointers, so one node may be
// reachable from two places (the target of a lowered compound assignment is
// both the assignment's Target and the Left of the BinaryOp computing the new
// value). Text fields are string_views into the Program's source text or into
// its string store (Program::intern), so they live exactly as long as the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lexer/token.h"
#include "support/source_map.h"

namespace morlac::ast {

// Source position of a node: the position of the token the parser names for it.
struct Position {
    support::FileRef FileName;
    int32_t Line = 0;
    int32_t Col = 0;

    // "file:line:col"
    std::string string() const;
};

enum class StmtKind : uint8_t {
    Program,
    Function,
    Class,
    MethodImpl,
    VarDecl,
    VarDeclGroup,
    DefaultGroup,
    Assign,
    If,
    For,
    While,
    DoCase,
    Return,
    Exit,
    Loop,
    Break,
    BeginSequence,
    TryCatch,
    Throw,
    ExprStmt,
    Interface,
    Extension,  // first free value for nodes added later
};

enum class ExprKind : uint8_t {
    Number,
    String,
    Bool,
    Nil,
    Ident,
    Binary,
    Unary,
    Assign,
    Seq,
    Call,
    MethodCall,
    PropertyAccess,
    SelfRef,
    SelfMethodCall,
    FieldAccess,
    AliasedExpr,
    ArrayLit,
    ArrayAccess,
    CodeBlock,
    New,
    Macro,
    Default,
    NamedParam,
    Json,
    ByRef,
    Extension,  // first free value for nodes added later
};

// NOTE: nodes have no virtual functions: the kind tags (and whether a node
// is an expression) choose the concrete type, which keeps a node's header to
// its position and tags (a syntax tree of a large file holds a million nodes).
struct Node {
    Position Loc;

    const Position& Pos() const { return Loc; }
    // The short debug text of the node.
    std::string string() const;
    // Appends the compact, fully detailed form used by `dump` (tests compare it).
    void dumpTo(std::string& out) const;

protected:
    explicit Node(bool expression) : isExpression_(expression) {}
    ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const bool isExpression_;
    friend class Arena;  // destroys nodes by their kind
};

struct Statement : Node {
    const StmtKind kind;
    void statementNode() const {}
    std::string string() const;
    void dumpTo(std::string& out) const;

protected:
    explicit Statement(StmtKind k) : Node(false), kind(k) {}
};

struct Expression : Node {
    const ExprKind kind;
    void expressionNode() const {}
    std::string string() const;
    void dumpTo(std::string& out) const;

protected:
    explicit Expression(ExprKind k) : Node(true), kind(k) {}
};

// Checked downcasts by kind tag: null when the node is of another kind (or null).
template <typename T>
T* as(Expression* e) {
    static_assert(std::is_base_of_v<Expression, T>);
    return e && e->kind == T::Kind ? static_cast<T*>(e) : nullptr;
}
template <typename T>
const T* as(const Expression* e) {
    static_assert(std::is_base_of_v<Expression, T>);
    return e && e->kind == T::Kind ? static_cast<const T*>(e) : nullptr;
}
template <typename T>
T* as(Statement* s) {
    static_assert(std::is_base_of_v<Statement, T>);
    return s && s->kind == T::Kind ? static_cast<T*>(s) : nullptr;
}
template <typename T>
const T* as(const Statement* s) {
    static_assert(std::is_base_of_v<Statement, T>);
    return s && s->kind == T::Kind ? static_cast<const T*>(s) : nullptr;
}

#define MORLAC_AST_STMT(Name, K)                   \
    static constexpr StmtKind Kind = StmtKind::K;  \
    Name() : Statement(Kind) {}                    \
    std::string string() const;                    \
    void dumpTo(std::string& out) const;

#define MORLAC_AST_EXPR(Name, K)                   \
    static constexpr ExprKind Kind = ExprKind::K;  \
    Name() : Expression(Kind) {}                   \
    std::string string() const;                    \
    void dumpTo(std::string& out) const;

class Arena;

// Storage for the syntax tree's lists: the arena of the Program being built
// when its thread has one in force (Arena::make while it constructs a node,
// the parser while it reads), otherwise the heap. Lists of the tree thus cost
// no allocation of their own and nothing to free. A copy of a list takes heap
// storage, so that no copy can outlive the arena it came from; a moved list
// keeps its storage.
template <typename T>
class ArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    ArenaAllocator() noexcept;
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}

    T* allocate(size_t n);
    void deallocate(T* p, size_t n) noexcept;
    ArenaAllocator select_on_container_copy_construction() const { return ArenaAllocator(nullptr); }

    Arena* arena() const { return arena_; }
    friend bool operator==(const ArenaAllocator& a, const ArenaAllocator& b) { return a.arena_ == b.arena_; }

private:
    explicit ArenaAllocator(Arena* arena) noexcept : arena_(arena) {}
    Arena* arena_;
};

template <typename T>
using List = std::vector<T, ArenaAllocator<T>>;

using StatementList = List<Statement*>;
using ExpressionList = List<Expression*>;

// ---- records held inside other nodes ----

struct Annotation {
    Position Loc;            // the '@'
    std::string_view Name;   // the word after '@', as written
    std::string_view Value;  // token texts between the parentheses, joined; empty without them
};

struct Parameter {
    Position Loc;  // first token, the '@' when there is one
    std::string_view Name;
    std::string_view Type;  // after AS, empty if none
    bool ByRef = false;
    Expression* Default = nullptr;
};

struct PropertyDecl {
    Position Loc;  // the property's name token
    std::string_view Name;
    std::string_view Type;
    bool IsPublic = false;
    bool IsPrivate = false;
    bool IsProtected = false;
    Expression* Default = nullptr;  // the INIT value, if any
};

struct MethodDecl {
    Position Loc;  // the METHOD token
    std::string_view Name;
    List<Parameter> Params;
    std::string_view ReturnType;
    bool IsConstructor = false;
    bool IsPublic = false;
    bool IsPrivate = false;
    bool IsProtected = false;
    bool IsStatic = false;
    List<Annotation> Annotations;
};

struct ElseIfClause {
    Position Loc;
    Expression* Condition = nullptr;
    StatementList Body;
};

struct CaseClause {
    Position Loc;
    Expression* Condition = nullptr;
    StatementList Body;
};

struct JsonPair {
    Position Loc;
    std::string_view Key;
    Expression* Value = nullptr;
};

// ---- declarations ----

struct FunctionDecl final : Statement {
    MORLAC_AST_STMT(FunctionDecl, Function)
    std::string_view Name;
    bool IsUser = false;
    bool IsStatic = false;
    bool IsProcedure = false;
    List<Parameter> Params;
    std::string_view ReturnType;
    StatementList Body;
    Expression* ReturnExpr = nullptr;  // value of the RETURN that ends the body
    List<Annotation> Annotations;
};

struct ClassDecl final : Statement {
    MORLAC_AST_STMT(ClassDecl, Class)
    std::string_view Name;
    std::string_view Parent;
    std::string_view Namespace;  // never filled by the parser
    List<PropertyDecl> Properties;
    List<MethodDecl> Methods;
    List<std::string_view> Interfaces;
    List<Annotation> Annotations;
};

// A method (or operator overload) body written outside its class.
struct MethodImpl final : Statement {
    MORLAC_AST_STMT(MethodImpl, MethodImpl)
    std::string_view Name;
    std::string_view ClassName;  // empty without a CLASS clause
    List<Parameter> Params;
    std::string_view ReturnType;
    StatementList Body;
    Expression* ReturnExpr = nullptr;
    List<Annotation> Annotations;  // annotations written right before it
};

struct InterfaceDecl final : Statement {
    MORLAC_AST_STMT(InterfaceDecl, Interface)
    std::string_view Name;
    List<MethodDecl> Methods;
};

// ---- statements ----

struct VarDecl final : Statement {
    MORLAC_AST_STMT(VarDecl, VarDecl)
    std::string_view Scope;  // "local", "private", "public" or "static"
    std::string_view Name;
    std::string_view Type;
    Expression* Value = nullptr;
};

struct VarDeclGroup final : Statement {
    MORLAC_AST_STMT(VarDeclGroup, VarDeclGroup)
    List<VarDecl*> Decls;
};

struct DefaultExpr;

struct DefaultGroup final : Statement {
    MORLAC_AST_STMT(DefaultGroup, DefaultGroup)
    List<DefaultExpr*> Defaults;
};

struct AssignStmt final : Statement {
    MORLAC_AST_STMT(AssignStmt, Assign)
    Expression* Target = nullptr;
    Expression* Value = nullptr;  // a compound assignment arrives lowered: BinaryOp over Target
    std::string_view Op;          // ":="
};

struct IfStmt final : Statement {
    MORLAC_AST_STMT(IfStmt, If)
    Expression* Condition = nullptr;
    StatementList ThenBody;
    List<ElseIfClause> ElseIfs;
    StatementList ElseBody;
};

struct ForStmt final : Statement {
    MORLAC_AST_STMT(ForStmt, For)
    std::string_view VarName;      // the variable, or the text of Target
    Expression* Target = nullptr;  // a property counted instead of a variable (FOR ::n := ...)
    Expression* Start = nullptr;
    Expression* End = nullptr;
    Expression* Step = nullptr;
    StatementList Body;
};

struct WhileStmt final : Statement {
    MORLAC_AST_STMT(WhileStmt, While)
    Expression* Condition = nullptr;
    StatementList Body;
};

struct DoCaseStmt final : Statement {
    MORLAC_AST_STMT(DoCaseStmt, DoCase)
    List<CaseClause> Cases;
    StatementList Otherwise;
};

struct ReturnStmt final : Statement {
    MORLAC_AST_STMT(ReturnStmt, Return)
    Expression* Value = nullptr;
};

struct ExitStmt final : Statement {
    MORLAC_AST_STMT(ExitStmt, Exit)
};

struct LoopStmt final : Statement {
    MORLAC_AST_STMT(LoopStmt, Loop)
};

struct BreakStmt final : Statement {
    MORLAC_AST_STMT(BreakStmt, Break)
    Expression* Value = nullptr;
};

struct BeginSequenceStmt final : Statement {
    MORLAC_AST_STMT(BeginSequenceStmt, BeginSequence)
    StatementList Body;
    StatementList RecoverBody;
    std::string_view UsingVar;
};

struct TryCatchStmt final : Statement {
    MORLAC_AST_STMT(TryCatchStmt, TryCatch)
    StatementList Body;
    std::string_view CatchVar;
    StatementList CatchBody;
    StatementList FinallyBody;
};

struct ThrowStmt final : Statement {
    MORLAC_AST_STMT(ThrowStmt, Throw)
    Expression* Value = nullptr;
};

struct ExprStmt final : Statement {
    MORLAC_AST_STMT(ExprStmt, ExprStmt)
    Expression* Expr = nullptr;
};

// ---- expressions ----

struct NumberLit final : Expression {
    MORLAC_AST_EXPR(NumberLit, Number)
    double Value = 0;
    std::string_view Str;  // the text as written
};

struct StringLit final : Expression {
    MORLAC_AST_EXPR(StringLit, String)
    std::string_view Value;
};

struct BoolLit final : Expression {
    MORLAC_AST_EXPR(BoolLit, Bool)
    bool Value = false;
};

struct NilLit final : Expression {
    MORLAC_AST_EXPR(NilLit, Nil)
};

struct Ident final : Expression {
    MORLAC_AST_EXPR(Ident, Ident)
    std::string_view Name;
};

struct BinaryOp final : Expression {
    MORLAC_AST_EXPR(BinaryOp, Binary)
    std::string_view Op;  // ".Or.", ".And.", "==", "!=", "<", ">", "<=", ">=", "$", "+", "-", "*", "/", "%", "^"
    Expression* Left = nullptr;
    Expression* Right = nullptr;
};

struct UnaryOp final : Expression {
    MORLAC_AST_EXPR(UnaryOp, Unary)
    std::string_view Op;  // ".Not." or "-"
    Expression* Operand = nullptr;
};

struct AssignExpr final : Expression {
    MORLAC_AST_EXPR(AssignExpr, Assign)
    Expression* Target = nullptr;
    Expression* Value = nullptr;
};

struct SeqExpr final : Expression {
    MORLAC_AST_EXPR(SeqExpr, Seq)
    ExpressionList Exprs;
};

struct CallExpr final : Expression {
    MORLAC_AST_EXPR(CallExpr, Call)
    std::string_view Name;
    ExpressionList Args;
};

struct MethodCall final : Expression {
    MORLAC_AST_EXPR(MethodCall, MethodCall)
    Expression* Object = nullptr;
    std::string_view Method;
    ExpressionList Args;
};

struct PropertyAccess final : Expression {
    MORLAC_AST_EXPR(PropertyAccess, PropertyAccess)
    Expression* Object = nullptr;
    std::string_view Property;
};

// `::name` (or SELF, with an empty Property).
struct SelfRef final : Expression {
    MORLAC_AST_EXPR(SelfRef, SelfRef)
    std::string_view Property;
};

struct SelfMethodCall final : Expression {
    MORLAC_AST_EXPR(SelfMethodCall, SelfMethodCall)
    std::string_view Method;
    ExpressionList Args;
};

// A field of a work area: alias->field.
// The work area is named by Alias when it is written as a name or string
// (SA1->X, "SA1"->X); when it is computed ((cAlias)->X, or any other
// expression before the arrow) AliasExpr holds that expression and Alias is
// empty. For alias->&macro, FieldMacro computes the field name and Field is
// empty.
struct FieldAccess final : Expression {
    MORLAC_AST_EXPR(FieldAccess, FieldAccess)
    std::string_view Alias;
    std::string_view Field;
    Expression* AliasExpr = nullptr;
    Expression* FieldMacro = nullptr;
};

// alias->(expr, ...): Expr evaluated with the work area selected, like
// FieldAccess for Alias and AliasExpr. Expr is the single item or a SeqExpr.
struct AliasedExpr final : Expression {
    MORLAC_AST_EXPR(AliasedExpr, AliasedExpr)
    std::string_view Alias;
    Expression* AliasExpr = nullptr;
    Expression* Expr = nullptr;
};

struct ArrayLit final : Expression {
    MORLAC_AST_EXPR(ArrayLit, ArrayLit)
    ExpressionList Elements;
};

struct ArrayAccess final : Expression {
    MORLAC_AST_EXPR(ArrayAccess, ArrayAccess)
    Expression* Array = nullptr;
    Expression* Index = nullptr;
};

// {|params| items}: Body holds every item but the last as ExprStmt; Expr is
// the last item, whose value the block returns (null for an empty block).
struct CodeBlock final : Expression {
    MORLAC_AST_EXPR(CodeBlock, CodeBlock)
    List<std::string_view> Params;
    StatementList Body;
    Expression* Expr = nullptr;
};

struct NewExpr final : Expression {
    MORLAC_AST_EXPR(NewExpr, New)
    std::string_view ClassName;
    ExpressionList Args;
};

// &name, &(expr): Expr computes the text compiled at run time. The call form
// &cFunc(args) sets IsCall and keeps the arguments.
struct MacroExp final : Expression {
    MORLAC_AST_EXPR(MacroExp, Macro)
    Expression* Expr = nullptr;
    bool IsCall = false;
    ExpressionList Args;
};

struct DefaultExpr final : Expression {
    MORLAC_AST_EXPR(DefaultExpr, Default)
    std::string_view Name;
    Expression* Value = nullptr;
};

// `name := value` inside a call's argument list. Whether it passes the value
// by name (calls of the program's own functions and methods) or is an inline
// assignment whose value is passed (calls of built-in functions) is decided by
// the compiler, which knows the callee; Target is the variable for the
// assignment reading.
struct NamedParam final : Expression {
    MORLAC_AST_EXPR(NamedParam, NamedParam)
    std::string_view Name;
    Expression* Value = nullptr;
    Ident* Target = nullptr;
};

struct JsonLit final : Expression {
    MORLAC_AST_EXPR(JsonLit, Json)
    List<JsonPair> Pairs;
};

// `@x` in an argument list: the argument is passed by reference.
struct ByRefArg final : Expression {
    MORLAC_AST_EXPR(ByRefArg, ByRef)
    Expression* Operand = nullptr;
};

// ---- the program and its storage ----

// Nodes whose fields are all pointers, views and scalars: the arena skips
// their destructors. A node listed here must not own memory (no containers,
// no std::string).
template <typename T>
inline constexpr bool kTrivialFields = false;
#define MORLAC_AST_TRIVIAL(T) \
    template <>               \
    inline constexpr bool kTrivialFields<T> = true;
MORLAC_AST_TRIVIAL(NumberLit)
MORLAC_AST_TRIVIAL(StringLit)
MORLAC_AST_TRIVIAL(BoolLit)
MORLAC_AST_TRIVIAL(NilLit)
MORLAC_AST_TRIVIAL(Ident)
MORLAC_AST_TRIVIAL(BinaryOp)
MORLAC_AST_TRIVIAL(UnaryOp)
MORLAC_AST_TRIVIAL(AssignExpr)
MORLAC_AST_TRIVIAL(PropertyAccess)
MORLAC_AST_TRIVIAL(SelfRef)
MORLAC_AST_TRIVIAL(FieldAccess)
MORLAC_AST_TRIVIAL(AliasedExpr)
MORLAC_AST_TRIVIAL(ArrayAccess)
MORLAC_AST_TRIVIAL(DefaultExpr)
MORLAC_AST_TRIVIAL(NamedParam)
MORLAC_AST_TRIVIAL(ByRefArg)
MORLAC_AST_TRIVIAL(VarDecl)
MORLAC_AST_TRIVIAL(AssignStmt)
MORLAC_AST_TRIVIAL(ReturnStmt)
MORLAC_AST_TRIVIAL(ExitStmt)
MORLAC_AST_TRIVIAL(LoopStmt)
MORLAC_AST_TRIVIAL(BreakStmt)
MORLAC_AST_TRIVIAL(ThrowStmt)
MORLAC_AST_TRIVIAL(ExprStmt)
#undef MORLAC_AST_TRIVIAL

// Bump allocator for the nodes of one Program. Destructors of nodes that own
// memory run when the arena goes, in reverse order of construction.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    template <typename T>
    T* make() {
        static_assert(std::is_base_of_v<Node, T>);
        static_assert(alignof(T) <= kAlign);
        if constexpr (kTrivialFields<T>) {
            return new (allocate(sizeof(T))) T();
        } else {
            static_assert(requires { T::Kind; }, "destroy finds a node's destructor by its Kind");
            Scope lists(this);  // the node's lists take their storage here
            T* node = new (allocate(sizeof(T))) T();
            addOwner(node);
            return node;
        }
    }

    // The arena in force for lists made on this thread (null: the heap).
    static Arena*& current() noexcept {
        thread_local Arena* arena = nullptr;
        return arena;
    }
    // Puts an arena in force for lists while alive.
    class Scope {
    public:
        explicit Scope(Arena* arena) noexcept : outer_(std::exchange(current(), arena)) {}
        ~Scope() { current() = outer_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Arena* outer_;
    };

    // Uninitialised room for size bytes, aligned for any node or list element.
    void* allocate(size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (size > left_) [[unlikely]]
            addBlock(size);
        void* p = next_;
        next_ += size;
        left_ -= size;
        return p;
    }

    struct Block {
        std::byte* start;
        size_t size;
    };

private:
    static constexpr size_t kAlign = alignof(void*);

    // Starts a block with room for at least size bytes.
    void addBlock(size_t size);

    std::vector<Block> blocks_;
    size_t lastBlock_ = 0;  // the size the growth rule gave the last block
    std::byte* next_ = nullptr;
    size_t left_ = 0;
    // The nodes that own memory live in the arena too, in chunks chained
    // newest first: no list of them grows by copying. A node's kind tells
    // its destructor.
    struct OwnerChunk {
        static constexpr size_t kCapacity = 510;
        OwnerChunk* older;
        size_t count;
        Node* owners[kCapacity];
    };
    void addOwner(Node* owner);
    static void destroy(Node* node);
    OwnerChunk* owners_ = nullptr;
};

template <typename T>
ArenaAllocator<T>::ArenaAllocator() noexcept : arena_(Arena::current()) {}

template <typename T>
T* ArenaAllocator<T>::allocate(size_t n) {
    static_assert(alignof(T) <= alignof(void*));
    if (arena_) return static_cast<T*>(arena_->allocate(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
}

template <typename T>
void ArenaAllocator<T>::deallocate(T* p, size_t n) noexcept {
    if (!arena_) std::allocator<T>().deallocate(p, n);  // arena storage goes with the arena
}

struct Program final : Statement {
    MORLAC_AST_STMT(Program, Program)
    ~Program();

    std::string_view FileName;
    // The root file's first code line as the preprocessor counted it (0 when
    // none), set by the compile pipeline after parsing.
    int64_t RootBoundaryLine = 0;
    std::vector<FunctionDecl*> Functions;
    std::vector<ClassDecl*> Classes;
    std::vector<MethodImpl*> Methods;
    StatementList Body;  // top-level statements and interface declarations
    std::vector<std::string_view> Includes;
    std::string_view Namespace;
    std::vector<std::string_view> UsingNamespaces;

    // Text the nodes' text fields view (besides the string store and fixed
    // spellings): the source the parser read, or the texts of the tokens it
    // was given, copied together. Set before parsing, never changed after.
    std::string Source;

    template <typename T>
    T* make(const Position& loc) {
        T* node = arena_.make<T>();
        node->Loc = loc;
        return node;
    }

    // Keeps text made by the parser (joined dotted names, upper-cased call
    // names, ...) alive as long as the tree; returns a stable view of it.
    std::string_view intern(std::string text) { return strings_.emplace_back(std::move(text)); }

    // While alive, lists made on this thread take their storage from the
    // program's arena (see ArenaAllocator).
    class ListScope {
    public:
        explicit ListScope(Program& program) : scope_(&program.arena_) {}

    private:
        Arena::Scope scope_;
    };

private:
    Arena arena_;
    std::deque<std::string> strings_;  // a deque never moves its elements
};

// Compact, fully detailed text of a tree, deterministic, for tests and
// `morlac ast`-style listings. One top-level item per line.
std::string dump(const Program& program);
// One-line forms of a single node; "<none>" for an absent node.
std::string dump(const Expression* expr);
std::string dump(const Statement* stmt);
// Helpers the node dumpers share.
void dumpExpr(std::string& out, const Expression* expr);
void dumpBody(std::string& out, const StatementList& body);     // "{ a; b }" or "{}"
void dumpArgs(std::string& out, const ExpressionList& args);     // "(a, b)"
void dumpParams(std::string& out, const List<Parameter>& params);
void dumpAnnotations(std::string& out, const List<Annotation>& annotations);

// ---- P2 additions ----
// ---- end P2 additions ----

}  // namespace morlac::ast
