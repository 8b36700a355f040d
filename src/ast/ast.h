// The syntax tree: one Program per source file (or macro text), down to expressions.
//
// Ownership: every node lives in the arena of its Program and is freed with it.
// Nodes refer to each other by plain non-owning pointers, so one node may be
// reachable from two places (the target of a lowered compound assignment is
// both the assignment's target and the left of the BinaryOp computing the new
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
    support::FileRef fileName;
    int32_t line = 0;
    int32_t col = 0;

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
    Position loc;

    const Position& pos() const { return loc; }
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
    Position loc;            // the '@'
    std::string_view name;   // the word after '@', as written
    std::string_view value;  // token texts between the parentheses, joined; empty without them
};

struct Parameter {
    Position loc;  // first token, the '@' when there is one
    std::string_view name;
    std::string_view type;  // after AS, empty if none
    bool byRef = false;
    Expression* defaultValue = nullptr;
};

struct PropertyDecl {
    Position loc;  // the property's name token
    std::string_view name;
    std::string_view type;
    bool isPublic = false;
    bool isPrivate = false;
    bool isProtected = false;
    Expression* defaultValue = nullptr;  // the INIT value, if any
};

struct MethodDecl {
    Position loc;  // the METHOD token
    std::string_view name;
    List<Parameter> params;
    std::string_view returnType;
    bool isConstructor = false;
    bool isPublic = false;
    bool isPrivate = false;
    bool isProtected = false;
    bool isStatic = false;
    List<Annotation> annotations;
};

struct ElseIfClause {
    Position loc;
    Expression* condition = nullptr;
    StatementList body;
};

struct CaseClause {
    Position loc;
    Expression* condition = nullptr;
    StatementList body;
};

struct JsonPair {
    Position loc;
    std::string_view key;
    Expression* value = nullptr;
};

// ---- declarations ----

struct FunctionDecl final : Statement {
    MORLAC_AST_STMT(FunctionDecl, Function)
    std::string_view name;
    bool isUser = false;
    bool isStatic = false;
    bool isProcedure = false;
    List<Parameter> params;
    std::string_view returnType;
    StatementList body;
    Expression* returnExpr = nullptr;  // value of the RETURN that ends the body
    List<Annotation> annotations;
};

struct ClassDecl final : Statement {
    MORLAC_AST_STMT(ClassDecl, Class)
    std::string_view name;
    std::string_view parent;
    std::string_view namespacePath;  // never filled by the parser
    List<PropertyDecl> properties;
    List<MethodDecl> methods;
    List<std::string_view> interfaces;
    List<Annotation> annotations;
};

// A method (or operator overload) body written outside its class.
struct MethodImpl final : Statement {
    MORLAC_AST_STMT(MethodImpl, MethodImpl)
    std::string_view name;
    std::string_view className;  // empty without a CLASS clause
    List<Parameter> params;
    std::string_view returnType;
    StatementList body;
    Expression* returnExpr = nullptr;
    List<Annotation> annotations;  // annotations written right before it
};

struct InterfaceDecl final : Statement {
    MORLAC_AST_STMT(InterfaceDecl, Interface)
    std::string_view name;
    List<MethodDecl> methods;
};

// ---- statements ----

struct VarDecl final : Statement {
    MORLAC_AST_STMT(VarDecl, VarDecl)
    std::string_view scope;  // "local", "private", "public" or "static"
    std::string_view name;
    std::string_view type;
    Expression* value = nullptr;
};

struct VarDeclGroup final : Statement {
    MORLAC_AST_STMT(VarDeclGroup, VarDeclGroup)
    List<VarDecl*> decls;
};

struct DefaultExpr;

struct DefaultGroup final : Statement {
    MORLAC_AST_STMT(DefaultGroup, DefaultGroup)
    List<DefaultExpr*> defaults;
};

struct AssignStmt final : Statement {
    MORLAC_AST_STMT(AssignStmt, Assign)
    Expression* target = nullptr;
    Expression* value = nullptr;  // a compound assignment arrives lowered: BinaryOp over target
    std::string_view op;          // ":="
};

struct IfStmt final : Statement {
    MORLAC_AST_STMT(IfStmt, If)
    Expression* condition = nullptr;
    StatementList thenBody;
    List<ElseIfClause> elseIfs;
    StatementList elseBody;
};

