// The strict XML token reader: markup, character data, references, names
// and their namespaces, and the well-formedness test built on it.
#include "host/xml_decoder.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "support/unicode.h"
#include "support/utf8.h"

namespace morlac::host::xml {

namespace {

constexpr size_t npos = std::string_view::npos;

// Surrogates (0xD800 to 0xDFFF), 0xFFFE and 0xFFFF fall between the ranges and are refused.
// Character references pass through this test as well, so "&#0;" cannot bring in a character that
// the raw text may not hold.
constexpr bool isXmlChar(char32_t cp) {
    if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
    return cp <= 0xD7FF || (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Name characters as XML 1.0 (fifth edition) defines them.
constexpr bool isNameStart(char32_t c) {
    // A colon counts as a name character, so scanName takes "p:a" as one name and resolve() splits
    // it afterwards.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

constexpr bool isNameChar(char32_t c) {
    if (isNameStart(c)) return true;
    if (c < 0x80) return c == '-' || c == '.' || (c >= '0' && c <= '9');
    return c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Runs the full test once per ASCII value at compile time, which leaves scanName a single lookup
// per byte. The table has 128 entries, so an index must be known to be below 0x80 before it is
// used.
template <typename Test>
constexpr std::array<bool, 128> asciiTable(Test test) {
    std::array<bool, 128> table{};
    for (char32_t c = 0; c < 128; ++c) table[c] = test(c);
    return table;
}

constexpr auto kNameStart = asciiTable(isNameStart);
constexpr auto kNameChar = asciiTable(isNameChar);

// Bytes character data passes over without a second look: ASCII characters
// other than the markup and reference openers, the quotes, "]" (which may
// begin "]]>") and CR (line ends are rewritten).
constexpr std::array<bool, 256> kPlainData = [] {
    // With 256 entries, an unsigned byte can index the table without a range test. Bytes from 0x80
    // up stay false, which sends readCharData to its UTF-8 branch.
    std::array<bool, 256> table{};
    for (int b = 0x20; b < 0x80; ++b) table[b] = true;
    table['\t'] = table['\n'] = true;
    for (char c : {'<', '&', '"', '\'', ']'}) table[static_cast<unsigned char>(c)] = false;
    return table;
}();

// PubidChar ::= #x20 | #xD | #xA | [a-zA-Z0-9] | [-'()+,./:=?;!*#@$_%]
bool isPubidChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(" \r\n-'()+,./:=?;!*#@$_%").find(c) != std::string_view::npos;
}

constexpr std::string_view kPredefined[][2] = {
    {"amp", "&"}, {"apos", "'"}, {"gt", ">"}, {"lt", "<"}, {"quot", "\""},
};

// The bound comes first because substr throws when its start lies past the end. Near the end
// substr answers a shorter piece that compares unequal, so callers need no length check of their
// own.
bool startsAt(std::string_view text, size_t i, std::string_view what) {
    return i <= text.size() && text.substr(i, what.size()) == what;
}

// The quoted value at text[i]: its content and the position after it; npos
// when there is no complete quoted value there.
size_t readQuoted(std::string_view text, size_t i, std::string_view& value) {
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return npos;
    // The closing quote must be the same character as the opening one; the other kind is ordinary
    // content. For 'a"b' at 0 the close is at 4, the value is a"b and the answer is 5.
    const size_t close = text.find(text[i], i + 1);
    if (close == npos) return npos;
    value = text.substr(i + 1, close - i - 1);
    return close + 1;
}

size_t skipSpaceIn(std::string_view text, size_t i) {
    while (i < text.size() && isSpace(text[i])) ++i;
    return i;
}

// S? "=" S? and a quoted value, after the pseudo-attribute's name.
size_t readPseudoAttribute(std::string_view text, size_t i, std::string_view name, std::string_view& value) {
    // The name is matched as a bare prefix. A longer word such as "versions" is still refused,
    // since after optional white space the next character has to be "=".
    if (!startsAt(text, i, name)) return npos;
    i = skipSpaceIn(text, i + name.size());
    if (i >= text.size() || text[i] != '=') return npos;
    return readQuoted(text, skipSpaceIn(text, i + 1), value);
}

}  // namespace

// XMLDecl ::= '<?xml' VersionInfo EncodingDecl? SDDecl? S? '?>'
std::optional<XmlDeclaration> readXmlDeclaration(std::string_view text) {
    // White space right after "<?xml" is what tells a declaration from a processing instruction
    // such as "<?xml-stylesheet". The size test keeps text[5] in range.
    if (!startsAt(text, 0, "<?xml") || text.size() < 6 || !isSpace(text[5])) return std::nullopt;
    XmlDeclaration declaration;
    size_t i = skipSpaceIn(text, 5);
    i = readPseudoAttribute(text, i, "version", declaration.version);
    if (i == npos) return std::nullopt;
    size_t next = skipSpaceIn(text, i);
    std::string_view value;
    // next > i holds when at least one white-space character was skipped, which the syntax demands
    // before a further pseudo-attribute. When "encoding" is absent, i and next stay as they are,
    // so the same test serves "standalone" below. The order is fixed: an "encoding" after
    // "standalone" ends at the "?>" test and is refused.
    if (next > i && startsAt(text, next, "encoding")) {
        i = readPseudoAttribute(text, next, "encoding", value);
        if (i == npos) return std::nullopt;
        declaration.encoding = value;
        next = skipSpaceIn(text, i);
    }
    if (next > i && startsAt(text, next, "standalone")) {
        i = readPseudoAttribute(text, next, "standalone", value);
        if (i == npos) return std::nullopt;
        declaration.standalone = value;
        next = skipSpaceIn(text, i);
    }
    if (!startsAt(text, next, "?>")) return std::nullopt;
    // In <?xml version="1.0"?> the quoted value opens at 14 and closes at 18, so the scan goes on
    // at 19, where "?>" stands, and end becomes 21.
    declaration.end = next + 2;
    return declaration;
}

XMLDecoder::XMLDecoder(std::string_view bytes) {
    support::Result<std::string_view> text = decodeCharset(bytes, storage_);
    if (text.ok()) {
        // The view may point into storage_, so this object has to stay where it is and storage_
        // has to stay unchanged for as long as text_ is read.
        text_ = text.value();
    } else {
        // text_ stays empty here; the recorded error is what makes next() refuse instead of
        // answering End for an empty text.
        error_ = text.error();
    }
}

support::Status XMLDecoder::failAt(size_t position, std::string_view what) {
    const size_t line = 1 + size_t(std::count(text_.begin(), text_.begin() + std::min(position, text_.size()), '\n'));
    error_ = support::Error("XML syntax error on line " + std::to_string(line) + ": " + std::string(what));
    return *error_;
}

support::Status XMLDecoder::fail(std::string_view what) { return failAt(pos_, what); }

size_t XMLDecoder::skipSpace(size_t i) const { return skipSpaceIn(text_, i); }

// Takes the longest name from i. The ASCII tables decide the common bytes and decodeUtf8 is called
// for the rest; the first character has the stricter test, so "-a" or "1a" starts no name.
size_t XMLDecoder::scanName(size_t i) const {
    const size_t n = text_.size();
    if (i >= n) return npos;
    char32_t cp;
    unsigned char b = static_cast<unsigned char>(text_[i]);
    if (b < 0x80) {
        if (!kNameStart[b]) return npos;
        ++i;
    } else {
        const size_t length = support::decodeUtf8(text_, i, cp);
        if (length == 0 || !isNameStart(cp)) return npos;
        i += length;
    }
    while (i < n) {
        b = static_cast<unsigned char>(text_[i]);
        if (b < 0x80) {
            if (!kNameChar[b]) break;
            ++i;
            continue;
        }
        const size_t length = support::decodeUtf8(text_, i, cp);
        // Undecodable bytes end the name here without an error. The callers catch them, because
        // each wants a particular delimiter or white space after the name.
        if (length == 0 || !isNameChar(cp)) break;
        i += length;
    }
    return i;
}

size_t XMLDecoder::firstBadChar(size_t from, size_t to) const {
    for (size_t i = from; i < to;) {
        const unsigned char b = static_cast<unsigned char>(text_[i]);
        if (b < 0x80) {
            // isSpace stands in for isXmlChar here: below 0x20 the two accept the same three
            // characters, tab, LF and CR.
            if (b < 0x20 && !isSpace(char(b))) return i;
            ++i;
            continue;
        }
        char32_t cp;
        const size_t length = support::decodeUtf8(text_, i, cp);
        // A sequence that runs past `to` counts as bad too, so a character cannot straddle the end
        // of the range being checked.
        if (length == 0 || i + length > to || !isXmlChar(cp)) return i;
        i += length;
    }
    return npos;
}

// Reference ::= '&' Name ';' | '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';'
size_t XMLDecoder::readReference(size_t i, std::string& out) {
    const size_t n = text_.size();
    size_t j = i + 1;
    if (j < n && text_[j] == '#') {
        ++j;
        // Only a lower-case "x" marks a hexadecimal reference. In "&#X41;" the loop stops at once
        // with no digits, and the reference is refused.
        const bool hex = j < n && text_[j] == 'x';
        if (hex) ++j;
        char32_t value = 0;
        size_t digits = 0;
        for (; j < n; ++j, ++digits) {
            const char c = text_[j];
            char32_t digit;
            if (c >= '0' && c <= '9') {
                digit = char32_t(c - '0');
            } else if (hex && c >= 'a' && c <= 'f') {
                digit = char32_t(c - 'a' + 10);
            } else if (hex && c >= 'A' && c <= 'F') {
                digit = char32_t(c - 'A' + 10);
            } else {
                break;
            }
            // "&#x41;" gives 4, then 4 * 16 + 1 = 65, the letter A. The range test after each
            // digit keeps the value at most 0x10FFFF before this step, so the largest result is
            // 0x10FFFFF, well inside 32 bits.
            value = value * (hex ? 16 : 10) + digit;
            // Past the last code point: the value can only grow, stop here
            // before it could wrap.
            if (value > 0x10FFFF) return (void)failAt(i, "character reference out of range"), npos;
        }
        // The digit count is needed beside the value, since "&#;" and "&#0;" both leave value at 0
        // but fail for different reasons.
        if (digits == 0 || j >= n || text_[j] != ';') return (void)failAt(i, "invalid character reference"), npos;
        if (!isXmlChar(value)) return (void)failAt(i, "character reference to a character XML forbids"), npos;
        support::appendUtf8(out, value);
        return j + 1;
    }
    const size_t end = scanName(j);
    // scanName stops at the first character that cannot be in a name, so a lone "&" as in "a & b",
    // or a name without its ";", ends up here.
    if (end == npos || end >= n || text_[end] != ';') return (void)failAt(i, "invalid reference"), npos;
    const std::string_view name = text_.substr(j, end - j);
    for (const auto& entity : kPredefined) {
        if (entity[0] == name) {
            // The replacement goes straight to the output and is not scanned again, so the "<"
            // from "&lt;" starts no markup and the "&" from "&amp;" starts no further reference.
            out += entity[1];
            return end + 1;
        }
    }
    return (void)failAt(i, "undefined entity &" + std::string(name) + ";"), npos;
}

// Character data up to the next markup (quote 0: text) or up to the closing
// quote (an attribute value). References are resolved and line ends
// rewritten into scratch_ only when there are any; otherwise the data stays
// a view of the text.
XMLDecoder::CharData XMLDecoder::readCharData(size_t i, char quote) {
    const size_t n = text_.size();
    const size_t start = i;
    size_t runStart = i;
    size_t scratchStart = 0;
    bool copied = false;
    // Appends the untouched stretch from runStart up to `to`. The first call also notes where this
    // value begins in scratch_, because all the attribute values of one start tag share that
    // buffer one after another.
    auto copyRun = [&](size_t to) {
        if (!copied) {
            copied = true;
            scratchStart = scratch_.size();
        }
        scratch_.append(text_.substr(runStart, to - runStart));
    };
    auto bad = [&](size_t at, std::string_view what) {
        (void)failAt(at, what);
        return CharData{npos, 0, 0, false};
    };
    for (;;) {
        if (i >= n) {
            // Only an attribute value needs a terminator; plain text may end with the input, and
            // next() then decides whether elements are still open.
            if (quote) return bad(i, "unexpected end of text in an attribute value");
            break;
        }
        const unsigned char b = static_cast<unsigned char>(text_[i]);
        if (kPlainData[b]) {
            ++i;
        } else if (b == '<') {
            if (!quote) break;
            return bad(i, "\"<\" in an attribute value");
        } else if (b == '"' || b == '\'') {
            // In text, quote is 0 and no quote character equals it, so both kinds are data. In an
            // attribute value the matching quote stops the loop with i on it, not past it.
            if (b == static_cast<unsigned char>(quote)) break;
            ++i;
        } else if (b == ']') {
            if (!quote && startsAt(text_, i, "]]>")) return bad(i, "\"]]>\" in text");
            ++i;
        } else if (b == '&') {
            // The run before the "&" has to be copied first, since readReference appends to the
            // same buffer. With "x&amp;y" scratch_ receives "x", then "&", and the closing copyRun
            // adds "y", for a length of 3.
            copyRun(i);
            i = readReference(i, scratch_);
            if (i == npos) return CharData{npos, 0, 0, false};
            runStart = i;
        } else if (b == '\r') {
            // CR LF and a lone CR both become one LF. The LF after a CR is skipped in the source,
            // and the next run starts behind it.
            copyRun(i);
            scratch_ += '\n';
            ++i;
            if (i < n && text_[i] == '\n') ++i;
            runStart = i;
        } else if (b >= 0x80) {
            char32_t cp;
            const size_t length = support::decodeUtf8(text_, i, cp);
            if (length == 0) return bad(i, "invalid UTF-8");
            if (!isXmlChar(cp)) return bad(i, "illegal character");
            i += length;
        } else {
            // What reaches this branch are the control characters below 0x20 other than tab, LF
            // and CR.
            return bad(i, "illegal character");
        }
    }
    if (!copied) return {i, start, i - start, false};
    copyRun(i);
    // An offset and a length are answered instead of a view because scratch_ may still grow, and
    // reallocate, while later attributes of the same tag are read.
    return {i, scratchStart, scratch_.size() - scratchStart, true};
}

const XMLDecoder::Binding* XMLDecoder::binding(std::string_view prefix) const {
    // A handful of declarations (the usual case) is quicker to scan.
    constexpr size_t kScanLimit = 16;
    if (bindings_.size() <= kScanLimit) {
        // Scanning from the back finds the innermost declaration first, so an inner one hides an
        // outer one with the same prefix.
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
            if (it->prefix == prefix) return &*it;
        return nullptr;
    }
    auto found = bindingsByPrefix_.find(prefix);
    // back() is the innermost binding of the prefix. The list cannot be empty, because popElement
    // erases an entry once its last binding goes.
    return found == bindingsByPrefix_.end() ? nullptr : found->second.back();
}

Name XMLDecoder::resolve(std::string_view qname, bool isElement) const {
    const size_t colon = qname.find(':');
    // A colon at either end does not split the name: ":a" and "a:" are delivered whole as local
    // names. Otherwise the first colon splits, so "a:b:c" has the prefix "a" and the local name
    // "b:c".
    if (colon == npos || colon == 0 || colon + 1 == qname.size()) {
        // The default namespace applies to elements; an attribute without a prefix stays in no
        // namespace whatever xmlns says.
        if (!isElement) return {{}, qname};
        const Binding* declared = binding({});
        // An xmlns="" is found as a binding with an empty URI, which puts the element back in no
        // namespace even inside an outer default declaration.
        return {declared ? declared->uri : std::string_view(), qname};
    }
    const std::string_view prefix = qname.substr(0, colon);
    const std::string_view local = qname.substr(colon + 1);
    if (prefix == "xml") return {kXmlNamespace, local};
    if (prefix == "xmlns") return {prefix, local};
    // NOTE: an undeclared prefix is delivered as the namespace itself.
    const Binding* declared = binding(prefix);
    return {declared ? declared->uri : prefix, local};
}

// Ends the innermost element's scope: every binding added since its mark goes, from the newest
// back, out of both bindings_ and bindingsByPrefix_. The two have to shrink together, as the map
// holds pointers into the deque.
void XMLDecoder::popElement() {
    const size_t mark = open_.back().bindingMark;
    while (bindings_.size() > mark) {
        auto entry = bindingsByPrefix_.find(bindings_.back().prefix);
        // Bindings are removed in the reverse of the order in which they were added, so the last
        // pointer in the list is the one to bindings_.back(). The map's key views the source text,
        // not the binding, and outlives it.
        entry->second.pop_back();
        if (entry->second.empty()) bindingsByPrefix_.erase(entry);
        bindings_.pop_back();
    }
    open_.pop_back();
}

// Settles what the previous token left over, then picks a reader by the character at pos_. Each
// reader moves pos_ past its token only on success. Errors are kept in error_ and checked first,
// so the reader does not go on after one.
support::Status XMLDecoder::next(Token& token) {
    if (error_) return *error_;
    // A self-closing tag takes three calls: the start tag sets endPending_, this call answers the
    // end tag and sets popPending_, and the call after that closes the scope.
    if (endPending_) {
        endPending_ = false;
        popPending_ = true;
        token = Token{TokenKind::EndElement, selfClosingName_, {}, {}};
        return {};
    }
    // The scope is closed one call late on purpose: the name in an EndElement token may view a URI
    // stored in a binding, and it has to stay readable until the caller asks for the next token.
    if (popPending_) {
        popPending_ = false;
        popElement();
    }
    const size_t n = text_.size();
    // This comes after the pending pop, so the last end tag has already emptied open_. pos_ does
    // not move, so further calls answer End again.
    if (pos_ >= n) {
        if (!open_.empty()) return fail("unexpected end of text inside <" + std::string(open_.back().qname) + ">");
        token = Token{};
        return {};
    }
    if (text_[pos_] != '<') return readText(token);
    if (pos_ + 1 >= n) return fail("unexpected end of text after \"<\"");
    switch (text_[pos_ + 1]) {
        case '/':
            return readEndTag(token);
        case '?':
            return readProcInst(token);
        case '!':
            if (startsAt(text_, pos_, "<!--")) return readComment(token);
            if (startsAt(text_, pos_, "<![CDATA[")) return readCData(token);
            if (startsAt(text_, pos_, "<!DOCTYPE")) return readDoctype(token);
            return fail("invalid markup after \"<!\"");
        default:
            return readStartTag(token);
    }
}

support::Status XMLDecoder::readText(Token& token) {
    // Reusing the buffer is what ends the life of the previous token's views into it.
    scratch_.clear();
    const CharData data = readCharData(pos_, 0);
    if (data.end == npos) return *error_;
    token = Token{TokenKind::Text, {}, {}, charDataView(data)};
    pos_ = data.end;
    return {};
}

std::string_view XMLDecoder::charDataView(const CharData& data) const {
    // Call this once scratch_ has stopped growing, since a later append could move the characters
    // that the view points to.
    return (data.inScratch ? std::string_view(scratch_) : text_).substr(data.offset, data.length);
}

// STag ::= '<' Name (S Attribute)* S? '>'    EmptyElemTag ::= '<' Name (S Attribute)* S? '/>'
// Attribute ::= Name S? '=' S? AttValue
support::Status XMLDecoder::readStartTag(Token& token) {
    const size_t n = text_.size();
    size_t i = pos_ + 1;
    const size_t nameEnd = scanName(i);
    if (nameEnd == npos) return failAt(i, "invalid element name");
    const std::string_view qname = text_.substr(i, nameEnd - i);
    i = nameEnd;
    raw_.clear();
    scratch_.clear();
    bool selfClosing = false;
    for (;;) {
        const size_t next = skipSpace(i);
        // White space is optional before ">" and "/>", so both ends are tested before the check
        // that demands it ahead of an attribute.
        if (next >= n) return failAt(next, "unexpected end of text in a start tag");
        if (text_[next] == '>') {
            i = next + 1;
            break;
        }
        if (text_[next] == '/') {
            if (!startsAt(text_, next, "/>")) return failAt(next, "expected \"/>\"");
            selfClosing = true;
            i = next + 2;
            break;
        }
        // Nothing was skipped, so the name or value before runs straight into something else, as
        // in <a b="1"c="2">, where c follows the closing quote.
        if (next == i) return failAt(i, "expected white space before an attribute");
        i = next;
        const size_t attributeEnd = scanName(i);
        if (attributeEnd == npos) return failAt(i, "invalid attribute name");
        const std::string_view attributeName = text_.substr(i, attributeEnd - i);
        i = skipSpace(attributeEnd);
        if (i >= n || text_[i] != '=') return failAt(i, "expected \"=\" after an attribute name");
        i = skipSpace(i + 1);
        if (i >= n || (text_[i] != '"' && text_[i] != '\'')) return failAt(i, "expected a quoted attribute value");
        // The opening quote is passed along as the terminator, and reading starts just behind it.
        // value.end is then the closing quote, hence the + 1 below.
        const CharData value = readCharData(i + 1, text_[i]);
        if (value.end == npos) return *error_;
        raw_.push_back({attributeName, value});
        i = value.end + 1;
    }
    // pos_ still stands on the "<", so this error and the next one report the line where the tag
    // begins.
    if (hasDuplicateAttribute()) return failAt(pos_, "attribute given twice in <" + std::string(qname) + ">");
    // Tested before the element is pushed: with 256 elements open, one more is refused.
    if (open_.size() >= kMaxDepth) return failAt(pos_, "elements nested too deeply");

    // Taken before this tag's declarations are added, so popElement removes exactly those and
    // leaves the outer ones.
    const size_t mark = bindings_.size();
    // All declarations are bound before a name is resolved, since one may follow its use in the
    // same tag: in <p:a p:x="1" xmlns:p="u"> both p names resolve to "u".
    for (const RawAttribute& attribute : raw_) {
        std::string_view prefix;
        if (attribute.qname == "xmlns") {
            prefix = {};
        } else if (attribute.qname.size() > 6 && attribute.qname.substr(0, 6) == "xmlns:") {
            prefix = attribute.qname.substr(6);
        } else {
            continue;
        }
        // The binding is filled in place: uri may view the storage string beside it, and moving
        // the object could leave that view on the old characters. Adding or removing at the back
        // of a deque leaves its other elements where they are.
        Binding& bound = bindings_.emplace_back();
        bound.prefix = prefix;
        if (attribute.value.inScratch) {
            // The URI has to last as long as the element is open, while scratch_ is cleared by
            // later tags and text, so it needs a copy of its own. A URI that lies in the source
            // text can be viewed directly.
            bound.storage = std::string(charDataView(attribute.value));
            bound.uri = bound.storage;
        } else {
            bound.uri = charDataView(attribute.value);
        }
        bindingsByPrefix_[prefix].push_back(&bound);
    }
    open_.push_back({qname, mark});
    sawElement_ = true;

    // By now every value has been read and scratch_ is complete, so views into it hold until the
    // next call. The declarations themselves are delivered as attributes too.
    attributes_.clear();
    for (const RawAttribute& attribute : raw_)
        attributes_.push_back({resolve(attribute.qname, false), charDataView(attribute.value)});
    token = Token{TokenKind::StartElement, resolve(qname, true), attributes_, {}};
    if (selfClosing) {
        endPending_ = true;
        // The matching end token repeats this name without resolving it again; the bindings behind
        // it are still in place at that point.
        selfClosingName_ = token.name;
    }
    pos_ = i;
    return {};
}

bool XMLDecoder::hasDuplicateAttribute() const {
    const size_t count = raw_.size();
    if (count < 2) return false;
    // Comparing all pairs takes at most 16 * 15 / 2 = 120 comparisons and no allocation. Larger
    // tags are sorted so that equal names become neighbours and the cost does not grow with the
    // square of the count.
    if (count <= 16) {
        for (size_t a = 0; a < count; ++a)
            for (size_t b = a + 1; b < count; ++b)
                if (raw_[a].qname == raw_[b].qname) return true;
        return false;
    }
    std::vector<std::string_view> names;
    names.reserve(count);
    for (const RawAttribute& attribute : raw_) names.push_back(attribute.qname);
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// ETag ::= '</' Name S? '>'
support::Status XMLDecoder::readEndTag(Token& token) {
    size_t i = pos_ + 2;
    const size_t nameEnd = scanName(i);
    if (nameEnd == npos) return failAt(i, "invalid element name in an end tag");
    const std::string_view qname = text_.substr(i, nameEnd - i);
    i = skipSpace(nameEnd);
    if (i >= text_.size() || text_[i] != '>') return failAt(i, "expected \">\" to end an end tag");
    if (open_.empty()) return fail("end tag </" + std::string(qname) + "> without a start tag");
    // Start and end tags are matched by the name as written, prefix included, not by namespace:
    // two prefixes bound to the same URI do not close each other.
    if (open_.back().qname != qname)
        return fail("element <" + std::string(open_.back().qname) + "> closed by </" + std::string(qname) + ">");
    // The name is resolved while the element's own declarations are still bound; popPending_
    // leaves their removal to the next call.
    token = Token{TokenKind::EndElement, resolve(qname, true), {}, {}};
    popPending_ = true;
    pos_ = i + 1;
    return {};
}

// PI ::= '<?' PITarget (S (Char* - (Char* '?>' Char*)))? '?>'
size_t XMLDecoder::scanProcInst(size_t i, std::string_view& target, std::string_view& content) {
    const size_t nameStart = i + 2;
    const size_t nameEnd = scanName(nameStart);
    if (nameEnd == npos) return (void)failAt(nameStart, "invalid processing instruction target"), npos;
    target = text_.substr(nameStart, nameEnd - nameStart);
    // next() reaches this for a "<?xml" that is not a declaration at position 0. The comparison
    // ignores ASCII case, so "XML" is refused as a target as well.
    if (support::equalsAsciiFold(target, "xml"))
        return (void)failAt(i, "XML declaration not at the start of the text"), npos;
    const size_t close = text_.find("?>", nameEnd);
    if (close == npos) return (void)failAt(i, "unterminated processing instruction"), npos;
    // The target may be followed directly by "?>", as in "<?a?>"; anything else needs white space
    // first.
    if (close > nameEnd && !isSpace(text_[nameEnd]))
        return (void)failAt(nameEnd, "expected white space after the processing instruction target"), npos;
    const size_t bad = firstBadChar(nameEnd, close);
    if (bad != npos) return (void)failAt(bad, "illegal character in a processing instruction"), npos;
    const size_t contentStart = std::min(skipSpace(nameEnd), close);
    content = text_.substr(contentStart, close - contentStart);
    return close + 2;
}

support::Status XMLDecoder::readProcInst(Token& token) {
    // A declaration is recognised at position 0 only. Even one space before it sends it to
    // scanProcInst, which refuses the target "xml".
    if (pos_ == 0 && startsAt(text_, 0, "<?xml") && text_.size() > 5 && isSpace(text_[5])) return readDeclaration(token);
    std::string_view target, content;
    const size_t end = scanProcInst(pos_, target, content);
    if (end == npos) return *error_;
    token = Token{TokenKind::ProcInst, {{}, target}, {}, content};
    pos_ = end;
    return {};
}

support::Status XMLDecoder::readDeclaration(Token& token) {
    const std::optional<XmlDeclaration> declaration = readXmlDeclaration(text_);
    if (!declaration) return fail("malformed XML declaration");
    if (declaration->version != "1.0")
        return fail("unsupported XML version \"" + std::string(declaration->version) + "\"");
    if (declaration->standalone && *declaration->standalone != "yes" && *declaration->standalone != "no")
        return fail("invalid standalone declaration");
    // readXmlDeclaration takes quoted values as they stand, so the characters of the whole
    // declaration are checked here.
    const size_t bad = firstBadChar(0, declaration->end);
    if (bad != npos) return failAt(bad, "illegal character in the XML declaration");
    const size_t contentStart = skipSpace(5);
    // The declaration is delivered as a processing instruction named "xml". For <?xml
    // version="1.0"?> the content starts at 6 and has 21 - 2 - 6 = 13 characters: version="1.0".
    token = Token{TokenKind::ProcInst, {{}, "xml"}, {}, text_.substr(contentStart, declaration->end - 2 - contentStart)};
    pos_ = declaration->end;
    return {};
}

// Comment ::= '<!--' ((Char - '-') | ('-' (Char - '-')))* '-->'
size_t XMLDecoder::scanComment(size_t i, std::string_view& content) {
    // The search starts behind the four characters of "<!--", so the dashes of the opener cannot
    // serve as the closer and "<!-->" is not a complete comment.
    const size_t start = i + 4;
    const size_t dashes = text_.find("--", start);
    if (dashes == npos) return (void)failAt(i, "unterminated comment"), npos;
    // The first "--" must already be the closing one. This also refuses a comment ending in
    // "--->", where the first two dashes are followed by a third.
    if (!startsAt(text_, dashes, "-->")) return (void)failAt(dashes, "\"--\" inside a comment"), npos;
    const size_t bad = firstBadChar(start, dashes);
    if (bad != npos) return (void)failAt(bad, "illegal character in a comment"), npos;
    content = text_.substr(start, dashes - start);
    return dashes + 3;
}

support::Status XMLDecoder::readComment(Token& token) {
    std::string_view content;
    const size_t end = scanComment(pos_, content);
    if (end == npos) return *error_;
    token = Token{TokenKind::Comment, {}, {}, content};
    pos_ = end;
    return {};
}

// CDSect ::= '<![CDATA[' (Char* - (Char* ']]>' Char*)) ']]>'
support::Status XMLDecoder::readCData(Token& token) {
    // The opener "<![CDATA[" is 9 characters long. The section ends at the first "]]>" after it,
    // and "<" and "&" in between are plain data.
    const size_t start = pos_ + 9;
    const size_t close = text_.find("]]>", start);
    if (close == npos) return fail("unterminated CDATA section");
    const size_t bad = firstBadChar(start, close);
    if (bad != npos) return failAt(bad, "illegal character in a CDATA section");
    std::string_view content = text_.substr(start, close - start);
    // Without a CR the token views the source text; otherwise the content is copied with each CR
    // LF or lone CR turned into one LF, as readCharData does for text.
    if (content.find('\r') != npos) {
        scratch_.clear();
        for (size_t i = 0; i < content.size(); ++i) {
            if (content[i] != '\r') {
                scratch_ += content[i];
                continue;
            }
            scratch_ += '\n';
            if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
        }
        content = scratch_;
    }
    token = Token{TokenKind::Text, {}, {}, content};
    pos_ = close + 3;
    return {};
}

// doctypedecl ::= '<!DOCTYPE' S Name (S ExternalID)? S? ('[' intSubset ']' S?)? '>'
// ExternalID ::= 'SYSTEM' S SystemLiteral | 'PUBLIC' S PubidLiteral S SystemLiteral
support::Status XMLDecoder::readDoctype(Token& token) {
    // sawElement_ stays set after the first start tag, so a DOCTYPE is refused even when that
    // element has been closed again.
    if (sawElement_ || sawDoctype_) return fail("DOCTYPE is only allowed once, before the first element");
    sawDoctype_ = true;
    const size_t n = text_.size();
    size_t i = pos_ + 9;
    if (i >= n || !isSpace(text_[i])) return failAt(i, "expected white space after DOCTYPE");
    i = skipSpace(i);
    const size_t nameEnd = scanName(i);
    if (nameEnd == npos) return failAt(i, "invalid DOCTYPE name");
    size_t next = skipSpace(nameEnd);
    i = nameEnd;
    std::string_view literal;
    const bool isPublic = startsAt(text_, next, "PUBLIC");
    // i is the end of the name and next the first character after the white space, so a keyword
    // glued to the name is not taken as an external identifier.
    if (next > i && (isPublic || startsAt(text_, next, "SYSTEM"))) {
        i = next + 6;
        // PUBLIC takes two literals and SYSTEM one. Counting down, literals == 2 is the public
        // identifier with its narrower character set, and the last one is the system literal in
        // both cases.
        for (int literals = isPublic ? 2 : 1; literals > 0; --literals) {
            next = skipSpace(i);
            if (next == i) return failAt(i, "expected white space before a literal");
            i = readQuoted(text_, next, literal);
            if (i == npos) return failAt(next, "expected a quoted literal");
            if (isPublic && literals == 2) {
                if (!std::all_of(literal.begin(), literal.end(), isPubidChar))
                    return failAt(next, "invalid character in a public identifier");
            } else {
                // readQuoted answers the position after the closing quote, so next + 1 to i - 1 is
                // the content without its quotes.
                const size_t bad = firstBadChar(next + 1, i - 1);
                if (bad != npos) return failAt(bad, "illegal character in a system literal");
            }
        }
        next = skipSpace(i);
    }
    i = next;
    if (i < n && text_[i] == '[') {
        i = readInternalSubset(i + 1);
        if (i == npos) return *error_;
        i = skipSpace(i);
    }
    if (i >= n || text_[i] != '>') return failAt(i, "expected \">\" to end the DOCTYPE");
    // The text runs from behind "<!" up to the closing ">", so it begins with "DOCTYPE" and
    // includes the internal subset as written.
    token = Token{TokenKind::Directive, {}, {}, text_.substr(pos_ + 2, i - pos_ - 2)};
    pos_ = i + 1;
    return {};
}

// intSubset ::= (markupdecl | PEReference | S)*. The declarations are read
// only far enough to find where each ends: nothing they declare is used.
size_t XMLDecoder::readInternalSubset(size_t i) {
    const size_t n = text_.size();
    constexpr std::string_view kDeclarations[] = {"<!ELEMENT", "<!ATTLIST", "<!ENTITY", "<!NOTATION"};
    for (;;) {
        i = skipSpace(i);
        if (i >= n) return (void)failAt(i, "unterminated DOCTYPE"), npos;
        // A "]" closes the subset only here, between declarations; one inside a comment, an
        // instruction or a declaration is consumed by the code below.
        if (text_[i] == ']') return i + 1;
        std::string_view ignored, ignoredContent;
        if (text_[i] == '%') {
            const size_t end = scanName(i + 1);
            if (end == npos || end >= n || text_[end] != ';') return (void)failAt(i, "invalid parameter-entity reference"), npos;
            // A parameter-entity reference is checked for its form and skipped; nothing is looked
            // up or expanded.
            i = end + 1;
            continue;
        }
        if (startsAt(text_, i, "<!--")) {
            i = scanComment(i, ignored);
            if (i == npos) return npos;
            continue;
        }
        if (startsAt(text_, i, "<?")) {
            i = scanProcInst(i, ignored, ignoredContent);
            if (i == npos) return npos;
            continue;
        }
        const auto* keyword = std::find_if(std::begin(kDeclarations), std::end(kDeclarations),
                                           [&](std::string_view k) { return startsAt(text_, i, k); });
        // The keyword must be followed by white space, so "<!ELEMENTS" does not pass as
        // "<!ELEMENT".
        if (keyword == std::end(kDeclarations) || i + keyword->size() >= n || !isSpace(text_[i + keyword->size()]))
            return (void)failAt(i, "invalid markup declaration"), npos;
        size_t j = i + keyword->size();
        while (j < n && text_[j] != '>') {
            // Quoted literals are jumped over whole, because a ">" or "<" inside one does not
            // count: in <!ENTITY a "x>y"> the declaration ends at the last ">".
            if (text_[j] == '"' || text_[j] == '\'') {
                std::string_view quoted;
                const size_t after = readQuoted(text_, j, quoted);
                if (after == npos) return (void)failAt(j, "unterminated literal in a markup declaration"), npos;
                j = after;
            } else if (text_[j] == '<') {
                return (void)failAt(j, "\"<\" inside a markup declaration"), npos;
            } else {
                ++j;
            }
        }
        if (j >= n) return (void)failAt(i, "unterminated markup declaration"), npos;
        // Finding the end looks at quotes and angle brackets alone, so the characters are checked
        // once the extent is known, literals included.
        const size_t bad = firstBadChar(i, j);
        if (bad != npos) return (void)failAt(bad, "illegal character in a markup declaration"), npos;
        i = j + 1;
    }
}

// On success the token holds the start tag and the decoder stands just behind it, so the caller's
// next call reads the element's content. Errors from the tokens before it are passed on unchanged.
support::Status readToFirstElement(XMLDecoder& decoder, Token& token) {
    for (;;) {
        support::Status status = decoder.next(token);
        if (!status.ok()) return status;
        if (token.kind == TokenKind::StartElement) return {};
        if (token.kind == TokenKind::End) return support::Error("no root element");
    }
}

// Runs the decoder to its end, as a fault may lie anywhere up to the last token. An empty text, or
// one with nothing but comments or character data, reaches End with sawStart still false and is
// not well-formed.
bool isWellFormedXML(std::string_view bytes) {
    XMLDecoder decoder(bytes);
    Token token;
    bool sawStart = false;
    for (;;) {
        if (!decoder.next(token).ok()) return false;
        if (token.kind == TokenKind::End) return sawStart;
        if (token.kind == TokenKind::StartElement) sawStart = true;
    }
}

}  // namespace morlac::host::xml
