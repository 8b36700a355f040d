// Methods of the built-in classes ErrorClass and JsonObject. Both keep all
// their data in ordinary properties; the handlers answer method calls on
// objects whose class name is exactly "ErrorClass", or "JsonObject" or
// "json" (a JSON literal).
#include <string>
#include <vector>

#include "support/unicode.h"
#include "vm/json_native.h"
#include "vm/native.h"
#include "vm/registrars.h"
#include "vm/vm.h"

namespace morlac::vm::builtins {

using runtime::ObjectData;
using runtime::Value;

namespace {

using Args = std::span<const Value>;

support::Status errorClassMethod(VM& vm, const Value& receiver, std::string_view method, Args) {
    if (method == "NEW") return vm.push(receiver);
    return support::Error("unknown method " + std::string(method) + " on ErrorClass");
}

// A JsonObject member named by a method argument. Members read from JSON
// keep the document's case and members assigned as oJson:name are stored
// upper-cased, so one rule serves GETJSONTEXT, HASPROPERTY and DELNAME: the
// name exactly as given, else the name upper-cased. Null when neither is
// there; *stored receives the name found.
const Value* findMember(const ObjectData& object, std::string_view name, std::string* stored = nullptr) {
    if (const Value* exact = object.GetProp(name)) {
        if (stored) *stored = name;
        return exact;
    }
    std::string upper = support::upperCase(name);
    if (upper == name) return nullptr;
    const Value* found = object.GetProp(upper);
    if (found && stored) *stored = std::move(upper);
    return found;
}

// Empties the object in place, keeping its identity for every holder.
// OPTIMIZATION: each removal rebuilds the object's name index; a bulk clear
// on ObjectData would make this linear for objects with many members.
// FROMJSON(text): .T. once the object holds exactly the document's members;
// .F. (object unchanged) for a missing or non-text argument, text that does
// not parse, or a document whose top level is not an object.
Value fromJson(ObjectData& object, Args args) {
    const Value& text = getArg(args, 0);
    if (!text.isString()) return Value::logical(false);
    support::Result<Value> document = json::parse(text.stringView());
    if (!document.ok() || !document->isObject()) return Value::logical(false);
    object.ClearProps();
    for (const ObjectData::Property& member : document->asObject().Props()) object.SetProp(member.name, member.value);
    return Value::logical(true);
}

support::Status jsonObjectMethod(VM& vm, const Value& receiver, std::string_view method, Args args) {
    ObjectData& object = receiver.asObject();
    if (method == "NEW") return vm.push(receiver);
    if (method == "FROMJSON") return vm.push(fromJson(object, args));
    if (method == "TOJSON") {
        std::string text;
        support::Status written = json::write(receiver, text);
        if (!written.ok()) return raiseError(written.error().message());
        return vm.push(runtime::NewString(text));
    }
    if (method == "GETNAMES") {
        std::vector<Value> names;
        names.reserve(object.PropCount());
        for (const ObjectData::Property& member : object.Props()) names.push_back(runtime::NewString(member.name));
        return vm.push(runtime::NewArray(std::move(names)));
    }

    const Value& name = getArg(args, 0);
    if (method == "GETJSONTEXT") {
        const Value* member = name.isString() ? findMember(object, name.stringView()) : nullptr;
        if (!member) return vm.push(runtime::NewString("NULL"));
        if (member->isString()) return vm.push(*member);
        return vm.push(runtime::NewString(member->String()));
    }
    if (method == "HASPROPERTY") {
        return vm.push(Value::logical(name.isString() && findMember(object, name.stringView()) != nullptr));
    }
    if (method == "DELNAME") {
        std::string stored;
        bool removed = name.isString() && findMember(object, name.stringView(), &stored) && object.DelProp(stored);
        return vm.push(Value::logical(removed));
    }
    return support::Error("unknown method " + std::string(method) + " on JsonObject");
}

}  // namespace

void registerBuiltinClassMethods(NativeTable& table) {
    table.addClassMethods("ErrorClass", errorClassMethod);
    table.addClassMethods(json::kObjectClass, jsonObjectMethod);
    // A JSON literal ({"name": value} in source) is a JSON document too.
    table.addClassMethods("json", jsonObjectMethod);
}

}  // namespace morlac::vm::builtins
