// Well-formedness against libxml2: every document of the table is judged by
// isWellFormedXML and by `xmllint --noout`, and the two must agree except
// on the documents listed with the reason they differ on purpose.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/xml_decoder.h"
#include "temp_dir.h"

namespace morlac::host::xml {
namespace {

using namespace std::string_view_literals;

// One row of the table: corpus() builds the rows, and the test gives each one's bytes to both
// judges and compares the two answers.
struct Document {
    // Joins the row to its entry in deliberateDifferences() and labels its failure messages, so it
    // must be unique in the table. The file written for xmllint does not use it.
    std::string name;
    // The document exactly as both judges get it, in whatever encoding it declares or marks. It is
    // a std::string because the UTF-16 rows hold zero bytes.
    std::string bytes;
};

// Returns depth start tags followed by as many end tags: nested(2) gives "<a><a></a></a>", and
// nested(0) gives an empty text. The tags match at every depth, so a refusal of the result can
// only come from a depth limit. The rows depth-256 and depth-300 therefore need both judges to
// give the same answer on either side of such a limit.
std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    // The end tags need a loop of their own. Closed in the first loop, the elements would be
    // siblings and the depth would stay at 1.
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
}

// Each UTF-8 byte of an ASCII text as one UTF-16 unit after a byte-order mark.
std::string utf16(std::string_view ascii, bool bigEndian) {
    // The mark sets the byte order for all that follows: FE FF for big-endian, FF FE for
    // little-endian. "<a>" in big-endian becomes FE FF 00 3C 00 61 00 3E, so n characters take 2 +
    // 2n bytes.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        // Exactly one of the two zero bytes is added per character: before it in big-endian, after
        // it in little-endian. That zero is the high half of the unit, which is right only for
        // ASCII; each byte of a longer UTF-8 sequence would turn into a character of its own.
        if (bigEndian) out += '\0';
        out += c;
        if (!bigEndian) out += '\0';
    }
    return out;
}

