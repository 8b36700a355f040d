// The byte-level BPE tokenizer (byte alphabet, the pretokenizer's rules on
// a table of texts, merging by rank, encode/decode round trips, the
// metadata it is read from) and sampling with a fixed seed.
#include "ml/tokenizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "gguf_builder.h"
#include "ml/llama.h"
#include "ml/sampling.h"
#include "support/utf8.h"

namespace morlac::ml::testing {
namespace {

using namespace morlac::ml::llm;
using Pieces = std::vector<std::string>;

// The alphabet gives each byte a character of its own, so that byte strings can be handled as
// text. Bytes such as 'a' and 255 keep their own code point; the others are moved, in byte order,
// to code points from U+0100 up.
TEST(Tokenizer, ByteAlphabet) {
    ByteUnicodeTable t = buildByteUnicodeTable();
    EXPECT_EQ(t.byteToRune[' '], U'\u0120');
    EXPECT_EQ(t.byteToRune['\n'], U'\u010A');
    EXPECT_EQ(t.byteToRune[0], U'\u0100');
    // The moved bytes are 0 to 32, 127 to 160 and 173. Byte 173 is the last of them, with 33 + 34
    // = 67 moved before it, so it lands on 256 + 67 = 323, which is U+0143.
    EXPECT_EQ(t.byteToRune[173], U'\u0143');
    EXPECT_EQ(t.byteToRune['a'], U'a');
    EXPECT_EQ(t.byteToRune[255], U'\u00FF');
    // With 256 entries and each byte mapping back to itself, no two bytes can share a character;
    // decoding depends on that.
    EXPECT_EQ(t.runeToByte.size(), 256u);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(t.runeToByte.at(t.byteToRune[size_t(b)]), b);
}

// Splitting loses nothing: in each case the pieces joined together give the text again. A single
// blank sticks to the word, number or punctuation after it, so two blanks before x split into " "
// and " x". Tabs, newlines and no-break spaces do not attach that way, and white space at the end
// of the text stays in one piece.
TEST(Tokenizer, PretokenizerRules) {
    const std::pair<std::string, Pieces> cases[] = {
        {"Hello world!", {"Hello", " world", "!"}},
        {"it's", {"it", "'s"}},
        {"I'm here", {"I", "'m", " here"}},
        {"don't stop", {"don", "'t", " stop"}},
        {"'sun", {"'s", "un"}},
        {"we'll've they're i'd", {"we", "'ll", "'ve", " they", "'re", " i", "'d"}},
        {"IT'S", {"IT", "'", "S"}},  // contractions are case-sensitive
        {"  x", {" ", " x"}},
        {"x  ", {"x", "  "}},
        {"a\n\nb", {"a", "\n", "\n", "b"}},
        {"12345 678", {"12345", " 678"}},
        {"3.14", {"3", ".", "14"}},
        {"x, y", {"x", ",", " y"}},
        {" !!", {" !!"}},
        {"naïve café", {"naïve", " café"}},
        {"x²¼ Ⅻ", {"x", "²¼", " Ⅻ"}},  // other numbers and letter numbers are numbers
        {"日本語 テキスト", {"日本語", " テキスト"}},
        {"a\tb", {"a", "\t", "b"}},
        {"a\u00A0b", {"a", "\u00A0", "b"}},  // no-break space is white space, not a blank
        {"end \t ", {"end", " \t "}},
        {"!?\t", {"!?", "\t"}},
        {"a\xff\xfe b", {"a", "\xff\xfe", " b"}},  // stray bytes are kept as they are
        {"", {}},
    };
    for (const auto& [text, pieces] : cases) EXPECT_EQ(pretokenize(text), pieces) << text;
}

// The GPT-2 symbol text of a string's bytes.
std::string symbols(std::string_view text) {
    ByteUnicodeTable t = buildByteUnicodeTable();
    std::string out;
    // Iterating as unsigned char matters: with a signed char, bytes from 128 up would turn
    // negative and index outside the table.
    for (unsigned char b : text) support::appendUtf8(out, t.byteToRune[b]);
    return out;
}

// Builds a vocabulary in which the token id of each single byte is the byte's value, and the extra
// tokens follow from id 256. Since every byte has a token, encode has nothing to drop as long as
// the result of each merge is listed in extra.
Tokenizer byteTokenizer(const std::vector<std::string>& merges, std::vector<std::string> extra = {}) {
    std::vector<std::string> tokens;
    ByteUnicodeTable t = buildByteUnicodeTable();
    for (int b = 0; b < 256; ++b) {
        std::string s;
        support::appendUtf8(s, t.byteToRune[size_t(b)]);
        tokens.push_back(s);
    }
    for (std::string& e : extra) tokens.push_back(std::move(e));
    return Tokenizer(std::move(tokens), merges, 0, 0);
}

TEST(Tokenizer, MergesByRank) {
    // A merge's place in the list is its rank, lower first. For h e l l, "h e" gives he l l, then
    // "he l" gives hel l, and no rule joins hel with l. The ids are positions in the token list,
    // so the result encodes as 1, 2.
    Tokenizer tok({"he", "hel", "l"}, {"h e", "he l"});
    EXPECT_EQ(tok.applyBPE({"h", "e", "l", "l"}), (Pieces{"hel", "l"}));
    EXPECT_EQ(tok.encode("hell"), (std::vector<int32_t>{1, 2}));
    // The leftmost of equal ranks first; a merge makes new pairs.
    Tokenizer aaa({}, {"a a", "aa a"});
    EXPECT_EQ(aaa.applyBPE({"a", "a", "a"}), (Pieces{"aaa"}));
    EXPECT_EQ(aaa.applyBPE({"a", "a", "a", "a"}), (Pieces{"aa", "aa"}));  // "a a" outranks "aa a"
    Tokenizer low({}, {"b c", "a b"});
    // Rank wins over position: "b c" is listed first, so it merges before the pair "a b" to its
    // left, and then no rule fits a with bc.
    EXPECT_EQ(low.applyBPE({"a", "b", "c"}), (Pieces{"a", "bc"}));
    EXPECT_EQ(low.applyBPE({"x"}), (Pieces{"x"}));
    EXPECT_EQ(symbols(" a"), "\u0120a");
}

TEST(Tokenizer, EncodeDropsUnknownsAndDecodeSkipsBadIds) {
    // The blank of " hi" is spelled U+0120 in both tokens and merges. Two merges build the whole
    // piece, which is then found as id 0.
    Tokenizer tok({"\u0120hi", "x", "€"}, {"\u0120 h", "\u0120h i"});
    EXPECT_EQ(tok.encode(" hi"), (std::vector<int32_t>{0}));
    EXPECT_TRUE(tok.encode("zzz").empty());
    EXPECT_TRUE(tok.encode("").empty());
    // Ids below zero or beyond the vocabulary are skipped without an error, and the valid one
    // between them still decodes.
    EXPECT_EQ(tok.decode({-1, 0, 1000000000}), " hi");
    EXPECT_EQ(tok.decode({2}), "€");  // outside the byte alphabet: its own bytes
    EXPECT_EQ(tok.decode({}), "");
}

TEST(Tokenizer, RoundTrips) {
    // The extra tokens are the results of the five merges, in the same order, so each merged
    // symbol has an id from 256 to 260.
    Tokenizer tok = byteTokenizer({"\u0120 t", "h e", "\u0120t he", "i n", "\u0120 a"},
                                  {"\u0120t", "he", "\u0120the", "in", "\u0120a"});
    // The text with the NUL byte is given its length, 20, because a plain C string would end at
    // the NUL. It also holds a stray 0xFF, so the round trip is checked for bytes that are not
    // valid UTF-8.
    const std::string texts[] = {
        "the cat in the hat",
        "It's 2024, and naïve cafés cost €3.50!",
        "tabs\tand\nnew lines  \n",
        "日本語のテキスト ² ¼",
        std::string("nul\0byte and \xff stray", 20),
        "   leading and trailing   ",
    };
    for (const std::string& text : texts) {
        std::vector<int32_t> ids = tok.encode(text);
        EXPECT_EQ(tok.decode(ids), text);
    }
    std::vector<int32_t> ids = tok.encode("the the");
    EXPECT_EQ(ids.size(), 3u);  // "the" is "t", "he"; " the" one token
}

TEST(Tokenizer, FromFileMetadata) {
    auto build = [](const char* model, bool tokens, bool merges, bool eos) {
        GgufBuilder b;
        // The header announces the number of keys: one for the model plus one for each flag that
        // is set. It has to agree with the keys written below.
        b.header(0, 1 + tokens + merges + eos);
        b.key("tokenizer.ggml.model", 8).str(model);
        if (tokens) b.key("tokenizer.ggml.tokens", 9).u32(8).u64(2).str("a").str("b");
        if (merges) b.key("tokenizer.ggml.merges", 9).u32(8).u64(1).str("a b");
        if (eos) b.key("tokenizer.ggml.eos_token_id", 11).le(int64_t(1));
        return std::move(gguf::File::open(writeTemp("tok.gguf", b.bytes)).value());
    };
    auto ok = Tokenizer::fromFile(*build("gpt2", true, true, true));
    ASSERT_TRUE(ok.ok()) << ok.error().message();
    // The end id comes from the metadata. No key for the start id is written, so bos() is 0, and
    // eos() likewise falls back to 0 when its key is left out.
    EXPECT_EQ(ok->eos(), 1);
    EXPECT_EQ(ok->bos(), 0);
    EXPECT_EQ(Tokenizer::fromFile(*build("gpt2", true, true, false))->eos(), 0);
    EXPECT_EQ(Tokenizer::fromFile(*build("llama", true, true, true)).error().message(),
              "llm: tokenizer.ggml.model=\"llama\" não suportado (só gpt2)");
    EXPECT_EQ(Tokenizer::fromFile(*build("gpt2", false, true, true)).error().message(),
              "llm: tokenizer.ggml.tokens ausente");
    EXPECT_EQ(Tokenizer::fromFile(*build("gpt2", true, false, true)).error().message(),
              "llm: tokenizer.ggml.merges ausente");
}

TEST(Sampling, GreedyAndDrawn) {
    RandomSource rng(1);
    // The arguments after the logits are temperature, top-k and top-p. A temperature of 0 or below
    // picks the largest logit without drawing, and the tie between ids 1 and 2 goes to the lower
    // id. Empty logits give -1.
    EXPECT_EQ(sample({1, 3, 3}, 0, 0, 0, rng), 1);
    EXPECT_EQ(sample({1, 3, 3}, -1, 0, 0, rng), 1);
    EXPECT_EQ(sample({}, 1, 0, 0, rng), -1);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(sample({0.5f}, 1, 0, 0, rng), 0);
        EXPECT_EQ(sample({1, 5, 2, 4}, 1, 1, 0, rng), 1);  // top-k 1 keeps the largest
        // e^9 is about 8103 against three weights of 1, so id 1 alone holds about 0.9996 of the
        // probability and the other ids are cut off.
        EXPECT_EQ(sample({0, 9, 0, 0}, 1, 0, 0.5f, rng), 1);  // top-p: the first already reaches 0.5
    }
    // With a fixed seed the draws repeat, and follow the probabilities.
    std::vector<float> logits{0, std::log(2.0f), std::log(7.0f)};
    // Two sources with one seed must stay in step, so both have to be used by the same sequence of
    // calls.
    RandomSource a(42), b(42);
    std::map<int32_t, int> counts;
    for (int i = 0; i < 10000; ++i) {
        int32_t t = sample(logits, 1, 0, 0, a);
        EXPECT_EQ(t, sample(logits, 1, 0, 0, b));
        ++counts[t];
    }
    // The logits 0, log 2 and log 7 give weights 1, 2 and 7, so 10000 draws should split near
    // 1000, 2000 and 7000. The tolerances are about five standard deviations (30, 40 and 46).
    EXPECT_NEAR(counts[0], 1000, 150);
    EXPECT_NEAR(counts[1], 2000, 200);
    EXPECT_NEAR(counts[2], 7000, 250);
    // A high temperature flattens, a low one sharpens.
    RandomSource c(7);
    int top = 0;
    // Dividing by 0.05 multiplies the logits by 20, so id 1 weighs (2/7)^20 of id 2, about 10^-11,
    // and 1000 draws should all give id 2.
    for (int i = 0; i < 1000; ++i) top += sample(logits, 0.05f, 0, 0, c) == 2;
    EXPECT_EQ(top, 1000);
}

TEST(Sampling, RandomSourceIsUniformInUnitInterval) {
    RandomSource r(1);
    double sum = 0;
    for (int i = 0; i < 100000; ++i) {
        float v = r.next();
        ASSERT_GE(v, 0.0f);
        // The upper bound is strict, and a double just below 1 can round to 1.0f when narrowed, so
        // it is checked on the float itself.
        ASSERT_LT(v, 1.0f);
        sum += v;
    }
    // The mean of 100000 uniform draws has a standard deviation of about 0.0009, so 0.01 leaves
    // ample room for chance.
    EXPECT_NEAR(sum / 100000, 0.5, 0.01);
}

}  // namespace
}  // namespace morlac::ml::testing
