// Code pages, Base64 and UTF-16 built-ins, and the table entries of the
// byte-text families (code pages, matching, compression, conversions).
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "natives_helpers.h"

namespace morlac::vm::testing {
namespace {

using runtime::Value;

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += char(b);
    return s;
}

// The text of a string result; "<Nil>" for Nil, "<error: ...>" for a failure.
std::string call(std::string_view name, std::vector<Value> args) {
    auto vm = emptyVM();
    auto r = callBuiltin(*vm, name, std::move(args));
    if (!r.ok()) return "<error: " + r.error().message() + ">";
    if (r.value().isNil()) return "<Nil>";
    return r.value().string();
}

TEST(ByteTextTable, EveryNameOfTheFamiliesIsRegistered) {
    const char* names[] = {
        // code pages and encodings
        "ANSITOOEM", "OEMTOANSI", "ENCODE64", "DECODE64", "ENCODEUTF8", "DECODEUTF8", "ENCODEUTF16",
        "DECODEUTF16", "STRICONV",
        // matching, tokens and memo lines
        "DESCEND", "GETDTOVAL", "MATCH", "MATHC", "PAD", "STRTOKARR2", "MLCOUNT",
        // compression and bit strings
        "COMPRESS", "UNCOMPRESS", "GZSTRCOMP", "GZSTRDECOMP", "BITON", "LOOK4BIT", "NOTBIT", "STUFFBIT",
        "UNSTUFF",
        // binary and type conversions
        "BIN2D", "BIN2F", "BIN2I", "BIN2L", "BIN2STR", "BIN2W", "BMPTOJPG", "COLORTORGB", "D2BIN", "DBL2DT",
        "DT2DBL", "F2BIN", "GETDTODATE", "I2BIN", "L2BIN", "W2BIN"};
    for (const char* name : names) EXPECT_NE(nativeTable().find(name), nullptr) << name;
}

// Arguments of every kind, in any number, give a result or a clean error:
// no crash, no hang, no runaway allocation.
TEST(ByteTextTable, AnyArgumentsAnswerOrFailCleanly) {
    const char* names[] = {
        "ANSITOOEM", "OEMTOANSI", "ENCODE64", "DECODE64", "ENCODEUTF8", "DECODEUTF8", "ENCODEUTF16",
        "DECODEUTF16", "STRICONV", "DESCEND", "GETDTOVAL", "MATCH", "MATHC", "PAD", "STRTOKARR2", "MLCOUNT",
        "COMPRESS", "UNCOMPRESS", "GZSTRCOMP", "GZSTRDECOMP", "BITON", "LOOK4BIT", "NOTBIT", "STUFFBIT",
        "UNSTUFF", "BIN2D", "BIN2F", "BIN2I", "BIN2L", "BIN2STR", "BIN2W", "COLORTORGB", "D2BIN", "DBL2DT",
        "DT2DBL", "F2BIN", "GETDTODATE", "I2BIN", "L2BIN", "W2BIN"};
    const std::vector<Value> kinds = {
        Value(), Value::absent(), num(0), num(-1), num(3), num(1e6), num(-1e300), num(1e300), num(std::nan("")),
        num(INFINITY), Value::logical(true), str(""), str("a,b"), str("\t*?"), str(bytes({0xFF, 0x00, 0xC3})),
        str("utf-8"), str("20240131 7:05"), str("12/31/24"), runtime::newArray({num(1)}),
        Value::date(runtime::Date::fromCivilUTC(2024, 1, 31))};
    std::mt19937 rng(3);
    auto vm = emptyVM();
    for (const char* name : names) {
        for (int n = 0; n < 800; ++n) {
            std::vector<Value> args(rng() % 5);
            for (Value& a : args) a = kinds[rng() % kinds.size()];
            auto r = callBuiltin(*vm, name, args);
            if (r.ok()) {
                EXPECT_FALSE(r.value().isAbsent()) << name;
            }
        }
    }
}

// The fixed tables of code pages 437 and 850 agree with the ICU converters of
// the same pages for every byte of the upper half (ICU's tables move a few
// control characters in the lower half, which here is plain ASCII). One byte
// differs on purpose: 437's E6 is the micro sign of the published table, where
// ICU's IBM table has the Greek small mu.
TEST(CodePages, FixedTablesAgreeWithIcuForTheUpperHalf) {
    for (const char* page : {"cp437", "cp850", "latin1"}) {
        UErrorCode status;
        for (int b = 0x80; b < 0x100; ++b) {
            const char in = char(b);
            char out[8];
            status = U_ZERO_ERROR;
            const int32_t n = ucnv_convert("UTF-8", page, out, sizeof out, &in, 1, &status);
            ASSERT_TRUE(U_SUCCESS(status));
            if (std::string_view(page) == "cp437" && b == 0xE6) {
                EXPECT_EQ(call("ENCODEUTF8", {str(std::string(1, in)), str(page)}), "\xC2\xB5");
                continue;
            }
            EXPECT_EQ(call("ENCODEUTF8", {str(std::string(1, in)), str(page)}), std::string(out, size_t(n)))
                << page << " byte " << b;
        }
    }
}

// Every byte of a fixed page decodes and encodes back to itself, except the
// five bytes Windows-1252 leaves undefined (U+FFFD, which nothing encodes
// to: it is written as "?").
TEST(CodePages, EveryDefinedByteRoundTrips) {
    for (const char* page : {"oem", "cp850", "ansi", "iso-8859-1"}) {
        for (int b = 0; b < 0x100; ++b) {
            const std::string one(1, char(b));
            const std::string utf8 = call("ENCODEUTF8", {str(one), str(page)});
            const bool undefined = std::string_view(page) == "ansi" &&
                                   (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D);
            if (undefined) {
                EXPECT_EQ(utf8, "\xEF\xBF\xBD") << page << " " << b;
                EXPECT_EQ(call("DECODEUTF8", {str(utf8), str(page)}), "?");
            } else {
                EXPECT_EQ(call("DECODEUTF8", {str(utf8), str(page)}), one) << page << " " << b;
            }
        }
    }
}

TEST(CodePages, NamesResolveAsTheTableSays) {
    const std::string e9 = bytes({0xE9});
    struct Case {
        const char* name;
        std::string want;  // ENCODEUTF8 of byte E9, or "<Nil>"
    };
    const Case cases[] = {
        {"CP1252", "\xC3\xA9"},      {"Win1252", "\xC3\xA9"},     {"ANSI", "\xC3\xA9"},
        {"windows-1252", "\xC3\xA9"}, {"Latin-1", "\xC3\xA9"},    {"ISO8859-1", "\xC3\xA9"},
        {"OEM", "\xCE\x98"},         {"IBM437", "\xCE\x98"},      {"ibm850", "\xC3\x9A"},
        // Registry names: case and surrounding blanks ignored.
        {" windows-1250 ", "\xC3\xA9"}, {"ISO-8859-15", "\xC3\xA9"}, {"koi8-r", "\xD0\x98"},
        // Not names: "utf8" (no registry name), loose spellings ICU would accept.
        {"utf8", "<Nil>"}, {"utf_8", "<Nil>"}, {"cp 1252", "<Nil>"}, {"", "<Nil>"}, {"Nil", "<Nil>"},
    };
    for (const Case& c : cases) EXPECT_EQ(call("ENCODEUTF8", {str(e9), str(c.name)}), c.want) << c.name;
    // A name with a zero byte inside is no registry name.
    EXPECT_EQ(call("ENCODEUTF8", {str(e9), str(std::string("koi8-r\0", 7))}), "<Nil>");
}

// No conversion answers Nil: a character the target page has no byte for
// is written as "?", a byte that starts no UTF-8 sequence is kept, and the
// rest of the text is converted; never the UTF-8 text passed off as page
// bytes.
TEST(CodePages, CharactersWithoutAByteBecomeQuestionMarks) {
    struct Case {
        const char* builtin;
        std::vector<Value> args;
        std::string want;
    };
    const std::string euro = "\xE2\x82\xAC";
    const Case cases[] = {
        {"ANSITOOEM", {str(bytes({'a', 0x80}))}, "a?"},
        {"ANSITOOEM", {str(bytes({0x81}))}, "?"},
        {"ANSITOOEM", {str(bytes({'a', 0xE9}))}, bytes({'a', 0x82})},
        {"OEMTOANSI", {str(bytes({0xB3}))}, "?"},
        {"OEMTOANSI", {str(bytes({0x82, 'z'}))}, bytes({0xE9, 'z'})},
        // A UTF-8 text read as code page 850: its lead bytes are box
        // corners, which Windows-1252 lacks; the rest converts.
        {"OEMTOANSI", {str("Aten\xC3\xA7\xC3\xA3o")}, "Aten?" + bytes({0xBA}) + "?" + bytes({0xFA}) + "o"},
        {"DECODEUTF8", {str(bytes({0xE9}))}, bytes({0xE9})},  // not UTF-8: kept
        {"DECODEUTF8", {str(euro), str("latin1")}, "?"},
        {"DECODEUTF8", {str("\xE0\xB8\x81"), str("Shift_JIS")}, "?"},
        {"DECODEUTF8", {str(bytes({0xE9})), str("KOI8-R")}, bytes({0xE9})},
        // Runs of UTF-8 through a registry page, the byte between kept.
        {"DECODEUTF8", {str("a" + bytes({0xE9}) + euro + "\xE0\xB8\x81"), str("windows-1250")},
         "a" + bytes({0xE9, 0x80}) + "?"},
        {"DECODEUTF8", {str(euro)}, bytes({0x80})},
        {"STRICONV", {str(bytes({0x80})), str("cp1252"), str("cp850")}, "?"},
        {"STRICONV", {str(bytes({0xE9})), str("utf8"), str("latin1")}, bytes({0xE9})},
        {"STRICONV", {str(bytes({0xE9})), str("latin1"), str("utf8")}, "\xC3\xA9"},
        {"STRICONV", {str(bytes({0xE9})), str("utf8"), str("utf8")}, bytes({0xE9})},
        {"STRICONV", {str(bytes({0xE9})), str("UTF-8"), str("utf8")}, "\xEF\xBF\xBD"},
        {"STRICONV", {str(""), str("cp1252"), str("cp850")}, ""},
        {"STRICONV", {str(""), str("cp1252"), str("bogus")}, "<Nil>"},  // an unknown page, not a failed encoding
        {"DECODEUTF16", {str(bytes({0xFE, 0xFF, 0x00, 0x41}))}, "?A"},
        {"DECODEUTF16", {str(bytes({0x00, 0x41, 0x00}))}, "A?"},
        {"DECODEUTF16", {str(bytes({0xD8, 0x00, 0x00, 0x41}))}, "?A"},  // unpaired surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.builtin, c.args), c.want) << c.builtin;
}

TEST(Utf16, ByteOrderSurrogatesAndInput) {
    struct Case {
        std::string in;
        std::vector<Value> format;
        std::string want;
    };
    const Case cases[] = {
        {"A", {}, bytes({0x00, 'A'})},
        {"A", {num(2)}, bytes({'A', 0x00})},
        {"A", {num(2.9)}, bytes({'A', 0x00})},
        {"A", {num(1)}, bytes({0x00, 'A'})},
        {"A", {str("2")}, bytes({'A', 0x00})},
        {"\xC3\xA9", {}, bytes({0x00, 0xE9})},                // UTF-8 read as UTF-8
        {bytes({0xE9, 'a'}), {}, bytes({0x00, 0xE9, 0x00, 'a'})},  // otherwise as Windows-1252
        {bytes({0x80}), {num(2)}, bytes({0xAC, 0x20})},
        {"\xF0\x9F\x98\x80", {}, bytes({0xD8, 0x3D, 0xDE, 0x00})},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        std::vector<Value> args{str(c.in)};
        args.insert(args.end(), c.format.begin(), c.format.end());
        const std::string encoded = call("ENCODEUTF16", args);
        EXPECT_EQ(encoded, c.want) << c.in;
    }
    // Back again, for the characters Windows-1252 can write.
    EXPECT_EQ(call("DECODEUTF16", {str(bytes({0x00, 0xE9, 0x20, 0xAC}))}), bytes({0xE9, 0x80}));
    EXPECT_EQ(call("DECODEUTF16", {str(bytes({0xE9, 0x00})), num(2)}), bytes({0xE9}));
    EXPECT_EQ(call("DECODEUTF16", {str(bytes({0x00, 0x00}))}), std::string(1, '\0'));
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
    std::mt19937 rng(7);
    for (size_t len = 0; len < 64; ++len) {
        std::string data(len, '\0');
        for (char& c : data) c = char(rng());
        const std::string encoded = call("ENCODE64", {str(data)});
        EXPECT_EQ(encoded.size(), (len + 2) / 3 * 4);
        EXPECT_EQ(call("DECODE64", {str(encoded)}), data);
        // Line breaks anywhere are skipped.
        std::string wrapped;
        for (size_t i = 0; i < encoded.size(); ++i) wrapped += (i % 3 == 1 ? "\r\n" : "") + std::string(1, encoded[i]);
        EXPECT_EQ(call("DECODE64", {str(wrapped)}), data);
    }
}

TEST(Base64, PaddingAndRefusals) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"TWE=", "Ma"}, {"TWE", "Ma"}, {"TWF", "Ma"}, {"TQ==", "M"}, {"TQ", "M"}, {"TR==", "M"},
        {"", ""}, {"\r\n", ""},
        {"T*==", "<Nil>"}, {"TQ=", "<Nil>"}, {"T", "<Nil>"}, {"TWE=TWE=", "<Nil>"}, {"=TWE", "<Nil>"},
        {"TW E=", "<Nil>"}, {"TQ===", "<Nil>"}, {"T===", "<Nil>"},
    };
    for (const Case& c : cases) EXPECT_EQ(call("DECODE64", {str(c.in)}), c.want) << c.in;
    EXPECT_EQ(call("DECODE64", {str("TWFu"), str("")}), "Man");
}

