// JSON writer, pull reader and document tree (see json.h).
#include "support/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "support/unicode.h"
#include "support/utf8.h"

namespace morlac::support::json {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

void appendWeb(std::string& out, double x) {
    char buffer[400];  // the fixed notation of 1e21 - 1 ulp is 22 digits; 400 leaves room
    const double magnitude = std::fabs(x);
    // Zero is tested separately because it lies below 1e-6 yet belongs to the plain notation; a
    // negative zero keeps its sign and becomes -0.
    if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
        out.append(buffer, result.ptr);
        return;
    }
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    // to_chars writes at least two exponent digits: 1e-07 becomes 1e-7.
    const char* digits = std::find(buffer, result.ptr, 'e') + 2;  // past the sign
    // The mantissa, the e and the exponent's sign go out unchanged, so only the exponent digits
    // are left to trim. For 1e-07 this copies "1e-".
    out.append(buffer, size_t(digits - buffer));
    // Two-digit padding can add one zero at most, so a single step is enough: 07 becomes 7, while
    // 21 and 100 stay. The length test keeps a last digit from being dropped.
    if (*digits == '0' && result.ptr - digits > 1) ++digits;
    out.append(digits, size_t(result.ptr - digits));
}

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

// The bytes a loop copying string text must stop at: the quotation mark,
// the reverse solidus and the controls; with checkUtf8 every byte at or
// above 0x80 too, and with markup "<", ">" and "&".
using StopTable = std::array<bool, 256>;

// Evaluated at compile time for the three tables below. The counter is an int because an unsigned
// char would wrap at 255 and the loop would not end.
constexpr StopTable stopTable(bool checkUtf8, bool markup) {
    StopTable stop{};
    for (int c = 0; c < 256; ++c)
        stop[size_t(c)] = c < 0x20 || c == '"' || c == '\\' || (checkUtf8 && c >= 0x80) ||
                          (markup && (c == '<' || c == '>' || c == '&'));
    return stop;
}

// Index these tables with an unsigned char: a plain char may be signed, and a byte such as 0xE2
// would then give a negative index.
constexpr StopTable kStopPlain = stopTable(false, false);
constexpr StopTable kStopUtf8 = stopTable(true, false);
// Web needs the UTF-8 check for more than invalid bytes: U+2028 and U+2029 start with a byte above
// 0x80, and without a stop there they would be copied unescaped.
constexpr StopTable kStopWeb = stopTable(true, true);

void appendUnicodeEscape(std::string& out, uint32_t unit, bool upper) {
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
}

void appendAsciiEscape(std::string& out, unsigned char c, Escaping escaping) {
    const bool bytecode = escaping == Escaping::Bytecode;
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\b':
            if (!bytecode) return void(out += "\\b");
            break;
        case '\f':
            if (!bytecode) return void(out += "\\f");
            break;
        default: break;
    }
    appendUnicodeEscape(out, c, bytecode);
}

// The character a one-letter JSON escape (\" \\ \/ \b \f \n \r \t) stands
// for, appended to out; false for any other letter (\u included).
bool appendJsonEscape(char letter, std::string& out) {
    switch (letter) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        default: return false;
    }
}

// The four blanks JSON allows. std::isspace would also accept vertical tab and form feed and
// depends on the locale.
constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void appendNumber(std::string& out, double x, NumberForm form) {
    switch (form) {
        case NumberForm::Shortest: {
            // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24
            // characters, so 32 are enough.
            char buffer[32];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
            out.append(buffer, result.ptr);
            return;
        }
        // The magnitude test also guards the cast: converting a double outside the int64 range is
        // undefined, and 1e20 is whole but would not fit.
        case NumberForm::WholeOrShortest: {
            char buffer[32];
            // Every whole number below 2^53 is exact, and so is its int64.
            const auto result = std::fabs(x) < 0x1p53 && x == std::trunc(x)
                                    ? std::to_chars(buffer, buffer + sizeof buffer, int64_t(x))
                                    : std::to_chars(buffer, buffer + sizeof buffer, x);
            out.append(buffer, result.ptr);
            return;
        }
        case NumberForm::Web: return appendWeb(out, x);
    }
}

