// The code generator: one syntax tree in, one Bytecode out, in a single pass.
//
// codegen_program.cpp lays out the program, functions, methods and scopes and
// owns name resolution and the constant pool; codegen_statements.cpp and
// codegen_expressions.cpp compile statements and expressions on top of them.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"
#include "compiler/bytecode.h"
#include "support/result.h"

namespace morlac::compiler {

// What a compilation hands back: the whole program, or only its verdict
// (the `check` command), in which case instructions are counted rather than
// kept and the Bytecode comes back without code, and its functions without
// slot names, parameter names or annotations. Both meet the same errors,
// with the same messages.
enum class CompileGoal : uint8_t { Program, Verdict };

// The running program a macro text is compiled for: the functions and
// classes a call in the text reaches besides those of the text itself.
class MacroHost {
public:
    // The program function a call written `name` reaches, found as a direct
    // call of the program finds it (the exact name, then without regard to
    // letter case, then U_name); nullptr when none does. Static functions
    // stay private to their file, methods and hidden functions to their
    // owners: nullptr for them.
    virtual const FunctionInfo* function(std::string_view name) const = 0;
    // Whether a call written `name` makes an object of a program class.
    virtual bool isClass(std::string_view name) const = 0;

protected:
    ~MacroHost() = default;
};

// Compiles a whole program. On error no Bytecode is produced. Separate
// compilations share nothing and may run side by side. A macro text is
// compiled with the program it runs in as its host: its calls of that
// program's functions compile to CALL_FUNC of their names, which the text's
// own bytecode does not hold (the linker finds them in the host's).
support::Result<Bytecode> compile(const ast::Program& program, CompileGoal goal = CompileGoal::Program,
                                  const MacroHost* host = nullptr);

// Hashing for maps keyed by std::string and looked up by string_view. The
// keys are mostly short names, looked up once for every mention: eight bytes
// are mixed at a time, inline, which the tables' prime bucket counts spread
// well enough.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept {
        constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
        const char* p = text.data();
        size_t n = text.size();
        uint64_t hash = n * kMultiplier;
        uint64_t word;
        for (; n >= 8; p += 8, n -= 8) {
            std::memcpy(&word, p, 8);
            hash = (hash ^ word) * kMultiplier;
            hash ^= hash >> 29;
        }
        if (n > 0) {
            word = 0;
            for (size_t i = 0; i < n; ++i) word = (word << 8) | static_cast<unsigned char>(p[i]);
            hash = (hash ^ word) * kMultiplier;
            hash ^= hash >> 29;
        }
        return static_cast<size_t>(hash);
    }
};
template <typename V>
using NameMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;
using NameSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

class Compiler {
public:
    explicit Compiler(const ast::Program& program, CompileGoal goal = CompileGoal::Program,
                      const MacroHost* host = nullptr);
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // Runs once; the Compiler is spent afterwards.
    support::Result<Bytecode> compile();

private:
    // Compile-time state of one function, method or code block.
    struct FuncContext {
        std::string name;                                  // as FunctionInfo.name
        NameMap<int64_t> locals;  // name as written -> slot
        int64_t nextLocal = 0;
        // The context a code block is written in; null for functions and
        // methods, and for a block written in the top-level body (whose
        // enclosing scope is the top-level table).
        FuncContext* parent = nullptr;
        bool isBlock = false;
        NameMap<int64_t> upvals;           // name -> capture index (blocks only)
        std::vector<UpvalDesc> upvalDescs;  // capture list in index order
        // STATIC variables of this function: name -> hidden dynamic name.
        NameMap<std::string> statics;
        // A method's class, as its implementation names it (empty otherwise).
        std::string_view className;
    };

    // One open FOR or WHILE: jumps waiting for the loop's exit and continue points.
    struct LoopContext {
        std::vector<size_t> breakJumps;
        std::vector<size_t> continueJumps;
        size_t tryDepth = 0;  // open TRY/SEQUENCE handlers when the loop began
    };

