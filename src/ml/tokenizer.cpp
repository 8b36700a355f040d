// The byte-level BPE tokenizer: the byte alphabet, the pretokenizer's seven
// rules over Unicode classes, merging by rank and decoding back to bytes.
#include "ml/tokenizer.h"

#include <queue>

#include "support/text.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace morlac::ml::llm {

using support::Error;
using support::Result;

ByteUnicodeTable buildByteUnicodeTable() {
    ByteUnicodeTable t;
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
        // Printable ASCII and most of Latin-1 stand for themselves. Control characters, the blank,
        // 127-160 and 173 would be invisible or ambiguous in a vocabulary text, so they move above
        // 255.
        bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        // next only advances for a remapped byte: bytes 0-32 take 256-288, 127 takes 289 and 173
        // takes 323. Kept values stay below 256 and remapped ones start there, so no two bytes
        // share a code point and the reverse map loses nothing.
        t.byteToRune[size_t(b)] = printable ? char32_t(b) : next++;
        t.runeToByte.emplace(t.byteToRune[size_t(b)], uint8_t(b));
    }
    return t;
}

namespace {

enum class CharClass : uint8_t { Letter, Number, Space, Other };

// One code point of the text (or one byte that starts no well-formed
// character).
struct Char {
    // Byte offsets into the text, while pretokenize counts in positions of the Char list; the two
    // differ as soon as a character takes several bytes.
    size_t start;
    size_t length;
    CharClass cls;
    // True only for U+0020. Tabs, line breaks and other spaces have class Space but never join the
    // piece after them.
    bool blank;
};

CharClass classify(char32_t cp) {
    // ASCII is settled here without the Unicode lookups; '\t' to '\r' covers the five control
    // characters 9-13.
    if (cp < 0x80) {
        if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')) return CharClass::Letter;
        if (cp >= '0' && cp <= '9') return CharClass::Number;
        if (cp == ' ' || (cp >= '\t' && cp <= '\r')) return CharClass::Space;
        return CharClass::Other;
    }
    if (support::isLetterCodePoint(cp)) return CharClass::Letter;
    if (support::isNumberCodePoint(cp)) return CharClass::Number;
    if (support::isUnicodeSpace(cp)) return CharClass::Space;
    return CharClass::Other;
}

// The entries cover every byte of the text in order with no gaps, which is what lets the pieces,
// joined again, give back the exact input.
std::vector<Char> characters(std::string_view text) {
    std::vector<Char> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        size_t n = support::decodeUtf8(text, i, cp);
        if (n == 0) {
            // A malformed byte advances by one, so decoding resumes at the very next byte and the
            // loop always moves on.
            out.push_back({i, 1, CharClass::Other, false});
            i += 1;
            continue;
        }
        out.push_back({i, n, classify(cp), cp == U' '});
        i += n;
    }
    return out;
}

// Lower case only, and no entry is a prefix of another, so the order of the list does not affect
// which one matches.
constexpr std::string_view kContractions[] = {"'s", "'t", "'re", "'ve", "'m", "'ll", "'d"};

}  // namespace