void appendString(std::string& out, std::string_view bytes, Escaping escaping) {
    const StopTable& stop = escaping == Escaping::Raw ? kStopPlain : escaping == Escaping::Web ? kStopWeb : kStopUtf8;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    out += '"';
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (!stop[c]) {
            ++i;
            continue;
        }
        if (c < 0x80) {
            // The pending run must be flushed before the escape, or the text would come out in the
            // wrong order. Afterwards run skips the byte just escaped.
            out.append(bytes.data() + run, i - run);
            appendAsciiEscape(out, c, escaping);
            run = ++i;
            continue;
        }
        // Reached with Web and Bytecode only, since the Raw table does not stop at bytes from 0x80
        // up. A decoded length of 0 marks a byte that starts no valid sequence.
        char32_t cp = 0;
        const size_t length = decodeUtf8(bytes, i, cp);
        // Valid UTF-8 is copied, but for the line and paragraph separators,
        // which Web escapes.
        if (length > 0 && !(escaping == Escaping::Web && (cp == 0x2028 || cp == 0x2029))) {
            // Only i moves; run stays behind, so the sequence goes out with the surrounding text
            // in the next flush.
            i += length;
            continue;
        }
        out.append(bytes.data() + run, i - run);
        if (length > 0) {
            appendUnicodeEscape(out, cp, false);
            i += length;
        } else {
            if (escaping == Escaping::Bytecode)
                appendUnicodeEscape(out, 0xDC00u + c, true);
            else
                out += "\\ufffd";
            ++i;
        }
        run = i;
    }
    out.append(bytes.data() + run, n - run);
    out += '"';
}

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

void Writer::open(char bracket, bool object) {
    // The separator belongs to the enclosing container, so it must be written before the new level
    // is pushed. The size stored next is then exactly the offset of the bracket.
    separate();
    levels_.push_back(Level{out_.size(), object, true, {}});
    out_ += bracket;
}

void Writer::endObject() {
    Level& level = levels_.back();
    if (options_.sortMembers && level.members.size() > 1) {
        // A member's end is normally set when the next one starts, in separate(). The last member
        // has no successor, so its end is set here, before close() adds a line break that must not
        // count as its text.
        level.members.back().end = out_.size();
        sortLevel(level);
    }
    close('}');
}

// Needs an open container. The level is popped before the line break so that the bracket is
// indented like the line that opened it; an empty container gets no break and stays {} or [].
void Writer::close(char bracket) {
    const bool wasEmpty = levels_.back().empty;
    levels_.pop_back();
    if (!wasEmpty && options_.layout == Layout::Pretty) newline(levels_.size());
    out_ += bracket;
}

// Before a value or a key: the separator and line break of its container.
void Writer::separate() {
    // The value right after a key belongs to that key's member, whose separator key() has already
    // written. The flag serves one value or opening bracket and is then cleared.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (!level.empty) {
        // Taken before the comma is added, so the finished member's range excludes the separator.
        // The list is empty for arrays and when members are not sorted.
        if (!level.members.empty()) level.members.back().end = out_.size();
        out_ += ',';
        if (options_.layout == Layout::Spaced) out_ += ' ';
    }
    level.empty = false;
    // The break comes before the first item too, which is why close() needs one only for a
    // container that is not empty.
    if (options_.layout == Layout::Pretty) newline(levels_.size());
}

void Writer::newline(size_t depth) {
    out_ += '\n';
    out_.append(2 * depth, ' ');
}

// Rewrites the members of the object being closed in the order of their
// names. Each member's text is final (nested objects are closed and sorted
// before it), and its indentation depends on the depth only.
void Writer::sortLevel(Level& level) {
    // std::string compares its characters as unsigned bytes, so names with bytes from 0x80 up sort
    // after ASCII ones.
    auto byName = [](const MemberText& a, const MemberText& b) { return a.name < b.name; };
    if (std::is_sorted(level.members.begin(), level.members.end(), byName)) return;
    std::stable_sort(level.members.begin(), level.members.end(), byName);
    // Everything after the bracket is rebuilt, first line break included. In {"b":1,"a":2} the
    // bracket is at 0, b covers 1 to 6 and a covers 7 to 12 (ends excluded); the result is
    // "a":2,"b":1.
    const size_t from = level.open + 1;
    std::string sorted;
    sorted.reserve(out_.size() - from);
    for (const MemberText& member : level.members) {
        if (&member != &level.members.front()) {
            sorted += ',';
            if (options_.layout == Layout::Spaced) sorted += ' ';
        }
        if (options_.layout == Layout::Pretty) {
            sorted += '\n';
            // The level being closed is still on the stack, so this is the same indentation
            // separate() used for these members.
            sorted.append(2 * levels_.size(), ' ');
        }
        sorted.append(out_, member.start, member.end - member.start);
    }
    // out_ must stay untouched up to here because the ranges point into it. The new text has the
    // same length as the old, with the same members and separators in another order, so offsets
    // kept by enclosing levels stay valid.
    out_.replace(from, out_.size() - from, sorted);
}