struct ForStmt final : Statement {
    MORLAC_AST_STMT(ForStmt, For)
    std::string_view varName;      // the variable, or the text of target
    Expression* target = nullptr;  // a property counted instead of a variable (FOR ::n := ...)
    Expression* start = nullptr;
    Expression* end = nullptr;
    Expression* step = nullptr;
    StatementList body;
};

struct WhileStmt final : Statement {
    MORLAC_AST_STMT(WhileStmt, While)
    Expression* condition = nullptr;
    StatementList body;
};

struct DoCaseStmt final : Statement {
    MORLAC_AST_STMT(DoCaseStmt, DoCase)
    List<CaseClause> cases;
    StatementList otherwise;
};

struct ReturnStmt final : Statement {
    MORLAC_AST_STMT(ReturnStmt, Return)
    Expression* value = nullptr;
};

struct ExitStmt final : Statement {
    MORLAC_AST_STMT(ExitStmt, Exit)
};

struct LoopStmt final : Statement {
    MORLAC_AST_STMT(LoopStmt, Loop)
};

struct BreakStmt final : Statement {
    MORLAC_AST_STMT(BreakStmt, Break)
    Expression* value = nullptr;
};

struct BeginSequenceStmt final : Statement {
    MORLAC_AST_STMT(BeginSequenceStmt, BeginSequence)
    StatementList body;
    StatementList recoverBody;
    std::string_view usingVar;
};

struct TryCatchStmt final : Statement {
    MORLAC_AST_STMT(TryCatchStmt, TryCatch)
    StatementList body;
    std::string_view catchVar;
    StatementList catchBody;
    StatementList finallyBody;
};

struct ThrowStmt final : Statement {
    MORLAC_AST_STMT(ThrowStmt, Throw)
    Expression* value = nullptr;
};

struct ExprStmt final : Statement {
    MORLAC_AST_STMT(ExprStmt, ExprStmt)
    Expression* expr = nullptr;
};

// ---- expressions ----

struct NumberLit final : Expression {
    MORLAC_AST_EXPR(NumberLit, Number)
    double value = 0;
    std::string_view str;  // the text as written
};

struct StringLit final : Expression {
    MORLAC_AST_EXPR(StringLit, String)
    std::string_view value;
};

struct BoolLit final : Expression {
    MORLAC_AST_EXPR(BoolLit, Bool)
    bool value = false;
};

struct NilLit final : Expression {
    MORLAC_AST_EXPR(NilLit, Nil)
};

struct Ident final : Expression {
    MORLAC_AST_EXPR(Ident, Ident)
    std::string_view name;
};

struct BinaryOp final : Expression {
    MORLAC_AST_EXPR(BinaryOp, Binary)
    std::string_view op;  // ".Or.", ".And.", "==", "!=", "<", ">", "<=", ">=", "$", "+", "-", "*", "/", "%", "^"
    Expression* left = nullptr;
    Expression* right = nullptr;
};

struct UnaryOp final : Expression {
    MORLAC_AST_EXPR(UnaryOp, Unary)
    std::string_view op;  // ".Not." or "-"
    Expression* operand = nullptr;
};

struct AssignExpr final : Expression {
    MORLAC_AST_EXPR(AssignExpr, Assign)
    Expression* target = nullptr;
    Expression* value = nullptr;
    // x++ / x--: as a value it is the target before the change (++x and
    // every other assignment give the value stored).
    bool postfix = false;
};

struct SeqExpr final : Expression {
    MORLAC_AST_EXPR(SeqExpr, Seq)
    ExpressionList exprs;
};

struct CallExpr final : Expression {
    MORLAC_AST_EXPR(CallExpr, Call)
    std::string_view name;
    ExpressionList args;
};

struct MethodCall final : Expression {
    MORLAC_AST_EXPR(MethodCall, MethodCall)
    Expression* object = nullptr;
    std::string_view method;
    ExpressionList args;
};

struct PropertyAccess final : Expression {
    MORLAC_AST_EXPR(PropertyAccess, PropertyAccess)
    Expression* object = nullptr;
    std::string_view property;
};

