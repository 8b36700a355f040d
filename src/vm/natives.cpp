// The native table's contents: every built-in name bound to its handler, in
// the fixed registration order, and the argument helpers the built-ins share.
#include <string>

#include "vm/builtins.h"
#include "vm/native.h"
#include "vm/registrars.h"

namespace morlac::vm {

using runtime::Value;

void registerNatives(NativeTable& table) {
    // 1. The own list, in its fixed order. Each category of built-ins adds
    // its names here (or through its registrar below) as it lands; a later
    // registration of a name replaces an earlier one.
    table.add("CONOUT", builtins::conOut);
    table.add("CONOUTRAW", builtins::conOutRaw);
    table.add("CONOUTW", builtins::conOutW);
    table.add("ALERT", builtins::alert);
    table.add("MSGINFO", builtins::msgInfo);
    table.add("MSGSTOP", builtins::msgStop);
    table.add("MSGALERT", builtins::msgAlert);
    table.add("MSGYESNO", builtins::msgYesNo);
    table.add("FWMENUSELECT", builtins::fwMenuSelect);
    table.add("FWGETTEXT", builtins::fwGetText);
    table.add("CONIN", builtins::conIn);

    // The families of the own list and the category registrars. Names are
    // registered once each, so the order only decides between duplicates.
    builtins::registerStringBuiltins(table);
    builtins::registerNumberTextBuiltins(table);
    builtins::registerDateBuiltins(table);
    builtins::registerNumberBuiltins(table);
    builtins::registerArrayBuiltins(table);
    builtins::registerFormRecordBuiltins(table);
    builtins::registerCompatBuiltins(table);
    builtins::registerEncodingBuiltins(table);
    builtins::registerMatchingBuiltins(table);
    builtins::registerCompressionBuiltins(table);
    builtins::registerGeometryNatives(table);
    builtins::registerMathStatNatives(table);
    builtins::registerMathBuiltins(table);
    builtins::registerValidationBuiltins(table);
    builtins::registerTypeBuiltins(table);
    builtins::registerConversionBuiltins(table);
    builtins::registerBlockBuiltins(table);
    builtins::registerGlobalValueBuiltins(table);
    builtins::registerVarSessionBuiltins(table);
    builtins::registerClassBuiltins(table);
    builtins::registerHashMapBuiltins(table);
    builtins::registerDecimalBuiltins(table);
    builtins::registerBuiltinClassMethods(table);
    builtins::registerProgramControlBuiltins(table);
    builtins::registerProcessControlBuiltins(table);
}

const Value& getArg(std::span<const Value> args, size_t i) {
    static const Value nil;
    return i < args.size() ? args[i] : nil;
}

std::string getArgString(std::span<const Value> args, size_t i, std::string_view def) {
    if (i >= args.size()) return std::string(def);
    return runtime::ToString(args[i]);
}

std::string buildOutputString(std::span<const Value> args) {
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += ' ';
        args[i].appendText(out);
    }
    return out;
}

}  // namespace morlac::vm