void Writer::key(std::string_view name) {
    separate();
    // Must follow separate(), so that the start lies after the comma and line break. The unescaped
    // name is kept for sorting; the end stays 0 until the next member starts or the object closes.
    if (options_.sortMembers) levels_.back().members.push_back(MemberText{std::string(name), out_.size(), 0});
    appendString(out_, name, options_.escaping);
    out_ += options_.layout == Layout::Compact ? ":" : ": ";
    // Tells the next separate() call to write nothing, so the value follows the colon directly.
    afterKey_ = true;
}

void Writer::string(std::string_view text) {
    separate();
    appendString(out_, text, options_.escaping);
}

// A non-finite value is written as null whether or not it counts as a failure, so a member is not
// left without a value. The status is set only while it is still ok, which preserves the first
// error.
void Writer::number(double value) {
    separate();
    if (std::isfinite(value)) return appendNumber(out_, value, options_.numbers);
    if (!options_.nonFiniteAsNull && status_.ok())
        status_ = Error(std::string("JSON cannot hold the number ") +
                        (std::isnan(value) ? "NaN" : value > 0 ? "+Inf" : "-Inf"));
    out_ += "null";
}

// Goes from int64 to text without passing through double, so 9007199254740993 keeps its last
// digit; number() could not represent it.
void Writer::integer(int64_t value) {
    separate();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

void Writer::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

void Writer::null() {
    separate();
    out_ += "null";
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

std::string defaultErrorText(std::string_view what, size_t offset) {
    return "invalid JSON: " + std::string(what) + " at byte " + std::to_string(offset);
}

// The reader keeps pointers into text and copies none of it, so the text must outlive the reader
// and the views numberText() returns.
Reader::Reader(std::string_view text, const ReadOptions& options)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), options_(options) {
    // begin_ does not move, so error offsets still count the three bytes of the mark.
    if (options_.skipBom && text.starts_with("\xEF\xBB\xBF")) p_ += 3;
}

// Reports wherever p_ stands, so a method must leave p_ at the place to be named before it calls
// this.
Error Reader::fail(std::string_view what) const { return Error(options_.errorText(what, offset())); }

void Reader::skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
}

bool Reader::word(std::string_view text) {
    // Consumes on a full match only. What follows is not examined: for "nullx" the word is taken
    // and the x is left for the next read to refuse.
    if (size_t(end_ - p_) < text.size() || std::string_view(p_, text.size()) != text) return false;
    p_ += text.size();
    return true;
}

// Judges by the first byte alone. A Bool or Null token promises only a t, f or n, so "nope" also
// peeks as Null, and the matching read must still check the whole word.
Token Reader::peek() {
    skipSpace();
    if (p_ == end_) return Token::End;
    switch (*p_) {
        case '{': return Token::Object;
        case '[': return Token::Array;
        case '"': return Token::String;
        case 't':
        case 'f': return Token::Bool;
        case 'n': return Token::Null;
        case '-': return Token::Number;
        default: return *p_ >= '0' && *p_ <= '9' ? Token::Number : Token::Invalid;
    }
}

// At an opening bracket: one level deeper, refused past the limit.
Status Reader::enter() {
    // Tested before the bracket is consumed, so the error names the bracket's offset. With a limit
    // of 2, [[ is accepted and a third [ is refused.
    if (depth_ >= options_.maxDepth) return fail("nesting too deep");
    ++depth_;
    ++p_;
    // One flag serves all levels: when an inner container closes, its parent has already had an
    // item, so advance() can simply clear it.
    first_ = true;
    return {};
}

Status Reader::beginObject() {
    if (peek() != Token::Object) return fail("expected an object");
    return enter();
}

Status Reader::beginArray() {
    if (peek() != Token::Array) return fail("expected an array");
    return enter();
}

