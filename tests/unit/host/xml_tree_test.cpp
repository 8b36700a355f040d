// The object tree of a document: property names, the order of a node's
// properties, ARRAYNODES, and the limits of objects and nesting.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/xml_decoder.h"
#include "host/xml_services.h"
#include "runtime/containers.h"

namespace morlac::host::xml {
namespace {

using runtime::Value;

// The names of an object's properties in order.
std::vector<std::string> keys(const Value& object) {
    std::vector<std::string> names;
    for (const auto& property : object.asObject().propsSnapshot()) names.push_back(property.name);
    return names;
}

const Value& prop(const Value& object, std::string_view name) {
    static const Value nil;
    const Value* found = object.asObject().getProp(name);
    return found ? *found : nil;
}

Value parse(std::string_view text, std::string_view replace = "_") {
    support::Result<Value> document = xmlParseDocument(text, replace);
    EXPECT_TRUE(document.ok()) << text;
    return document.ok() ? document.value() : Value();
}

TEST(XmlPropName, ReplacesEveryOtherCharacter) {
    struct Case {
        std::string_view replace, name, expected;
    };
    const Case cases[] = {
        {"_", "infNFe", "_INFNFE"},
        {"_", "nfe-Proc", "_NFE_PROC"},
        {"_", "ação", "_A__O"},   // one replacement per character, not per byte
        {"_", "a.b:c", "_A_B_C"},
        {"", "ação", "AO"},
        {"Nil", "a", "NILA"},
        {"é", "aç", "ÉAÉ"},       // the replacement is upper-cased too
        {"_", "x😀y", "_X_Y"},
    };
    for (const Case& c : cases) EXPECT_EQ(xmlPropName(c.replace, c.name), c.expected) << c.name;
}

TEST(XmlTree, NodesHoldNameTypeTextThenChildren) {
    const Value document = parse("<?xml version=\"1.0\"?><nfe:a xmlns:nfe=\"urn:n\" id=\"1\"> x <b>1</b>y<c/>"
                                 "<b>2</b><d>t</d><!-- c --></nfe:a>");
    EXPECT_EQ(document.asObject().className(), "XMLDOCUMENT");
    EXPECT_EQ(keys(document), (std::vector<std::string>{"_A"}));
    const Value& a = prop(document, "_A");
    EXPECT_EQ(a.asObject().className(), "XMLNODE");
    EXPECT_EQ(keys(a), (std::vector<std::string>{"REALNAME", "TYPE", "TEXT", "_C", "_D", "ARRAYNODES"}));
    EXPECT_EQ(prop(a, "REALNAME").string(), "a");
    EXPECT_EQ(prop(a, "TYPE").string(), "ELEMENT");
    EXPECT_EQ(prop(a, "TEXT").string(), "x y");  // " x " and "y": the child texts are not its own
    const auto& repeated = prop(a, "ARRAYNODES").asArray().elements;
    ASSERT_EQ(repeated.size(), 2u);
    EXPECT_EQ(prop(repeated[1], "TEXT").string(), "2");
    EXPECT_EQ(keys(prop(a, "_C")), (std::vector<std::string>{"REALNAME", "TYPE", "TEXT"}));
}

TEST(XmlTree, NamesCountAfterTheReplacementRule) {
    // Item and ITEM, a-b and a_b share a property name, so they are repeated.
    const Value a = prop(parse("<r><Item/><ITEM/><a-b/><a_b/><z/></r>"), "_R");
    EXPECT_EQ(keys(a), (std::vector<std::string>{"REALNAME", "TYPE", "TEXT", "_Z", "ARRAYNODES"}));
    EXPECT_EQ(prop(a, "ARRAYNODES").asArray().elements.size(), 4u);
    // With no replacement a child named text takes the TEXT slot.
    const Value b = prop(parse("<r>own<text>child</text><type>t</type></r>", ""), "R");
    EXPECT_EQ(keys(b), (std::vector<std::string>{"REALNAME", "TYPE", "TEXT"}));
    EXPECT_EQ(prop(b, "TEXT").asObject().className(), "XMLNODE");
    EXPECT_EQ(prop(b, "TYPE").asObject().className(), "XMLNODE");
}

TEST(XmlTree, TextIsTrimmedOfUnicodeSpace) {
    EXPECT_EQ(prop(prop(parse("<a>\u00A0\t x y \u3000\n</a>"), "_A"), "TEXT").string(), "x y");
    EXPECT_EQ(prop(prop(parse("<a> <![CDATA[ c ]]> &amp; </a>"), "_A"), "TEXT").string(), "c  &");
}

TEST(XmlTree, ANodeKeepsEveryChildOrRefusesTheDocument) {
    // The three fixed properties leave room for 9,997 more: distinct
    // children, or one fewer and ARRAYNODES. Past that the document is
    // refused, never cut.
    struct Case {
        int distinct;
        bool repeated;
        bool parses;
    };
    for (const Case& c : {Case{9'997, false, true}, Case{9'996, true, true}, Case{9'998, false, false},
                          Case{9'997, true, false}, Case{12'000, false, false}}) {
        std::string text = "<r>";
        for (int i = 0; i < c.distinct; ++i) text += "<c" + std::to_string(i) + "/>";
        if (c.repeated) text += "<d/><d/>";
        text += "</r>";
        auto document = xmlParseDocument(text, "_");
        ASSERT_EQ(document.ok(), c.parses) << c.distinct << " " << c.repeated;
        if (!c.parses) {
            EXPECT_EQ(document.error().message(), runtime::ObjectData::kTooManyMembers);
            continue;
        }
        const Value r = prop(document.value(), "_R");
        EXPECT_EQ(r.asObject().propCount(), runtime::ObjectData::kMaxProperties);
        EXPECT_FALSE(prop(r, "_C" + std::to_string(c.distinct - 1)).isNil());
        EXPECT_EQ(prop(r, "ARRAYNODES").isNil(), !c.repeated);
    }
}

TEST(XmlTree, ReadsOnlyUpToTheRootsEnd) {
    EXPECT_EQ(keys(parse("<a/><b/>garbage <")), (std::vector<std::string>{"_A"}));
}

TEST(XmlTree, FailsOnBrokenOrTooDeepDocuments) {
    for (std::string_view text : {"", "<!-- c -->", "<a>", "<a></b>", "<a>&nbsp;</a>", "<a x='1' x='2'/>"})
        EXPECT_FALSE(xmlParseDocument(text, "_").ok()) << text;
    std::string deep;
    for (size_t i = 0; i <= kMaxDepth; ++i) deep += "<a>";
    for (size_t i = 0; i <= kMaxDepth; ++i) deep += "</a>";
    EXPECT_FALSE(xmlParseDocument(deep, "_").ok());
}

}  // namespace
}  // namespace morlac::host::xml
