// A ternary LLaMA model loaded from a GGUF file, the running context of one
// text (its key/value cache) and the forward pass that gives the logits of
// the next token.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ml/gguf.h"
#include "ml/quant_kernels.h"
#include "support/result.h"

namespace morlac::ml::llm {

// One transformer block.
struct Layer {
    std::vector<float> attnNorm;
    std::vector<float> ffnNorm;
    I2SWeight wq, wk, wv, wo;
    I2SWeight wgate, wup, wdown;
};

// Positions a context holds when the file does not give its length.
inline constexpr int64_t kDefaultContextLength = 4096;

// A loaded model: hyper-parameters, the ternary blocks, the output norm and
// the F16 output matrix in memory; token embeddings stay in the file, which
// stays open while the model lives. Read-only after loadModel, whose checks
// guarantee every shape the forward pass relies on.
struct Model {
    std::unique_ptr<gguf::File> g;
    int64_t nLayer = 0, nEmbd = 0, nHead = 0, nHeadKV = 0, nFF = 0, ropeDims = 0, vocabSize = 0;
    int64_t headDim = 0;
    // The most positions one context may hold: "llama.context_length", or
    // kDefaultContextLength when the file has none.
    int64_t contextLength = 0;
    float freqBase = 0, rmsEps = 0;
    std::vector<Layer> layers;
    std::vector<float> outputNorm;
    std::string outputF16;  // vocabSize rows of nEmbd little-endian halves
    std::string tokEmbdName = "token_embd.weight";

    // Closes the file; "invalid argument" when there is none.
    support::Status close();
};

// Reads a model. Fails with the reader's errors, "llm: arquitetura %q não
// suportada (só \"llama\" por enquanto)", "llm: attention.head_count
// ausente ou zero", "llm: modelo inválido: ..." for hyper-parameters that do
// not fit together (a token list of another length than vocab_size among
// them), "llm: tensor %q do tipo %s não suportado ..." and "llm: tensor %q
// de forma ... ultrapassa o fim de <path>" for any tensor of the file, and
// the tensor errors of loadI2SWeight, "llm: tensor %q não é F32/F16 ..." or
// "llm: tensor %q tem forma ..." for a tensor that does not fit its role.
// Everything the forward pass reads, the token embeddings included, is
// checked here, so a loaded model fails later only on a token id outside
// the vocabulary or a full context.
support::Result<std::shared_ptr<Model>> loadModel(const std::string& path);

// The running text of one model: per layer, the key and value vectors of
// every position fed so far. Not safe for two threads at once.
class Context {
public:
    explicit Context(std::shared_ptr<const Model> model);

    // Feeds one token at the next position and answers the vocabSize logits
    // of the token after it. A failure (an id outside the embedding matrix,
    // a full context: "llm: contexto cheio (%d posições)") changes nothing.
    support::Result<std::vector<float>> forward(int32_t token);

    int64_t pos() const { return pos_; }
    const Model& model() const { return *m_; }
    // Positions held in layer l's key cache.
    int64_t cached(size_t layer) const;

private:
    std::vector<float> attention(size_t layer, const std::vector<float>& q, int64_t group) const;

    std::shared_ptr<const Model> m_;
    std::vector<std::vector<float>> kCache_, vCache_;  // one flat list of vectors per layer
    int64_t pos_ = 0;
};

// x[i] = w[i] * x[i] / sqrt(mean(x^2) + eps).
std::vector<float> rmsNorm(const std::vector<float>& x, const std::vector<float>& w, float eps);
// Rotates the adjacent pairs of v[0, d) by position p.
void rope(float* v, int64_t p, int64_t d, float base);
void softmax(float* x, size_t n);
inline void softmax(std::vector<float>& x) { softmax(x.data(), x.size()); }
// g[i] = silu(g[i]) * u[i].
void swiGLU(std::vector<float>& g, const std::vector<float>& u);

}  // namespace morlac::ml::llm
