// JSON text (RFC 8259): a streaming writer, a pull reader and a small document tree on top of them.
//
// Every JSON text of the system goes through here; each user picks the layout,
// string escaping and number form its format fixes, so the texts it writes stay
// byte-exact. Nothing here throws: reading fails with a support::Error whose
// message the caller shapes, writing with a sticky failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.h"

namespace morlac::support::json {

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

enum class Layout : uint8_t {
    Compact,  // {"a":1,"b":[1,2]}
    Spaced,   // {"a": 1, "b": [1, 2]}
    Pretty,   // one member or element a line, indented by 2 blanks a level; {} and [] stay empty
};

// How the bytes of a string become JSON text. In every mode the quotation
// mark, the reverse solidus and the control characters below 0x20 are escaped.
enum class Escaping : uint8_t {
    // \n \r \t short, other controls \u00XX; valid UTF-8 copied; each byte
    // outside valid UTF-8 as the lone surrogate \uDC80..\uDCFF, which a reader
    // with LoneSurrogates::RawBytes turns back into the byte.
    Bytecode,
    // \b \f \n \r \t short, other controls \u00xx; every other byte copied as
    // it is, valid UTF-8 or not.
    Raw,
    // As Raw, but each byte outside valid UTF-8 as \ufffd, "<" ">" "&" as
    // \u003c \u003e \u0026 and U+2028, U+2029 as \u2028 \u2029, so the text
    // is safe inside HTML and JavaScript.
    Web,
};

enum class NumberForm : uint8_t {
    // The shortest text that reads back to the same double, fixed or
    // exponent notation whichever is shorter (std::to_chars): 100, 1e+22.
    Shortest,
    // A whole number of magnitude below 2^53 as an integer (1000000, -0 as
    // 0), which typed readers take for an integer field; any other number
    // in the Shortest form: 0.5, 1234567.5, 1e-05, 1e+20.
    WholeOrShortest,
    // The shortest round-trip digits in plain notation for 0 and magnitudes
    // from 1e-6 up to but excluding 1e21, exponent notation otherwise with at
    // least one exponent digit: 0.000001, 1e-7, 1e+21.
    Web,
};

struct WriteOptions {
    Layout layout = Layout::Compact;
    Escaping escaping = Escaping::Raw;
    NumberForm numbers = NumberForm::Shortest;
    // Members of each object in ascending byte order of their names (a stable
    // sort: repeated names keep the order they were written in).
    bool sortMembers = false;
    // NaN and the infinities, which JSON cannot hold, as null; otherwise
    // writing one fails the writer.
    bool nonFiniteAsNull = false;
};

// Appends the text of a finite x in the given form.
void appendNumber(std::string& out, double x, NumberForm form);

// Appends bytes as a JSON string (quotation marks included).
void appendString(std::string& out, std::string_view bytes, Escaping escaping);

// Writes one JSON value, token by token, appending to a caller's string. The
// caller keeps the grammar: a key before each member's value, containers
// closed in order. Failures (a non-finite number without nonFiniteAsNull)
// are sticky: the text stays well-formed (null stands in) and status()
// reports the first one.
class Writer {
public:
    explicit Writer(std::string& out, const WriteOptions& options = {}) : out_(out), options_(options) {}

    void beginObject() { open('{', true); }
    void endObject();
    void beginArray() { open('[', false); }
    void endArray() { close(']'); }

    void key(std::string_view name);
    void string(std::string_view text);
    void number(double value);
    void integer(int64_t value);
    void boolean(bool value);
    void null();
    // A member of the object being written: its key, then its value.
    void stringMember(std::string_view name, std::string_view text) { key(name); string(text); }
    void integerMember(std::string_view name, int64_t value) { key(name); integer(value); }
    void numberMember(std::string_view name, double value) { key(name); number(value); }
    void booleanMember(std::string_view name, bool value) { key(name); boolean(value); }

    const Status& status() const { return status_; }

private:
    struct MemberText {
        std::string name;
        size_t start, end;  // its text "name": value in out_, separators excluded
    };
    struct Level {
        size_t open;  // offset of the bracket
        bool object;
        bool empty = true;
        std::vector<MemberText> members;  // only when sorting members
    };

    void open(char bracket, bool object);
    void close(char bracket);
    void separate();
    void newline(size_t depth);
    void sortLevel(Level& level);

