// A lenient subset of XML Schema: the instance root against a top-level
// element declaration, required children through the first sequence of
// complex types, leaf values against twenty primitive types.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/xml_decoder.h"
#include "host/xml_services.h"
#include "runtime/value.h"
#include "support/text.h"
#include "support/unicode.h"

namespace morlac::host::xml {

namespace {

// xsdPrimitiveTypes, sorted.
constexpr std::array<std::string_view, 20> kPrimitiveTypes = {
    "boolean",         "byte",     "date",          "dateTime",      "decimal",
    "double",          "float",    "int",           "integer",       "long",
    "negativeInteger", "nonNegativeInteger", "nonPositiveInteger", "positiveInteger", "short",
    "string",          "unsignedByte", "unsignedInt", "unsignedLong", "unsignedShort",
};
static_assert(std::is_sorted(kPrimitiveTypes.begin(), kPrimitiveTypes.end()));

bool isPrimitiveType(std::string_view name) {
    return std::binary_search(kPrimitiveTypes.begin(), kPrimitiveTypes.end(), name);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------
// Primitive values
// ---------------------------------------------------------------------------

// A decimal integer with an optional sign that fits in 64 bits signed.
bool isInt64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    // Magnitudes up to 2^63 - 1, or 2^63 for a negative number.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        const uint64_t digit = uint64_t(c - '0');
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Digits of a base, at least one, with at most one point among them:
// answers the position after them, or npos.
size_t scanMantissa(std::string_view text, size_t i, bool hex) {
    size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (isDigit(c) || (hex && std::isxdigit(static_cast<unsigned char>(c)))) {
            ++digits;
        } else {
            break;
        }
    }
    return digits ? i : std::string_view::npos;
}

// An optional sign and decimal digits, at least one.
size_t scanExponent(std::string_view text, size_t i) {
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i > start ? i : std::string_view::npos;
}

// A 64-bit floating-point number: decimal or exponent form, or hexadecimal
// with a power-of-two exponent, with an optional sign; inf, infinity (also
// signed) and nan in any letter case. A value beyond the range is not one;
// one that underflows to zero is.
bool isFloat64(std::string_view text) {
    size_t i = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
    const std::string_view body = text.substr(i);
    if (support::equalsAsciiFold(body, "inf") || support::equalsAsciiFold(body, "infinity")) return true;
    if (support::equalsAsciiFold(text, "nan")) return true;
    const bool hex = body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
    if (hex) i += 2;
    i = scanMantissa(text, i, hex);
    if (i == std::string_view::npos) return false;
    if (hex) {
        if (i >= text.size() || (text[i] != 'p' && text[i] != 'P')) return false;
        i = scanExponent(text, i + 1);
    } else if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        i = scanExponent(text, i + 1);
    }
    if (i != text.size()) return false;
    const std::string copy(text);
    errno = 0;
    const double value = std::strtod(copy.c_str(), nullptr);
    return !(errno == ERANGE && std::isinf(value));
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Exactly `count` digits at text[i]; their value, or -1.
int fixedDigits(std::string_view text, size_t i, size_t count) {
    if (i + count > text.size()) return -1;
    int value = 0;
    for (size_t k = i; k < i + count; ++k) {
        if (!isDigit(text[k])) return -1;
        value = value * 10 + (text[k] - '0');
    }
    return value;
}

// YYYY-MM-DD, a real calendar date; the position after it, or npos.
size_t scanDate(std::string_view text) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = fixedDigits(text, 0, 4);
    const int month = fixedDigits(text, 5, 2);
    const int day = fixedDigits(text, 8, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || text[4] != '-' || text[7] != '-')
        return std::string_view::npos;
    const int last = month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
    return day <= last ? 10 : std::string_view::npos;
}

// An RFC 3339 date and time: date "T" hh:mm:ss, optional fraction, and a
// zone "Z" or a signed hh:mm offset.
bool isDateTime(std::string_view text) {
    if (scanDate(text) == std::string_view::npos || text.size() < 20 || text[10] != 'T') return false;
    const int hour = fixedDigits(text, 11, 2), minute = fixedDigits(text, 14, 2), second = fixedDigits(text, 17, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || text[13] != ':' ||
        text[16] != ':')
        return false;
    size_t i = 19;
    if (text[i] == '.') {
        const size_t start = ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
        if (i == start) return false;
    }
    const std::string_view zone = text.substr(i);
    if (zone == "Z") return true;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return false;
    const int zoneHour = fixedDigits(zone, 1, 2), zoneMinute = fixedDigits(zone, 4, 2);
    return zoneHour >= 0 && zoneHour <= 23 && zoneMinute >= 0 && zoneMinute <= 59;
}

// ---------------------------------------------------------------------------
// Documents
// ---------------------------------------------------------------------------

// What each kind of tree takes from a start tag, from text and at the end
// tag: the schema tree keeps names and attributes, the instance tree names
// and own text.
void begin(XsdRawNode& node, const Token& start) {
    node.localName = start.name.local;
    for (const Attribute& attribute : start.attributes)
        node.attrs.insert_or_assign(std::string(attribute.name.local), std::string(attribute.value));
}
void addText(XsdRawNode&, std::string_view) {}
void finish(XsdRawNode&) {}

void begin(XmlInstNode& node, const Token& start) { node.name = start.name.local; }
void addText(XmlInstNode& node, std::string_view text) { node.text += text; }
void finish(XmlInstNode& node) {
    node.text = std::string(trimElementText(node.text));
    for (size_t i = 0; i < node.children.size(); ++i) node.childrenByName[node.children[i].name].push_back(i);
}

// parseXsdRawNode and parseXMLInstNode: the element whose start tag was just
// read, up to its end tag, children first to last (one recursion per level;
// the decoder bounds the depth).
template <typename Node>
support::Status parseNode(XMLDecoder& decoder, const Token& start, Node& node) {
    begin(node, start);
    Token token;
    for (;;) {
        support::Status status = decoder.next(token);
        if (!status.ok()) return status;
        if (token.kind == TokenKind::StartElement) {
            status = parseNode(decoder, token, node.children.emplace_back());
            if (!status.ok()) return status;
        } else if (token.kind == TokenKind::Text) {
            addText(node, token.text);
        } else if (token.kind == TokenKind::EndElement) {
            finish(node);
            return {};
        } else if (token.kind == TokenKind::End) {
            return support::Error("unexpected end of text");
        }
    }
}

// The tree of a document's first element.
template <typename Node>
support::Result<Node> parseFirstElement(std::string_view bytes) {
    XMLDecoder decoder = newXMLDecoder(bytes);
    Token token;
    support::Status status = readToFirstElement(decoder, token);
    if (!status.ok()) return status.error();
    Node root;
    status = parseNode(decoder, token, root);
    if (!status.ok()) return status.error();
    return root;
}

// ---------------------------------------------------------------------------
// Rules
// ---------------------------------------------------------------------------

struct XsdNode;

struct XsdChildRef {
    std::string name;
    int64_t minOccurs;
    const XsdNode* node;
};

// The rule of one element: a primitive type to test its text against
// (empty: none) and its required children, in schema order.
struct XsdNode {
    std::string primType;
    std::vector<XsdChildRef> children;
};

// The minOccurs of a declaration: a decimal integer (white space around it
// ignored), else 1.
int64_t minOccursOf(const XsdRawNode& element) {
    const std::string* text = element.attr("minOccurs");
    if (!text) return 1;
    const std::string_view value = trimElementText(*text);
    if (!isInt64(value)) return 1;
    return std::strtoll(std::string(value).c_str(), nullptr, 10);
}

std::string_view afterLastColon(std::string_view name) {
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

const XsdRawNode* firstChild(const XsdRawNode& node, std::string_view localName) {
    for (const XsdRawNode& child : node.children)
        if (child.localName == localName) return &child;
    return nullptr;
}

// Compiles the rules of one schema. Each named complex type is compiled
// once and shared by every element of that type, so a type that contains
// itself (directly or through others) makes a cycle of rules rather than an
// endless tree. Named types are filled from a work list, not by recursion,
// so a long chain of types cannot exhaust the stack either.
class XsdCompiler {
public:
    explicit XsdCompiler(const XsdRawNode& schema) {
        for (const XsdRawNode& child : schema.children) {
            const std::string* name = child.attr("name");
            if (child.localName == "complexType" && name) namedTypes_[*name] = &child;
        }
    }

    // The rule of a top-level element, with every named type it reaches.
    const XsdNode* compile(const XsdRawNode& element) {
        const XsdNode* rule = buildXsdNode(element);
        while (!pending_.empty()) {
            auto [node, complexType] = pending_.front();
            pending_.pop_front();
            fillComplexType(*node, *complexType);
        }
        return rule;
    }

private:
    XsdNode* newNode() { return nodes_.emplace_back(std::make_unique<XsdNode>()).get(); }

    const XsdNode* buildXsdNode(const XsdRawNode& element) {
        if (const std::string* type = element.attr("type")) {
            const std::string_view typeName = afterLastColon(*type);
            if (isPrimitiveType(typeName)) {
                XsdNode* node = newNode();
                node->primType = typeName;
                return node;
            }
            auto named = namedTypes_.find(typeName);
            if (named == namedTypes_.end()) return &empty_;
            auto compiled = compiledTypes_.find(typeName);
            if (compiled != compiledTypes_.end()) return compiled->second;
            XsdNode* node = newNode();
            compiledTypes_.emplace(std::string(typeName), node);
            pending_.emplace_back(node, named->second);
            return node;
        }
        if (const XsdRawNode* complexType = firstChild(element, "complexType")) return buildXsdComplexType(*complexType);
        if (const XsdRawNode* simpleType = firstChild(element, "simpleType")) {
            const XsdRawNode* restriction = firstChild(*simpleType, "restriction");
            const std::string* base = restriction ? restriction->attr("base") : nullptr;
            if (base && isPrimitiveType(afterLastColon(*base))) {
                XsdNode* node = newNode();
                node->primType = afterLastColon(*base);
                return node;
            }
        }
        return &empty_;
    }

    // An anonymous complex type, compiled where it stands.
    const XsdNode* buildXsdComplexType(const XsdRawNode& complexType) {
        XsdNode* node = newNode();
        fillComplexType(*node, complexType);
        return node;
    }

    // Only the first sequence counts; element references (no name) are
    // skipped.
    void fillComplexType(XsdNode& node, const XsdRawNode& complexType) {
        const XsdRawNode* sequence = firstChild(complexType, "sequence");
        if (!sequence) return;
        for (const XsdRawNode& element : sequence->children) {
            const std::string* name = element.attr("name");
            if (element.localName != "element" || !name) continue;
            node.children.push_back({*name, minOccursOf(element), buildXsdNode(element)});
        }
    }

    std::map<std::string, const XsdRawNode*, std::less<>> namedTypes_;
    std::map<std::string, XsdNode*, std::less<>> compiledTypes_;
    std::deque<std::pair<XsdNode*, const XsdRawNode*>> pending_;
    std::vector<std::unique_ptr<XsdNode>> nodes_;
    const XsdNode empty_{};
};

// xsdValidateInstance: one recursion per instance level (bounded by the
// decoder's depth limit), whatever cycles the rules hold.
void xsdValidateInstance(const XsdNode& rule, const XmlInstNode& node, std::vector<std::string>& findings) {
    if (!rule.primType.empty() && !xsdCheckPrimitive(rule.primType, node.text))
        findings.push_back("Element '" + node.name + "': '" + node.text + "' is not a valid value of the atomic type 'xs:" +
                           rule.primType + "'.");
    static const std::vector<size_t> none;
    for (const XsdChildRef& child : rule.children) {
        auto named = node.childrenByName.find(child.name);
        const std::vector<size_t>& positions = named == node.childrenByName.end() ? none : named->second;
        if (int64_t(positions.size()) < child.minOccurs) {
            findings.push_back("Element '" + node.name + "': missing required child '" + child.name + "'.");
            continue;
        }
        for (size_t position : positions) xsdValidateInstance(*child.node, node.children[position], findings);
    }
}

}  // namespace

const std::string* XsdRawNode::attr(std::string_view name) const {
    auto found = attrs.find(name);
    return found == attrs.end() ? nullptr : &found->second;
}

support::Result<XsdRawNode> parseXsdRaw(std::string_view bytes) { return parseFirstElement<XsdRawNode>(bytes); }

support::Result<XmlInstNode> parseXMLInstance(std::string_view bytes) { return parseFirstElement<XmlInstNode>(bytes); }

std::vector<std::string> xsdFindings(std::string_view xml, std::string_view xsd) {
    support::Result<XsdRawNode> schema = parseXsdRaw(xsd);
    if (!schema.ok() || schema->localName != "schema") return {};
    support::Result<XmlInstNode> instance = parseXMLInstance(xml);
    if (!instance.ok()) return {};
    for (const XsdRawNode& element : schema->children) {
        const std::string* name = element.attr("name");
        if (element.localName != "element" || !name || *name != instance->name) continue;
        XsdCompiler compiler(*schema);
        const XsdNode* rule = compiler.compile(element);
        std::vector<std::string> findings;
        xsdValidateInstance(*rule, *instance, findings);
        return findings;
    }
    return {};
}

bool xsdCheckPrimitive(std::string_view type, std::string_view value) {
    value = trimElementText(value);
    if (type == "boolean") return value == "true" || value == "false" || value == "1" || value == "0";
    if (type == "date") return scanDate(value) == value.size();
    if (type == "dateTime") return isDateTime(value);
    if (type == "float" || type == "double" || type == "decimal") return isFloat64(value);
    if (type == "string" || !isPrimitiveType(type)) return true;
    // Every other primitive type is an integer type.
    return isInt64(value);
}

}  // namespace morlac::host::xml
