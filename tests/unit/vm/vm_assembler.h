// A tiny assembler for hand-written bytecode in the VM tests, and a test
// native table.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "compiler/bytecode.h"
#include "vm/vm.h"

namespace morlac::vm::testing {

using compiler::Opcode;
using runtime::Value;

class Assembler {
public:
    // Instructions are appended to the one code list; functions are offsets.
    size_t emit(Opcode op, int64_t arg = 0, int64_t arg2 = 0, std::string str = {}) {
        compiler::Instruction in;
        in.op = op;
        in.arg = arg;
        in.arg2 = arg2;
        in.str = std::move(str);
        in.line = int64_t(bc.code.size()) + 1;
        bc.code.push_back(std::move(in));
        return bc.code.size() - 1;
    }
    size_t here() const { return bc.code.size(); }
    void patch(size_t at, size_t target) { bc.code[at].arg = int64_t(target); }

    int64_t number(double x) {
        for (size_t i = 0; i < bc.constants.size(); ++i)
            if (bc.constants[i].type == compiler::ConstantType::Number && bc.constants[i].num == x) return int64_t(i);
        bc.constants.push_back({compiler::ConstantType::Number, x, {}});
        return int64_t(bc.constants.size() - 1);
    }
    int64_t string(std::string s) {
        bc.constants.push_back({compiler::ConstantType::String, 0, std::move(s)});
        return int64_t(bc.constants.size() - 1);
    }
    void pushNumber(double x) { emit(Opcode::NUMBER, number(x)); }
    void pushString(std::string s) { emit(Opcode::STRING, string(std::move(s))); }

    // Starts a function at the current offset. params are its parameter
    // names in slot order ("self" first for methods and blocks).
    compiler::FunctionInfo& function(const std::string& name, std::vector<std::string> params, int64_t locals) {
        auto info = std::make_shared<compiler::FunctionInfo>();
        info->name = name;
        info->numParams = int64_t(params.size());
        info->numLocals = locals;
        info->offset = int64_t(bc.code.size());
        info->paramNames = std::move(params);
        bc.functions[name] = info;
        return *info;
    }

    // A method of a class (created on first mention).
    compiler::FunctionInfo& method(const std::string& className, const std::string& methodName,
                                   std::vector<std::string> params, int64_t locals) {
        params.insert(params.begin(), "self");
        compiler::FunctionInfo& info = function(className + "::" + methodName, std::move(params), locals);
        auto& cls = bc.classes[className];
        if (!cls) {
            cls = std::make_shared<compiler::ClassInfo>();
            cls->name = className;
        }
        cls->methods[methodName] = bc.functions[className + "::" + methodName];
        return info;
    }
    compiler::ClassInfo& classInfo(const std::string& name, const std::string& parent = {}) {
        auto& cls = bc.classes[name];
        if (!cls) cls = std::make_shared<compiler::ClassInfo>();
        cls->name = name;
        cls->parent = parent;
        return *cls;
    }

    // A call with positional arguments already pushed.
    void callNative(const std::string& name, int64_t argc) { emit(Opcode::CALL_NATIVE, 0, argc, name); }

    compiler::Bytecode bc;
};

// A do-nothing work area, enough to tell which engine a VM holds; tests
// override what they watch.
class NullEngine : public DBEngine {
public:
    support::Status append() override { return {}; }
    bool bof() override { return true; }
    bool eof() override { return true; }
    support::Result<Value> fieldGet(std::string_view) override { return Value(); }
    int64_t fieldPos(std::string_view) override { return 0; }
    support::Status fieldPut(std::string_view, const Value&) override { return {}; }
    support::Status goBottom() override { return {}; }
    support::Status goTop() override { return {}; }
    support::Status msUnlock() override { return {}; }
    int64_t recCount() override { return 0; }
    support::Status recLock() override { return {}; }
    int64_t recNo() override { return 0; }
    support::Result<bool> seek(std::string_view) override { return false; }
    support::Status selectArea(std::string_view) override { return {}; }
    support::Status skip(int64_t) override { return {}; }
};

// Built-ins of the tests:
//   OUT(...)     appends the arguments' texts, joined by blanks, and "\n" to the output
//   RAISE(text)  raises a language error with that description
//   FAIL(text)   fails with an ordinary error
//   ARGC(...)    the number of arguments
const NativeTable& testNatives();

// Links bc against the test natives and runs it; output in *output when given.
struct RunResult {
    bool ok = false;
    Value value;
    std::string error;
    std::string output;
};
RunResult run(compiler::Bytecode bc);
std::unique_ptr<Machine> makeVM(compiler::Bytecode bc);

}  // namespace morlac::vm::testing
