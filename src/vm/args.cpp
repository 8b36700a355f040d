// The argument readers every built-in shares.
#include "vm/args.h"

#include "support/unicode.h"
#include "vm/vm.h"

namespace morlac::vm {

using runtime::Value;

const Value& missingArg() {
    // Static, so the reference handed out stays valid after the call.
    static const Value nil;
    return nil;
}

std::string getArgString(Args args, size_t i, std::string_view def) {
    if (i >= args.size()) return std::string(def);
    return runtime::toString(args[i]);
}

std::string buildOutputString(Args args) {
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += ' ';
        args[i].appendText(out);
    }
    return out;
}

bool assignArg(VM& vm, Args args, size_t i, Value value) {
    // The argument is looked up by its address, so args must be the call's own span and not a copy
    // of its values; the bound is checked before that address is formed.
    const Value* reference = i < args.size() ? vm.argumentReference(&args[i]) : nullptr;
    if (!reference) return false;
    reference->asCell().set(std::move(value));
    return true;
}

const Value& passedArg(VM& vm, Args args, size_t i) {
    if (i >= args.size()) return missingArg();
    const Value* reference = vm.argumentReference(&args[i]);
    return reference ? *reference : args[i];
}

std::string upperArg(Args args, size_t i, std::string_view missing) {
    // The temporary TextArg lives until the full expression ends, so its view holds while
    // upperCase reads it.
    return support::upperCase(TextArg(args, i, missing).view());
}

}  // namespace morlac::vm
