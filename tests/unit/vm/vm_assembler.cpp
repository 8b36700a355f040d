// Test natives and the run helper of the VM tests.
#include "vm_assembler.h"

#include "lib/library.h"
#include "vm/program.h"

namespace morlac::vm::testing {

namespace {

support::Result<Value> nativeOut(VM& vm, std::span<const Value> args) {
    vm.appendOutput(buildOutputString(args) + "\n");
    return Value();
}

support::Result<Value> nativeRaise(VM&, std::span<const Value> args) {
    return raiseError(getArgString(args, 0, ""));
}

support::Result<Value> nativeFail(VM&, std::span<const Value> args) {
    return support::Error(getArgString(args, 0, ""));
}

support::Result<Value> nativeArgc(VM&, std::span<const Value> args) {
    return Value::number(double(args.size()));
}

// Calls the block in args[0] with the remaining arguments, so EVALB(b, 1, 2) hands b the values 1
// and 2; the block's result or error becomes the native's own.
support::Result<Value> nativeEvalBlock(VM& vm, std::span<const Value> args) {
    // Without this check, args[0] and subspan(1) would be undefined on an empty span.
    if (args.empty()) return Value();
    return vm.callBlockSync(args[0], args.subspan(1));
}

constexpr NativeEntry kTestEntries[] = {
    {"OUT", nativeOut},   {"RAISE", nativeRaise}, {"FAIL", nativeFail},
    {"ARGC", nativeArgc}, {"EVALB", nativeEvalBlock},
};

}  // namespace

const NativeTable& testNatives() {
    // Built once, on the first call, and kept until the process exits, so the address makeVM
    // passes to linkProgram outlives the machines of the tests.
    static const NativeTable table = [] {
        NativeTable t;
        // The library's classes (ErrorClass, ...) and built-ins, then the
        // test's own.
        lib::registerLibrary(t);
        t.add(NativeFamily{"tests/unit/vm", kTestEntries});
        return t;
    }();
    return table;
}

std::unique_ptr<Machine> makeVM(compiler::Bytecode bc) {
    return newVM(linkProgram(std::make_shared<const compiler::Bytecode>(std::move(bc)), &testNatives()));
}

RunResult run(compiler::Bytecode bc) {
    auto vm = makeVM(std::move(bc));
    auto result = vm->run();
    RunResult out;
    out.ok = result.ok();
    if (result.ok()) {
        out.value = result.value();
    } else {
        out.error = result.error().message();
    }
    // Read on failure too: OUT("a") followed by FAIL("stop") gives ok false, error "stop" and
    // output "a\n", while value keeps its default.
    out.output = vm->getOutput();
    return out;
}

}  // namespace morlac::vm::testing
