// JSON reader and writer over language values (see json_values.h).
#include "lib/json_values.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/strings.h"
#include "support/json.h"

namespace morlac::lib::json {

using runtime::Value;

namespace {

// These texts are markers as well as messages: documentErrorText compares by content, so a fail()
// call with other wording would be reported as plain invalid JSON.
constexpr std::string_view kTooManyMembers = "too many members";
constexpr std::string_view kTooManyElements = "too many elements";

// NOTE: a syntax error names only its place; a document past a size limit
// says so, since its text itself is sound.
std::string documentErrorText(std::string_view what, size_t offset) {
    // An array past its limit gives, for instance, "too many elements at byte 52".
    if (what == kTooManyMembers || what == kTooManyElements) return std::string(what) + " at byte " + std::to_string(offset);
    return "invalid JSON at byte " + std::to_string(offset);
}

// readValue keeps no depth count of its own, so the maxDepth set here is what bounds its
// recursion.
constexpr support::json::ReadOptions kDocumentReading{
    .maxDepth = kMaxDepth,
    .skipBom = true,
    .errorText = documentErrorText,
};

// Bytes other than the quotation mark, the reverse solidus and the controls
// are copied as they are: the language's texts are byte strings.
constexpr support::json::WriteOptions kDocumentWriting{
    .layout = support::json::Layout::Spaced,
    .escaping = support::json::Escaping::Raw,
    .numbers = support::json::NumberForm::WholeOrShortest,
    .nonFiniteAsNull = true,
};

// One forward pass straight into values, no intermediate tree.
support::Status readValue(support::json::Reader& reader, Value& out) {
    using support::json::Token;
    switch (reader.peek()) {
        case Token::Object: {
            MORLAC_TRY(reader.beginObject());
            // members refers to the object held by out, so out must not be reassigned while the
            // loop runs. After a failure out keeps a half-filled object, which parse discards.
            out = runtime::newObject(kObjectClass);
            runtime::ObjectData& members = out.asObject();
            // Each recursion level has its own name, so reading a nested object cannot overwrite
            // the one still needed by setProp.
            std::string name;
            while (MORLAC_TRY(reader.nextMember(name))) {
                Value member;
                MORLAC_TRY(readValue(reader, member));
                // NOTE: a repeated name keeps its first place and takes the later
                // value. A new name beyond the property limit fails the
                // reading rather than go missing.
                if (members.propCount() >= runtime::ObjectData::kMaxProperties && !members.hasProp(name))
                    return reader.fail(kTooManyMembers);
                members.setProp(name, std::move(member));
            }
            return {};
        }
        case Token::Array: {
            MORLAC_TRY(reader.beginArray());
            std::vector<Value> elements;
            while (MORLAC_TRY(reader.nextElement())) {
                // Checked before the element is added: exactly kMaxElements fit, and the next one
                // fails without being read.
                if (elements.size() >= runtime::ArrayData::kMaxElements) return reader.fail(kTooManyElements);
                // The reference from emplace_back stays valid through the recursion, because a
                // nested array fills its own vector and this one grows only after the call
                // returns.
                MORLAC_TRY(readValue(reader, elements.emplace_back()));
            }
            out = runtime::newArray(std::move(elements));
            return {};
        }
        case Token::String: {
            std::string text;
            MORLAC_TRY(reader.string(text));
            out = runtime::newString(text);
            return {};
        }
        case Token::Number: out = Value::number(MORLAC_TRY(reader.number())); return {};
        case Token::Bool: out = Value::logical(MORLAC_TRY(reader.boolean())); return {};
        case Token::Null:
            // When null() answers false, the break leads to the shared failure after the switch.
            if (!reader.null()) break;
            out = Value();
            return {};
        case Token::End:
        case Token::Invalid: break;
    }
    // The wording here never reaches the caller, as documentErrorText turns it into "invalid JSON
    // at byte N".
    return reader.fail("invalid value");
}

// Writes one value by recursion, with path_ holding the containers still open. An error return
// skips the matching pop_back, so an instance that failed must not be used again.
class Writer {
public:
    explicit Writer(std::string& out) : writer_(out, kDocumentWriting) {}

