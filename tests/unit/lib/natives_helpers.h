// Shared by the built-in tests: a VM with an empty program and a direct call
// of a registered built-in by name.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/unicode.h"
#include "vm/native.h"
#include "vm/vm.h"

namespace morlac::vm::testing {

inline std::unique_ptr<Machine> emptyVM() {
    compiler::Bytecode bytecode;
    bytecode.code.push_back(compiler::Instruction{compiler::Opcode::HALT, 0, 0, 0, ""});
    return newVM(std::move(bytecode));
}

inline runtime::Value str(std::string_view s) { return runtime::newString(s); }
inline runtime::Value num(double d) { return runtime::Value::number(d); }

// Calls the built-in registered under name (any case) with these arguments.
inline support::Result<runtime::Value> callBuiltin(VM& vm, std::string_view name,
                                                   std::vector<runtime::Value> args) {
    const NativeEntry* entry = nativeTable().find(support::upperCase(name));
    if (!entry) return support::Error("unknown function: " + std::string(name));
    return invokeNative(*entry, vm, args);
}

// The result of a built-in that must not fail (a failure is reported and
// reads as Nil); on a fresh VM unless one is given.
inline runtime::Value callOk(VM& vm, std::string_view name, std::vector<runtime::Value> args = {}) {
    auto result = callBuiltin(vm, name, std::move(args));
    EXPECT_TRUE(result.ok()) << name << ": " << (result.ok() ? "" : result.error().message());
    return result.ok() ? result.value() : runtime::Value();
}
inline runtime::Value callOk(std::string_view name, std::vector<runtime::Value> args = {}) {
    auto vm = emptyVM();
    return callOk(*vm, name, std::move(args));
}

}  // namespace morlac::vm::testing
