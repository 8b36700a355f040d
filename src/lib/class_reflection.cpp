// The class-reflection built-ins: GETCLASSNAME, FINDCLASS, ATTISMEMBEROF,
// METHISMEMBEROF, CLASSDATAARR and CLASSMETHARR. They read an object's
// class record and the VM's class table; none of them fails.
#include <string>
#include <string_view>
#include <vector>

#include "support/unicode.h"
#include "vm/native.h"
#include "lib/families.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::ClassDef;
using runtime::Value;

namespace {


// The class table's keys of the built-in classes that have a record.
constexpr std::string_view kBuiltinClassKeys[] = {"ERRORCLASS", "FWFORMMODEL", "FWFORMVIEW", "FWFORMBROWSE"};

// The class record of an object made from the class table; null for other
// values and for objects of no declared class (JSON objects, most built-in
// classes, ErrorClass made as ErrorClass()).
const ClassDef* classOf(const Value& v) { return v.isObject() ? v.asObject().classDef.get() : nullptr; }

// A parents flag counts only when it is the logical .T..
bool parentsFlag(Args args, size_t i) {
    const Value& flag = getArg(args, i);
    return flag.isLogical() && flag.asLogical();
}

// Whether name upper-cased equals upper (already upper case).
bool equalsUpper(std::string_view name, std::string_view upper) {
    if (support::isAscii(name)) {
        if (name.size() != upper.size()) return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (support::asciiUpper(name[i]) != upper[i]) return false;
        return true;
    }
    return support::upperCase(name) == upper;
}

// The record a class names as its parent: the name as written, then upper
// case (the built-in classes' keys), then the first key equal without regard
// to letter case, since a program may write its parent's name in any case.
const ClassDef* findParent(const VM& vm, std::string_view name) {
    const auto& classes = vm.classes();
    if (auto it = classes.find(name); it != classes.end()) return it->second.get();
    std::string upper = support::upperCase(name);
    if (auto it = classes.find(upper); it != classes.end()) return it->second.get();
    for (const auto& [key, record] : classes)
        if (equalsUpper(key, upper)) return record.get();
    return nullptr;
}

// The record and, with parents, its ancestors nearest first. A parent the
// table does not hold ends the walk quietly, and so does a chain that comes
// back to a class already walked.
std::vector<const ClassDef*> lineage(const VM& vm, const ClassDef* own, bool parents) {
    std::vector<const ClassDef*> chain{own};
    if (!parents) return chain;
    for (const ClassDef* current = own; !current->parent.empty();) {
        const ClassDef* parent = findParent(vm, current->parent);
        if (!parent) break;
        for (const ClassDef* seen : chain)
            if (seen == parent) return chain;
        chain.push_back(parent);
        current = parent;
    }
    return chain;
}

bool isBuiltinRecord(const VM& vm, const ClassDef* record) {
    for (std::string_view key : kBuiltinClassKeys) {
        auto it = vm.classes().find(key);
        if (it != vm.classes().end() && it->second.get() == record) return true;
    }
    return false;
}

// GETCLASSNAME(value): an object's class name; "" for anything else, error
// objects included.
Answer getClassName(VM&, Args args) {
    const Value& v = getArg(args, 0);
    return runtime::newString(v.isObject() ? std::string_view(v.asObject().className()) : std::string_view());
}

// FINDCLASS(name): whether the class table holds the name upper-cased.
// NOTE: program classes are kept under their declared names, so one is
// found only when it is declared in capitals; the built-in classes are
// found in any letter case.
Answer findClass(VM& vm, Args args) {
    const Value& name = getArg(args, 0);
    if (!name.isString()) return Value::logical(false);
    return Value::logical(vm.classes().count(support::upperCase(name.stringView())) != 0);
}

// ATTISMEMBEROF(object, name, parents): whether the object's class (or, with
// parents, an ancestor) declares the property, compared without regard to
// letter case. Properties an object merely holds do not count.
Answer attIsMemberOf(VM& vm, Args args) {
    const ClassDef* own = classOf(getArg(args, 0));
    const Value& name = getArg(args, 1);
    if (!own || !name.isString()) return Value::logical(false);
    const std::string upper = support::upperCase(name.stringView());
    for (const ClassDef* record : lineage(vm, own, parentsFlag(args, 2)))
        for (const auto& [property, type] : record->properties)
            if (equalsUpper(property, upper)) return Value::logical(true);
    return Value::logical(false);
}

// METHISMEMBEROF(object, name, parents): whether the object's class (or an
// ancestor) has the method, whatever the letter case its implementation or
// the caller writes the name in.
Answer methIsMemberOf(VM& vm, Args args) {
    const ClassDef* own = classOf(getArg(args, 0));
    const Value& name = getArg(args, 1);
    if (!own || !name.isString()) return Value::logical(false);
    const std::string upper = support::upperCase(name.stringView());
    for (const ClassDef* record : lineage(vm, own, parentsFlag(args, 2)))
        for (const auto& [method, definition] : record->methods)
            if (equalsUpper(method, upper)) return Value::logical(true);
    return Value::logical(false);
}

// CLASSDATAARR(object, parents): one row per declared property, the own
// class first, each class's names in byte order:
//   {name as declared, the object's value of it, 1}, plus the declaring
//   class's name when parents is .T..
Answer classDataArr(VM& vm, Args args) {
    const Value& object = getArg(args, 0);
    const ClassDef* own = classOf(object);
    if (!own) return runtime::newArray();
    const bool parents = parentsFlag(args, 1);
    std::vector<Value> rows;
    for (const ClassDef* record : lineage(vm, own, parents)) {
        for (const auto& [property, type] : record->properties) {  // the map keeps byte order
            // Creation and assignment store properties upper-cased.
            Value value;
            object.asObject().readProp(support::upperCase(property), value);
            std::vector<Value> row;
            row.reserve(4);
            row.push_back(runtime::newString(property));
            row.push_back(std::move(value));
            row.push_back(Value::number(1));
            if (parents) row.push_back(runtime::newString(record->name));
            rows.push_back(runtime::newArray(std::move(row)));
        }
    }
    return runtime::newArray(std::move(rows));
}

// CLASSMETHARR(object, parents): one row per method, the own class first,
// each class's names in byte order:
//   {name, {parameter names}}, plus the class's name when parents is .T..
// A program method's parameters begin with "self", the receiver's slot; the
// built-in classes' NEW lists none.
Answer classMethArr(VM& vm, Args args) {
    const ClassDef* own = classOf(getArg(args, 0));
    if (!own) return runtime::newArray();
    const bool parents = parentsFlag(args, 1);
    std::vector<Value> rows;
    for (const ClassDef* record : lineage(vm, own, parents)) {
        const bool builtin = isBuiltinRecord(vm, record);
        for (const auto& [method, definition] : record->methods) {  // the map keeps byte order
            std::vector<Value> params;
            if (!builtin) params.push_back(runtime::newString("self"));
            for (const runtime::ParamDef& param : definition.params) params.push_back(runtime::newString(param.name));
            std::vector<Value> row;
            row.reserve(3);
            row.push_back(runtime::newString(method));
            row.push_back(runtime::newArray(std::move(params)));
            if (parents) row.push_back(runtime::newString(record->name));
            rows.push_back(runtime::newArray(std::move(row)));
        }
    }
    return runtime::newArray(std::move(rows));
}

}  // namespace

constexpr NativeEntry kClassReflectionEntries[] = {
    {"GETCLASSNAME", getClassName},
    {"FINDCLASS", findClass},
    {"ATTISMEMBEROF", attIsMemberOf},
    {"METHISMEMBEROF", methIsMemberOf},
    {"CLASSDATAARR", classDataArr},
    {"CLASSMETHARR", classMethArr},
};

constinit const NativeFamily kClassReflectionFamily{"lib/class_reflection.cpp", kClassReflectionEntries};

}  // namespace morlac::lib
