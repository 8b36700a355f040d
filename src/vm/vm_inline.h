// The VM's inline members that read the linked program (vm/program.h): frame
// entry and the property sites. Included by the VM's own sources that run
// code (the run loop, calls, macros), not by built-ins, which see vm.h only.
#pragma once

#include <string_view>

#include "vm/program.h"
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

__attribute__((always_inline)) inline Value* VM::sitedProp(runtime::ObjectData& object,
                                                           const LinkedInstruction& link) {
    PropSite& site = propSites_[link.propSite];
    if (__builtin_expect(object.Layout == site.layout, 1)) return object.propAt(site.index);
    return fillPropSite(object, link.upperName, site);
}

__attribute__((always_inline)) inline Value* VM::unsharedProp(runtime::ObjectData& object,
                                                              const LinkedInstruction& link, const Program* code,
                                                              const compiler::Instruction* in) {
    if (__builtin_expect(code == program_.get(), 1)) return sitedProp(object, link);
    return object.findPropHinted(link.upperName, propHint(in));
}

}  // namespace morlac::vm
