// Language values to JSON trees and back (see json_bridge.h).
#include "runtime/json_bridge.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/strings.h"
#include "support/unicode.h"

namespace morlac::runtime {

namespace json = support::json;

namespace {

// YYYY-MM-DD; the empty date, which names no day, is the empty text.
json::Value dateJson(const Date& d) {
    if (d.isEmpty()) return json::Value(std::string_view());
    const CivilTime c = civilTime(d);
    char buf[48];
    // Int64 microseconds reach some 292,000 years either side of 1970, so the clamp alters no
    // year; it bounds the narrowing to int.
    int year = int(std::clamp<int64_t>(c.year, -999999, 999999));
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, c.month, c.day);
    // snprintf answers the length it wanted, or a negative number on failure; the clamp keeps the
    // view inside buf.
    return json::Value(std::string_view(buf, size_t(std::clamp(n, 0, int(sizeof buf) - 1))));
}

// value() hands containers to array() and object(), which call it again for their parts, all
// sharing path_. A failure returns without popping path_, so a builder serves one conversion only.
class TreeBuilder {
public:
    support::Result<json::Value> value(const Value& given) {
        const Value& v = given.deref();
        switch (v.kind()) {
            case Kind::Absent:
            case Kind::Nil: return json::Value();
            case Kind::Number: return json::Value(v.asNumber());
            case Kind::Logical: return json::Value(v.asLogical());
            case Kind::String: return json::Value(v.stringView());
            case Kind::Date: return dateJson(v.asDate());
            case Kind::Array: return array(v.asArray());
            case Kind::Object: return object(v.asObject());
            // These kinds leave the switch for the text form below. They are listed rather than
            // put under a default, so that a compiler can warn when a new Kind is not handled.
            case Kind::Block:
            case Kind::Error:
            case Kind::Cell: break;
        }
        return json::Value(v.string());
    }

private:
    // A container is refused while it is being converted already (it holds
    // itself), and past the depth JSON text of the services may have.
    support::Status enter(const HeapObject* container) {
        // Compares identity, and only with containers still open: an array held twice side by side
        // is converted twice, while one met inside itself fails here. Testing this before the
        // depth gives a cycle its own message.
        if (std::find(path_.begin(), path_.end(), container) != path_.end())
            return support::Error("value contains itself");
        // Counted before the push, so maxDepth containers may be open at once and the next one in
        // is refused.
        if (path_.size() >= kServiceJsonReading.maxDepth) return support::Error("value nests too deeply");
        path_.push_back(container);
        return {};
    }

    support::Result<json::Value> array(const ArrayData& array) {
        MORLAC_TRY(enter(&array));
        json::Array list;
        list.reserve(array.elements.size());
        for (const Value& element : array.elements) list.push_back(MORLAC_TRY(value(element)));
        // Closes what enter() opened; without it a later sibling holding the same array would be
        // taken for a cycle.
        path_.pop_back();
        return json::Value(std::move(list));
    }

    support::Result<json::Value> object(const ObjectData& object) {
        MORLAC_TRY(enter(&object));
        json::Object members;
        members.reserve(object.propCount());
        for (size_t i = 0; i < object.propsHeld(); ++i)
            members.push_back({std::string(object.propName(i)), MORLAC_TRY(value(object.propValue(i)))});
        path_.pop_back();
        return json::Value(std::move(members));
    }

    std::vector<const HeapObject*> path_;  // containers being converted, outermost first
};

}  // namespace

support::Result<json::Value> parseServiceJson(std::string_view text) { return json::parse(text, kServiceJsonReading); }

support::Result<std::string> writeServiceJson(const json::Value& tree) {
    std::string text;
    MORLAC_TRY(json::write(tree, text, kServiceJsonWriting));
    return text;
}

support::Result<json::Value> valueToJson(const Value& value) { return TreeBuilder().value(value); }

// Not a full inverse of valueToJson: a date written as "2024-03-05" comes back as a string, since
// no text is examined for a date.
Value jsonToValue(const json::Value* node) {
    if (!node) return nil();
    switch (node->type()) {
        case json::Value::Type::Null: return nil();
        case json::Value::Type::Bool: return newBool(node->asBool());
        case json::Value::Type::Number: return newNumber(node->asNumber());
        case json::Value::Type::String: return newString(node->asString());
        case json::Value::Type::Array: {
            const json::Array& list = node->asArray();
            std::vector<Value> elements;
            elements.reserve(list.size());
            for (const json::Value& element : list) elements.push_back(jsonToValue(&element));
            return newArray(std::move(elements));
        }
        case json::Value::Type::Object: return jsonObjectToValue(node->asObject());
    }
    return nil();
}

Value jsonObjectToValue(const json::Object& members) {
    Value result = newObject(kJsonObjectClass);
    ObjectData& object = result.asObject();
    // Members are set in the tree's order, so {"id": 1, "ID": 2} sets ID twice and leaves 2.
    // Nested objects come back here through jsonToValue, which upper-cases their names too.
    for (const json::Member& member : members) object.setProp(support::upperCase(member.name), jsonToValue(&member.value));
    return result;
}

}  // namespace morlac::runtime
