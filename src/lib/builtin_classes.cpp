// Methods of the built-in classes ErrorClass and JsonObject. Both keep all
// their data in ordinary properties; the handlers answer method calls on
// objects whose class name is exactly "ErrorClass", or "JsonObject" or
// "json" (a JSON literal).
#include <string>
#include <vector>

#include "support/unicode.h"
#include "lib/json_values.h"
#include "vm/native.h"
#include "lib/families.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::ObjectData;
using runtime::Value;

namespace {


// NEW: the object itself (ErrorClass and JsonObject alike).
Answer newSelf(VM&, const Value& self, Args) { return self; }

// A JsonObject member named by a method argument. Members read from JSON
// keep the document's case and members assigned as oJson:name are stored
// upper-cased, so one rule serves GETJSONTEXT, HASPROPERTY and DELNAME: the
// name exactly as given, else the name upper-cased. Null when neither is
// there. Each look-up is one step on an object shared with another VM:
// false when neither is there; *value receives the member's value and
// *stored the name found.
bool findMember(const ObjectData& object, std::string_view name, Value* value = nullptr,
                std::string* stored = nullptr) {
    Value found;
    if (object.readProp(name, found)) {
        if (stored) *stored = name;
    } else {
        std::string upper = support::upperCase(name);
        if (upper == name || !object.readProp(upper, found)) return false;
        if (stored) *stored = std::move(upper);
    }
    if (value) *value = std::move(found);
    return true;
}

// Empties the object in place, keeping its identity for every holder.
// OPTIMIZATION: each removal rebuilds the object's name index; a bulk clear
// on ObjectData would make this linear for objects with many members.
// FROMJSON(text): Nil once the object holds exactly the document's members,
// so that `cErr := oJson:FromJson(c)` then `If !Empty(cErr)` tests for a
// failure. On a failure the object is left unchanged and the answer is the
// error's text: a missing or non-text argument, text that does not parse,
// or a document whose top level is not an object.
Value fromJson(ObjectData& object, Args args) {
    const Value& text = getArg(args, 0);
    if (!text.isString()) return runtime::newString("JSON text expected");
    support::Result<Value> document = json::parse(text.stringView());
    if (!document.ok()) return runtime::newString(document.error().message());
    if (!document->isObject()) return runtime::newString("JSON document is not an object");
    object.clearProps();
    const ObjectData& members = document->asObject();
    for (size_t i = 0; i < members.propsHeld(); ++i) object.setProp(members.propName(i), members.propValue(i));
    return Value();
}

Answer jsonFromJson(VM&, const Value& self, Args args) { return fromJson(self.asObject(), args); }

Answer jsonToJson(VM&, const Value& self, Args) {
    std::string text;
    support::Status written = json::write(self, text);
    if (!written.ok()) return raiseError(written.error().message());
    return runtime::newString(text);
}

Answer jsonGetNames(VM&, const Value& self, Args) {
    std::vector<ObjectData::Property> members = self.asObject().propsSnapshot();
    std::vector<Value> names;
    names.reserve(members.size());
    for (const ObjectData::Property& member : members) names.push_back(runtime::newString(member.name));
    return runtime::newArray(std::move(names));
}

Answer jsonGetJsonText(VM&, const Value& self, Args args) {
    const Value& name = getArg(args, 0);
    Value member;
    if (!name.isString() || !findMember(self.asObject(), name.stringView(), &member)) return runtime::newString("NULL");
    if (member.isString()) return member;
    return runtime::newString(member.string());
}

// GETJSONOBJECT(cName): the member's value as oJson[cName] reads it (the
// name exactly as given): a JsonObject for an object, an array for an
// array, Nil when there is no such member.
Answer jsonGetJsonObject(VM&, const Value& self, Args args) {
    const Value& name = getArg(args, 0);
    Value member;
    if (!name.isString() || !self.asObject().readProp(name.stringView(), member)) return Value();
    return member;
}

Answer jsonHasProperty(VM&, const Value& self, Args args) {
    const Value& name = getArg(args, 0);
    return Value::logical(name.isString() && findMember(self.asObject(), name.stringView()));
}

Answer jsonDelName(VM&, const Value& self, Args args) {
    const Value& name = getArg(args, 0);
    ObjectData& object = self.asObject();
    std::string stored;
    bool removed = name.isString() && findMember(object, name.stringView(), nullptr, &stored) && object.delProp(stored);
    return Value::logical(removed);
}

constexpr PropertyEntry kErrorClassProperties[] = {
    {"description", "character"},
    {"genCode", "numeric"},
};
constexpr MethodEntry kErrorClassMethods[] = {{"NEW", newSelf}};
constexpr MethodEntry kJsonObjectMethods[] = {
    {"NEW", newSelf},
    {"FROMJSON", jsonFromJson},
    {"TOJSON", jsonToJson},
    {"GETNAMES", jsonGetNames},
    {"GETJSONTEXT", jsonGetJsonText},
    {"GETJSONOBJECT", jsonGetJsonObject},
    {"HASPROPERTY", jsonHasProperty},
    {"DELNAME", jsonDelName},
};

constexpr ClassEntry kErrorClass{"ErrorClass", kErrorClassProperties, kErrorClassMethods, nullptr, true};
constexpr ClassEntry kJsonObject{json::kObjectClass, {}, kJsonObjectMethods};
// NOTE: a JSON literal ({"name": value} in source) is an object of class
// "json" that answers JsonObject's methods; no program makes one by name.
constexpr ClassEntry kJsonLiteral{runtime::kJsonLiteralClass, {}, kJsonObjectMethods, nullptr, false, false};

}  // namespace

void registerLibraryClasses(NativeTable& table) {
    table.addClass("lib/builtin_classes.cpp", kErrorClass);
    table.addClass("lib/builtin_classes.cpp", kJsonObject);
    table.addClass("lib/builtin_classes.cpp", kJsonLiteral);
}

}  // namespace morlac::lib
