// The schema check: primitive values, the rules compiled from a schema and
// the findings an instance gets against them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/xml_decoder.h"
#include "host/xml_services.h"

namespace morlac::host::xml {
namespace {

using Findings = std::vector<std::string>;

// Each value runs through xsdCheckPrimitive on its own, and the streamed type and value name the
// failing pair, since every check of a table shares one source line.
TEST(XsdPrimitive, ChecksValuesByType) {
    struct Case {
        std::string_view type;
        std::vector<std::string_view> valid, invalid;
    };
    // All thirteen names share one pair of value lists, which fixes how loose the check is: "-5"
    // has to pass for positiveInteger and unsignedByte, and " 1000 " for byte. A range check added
    // for one type would break this loop.
    const std::vector<std::string_view> integerTypes = {
        "int", "integer", "long", "short", "byte", "unsignedInt", "unsignedLong", "unsignedShort", "unsignedByte",
        "positiveInteger", "negativeInteger", "nonNegativeInteger", "nonPositiveInteger"};
    for (std::string_view type : integerTypes) {
        // No range or sign check of the type's own: only 64 bits signed.
        for (std::string_view value : {"12", "-5", "+7", " 1000 ", "007", "9223372036854775807", "-9223372036854775808"})
            EXPECT_TRUE(xsdCheckPrimitive(type, value)) << type << " " << value;
        // Blanks around a number are dropped, blanks inside are not, so " 1000 " passes above and
        // "1 2" fails here. 9223372036854775808 is 2^63, one past the largest signed 64-bit value,
        // and has to fail rather than wrap.
        for (std::string_view value : {"", "abc", "1.0", "1e3", "9223372036854775808", "-9223372036854775809", "1 2", "+",
                                       "0x10", "1_000"})
            EXPECT_FALSE(xsdCheckPrimitive(type, value)) << type << " " << value;
    }
    // For double, a value too small for the type passes (1e-400) and one too large fails (1e999).
    // Hexadecimal needs its binary exponent: 0x1p-2, which is 0.25, passes and 0x1.8 fails. A date
    // has fixed digit counts and takes no zone, while a dateTime must have seconds and a zone. The
    // empty invalid list of notAType shows that an unknown type name accepts its value instead of
    // failing it.
    const Case cases[] = {
        {"double",
         {"1", "-1.5", "+.5", "5.", "1e10", "1E-5", "2.5e+3", "inf", "-Infinity", "NaN", "0x1p-2", "0X1.8P3", "1e-400",
          "1.7976931348623157e308"},
         {"", "abc", "1e", "1e+", ".", "e5", "0x1", "0x1.8", "1e999", "-1e999", "+nan", "infinit", "1,5", "1 000"}},
        {"boolean", {"true", "false", "1", "0", " true "}, {"TRUE", "False", "yes", "2", ""}},
        {"date",
         {"2024-02-29", "2023-12-31", "0001-01-01", " 2024-01-01 "},
         {"2023-02-29", "2024-2-1", "2024-13-01", "2024-04-31", "2024-01-00", "24-01-01", "2024-01-01Z",
          "2024-01-01T00:00:00Z", ""}},
        {"dateTime",
         {"2024-01-01T10:20:30Z", "2024-01-01T23:59:59.123456+03:00", "2024-02-29T00:00:00-12:30"},
         {"2024-01-01T10:20:30", "2024-01-01 10:20:30Z", "2024-01-01T10:20Z", "2024-01-01T24:00:00Z",
          "2024-01-01T10:60:00Z", "2024-01-01T10:20:30.Z", "2024-01-01T10:20:30+3:00", "2024-01-01T10:20:30+24:00",
          "2024-01-01t10:20:30z", "2023-02-29T10:20:30Z"}},
        {"string", {"", "anything <at> all"}, {}},
        {"notAType", {"anything"}, {}},
    };
    for (const Case& c : cases) {
        for (std::string_view value : c.valid) EXPECT_TRUE(xsdCheckPrimitive(c.type, value)) << c.type << " " << value;
        for (std::string_view value : c.invalid) EXPECT_FALSE(xsdCheckPrimitive(c.type, value)) << c.type << " " << value;
    }
    // These two share the overflow rule of double, so even a decimal is refused once its exponent
    // leaves the range.
    for (std::string_view type : {"float", "decimal"}) {
        EXPECT_TRUE(xsdCheckPrimitive(type, "3.25"));
        EXPECT_FALSE(xsdCheckPrimitive(type, "1e999"));
    }
}

// Several parts of this schema are there to be tolerated. The blanks in minOccurs=" 0 " must not
// make note required, the maxInclusive limit of 2000-01-01 does not stop 2024-01-01 from passing,
// and the element that has only a ref is never reported as a missing child.
constexpr std::string_view kOrder = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="order">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="id" type="xs:int"/>
        <xs:element name="note" type="xs:string" minOccurs=" 0 "/>
        <xs:element name="item" type="Item" minOccurs="0"/>
        <xs:element name="when">
          <xs:simpleType><xs:restriction base="xs:date"><xs:maxInclusive value="2000-01-01"/></xs:restriction></xs:simpleType>
        </xs:element>
        <xs:element ref="other"/>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
  <xs:complexType name="Item">
    <xs:sequence>
      <xs:element name="qty" type="xs:positiveInteger"/>
      <xs:element name="sku" type="Code"/>
    </xs:sequence>
  </xs:complexType>
  <xs:simpleType name="Code"><xs:restriction base="xs:int"/></xs:simpleType>
</xs:schema>)";

// The instance below puts when before id, yet the finding for id comes first: the order follows
// the schema's sequence, with the findings inside a child placed where that child is declared.
TEST(XsdCheck, ReportsFindingsInSchemaOrder) {
    // An element the schema does not declare, here extra, gives no finding.
    EXPECT_EQ(xsdFindings("<order><id>1</id><when>2024-01-01</when><extra/></order>", kOrder), Findings{});
    // Both item elements are checked, not just the first: the missing qty comes from the first and
    // the missing sku from the second. The text zz gives no finding although Code restricts
    // xs:int, while the restriction written inline under when is applied.
    EXPECT_EQ(xsdFindings("<order><when>x</when><id>abc</id><item><sku>zz</sku></item><item><qty>2</qty></item></order>",
                          kOrder),
              (Findings{"Element 'id': 'abc' is not a valid value of the atomic type 'xs:int'.",
                        "Element 'item': missing required child 'qty'.",
                        "Element 'item': missing required child 'sku'.",
                        "Element 'when': 'x' is not a valid value of the atomic type 'xs:date'."}));
    // Of the four absent children, note and item are optional and the ref is not judged, which
    // leaves when as the single finding.
    EXPECT_EQ(xsdFindings("<order><id>1</id></order>", kOrder),
              (Findings{"Element 'order': missing required child 'when'."}));
}

TEST(XsdCheck, PassesWhatItCannotJudge) {
    // A root no top-level element declares, a schema that is not one, and
    // documents that cannot be read.
    EXPECT_TRUE(xsdCheckSchema("<invoice><id>x</id></invoice>", kOrder));
    // The schema's root has the wrong name, but its inner element would match order. Had it been
    // compiled, the empty text of order would fail as an int, so a pass proves that the root's
    // name is looked at.
    EXPECT_TRUE(xsdCheckSchema("<order/>", "<notschema><element name='order' type='xs:int'/></notschema>"));
    EXPECT_TRUE(xsdCheckSchema("<order/>", "<schema>"));
    EXPECT_TRUE(xsdCheckSchema("<order>", kOrder));
}

TEST(XsdCheck, RecursiveTypesAreCompiledOnce) {
    // Node contains Node through List: the rules form a cycle, and the
    // instance alone sets how deep the check goes.
    constexpr std::string_view schema = R"(<schema>
      <element name="tree" type="Node"/>
      <complexType name="Node"><sequence>
        <element name="value" type="integer"/>
        <element name="children" type="List" minOccurs="0"/>
      </sequence></complexType>
      <complexType name="List"><sequence><element name="node" type="Node" minOccurs="1"/></sequence></complexType>
    </schema>)";
    EXPECT_TRUE(xsdCheckSchema("<tree><value>1</value><children><node><value>2</value></node></children></tree>", schema));
    // The bad value sits in the third Node, reached by going twice through the cycle of Node and
    // List. The schema writes plain integer, yet the finding names the type with the xs: prefix.
    EXPECT_EQ(xsdFindings("<tree><value>1</value><children><node><value>2</value><children><node><value>x</value>"
                          "</node></children></node></children></tree>",
                          schema),
              Findings{"Element 'value': 'x' is not a valid value of the atomic type 'xs:integer'."});
    // An optional child that is present is still held to its own type: children may be left out,
    // but once there it needs a node.
    EXPECT_EQ(xsdFindings("<tree><value>1</value><children/></tree>", schema),
              Findings{"Element 'children': missing required child 'node'."});