// The file variants end the run: ordinary errors, not catchable ones.
TEST(Base64, FileVariantsAreOrdinaryErrors) {
    const std::string encodeError = "Encode64: variante de arquivo (cFilePath) não suportada nesta VM";
    const std::string decodeError = "Decode64: variante de arquivo (cFilePath) não suportada nesta VM";
    struct Case {
        const char* builtin;
        std::vector<Value> args;
        std::string error;  // empty: succeeds
    };
    const Case cases[] = {
        {"ENCODE64", {str(""), str("C:\\a.txt")}, encodeError},
        {"ENCODE64", {Value(), str("x")}, encodeError},
        {"ENCODE64", {Value(), Value()}, encodeError},
        {"ENCODE64", {Value::absent(), num(1)}, encodeError},
        {"ENCODE64", {str(""), str("")}, ""},
        {"ENCODE64", {str("abc"), str("C:\\a.txt")}, ""},
        {"DECODE64", {str("TWFu"), Value()}, decodeError},
        {"DECODE64", {str(""), str("x")}, decodeError},
        {"DECODE64", {str("TWFu"), num(0)}, decodeError},
    };
    auto vm = emptyVM();
    for (const Case& c : cases) {
        auto r = callBuiltin(*vm, c.builtin, c.args);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.builtin;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.builtin;
        EXPECT_EQ(r.error().message(), c.error);
        EXPECT_FALSE(isLanguageError(r.error()));
    }
}

// Converters are cached per VM; names of every kind interleave safely and the
// cache, once full, starts over without changing any answer.
TEST(CodePages, ManyNamesThroughOneVM) {
    auto vm = emptyVM();
    const std::string e9 = bytes({0xE9});
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 100; ++i) {
            const std::string bogus = "no-such-" + std::to_string(i);
            auto r = callBuiltin(*vm, "STRICONV", {str(e9), str(i % 2 ? "ISO-8859-15" : "windows-1250"), str(bogus)});
            ASSERT_TRUE(r.ok());
            EXPECT_TRUE(r.value().isNil());
            auto ok = callBuiltin(*vm, "STRICONV", {str(e9), str("ISO-8859-15"), str("windows-1250")});
            ASSERT_TRUE(ok.ok());
            EXPECT_EQ(ok.value().string(), e9);
        }
    }
}

}  // namespace
}  // namespace morlac::vm::testing