    support::Status value(const Value& given) {
        const Value& v = given.deref();
        switch (v.kind()) {
        case runtime::Kind::Absent:
        case runtime::Kind::Nil: writer_.null(); return {};
        case runtime::Kind::Number: writer_.number(v.asNumber()); return {};
        case runtime::Kind::Logical: writer_.boolean(v.asLogical()); return {};
        case runtime::Kind::String: writer_.string(v.stringView()); return {};
        case runtime::Kind::Date: date(v.asDate()); return {};
        case runtime::Kind::Array: return array(v.asArray());
        case runtime::Kind::Object: return object(v.asObject());
        case runtime::Kind::Block:
        case runtime::Kind::Error:
        case runtime::Kind::Cell: writer_.string(v.string()); return {};
        }
        return {};
    }

private:
    // Only the containers still open are compared, so one array may appear twice side by side; it
    // is refused only inside itself.
    support::Status enter(const runtime::HeapObject* container) {
        // With kMaxDepth at 1000, the 1000th nested container finds 999 on the path and passes;
        // the 1001st finds 1000 and is refused.
        if (path_.size() >= kMaxDepth || std::find(path_.begin(), path_.end(), container) != path_.end())
            return support::Error("ToJson: value contains itself or nests too deeply");
        path_.push_back(container);
        return {};
    }

    support::Status array(const runtime::ArrayData& array) {
        // Entering comes first, so a refused array adds no opening bracket to the output.
        MORLAC_TRY(enter(&array));
        writer_.beginArray();
        for (const Value& element : runtime::ElementsView(array)) MORLAC_TRY(value(element));
        writer_.endArray();
        path_.pop_back();
        return {};
    }

    support::Status object(const runtime::ObjectData& object) {
        MORLAC_TRY(enter(&object));
        writer_.beginObject();
        // A shared object is walked through propsSnapshot(), any other in place by index, with
        // propsHeld() read again on each pass.
        if (object.isShared()) {
            for (const runtime::ObjectData::Property& property : object.propsSnapshot()) {
                writer_.key(property.name);
                MORLAC_TRY(value(property.value));
            }
        } else {
            for (size_t i = 0; i < object.propsHeld(); ++i) {
                writer_.key(object.propName(i));
                MORLAC_TRY(value(object.propValue(i)));
            }
        }
        writer_.endObject();
        // Leaving the path lets the same object be written again later as a sibling.
        path_.pop_back();
        return {};
    }

    // YYYY-MM-DD; the empty date, which names no day, is the empty text.
    void date(const runtime::Date& d) {
        if (d.isEmpty()) {
            writer_.string(std::string_view());
            return;
        }
        const runtime::CivilTime c = runtime::civilTime(d);
        char buf[48];
        // The clamp precedes the narrowing to int and keeps the year to seven characters at most.
        // Shorter years are padded with zeros: 5 March of year 7 gives "0007-03-05".
        int year = int(std::clamp<int64_t>(c.year, -999999, 999999));
        int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, c.month, c.day);
        // snprintf returns a negative number on failure and the untruncated length on overflow;
        // the clamp turns these into an empty text and the 47 characters that fit before the
        // terminator.
        writer_.string(std::string_view(buf, size_t(std::clamp(n, 0, int(sizeof buf) - 1))));
    }

    support::json::Writer writer_;
    std::vector<const runtime::HeapObject*> path_;  // containers being written, outermost first
};

}  // namespace

support::Result<Value> parse(std::string_view text) {
    support::json::Reader reader(text, kDocumentReading);
    Value document;
    MORLAC_TRY(readValue(reader, document));
    // readValue stops after one value, so this call is what refuses leftover text, such as the 2
    // in "1 2".
    MORLAC_TRY(reader.finish());
    return document;
}

// A new Writer for each call starts with an empty path, whatever happened in an earlier one.
support::Status write(const Value& v, std::string& out) { return Writer(out).value(v); }

}  // namespace morlac::lib::json