// Each round picks one rule for the piece starting at i, so the order of the tests matters.
// "don't" gives "don" and "'t"; "a  b" with two blanks gives "a", " " and " b", since only the
// last blank joins the word.
std::vector<std::string> pretokenize(std::string_view text) {
    std::vector<std::string> pieces;
    const std::vector<Char> chars = characters(text);
    const size_t n = chars.size();
    auto runOf = [&](size_t from, auto&& keep) {
        while (from < n && keep(chars[from].cls)) ++from;
        return from;
    };
    // The end is the start of the next character, or the text's size when the piece reaches the
    // last one; to may equal n, from may not.
    auto bytesOf = [&](size_t from, size_t to) {
        size_t begin = chars[from].start;
        size_t end = to < n ? chars[to].start : text.size();
        return std::string(text.substr(begin, end - begin));
    };
    auto is = [](CharClass c) { return [c](CharClass k) { return k == c; }; };
    size_t i = 0;
    while (i < n) {
        std::string_view rest = text.substr(chars[i].start);
        size_t end = i;
        // 1. A contraction, wherever it stands.
        for (std::string_view c : kContractions) {
            // Tested only where a piece begins: in " 's" the blank takes the apostrophe under rule
            // 7, leaving "s" on its own.
            if (rest.substr(0, c.size()) == c) {
                end = i + c.size();  // contractions are ASCII: one code point a byte
                break;
            }
        }
        if (end == i) {
            const Char& ch = chars[i];
            bool nextLetter = i + 1 < n && chars[i + 1].cls == CharClass::Letter;
            bool nextNumber = i + 1 < n && chars[i + 1].cls == CharClass::Number;
            if (ch.blank && nextLetter) {  // 2. a blank and the word after it
                end = runOf(i + 1, is(CharClass::Letter));
            } else if (ch.blank && nextNumber) {  // 3. a blank and the number after it
                end = runOf(i + 1, is(CharClass::Number));
            } else if (ch.cls == CharClass::Letter || ch.cls == CharClass::Number) {  // 4, 5. a run of its class
                // Letters and numbers never mix: "abc123" becomes "abc" and "123".
                end = runOf(i, is(ch.cls));
            } else if (ch.cls == CharClass::Space && runOf(i, is(CharClass::Space)) == n) {  // 6. trailing space
                end = n;
            } else {  // 7. punctuation, after one blank that is not the last character
                size_t from = ch.blank && i + 1 < n ? i + 1 : i;
                end = runOf(from, [](CharClass k) { return k == CharClass::Other; });
                // A space character that is not a blank, such as a line break before a word, has
                // an empty run; taking it alone keeps the loop advancing.
                if (end == i) end = i + 1;
            }
        }
        pieces.push_back(bytesOf(i, end));
        i = end;
    }
    return pieces;
}

Tokenizer::Tokenizer(std::vector<std::string> tokens, const std::vector<std::string>& merges, int32_t bos,
                     int32_t eos)
    : idToToken_(std::move(tokens)), bytes_(buildByteUnicodeTable()), bos_(bos), eos_(eos) {
    tokenToID_.reserve(idToToken_.size());
    // Reads the member because tokens has been moved from. When a text occurs twice the later id
    // wins for encoding, while decode still accepts both.
    for (size_t id = 0; id < idToToken_.size(); ++id) tokenToID_.insert_or_assign(idToToken_[id], int32_t(id));
    mergeRank_.reserve(merges.size());
    for (size_t rank = 0; rank < merges.size(); ++rank) mergeRank_.insert_or_assign(merges[rank], int64_t(rank));
    // Needs bytes_, which the initialiser list has already filled; encode then looks symbols up
    // instead of building UTF-8 for each byte.
    for (size_t b = 0; b < 256; ++b) support::appendUtf8(byteSymbol_[b], bytes_.byteToRune[b]);
}

Result<Tokenizer> Tokenizer::fromFile(const gguf::File& file) {
    std::string model;
    file.string("tokenizer.ggml.model", model);
    if (model != "gpt2")
        return Error("llm: tokenizer.ggml.model=" + support::quote(model) + " não suportado (só gpt2)");
    std::vector<std::string> tokens, merges;
    if (!file.stringArray("tokenizer.ggml.tokens", tokens)) return Error("llm: tokenizer.ggml.tokens ausente");
    if (!file.stringArray("tokenizer.ggml.merges", merges)) return Error("llm: tokenizer.ggml.merges ausente");
    // Neither call's result is checked, so an absent id is no failure, unlike an absent token or
    // merge list.
    uint32_t bos = 0, eos = 0;
    file.uint32("tokenizer.ggml.bos_token_id", bos);
    file.uint32("tokenizer.ggml.eos_token_id", eos);
    return Tokenizer(std::move(tokens), merges, int32_t(bos), int32_t(eos));
}

