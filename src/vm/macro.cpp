// Run-time macros: texts compiled into programs of their own, cached by text
// and run nested on the VM.
#include "support/text.h"
#include "compiler/compiler.h"
#include "compiler/macro.h"
#include "support/unicode.h"
#include "vm/vm.h"
#include "vm/vm_inline.h"

namespace morlac::vm {

using runtime::Value;

namespace {

// Beyond this many distinct texts the cache starts over (programs that build
// macro texts from data would otherwise grow it without end).
constexpr size_t kMacroCacheLimit = 4096;

// The running program as the host of a macro text: a call in the text
// reaches its functions (static ones excepted) and classes as a direct call
// of the program does.
class ProgramHost final : public compiler::MacroHost {
public:
    explicit ProgramHost(const Program& program) : program_(program) {}

    const compiler::FunctionInfo* function(std::string_view name) const override {
        const compiler::FunctionInfo* fn = program_.findEntryFunction(name);
        if (!fn || fn->isStatic || fn->name.find("::") != std::string::npos || fn->name.starts_with("__codeblock_"))
            return nullptr;
        return fn;
    }
    bool isClass(std::string_view name) const override {
        const compiler::ClassMap& classes = program_.bytecode().classes;
        return !classes.empty() && classes.count(std::string(name)) != 0;
    }

private:
    const Program& program_;
};


}  // namespace

support::Result<const Machine::MacroEntry*> Machine::macroProgram(std::string_view text, int form) {
    support::NameMap<MacroEntry>& cache = caches().macroCache[form == 2 ? 1 : 0];
    if (auto it = cache.find(text); it != cache.end()) {
        if (!it->second.program) return support::Error(it->second.error);
        return &it->second;
    }
    // Entries stay put while macros run (node-based map): the cache only
    // starts over when no macro is running.
    if (cache.size() >= kMacroCacheLimit && macroDepth_ == 0) {
        cache.clear();
        caches().macroSites[form == 2 ? 1 : 0] = {};
    }
    ++caches().dynEpoch;
    auto macroForm = form == 2 ? compiler::MacroForm::Assign : compiler::MacroForm::Value;
    const ProgramHost host(*program_);
    auto bytecode = compiler::compileMacro(text, macroForm, &host);
    MacroEntry& entry = cache[std::string(text)];
    if (!bytecode.ok()) {
        entry.error = bytecode.error().message();
        return bytecode.error();
    }
    entry.program = linkProgram(std::move(bytecode).value(), &natives(), program_);
    // A block made by the macro may reach another VM and keep the program
    // alive there: its constants count atomically from the start.
    entry.program->shareWithOtherThreads();
    entry.function = entry.program->findFunctionExact(macroForm == compiler::MacroForm::Value
                                                          ? compiler::kMacroFunction
                                                          : compiler::kMacroAssignFunction);
    if (!entry.function) {
        entry.program.reset();
        entry.error = "macro: função de avaliação não gerada";
        return support::Error(entry.error);
    }
    return &entry;
}

const Machine::MacroEntry* Machine::cachedMacroSlow(const Value& text, int form, MacroSite* pair) {
    if (pair[1].entry && pair[1].text.heap() == text.heap()) return pair[1].entry;
    auto entry = macroProgram(text.stringView(), form);
    if (!entry.ok()) return nullptr;
    pair[1] = std::move(pair[0]);
    pair[0] = {text, *entry};
    return *entry;
}

support::Result<Value> Machine::runMacro(const MacroEntry& macro, std::span<const Value> args) {
    const compiler::FunctionInfo* fn = macro.function;
    size_t slotCount = fn->numLocals > 0 ? size_t(fn->numLocals) : 0;
    if (!frameFits(slotCount)) MORLAC_TRY(checkCallDepth(slotCount));
    size_t depth = frames_.size();
    size_t height = stackTop_;
    CallFrame& frame = pushFrame(*macro.program, fn, compiler::kMacroFileName, slotCount, height, 0);
    for (size_t i = 0; i < args.size() && i < slotCount; ++i) slot(frame, i) = args[i];
    ++macroDepth_;
    support::Result<Value> result = runNested(depth);
    --macroDepth_;
    // Whatever way it ended, nothing the macro pushed stays behind.
    cutStack(height);
    return result;
}

support::Result<Value> VM::evalMacroString(std::string_view text) {
    Machine& machine = self();
    const Machine::MacroEntry* macro = MORLAC_TRY(machine.macroProgram(text, 0));
    return machine.runMacro(*macro, {});
}

support::Result<Value> VM::callFunctionSync(const compiler::FunctionInfo& fn, std::span<const Value> args) {
    Machine& machine = self();
    size_t depth = machine.frames_.size();
    size_t base = machine.stackTop_;
    for (const Value& arg : args) MORLAC_TRY(machine.push(arg));
    MORLAC_TRY(machine.enterCompiled(*machine.program_, fn, fn.name, base, int64_t(args.size()), base, 0, nullptr,
                                     nullptr));
    return machine.runNested(depth);
}

support::Status Machine::execMacro(int64_t form, int64_t argc) {
    // NOTE: a macro text that does not compile gives Nil and the run goes
    // on, and so does whatever fails in a value's text or a call's; an
    // assignment's text that compiles is a store, which fails as the store
    // written in the program does (a field's type, an array's bounds).
    if (form == 1) {
        // &name(args): the text names the function; its arguments lie below.
        if (argc < 0) argc = 0;
        size_t base = MORLAC_TRY(argumentBase(argc + 1));
        dropNamedArgsFrom(base);
        std::string name(support::trim(stack_[stackTop_ - 1].string(), " "));
        stack_[--stackTop_] = Value();
        support::Result<Value> result = Value();
        if (const compiler::FunctionInfo* fn = program_->findFunction(name)) {
            std::vector<Value> args(std::make_move_iterator(stack_.get() + base),
                                    std::make_move_iterator(stack_.get() + stackTop_));
            cutStack(base);
            result = callFunctionSync(*fn, args);
        } else if (const NativeEntry* native = program_->natives().find(support::upperCase(name))) {
            // The arguments stay on the stack while the built-in runs, as a
            // direct call's do.
            std::span<const Value> args(stack_.get() + base, stackTop_ - base);
            auto run = [&](Args values) { return invokeNative(*native, *this, values); };
            result = passesReference(args) ? withReferences(base, args.size(), run) : run(args);
        }
        cutStack(base);
        return push(result.ok() ? std::move(result.value()) : Value());
    }
    if (form == 2) {
        // &text := value: the value lies below the text; nothing is pushed.
        Value text = pop();
        Value value = pop();
        const MacroEntry* macro = nullptr;
        if (text.isString()) {
            macro = cachedMacro(text, 2);
        } else if (auto compiled = macroProgram(text.string(), 2); compiled.ok()) {
            macro = *compiled;
        }
        if (macro) MORLAC_TRY(runMacro(*macro, std::span<const Value>(&value, 1)));
        return {};
    }
    Value text = pop();
    support::Result<Value> result = Value();
    if (!text.isString()) {
        result = evalMacroString(text.string());
    } else if (const MacroEntry* macro = cachedMacro(text, 0)) {
        result = runMacro(*macro, {});
    }
    return push(result.ok() ? std::move(result.value()) : Value());
}

}  // namespace morlac::vm