// Before a container's next item: false once its closing bracket is consumed.
Result<bool> Reader::advance(char closing) {
    // The closing bracket is looked for before the comma and not after it. In [1,] the comma is
    // consumed and true returned, and the caller's read of the next value then fails at the
    // bracket.
    skipSpace();
    if (p_ < end_ && *p_ == closing) {
        ++p_;
        --depth_;
        // Needed for an empty container: in [[],2] the flag is still set when the inner array
        // closes, and left so it would let the outer array go on without a comma.
        first_ = false;
        return false;
    }
    if (!first_) {
        if (p_ == end_ || *p_ != ',') return fail(closing == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
        ++p_;
    }
    first_ = false;
    return true;
}

Result<bool> Reader::nextMember(std::string& key) {
    // When the object ends, key keeps its old content. Otherwise string() replaces it, so a caller
    // can pass the same buffer for all members.
    if (!MORLAC_TRY(advance('}'))) return false;
    MORLAC_TRY(string(key));
    skipSpace();
    if (p_ == end_ || *p_ != ':') return fail("expected ':'");
    ++p_;
    return true;
}

Result<bool> Reader::nextElement() { return advance(']'); }

Status Reader::string(std::string& out) {
    skipSpace();
    if (p_ == end_ || *p_ != '"') return fail("expected a string");
    ++p_;
    // Cleared only once a quotation mark is found, so a read of the wrong kind leaves out as it
    // was. A failure further on leaves the part decoded so far in it.
    out.clear();
    // Without replacement, bytes at or above 0x80 are copied like ASCII.
    const StopTable& stop = options_.replaceInvalidUtf8 ? kStopUtf8 : kStopPlain;
    for (;;) {
        const char* run = p_;
        while (p_ < end_ && !stop[static_cast<unsigned char>(*p_)]) ++p_;
        out.append(run, p_);
        // The scan stops at a marked byte or at the end of the text; the end must be ruled out
        // before the byte is read.
        if (p_ == end_) return fail("unterminated string");
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return {};
        }
        if (c == '\\') {
            ++p_;
            MORLAC_TRY(escape(out));
            continue;
        }
        if (c < 0x20) return fail("control character in string");
        char32_t cp = 0;
        // Only bytes from 0x80 up get here, and only with replacement on. An invalid one is
        // replaced singly and the scan resumes at the next byte.
        const size_t length = decodeUtf8(std::string_view(p_, size_t(end_ - p_)), 0, cp);
        if (length > 0) {
            out.append(p_, length);
            p_ += length;
        } else {
            out += kReplacement;
            ++p_;
        }
    }
}

// Moves p_ only after all four digits are valid, so an error names the first digit. The value
// grows by a nibble a step: 20AC gives 0x2, 0x20, 0x20A, 0x20AC.
Result<uint32_t> Reader::hex4() {
    if (end_ - p_ < 4) return fail("truncated \\u escape");
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigit(p_[i]);
        if (digit < 0) return fail("invalid \\u escape");
        value = value << 4 | uint32_t(digit);
    }
    p_ += 4;
    return value;
}

// After a reverse solidus inside a string.
Status Reader::escape(std::string& out) {
    if (p_ == end_) return fail("unterminated string");
    const char letter = *p_++;
    if (appendJsonEscape(letter, out)) return {};
    if (letter != 'u') return fail("invalid escape in string");
    const uint32_t unit = MORLAC_TRY(hex4());
    if (unit < 0xD800 || unit > 0xDFFF) {
        appendUtf8(out, unit);
        return {};
    }
    if (unit <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
        const char* mark = p_;
        p_ += 2;
        Result<uint32_t> low = hex4();
        if (low.ok() && *low >= 0xDC00 && *low <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00));
            return {};
        }
        p_ = mark;  // not a pair: the next escape stands on its own
    }
    switch (options_.loneSurrogates) {
        case LoneSurrogates::Replace: out += kReplacement; return {};
        case LoneSurrogates::RawBytes:
            if (unit >= 0xDC80 && unit <= 0xDCFF) {
                out += char(unit - 0xDC00);
                return {};
            }
            break;
        case LoneSurrogates::Refuse: break;
    }
    return fail("unpaired surrogate in string");
}

// number <- '-'? ('0' | [1-9][0-9]*) ('.' [0-9]+)? ([eE] [+-]? [0-9]+)?
Result<std::string_view> Reader::numberText() {
    skipSpace();
    const char* start = p_;
    auto digits = [&] {
        const char* from = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ > from;
    };
    if (p_ < end_ && *p_ == '-') ++p_;
    // A leading zero stands alone: from 012 the token is 0, and the 12 is left for the next read
    // to refuse.
    if (p_ < end_ && *p_ == '0') {
        ++p_;
    } else if (!digits()) {
        // Steps back over a minus sign with no digit after it, so the error names the start of the
        // value.
        p_ = start;
        return fail("expected a number");
    }
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        if (!digits()) return fail("malformed number");
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (!digits()) return fail("malformed number");
    }
    return std::string_view(start, size_t(p_ - start));
}

