// The JSON writer, pull reader and document tree: escaping modes, number
// forms, layouts, reading errors and limits, and the tree's name lookup.
#include "support/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace morlac::support::json {
namespace {

// The result includes the surrounding quotes, so an empty input gives two quote characters.
std::string quoted(std::string_view bytes, Escaping escaping) {
    std::string out;
    appendString(out, bytes, escaping);
    return out;
}

std::string numberText(double x, NumberForm form) {
    std::string out;
    appendNumber(out, x, form);
    return out;
}

// The text of a document parsed with default options and written back, or
// the reading error.
std::string rewrite(std::string_view text, const WriteOptions& options = {}, const ReadOptions& reading = {}) {
    // A reading error is returned in place of the JSON text, so a test can compare output and
    // failure with the same EXPECT_EQ. The "write: " prefix below keeps a writing failure from
    // passing for a reading error.
    Result<Value> document = parse(text, reading);
    if (!document.ok()) return document.error().message();
    std::string out;
    Status written = write(*document, out, options);
    return written.ok() ? out : "write: " + written.error().message();
}

TEST(JsonWriting, EachEscapingModeHasItsRules) {
    // Quote, reverse solidus, controls, DEL, valid UTF-8 (é, U+2028), a stray
    // continuation byte, a lead byte cut short, an encoded surrogate, markup.
    const std::string_view bytes = "\"\\\n\r\t\b\f\x01\x1f\x7f|\xC3\xA9|\xE2\x80\xA8|\x81|\xC3|\xED\xA0\x80|<>&/";
    struct Case {
        Escaping escaping;
        std::string_view text;
    } cases[] = {
        {Escaping::Bytecode,
         R"("\"\\\n\r\t\u0008\u000C\u0001\u001F)" "\x7f|\xC3\xA9|\xE2\x80\xA8|" R"(\uDC81|\uDCC3|\uDCED\uDCA0\uDC80|<>&/")"},
        {Escaping::Raw, R"("\"\\\n\r\t\b\f\u0001\u001f)" "\x7f|\xC3\xA9|\xE2\x80\xA8|\x81|\xC3|\xED\xA0\x80|<>&/\""},
        {Escaping::Web,
         R"("\"\\\n\r\t\b\f\u0001\u001f)" "\x7f|\xC3\xA9|" R"(\u2028|\ufffd|\ufffd|\ufffd\ufffd\ufffd|\u003c\u003e\u0026/")"},
    };
    for (const Case& c : cases) EXPECT_EQ(quoted(bytes, c.escaping), c.text) << int(c.escaping);
    EXPECT_EQ(quoted("", Escaping::Web), "\"\"");
    // E2 80 A9 is U+2029, the paragraph separator, which Web escapes just like U+2028 in the table
    // above.
    EXPECT_EQ(quoted("\xE2\x80\xA9", Escaping::Web), R"("\u2029")");
}

TEST(JsonWriting, NumberForms) {
    // Shortest takes the form with fewer characters and plain digits on a tie: 1e+06 beats
    // 1000000, while 0.00012 wins over the equally long 1.2e-04. WholeOrShortest writes whole
    // numbers below 2^53 in plain digits, dropping the sign of -0, and otherwise agrees with
    // Shortest. Web stays plain from 1e-6 up to but not including 1e21 and does not pad its
    // exponents: 1e-7, not 1e-07.
    struct Case {
        double x;
        std::string_view shortest, wholeOrShortest, web;
    } cases[] = {
        {0, "0", "0", "0"},
        {-0.0, "-0", "0", "-0"},
        {5, "5", "5", "5"},
        {0.5, "0.5", "0.5", "0.5"},
        {-0.25, "-0.25", "-0.25", "-0.25"},
        {100, "100", "100", "100"},
        {123456, "123456", "123456", "123456"},
        {1e6, "1e+06", "1000000", "1000000"},
        {-1e6, "-1e+06", "-1000000", "-1000000"},
        {123456789, "123456789", "123456789", "123456789"},
        {1e15, "1e+15", "1000000000000000", "1000000000000000"},
        {9007199254740991, "9007199254740991", "9007199254740991", "9007199254740991"},  // 2^53 - 1
        {9007199254740992, "9007199254740992", "9007199254740992", "9007199254740992"},  // 2^53: shortest
        {1234567.5, "1234567.5", "1234567.5", "1234567.5"},
        {2737654.57, "2737654.57", "2737654.57", "2737654.57"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
        {0.0001, "1e-04", "1e-04", "0.0001"},
        {0.00012, "0.00012", "0.00012", "0.00012"},
        {1e-5, "1e-05", "1e-05", "0.00001"},
        {1e-6, "1e-06", "1e-06", "0.000001"},
        {1e-7, "1e-07", "1e-07", "1e-7"},
        {-1.5e-7, "-1.5e-07", "-1.5e-07", "-1.5e-7"},
        {1e20, "1e+20", "1e+20", "100000000000000000000"},
        {1e21, "1e+21", "1e+21", "1e+21"},
        {1.5e300, "1.5e+300", "1.5e+300", "1.5e+300"},
        {5e-324, "5e-324", "5e-324", "5e-324"},
    };
    for (const Case& c : cases) {
        // The shortest text labels all three checks, since it identifies the table row that
        // failed.
        EXPECT_EQ(numberText(c.x, NumberForm::Shortest), c.shortest) << c.shortest;
        EXPECT_EQ(numberText(c.x, NumberForm::WholeOrShortest), c.wholeOrShortest) << c.shortest;
        EXPECT_EQ(numberText(c.x, NumberForm::Web), c.web) << c.shortest;
    }
}

TEST(JsonWriting, NonFiniteNumbersFailOrBecomeNull) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        std::string out;
        Writer failing(out, {.numbers = NumberForm::Web});
        failing.beginArray();
        // The bad number is recorded as a failure but still takes its place in the array as null,
        // so the comma and bracket that follow remain correct.
        failing.number(bad);
        failing.number(1);
        failing.endArray();
        EXPECT_EQ(out, "[null,1]");  // still well-formed
        // The failure outlasts the valid number and the closing bracket written after it. A caller
        // has to check status(), because the text alone looks complete.
        EXPECT_FALSE(failing.status().ok());

        out.clear();
        // With nonFiniteAsNull the text is the same null, but the status stays ok.
        Writer lenient(out, {.nonFiniteAsNull = true});
        lenient.number(bad);
        EXPECT_EQ(out, "null");
        EXPECT_TRUE(lenient.status().ok());
    }
    std::string out;
    Writer writer(out);
    writer.number(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(writer.status().error().message(), "JSON cannot hold the number NaN");
}

TEST(JsonWriting, LayoutsAndSortedMembers) {
    // The empty object and array are there for the layouts: they stay {} and [] even in Pretty,
    // with no line break inside.
    const std::string_view text = R"({"b": [1, {}, []], "a": {"z": null, "y": true}, "c": "x"})";
    EXPECT_EQ(rewrite(text), R"({"b":[1,{},[]],"a":{"z":null,"y":true},"c":"x"})");
    EXPECT_EQ(rewrite(text, {.layout = Layout::Spaced}), R"({"b": [1, {}, []], "a": {"z": null, "y": true}, "c": "x"})");
    EXPECT_EQ(rewrite(text, {.layout = Layout::Pretty}),
              "{\n  \"b\": [\n    1,\n    {},\n    []\n  ],\n  \"a\": {\n    \"z\": null,\n    \"y\": true\n  },\n"
              "  \"c\": \"x\"\n}");
    // Sorted at every depth, in any layout; nested texts move whole.
    EXPECT_EQ(rewrite(text, {.sortMembers = true}), R"({"a":{"y":true,"z":null},"b":[1,{},[]],"c":"x"})");
    EXPECT_EQ(rewrite(text, {.layout = Layout::Pretty, .sortMembers = true}),
              "{\n  \"a\": {\n    \"y\": true,\n    \"z\": null\n  },\n  \"b\": [\n    1,\n    {},\n    []\n  ],\n"
              "  \"c\": \"x\"\n}");
    // Sorting applies to members within their own object; the elements of the array keep their
    // order.
    EXPECT_EQ(rewrite(R"([{"b": 1, "a": 2}, {"d": 3, "c": 4}])", {.layout = Layout::Spaced, .sortMembers = true}),
              R"([{"a": 2, "b": 1}, {"c": 4, "d": 3}])");
    // Byte order: upper case before lower case, UTF-8 after ASCII; repeated
    // names (which only a streaming caller can write) keep their order.
    std::string out;
    // The smallest name may come last, as "a" does here, so the final order is not known until
    // endObject; the text is compared after that call.
    Writer writer(out, {.sortMembers = true});
    writer.beginObject();
    // The first element fixes the pair type, and the braced ones convert to it. By bytes, B (0x42)
    // precedes a (0x61), and é (C3 A9) follows both; the two b members must come out as 2, then 4.
    for (auto [name, value] : {std::pair{"\xC3\xA9", 1}, {"b", 2}, {"B", 3}, {"b", 4}, {"a", 5}}) {
        writer.key(name);
        writer.integer(value);
    }
    writer.endObject();
    EXPECT_EQ(out, "{\"B\":3,\"a\":5,\"b\":2,\"b\":4,\"\xC3\xA9\":1}");
}

TEST(JsonReading, ErrorsCarryTheByteOffset) {
    struct Case {
        std::string_view text, error;
    } cases[] = {
        {"", "unexpected end of text at byte 0"},
        {"  ", "unexpected end of text at byte 2"},
        {"[1, x]", "invalid value at byte 4"},
        {"[1,]", "invalid value at byte 3"},
        {"[1 2]", "expected ',' or ']' at byte 3"},
        {R"({"a" 1})", "expected ':' at byte 5"},
        {R"({"a": 1,})", "expected a string at byte 8"},
        {"{a: 1}", "expected a string at byte 1"},
        {R"({"a": 1] )", "expected ',' or '}' at byte 7"},
        {"01", "unexpected text after the end at byte 1"},
        {"1.", "malformed number at byte 2"},
        {"1e+", "malformed number at byte 3"},
        {"-", "expected a number at byte 0"},
        {"tru", "expected true or false at byte 0"},
        {"nul", "invalid value at byte 0"},
        {"\"open", "unterminated string at byte 5"},
        {"\"tab\there\"", "control character in string at byte 4"},
        {R"("\x")", "invalid escape in string at byte 3"},
        {R"("\u12G4")", R"(invalid \u escape at byte 3)"},
        {R"("\u12)", R"(truncated \u escape at byte 3)"},
        {"[] []", "unexpected text after the end at byte 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(rewrite(c.text), "invalid JSON: " + std::string(c.error)) << c.text;

    // Each user words its own message around the offset.
    ReadOptions mine{.errorText = [](std::string_view what, size_t offset) {
        // The callback gets the bare reason and the offset, and what it returns is the entire
        // message: the usual "invalid JSON: " prefix is not added.
        return "bad file (" + std::string(what) + ") at " + std::to_string(offset);
    }};
    EXPECT_EQ(rewrite("[1, x]", {}, mine), "bad file (invalid value) at 4");
}

TEST(JsonReading, DepthLimitCoversReadingAndSkipping) {
    // Arrays and objects count alike. The first text opens array, object, array, which is exactly
    // three; the second opens a fourth level at byte 8 and is refused there.
    const ReadOptions three{.maxDepth = 3};
    EXPECT_EQ(rewrite(R"([{"a": []}])", {}, three), R"([{"a":[]}])");
    EXPECT_EQ(rewrite(R"([{"a": [[]]}])", {}, three), "invalid JSON: nesting too deep at byte 8");

    Reader reader(R"({"skip": [[[1]]], "next": 2})", three);
    std::string key;
    ASSERT_TRUE(reader.beginObject().ok());
    ASSERT_TRUE(reader.nextMember(key).value());
    // skipValue counts the levels already open. The object is level one and the brackets at bytes
    // 9 and 10 are two and three, so the one at byte 11 goes over the limit.
    EXPECT_EQ(reader.skipValue().error().message(), "invalid JSON: nesting too deep at byte 11");

    // A flood of brackets is refused at the limit, never a stack overflow.
    const std::string flood(1'000'000, '[');
    // The default limit is 1000 levels: brackets at bytes 0 to 999 are accepted and the one at
    // byte 1000 is refused.
    EXPECT_EQ(rewrite(flood), "invalid JSON: nesting too deep at byte 1000");
    // This limit lies above the flood's depth, so skipValue must get through a million open
    // brackets without exhausting the call stack and then report the end of the text.
    Reader deep(flood, {.maxDepth = 2'000'000});
    EXPECT_EQ(deep.skipValue().error().message(), "invalid JSON: unexpected end of text at byte 1000000");
}

TEST(JsonReading, StringBytesAndSurrogates) {
    // Reads a single string and gives its bytes or the error text. finish() is not called, so
    // anything after the closing quote would go unnoticed.
    auto text = [](std::string_view json, const ReadOptions& options) {
        Reader reader(json, options);
        std::string out;
        Status read = reader.string(out);
        return read.ok() ? out : read.error().message();
    };
    // The table below holds references to these options, so they need to be named objects that
    // outlive it. By default raw invalid bytes are kept, while an unpaired surrogate escape
    // becomes U+FFFD.
    const ReadOptions keep{}, replace{.replaceInvalidUtf8 = true};
    const ReadOptions refuse{.loneSurrogates = LoneSurrogates::Refuse};
    const ReadOptions rawBytes{.loneSurrogates = LoneSurrogates::RawBytes};
    struct Case {
        std::string_view json;
        const ReadOptions& options;
        std::string_view bytes;
    } cases[] = {
        {R"("\"\\\/\b\f\n\r\t")", keep, "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC\ud83d\ude00")", keep, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\"\xC3\xA9 \xFF \xC3\"", keep, "\xC3\xA9 \xFF \xC3"},
        {"\"\xC3\xA9 \xFF \xC3\"", replace, "\xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBD"},
        {"\"\xED\xA0\x80\"", replace, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
        {R"("\ud800x")", keep, "\xEF\xBF\xBDx"},
        {R"("\ud800\u0041")", keep, "\xEF\xBF\xBD" "A"},  // the next escape stands on its own
        {R"("\udc81")", keep, "\xEF\xBF\xBD"},
        {R"("\udc81")", refuse, "invalid JSON: unpaired surrogate in string at byte 7"},
        {R"("\udc81\uDCff")", rawBytes, "\x81\xFF"},
        {R"("\udc7f")", rawBytes, "invalid JSON: unpaired surrogate in string at byte 7"},
        {R"("\ud800\udc81")", rawBytes, "\xF0\x90\x82\x81"},  // a pair stays a pair
        {R"("\ud800")", rawBytes, "invalid JSON: unpaired surrogate in string at byte 7"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.json, c.options), c.bytes) << c.json;

    // Every byte string survives the bytecode escaping and back.
    std::string all;
    for (int c = 0; c < 256; ++c) all += char(c);
    all += "\xC3\xA9\xF0\x9F\x98\x80\xE0\x80\x80";
    EXPECT_EQ(text(quoted(all, Escaping::Bytecode), rawBytes), all);

    // A byte-order mark is skipped only when asked for.
    EXPECT_EQ(rewrite("\xEF\xBB\xBF[1]", {}, {.skipBom = true}), "[1]");
    EXPECT_EQ(rewrite("\xEF\xBB\xBF[1]"), "invalid JSON: invalid value at byte 0");
}

TEST(JsonReading, PullReaderWalksAndSkips) {
    Reader reader(R"( {"n": -1.5e2, "big": 1e400, "list": [true, null, "s"], "other": {"x": [1, {"y": 2}]}} )");
    std::string key;
    ASSERT_TRUE(reader.beginObject().ok());
    ASSERT_TRUE(reader.nextMember(key).value());
    EXPECT_EQ(key, "n");
    // peek leaves the value in place; number() then reads the same one.
    EXPECT_EQ(reader.peek(), Token::Number);
    EXPECT_EQ(reader.number().value(), -150);
    ASSERT_TRUE(reader.nextMember(key).value());
    // numberText gives the number as it was written, which preserves a value too large for a
    // double.
    EXPECT_EQ(reader.numberText().value(), "1e400");
    ASSERT_TRUE(reader.nextMember(key).value());
    EXPECT_EQ(key, "list");
    // Asking for the wrong type fails without consuming anything, so beginArray can still open the
    // same value. Byte 37 is its bracket.
    EXPECT_EQ(reader.string(key).error().message(), "invalid JSON: expected a string at byte 37");
    ASSERT_TRUE(reader.beginArray().ok());
    ASSERT_TRUE(reader.nextElement().value());
    EXPECT_TRUE(reader.boolean().value());
    ASSERT_TRUE(reader.nextElement().value());
    EXPECT_TRUE(reader.null());
    ASSERT_TRUE(reader.nextElement().value());
    EXPECT_TRUE(reader.skipValue().ok());
    // False is a successful answer meaning the array has ended. It also moves past the closing
    // bracket, so the outer object can continue with nextMember.
    EXPECT_FALSE(reader.nextElement().value());
    ASSERT_TRUE(reader.nextMember(key).value());
    // The nested object, with its own array and inner object, is passed in one call; the next
    // nextMember answers for the outer object.
    EXPECT_TRUE(reader.skipValue().ok());
    EXPECT_FALSE(reader.nextMember(key).value());
    EXPECT_EQ(reader.peek(), Token::End);
    EXPECT_TRUE(reader.finish().ok());

    // Beyond the double range: the infinity or zero it rounds to.
    EXPECT_EQ(Reader("1e400").number().value(), std::numeric_limits<double>::infinity());
    // -0.0 compares equal to 0.0, so this check accepts either sign of zero.
    EXPECT_EQ(Reader("-1e-400").number().value(), 0.0);
}

TEST(JsonTree, RepeatedNamesAndLookup) {
    // A repeated name keeps its first place and takes its last value, in
    // small objects and in ones large enough to be indexed.
    EXPECT_EQ(rewrite(R"({"x": 1, "y": 2, "x": 3})"), R"({"x":3,"y":2})");
    std::string large = "{";
    // The names repeat after 25: k0 to k14 occur twice and k15 to k24 once. k3 is written with 3
    // and then 28, so it stays at index 3 with 28, while k20 keeps 20.
    for (int i = 0; i < 40; ++i) large += "\"k" + std::to_string(i % 25) + "\": " + std::to_string(i) + ",";
    // The comma after the last member is overwritten by the closing brace.
    large.back() = '}';
    Result<Value> document = parse(large);
    ASSERT_TRUE(document.ok());
    ASSERT_EQ(document->asObject().size(), 25u);
    EXPECT_EQ(document->asObject()[3].name, "k3");
    EXPECT_EQ(document->asObject()[3].value.asNumber(), 28);
    EXPECT_EQ(document->asObject()[20].value.asNumber(), 20);

    // An exact name wins over one that differs in case: "name" finds 2 although "Name" comes
    // first. With no exact match, case is ignored, beyond ASCII too, so "NAME" finds 1 and "ção"
    // finds "ÇÃO". A mere prefix such as "nam" does not match.
    Value object = parse(R"({"Name": 1, "name": 2, "ÇÃO": 3, "list": [1]})").value();
    struct Case {
        std::string_view name;
        double found;  // -1: none
    } cases[] = {{"name", 2}, {"Name", 1}, {"NAME", 1}, {"ção", 3}, {"nam", -1}, {"", -1}};
    for (const Case& c : cases) {
        const Value* found = object.find(c.name);
        EXPECT_EQ(found ? found->asNumber() : -1, c.found) << c.name;
    }
    EXPECT_EQ(object.find("list")->find("x"), nullptr);  // not an object

    Value built = Value::object();
    built.set("b", 1);
    built.set("a", Value::array());
    // find ignores case here as well and gives access to the stored array itself, so the push
    // changes the tree.
    built.find("A")->asArray().push_back("x");
    // Setting an existing name replaces its value, even with one of another type, and adds no
    // second member.
    built.set("b", nullptr);
    std::string out;
    ASSERT_TRUE(write(built, out, {.sortMembers = true}).ok());
    EXPECT_EQ(out, R"({"a":["x"],"b":null})");
}

// A bound on an object's member names counts a repeated name once, at any
// depth, and refuses the text rather than drop a member.
TEST(JsonTree, MemberLimit) {
    // The count belongs to one object at a time: two objects of two members pass, and the repeated
    // "a" is not a third name. In the second failing text the outer object has one member; the
    // inner one exceeds the limit.
    const ReadOptions two{.maxMembers = 2};
    EXPECT_TRUE(parse(R"({"a": 1, "b": 2, "a": 3})", two).ok());
    EXPECT_TRUE(parse(R"([{"a": 1, "b": 2}, {"c": 3, "d": 4}])", two).ok());
    for (const char* text : {R"({"a": 1, "b": 2, "c": 3})", R"({"a": {"x": 1, "y": 2, "z": 3}})"}) {
        Result<Value> document = parse(text, two);
        ASSERT_FALSE(document.ok()) << text;
        EXPECT_NE(document.error().message().find("too many members"), std::string::npos) << document.error().message();
    }
}

}  // namespace
}  // namespace morlac::support::json
