// The object tree of an XML document: XMLDOCUMENT and XMLNODE objects whose
// properties are named after the elements, repeated names gathered into
// ARRAYNODES.
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/xml_decoder.h"
#include "host/xml_services.h"
#include "runtime/containers.h"
#include "runtime/strings.h"
#include "support/name_map.h"
#include "support/text.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace morlac::host::xml {

using runtime::Value;

namespace {

bool isPropNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// xmlPropName with the replacement already upper-cased. Upper-casing maps
// one code point at a time, so upper-casing the pieces equals upper-casing
// the whole.
void appendPropName(std::string_view upperReplace, std::string_view name, std::string& out) {
    out += upperReplace;
    for (size_t i = 0; i < name.size();) {
        const char c = name[i];
        if (isPropNameChar(c)) {
            out += support::asciiUpper(c);
            ++i;
            continue;
        }
        out += upperReplace;
        char32_t cp;
        const size_t length = static_cast<unsigned char>(c) < 0x80 ? 1 : support::decodeUtf8(name, i, cp);
        i += length == 0 ? 1 : length;
    }
}

// Builds the tree from the decoder's tokens, one recursion per element
// level (the decoder bounds the depth).
class TreeBuilder {
public:
    TreeBuilder(XMLDecoder& decoder, std::string_view replace)
        : decoder_(decoder), upperReplace_(support::upperCase(replace)), type_(runtime::newString("ELEMENT")) {}

    // What every element of one local name shares: its REALNAME value and
    // its property name, one record per distinct property name (Item and
    // ITEM share one), so children are counted by record.
    struct PropSlot {
        uint32_t count = 0;  // among the children of the node being finished
    };
    using PropEntry = std::pair<const std::string, PropSlot>;
    struct ElementName {
        Value realName;
        PropEntry* prop;
    };

    const ElementName& element(std::string_view local) {
        auto found = names_.find(local);
        if (found != names_.end()) return found->second;
        std::string propName;
        appendPropName(upperReplace_, local, propName);
        PropEntry& prop = *props_.try_emplace(std::move(propName)).first;
        return names_.emplace(std::string(local), ElementName{runtime::newString(local), &prop}).first->second;
    }

    // parseXMLNode: the node of the element whose start tag was just read,
    // up to its end tag.
    support::Result<Value> parseXMLNode(const ElementName& name) {
        const size_t depth = depth_++;
        if (texts_.size() <= depth) texts_.resize(depth + 1);
        texts_[depth].clear();
        const size_t firstChild = children_.size();
        Token token;
        for (;;) {
            support::Status status = decoder_.next(token);
            if (!status.ok()) return status.error();
            if (token.kind == TokenKind::StartElement) {
                const ElementName& childName = element(token.name.local);
                support::Result<Value> child = parseXMLNode(childName);
                if (!child.ok()) return child.error();
                children_.emplace_back(childName.prop, std::move(child.value()));
            } else if (token.kind == TokenKind::Text) {
                texts_[depth] += token.text;
            } else if (token.kind == TokenKind::EndElement) {
                break;
            } else if (token.kind == TokenKind::End) {
                return support::Error("unexpected end of text");
            }
        }
        --depth_;
        const std::string_view text = trimElementText(texts_[depth]);
        if (text.size() > runtime::kMaxStringBytes) return support::Error("element text too long");

        Value node = runtime::newObject("XMLNODE");
        runtime::ObjectData& object = node.asObject();
        object.setProp("REALNAME", name.realName);
        object.setProp("TYPE", type_);
        object.setProp("TEXT", runtime::newString(text));
        for (size_t i = firstChild; i < children_.size(); ++i) ++children_[i].first->second.count;
        // A node keeps every child: one that has no room among the object's
        // properties refuses the document instead of vanishing.
        bool kept = true;
        std::vector<Value> repeated;
        for (size_t i = firstChild; i < children_.size(); ++i) {
            auto& [prop, child] = children_[i];
            if (prop->second.count == 1) {
                kept = kept && object.setProp(prop->first, std::move(child));
            } else {
                repeated.push_back(std::move(child));
            }
        }
        for (size_t i = firstChild; i < children_.size(); ++i) children_[i].first->second.count = 0;
        children_.resize(firstChild);
        if (!repeated.empty()) kept = kept && object.setProp("ARRAYNODES", runtime::newArray(std::move(repeated)));
        if (!kept) return support::Error(std::string(runtime::ObjectData::kTooManyMembers));
        return node;
    }

private:
    XMLDecoder& decoder_;
    std::string upperReplace_;
    Value type_;
    // Node-based maps: ElementName and the children list point into them.
    support::NameMap<ElementName> names_;
    std::unordered_map<std::string, PropSlot> props_;
    // The children of every open element, each element's after its
    // parent's; and the text gathered at each depth.
    std::vector<std::pair<PropEntry*, Value>> children_;
    std::vector<std::string> texts_;
    size_t depth_ = 0;
};

}  // namespace

std::string_view trimElementText(std::string_view text) {
    // Most texts end in ASCII: its white space (TAB to CR, and the blank) goes
    // without asking the Unicode tables, which see only ends that are not
    // ASCII.
    auto isAsciiSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t begin = 0, end = text.size();
    while (begin < end && isAsciiSpace(text[begin])) ++begin;
    while (end > begin && isAsciiSpace(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
    if (!text.empty() && (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80))
        text = support::trimUnicodeSpace(text);
    return text;
}

std::string xmlPropName(std::string_view replace, std::string_view name) {
    std::string out;
    appendPropName(support::upperCase(replace), name, out);
    return out;
}

support::Result<Value> xmlParseDocument(std::string_view text, std::string_view replace) {
    XMLDecoder decoder = newXMLDecoder(text);
    Token token;
    support::Status status = readToFirstElement(decoder, token);
    if (!status.ok()) return status.error();

    TreeBuilder builder(decoder, replace);
    const TreeBuilder::ElementName& rootName = builder.element(token.name.local);
    support::Result<Value> root = builder.parseXMLNode(rootName);
    if (!root.ok()) return root.error();
    Value document = runtime::newObject("XMLDOCUMENT");
    document.asObject().setProp(rootName.prop->first, std::move(root.value()));
    return document;
}

}  // namespace morlac::host::xml