    // Where a name lives, as resolution (lookupName) decides.
    struct VarRef {
        enum class Kind : uint8_t { Local, Upval, Dynamic, Global } kind = Kind::Dynamic;
        int64_t index = 0;      // slot (without the marker bit) or capture index
        std::string_view name;  // the name the instruction carries (hidden for statics)
    };

    // ---- layout (codegen_program.cpp) ----

    // Registration, main body, entry call, HALT, then every function and method.
    support::Status compileProgram();
    support::Status compileFunction(const ast::FunctionDecl& decl);
    support::Status compileMethod(const ast::MethodImpl& impl);
    // The initializer of a class whose properties have INIT values (none
    // for a class without them).
    support::Status compileClassInitializer(const ast::ClassDecl& decl, const std::string& className);
    // Body statements, the closing RETURN / RETURN_VALUE (line 0), then the
    // frame size and slot names go into info.
    support::Status compileBody(FuncContext& context, const ast::StatementList& body,
                                const ast::Expression* returnExpr, FunctionInfo& info);
    // Runs code with context current, then puts the frame size and slot
    // names into info.
    support::Status compileInContext(FuncContext& context, FunctionInfo& info,
                                     const std::function<support::Status()>& code);
    // Registers a function of the Bytecode under key (replacing any record
    // of that key), keeping functionKeys_ in step.
    void addFunction(const std::string& key, std::shared_ptr<FunctionInfo> info);
    // Each statement of the list in order (stops at the first error).
    support::Status compileStatements(const ast::StatementList& body);

    // ---- instructions (codegen_program.cpp) ----

    // Appends one instruction; returns its index.
    size_t emit(Opcode op, int64_t arg, int64_t arg2, std::string_view str, int64_t line) {
        if (goal_ == CompileGoal::Verdict) return uncounted_++;
        return keep(op, arg, arg2, str, line);
    }
    // emit for the Program goal: stores the instruction.
    size_t keep(Opcode op, int64_t arg, int64_t arg2, std::string_view str, int64_t line);
    size_t emit(Opcode op, int64_t line) { return emit(op, 0, 0, {}, line); }
    // A jump with target 0, to be patched.
    size_t emitJump(Opcode op, int64_t line) { return emit(op, 0, 0, {}, line); }
    // The index the next instruction will get. With the Verdict goal no
    // instruction is kept, only counted, so indexes are the same either way.
    size_t here() const { return uncounted_ + bc_.code.size(); }
    void patchJump(size_t at) { patchJumpTo(at, here()); }
    void patchJumpTo(size_t at, size_t target) {
        if (goal_ == CompileGoal::Program) bc_.code[at].arg = int64_t(target);
    }

    // Pool indexes; equal constants are stored once. 0 and -0 share an entry,
    // a NaN never matches one.
    int64_t numberConstant(double value);
    int64_t stringConstant(std::string_view text);
    // The value of a number written as a literal, a negative one included
    // (compileUnaryOp makes it one constant); none for anything else.
    static std::optional<double> literalNumber(const ast::Expression* expr);

    // ---- scopes and names (codegen_program.cpp) ----

    // The slot of name in the current context, registering it when new. In
    // the top-level body the result carries kGlobalSlotMarker. Fails when the
    // frame would need more than kMaxSlots slots.
    support::Result<int64_t> addLocal(std::string_view name, int64_t line);
    // The capture chain of code blocks; nothing for a context without parent
    // (a block in the top-level body captures top-level variables instead).
    std::optional<int64_t> resolveUpvalueIn(FuncContext& context, std::string_view name);

