// The built-in classes ErrorClass and JsonObject: the JSON reader and writer
// they rest on, and their method handlers called the way the VM calls them.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "natives_helpers.h"
#include "lib/json_values.h"

namespace morlac::vm {
namespace {

namespace json = lib::json;
using runtime::Value;
using testing::emptyVM;
using testing::num;
using testing::str;

// The JSON text of a value, or "error: <message>".
std::string toJson(const Value& v) {
    std::string out;
    support::Status status = json::write(v, out);
    return status.ok() ? out : "error: " + status.error().message();
}

// A document read and written back, or "invalid".
std::string reread(std::string_view text) {
    support::Result<Value> value = json::parse(text);
    return value.ok() ? toJson(*value) : "invalid";
}

TEST(JsonReader, WellFormedDocumentsReadBack) {
    struct Case {
        std::string_view text, written;
    } cases[] = {
        {R"({"a":1,"b":[true,false,null],"c":{"d":"x"}})", R"({"a": 1, "b": [true, false, null], "c": {"d": "x"}})"},
        {" \t\r\n{ \"a\" : [ ] , \"b\" : { } }\n ", R"({"a": [], "b": {}})"},
        {"\xEF\xBB\xBF{}", "{}"},  // a byte-order mark is skipped
        {"[]", "[]"},
        {"\"top\"", "\"top\""},
        {"-0", "0"},
        {"1E2", "100"},
        {"-1.5e-3", "-0.0015"},
        {"0.1", "0.1"},
        {"123456789012", "123456789012"},
        {"1e400", "null"},  // beyond the double range: an infinity, written as null
        {"1e-400", "0"},
        // A repeated name keeps its first place and takes its last value.
        {R"({"x":1,"y":2,"x":3})", R"({"x": 3, "y": 2})"},
    };
    for (const Case& c : cases) EXPECT_EQ(reread(c.text), c.written) << c.text;
}

TEST(JsonReader, MalformedDocumentsAreRefused) {
    for (std::string_view text :
         {"", " ", "{", "}", "{\"a\":1,}", "[1,]", "[,1]", "{a:1}", "{'a':1}", "{\"a\" 1}", "[\"a\" \"b\"]", "01",
          "1.", ".5", "-", "+1", "1e", "1e+", "0x10", "NaN", "Infinity", "tru", "nul", "True", "\"open",
          "\"bad \\x escape\"", "\"\\u12\"", "\"\\u12G4\"", "\"raw\ttab\"", "\"raw\nline\"", "{} {}", "1 2",
          "{\"a\":1}x", "[1]]"}) {
        EXPECT_FALSE(json::parse(text).ok()) << text;
    }
    EXPECT_EQ(json::parse("[1, x]").error().message(), "invalid JSON at byte 4");
}

TEST(JsonReader, StringEscapesDecodeToUtf8AndOtherBytesPassThrough) {
    struct Case {
        std::string_view text, bytes;
    } cases[] = {
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},    // a surrogate pair is one code point
        {R"("\ud800x")", "\xEF\xBF\xBDx"},             // a lone high surrogate
        {R"("\udc00")", "\xEF\xBF\xBD"},               // a lone low surrogate
        {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},     // a high surrogate before a plain escape
        {"\"caf\xC3\xA9 \xFF\"", "caf\xC3\xA9 \xFF"},  // bytes at or above 0x80 are kept as they are
        {R"("\u0000")", std::string_view("\0", 1)},
    };
    for (const Case& c : cases) {
        support::Result<Value> value = json::parse(c.text);
        ASSERT_TRUE(value.ok() && value->isString()) << c.text;
        EXPECT_EQ(value->stringView(), c.bytes) << c.text;
    }
}

TEST(JsonReader, ObjectsAreJsonObjectsWithMembersInDocumentOrder) {
    support::Result<Value> value = json::parse(R"({"z": 1, "a": {"Q": [1, {"k": null}]}, "m": 2})");
    ASSERT_TRUE(value.ok());
    const runtime::ObjectData& top = value->asObject();
    EXPECT_EQ(top.className(), "JsonObject");
    EXPECT_EQ(top.classDef, nullptr);
    std::vector<std::string> names;
    for (size_t i = 0; i < top.propsHeld(); ++i) names.push_back(std::string(top.propName(i)));
    EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m"}));
    const Value* inner = top.getProp("a");
    ASSERT_TRUE(inner && inner->isObject());
    EXPECT_EQ(inner->asObject().className(), "JsonObject");
    EXPECT_TRUE(inner->asObject().hasProp("Q"));
    EXPECT_FALSE(inner->asObject().hasProp("q"));
}

TEST(JsonReader, LimitsRefuseInsteadOfExhaustingResources) {
    // Nesting: the limit itself reads, one deeper is refused, and a flood of
    // brackets ends in a refusal rather than a stack overflow.
    std::string deepest = std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']');
    EXPECT_TRUE(json::parse(deepest).ok());
    std::string tooDeep = std::string(json::kMaxDepth + 1, '[') + std::string(json::kMaxDepth + 1, ']');
    EXPECT_FALSE(json::parse(tooDeep).ok());
    EXPECT_FALSE(json::parse(std::string(1'000'000, '[')).ok());
    std::string openMembers;
    for (int i = 0; i < 100'000; ++i) openMembers += "{\"a\":";
    EXPECT_FALSE(json::parse(openMembers).ok());

    // An object of as many members as the property limit reads, repeated
    // names counted once; one member more is refused, never dropped.
    std::string members = "{\"m0\":-1";
    for (size_t i = 0; i < runtime::ObjectData::kMaxProperties; ++i)
        members += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
    support::Result<Value> object = json::parse(members + "}");
    ASSERT_TRUE(object.ok());
    EXPECT_EQ(object->asObject().propCount(), runtime::ObjectData::kMaxProperties);
    EXPECT_EQ(object->asObject().getProp("m0")->asNumber(), 0);
    EXPECT_FALSE(json::parse(members + ",\"more\":1}").ok());

    // An array beyond the array limit is refused.
    std::string elements = "[0";
    elements.reserve(2 * runtime::ArrayData::kMaxElements + 4);
    for (size_t i = 0; i < runtime::ArrayData::kMaxElements; ++i) elements += ",0";
    elements += "]";
    EXPECT_FALSE(json::parse(elements).ok());
}

TEST(JsonWriter, EachKindHasItsJsonForm) {
    Value nested = runtime::newArray({num(1), runtime::newArray({str("x")}), runtime::newArray()});
    Value object = runtime::newObject("Person");
    object.asObject().setProp("NAME", str("Ann"));
    object.asObject().setProp("TAGS", runtime::newArray({Value(), Value::logical(true)}));
    struct Case {
        Value value;
        std::string_view written;
    } cases[] = {
        {num(5), "5"},
        {num(0.5), "0.5"},
        // Numbers: whole ones below 2^53 as integers, others in their
        // shortest round-trip digits, plain unless the exponent is shorter.
        {num(123456), "123456"},
        {num(1000000), "1000000"},
        {num(-1000000), "-1000000"},
        {num(123456789), "123456789"},
        {num(9007199254740991.0), "9007199254740991"},
        {num(-2.5e-7), "-2.5e-07"},
        {num(1e100), "1e+100"},
        {num(0.0001), "1e-04"},
        {num(0.00025), "0.00025"},
        {num(1e-5), "1e-05"},
        {num(1234567.5), "1234567.5"},
        {num(2737654.57), "2737654.57"},
        {num(std::numeric_limits<double>::quiet_NaN()), "null"},
        {num(-std::numeric_limits<double>::infinity()), "null"},
        {Value::logical(false), "false"},
        {Value(), "null"},
        {Value::absent(), "null"},
        {str("a\"b\\c/\x01\x1f\x7f\xC3\xA9\n\t"), R"("a\"b\\c/\u0001\u001f)" "\x7f\xC3\xA9" R"(\n\t")"},
        {runtime::newDate(runtime::Date::fromCivilUTC(2026, 12, 13)), "\"2026-12-13\""},
        {runtime::newDate(runtime::Date::empty()), "\"\""},
        {runtime::newDate(runtime::Date::fromCivilUTC(1, 1, 1)), "\"0001-01-01\""},
        {nested, R"([1, ["x"], []])"},
        {object, R"({"NAME": "Ann", "TAGS": [null, true]})"},
        {runtime::newObject("JsonObject"), "{}"},
        {runtime::newCodeBlock("__codeblock_0", 0), R"("{|| ... }")"},
        {makeErrorValue("it \"failed\""), R"("it \"failed\"")"},
    };
    for (const Case& c : cases) EXPECT_EQ(toJson(c.value), c.written) << c.written;
}

TEST(JsonWriter, SharedValuesAreFineButCyclesAndDepthAreRefused) {
    const std::string refused = "error: ToJson: value contains itself or nests too deeply";
    // The same array twice side by side is no cycle.
    Value shared = runtime::newArray({num(1)});
    EXPECT_EQ(toJson(runtime::newArray({shared, shared})), "[[1], [1]]");

    Value loop = runtime::newArray();
    loop.asArray().elements.push_back(loop);
    EXPECT_EQ(toJson(loop), refused);
    loop.asArray().elements.clear();  // cut the cycle so the test does not leak it

    Value outer = runtime::newObject("JsonObject");
    Value inner = runtime::newObject("JsonObject");
    inner.asObject().setProp("up", runtime::newArray({outer}));
    outer.asObject().setProp("down", inner);
    EXPECT_EQ(toJson(outer), refused);
    inner.asObject().delProp("up");

    Value deep = runtime::newArray();
    for (size_t i = 0; i < json::kMaxDepth; ++i) deep = runtime::newArray({deep});
    EXPECT_EQ(toJson(deep), refused);
}

// The JsonObject and ErrorClass methods, found and called as the VM finds
// and calls them (by the class name the object carries).
class BuiltinClassTest : public ::testing::Test {
protected:
    support::Result<Value> call(const Value& receiver, std::string_view method, std::vector<Value> args = {}) {
        const BuiltinClass* cls = nativeTable().findClass(receiver.asObject().className());
        if (!cls) return support::Error("no class");
        MethodFn fn = cls->method(method);
        if (!fn) return support::Error("no method " + std::string(method));
        return fn(*vm_, receiver, args);
    }
    std::vector<std::string> names(const Value& object) {
        std::vector<std::string> out;
        for (const auto& member : object.asObject().propsSnapshot()) out.push_back(member.name);
        return out;
    }

