// The byte-level BPE tokenizer of GPT-2 style models: every byte of the
// text stands for a printable code point, pieces cut by the pretokenizer are
// merged by rank, and ids decode back to the original bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ml/gguf.h"
#include "support/name_map.h"
#include "support/result.h"

namespace morlac::ml::llm {

// The code point each byte stands for, and back: bytes 33-126, 161-172 and
// 174-255 keep their number; the other 68, in increasing order, take
// U+0100, U+0101, ... (so a blank is U+0120).
struct ByteUnicodeTable {
    std::array<char32_t, 256> byteToRune{};
    std::unordered_map<char32_t, uint8_t> runeToByte;
};
ByteUnicodeTable buildByteUnicodeTable();

// Cuts a text into pieces: contractions ('s 't 're 've 'm 'll 'd), a
// blank with the run of letters or of numbers after it, runs of letters,
// runs of numbers, trailing white space as one piece, and runs of other
// characters (with one leading blank). Bytes that are not well-formed UTF-8
// count as other characters and stay as they are.
std::vector<std::string> pretokenize(std::string_view text);

// Read-only after construction: any number of threads may use one.
class Tokenizer {
public:
    // From the file's "tokenizer.ggml.*" metadata; fails with "llm:
    // tokenizer.ggml.model=%q não suportado (só gpt2)", "llm:
    // tokenizer.ggml.tokens ausente" or "llm: tokenizer.ggml.merges ausente".
    static support::Result<Tokenizer> fromFile(const gguf::File& file);
    // From the lists themselves.
    Tokenizer(std::vector<std::string> tokens, const std::vector<std::string>& merges, int32_t bos = 0,
              int32_t eos = 0);

    // The ids of the text's pieces after merging; symbols outside the
    // vocabulary are dropped. No beginning-of-text id is added.
    std::vector<int32_t> encode(std::string_view text) const;
    // The bytes of the ids' texts; ids outside the vocabulary are skipped,
    // texts with code points outside the byte alphabet are copied as they are.
    std::string decode(const std::vector<int32_t>& ids) const;
    // Merges adjacent symbols by rank (lowest first, leftmost among equals)
    // until no adjacent pair has a rule.
    std::vector<std::string> applyBPE(std::vector<std::string> symbols) const;

    int32_t bos() const { return bos_; }
    int32_t eos() const { return eos_; }
    size_t vocabularySize() const { return idToToken_.size(); }

private:
    support::NameMap<int32_t> tokenToID_;
    std::vector<std::string> idToToken_;
    support::NameMap<int64_t> mergeRank_;
    ByteUnicodeTable bytes_;
    std::array<std::string, 256> byteSymbol_;  // the UTF-8 text of each byte's code point
    int32_t bos_ = 0, eos_ = 0;
};

}  // namespace morlac::ml::llm