// `::name` (or SELF, with an empty property).
struct SelfRef final : Expression {
    MORLAC_AST_EXPR(SelfRef, SelfRef)
    std::string_view property;
};

struct SelfMethodCall final : Expression {
    MORLAC_AST_EXPR(SelfMethodCall, SelfMethodCall)
    std::string_view method;
    ExpressionList args;
};

// A field of a work area: alias->field.
// The work area is named by alias when it is written as a name or string
// (SA1->X, "SA1"->X); when it is computed ((cAlias)->X, or any other
// expression before the arrow) aliasExpr holds that expression and alias is
// empty. For alias->&macro, fieldMacro computes the field name and field is
// empty.
struct FieldAccess final : Expression {
    MORLAC_AST_EXPR(FieldAccess, FieldAccess)
    std::string_view alias;
    std::string_view field;
    Expression* aliasExpr = nullptr;
    Expression* fieldMacro = nullptr;
};

// alias->(expr, ...): expr evaluated with the work area selected, like
// FieldAccess for alias and aliasExpr. expr is the single item or a SeqExpr.
struct AliasedExpr final : Expression {
    MORLAC_AST_EXPR(AliasedExpr, AliasedExpr)
    std::string_view alias;
    Expression* aliasExpr = nullptr;
    Expression* expr = nullptr;
};

struct ArrayLit final : Expression {
    MORLAC_AST_EXPR(ArrayLit, ArrayLit)
    ExpressionList elements;
};

struct ArrayAccess final : Expression {
    MORLAC_AST_EXPR(ArrayAccess, ArrayAccess)
    Expression* array = nullptr;
    Expression* index = nullptr;
};

// {|params| items}: body holds every item but the last as ExprStmt; expr is
// the last item, whose value the block returns (null for an empty block).
struct CodeBlock final : Expression {
    MORLAC_AST_EXPR(CodeBlock, CodeBlock)
    List<std::string_view> params;
    StatementList body;
    Expression* expr = nullptr;
};

struct NewExpr final : Expression {
    MORLAC_AST_EXPR(NewExpr, New)
    std::string_view className;
    ExpressionList args;
};

// &name, &(expr): expr computes the text compiled at run time. The call form
// &cFunc(args) sets isCall and keeps the arguments.
struct MacroExp final : Expression {
    MORLAC_AST_EXPR(MacroExp, Macro)
    Expression* expr = nullptr;
    bool isCall = false;
    ExpressionList args;
};

struct DefaultExpr final : Expression {
    MORLAC_AST_EXPR(DefaultExpr, Default)
    std::string_view name;
    Expression* value = nullptr;
};

// `name := value` inside a call's argument list. Whether it passes the value
// by name (calls of the program's own functions and methods) or is an inline
// assignment whose value is passed (calls of built-in functions) is decided by
// the compiler, which knows the callee; target is the variable for the
// assignment reading.
struct NamedParam final : Expression {
    MORLAC_AST_EXPR(NamedParam, NamedParam)
    std::string_view name;
    Expression* value = nullptr;
    Ident* target = nullptr;
};

struct JsonLit final : Expression {
    MORLAC_AST_EXPR(JsonLit, Json)
    List<JsonPair> pairs;
};

// `@x` in an argument list: the argument is passed by reference.
struct ByRefArg final : Expression {
    MORLAC_AST_EXPR(ByRefArg, ByRef)
    Expression* operand = nullptr;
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

    std::string_view fileName;
    // The root file's first code line as the preprocessor counted it (0 when
    // none), set by the compile pipeline after parsing.
    int64_t rootBoundaryLine = 0;
    std::vector<FunctionDecl*> functions;
    std::vector<ClassDecl*> classes;
    std::vector<MethodImpl*> methods;
    StatementList body;  // top-level statements and interface declarations
    std::vector<std::string_view> includes;
    std::string_view namespacePath;
    std::vector<std::string_view> usingNamespaces;

    // Text the nodes' text fields view (besides the string store and fixed
    // spellings): the source the parser read, or the texts of the tokens it
    // was given, copied together. Set before parsing, never changed after.
    std::string source;

    template <typename T>
    T* make(const Position& at) {
        T* node = arena_.make<T>();
        node->loc = at;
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
