// The XML token reader: the tokens it delivers, namespace resolution, line
// ends, references, character sets and its limits.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/xml_decoder.h"

namespace morlac::host::xml {
namespace {

using namespace std::string_view_literals;

// The tokens of a text in a compact form: S{space}local[attr=value ...],
// E{space}local, T"text", C, P target, D; or "error: ..." at the first error.
std::vector<std::string> tokens(std::string_view text) {
    XMLDecoder decoder(text);
    std::vector<std::string> out;
    Token token;
    for (;;) {
        support::Status status = decoder.next(token);
        if (!status.ok()) {
            out.push_back("error: " + status.error().message());
            return out;
        }
        auto name = [](const Name& n) {
            return (n.space.empty() ? std::string() : "{" + std::string(n.space) + "}") + std::string(n.local);
        };
        switch (token.kind) {
            case TokenKind::StartElement: {
                std::string s = "S" + name(token.name);
                for (const Attribute& a : token.attributes) s += " " + name(a.name) + "=" + std::string(a.value);
                out.push_back(s);
                break;
            }
            case TokenKind::EndElement: out.push_back("E" + name(token.name)); break;
            case TokenKind::Text: out.push_back("T\"" + std::string(token.text) + "\""); break;
            case TokenKind::Comment: out.push_back("C"); break;
            case TokenKind::ProcInst: out.push_back("P " + std::string(token.name.local)); break;
            case TokenKind::Directive: out.push_back("D"); break;
            case TokenKind::End: return out;
        }
    }
}

using Tokens = std::vector<std::string>;

TEST(XmlDecoder, DeliversTokensInOrder) {
    EXPECT_EQ(tokens("<?xml version=\"1.0\"?>\n<!DOCTYPE a><!--c--><a x='1'>t<b/><?p d?><![CDATA[<&>]]></a>"),
              (Tokens{"P xml", "T\"\n\"", "D", "C", "Sa x=1", "T\"t\"", "Sb", "Eb", "P p", "T\"<&>\"", "Ea"}));
}

TEST(XmlDecoder, ResolvesReferencesAndLineEnds) {
    EXPECT_EQ(tokens("<a v=\"&lt;&#x41;&#66;\r\n\t\">&amp;&apos;&quot;&gt;\r\n\rx</a>"),
              (Tokens{"Sa v=<AB\n\t", "T\"&'\">\n\nx\"", "Ea"}));
    // No white space normalisation beyond line ends.
    EXPECT_EQ(tokens("<a v=' a  b '/>"), (Tokens{"Sa v= a  b ", "Ea"}));
    EXPECT_EQ(tokens("<a><![CDATA[x\r\ny\rz]]></a>"), (Tokens{"Sa", "T\"x\ny\nz\"", "Ea"}));
}

TEST(XmlDecoder, ResolvesNamespaces) {
    // The element's own declarations count, whatever their order; an
    // unprefixed attribute has no namespace; declarations come through as
    // attributes.
    EXPECT_EQ(tokens("<p:a p:x='1' y='2' xmlns:p='urn:p' xmlns='urn:d'><b/></p:a>"),
              (Tokens{"S{urn:p}a {urn:p}x=1 y=2 {xmlns}p=urn:p xmlns=urn:d", "S{urn:d}b", "E{urn:d}b", "E{urn:p}a"}));
    // The nearest declaration wins and goes out of scope with its element.
    EXPECT_EQ(tokens("<p:a xmlns:p='u1'><p:b xmlns:p='u2'/><p:c/></p:a>"),
              (Tokens{"S{u1}a {xmlns}p=u1", "S{u2}b {xmlns}p=u2", "E{u2}b", "S{u1}c", "E{u1}c", "E{u1}a"}));
    // An undeclared prefix is delivered as the namespace; "xml" needs no
    // declaration; xmlns="" leaves unprefixed elements without namespace.
    EXPECT_EQ(tokens("<q:a xml:lang='en'/>"), (Tokens{"S{q}a {http://www.w3.org/XML/1998/namespace}lang=en", "E{q}a"}));
    EXPECT_EQ(tokens("<a xmlns='u'><b xmlns=''/></a>"), (Tokens{"S{u}a xmlns=u", "Sb xmlns=", "Eb", "E{u}a"}));
    // A URI with references is kept past the token that declared it.
    EXPECT_EQ(tokens("<a xmlns:p='u&amp;v'><p:b/></a>"), (Tokens{"Sa {xmlns}p=u&v", "S{u&v}b", "E{u&v}b", "Ea"}));
}

TEST(XmlDecoder, AllowsSeveralRootsAndTextOutside) {
    EXPECT_EQ(tokens("x<a/>y<b></b>&amp;"), (Tokens{"T\"x\"", "Sa", "Ea", "T\"y\"", "Sb", "Eb", "T\"&\""}));
}

TEST(XmlDecoder, ReportsErrorsWithTheirLine) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"<a>\n<b>\n</a>", "XML syntax error on line 3: element <b> closed by </a>"},
        {"<a>", "XML syntax error on line 1: unexpected end of text inside <a>"},
        {"<a>&nbsp;</a>", "XML syntax error on line 1: undefined entity &nbsp;"},
        {"<?xml version=\"1.1\"?><a/>", "XML syntax error on line 1: unsupported XML version \"1.1\""},
        {"<a x='1' x='2'/>", "XML syntax error on line 1: attribute given twice in <a>"},
        {"<a>\xFF</a>", "XML syntax error on line 1: invalid UTF-8"},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens(c.text).back(), "error: " + std::string(c.message)) << c.text;
}

