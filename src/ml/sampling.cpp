// Greedy choice and temperature sampling with top-k and top-p cuts.
#include "ml/sampling.h"

#include <algorithm>

#include "ml/llama.h"

namespace morlac::ml::llm {

// The logits arrive by value, so the division and the softmax below overwrite only this local
// copy.
int32_t sample(std::vector<float> logits, float temperature, int64_t topK, float topP, RandomSource& rng) {
    if (logits.empty()) return -1;
    if (temperature <= 0) return int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
    for (float& l : logits) l = l / temperature;
    softmax(logits);
    struct Candidate {
        int32_t id;
        float p;
    };
    std::vector<Candidate> candidates(logits.size());
    for (size_t i = 0; i < logits.size(); ++i) candidates[i] = {int32_t(i), logits[i]};
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.p > b.p; });
    size_t kept = candidates.size();
    // A topK of zero or less, or one at or above the count, leaves every candidate in.
    if (topK > 0 && uint64_t(topK) < kept) kept = size_t(topK);
    if (topP > 0 && topP < 1) {
        float running = 0;
        for (size_t i = 0; i < kept; ++i) {
            running = running + candidates[i].p;
            // The candidate that reaches topP stays in: with 0.5, 0.3, 0.2 and topP 0.7 the sum
            // goes 0.5, 0.8, so two are kept.
            if (running >= topP) {
                kept = i + 1;
                break;
            }
        }
    }
    float total = 0;
    for (size_t i = 0; i < kept; ++i) total = total + candidates[i].p;
    // Scaling the draw by the kept total saves renormalising: a draw of 0.75 over a total of 0.8
    // gives 0.6, which falls to the second candidate.
    float r = rng.next() * total;
    float running = 0;
    for (size_t i = 0; i < kept; ++i) {
        running = running + candidates[i].p;
        if (running >= r) return candidates[i].id;
    }
    // kept is at least 1, since empty logits returned early and both cuts leave one or more.
    return candidates[kept - 1].id;
}

}  // namespace morlac::ml::llm
