// The canonical text of an XML document: sorted declarations and
// attributes, double-quoted escaped values, empty elements as start and end
// tag, no comments or processing instructions, prefixes chosen by URI.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/xml_decoder.h"
#include "host/xml_services.h"
#include "runtime/strings.h"

namespace morlac::host::xml {

namespace {

// One namespace declaration a start tag makes.
struct XmlNsDecl {
    std::string_view prefix;  // empty for the default namespace
    std::string_view uri;
};

// The declarations of every open element, innermost last; each element's
// list sorted by prefix. Views point into the scope's own copies, which
// outlive the decoder's token.
class NamespaceScopes {
public:
    void push(const std::vector<XmlNsDecl>& declarations) {
        const size_t index = lists_.size();
        List& list = lists_.emplace_back();
        list.storage.reserve(declarations.size() * 2);
        for (const XmlNsDecl& declaration : declarations) {
            list.storage.emplace_back(declaration.prefix);
            list.storage.emplace_back(declaration.uri);
        }
        // Views are taken after every copy is in place: the strings do not
        // move again (moving a List keeps its strings where they are).
        for (size_t i = 0; i < declarations.size(); ++i) {
            const XmlNsDecl copy{list.storage[2 * i], list.storage[2 * i + 1]};
            list.declarations.push_back(copy);
            // Within a list the first declaration of a URI has the smallest prefix.
            auto& bound = byUri_[copy.uri];
            if (bound.empty() || bound.back().list != index) bound.push_back({index, copy.prefix});
        }
    }

    void pop() {
        if (lists_.empty()) return;
        const size_t index = lists_.size() - 1;
        for (const XmlNsDecl& declaration : lists_.back().declarations) {
            auto bound = byUri_.find(declaration.uri);
            if (bound == byUri_.end() || bound->second.back().list != index) continue;
            bound->second.pop_back();
            if (bound->second.empty()) byUri_.erase(bound);
        }
        lists_.pop_back();
    }

    // The written name of an element or attribute: the prefix the innermost
    // declaration of its namespace binds, none for the default namespace.
    // Unfound, a name in the XML namespace keeps the prefix "xml" and any
    // other name is written without prefix.
    void appendQualifiedName(const Name& name, std::string& out) const {
        if (!name.space.empty()) {
            auto bound = byUri_.find(name.space);
            if (bound != byUri_.end()) {
                const std::string_view prefix = bound->second.back().prefix;
                if (!prefix.empty()) {
                    out += prefix;
                    out += ':';
                }
            } else if (name.space == kXmlNamespace) {
                out += "xml:";
            }
        }
        out += name.local;
    }

private:
    struct List {
        std::vector<std::string> storage;
        std::vector<XmlNsDecl> declarations;
    };
    struct Bound {
        size_t list;
        std::string_view prefix;
    };
    std::vector<List> lists_;
    // For each URI in scope, per list that declares it (innermost last), the
    // smallest prefix that list binds to it: a name's prefix is found in one
    // lookup however many declarations are in scope.
    std::unordered_map<std::string_view, std::vector<Bound>> byUri_;
};

// What each ASCII character is written as; empty for itself. Bytes from
// 0x80 up (UTF-8 sequences) are always written as they are. The texts are
// held in the table itself (a table of views would be relocated at every
// start).
struct Escape {
    char text[7] = {};
    constexpr std::string_view view() const { return std::string_view(text); }
};
using EscapeTable = std::array<Escape, 128>;

constexpr Escape escape(std::string_view text) {
    Escape made;
    for (size_t i = 0; i < text.size() && i + 1 < sizeof made.text; ++i) made.text[i] = text[i];
    return made;
}

constexpr EscapeTable kAttrEscapes = [] {
    EscapeTable table{};
    table['&'] = escape("&amp;");
    table['<'] = escape("&lt;");
    table['"'] = escape("&quot;");
    table['\t'] = escape("&#x9;");
    table['\n'] = escape("&#xA;");
    table['\r'] = escape("&#xD;");
    return table;
}();

constexpr EscapeTable kTextEscapes = [] {
    EscapeTable table{};
    table['&'] = escape("&amp;");
    table['<'] = escape("&lt;");
    table['>'] = escape("&gt;");
    table['\r'] = escape("&#xD;");
    return table;
}();
static_assert(kAttrEscapes['"'].view() == "&quot;" && kTextEscapes['>'].view() == "&gt;");

void appendEscaped(std::string_view text, const EscapeTable& escapes, std::string& out) {
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 || escapes[c].text[0] == 0) continue;
        out.append(text.substr(run, i - run));
        out += escapes[c].view();
        run = i + 1;
    }
    out.append(text.substr(run));
}

