// JSON reader and writer over language values (see json_values.h).
#include "lib/json_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/utf8.h"

namespace morlac::lib::json {

using runtime::Value;

namespace {

// ---------------------------------------------------------------------------
// Reader: one forward pass straight into values, no intermediate tree.
// ---------------------------------------------------------------------------

class Reader {
public:
    explicit Reader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    support::Result<Value> document() {
        if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
        Value result;
        skipSpace();
        if (!value(result, 0)) return failure();
        skipSpace();
        if (p_ != end_) return failure();
        return result;
    }

private:
    support::Error failure() const {
        return support::Error("invalid JSON at byte " + std::to_string(p_ - begin_));
    }

    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool consume(char c) {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    bool literal(std::string_view word) {
        if (size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    bool value(Value& out, size_t depth) {
        if (p_ == end_) return false;
        switch (*p_) {
        case '{': return object(out, depth + 1);
        case '[': return array(out, depth + 1);
        case '"': {
            std::string text;
            if (!string(text)) return false;
            out = runtime::NewString(text);
            return true;
        }
        case 't':
            out = Value::logical(true);
            return literal("true");
        case 'f':
            out = Value::logical(false);
            return literal("false");
        case 'n':
            out = Value();
            return literal("null");
        default: return number(out);
        }
    }

    // object <- '{' ws (string ws ':' ws value ws (',' ws string ws ':' ws value ws)*)? '}'
    bool object(Value& out, size_t depth) {
        if (depth > kMaxDepth) return false;
        ++p_;
        out = runtime::NewObject(std::string(kObjectClass));
        runtime::ObjectData& members = out.asObject();
        skipSpace();
        if (consume('}')) return true;
        std::string name;
        for (;;) {
            skipSpace();
            if (p_ == end_ || *p_ != '"') return false;
            name.clear();
            if (!string(name)) return false;
            skipSpace();
            if (!consume(':')) return false;
            skipSpace();
            Value member;
            if (!value(member, depth)) return false;
            // NOTE: a repeated name keeps its first place and takes the later
            // value; a new name beyond the property limit is dropped.
            members.SetProp(name, std::move(member));
            skipSpace();
            if (consume('}')) return true;
            if (!consume(',')) return false;
        }
    }

    // array <- '[' ws (value ws (',' ws value ws)*)? ']'
    bool array(Value& out, size_t depth) {
        if (depth > kMaxDepth) return false;
        ++p_;
        std::vector<Value> elements;
        skipSpace();
        if (!consume(']')) {
            for (;;) {
                skipSpace();
                if (elements.size() >= runtime::ArrayData::kMaxElements) return false;
                if (!value(elements.emplace_back(), depth)) return false;
                skipSpace();
                if (consume(']')) break;
                if (!consume(',')) return false;
            }
        }
        out = runtime::NewArray(std::move(elements));
        return true;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hexadecimal digits after "\u"; -1 when they are not there.
    long hexQuad() {
        if (end_ - p_ < 4) return -1;
        long code = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = hexDigit(p_[i]);
            if (digit < 0) return -1;
            code = code * 16 + digit;
        }
        p_ += 4;
        return code;
    }

    // string <- '"' (plain byte | escape)* '"'. Bytes at or above 0x80 are
    // taken as they are (the language's texts are byte strings).
    bool string(std::string& out) {
        ++p_;
        for (;;) {
            const char* run = p_;
            while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
            out.append(run, p_);
            if (p_ == end_) return false;
            char c = *p_++;
            if (c == '"') return true;
            if (c != '\\') return false;  // a raw control character
            if (p_ == end_) return false;
            const char letter = *p_++;
            if (support::appendJsonEscape(letter, out)) continue;
            switch (letter) {
            case 'u': {
                long code = hexQuad();
                if (code < 0) return false;
                if (code >= 0xD800 && code <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                    const char* mark = p_;
                    p_ += 2;
                    long low = hexQuad();
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        p_ = mark;  // not a pair: the next escape stands on its own
                    }
                }
                // A surrogate left without its partner has no UTF-8 form.
                if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
                support::appendUtf8(out, char32_t(code));
                break;
            }
            default: return false;
            }
        }
    }

    // number <- '-'? ('0' | [1-9][0-9]*) ('.' [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool number(Value& out) {
        const char* start = p_;
        auto digits = [&] {
            const char* first = p_;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            return p_ > first;
        };
        consume('-');
        if (p_ < end_ && *p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        if (consume('.') && !digits()) return false;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (!consume('+')) consume('-');
            if (!digits()) return false;
        }
        double x = 0;
        auto [end, ec] = std::from_chars(start, p_, x);
        if (ec == std::errc::result_out_of_range) {
            // Beyond the double range: the infinity or the (signed) zero
            // strtod rounds to. The token is short and rare; copying is fine.
            x = std::strtod(std::string(start, p_).c_str(), nullptr);
        } else if (ec != std::errc() || end != p_) {
            return false;
        }
        out = Value::number(x);
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
};

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    support::Status value(const Value& given) {
        const Value& v = given.deref();
        switch (v.kind()) {
        case runtime::Kind::Absent:
        case runtime::Kind::Nil: out_ += "null"; return {};
        case runtime::Kind::Number:
            if (std::isfinite(v.asNumber())) {
                runtime::appendNumberText(out_, v.asNumber());
            } else {
                out_ += "null";
            }
            return {};
        case runtime::Kind::Logical: out_ += v.asLogical() ? "true" : "false"; return {};
        case runtime::Kind::String: appendString(out_, v.stringView()); return {};
        case runtime::Kind::Date: date(v.asDate()); return {};
        case runtime::Kind::Array: return array(v.asArray());
        case runtime::Kind::Object: return object(v.asObject());
        case runtime::Kind::Block:
        case runtime::Kind::Error:
        case runtime::Kind::Cell: appendString(out_, v.String()); return {};
        }
        return {};
    }

private:
    support::Status enter(const runtime::HeapObject* container) {
        if (path_.size() >= kMaxDepth || std::find(path_.begin(), path_.end(), container) != path_.end())
            return support::Error("ToJson: value contains itself or nests too deeply");
        path_.push_back(container);
        return {};
    }

    support::Status array(const runtime::ArrayData& array) {
        MORLAC_TRY(enter(&array));
        out_ += '[';
        for (size_t i = 0; i < array.Elements.size(); ++i) {
            if (i > 0) out_ += ", ";
            MORLAC_TRY(value(array.Elements[i]));
        }
        out_ += ']';
        path_.pop_back();
        return {};
    }

    support::Status object(const runtime::ObjectData& object) {
        MORLAC_TRY(enter(&object));
        out_ += '{';
        bool first = true;
        for (const runtime::ObjectData::Property& property : object.Props()) {
            if (!first) out_ += ", ";
            first = false;
            appendString(out_, property.name);
            out_ += ": ";
            MORLAC_TRY(value(property.value));
        }
        out_ += '}';
        path_.pop_back();
        return {};
    }

    void date(const runtime::Date& d) {
        const runtime::CivilTime c = runtime::civilTime(d);
        char buf[48];
        int year = int(std::clamp<int64_t>(c.year, -999999, 999999));
        int n = std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02d\"", year, c.month, c.day);
        if (n > 0) out_.append(buf, size_t(std::min(n, int(sizeof buf) - 1)));
    }

    std::string& out_;
    std::vector<const runtime::HeapObject*> path_;  // containers being written, outermost first
};

}  // namespace

support::Result<Value> parse(std::string_view text) { return Reader(text).document(); }

support::Status write(const Value& v, std::string& out) { return Writer(out).value(v); }

void appendString(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(bytes.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(bytes.substr(run));
    out += '"';
}

}  // namespace morlac::lib::json
