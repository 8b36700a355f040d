// The type built-ins: VALTYPE of a value and TYPE of a named variable.
#include <array>
#include <string>
#include <string_view>

#include "vm/native.h"
#include "lib/families.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::Value;

namespace {


// The one-letter answers are made once: these built-ins run in tight loops.
// Every VM of the process hands them out, so they count atomically.
Value typeCode(std::string_view code) {
    static const auto kCodes = [] {
        std::array<Value, 9> codes{runtime::newString("U"), runtime::newString("N"), runtime::newString("C"),
                                   runtime::newString("L"), runtime::newString("D"), runtime::newString("A"),
                                   runtime::newString("B"), runtime::newString("O"), runtime::newString("J")};
        for (const Value& code : codes) runtime::share(code);
        return codes;
    }();
    for (const Value& known : kCodes)
        if (known.stringView() == code) return known;
    return runtime::newString(code);
}

Answer valType(VM&, Args args) { return typeCode(runtime::valType(getArg(args, 0))); }

// Whether a text is one name (letters, digits and underscores, not
// starting with a digit).
bool isBareName(std::string_view text) {
    if (text.empty() || (text.front() >= '0' && text.front() <= '9')) return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// TYPE(text): the type code of the current work area's field of that name
// (the field wins), else of the PRIVATE/PUBLIC variable of exactly that
// name. A text that is no such name is evaluated as a macro would be (with
// whatever the evaluation does) and gives its value's type code; "U" when it
// fails, and for a bare name that names nothing. LOCAL variables are out of
// its sight, as they are of a macro.
Answer type(VM& vm, Args args) {
    std::string text = runtime::toString(getArg(args, 0));
    std::string_view name = text;
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty()) return typeCode("U");

    DBEngine* engine = vm.dbEngine();
    if (engine && !vm.currentAlias().empty() && engine->fieldPos(name) > 0) {
        support::Result<Value> field = engine->fieldGet(name);
        return typeCode(field.ok() ? runtime::valType(*field) : "U");
    }
    if (const Value* variable = vm.findDyn(name)) return typeCode(runtime::valType(variable->deref()));
    if (isBareName(name)) return typeCode("U");
    support::Result<Value> value = vm.evalMacroString(name);
    return typeCode(value.ok() ? runtime::valType(*value) : "U");
}

}  // namespace

constexpr NativeEntry kTypeEntries[] = {
    {"VALTYPE", valType},
    {"TYPE", type},
};

constinit const NativeFamily kTypeFamily{"lib/types.cpp", kTypeEntries};

}  // namespace morlac::lib