    // Name resolution, in source order: a local of the current context; in a
    // block, a captured variable; a STATIC of the function or the file; then a
    // dynamic variable inside functions, methods and blocks, or a top-level
    // variable in the top-level body (registered on first mention). After a
    // top-level PRIVATE or PUBLIC declaration the name is dynamic there too.
    support::Result<VarRef> lookupName(std::string_view name, int64_t line);
    // LOAD_LOCAL / LOAD_UPVAL / LOAD_DYN / LOAD_GLOBAL for name (Str = the
    // name the instruction carries), and the matching stores.
    support::Status emitLoadName(std::string_view name, int64_t line);
    support::Status emitStoreName(std::string_view name, int64_t line);
    // Pushes the receiving object: LOAD_SELF, or in a code block written in
    // a method the method's receiver, which the block captures as it does a
    // variable of the method (the block's own frame has no receiver).
    void emitSelf(int64_t line);

    // A PRIVATE or PUBLIC declaration in the top-level body: from here on the
    // top-level code reads and writes the dynamic variable of that name.
    void declareDynamic(std::string_view name);

    // STATIC name [AS type] [:= value]: kept between calls and initialised
    // once (per function, or per file when declared in the top-level body).
    // The variable lives in the dynamic table under a hidden name that no
    // source name can spell; its first run stores the value (or the typed
    // default) and sets a hidden flag. compileVarDecl hands STATIC here.
    support::Status compileStaticDecl(const ast::VarDecl& decl);
    // The once-only initialisation of a STATIC under those hidden names
    // (nothing for one with neither a value nor a type).
    support::Status emitStaticInit(const ast::VarDecl& decl, const std::string& storage, const std::string& flag);
    // The function kFileStaticsFunction, when the top-level body declares
    // STATIC variables to initialise.
    support::Status compileFileStatics();

    // Pushes the default value of a declared type (upper-cased lookup):
    // "" for character types, 0 for numeric ones, .F. for logical ones, the
    // date of constant 0 for DATE, an empty array for ARRAY, else NIL.
    void emitTypedDefault(std::string_view type, int64_t line);

    // True while compiling the top-level body (no current context).
    bool atTopLevel() const { return current_ == nullptr; }

    // ---- state ----
    const ast::Program& program_;
    const CompileGoal goal_;
    const MacroHost* const host_;  // a macro text's program; null otherwise
    Bytecode bc_;
    size_t uncounted_ = 0;  // instructions of the Verdict goal, counted but not kept
    FuncContext* current_ = nullptr;
    // Plain function name -> the record registered last under it; kept apart
    // from Functions, where a code block's hidden name may later take a key.
    NameMap<std::shared_ptr<FunctionInfo>> declared_;
    // The keys of bc_.functions (viewing the map's own, which stay in place),
    // for lookups by view without building a key.
    std::unordered_set<std::string_view, StringHash> functionKeys_;
    NameMap<int64_t> globals_;   // top-level variable -> slot (no marker bit)
    NameSet topLevelDynamics_;   // names PRIVATE/PUBLIC in the top-level body
    NameMap<std::string> fileStatics_;  // STATIC of the top-level body -> hidden name
    int64_t blockCounter_ = 0;
    std::vector<LoopContext> loops_;
    std::unordered_map<uint64_t, int64_t> numberConstants_;  // bit pattern -> index
    NameMap<int64_t> stringConstants_;
    bool used_ = false;

    // ---- begin H-CG ----
    // Statements (codegen_statements.cpp).
    support::Status compileStatement(const ast::Statement* statement);
    support::Status compileVarDecl(const ast::VarDecl& decl);
    support::Status emitDefaultValue(std::string_view type, std::string_view name, int64_t line);
    support::Status compileAssign(const ast::AssignStmt& assign);
    support::Status compileStoreTarget(const ast::Expression* target, int64_t line);
    support::Status compileIf(const ast::IfStmt& statement);
    support::Status compileFor(const ast::ForStmt& statement);
    support::Status compileWhile(const ast::WhileStmt& statement);
    support::Status compileDoCase(const ast::DoCaseStmt& statement);
    support::Status compileReturn(const ast::ReturnStmt& statement);
    support::Status compileTryCatch(const ast::TryCatchStmt& statement);
    support::Status compileBeginSequence(const ast::BeginSequenceStmt& statement);
    support::Status compileDefault(const ast::DefaultExpr& item);
    support::Status emitLoad(std::string_view name, int64_t line);
    support::Status emitStore(std::string_view name, int64_t line);