bool isDeclaration(const Attribute& attribute) {
    return attribute.name.space == "xmlns" || (attribute.name.space.empty() && attribute.name.local == "xmlns");
}

void writeStartTag(const Token& token, NamespaceScopes& scopes, std::string& out) {
    std::vector<XmlNsDecl> declarations;
    std::vector<const Attribute*> ordinary;
    for (const Attribute& attribute : token.attributes) {
        if (!isDeclaration(attribute)) {
            ordinary.push_back(&attribute);
        } else if (attribute.name.space == "xmlns") {
            declarations.push_back({attribute.name.local, attribute.value});
        } else {
            declarations.push_back({{}, attribute.value});
        }
    }
    std::stable_sort(declarations.begin(), declarations.end(),
                     [](const XmlNsDecl& a, const XmlNsDecl& b) { return a.prefix < b.prefix; });
    std::stable_sort(ordinary.begin(), ordinary.end(), [](const Attribute* a, const Attribute* b) {
        if (a->name.space != b->name.space) return a->name.space < b->name.space;
        return a->name.local < b->name.local;
    });
    scopes.push(declarations);

    out += '<';
    scopes.appendQualifiedName(token.name, out);
    for (const XmlNsDecl& declaration : declarations) {
        out += declaration.prefix.empty() ? " xmlns" : " xmlns:";
        out += declaration.prefix;
        out += "=\"";
        escapeC14NAttr(declaration.uri, out);
        out += '"';
    }
    for (const Attribute* attribute : ordinary) {
        out += ' ';
        scopes.appendQualifiedName(attribute->name, out);
        out += "=\"";
        escapeC14NAttr(attribute->value, out);
        out += '"';
    }
    out += '>';
}

}  // namespace

void escapeC14NAttr(std::string_view text, std::string& out) { appendEscaped(text, kAttrEscapes, out); }

void escapeC14NText(std::string_view text, std::string& out) { appendEscaped(text, kTextEscapes, out); }

support::Result<std::string> canonicalizeXML(std::string_view text) {
    XMLDecoder decoder = newXMLDecoder(text);
    NamespaceScopes scopes;
    std::string out;
    bool wroteStartTag = false;
    Token token;
    for (;;) {
        support::Status status = decoder.next(token);
        if (!status.ok()) return status.error();
        switch (token.kind) {
            case TokenKind::Text:
                // Text outside the root element stays too.
                escapeC14NText(token.text, out);
                break;
            case TokenKind::StartElement:
                writeStartTag(token, scopes, out);
                wroteStartTag = true;
                break;
            case TokenKind::EndElement:
                out += "</";
                scopes.appendQualifiedName(token.name, out);
                out += '>';
                scopes.pop();
                break;
            case TokenKind::End:
                if (!wroteStartTag) return support::Error("no root element");
                if (out.size() > runtime::kMaxStringBytes) return support::Error("canonical text too long");
                return out;
            default:
                // Comments, processing instructions and the DOCTYPE leave
                // nothing behind.
                break;
        }
    }
}

}  // namespace morlac::host::xml
