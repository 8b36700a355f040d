// The array built-ins.
#include "vm/builtins.h"
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm::builtins {

using runtime::Value;

// Appends the value itself (not a copy) and returns it. At the size limit the
// array's error object is the result, handed to the program as a value.
Answer aAdd(VM&, Args args) {
    const Value& array = getArg(args, 0);
    if (!array.isArray()) return Value();
    return array.asArray().Add(getArg(args, 1));
}

void registerArrayBuiltins(NativeTable& table) { table.add("AADD", aAdd); }

}  // namespace morlac::vm::builtins