// Builds the table afresh on each call. The groups under "Well-formed" and "Not well-formed" only
// help the reader of the table: the test takes its expected answer from xmllint, or from
// deliberateDifferences() for a listed name. A new row on which the two judges differ needs an
// entry there as well, or the test fails.
std::vector<Document> corpus() {
    // Two rules hold for the bytes written here as literals. A plain literal ends at its first
    // zero byte when it becomes a std::string, which is why the UTF-16 rows go through utf16(). A
    // \x escape takes in every hex digit after it, so the character that follows must not be one:
    // "\xE9</a>" works because '<' ends the escape.
    std::vector<Document> documents = {
        // Well-formed.
        {"empty-element", "<a/>"},
        {"start-end", "<a></a>"},
        {"declaration", "<?xml version=\"1.0\"?><a/>"},
        {"declaration-encoding", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>\n"},
        {"declaration-single-quotes", "<?xml version='1.0' encoding='utf-8' standalone='yes'?><a/>"},
        {"declaration-utf8-label", "<?xml version=\"1.0\" encoding=\"utf8\"?><a/>"},
        {"attributes", "<a x=\"1\" y='2'/>"},
        {"attribute-spacing", "<a\n  x = \"1\"\n\ty\t=\t'2'\n/>"},
        {"predefined-entities", "<a>&amp; &lt; &gt; &apos; &quot;</a>"},
        {"character-references", "<a>&#65;&#x42;&#x10FFFF;&#xD;</a>"},
        {"references-in-attribute", "<a x=\"&lt;&#9;&#10;&amp;\"/>"},
        {"cdata", "<a><![CDATA[<b>&x;]]></a>"},
        {"cdata-brackets", "<a><![CDATA[ ]]]]></a>"},
        {"comments-around", "<!-- c --><a/><!-- d -->"},
        {"empty-comment", "<a><!----></a>"},
        {"processing-instructions", "<?pi data?><a><?x?></a><?pi2?>"},
        {"stylesheet-pi", "<?xml-stylesheet href=\"a.css\"?><a/>"},
        {"doctype", "<!DOCTYPE a><a/>"},
        {"doctype-system", "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>"},
        {"doctype-public", "<!DOCTYPE a PUBLIC \"-//X//DTD a//EN\" \"a.dtd\"><a/>"},
        {"doctype-subset", "<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ATTLIST a x CDATA #IMPLIED>]><a x=\"1\">t</a>"},
        {"doctype-entity-unused", "<!DOCTYPE a [<!ENTITY e \"v\">]><a/>"},
        {"doctype-comment-pi", "<!DOCTYPE a [ <!-- c --> <?p x?> <!NOTATION n SYSTEM \"n\"> ]><a/>"},
        {"doctype-parameter-entity", "<!DOCTYPE a [<!ENTITY % e \"<!ELEMENT a ANY>\"> %e;]><a/>"},
        {"doctype-element-choice", "<!DOCTYPE a [<!ELEMENT a (b|c)*>]><a/>"},
        {"namespaces", "<a xmlns=\"urn:x\" xmlns:p=\"urn:p\"><p:b p:c=\"1\"/></a>"},
        {"undeclared-prefix", "<p:a/>"},
        {"two-colons", "<a:b:c/>"},
        {"colon-first", "<:a/>"},
        {"attribute-colon-first", "<a :x=\"1\"/>"},
        {"xml-lang", "<a xml:lang=\"en\"/>"},
        {"same-uri-two-prefixes", "<a xmlns:p=\"urn:p\" xmlns:q=\"urn:p\" p:x=\"1\" q:x=\"2\"/>"},
        {"default-namespace-undeclared", "<a xmlns=\"\"/>"},
        {"unicode-text", "<a>ação 中文 😀</a>"},
        {"unicode-name", "<ação/>"},
        {"name-punctuation", "<a.b-c_d·e/>"},
        {"underscore-name", "<_a/>"},
        {"crlf-text", "<a>\r\n\r</a>"},
        {"bracket-text", "<a>] ]] ]>]</a>"},
        {"greater-than-text", "<a>></a>"},
        {"greater-than-attribute", "<a x=\">\"/>"},
        {"quotes-in-attributes", "<a x=\"'\" y='\"'/>"},
        {"nested", "<a><b><c/></b></a>"},
        {"end-tag-space", "<a></a >"},
        {"delete-character", "<a>\x7F</a>"},
        {"next-line-character", "<a>\xC2\x85</a>"},
        {"private-use", "<a>\xEE\x80\x80</a>"},
        {"misc-after-root", "<a/>\n<!-- c -->\n<?p?>\n"},
        {"utf8-bom", "\xEF\xBB\xBF<a/>"},
        {"utf8-bom-declaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>"},
        {"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>"},
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</a>"},
        {"koi8", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a>\xC1</a>"},
        {"many-attributes",
         "<a a1=\"1\" a2=\"2\" a3=\"3\" a4=\"4\" a5=\"5\" a6=\"6\" a7=\"7\" a8=\"8\" a9=\"9\" a10=\"10\" a11=\"11\" "
         "a12=\"12\" a13=\"13\" a14=\"14\" a15=\"15\" a16=\"16\" a17=\"17\" a18=\"18\" a19=\"19\" a20=\"20\"/>"},
        {"mixed-content", "<a>one<b/>two<c>three</c>four</a>"},
        {"whitespace-around", "\n\t <a/> \n"},
        {"depth-256", nested(256)},
        {"utf16le-bom", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>x</a>", false)},
        {"utf16be-bom", utf16("<a>x</a>", true)},

        // Not well-formed.
        {"empty", ""},
        {"blank", "   \n"},
        {"text-only", "text only"},
        {"comment-only", "<!-- only a comment -->"},
        {"declaration-only", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {"unclosed", "<a>"},
        {"unclosed-nested", "<a><b></b>"},
        {"wrong-end-tag", "<a></b>"},
        {"end-tag-only", "</a>"},
        {"overlapping", "<a><b></a></b>"},
        {"unquoted-attribute", "<a x=1/>"},
        {"attribute-without-value", "<a x/>"},
        {"attributes-without-space", "<a x=\"1\"y=\"2\"/>"},
        {"duplicate-attribute", "<a x=\"1\" x=\"2\"/>"},
        {"duplicate-attribute-many",
         "<a a1=\"1\" a2=\"2\" a3=\"3\" a4=\"4\" a5=\"5\" a6=\"6\" a7=\"7\" a8=\"8\" a9=\"9\" a10=\"10\" a11=\"11\" "
         "a12=\"12\" a13=\"13\" a14=\"14\" a15=\"15\" a16=\"16\" a17=\"17\" a18=\"18\" a19=\"19\" a3=\"20\"/>"},
        {"less-than-in-attribute", "<a x=\"<\"/>"},
        {"ampersand-in-attribute", "<a x=\"&\"/>"},
        {"lone-ampersand", "<a>&</a>"},
        {"undefined-entity", "<a>&foo;</a>"},
        {"undefined-entity-in-attribute", "<a x=\"&nbsp;\"/>"},
        {"reference-without-semicolon", "<a>&amp</a>"},
        {"character-reference-zero", "<a>&#0;</a>"},
        {"character-reference-too-large", "<a>&#x110000;</a>"},
        {"character-reference-huge", "<a>&#99999999999999999999;</a>"},
        {"character-reference-fffe", "<a>&#xFFFE;</a>"},
        {"character-reference-empty", "<a>&#;</a>"},
        {"character-reference-hex-empty", "<a>&#x;</a>"},
        {"character-reference-bad-digit", "<a>&#12a;</a>"},
        {"character-reference-upper-x", "<a>&#X41;</a>"},
        {"control-character", "<a>\x01</a>"},
        {"control-in-attribute", "<a x=\"1\x02\"/>"},
        {"invalid-utf8", "<a>\xFF</a>"},
        {"overlong-utf8", "<a>\xC0\xAF</a>"},
        {"surrogate-utf8", "<a>\xED\xA0\x80</a>"},
        {"truncated-utf8", "<a>\xE2\x82</a>"},
        {"noncharacter-fffe", "<a>\xEF\xBF\xBE</a>"},
        {"cdata-end-in-text", "<a>]]></a>"},
        {"double-dash-in-comment", "<a><!-- a -- b --></a>"},
        {"comment-ending-three-dashes", "<a><!-- a ---></a>"},
        {"unterminated-comment", "<a><!-- open</a>"},
        {"unterminated-cdata", "<a><![CDATA[ x </a>"},
        {"unterminated-pi", "<a><?p x</a>"},
        {"control-in-pi", "<a><?p\x01?></a>"},
        {"declaration-inside", "<a><?xml version=\"1.0\"?></a>"},
        {"declaration-twice", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>"},
        {"declaration-after-space", "  <?xml version=\"1.0\"?><a/>"},
        {"declaration-upper-case", "<?XML version=\"1.0\"?><a/>"},
        {"declaration-without-version", "<?xml encoding=\"UTF-8\"?><a/>"},
        {"declaration-bad-standalone", "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>"},
        {"declaration-no-space", "<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>"},
        {"name-starting-with-digit", "<1a/>"},
        {"name-starting-with-dash", "<-a/>"},
        {"space-after-less-than", "< a/>"},
        {"space-in-end-tag", "<a></ a>"},
        {"space-in-empty-tag", "<a/ >"},
        {"bare-attribute-names", "<a b c/>"},
        {"doctype-inside-element", "<a><!DOCTYPE a></a>"},
        {"doctype-twice", "<!DOCTYPE a><!DOCTYPE a><a/>"},
        {"doctype-after-root", "<a/><!DOCTYPE a>"},
        {"doctype-unterminated", "<!DOCTYPE a [<!ELEMENT a ANY>"},
        {"doctype-unknown-declaration", "<!DOCTYPE a [<!FOO>]><a/>"},
        {"doctype-missing-literal", "<!DOCTYPE a SYSTEM><a/>"},
        {"doctype-bad-public-id", "<!DOCTYPE a PUBLIC \"a{b}\" \"a.dtd\"><a/>"},
        {"declaration-outside-doctype", "<!ELEMENT a ANY><a/>"},
        {"unknown-bang", "<a><!x></a>"},
        {"depth-300", nested(300)},
        {"truncated-attribute", "<a x=\"1"},
        {"truncated-start-tag", "<a"},
        {"lone-less-than", "<"},
        {"no-element-after-doctype", "<!DOCTYPE a>"},

        // The reader's own rules.
        {"several-roots", "<a/><b/>"},
        {"text-before-root", "x<a/>"},
        {"text-after-root", "<a/>x"},
        {"reference-after-root", "<a/>&amp;"},
        {"cdata-outside-root", "<![CDATA[x]]><a/>"},
        {"declared-entity-used", "<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>"},
        {"external-subset-entity", "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&foo;</a>"},
        {"version-1.1", "<?xml version=\"1.1\"?><a/>"},
        {"unknown-encoding-label", "<?xml version=\"1.0\" encoding=\"x-unknown\"?><a/>"},
        {"encoding-label-blanks", "<?xml version=\"1.0\" encoding=\" latin1 \"?><a/>"},
        {"doctype-element-content-unchecked", "<!DOCTYPE a [<!ELEMENT a foo>]><a/>"},
        {"doctype-parameter-entity-unchecked", "<!DOCTYPE a [<!ENTITY % e \"x\"> %e;]><a/>"},
    };
    return documents;
}

// Where this reader and libxml2 disagree on purpose, with the answer this
// reader gives.
const std::map<std::string, std::pair<bool, const char*>>& deliberateDifferences() {
    // Maps a document name to the answer expected from isWellFormedXML and the reason, which is
    // printed when that answer is not met. The map is built once and returned by reference, and
    // the test relies on this: it compares an iterator from one call with end() from another,
    // which is valid only within the same map. Of two entries under one name, only one would be
    // kept.
    static const std::map<std::string, std::pair<bool, const char*>> differences = {
        {"several-roots", {true, "several top-level elements are allowed"}},
        {"text-before-root", {true, "text outside the elements is allowed"}},
        {"text-after-root", {true, "text outside the elements is allowed"}},
        {"reference-after-root", {true, "text outside the elements is allowed, references resolved"}},
        {"cdata-outside-root", {true, "CDATA is ordinary text, allowed outside the elements"}},
        {"declared-entity-used", {false, "only the predefined entities are resolved"}},
        {"external-subset-entity", {false, "only the predefined entities are resolved"}},
        {"version-1.1", {false, "only version 1.0 is read"}},
        {"unknown-encoding-label", {true, "a label the table lacks decodes as ISO-8859-1"}},
        {"encoding-label-blanks", {true, "blanks around a label do not matter"}},
        {"doctype-element-content-unchecked", {true, "the DOCTYPE is skipped, its declarations not parsed"}},
        {"doctype-parameter-entity-unchecked", {true, "the DOCTYPE is skipped, parameter entities not expanded"}},
    };
    return differences;
}

// The temporary folder is needed because xmllint reads each document from a file, while
// isWellFormedXML takes the bytes from memory.
class WellFormedAgainstXmllint : public testing::TempDirTest {};

// Runs xmllint on one file and returns its exit status, or -1 if the command did not exit
// normally, for instance when a signal ended it. The option --noout drops the printed document,
// --nonet keeps the parser from fetching a DTD over the network, and the redirection keeps the
// expected error messages out of the test log. The quotes hold a path with blanks together as one
// argument.
int xmllintStatus(const std::string& file) {
    const std::string command = "xmllint --noout --nonet '" + file + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status and not the exit code itself: on Linux an exit code of 1
    // arrives as 256, and WEXITSTATUS turns it back into 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(WellFormedAgainstXmllint, AgreesOnTheCorpus) {
    // The shell answers 127 for a command it cannot find, so any status but 0 skips the test here,
    // before a document is judged.
    if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    const std::vector<Document> documents = corpus();
    // The loop below would pass on an empty table, so a table that has lost many of its rows fails
    // here.
    ASSERT_GE(documents.size(), 100u);
    size_t index = 0;
    for (const Document& document : documents) {
        // Files are numbered in table order, starting with 0.xml, so a document name never has to
        // be usable as a file name.
        const std::string file = writeFile(std::to_string(index++) + ".xml", document.bytes);
        const int status = xmllintStatus(file);
        // Only 0 and 1 count as a verdict. Without this check, a status such as 127 or -1 would
        // read as "not well-formed" and agree with each document that isWellFormedXML refuses,
        // hiding that xmllint never judged it.
        ASSERT_TRUE(status == 0 || status == 1) << document.name << ": xmllint status " << status;
        const bool theirs = status == 0;
        const bool ours = isWellFormedXML(document.bytes);
        auto difference = deliberateDifferences().find(document.name);
        if (difference == deliberateDifferences().end()) {
            // An unlisted document has no fixed answer of its own: if both judges changed their
            // verdict together, this would still pass.
            EXPECT_EQ(ours, theirs) << document.name;
        } else {
            // The list stays true: each listed document does differ.
            EXPECT_EQ(ours, difference->second.first) << document.name << " (" << difference->second.second << ")";
            // Together with the check above, this fixes xmllint's answer too. For several-roots
            // the list says true, so isWellFormedXML must accept the document and xmllint must
            // exit with 1. If both accepted it, the entry would have to go.
            EXPECT_NE(ours, theirs) << document.name << " no longer differs from xmllint";
        }
    }
    // The loop above starts from the documents, so it never meets an entry whose name matches none
    // of them. This pass goes the other way and catches a name that is misspelt, or left behind
    // when its row was renamed or removed.
    for (const auto& [name, difference] : deliberateDifferences()) {
        bool found = false;
        // Once found is true it stays true, so later rows with other names do not undo the match.
        for (const Document& document : documents) found = found || document.name == name;
        EXPECT_TRUE(found) << name << " is listed but not in the corpus";
    }
}

}  // namespace
}  // namespace morlac::host::xml