TEST(XmlDecoder, RefusesDeclaredEntities) {
    // The DOCTYPE is skipped: its entities are never expanded, so nesting
    // them cannot blow up; using one is an error.
    std::string bomb = "<!DOCTYPE a [<!ENTITY e0 \"x\">";
    for (int i = 1; i < 10; ++i)
        bomb += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";&e" + std::to_string(i - 1) + ";\">";
    bomb += "]><a>&e9;</a>";
    EXPECT_EQ(tokens(bomb).back(), "error: XML syntax error on line 1: undefined entity &e9;");
}

TEST(XmlDecoder, BoundsTheNestingDepth) {
    auto nested = [](size_t depth) {
        std::string text;
        for (size_t i = 0; i < depth; ++i) text += "<a>";
        for (size_t i = 0; i < depth; ++i) text += "</a>";
        return text;
    };
    EXPECT_TRUE(isWellFormedXML(nested(kMaxDepth)));
    EXPECT_FALSE(isWellFormedXML(nested(kMaxDepth + 1)));
    // Far past the limit the reader stops at the limit, without recursing.
    EXPECT_EQ(tokens(nested(1'000'000)).back(), "error: XML syntax error on line 1: elements nested too deeply");
}

TEST(XmlDecoder, ManyDeclarationsInScopeStayLinear) {
    // 50,000 prefixes declared on the root and all used on one child: each
    // name is found in one lookup, not by scanning every declaration.
    constexpr int kCount = 50'000;
    std::string text = "<r";
    for (int i = 0; i < kCount; ++i) text += " xmlns:p" + std::to_string(i) + "='u" + std::to_string(i) + "'";
    text += "><p7:c";
    for (int i = 0; i < kCount; ++i) text += " p" + std::to_string(i) + ":a='1'";
    text += "/></r>";
    XMLDecoder decoder(text);
    Token token;
    ASSERT_TRUE(decoder.next(token).ok());
    ASSERT_TRUE(decoder.next(token).ok());
    EXPECT_EQ(token.name.space, "u7");
    ASSERT_EQ(token.attributes.size(), size_t(kCount));
    EXPECT_EQ(token.attributes[kCount - 1].name.space, "u" + std::to_string(kCount - 1));
    EXPECT_TRUE(isWellFormedXML(text));
}

