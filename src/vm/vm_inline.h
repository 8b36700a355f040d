// The VM's inline members that read the linked program (vm/program.h) and
// the run loop's caches (vm/run_caches.h): frame entry, PRIVATE bindings,
// macro texts and property sites. Included by the VM's own sources that run
// code (the run loop, calls, macros), not by built-ins, which see vm.h only.
#pragma once

#include <string_view>

#include "vm/program.h"
#include "vm/run_caches.h"
#include "vm/vm.h"

namespace morlac::vm {

__attribute__((always_inline)) inline CallFrame& VM::pushFrame(const Program& prog, const compiler::FunctionInfo* fn,
                                                               std::string_view funcName, size_t slotCount,
                                                               size_t stackBase, int64_t argCount) {
    const compiler::Bytecode& bc = prog.bytecode();
    size_t slotBase = slots_.size();
    slots_.open(slotCount);
    CallFrame& frame = frames_.push();
    frame.FuncName = funcName;
    frame.Prog = &prog;
    frame.Code = bc.Code.data();
    frame.Links = prog.links().data();
    frame.Ops = prog.execOps().data();
    frame.CodeSize = bc.Code.size();
    frame.IP = fn ? fn->Offset : bc.MainOffset;
    frame.SlotBase = slotBase;
    frame.SlotCount = slotCount;
    frame.StackBase = stackBase;
    frame.ArgCount = argCount;
    frame.Function = fn;
    return frame;
}

}  // namespace morlac::vm
