// The value/JSON bridge: the tree of a value, the value of a tree, and the
// JSON text rules of the network services.
#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/json_bridge.h"
#include "runtime/strings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morlac::runtime {
namespace {

namespace json = support::json;

// Takes a value the whole way out, first to a tree and then to text. The checks are EXPECT because
// gtest's ASSERT macros need a function that returns void.
std::string textOf(const Value& v) {
    auto tree = valueToJson(v);
    EXPECT_TRUE(tree.ok()) << tree.error().message();
    auto text = writeServiceJson(*tree);
    EXPECT_TRUE(text.ok());
    return *text;
}

// The way back in: a parse that can fail, then a conversion that returns a Value directly and so
// has no result to check.
Value read(std::string_view text) {
    auto tree = parseServiceJson(text);
    EXPECT_TRUE(tree.ok()) << tree.error().message();
    return jsonToValue(*tree);
}

TEST(JsonBridge, ValuesBecomeTreesAndText) {
    EXPECT_EQ(textOf(nil()), "null");
    EXPECT_EQ(textOf(Value::absent()), "null");
    EXPECT_EQ(textOf(newNumber(42)), "42");
    EXPECT_EQ(textOf(newNumber(0.000001)), "1e-06");
    EXPECT_EQ(textOf(newNumber(1e-7)), "1e-07");
    // JSON text has its own number form: numberText writes this same number out as 22 plain
    // digits.
    EXPECT_EQ(textOf(newNumber(1e21)), "1e+21");
    EXPECT_EQ(textOf(newNumber(123456789012)), "123456789012");
    EXPECT_EQ(textOf(newNumber(1e6)), "1000000");
    EXPECT_EQ(textOf(newNumber(2737654.57)), "2737654.57");
    EXPECT_EQ(textOf(newBool(true)), "true");
    EXPECT_EQ(textOf(newString("a<b>&c\xff")), "\"a\\u003cb\\u003e\\u0026c\\ufffd\"");
    EXPECT_EQ(textOf(newString("\xe2\x80\xa8")), "\"\\u2028\"");
    EXPECT_EQ(textOf(newArray()), "[]");
    // The date's own day, the time dropped.
    Date d = Date::fromCivilUTC(2024, 3, 5);
    // Moves the date to 23:59 of the same day, 86340 seconds on. The int64_t factor makes the
    // product 64 bits wide, since 86340000000 microseconds do not fit in 32.
    d.micros += (23 * 3600 + 59 * 60) * int64_t(1000000);
    EXPECT_EQ(textOf(newDate(d)), "\"2024-03-05\"");
    // A code block has no JSON form of its own, so its display text goes out as a string; an error
    // goes out as its description.
    EXPECT_EQ(textOf(newCodeBlock("b", 0)), "\"{|| ... }\"");
    EXPECT_EQ(textOf(newError("falhou")), "\"falhou\"");
}

TEST(JsonBridge, ObjectsKeepTheirNamesAndWriteThemSorted) {
    Value o = newObject("Cliente");
    o.asObject().setProp("nome", newString("Ana"));
    o.asObject().setProp("ID", newNumber(7));
    o.asObject().setProp("Tags", newArray({newString("x")}));
    // The order is by byte, so capitals come before small letters: I (0x49), T (0x54), n (0x6e).
    EXPECT_EQ(textOf(o), R"({"ID":7,"Tags":["x"],"nome":"Ana"})");
}

TEST(JsonBridge, NonFiniteNumbersHaveNoText) {
    // Building the tree accepts NaN, even inside an array; the refusal comes only when the tree is
    // written.
    auto tree = valueToJson(newArray({newNumber(std::nan(""))}));
    ASSERT_TRUE(tree.ok());
    EXPECT_FALSE(writeServiceJson(*tree).ok());
    tree = valueToJson(newNumber(INFINITY));
    EXPECT_FALSE(writeServiceJson(*tree).ok());
}

TEST(JsonBridge, AValueThatHoldsItselfIsRefused) {
    Value a = newArray();
    a.asArray().elements.push_back(a);
    auto tree = valueToJson(a);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().message(), "value contains itself");
    a.asArray().elements.clear();  // cut the cycle so the test does not leak

    Value o = newObject("JsonObject");
    // The object is reached again through the array in its own property, so the check has to
    // follow containers of both kinds.
    Value inner = newArray({o});
    o.asObject().setProp("SELF", inner);
    EXPECT_FALSE(valueToJson(o).ok());
    // Emptying the object breaks the cycle, so reference counts can free both records.
    o.asObject().clearProps();

    // The same array twice side by side is no cycle.
    Value shared = newArray({newNumber(1)});
    EXPECT_EQ(textOf(newArray({shared, shared})), "[[1],[1]]");
}

TEST(JsonBridge, TreesBecomeValuesWithUpperCaseNamesAtEveryDepth) {
    Value v = read(R"({"id":7,"Nome":"Zé","tags":["a"],"end":{"cep":"01"}})");
    ASSERT_TRUE(v.isObject());
    const ObjectData& o = v.asObject();
    EXPECT_EQ(o.className(), "JsonObject");
    EXPECT_EQ(o.classDef, nullptr);
    EXPECT_EQ(o.propCount(), 4u);
    EXPECT_EQ(o.getProp("ID")->asNumber(), 7);
    // Only names are upper-cased; the text keeps its small letters.
    EXPECT_EQ(o.getProp("NOME")->string(), "Zé");
    EXPECT_EQ(o.getProp("TAGS")->asArray().elements.size(), 1u);
    const Value* end = o.getProp("END");
    ASSERT_TRUE(end && end->isObject());
    EXPECT_TRUE(end->asObject().hasProp("CEP"));
    // And back: members in byte order of the upper-cased names.
    EXPECT_EQ(textOf(v), R"({"END":{"CEP":"01"},"ID":7,"NOME":"Zé","TAGS":["a"]})");
}

TEST(JsonBridge, ScalarsAndEdgeNodes) {
    EXPECT_TRUE(jsonToValue(nullptr).isNil());
    EXPECT_TRUE(read("null").isNil());
    EXPECT_EQ(read("-0").asNumber(), 0);
    // EXPECT_EQ cannot tell -0 from 0, so the sign bit is checked by itself.
    EXPECT_FALSE(std::signbit(read("-0").asNumber()));
    EXPECT_EQ(read("4097").asNumber(), 4097);
    EXPECT_TRUE(read("true").asLogical());
    EXPECT_EQ(read("[]").asArray().elements.size(), 0u);
    EXPECT_EQ(read("{}").asObject().propCount(), 0u);
    // Names one after upper-casing make one property.
    EXPECT_EQ(read(R"({"id":1,"ID":2})").asObject().propCount(), 1u);
    // Invalid UTF-8 in a text reads as U+FFFD; a repeated name's last value counts.
    EXPECT_EQ(read("\"a\xff\"").string(), "a\xef\xbf\xbd");
    EXPECT_EQ(read(R"({"a":1,"a":2})").asObject().getProp("A")->asNumber(), 2);
    // White space before and after the top-level node is accepted.
    EXPECT_EQ(read(" \n[1] \t").asArray().elements.size(), 1u);
}

}  // namespace
}  // namespace morlac::runtime
