// The strict XML token reader every XML built-in reads through: charset
// detection and conversion, tokens with namespace-resolved names, and the
// well-formedness test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/result.h"

namespace morlac::host::xml {

// The namespace the prefix "xml" stands for without any declaration.
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Deepest element nesting a document may have. Every tree builder recurses
// once per level, so this bound is what keeps a hostile document from
// exhausting the stack (the same depth libxml2 allows by default).
inline constexpr size_t kMaxDepth = 256;

// The text as UTF-8, ready for the reader. A byte-order mark fixes the
// encoding (UTF-8, or UTF-16 in either order) and is dropped. Otherwise an
// XML declaration at the start that names an encoding other than UTF-8 has
// the rest of the text converted from it; a label missing from the table of
// labels decodes as ISO-8859-1 (every byte to the code point of its value).
// The answer views `bytes` when nothing needed converting, else `storage`.
support::Result<std::string_view> decodeCharset(std::string_view bytes, std::string& storage);

// The XML declaration at the start of a text: its pseudo-attributes as
// written, and where it ends (just past "?>").
struct XmlDeclaration {
    std::string_view version;
    std::optional<std::string_view> encoding;
    std::optional<std::string_view> standalone;
    size_t end = 0;
};

// The declaration the text starts with; nullopt when it starts with none,
// or with one out of the declaration's syntax. Values are not judged here.
std::optional<XmlDeclaration> readXmlDeclaration(std::string_view text);

// How a WHATWG encoding label decodes; nullopt for a label the table lacks.
// Case and surrounding ASCII white space of the label do not matter.
// Exposed for the tests: the answer is the encoding's WHATWG name.
std::optional<std::string_view> whatwgEncoding(std::string_view label);

// An element or attribute name split by the namespace rules: `space` is the
// URI its prefix is bound to, or the prefix itself when nothing declares it;
// empty for no namespace. Declarations come through as attributes: a
// prefixed one with space "xmlns" and the prefix as local name, the default
// one with no space and the local name "xmlns".
struct Name {
    std::string_view space;
    std::string_view local;
};

struct Attribute {
    Name name;
    std::string_view value;  // references resolved, line ends as LF
};

enum class TokenKind : uint8_t { StartElement, EndElement, Text, Comment, ProcInst, Directive, End };

// One token. Views stay valid until the reader's next call.
struct Token {
    TokenKind kind = TokenKind::End;
    // StartElement and EndElement: the element; ProcInst: the target as
    // local name.
    Name name;
    std::span<const Attribute> attributes;  // StartElement, in source order
    // Text (character data and CDATA, references resolved, line ends as
    // LF), Comment, ProcInst (what follows the target) and Directive (what
    // lies between "<!" and ">").
    std::string_view text;
};

// Reads one text token by token. It refuses every well-formedness fault but
// two: a text may hold several top-level elements, and text outside them.
// Only the predefined entities and character references are resolved; any
// other reference is an error, so no document can make it expand anything.
// A self-closing element comes as a start tag and an end tag. After the
// first error every call answers that error again.
class XMLDecoder {
public:
    // `bytes` must outlive the decoder.
    explicit XMLDecoder(std::string_view bytes);
    XMLDecoder(const XMLDecoder&) = delete;
    XMLDecoder& operator=(const XMLDecoder&) = delete;

    // The next token; TokenKind::End once the text is read through with no
    // element left open.
    support::Status next(Token& token);

private:
    struct Binding {
        std::string_view prefix;  // empty: the default namespace
        std::string_view uri;
        std::string storage;      // the URI when it had references to resolve
    };
    struct OpenElement {
        std::string_view qname;
        size_t bindingMark;  // bindings_.size() before its declarations
    };
    // Character data as read: where it stops, and where its characters
    // lie (in the text, or in scratch_ when references were resolved or line
    // ends rewritten). end is npos after an error.
    struct CharData {
        size_t end;
        size_t offset;
        size_t length;
        bool inScratch;
    };
    // An attribute as read, before names are resolved.
    struct RawAttribute {
        std::string_view qname;
        CharData value;
    };

    // Record the error (with the line of `position`) and answer it.
    support::Status fail(std::string_view what);
    support::Status failAt(size_t position, std::string_view what);

    support::Status readText(Token& token);
    support::Status readStartTag(Token& token);
    support::Status readEndTag(Token& token);
    support::Status readProcInst(Token& token);
    support::Status readDeclaration(Token& token);
    support::Status readComment(Token& token);
    support::Status readCData(Token& token);
    support::Status readDoctype(Token& token);

    // The scanners below answer the position after what they read, or npos
    // with the error recorded.
    size_t scanProcInst(size_t i, std::string_view& target, std::string_view& content);
    size_t scanComment(size_t i, std::string_view& content);
    size_t readInternalSubset(size_t i);
    // Resolves the reference at text_[i] == '&' into out.
    size_t readReference(size_t i, std::string& out);
    // Character data from i; quote 0 reads text up to the next "<" or the
    // end, a quote character reads an attribute value up to that quote.
    CharData readCharData(size_t i, char quote);
    std::string_view charDataView(const CharData& data) const;

    // The end of the name that starts at i; npos when none starts there.
    size_t scanName(size_t i) const;
    size_t skipSpace(size_t i) const;
    // The position of the first byte in [from, to) that does not begin an
    // XML character; npos when there is none.
    size_t firstBadChar(size_t from, size_t to) const;
    bool hasDuplicateAttribute() const;

    Name resolve(std::string_view qname, bool isElement) const;
    // The nearest declaration of a prefix ("" for the default namespace);
    // nullptr when none is in scope.
    const Binding* binding(std::string_view prefix) const;
    void popElement();

    std::string storage_;  // the converted text, when a charset applied
    std::string_view text_;
    size_t pos_ = 0;
    std::optional<support::Error> error_;

    std::vector<OpenElement> open_;
    std::deque<Binding> bindings_;  // a deque: names view into its elements
    // The same bindings by prefix, innermost last: with many declarations in
    // scope a lookup by scanning would make reading quadratic.
    std::unordered_map<std::string_view, std::vector<const Binding*>> bindingsByPrefix_;
    bool popPending_ = false;       // the last token ended an element
    bool endPending_ = false;       // the last token was a self-closing start tag
    Name selfClosingName_;
    bool sawElement_ = false;
    bool sawDoctype_ = false;

    std::vector<RawAttribute> raw_;
    std::vector<Attribute> attributes_;
    std::string scratch_;
};

// The reader over a text (the XML built-ins' one way in).
inline XMLDecoder newXMLDecoder(std::string_view bytes) { return XMLDecoder(bytes); }

// Reads tokens up to the first start tag, skipping what comes before it;
// the error "no root element" when the text ends first.
support::Status readToFirstElement(XMLDecoder& decoder, Token& token);

// True when the reader reads the whole text without an error and meets at
// least one start tag.
bool isWellFormedXML(std::string_view bytes);

}  // namespace morlac::host::xml
