// The value/JSON bridge: the tree of a value, the value of a tree, and the
// JSON text rules of the network services.
#include "runtime/json_bridge.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morlac::runtime {
namespace {

namespace json = support::json;

std::string textOf(const Value& v) {
    auto tree = valueToJson(v);
    EXPECT_TRUE(tree.ok()) << tree.error().message();
    auto text = writeServiceJson(*tree);
    EXPECT_TRUE(text.ok());
    return *text;
}

Value read(std::string_view text) {
    auto tree = parseServiceJson(text);
    EXPECT_TRUE(tree.ok()) << tree.error().message();
    return jsonToValue(*tree);
}

TEST(JsonBridge, ValuesBecomeTreesAndText) {
    EXPECT_EQ(textOf(Nil()), "null");
    EXPECT_EQ(textOf(Value::absent()), "null");
    EXPECT_EQ(textOf(NewNumber(42)), "42");
    EXPECT_EQ(textOf(NewNumber(0.000001)), "0.000001");
    EXPECT_EQ(textOf(NewNumber(1e-7)), "1e-7");
    EXPECT_EQ(textOf(NewNumber(1e21)), "1e+21");
    EXPECT_EQ(textOf(NewNumber(123456789012)), "123456789012");
    EXPECT_EQ(textOf(NewBool(true)), "true");
    EXPECT_EQ(textOf(NewString("a<b>&c\xff")), "\"a\\u003cb\\u003e\\u0026c\\ufffd\"");
    EXPECT_EQ(textOf(NewString("\xe2\x80\xa8")), "\"\\u2028\"");
    EXPECT_EQ(textOf(NewArray()), "[]");
    // The date's own day, the time dropped.
    Date d = Date::fromCivilUTC(2024, 3, 5);
    d.micros += (23 * 3600 + 59 * 60) * int64_t(1000000);
    EXPECT_EQ(textOf(NewDate(d)), "\"2024-03-05\"");
    EXPECT_EQ(textOf(NewCodeBlock("b", 0)), "\"{|| ... }\"");
    EXPECT_EQ(textOf(NewError("falhou")), "\"falhou\"");
}

TEST(JsonBridge, ObjectsKeepTheirNamesAndWriteThemSorted) {
    Value o = NewObject("Cliente");
    o.asObject().SetProp("nome", NewString("Ana"));
    o.asObject().SetProp("ID", NewNumber(7));
    o.asObject().SetProp("Tags", NewArray({NewString("x")}));
    EXPECT_EQ(textOf(o), R"({"ID":7,"Tags":["x"],"nome":"Ana"})");
}

TEST(JsonBridge, NonFiniteNumbersHaveNoText) {
    auto tree = valueToJson(NewArray({NewNumber(std::nan(""))}));
    ASSERT_TRUE(tree.ok());
    EXPECT_FALSE(writeServiceJson(*tree).ok());
    tree = valueToJson(NewNumber(INFINITY));
    EXPECT_FALSE(writeServiceJson(*tree).ok());
}

TEST(JsonBridge, AValueThatHoldsItselfIsRefused) {
    Value a = NewArray();
    a.asArray().Elements.push_back(a);
    auto tree = valueToJson(a);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().message(), "value contains itself");
    a.asArray().Elements.clear();  // cut the cycle so the test does not leak

    Value o = NewObject("JsonObject");
    Value inner = NewArray({o});
    o.asObject().SetProp("SELF", inner);
    EXPECT_FALSE(valueToJson(o).ok());
    o.asObject().ClearProps();

    // The same array twice side by side is no cycle.
    Value shared = NewArray({NewNumber(1)});
    EXPECT_EQ(textOf(NewArray({shared, shared})), "[[1],[1]]");
}

TEST(JsonBridge, TreesBecomeValuesWithUpperCaseNamesAtEveryDepth) {
    Value v = read(R"({"id":7,"Nome":"Zé","tags":["a"],"end":{"cep":"01"}})");
    ASSERT_TRUE(v.isObject());
    const ObjectData& o = v.asObject();
    EXPECT_EQ(o.ClassName, "JsonObject");
    EXPECT_EQ(o.Class, nullptr);
    EXPECT_EQ(o.PropCount(), 4u);
    EXPECT_EQ(o.GetProp("ID")->asNumber(), 7);
    EXPECT_EQ(o.GetProp("NOME")->String(), "Zé");
    EXPECT_EQ(o.GetProp("TAGS")->asArray().Elements.size(), 1u);
    const Value* end = o.GetProp("END");
    ASSERT_TRUE(end && end->isObject());
    EXPECT_TRUE(end->asObject().HasProp("CEP"));
    // And back: members in byte order of the upper-cased names.
    EXPECT_EQ(textOf(v), R"({"END":{"CEP":"01"},"ID":7,"NOME":"Zé","TAGS":["a"]})");
}

TEST(JsonBridge, ScalarsAndEdgeNodes) {
    EXPECT_TRUE(jsonToValue(nullptr).isNil());
    EXPECT_TRUE(read("null").isNil());
    EXPECT_EQ(read("-0").asNumber(), 0);
    EXPECT_FALSE(std::signbit(read("-0").asNumber()));
    EXPECT_EQ(read("4097").asNumber(), 4097);
    EXPECT_TRUE(read("true").asLogical());
    EXPECT_EQ(read("[]").asArray().Elements.size(), 0u);
    EXPECT_EQ(read("{}").asObject().PropCount(), 0u);
    // Names one after upper-casing make one property.
    EXPECT_EQ(read(R"({"id":1,"ID":2})").asObject().PropCount(), 1u);
    // Invalid UTF-8 in a text reads as U+FFFD; a repeated name's last value counts.
    EXPECT_EQ(read("\"a\xff\"").String(), "a\xef\xbf\xbd");
    EXPECT_EQ(read(R"({"a":1,"a":2})").asObject().GetProp("A")->asNumber(), 2);
    EXPECT_EQ(read(" \n[1] \t").asArray().Elements.size(), 1u);
}

}  // namespace
}  // namespace morlac::runtime