    // Expressions (codegen_expressions.cpp).
    support::Status compileExpr(const ast::Expression* expr);
    support::Status compileBinaryOp(const ast::BinaryOp& expr);
    support::Status compileUnaryOp(const ast::UnaryOp& expr);
    support::Status compilePostfixStep(const ast::AssignExpr& step);
    support::Status compileCallExpr(const ast::CallExpr& call);
    support::Status compileArgs(const ast::ExpressionList& args);
    support::Status compileMethodCall(const ast::MethodCall& call);
    support::Status compileCodeBlock(const ast::CodeBlock& block);

    // One open TRY or BEGIN SEQUENCE of the code being compiled, seen from an
    // EXIT, LOOP or RETURN inside it: whether its handler record is still in
    // force there (not in a handler's own statements) and the FINALLY
    // statements still owed on the way out.
    struct TryScope {
        bool handlerActive = true;
        const ast::StatementList* finallyBody = nullptr;
    };

    // LOAD_LOCAL / STORE_LOCAL of slot, or LOAD_GLOBAL / STORE_GLOBAL of a
    // marked top-level slot.
    void emitSlot(bool store, int64_t slot, std::string_view name, int64_t line);
    support::Result<LoopContext> compileLoopBody(const ast::StatementList& body);
    support::Status compileLoopJump(bool isExit, int64_t line);
    support::Status emitUnwind(size_t keep, int64_t line);
    support::Result<int64_t> catchSlot(std::string_view name, int64_t line);
    support::Status compileCondition(const ast::Expression* expr, bool jumpWhen, std::vector<size_t>& jumps,
                                     int64_t line);
    static constexpr size_t kByValue = SIZE_MAX;  // compileValueArgs: no argument passes a reference
    support::Result<bool> compileValueArgs(const ast::ExpressionList& args, int64_t line,
                                           size_t referencesFrom = kByValue);
    support::Result<bool> compileArgument(const ast::Expression* arg, bool references);
    support::Status checkStackCount(size_t count, std::string_view what, int64_t line);
    const std::string* findFolded(const std::string& upper);
    // M->name and MEMVAR->name name the PRIVATE or PUBLIC variable, not a field.
    static bool isMemvarAlias(const ast::FieldAccess& field);
    // A field read, or with store a write of the value on top of the stack.
    support::Status compileFieldAccess(const ast::FieldAccess& field, bool store, int64_t line);
    // Opens the work area of an alias form; false when the form names the
    // current area and nothing was emitted.
    support::Result<bool> emitEnterArea(std::string_view alias, const ast::Expression* aliasExpr, int64_t line);
    // "*ast.<Node>", the type name in "unsupported ..." messages.
    static std::string expressionTypeName(const ast::Expression& expr);

    // Node lists of the expression being compiled, on one stack that nested
    // expressions share; a ScratchMark drops what was pushed above it.
    std::vector<const ast::Node*> nodeScratch_;
    struct ScratchMark {
        explicit ScratchMark(std::vector<const ast::Node*>& stack) : stack(stack), mark(stack.size()) {}
        ~ScratchMark() { stack.resize(mark); }
        std::vector<const ast::Node*>& stack;
        const size_t mark;
    };

    std::vector<TryScope> tries_;  // open handlers of the current body, outermost first
    int64_t hiddenCounter_ = 0;     // names the hidden variables of FINALLY
    int finallyNesting_ = 0;        // FINALLY copies being compiled inside one another
    int exprDepth_ = 0;             // expressions being compiled inside one another
    bool foldedBuilt_ = false;
    NameMap<const std::string*> foldedFunctions_;  // upper-cased name -> declared key in bc_.functions
    // ---- end H-CG ----
};

}  // namespace morlac::compiler
