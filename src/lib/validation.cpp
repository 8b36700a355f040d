// EMPTY, the emptiness test for every kind of value, and the two constant
// validation functions.
#include "vm/native.h"
#include "lib/families.h"
#include "lib/strings_support.h"

namespace morlac::lib {
namespace {

using runtime::Kind;
using runtime::Value;

// One rule per kind. A text is empty when it holds nothing but blanks, tabs,
// carriage returns and line feeds (a memo of empty lines is empty).
bool isEmptyValue(const Value& value) {
    const Value& v = value.deref();
    switch (v.kind()) {
        case Kind::Absent:
        case Kind::Nil: return true;
        case Kind::String:
            for (char c : v.stringView())
                if (!strings::isTrimByte(c)) return false;
            return true;
        case Kind::Number: return v.asNumber() == 0;  // -0 is empty, NaN is not
        case Kind::Array: return v.asArray().size() == 0;
        case Kind::Date: return v.asDate().isEmpty();
        case Kind::Logical: return !v.asLogical();
        case Kind::Object:
        case Kind::Block:
        case Kind::Error:
        case Kind::Cell: return false;
    }
    return false;
}

Answer empty(VM&, Args args) { return Value::logical(isEmptyValue(getArg(args, 0))); }
Answer allwaysTrue(VM&, Args) { return Value::logical(true); }
Answer allwaysFalse(VM&, Args) { return Value::logical(false); }

}  // namespace

constexpr NativeEntry kValidationEntries[] = {
    {"ALLWAYSFALSE", allwaysFalse},
    {"ALLWAYSTRUE", allwaysTrue},
    {"EMPTY", empty},
};

constinit const NativeFamily kValidationFamily{"lib/validation.cpp", kValidationEntries};

}  // namespace morlac::lib
