// Code generation of the program layout, functions, methods and scopes.
//
// Layout of the code of one program:
//   top-level body            (mainOffset 0)
//   [CALL_FUNC entry; POP]    only when the body runs no code of its own
//   HALT
//   each function             body, RETURN / RETURN_VALUE (line 0)
//   each method implementation
// Code blocks sit inside the code of whatever encloses them, jumped over.
#include "compiler/compiler.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "support/unicode.h"

namespace morlac::compiler {

using support::Error;
using support::Result;
using support::Status;

namespace {

int64_t lineOf(const ast::Node& node) { return node.loc.line; }

// Statements that run no code of their own: a program whose body holds only
// these still starts its entry function.
bool isDeclarationOnly(const ast::Statement* statement) {
    if (!statement) return true;
    if (statement->kind == ast::StmtKind::Interface || statement->kind == ast::StmtKind::Class) return true;
    // NOTE: file-level STATIC variables are initialised once, whenever their
    // declaration first runs; they do not make a top-level program of a file
    // whose code lives in its USER FUNCTIONs.
    auto isStatic = [](const ast::VarDecl* decl) { return support::equalsFold(decl->scope, "static"); };
    if (auto* decl = ast::as<ast::VarDecl>(statement)) return isStatic(decl);
    if (auto* group = ast::as<ast::VarDeclGroup>(statement))
        return std::all_of(group->decls.begin(), group->decls.end(), isStatic);
    return false;
}

std::vector<AnnotationInfo> annotationsOf(const ast::List<ast::Annotation>& annotations) {
    std::vector<AnnotationInfo> out;
    out.reserve(annotations.size());
    for (const auto& a : annotations) out.push_back({std::string(a.name), std::string(a.value)});
    return out;
}

// The hidden names of a STATIC's value and of its initialised flag; spaces
// keep both out of reach of any source name. The owner is empty for a
// file-level STATIC.
std::pair<std::string, std::string> staticNames(std::string_view owner, std::string_view name) {
    const std::string tail = std::string(owner) + " " + std::string(name);
    return {"static " + tail, "static-init " + tail};
}

Error tooManySlots(std::string_view owner, int64_t line) {
    std::string where = owner.empty() ? std::string("the top-level body") : "function " + std::string(owner);
    return Error("too many variables in " + where + ": at most " + std::to_string(kMaxSlots) +
                 " (line " + std::to_string(line) + ")");
}

}  // namespace

Result<Bytecode> compile(const ast::Program& program, CompileGoal goal, const MacroHost* host) {
    Compiler compiler(program, goal, host);
    return compiler.compile();
}

Compiler::Compiler(const ast::Program& program, CompileGoal goal, const MacroHost* host)
    : program_(program), goal_(goal), host_(host) {}

Result<Bytecode> Compiler::compile() {
    if (used_) return Error("code generator used twice");
    used_ = true;
    MORLAC_TRY(compileProgram());
    return std::move(bc_);
}

Status Compiler::compileProgram() {
    const std::string prefix = program_.namespacePath.empty() ? std::string() : std::string(program_.namespacePath) + ".";

    for (const ast::FunctionDecl* decl : program_.functions) {
        auto info = std::make_shared<FunctionInfo>();
        info->name = prefix + std::string(decl->name);
        info->numParams = int64_t(decl->params.size());
        info->isUser = decl->isUser;
        info->isStatic = decl->isStatic;
        if (goal_ == CompileGoal::Program) {
            for (const auto& p : decl->params) info->paramNames.emplace_back(p.name);
            info->annotations = annotationsOf(decl->annotations);
        }
        addFunction(info->name, info);
        addFunction(std::string(decl->name), info);
        declared_.insert_or_assign(std::string(decl->name), info);
    }

    for (const ast::ClassDecl* decl : program_.classes) {
        auto info = std::make_shared<ClassInfo>();
        info->name = prefix + std::string(decl->name);
        info->parent = std::string(decl->parent);
        for (const auto& p : decl->properties) info->properties.insert_or_assign(std::string(p.name), std::string(p.type));
        info->annotations = annotationsOf(decl->annotations);
        bc_.classes[info->name] = info;
        bc_.classes[std::string(decl->name)] = info;
    }

    bc_.mainOffset = int64_t(here());
    MORLAC_TRY(compileStatements(program_.body));

    if (std::all_of(program_.body.begin(), program_.body.end(), isDeclarationOnly)) {
        const ast::FunctionDecl* entry = nullptr;
        for (const ast::FunctionDecl* decl : program_.functions)
            if (decl->isUser && decl->loc.line >= program_.rootBoundaryLine) {
                entry = decl;
                break;
            }
        if (!entry)
            for (const ast::FunctionDecl* decl : program_.functions)
                if (decl->isUser) {
                    entry = decl;
                    break;
                }
        if (entry) {
            emit(Opcode::CALL_FUNC, 0, 0, entry->name, lineOf(*entry));
            emit(Opcode::POP, lineOf(*entry));
        }
    }
    emit(Opcode::HALT, 0);

    for (const ast::FunctionDecl* decl : program_.functions) MORLAC_TRY(compileFunction(*decl));
    for (const ast::MethodImpl* impl : program_.methods) MORLAC_TRY(compileMethod(*impl));
    for (const ast::ClassDecl* decl : program_.classes)
        MORLAC_TRY(compileClassInitializer(*decl, prefix + std::string(decl->name)));
    return compileFileStatics();
}

// The file-level STATIC declarations of the top-level body once more, as
// the function kFileStaticsFunction:
//       <each declaration's initialisation, as compileStaticDecl emits it>
//       RETURN
// Each value sees the file STATICs declared before it, as in the body.
Status Compiler::compileFileStatics() {
    std::vector<const ast::VarDecl*> decls;
    auto take = [&](const ast::VarDecl* decl) {
        if (support::equalsFold(decl->scope, "static") && (decl->value || !decl->type.empty())) decls.push_back(decl);
    };
    for (const ast::Statement* statement : program_.body) {
        if (auto* decl = ast::as<ast::VarDecl>(statement)) take(decl);
        if (auto* group = ast::as<ast::VarDeclGroup>(statement))
            for (const ast::VarDecl* decl : group->decls) take(decl);
    }
    if (decls.empty()) return {};

    auto info = std::make_shared<FunctionInfo>();
    info->name = std::string(kFileStaticsFunction);
    info->offset = int64_t(here());
    addFunction(info->name, info);
    NameMap<std::string> declared = std::exchange(fileStatics_, {});
    FuncContext context;
    context.name = info->name;
    Status status = compileInContext(context, *info, [&]() -> Status {
        for (const ast::VarDecl* decl : decls) {
            const auto [storage, flag] = staticNames({}, decl->name);
            MORLAC_TRY(emitStaticInit(*decl, storage, flag));
            fileStatics_.insert_or_assign(std::string(decl->name), storage);
        }
        emit(Opcode::RETURN, 0);
        return {};
    });
    fileStatics_ = std::move(declared);
    return status;
}

Status Compiler::compileFunction(const ast::FunctionDecl& decl) {
    // With duplicate names this is the record registered last; every body of
    // that name updates it, so calls reach the body compiled last.
    FunctionInfo& info = *declared_.find(decl.name)->second;
    info.offset = int64_t(here());

    FuncContext context;
    context.name = std::string(decl.name);
    if (int64_t(decl.params.size()) > kMaxSlots) return tooManySlots(decl.name, lineOf(decl));
    for (size_t i = 0; i < decl.params.size(); ++i) context.locals.insert_or_assign(std::string(decl.params[i].name), int64_t(i));
    context.nextLocal = int64_t(decl.params.size());
    return compileBody(context, decl.body, decl.returnExpr, info);
}

Status Compiler::compileMethod(const ast::MethodImpl& impl) {
    const std::string className(impl.className);
    auto info = std::make_shared<FunctionInfo>();
    info->name = className + "::" + std::string(impl.name);
    info->numParams = int64_t(impl.params.size()) + 1;
    info->offset = int64_t(here());
    if (goal_ == CompileGoal::Program) {
        info->paramNames.emplace_back("self");
        for (const auto& p : impl.params) info->paramNames.emplace_back(p.name);
        // A web-service method's verb and path, which a server routes by.
        info->annotations = annotationsOf(impl.annotations);
    }

    auto& cls = bc_.classes[className];
    if (!cls) {
        cls = std::make_shared<ClassInfo>();
        cls->name = className;
    }
    cls->methods[std::string(impl.name)] = info;
    addFunction(info->name, info);

    FuncContext context;
    context.name = info->name;
    context.className = impl.className;
    if (int64_t(impl.params.size()) >= kMaxSlots) return tooManySlots(info->name, lineOf(impl));
    context.locals.insert_or_assign("self", 0);
    for (size_t i = 0; i < impl.params.size(); ++i)
        context.locals.insert_or_assign(std::string(impl.params[i].name), int64_t(i) + 1);
    context.nextLocal = int64_t(impl.params.size()) + 1;
    return compileBody(context, impl.body, impl.returnExpr, *info);
}

// The INIT values of a class's own properties, as a method of the new
// object (slot 0 and Self are the object):
//   STRING NAME1; value1; ... STRING NAMEn; valuen; NEW_OBJECT n "json"; RETURN_VALUE
// A property declared twice counts with its last declaration. The machine
// takes from the answer only the properties whose nearest declaration, seen
// from the class being made, is this class's.
Status Compiler::compileClassInitializer(const ast::ClassDecl& decl, const std::string& className) {
    std::vector<const ast::PropertyDecl*> initialized;
    for (size_t i = 0; i < decl.properties.size(); ++i) {
        const ast::PropertyDecl& property = decl.properties[i];
        const bool redeclared = std::any_of(decl.properties.begin() + ptrdiff_t(i) + 1, decl.properties.end(),
                                            [&](const ast::PropertyDecl& later) {
                                                return support::equalsFold(later.name, property.name);
                                            });
        if (property.defaultValue && !redeclared) initialized.push_back(&property);
    }
    if (initialized.empty()) return {};
    MORLAC_TRY(checkStackCount(initialized.size() * 2, "INIT values", lineOf(decl)));

    auto info = std::make_shared<FunctionInfo>();
    info->name = className + std::string(kClassInitializerSuffix);
    info->numParams = 1;
    info->offset = int64_t(here());
    info->paramNames.emplace_back("self");
    addFunction(info->name, info);

    FuncContext context;
    context.name = info->name;
    context.locals.insert_or_assign("self", 0);
    context.nextLocal = 1;
    return compileInContext(context, *info, [&]() -> Status {
        for (const ast::PropertyDecl* property : initialized) {
            emit(Opcode::STRING, stringConstant(support::upperCase(property->name)), 0, {}, property->loc.line);
            MORLAC_TRY(compileExpr(property->defaultValue));
        }
        emit(Opcode::NEW_OBJECT, int64_t(initialized.size()), 0, "json", lineOf(decl));
        emit(Opcode::RETURN_VALUE, 0);
        return {};
    });
}

Status Compiler::compileBody(FuncContext& context, const ast::StatementList& body, const ast::Expression* returnExpr,
                             FunctionInfo& info) {
    return compileInContext(context, info, [&]() -> Status {
        MORLAC_TRY(compileStatements(body));
        if (returnExpr) {
            MORLAC_TRY(compileExpr(returnExpr));
            emit(Opcode::RETURN_VALUE, 0);
        } else {
            emit(Opcode::RETURN, 0);
        }
        return {};
    });
}

Status Compiler::compileInContext(FuncContext& context, FunctionInfo& info, const std::function<Status()>& code) {
    FuncContext* const enclosing = current_;
    current_ = &context;
    Status status = code();
    current_ = enclosing;
    if (!status.ok()) return status;
    info.numLocals = context.nextLocal;
    // The slot names serve the debugger alone, which a verdict never reaches.
    if (goal_ == CompileGoal::Program)
        info.localNames = std::map<std::string, int64_t>(context.locals.begin(), context.locals.end());
    return {};
}

void Compiler::addFunction(const std::string& key, std::shared_ptr<FunctionInfo> info) {
    auto [it, added] = bc_.functions.insert_or_assign(key, std::move(info));
    if (added) functionKeys_.insert(it->first);
}

Status Compiler::compileStatements(const ast::StatementList& body) {
    for (const ast::Statement* statement : body) MORLAC_TRY(compileStatement(statement));
    return {};
}

size_t Compiler::keep(Opcode op, int64_t arg, int64_t arg2, std::string_view str, int64_t line) {
    bc_.code.push_back(Instruction{op, arg, arg2, line, std::string(str)});
    return bc_.code.size() - 1;
}

int64_t Compiler::numberConstant(double value) {
    auto append = [&] {
        bc_.constants.push_back(Constant{ConstantType::Number, value, {}});
        return int64_t(bc_.constants.size() - 1);
    };
    if (std::isnan(value)) return append();  // a NaN equals nothing, itself included
    const uint64_t key = std::bit_cast<uint64_t>(value == 0 ? 0.0 : value);
    auto [it, added] = numberConstants_.try_emplace(key, 0);
    if (added) it->second = append();
    return it->second;
}

int64_t Compiler::stringConstant(std::string_view text) {
    if (auto it = stringConstants_.find(text); it != stringConstants_.end()) return it->second;
    bc_.constants.push_back(Constant{ConstantType::String, 0, std::string(text)});
    const auto index = int64_t(bc_.constants.size() - 1);
    stringConstants_.emplace(std::string(text), index);
    return index;
}

void Compiler::emitTypedDefault(std::string_view type, int64_t line) {
    const std::string upper = support::upperCase(type);
    if (upper == "CHAR" || upper == "STRING" || upper == "CHARACTER") {
        emit(Opcode::STRING, stringConstant(""), 0, {}, line);
    } else if (upper == "NUMERIC" || upper == "INTEGER" || upper == "DOUBLE" || upper == "FLOAT" || upper == "DECIMAL") {
        emit(Opcode::NUMBER, numberConstant(0), 0, {}, line);
    } else if (upper == "LOGICAL" || upper == "BOOLEAN") {
        emit(Opcode::FALSE, line);
    } else if (upper == "DATE") {
        emit(Opcode::DATE, numberConstant(0), 0, {}, line);
    } else if (upper == "ARRAY") {
        emit(Opcode::NEW_ARRAY, 0, 0, {}, line);
    } else {
        emit(Opcode::NIL, line);
    }
}

Result<int64_t> Compiler::addLocal(std::string_view name, int64_t line) {
    if (current_) {
        if (auto it = current_->locals.find(name); it != current_->locals.end()) return it->second;
        if (current_->nextLocal >= kMaxSlots) return tooManySlots(current_->name, line);
        const int64_t slot = current_->nextLocal++;
        current_->locals.emplace(std::string(name), slot);
        return slot;
    }
    if (auto it = globals_.find(name); it != globals_.end()) return it->second | kGlobalSlotMarker;
    const auto slot = int64_t(globals_.size());
    if (slot >= kMaxSlots) return tooManySlots({}, line);
    globals_.emplace(std::string(name), slot);
    bc_.numGlobals = std::max(bc_.numGlobals, slot + 1);
    return slot | kGlobalSlotMarker;
}

std::optional<int64_t> Compiler::resolveUpvalueIn(FuncContext& context, std::string_view name) {
    if (auto it = context.upvals.find(name); it != context.upvals.end()) return it->second;
    auto capture = [&](uint8_t kind, int64_t index) {
        const auto position = int64_t(context.upvalDescs.size());
        context.upvals.emplace(std::string(name), position);
        context.upvalDescs.push_back(UpvalDesc{kind, index});
        return position;
    };
    if (!context.parent) {
        // A block written in the top-level body captures the top-level
        // variables it names, which are the slots of the main frame that
        // creates it. Functions and methods capture nothing.
        if (!context.isBlock || topLevelDynamics_.contains(name)) return std::nullopt;
        if (auto it = globals_.find(name); it != globals_.end()) return capture(UpvalDesc::FromSlot, it->second);
        return std::nullopt;
    }
    if (auto it = context.parent->locals.find(name); it != context.parent->locals.end())
        return capture(UpvalDesc::FromSlot, it->second);
    if (auto outer = resolveUpvalueIn(*context.parent, name)) return capture(UpvalDesc::FromCapture, *outer);
    return std::nullopt;
}

Result<Compiler::VarRef> Compiler::lookupName(std::string_view name, int64_t line) {
    using Kind = VarRef::Kind;
    if (current_) {
        if (auto it = current_->locals.find(name); it != current_->locals.end()) return VarRef{Kind::Local, it->second, name};
        if (current_->isBlock)
            if (auto index = resolveUpvalueIn(*current_, name)) return VarRef{Kind::Upval, *index, name};
        for (const FuncContext* context = current_; context; context = context->parent)
            if (auto it = context->statics.find(name); it != context->statics.end())
                return VarRef{Kind::Dynamic, 0, it->second};
        if (auto it = fileStatics_.find(name); it != fileStatics_.end()) return VarRef{Kind::Dynamic, 0, it->second};
        return VarRef{Kind::Dynamic, 0, name};
    }
    // Top-level body. A name already used as a top-level variable stays one,
    // so a FOR over a name declared PRIVATE keeps reading its own counter.
    if (auto it = globals_.find(name); it != globals_.end()) return VarRef{Kind::Global, it->second, name};
    if (topLevelDynamics_.contains(name)) return VarRef{Kind::Dynamic, 0, name};
    if (auto it = fileStatics_.find(name); it != fileStatics_.end()) return VarRef{Kind::Dynamic, 0, it->second};
    const int64_t slot = MORLAC_TRY(addLocal(name, line));
    return VarRef{Kind::Global, slot & ~kGlobalSlotMarker, name};
}

Status Compiler::emitLoadName(std::string_view name, int64_t line) {
    const VarRef ref = MORLAC_TRY(lookupName(name, line));
    switch (ref.kind) {
        case VarRef::Kind::Local: emit(Opcode::LOAD_LOCAL, ref.index, 0, ref.name, line); break;
        case VarRef::Kind::Upval: emit(Opcode::LOAD_UPVAL, ref.index, 0, ref.name, line); break;
        case VarRef::Kind::Dynamic: emit(Opcode::LOAD_DYN, 0, 0, ref.name, line); break;
        case VarRef::Kind::Global: emit(Opcode::LOAD_GLOBAL, ref.index, 0, ref.name, line); break;
    }
    return {};
}

Status Compiler::emitStoreName(std::string_view name, int64_t line) {
    const VarRef ref = MORLAC_TRY(lookupName(name, line));
    switch (ref.kind) {
        case VarRef::Kind::Local: emit(Opcode::STORE_LOCAL, ref.index, 0, ref.name, line); break;
        case VarRef::Kind::Upval: emit(Opcode::STORE_UPVAL, ref.index, 0, ref.name, line); break;
        case VarRef::Kind::Dynamic:
            // A STATIC's storage has a name of its own.
            emit(Opcode::STORE_DYN, ref.name == name ? kStoreBareName : 0, 0, ref.name, line);
            break;
        case VarRef::Kind::Global: emit(Opcode::STORE_GLOBAL, ref.index, 0, ref.name, line); break;
    }
    return {};
}

void Compiler::emitSelf(int64_t line) {
    // A method's slot 0 is named "self": the block captures it, and the
    // method puts its receiver there before it makes the block
    // (compileCodeBlock).
    if (current_ && current_->isBlock) {
        if (auto index = resolveUpvalueIn(*current_, "self")) {
            emit(Opcode::LOAD_UPVAL, *index, 0, "self", line);
            return;
        }
    }
    emit(Opcode::LOAD_SELF, line);
}

void Compiler::declareDynamic(std::string_view name) {
    if (atTopLevel()) topLevelDynamics_.emplace(name);
}

// STATIC name [AS type] [:= value]
//       LOAD_DYN  <flag>
//       NOT
//       JUMP_IF_FALSE done
//       <value, or the typed default>      (nothing without either)
//       STORE_DYN <storage>
//       TRUE
//       STORE_DYN <flag>
// done:
Status Compiler::emitStaticInit(const ast::VarDecl& decl, const std::string& storage, const std::string& flag) {
    if (!decl.value && decl.type.empty()) return {};
    const int64_t line = lineOf(decl);
    emit(Opcode::LOAD_DYN, 0, 0, flag, line);
    emit(Opcode::NOT, line);
    const size_t skip = emitJump(Opcode::JUMP_IF_FALSE, line);
    if (decl.value)
        MORLAC_TRY(compileExpr(decl.value));
    else
        emitTypedDefault(decl.type, line);
    emit(Opcode::STORE_DYN, 0, 0, storage, line);
    emit(Opcode::TRUE, line);
    emit(Opcode::STORE_DYN, 0, 0, flag, line);
    patchJump(skip);
    return {};
}

Status Compiler::compileStaticDecl(const ast::VarDecl& decl) {
    const auto [storage, flag] = staticNames(current_ ? current_->name : std::string(), decl.name);
    MORLAC_TRY(emitStaticInit(decl, storage, flag));
    // Registered after the value, as a LOCAL is: the value cannot see it.
    if (current_)
        current_->statics.insert_or_assign(std::string(decl.name), storage);
    else
        fileStatics_.insert_or_assign(std::string(decl.name), storage);
    return {};
}

}  // namespace morlac::compiler
