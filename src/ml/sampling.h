// Choosing the next token from the logits: greedy, or drawn from the
// softmax at a temperature after optional top-k and top-p cuts.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace morlac::ml::llm {

// A reproducible source of uniform floats in [0, 1).
class RandomSource {
public:
    explicit RandomSource(uint64_t seed) : engine_(seed) {}
    // 24 random bits scaled into [0, 1).
    float next() { return float(engine_() >> 8) * 0x1p-24f; }

private:
    std::mt19937 engine_;
};

// The next token id. temperature <= 0: the index of the largest logit (the
// first of equal ones). Otherwise the logits over the temperature go
// through softmax, candidates sorted by probability keep the first topK
// (when 0 < topK < count) and then the shortest prefix reaching topP (when
// 0 < topP < 1), and one is drawn in proportion to its probability. -1 for
// no logits.
int32_t sample(std::vector<float> logits, float temperature, int64_t topK, float topP, RandomSource& rng);

}  // namespace morlac::ml::llm