    // A type that is its own only child, and a long chain of named types.
    EXPECT_TRUE(xsdCheckSchema("<a><a><a/></a></a>",
                               "<schema><element name='a' type='A'/><complexType name='A'><sequence>"
                               "<element name='a' type='A' minOccurs='0'/></sequence></complexType></schema>"));
    // T0 leads to T1 and so on for 20,000 types, and the last one refers to T20000, which is not
    // declared. Compiling must survive that open end, and a compiler that called itself for each
    // type would nest 20,000 calls deep, though the instance uses only two levels.
    std::string chain = "<schema><element name='r' type='T0'/>";
    for (int i = 0; i < 20'000; ++i)
        chain += "<complexType name='T" + std::to_string(i) + "'><sequence><element name='c' type='T" +
                 std::to_string(i + 1) + "' minOccurs='0'/></sequence></complexType>";
    chain += "</schema>";
    EXPECT_TRUE(xsdCheckSchema("<r><c><c/></c></r>", chain));
}

TEST(XsdCheck, LaterNamedTypeReplacesEarlier) {
    constexpr std::string_view schema = R"(<schema>
      <element name="r" type="T"/>
      <complexType name="T"><sequence><element name="a" type="int"/></sequence></complexType>
      <complexType name="T"><sequence><element name="b" type="int"/></sequence></complexType>
    </schema>)";
    // If the first T were still in force, the child a would satisfy it and nothing would be found.
    // With the second T in force, b is missing and a is merely undeclared.
    EXPECT_EQ(xsdFindings("<r><a>1</a></r>", schema), Findings{"Element 'r': missing required child 'b'."});
}