Result<double> Reader::number() {
    // The grammar check comes first because std::from_chars also accepts texts such as inf and
    // nan, which JSON does not have.
    const std::string_view text = MORLAC_TRY(numberText());
    // std::from_chars leaves x unchanged when the value is out of range, so without the strtod
    // call below 1e400 would read as 0.
    double x = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), x);
    // Beyond the double range: the infinity or the (signed) zero strtod
    // rounds to. The token is short and rare; copying it is fine.
    if (result.ec == std::errc::result_out_of_range) x = std::strtod(std::string(text).c_str(), nullptr);
    return x;
}

Result<bool> Reader::boolean() {
    skipSpace();
    if (word("true")) return true;
    if (word("false")) return false;
    return fail("expected true or false");
}

// A mismatch is no error here, just false with the white space skipped, so a caller can test for
// null and then read another kind of value.
bool Reader::null() {
    skipSpace();
    return word("null");
}

// Iterative, so only the depth limit bounds the nesting it walks.
Status Reader::skipValue() {
    std::vector<bool> open;  // per container entered here: an object?
    // Receives strings and member names that are then dropped; they are still decoded, so a
    // skipped value is checked as strictly as one that is read.
    std::string scratch;
    for (;;) {
        switch (peek()) {
            case Token::Object:
                MORLAC_TRY(beginObject());
                open.push_back(true);
                break;
            case Token::Array:
                MORLAC_TRY(beginArray());
                open.push_back(false);
                break;
            case Token::String: MORLAC_TRY(string(scratch)); break;
            case Token::Number: MORLAC_TRY(numberText()); break;
            case Token::Bool: MORLAC_TRY(boolean()); break;
            case Token::Null:
                if (!null()) return fail("invalid value");
                break;
            case Token::End: return fail("unexpected end of text");
            case Token::Invalid: return fail("invalid value");
        }
        // On to the next value still to read, closing the containers it ends.
        for (;;) {
            // Traced on [1,{}]: the array is pushed and an element follows; after 1 another
            // follows; the object is pushed, ends at once and is popped; then the array ends, the
            // stack is empty and the value is done.
            if (open.empty()) return {};
            const bool more = open.back() ? MORLAC_TRY(nextMember(scratch)) : MORLAC_TRY(nextElement());
            if (more) break;
            open.pop_back();
        }
    }
}

Status Reader::finish() {
    skipSpace();
    if (p_ != end_) return fail("unexpected text after the end");
    return {};
}

// ---------------------------------------------------------------------------
// Document tree
// ---------------------------------------------------------------------------

static_assert(std::is_same_v<std::variant_alternative_t<size_t(Value::Type::Object), Value::Data>, Object>,
              "Value::Type follows the order of the variant's alternatives");

Value::Value() = default;
Value::Value(std::nullptr_t) {}
Value::Value(bool b) : data_(b) {}
Value::Value(double x) : data_(x) {}
Value::Value(int x) : data_(double(x)) {}
// Stored as a double, so integers of magnitude above 2^53 may be rounded: 9007199254740993 becomes
// 9007199254740992.
Value::Value(int64_t x) : data_(double(x)) {}
Value::Value(std::string s) : data_(std::move(s)) {}
Value::Value(std::string_view s) : data_(std::string(s)) {}
// Without this overload a string literal would become a bool, since the built-in pointer
// conversion ranks before a conversion to a string class. The pointer must not be null.
Value::Value(const char* s) : data_(std::string(s)) {}
Value::Value(Array a) : data_(std::move(a)) {}
Value::Value(Object o) : data_(std::move(o)) {}
Value Value::array() { return Value(Array{}); }
Value Value::object() { return Value(Object{}); }
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

const Value* Value::find(std::string_view name) const {
    if (!isObject()) return nullptr;
    const Object& members = asObject();
    // Two full passes let an exact name win over an earlier one that differs in case. With members
    // Name and name, "name" finds the second and "NAME" the first.
    for (const Member& member : members)
        if (member.name == name) return &member.value;
    for (const Member& member : members)
        if (equalsFold(member.name, name)) return &member.value;
    return nullptr;
}

Value* Value::find(std::string_view name) { return const_cast<Value*>(std::as_const(*this).find(name)); }