std::vector<std::string> Tokenizer::applyBPE(std::vector<std::string> symbols) const {
    const size_t n = symbols.size();
    if (n < 2) return symbols;
    // The symbols as a list whose merged entries are unlinked; a pair in the
    // queue is current while both its symbols are linked neighbours and
    // unchanged since it was queued. Ordering by (rank, left position) picks
    // the lowest rank and, among equal ranks, the leftmost pair, as a scan
    // of the whole list after each merge would.
    std::vector<size_t> next(n), prev(n);
    // Counts how often a symbol has grown. With a b c and the rule "b c" ranked before "a b",
    // merging b and c raises the version at 1, so the queued pair (0, 1) no longer matches and is
    // dropped.
    std::vector<uint32_t> version(n, 0);
    std::vector<bool> linked(n, true);
    for (size_t i = 0; i < n; ++i) {
        next[i] = i + 1;
        prev[i] = i - 1;  // wraps for the first; never read for it
    }
    struct Pair {
        int64_t rank;
        size_t left, right;
        uint32_t leftVersion, rightVersion;
        bool operator>(const Pair& o) const { return rank != o.rank ? rank > o.rank : left > o.left; }
    };
    // std::greater turns the queue into a min-heap, so the top is the lowest rank.
    std::priority_queue<Pair, std::vector<Pair>, std::greater<>> queue;
    std::string key;
    auto consider = [&](size_t left, size_t right) {
        // The key has the form of a merge rule, left and right parted by a blank. Symbols from
        // encode never contain a blank themselves, as byte 32 is spelled U+0120.
        key.assign(symbols[left]).append(" ").append(symbols[right]);
        auto it = mergeRank_.find(std::string_view(key));
        if (it != mergeRank_.end()) queue.push({it->second, left, right, version[left], version[right]});
    };
    for (size_t i = 0; i + 1 < n; ++i) consider(i, i + 1);
    while (!queue.empty()) {
        Pair p = queue.top();
        queue.pop();
        if (!linked[p.left] || !linked[p.right] || next[p.left] != p.right || version[p.left] != p.leftVersion ||
            version[p.right] != p.rightVersion)
            continue;
        // The merged text lives on in the left slot and the right slot is retired, so slot 0 is
        // never unlinked and positions keep their left-to-right order.
        symbols[p.left] += symbols[p.right];
        ++version[p.left];
        linked[p.right] = false;
        next[p.left] = next[p.right];
        if (next[p.left] < n) prev[next[p.left]] = p.left;
        if (p.left > 0) {
            // The nearest linked symbol to the left.
            size_t l = prev[p.left];
            if (l < n && linked[l]) consider(l, p.left);
        }
        // Only the two pairs touching the merged symbol are new; all other queued pairs remain
        // valid.
        if (next[p.left] < n) consider(p.left, next[p.left]);
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < n; i = next[i]) out.push_back(std::move(symbols[i]));
    return out;
}

std::vector<int32_t> Tokenizer::encode(std::string_view text) const {
    std::vector<int32_t> ids;
    for (const std::string& piece : pretokenize(text)) {
        std::vector<std::string> symbols;
        symbols.reserve(piece.size());
        // The unsigned type keeps bytes from 128 up from becoming negative indexes. A two-byte
        // character starts as two symbols and becomes one only if a rule joins them.
        for (unsigned char b : piece) symbols.push_back(byteSymbol_[b]);
        for (const std::string& s : applyBPE(std::move(symbols))) {
            auto it = tokenToID_.find(std::string_view(s));
            if (it != tokenToID_.end()) ids.push_back(it->second);
        }
    }
    return ids;
}

std::string Tokenizer::decode(const std::vector<int32_t>& ids) const {
    std::string out;
    for (int32_t id : ids) {
        // The sign is tested before the cast, which would turn a negative id into a huge index.
        if (id < 0 || size_t(id) >= idToToken_.size()) continue;
        const std::string& text = idToToken_[size_t(id)];
        std::string bytes;
        bool mapped = true;
        for (size_t i = 0; i < text.size() && mapped;) {
            char32_t cp = 0;
            size_t n = support::decodeUtf8(text, i, cp);
            if (n == 0) {
                cp = 0xFFFD;  // never in the byte alphabet
                n = 1;
            }
            auto it = bytes_.runeToByte.find(cp);
            if (it == bytes_.runeToByte.end()) {
                mapped = false;
            } else {
                bytes += char(it->second);
            }
            i += n;
        }
        // One code point outside the alphabet discards the bytes gathered so far and copies the
        // whole text, so a token is never half translated.
        out += mapped ? bytes : text;
    }
    return out;
}

}  // namespace morlac::ml::llm