    std::string& out_;
    WriteOptions options_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
    Status status_;
};

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// What a \uD800..\uDFFF escape that is not half of a pair becomes.
enum class LoneSurrogates : uint8_t {
    Replace,   // U+FFFD
    Refuse,    // an error
    RawBytes,  // \uDC80..\uDCFF the byte 0x80..0xFF (Escaping::Bytecode), any other an error
};

// The message of a reading error, from what went wrong and the byte offset
// in the text where it did.
using ErrorText = std::string (*)(std::string_view what, size_t offset);

// "invalid JSON: <what> at byte <offset>".
std::string defaultErrorText(std::string_view what, size_t offset);

struct ReadOptions {
    // Arrays and objects nested deeper than this are refused, so no reader
    // recursion can exhaust the stack.
    size_t maxDepth = 1000;
    // Bytes of a string outside valid UTF-8 kept as they are, or each read as
    // U+FFFD.
    bool replaceInvalidUtf8 = false;
    LoneSurrogates loneSurrogates = LoneSurrogates::Replace;
    bool skipBom = false;  // a leading UTF-8 byte-order mark
    ErrorText errorText = defaultErrorText;
    // An object of the document tree with more member names than this (a
    // repeated name counts once) is refused: "too many members". 0: none.
    size_t maxMembers = 0;
};

enum class Token : uint8_t { Object, Array, String, Number, Bool, Null, End, Invalid };

// Reads one JSON text front to back. The caller asks for what it expects
// next; a read of the wrong kind fails with "expected ..." at the value's
// offset. Containers are walked with nextMember / nextElement, which consume
// the separators and the closing bracket.
class Reader {
public:
    explicit Reader(std::string_view text, const ReadOptions& options = {});

    // The kind of the next value (white space skipped), nothing consumed.
    Token peek();

    Status beginObject();
    // The next member's name into key: true, the value is next; false when
    // the object's closing brace was consumed.
    Result<bool> nextMember(std::string& key);
    Status beginArray();
    // True when an element is next; false when the closing bracket was consumed.
    Result<bool> nextElement();

    // The next string's bytes, in place of out's.
    Status string(std::string& out);
    // The text of the next number, checked against the JSON grammar.
    Result<std::string_view> numberText();
    // The next number; a magnitude beyond the double range reads as the
    // infinity or zero it rounds to.
    Result<double> number();
    Result<bool> boolean();
    // Consumes a null when one is next.
    bool null();
    Status skipValue();
    // Succeeds when only white space is left.
    Status finish();

    // An error at the current offset, in the options' words.
    Error fail(std::string_view what) const;
    size_t offset() const { return size_t(p_ - begin_); }
    const ReadOptions& options() const { return options_; }

private:
    void skipSpace();
    Status enter();
    Result<bool> advance(char closing);
    bool word(std::string_view text);
    Result<uint32_t> hex4();
    Status escape(std::string& out);
    Status invalidBytes(std::string& out, const char* run);

    const char* begin_;
    const char* p_;
    const char* end_;
    ReadOptions options_;
    size_t depth_ = 0;
    bool first_ = false;  // right after an opening bracket
};

// ---------------------------------------------------------------------------
// Document tree
// ---------------------------------------------------------------------------

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

// One JSON value. Objects keep their members in insertion order.
class Value {
public:
    enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };

    // Constructors are out of line: Member is not complete here.
    Value();
    Value(std::nullptr_t);
    Value(bool b);
    Value(double x);
    Value(int x);
    Value(int64_t x);
    Value(std::string s);
    Value(std::string_view s);
    Value(const char* s);
    Value(Array a);
    Value(Object o);
    static Value array();
    static Value object();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    Type type() const { return Type(data_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    // Unchecked: call only after the matching is...().
    bool asBool() const { return std::get<bool>(data_); }
    double asNumber() const { return std::get<double>(data_); }
    const std::string& asString() const { return std::get<std::string>(data_); }
    Array& asArray() { return std::get<Array>(data_); }
    const Array& asArray() const { return std::get<Array>(data_); }
    Object& asObject() { return std::get<Object>(data_); }
    const Object& asObject() const { return std::get<Object>(data_); }

    // Of an object: the member of exactly that name, else the first one equal
    // to it without regard to case (Unicode simple folding); null when
    // neither is there or this is no object.
    const Value* find(std::string_view name) const;
    Value* find(std::string_view name);
    // Of an object: sets a member; a name already there keeps its place and
    // takes the new value. Returns the member's value.
    Value& set(std::string_view name, Value value);

    using Data = std::variant<std::nullptr_t, bool, double, std::string, Array, Object>;

private:
    Data data_;
};

struct Member {
    std::string name;
    Value value;
};

// Reads one document; a repeated name keeps its first place and its last
// value.
Result<Value> parse(std::string_view text, const ReadOptions& options = {});

// Appends the text of a document.
Status write(const Value& value, std::string& out, const WriteOptions& options = {});

}  // namespace morlac::support::json