Value& Value::set(std::string_view name, Value value) {
    // On a value that is no object, std::get throws. Names are compared exactly here, unlike in
    // find(), so setting "name" beside "Name" adds a second member. The returned reference holds
    // until a later addition makes the vector reallocate.
    Object& members = asObject();
    for (Member& member : members)
        if (member.name == name) return member.value = std::move(value);
    members.push_back(Member{std::string(name), std::move(value)});
    return members.back().value;
}

namespace {

// Objects with more members than this find repeated names through an index.
constexpr size_t kIndexedMembers = 16;

// Recurses once per container level, which the reader's depth limit bounds. out is assigned only
// after the whole value has been read.
Status readValue(Reader& reader, Value& out) {
    switch (reader.peek()) {
        case Token::Object: {
            MORLAC_TRY(reader.beginObject());
            Object members;
            std::unordered_map<std::string, size_t> index;
            std::string name;
            while (MORLAC_TRY(reader.nextMember(name))) {
                Value value;
                MORLAC_TRY(readValue(reader, value));
                // The current size means "not seen yet"; both branches below replace it with the
                // position of an earlier member of that name, if there is one.
                size_t at = members.size();
                if (at < kIndexedMembers) {
                    for (size_t i = 0; i < members.size(); ++i)
                        if (members[i].name == name) at = i;
                } else {
                    // Built once, when the seventeenth member arrives, from the sixteen already
                    // stored. From then on emplace does both jobs: a new name is entered at the
                    // position it is about to take, a known one yields its old position.
                    if (index.empty())
                        for (size_t i = 0; i < members.size(); ++i) index.emplace(members[i].name, i);
                    at = index.emplace(name, at).first->second;
                }
                if (at < members.size()) {
                    members[at].value = std::move(value);
                } else {
                    // Checked for new names only, so with a limit of 2 the text
                    // {"a":1,"a":2,"b":3} is accepted and a third distinct name is refused.
                    const size_t most = reader.options().maxMembers;
                    if (most != 0 && members.size() >= most) return reader.fail("too many members");
                    members.push_back(Member{name, std::move(value)});
                }
            }
            out = Value(std::move(members));
            return {};
        }
        case Token::Array: {
            MORLAC_TRY(reader.beginArray());
            // The loop passes a reference to the new last element down the recursion. It stays
            // valid because nested calls fill vectors of their own.
            Array elements;
            while (MORLAC_TRY(reader.nextElement())) MORLAC_TRY(readValue(reader, elements.emplace_back()));
            out = Value(std::move(elements));
            return {};
        }
        case Token::String: {
            std::string text;
            MORLAC_TRY(reader.string(text));
            out = Value(std::move(text));
            return {};
        }
        case Token::Number: out = Value(MORLAC_TRY(reader.number())); return {};
        case Token::Bool: out = Value(MORLAC_TRY(reader.boolean())); return {};
        case Token::Null:
            // peek() saw only the letter n, so the word itself can still be wrong.
            if (!reader.null()) return reader.fail("invalid value");
            out = Value();
            return {};
        case Token::End: return reader.fail("unexpected end of text");
        case Token::Invalid: break;
    }
    return reader.fail("invalid value");
}

// Does not stop at a failure: the writer records it, puts null in place and goes on, so the status
// needs looking at once, at the end.
void writeValue(Writer& writer, const Value& value) {
    switch (value.type()) {
        case Value::Type::Null: return writer.null();
        case Value::Type::Bool: return writer.boolean(value.asBool());
        case Value::Type::Number: return writer.number(value.asNumber());
        case Value::Type::String: return writer.string(value.asString());
        case Value::Type::Array:
            writer.beginArray();
            for (const Value& element : value.asArray()) writeValue(writer, element);
            return writer.endArray();
        case Value::Type::Object:
            writer.beginObject();
            for (const Member& member : value.asObject()) {
                writer.key(member.name);
                writeValue(writer, member.value);
            }
            return writer.endObject();
    }
}

}  // namespace

Result<Value> parse(std::string_view text, const ReadOptions& options) {
    Reader reader(text, options);
    Value document;
    MORLAC_TRY(readValue(reader, document));
    // Without this check text after the first value would be ignored; 1 2 fails here at byte 2.
    MORLAC_TRY(reader.finish());
    return document;
}

// Text already in out is kept. On failure out still receives the whole document, with null for the
// numbers JSON cannot hold, so the caller must look at the status before using it.
Status write(const Value& value, std::string& out, const WriteOptions& options) {
    Writer writer(out, options);
    writeValue(writer, value);
    return writer.status();
}

}  // namespace morlac::support::json