    std::unique_ptr<Machine> vm_ = emptyVM();
    Value json_ = runtime::newObject("JsonObject");
};

TEST_F(BuiltinClassTest, FromJsonReplacesEveryMemberInPlace) {
    // Enough members that the object keeps a name index.
    for (int i = 0; i < 20; ++i) json_.asObject().setProp("OLD" + std::to_string(i), num(i));
    Value holder = runtime::newArray({json_});
    EXPECT_TRUE(call(json_, "FROMJSON", {str(R"({"b": 1, "a": [2]})")})->isNil());
    EXPECT_EQ(names(json_), (std::vector<std::string>{"b", "a"}));
    // Every holder sees the change: the object is the same one.
    EXPECT_EQ(names(holder.asArray().elements[0]), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(call(json_, "TOJSON")->stringView(), R"({"b": 1, "a": [2]})");

    // A failure answers its reason and leaves the members alone.
    struct Bad {
        Value text;
        std::string_view reason;
    } bad[] = {
        {str("[1]"), "JSON document is not an object"},
        {str("{"), "invalid JSON at byte 1"},
        {num(1), "JSON text expected"},
        {Value(), "JSON text expected"},
    };
    for (const Bad& b : bad) EXPECT_EQ(call(json_, "FROMJSON", {b.text})->string(), b.reason) << b.text.string();
    EXPECT_EQ(call(json_, "FROMJSON")->string(), "JSON text expected");
    EXPECT_EQ(names(json_), (std::vector<std::string>{"b", "a"}));
}

TEST_F(BuiltinClassTest, OneLookupRuleForGetJsonTextHasPropertyAndDelName) {
    ASSERT_TRUE(call(json_, "FROMJSON", {str(R"({"a": 5, "Mixed": true, "n": null, "arr": [1, "x"]})")})->isNil());
    json_.asObject().setProp("NAME", str("assigned"));  // as oJson:name := 'assigned' stores it

    struct Case {
        std::string_view name, text;
        bool has;
    } cases[] = {
        {"a", "5", true},         {"A", "NULL", false},        {"Mixed", ".T.", true}, {"mixed", "NULL", false},
        {"MIXED", "NULL", false}, {"name", "assigned", true},  {"NAME", "assigned", true},
        {"n", "Nil", true},       {"arr", "{1, x}", true},     {"", "NULL", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(json_, "GETJSONTEXT", {str(c.name)})->stringView(), c.text) << c.name;
        EXPECT_EQ(call(json_, "HASPROPERTY", {str(c.name)})->asLogical(), c.has) << c.name;
    }
    for (Value notText : {num(1), Value()}) {
        EXPECT_EQ(call(json_, "GETJSONTEXT", {notText})->stringView(), "NULL");
        EXPECT_FALSE(call(json_, "HASPROPERTY", {notText})->asLogical());
        EXPECT_FALSE(call(json_, "DELNAME", {notText})->asLogical());
    }

    // DELNAME finds what the other two find, and keeps the others' order.
    EXPECT_FALSE(call(json_, "DELNAME", {str("MIXED")})->asLogical());
    EXPECT_TRUE(call(json_, "DELNAME", {str("Mixed")})->asLogical());
    EXPECT_TRUE(call(json_, "DELNAME", {str("name")})->asLogical());
    EXPECT_FALSE(call(json_, "DELNAME", {str("name")})->asLogical());
    EXPECT_EQ(names(json_), (std::vector<std::string>{"a", "n", "arr"}));
    Value listed = call(json_, "GETNAMES").value();
    ASSERT_TRUE(listed.isArray());
    EXPECT_EQ(listed.string(), "{a, n, arr}");
    // A new array each time.
    EXPECT_FALSE(listed.sameIdentity(call(json_, "GETNAMES").value()));
}

TEST_F(BuiltinClassTest, NewAnswersTheObjectAndUnknownMethodsEndTheRun) {
    Value error = runtime::newObject("ErrorClass");
    EXPECT_TRUE(call(error, "NEW", {num(1)})->sameIdentity(error));
    EXPECT_TRUE(call(json_, "NEW")->sameIdentity(json_));

    // Neither class has other methods (the VM ends the run naming them).
    const BuiltinClass* errorClass = nativeTable().findClass("ErrorClass");
    const BuiltinClass* jsonClass = nativeTable().findClass("JsonObject");
    ASSERT_TRUE(errorClass && jsonClass);
    EXPECT_EQ(errorClass->method("FOO"), nullptr);
    EXPECT_EQ(jsonClass->method("TOSTRINGX"), nullptr);

    // Classes are keyed by the class name exactly as objects carry it; a
    // JSON literal's objects answer as JsonObject.
    EXPECT_EQ(nativeTable().findClass("JSONOBJECT"), nullptr);
    EXPECT_EQ(nativeTable().findClass("errorclass"), nullptr);
    const BuiltinClass* literal = nativeTable().findClass("json");
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->method("TOJSON"), jsonClass->method("TOJSON"));
}

TEST_F(BuiltinClassTest, ToJsonOfAValueThatContainsItselfIsACatchableError) {
    json_.asObject().setProp("SELF", json_);
    support::Result<Value> written = call(json_, "TOJSON");
    json_.asObject().delProp("SELF");
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(isLanguageError(written.error()));
    EXPECT_EQ(written.error().message(), "ToJson: value contains itself or nests too deeply");
}

}  // namespace
}  // namespace morlac::vm
