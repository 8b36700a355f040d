// What the XML built-ins are made of: the object tree of a document, the
// canonical form and the schema check. Every one reads through XMLDecoder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/value.h"
#include "support/result.h"

namespace morlac::host::xml {

// The text without Unicode white space at either end: an element's own
// text as the tree and the schema check keep it.
std::string_view trimElementText(std::string_view text);

// ---------------------------------------------------------------------------
// Object tree
// ---------------------------------------------------------------------------

// The property name of an element name: the replacement, then each ASCII
// letter, digit and "_" of the name as it is and every other character
// (one per character) as the whole replacement, upper-cased.
std::string xmlPropName(std::string_view replace, std::string_view name);

// The XMLDOCUMENT object of the text's first element (nothing after that
// element's end tag is read), or the first reading error.
support::Result<runtime::Value> xmlParseDocument(std::string_view text, std::string_view replace);

// ---------------------------------------------------------------------------
// Canonical form
// ---------------------------------------------------------------------------

// Append the escaped form of an attribute value or namespace URI (& < " and
// TAB, LF, CR as references), or of text (& < > and CR).
void escapeC14NAttr(std::string_view text, std::string& out);
void escapeC14NText(std::string_view text, std::string& out);

// The canonical text of a whole document; the first reading error, or "no
// root element" for a text without any.
support::Result<std::string> canonicalizeXML(std::string_view text);

// ---------------------------------------------------------------------------
// Schema check
// ---------------------------------------------------------------------------

// One element of a schema document.
struct XsdRawNode {
    std::string localName;
    // By local name, a later attribute of the same local name replacing an
    // earlier one; namespace declarations land here too.
    std::map<std::string, std::string, std::less<>> attrs;
    std::vector<XsdRawNode> children;

    const std::string* attr(std::string_view name) const;
};

// One element of an instance document: its local name, its own text
// (trimmed) and its children in document order, with the positions of the
// children of each name. Attributes are not kept.
struct XmlInstNode {
    std::string name;
    std::string text;
    std::vector<XmlInstNode> children;
    std::unordered_map<std::string, std::vector<size_t>> childrenByName;
};

support::Result<XsdRawNode> parseXsdRaw(std::string_view bytes);
support::Result<XmlInstNode> parseXMLInstance(std::string_view bytes);

// The findings of an instance against the schema; empty when it passes.
// A schema that cannot be read, or whose root is not "schema", and an
// instance that cannot be read, give none.
std::vector<std::string> xsdFindings(std::string_view xml, std::string_view xsd);

// True when the instance passes the schema.
inline bool xsdCheckSchema(std::string_view xml, std::string_view xsd) { return xsdFindings(xml, xsd).empty(); }

// True when the value (trimmed) is valid for the primitive type.
bool xsdCheckPrimitive(std::string_view type, std::string_view value);

}  // namespace morlac::host::xml