TEST(XmlDecoder, WellFormednessNeedsAnElement) {
    EXPECT_FALSE(isWellFormedXML(""));
    EXPECT_FALSE(isWellFormedXML("<!-- c --><?p?>text"));
    EXPECT_TRUE(isWellFormedXML("<a/>"));
    EXPECT_FALSE(isWellFormedXML("<a/><"));
}

TEST(XmlCharsets, LooksUpWhatwgLabels) {
    EXPECT_EQ(whatwgEncoding("latin1"), "windows-1252");
    EXPECT_EQ(whatwgEncoding(" ISO-8859-1\t"), "windows-1252");
    EXPECT_EQ(whatwgEncoding("US-ASCII"), "windows-1252");
    EXPECT_EQ(whatwgEncoding("iso-8859-9"), "windows-1254");
    EXPECT_EQ(whatwgEncoding("sjis"), "Shift_JIS");
    EXPECT_EQ(whatwgEncoding("utf-16"), "UTF-16LE");
    EXPECT_EQ(whatwgEncoding("latin-1"), std::nullopt);
    EXPECT_EQ(whatwgEncoding(""), std::nullopt);
}

TEST(XmlCharsets, EveryEncodingOfTheTableDecodes) {
    // One label of each encoding: each finds a decoder (ICU's or our own).
    for (std::string_view label :
         {"866", "iso-8859-2", "iso-8859-3", "iso-8859-4", "iso-8859-5", "iso-8859-6", "iso-8859-7", "iso-8859-8",
          "iso-8859-8-i", "iso-8859-10", "iso-8859-13", "iso-8859-14", "iso-8859-15", "iso-8859-16", "koi8-r", "koi8-u",
          "macintosh", "windows-874", "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
          "windows-1255", "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "gbk", "gb18030", "big5",
          "euc-jp", "iso-2022-jp", "shift_jis", "euc-kr", "replacement", "utf-16be", "utf-16le", "x-user-defined"}) {
        std::string storage;
        const std::string document = "<?xml version=\"1.0\" encoding=\"" + std::string(label) + "\"?><a>x</a>";
        EXPECT_TRUE(decodeCharset(document, storage).ok()) << label;
    }
}

// The text of the first element of a document, as the reader delivers it.
std::string elementText(std::string_view document) {
    const Tokens all = tokens(document);
    for (size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i][0] == 'S' && all[i + 1][0] == 'T') return all[i + 1].substr(2, all[i + 1].size() - 3);
    return all.empty() ? "" : all.back();
}

TEST(XmlCharsets, ConvertsTheRestOfTheText) {
    struct Case {
        std::string_view document;
        std::string_view text;
    };
    const Case cases[] = {
        // The labels of Latin-1 decode as Windows-1252; a label the table
        // lacks as true Latin-1.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\x80\xE9</a>", "€é"},
        {"<?xml version=\"1.0\" encoding=\"latin1\"?><a>\x80</a>", "€"},
        {"<?xml version=\"1.0\" encoding=\"x-no-such-label\"?><a>\x80\xE9</a>", "\u0080é"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x93x\x94</a>", "“x”"},
        {"<?xml version=\"1.0\" encoding=\"iso-8859-16\"?><a>\xAA\xA4</a>", "Ș€"},
        {"<?xml version=\"1.0\" encoding=\"x-user-defined\"?><a>\x80</a>", "\uF780"},
        {"<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a>\xC1</a>", "а"},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x82\xA0</a>", "あ"},
        // Declared UTF-8 (any case) and no declaration read UTF-8.
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>é</a>", "é"},
        {"<a>é</a>", "é"},
        // A byte-order mark fixes the encoding and is not text.
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>é</a>", "é"},
        {"\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0"sv, "é"},
        {"\xFE\xFF\0<\0a\0>\x20\xAC\0<\0/\0a\0>"sv, "€"},
    };
    for (const Case& c : cases) EXPECT_EQ(elementText(c.document), c.text) << c.document;
}

}  // namespace
}  // namespace morlac::host::xml