// No time is measured, so a quadratic step shows only as a very long run: comparing 100,000
// attributes pairwise takes about 5 billion steps.
TEST(XsdCheck, WideDocumentsStayLinear) {
    // A schema element with 100,000 attributes, an instance root with
    // 100,000 children and a rule for many names: no step scans them all
    // for each of them.
    constexpr int kCount = 100'000;
    std::string schema = "<schema><element name='r'";
    for (int i = 0; i < kCount; ++i) schema += " a" + std::to_string(i) + "='x'";
    schema += "><complexType><sequence>";
    for (int i = 0; i < 2'000; ++i) schema += "<element name='c" + std::to_string(i) + "' type='int' minOccurs='0'/>";
    schema += "</sequence></complexType></element></schema>";
    std::string instance = "<r>";
    // The names run from c0 to c2999 while the schema declares c0 to c1999, so about a third of
    // the children match no rule and have to be passed over cheaply.
    for (int i = 0; i < kCount; ++i) instance += "<c" + std::to_string(i % 3'000) + ">1</c" + std::to_string(i % 3'000) + ">";
    // This c5 follows some 33 valid ones, so it is found only if every occurrence of a name is
    // checked.
    instance += "<c5>x</c5></r>";
    EXPECT_EQ(xsdFindings(instance, schema),
              Findings{"Element 'c5': 'x' is not a valid value of the atomic type 'xs:int'."});
}

// Dropping the prefixes makes a:x and b:x the same attribute, and the later value wins. The
// declaration xmlns:xs is kept under xs like any other attribute. The prefixes a and b are
// declared nowhere and the parse still succeeds. Text does not count as a child, hence one child
// and not two.
TEST(XsdRaw, KeepsAttributesByLocalName) {
    support::Result<XsdRawNode> raw = parseXsdRaw("<xs:schema xmlns:xs='u' a:x='1' b:x='2'><c/>text</xs:schema>");
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(raw->localName, "schema");
    ASSERT_NE(raw->attr("x"), nullptr);
    EXPECT_EQ(*raw->attr("x"), "2");
    ASSERT_NE(raw->attr("xs"), nullptr);
    EXPECT_EQ(*raw->attr("xs"), "u");
    EXPECT_EQ(raw->children.size(), 1u);
}

}  // namespace
}  // namespace morlac::host::xml
