// LLaMA model loading with its shape checks, and the forward pass of one
// token: RMS norm, ternary projections, rotary positions, grouped-query
// attention over the cache, SwiGLU feed-forward, F16 output projection.
#include "ml/llama.h"

#include <cmath>
#include <cstring>

#include "ml/kernels.h"
#include "support/text.h"

namespace morlac::ml::llm {

using support::Error;
using support::Result;

namespace {

Error invalid(const std::string& why) { return Error("llm: modelo inválido: " + why); }

// For example, blockTensor(3, "attn_q") gives "blk.3.attn_q.weight".
std::string blockTensor(int64_t n, const char* role) { return "blk." + std::to_string(n) + "." + role + ".weight"; }

// Dimensions are separated by spaces, as in "[2048 32000]"; an empty shape gives "[]".
std::string shapeText(const std::vector<uint64_t>& shape) {
    std::string out = "[";
    for (size_t k = 0; k < shape.size(); ++k) out += (k ? " " : "") + std::to_string(shape[k]);
    return out + "]";
}

// Every tensor of the file is of a type the runner computes with and lies
// whole inside the file; a shape whose element count or byte length
// overflows cannot.
support::Status checkTensors(const gguf::File& g) {
    for (const gguf::Tensor& t : g.tensors()) {
        if (t.type != gguf::kTypeF32 && t.type != gguf::kTypeF16 && t.type != gguf::kTypeI2S)
            return Error("llm: tensor " + support::quote(t.name) + " do tipo " + gguf::typeName(t.type) +
                         " não suportado (só F32, F16 e I2_S) em " + g.path());
        // `end` accumulates dataStart + offset + size with a carry check at each addition, so a
        // sum that wraps past 64 bits cannot pass as a small one. The second addition reads what
        // the first stored, so their order matters. A tensor that ends exactly at the file's last
        // byte is accepted.
        uint64_t end = 0;
        const bool inside = t.nElements() != UINT64_MAX && t.size != UINT64_MAX &&
                            !__builtin_add_overflow(g.dataStart(), t.offset, &end) &&
                            !__builtin_add_overflow(end, t.size, &end) && end <= g.fileSize();
        if (!inside)
            return Error("llm: tensor " + support::quote(t.name) + " de forma " + shapeText(t.shape) +
                         " ultrapassa o fim de " + g.path());
    }
    return {};
}

// A tensor read as values of one type must be recorded with that type.
support::Status expectType(const gguf::File& g, const std::string& name, gguf::GGMLType type) {
    // An absent tensor passes here, so presence has to be settled by the caller; halfMatrix does
    // so before it calls this.
    const gguf::Tensor* t = g.tensor(name);
    if (t && t->type != type)
        return Error("llm: tensor " + support::quote(name) + " não é " + gguf::typeName(type) + " (é " +
                     gguf::typeName(t->type) + ") em " + g.path());
    return {};
}

// An F16 matrix of rows of `cols` values, at least `rows` of them.
support::Status halfMatrix(const gguf::File& g, const std::string& name, int64_t cols, int64_t rows) {
    const gguf::Tensor* t = g.tensor(name);
    if (!t) return Error("gguf: tensor " + support::quote(name) + " não encontrado");
    MORLAC_TRY(expectType(g, name, gguf::kTypeF16));
    // shape[0] is the length of a row and shape[1] the number of rows. Surplus rows are accepted;
    // a different row length is not, since it would shift the start of each row after the first.
    if (t->shape.size() != 2 || t->shape[0] != uint64_t(cols) || t->shape[1] < uint64_t(rows))
        return Error("llm: tensor " + support::quote(name) + " tem forma " + shapeText(t->shape) + ", esperado [" +
                     std::to_string(cols) + " ≥" + std::to_string(rows) + "] em " + g.path());
    return {};
}

// The type check comes before the bytes are reinterpreted, because F16 data would also divide into
// 4-byte groups and give meaningless numbers. `least` protects loops that index the list by
// another vector's length, as rmsNorm does with its weights.
Result<std::vector<float>> floatList(const gguf::File& g, const std::string& name, int64_t least) {
    MORLAC_TRY(expectType(g, name, gguf::kTypeF32));
    std::string bytes = MORLAC_TRY(g.tensorData(name));
    std::vector<float> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    if (int64_t(out.size()) < least)
        return Error("llm: tensor " + support::quote(name) + " tem " + std::to_string(out.size()) +
                     " valores, esperado ao menos " + std::to_string(least));
    return out;
}

// A ternary matrix that maps `cols` values to `rows` (or at least `rows`
// when `exact` is false; 0 takes any count).
Result<I2SWeight> projection(const gguf::File& g, const std::string& name, int64_t cols, int64_t rows, bool exact) {
    I2SWeight w = MORLAC_TRY(loadI2SWeight(g, name));
    bool rowsFit = rows == 0 || (exact ? w.nRows == rows : w.nRows >= rows);
    if (w.nCols != cols || !rowsFit)
        return Error("llm: tensor " + support::quote(name) + " tem forma [" + std::to_string(w.nCols) + " " +
                     std::to_string(w.nRows) + "], esperado [" + std::to_string(cols) + " " +
                     (exact ? "" : "≥") + std::to_string(rows) + "]");
    return w;
}

// v starts at 0, so a key that stores nothing reads the same as a recorded zero; readModel's
// checks treat both alike. Widening to int64_t lets later products such as nHead * headDim be
// computed in 64 bits.
int64_t hyper(const gguf::File& g, const char* key) {
    uint32_t v = 0;
    g.uint32(key, v);
    return int64_t(v);
}

// Checks run from cheap to costly: architecture, tensor bounds, hyperparameters, and then the
// weights. Each hyperparameter is tested before a later line divides by it or sizes a buffer from
// it.
Result<std::shared_ptr<Model>> readModel(std::unique_ptr<gguf::File> file) {
    auto m = std::make_shared<Model>();
    const gguf::File& g = *file;
    // The move transfers ownership but leaves the File object where it is, so the reference g
    // stays valid. From here the model owns the file, and an early return releases both.
    m->g = std::move(file);

    std::string arch;
    g.string("general.architecture", arch);
    if (arch != "llama")
        return Error("llm: arquitetura " + support::quote(arch) + " não suportada (só \"llama\" por enquanto)");
    MORLAC_TRY(checkTensors(g));
    m->nLayer = hyper(g, "llama.block_count");
    m->nEmbd = hyper(g, "llama.embedding_length");
    m->nHead = hyper(g, "llama.attention.head_count");
    m->nHeadKV = hyper(g, "llama.attention.head_count_kv");
    m->nFF = hyper(g, "llama.feed_forward_length");
    m->ropeDims = hyper(g, "llama.rope.dimension_count");
    g.float32("llama.rope.freq_base", m->freqBase);
    g.float32("llama.attention.layer_norm_rms_epsilon", m->rmsEps);
    m->vocabSize = hyper(g, "llama.vocab_size");
    m->contextLength = hyper(g, "llama.context_length");
    if (m->contextLength == 0) m->contextLength = kDefaultContextLength;
    if (m->nHead == 0) return Error("llm: attention.head_count ausente ou zero");

    // What the forward pass divides by, slices with and sizes from.
    if (m->nEmbd == 0) return invalid("embedding_length ausente ou zero");
    if (m->nEmbd % m->nHead != 0)
        return invalid("embedding_length " + std::to_string(m->nEmbd) + " não é múltiplo de head_count " +
                       std::to_string(m->nHead));
    // With embedding_length 4096 and 32 heads, each head gets a slice of 128 values; the slices
    // fill the embedding exactly because the remainder was just refused.
    m->headDim = m->nEmbd / m->nHead;
    // The zero test must stay ahead of the modulo. Divisibility gives each key/value head the same
    // number of query heads: 32 heads over 8 make groups of 4, the `group` that forward computes.
    if (m->nHeadKV == 0 || m->nHeadKV > m->nHead || m->nHead % m->nHeadKV != 0)
        return invalid("head_count_kv " + std::to_string(m->nHeadKV) + " não divide head_count " +
                       std::to_string(m->nHead));
    // rope rotates this many values in place from the start of a head's slice; a larger count
    // would run into the next head, and past the end of the vector for the last one.
    if (m->ropeDims > m->headDim)
        return invalid("rope.dimension_count " + std::to_string(m->ropeDims) + " maior que a dimensão da cabeça " +
                       std::to_string(m->headDim));
    if (m->vocabSize == 0) return invalid("vocab_size ausente ou zero");
    // Token ids index the embedding rows and the logits, so the tokenizer's
    // list is exactly the vocabulary.
    if (auto tokens = g.metadata().find(std::string_view("tokenizer.ggml.tokens"));
        tokens != g.metadata().end() && tokens->second.type == gguf::ValueType::Array &&
        tokens->second.count != uint64_t(m->vocabSize))
        return invalid("tokenizer.ggml.tokens tem " + std::to_string(tokens->second.count) + " tokens e vocab_size é " +
                       std::to_string(m->vocabSize) + " em " + g.path());
    // The loop below reads nine tensors per block, so a file with 201 tensors can hold at most 22
    // blocks. Testing this before the resize keeps a bogus count from forcing a huge allocation,
    // and dividing avoids an overflowing product.
    if (uint64_t(m->nLayer) > g.tensors().size() / 9)
        return invalid("block_count " + std::to_string(m->nLayer) + " maior que os blocos do arquivo");

    const int64_t embd = m->nEmbd, h = m->headDim;
    m->layers.resize(size_t(m->nLayer));
    for (int64_t n = 0; n < m->nLayer; ++n) {
        Layer& l = m->layers[size_t(n)];
        l.attnNorm = MORLAC_TRY(floatList(g, blockTensor(n, "attn_norm"), embd));
        l.ffnNorm = MORLAC_TRY(floatList(g, blockTensor(n, "ffn_norm"), embd));
        // Query, key and value matrices may have surplus rows: attention strides the caches by the
        // real nRows and reads just the leading heads * h values of each position.
        l.wq = MORLAC_TRY(projection(g, blockTensor(n, "attn_q"), embd, m->nHead * h, false));
        l.wk = MORLAC_TRY(projection(g, blockTensor(n, "attn_k"), embd, m->nHeadKV * h, false));
        l.wv = MORLAC_TRY(projection(g, blockTensor(n, "attn_v"), embd, m->nHeadKV * h, false));
        // The row count is exact here because forward adds this result to the residual, looping
        // over the result's own length.
        l.wo = MORLAC_TRY(projection(g, blockTensor(n, "attn_output"), embd, embd, true));
        // Passing 0 lets the gate matrix define the feed-forward width. ffn_up must then produce
        // exactly that many values, since swiGLU pairs them one to one, and ffn_down must take
        // that many as input.
        l.wgate = MORLAC_TRY(projection(g, blockTensor(n, "ffn_gate"), embd, 0, false));
        l.wup = MORLAC_TRY(projection(g, blockTensor(n, "ffn_up"), embd, l.wgate.nRows, true));
        l.wdown = MORLAC_TRY(projection(g, blockTensor(n, "ffn_down"), l.wgate.nRows, embd, true));
    }
    m->outputNorm = MORLAC_TRY(floatList(g, "output_norm.weight", embd));
    m->outputF16 = MORLAC_TRY(g.tensorData("output.weight"));
    // Dividing the size gives the number of whole rows without forming vocabSize * embd, which
    // could overflow. With embd 4, 20 bytes are 10 values and count as 2 rows.
    if (uint64_t(m->outputF16.size()) / 2 / uint64_t(embd) < uint64_t(m->vocabSize))
        return Error("llm: tensor \"output.weight\" tem " + std::to_string(m->outputF16.size()) +
                     " bytes, esperado ao menos " + std::to_string(m->vocabSize * embd * 2));
    MORLAC_TRY(halfMatrix(g, "output.weight", embd, m->vocabSize));
    // Read a row at a time while the model runs: every token needs its row.
    MORLAC_TRY(halfMatrix(g, m->tokEmbdName, embd, m->vocabSize));
    return m;
}

}  // namespace

// Context::forward passes this file to embedRow for each token, so close the model after the last
// forward of the contexts that share it.
support::Status Model::close() {
    if (!g) return Error("invalid argument");
    return g->close();
}

Result<std::shared_ptr<Model>> loadModel(const std::string& path) {
    // The half-precision table is built with the model, not on its first token.
    (void)float16Table();
    // A failure drops the file, which closes it.
    return readModel(MORLAC_TRY(gguf::File::open(path)));
}

// Members are initialised in the order of their declaration, not of this list, and both caches
// read m_; m_ must therefore stay declared before them. Each layer starts with an empty cache.
Context::Context(std::shared_ptr<const Model> model)
    : m_(std::move(model)), kCache_(m_->layers.size()), vCache_(m_->layers.size()) {}

// Each position adds wk.nRows floats, so 768 floats at 256 rows mean 3 positions. The divisor is
// nonzero because loading demands at least nHeadKV * headDim rows.
int64_t Context::cached(size_t layer) const {
    return int64_t(kCache_[layer].size()) / m_->layers[layer].wk.nRows;
}

std::vector<float> rmsNorm(const std::vector<float>& x, const std::vector<float>& w, float eps) {
    float s = 0;
    for (float v : x) s = s + v * v;
    auto inv = float(1.0 / std::sqrt(double(s) / double(x.size()) + double(eps)));
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = (x[i] * inv) * w[i];
    return y;
}

// Turns each adjacent pair of values by an angle proportional to position p. Applied to both
// queries and keys, it makes their dot product depend on the distance between positions, so cached
// keys need no update as the text grows. Position 0 changes nothing.
void rope(float* v, int64_t p, int64_t d, float base) {
    for (int64_t i = 0; i < d / 2; ++i) {
        // Later pairs turn more slowly: with d = 4, base 10000 and p = 3, pair 0 turns by 3
        // radians and pair 1 by 3 / 100 = 0.03.
        double theta = double(p) * (1.0 / std::pow(double(base), double(2 * i) / double(d)));
        auto c = float(std::cos(theta)), s = float(std::sin(theta));
        // Both old values are copied first, because v[2 * i] is overwritten before the second
        // formula needs it.
        float a = v[2 * i], b = v[2 * i + 1];
        v[2 * i] = a * c - b * s;
        v[2 * i + 1] = a * s + b * c;
    }
}

void softmax(float* x, size_t n) { softmaxRow(x, x, n); }

// Computes g * sigmoid(g) * u and leaves the product in g. For g = 2 the first factor is 2 /
// (0.135 + 1), about 1.762; for strongly negative g it tends to 0. u must be at least as long as
// g.
void swiGLU(std::vector<float>& g, const std::vector<float>& u) {
    for (size_t i = 0; i < g.size(); ++i) g[i] = (g[i] / (float(std::exp(-double(g[i]))) + 1.0f)) * u[i];
}

// Requires the current token's keys and values to be in the cache already, so the token attends to
// itself and there is at least one score. No causal mask is needed, since the cache holds no later
// positions.
std::vector<float> Context::attention(size_t layer, const std::vector<float>& q, int64_t group) const {
    const Model& m = *m_;
    const int64_t h = m.headDim;
    const int64_t kStride = m.layers[layer].wk.nRows, vStride = m.layers[layer].wv.nRows;
    const std::vector<float>& keys = kCache_[layer];
    const std::vector<float>& values = vCache_[layer];
    const int64_t n = int64_t(keys.size()) / kStride;
    std::vector<float> out(size_t(m.nEmbd), 0.0f);
    const auto scale = float(1.0 / std::sqrt(double(h)));
    // Each head writes just its own h values of `out`, so ranges of heads can run on different
    // threads; the score buffer is created inside the body so that threads don't share it.
    parallelRows(m.nHead, [&](int64_t lo, int64_t hi) {
        std::vector<float> score(static_cast<size_t>(n));
        for (int64_t head = lo; head < hi; ++head) {
            const float* qh = q.data() + head * h;
            // With 8 query heads and 2 key/value heads, group is 4: heads 0 to 3 read slice 0 and
            // heads 4 to 7 read slice 1.
            const int64_t kvHead = head / group;
            for (int64_t j = 0; j < n; ++j) {
                const float* kj = keys.data() + j * kStride + kvHead * h;
                float dot = 0;
                for (int64_t d = 0; d < h; ++d) dot = dot + qh[d] * kj[d];
                score[size_t(j)] = dot * scale;
            }
            softmax(score);
            float* oh = out.data() + head * h;
            for (int64_t j = 0; j < n; ++j) {
                const float* vj = values.data() + j * vStride + kvHead * h;
                for (int64_t d = 0; d < h; ++d) oh[d] = vj[d] * score[size_t(j)] + oh[d];
            }
        }
    });
    return out;
}

Result<std::vector<float>> Context::forward(int32_t token) {
    const Model& m = *m_;
    // pos_ is both the number of positions cached per layer and the rotary position of this token.
    // This check and the embedding read precede any append, so their failures need no rollback.
    if (pos_ >= m.contextLength) return Error("llm: contexto cheio (" + std::to_string(m.contextLength) + " posições)");
    std::vector<float> x = MORLAC_TRY(embedRow(*m.g, m.tokEmbdName, token, m.nEmbd));
    const int64_t group = m.nHead / m.nHeadKV, h = m.headDim;

    // On a failure past this point the caches drop what this step added.
    size_t appended = 0;
    auto rollback = [&](const Error& e) -> Error {
        // pos_ has not advanced yet, so cutting to pos_ rows removes exactly this step's entries:
        // at pos_ = 5 with 256 rows, keys shrink from 1536 to 1280 floats. Layers not yet reached
        // are left alone.
        for (size_t l = 0; l < appended; ++l) {
            kCache_[l].resize(size_t(pos_ * m.layers[l].wk.nRows));
            vCache_[l].resize(size_t(pos_ * m.layers[l].wv.nRows));
        }
        return e;
    };
// Yields the value of a Result or returns from forward after the rollback. MORLAC_TRY would return
// without it, leaving some layers one position longer than others.
#define STEP(expr)                                                   \
    ({                                                               \
        auto _step = (expr);                                         \
        if (!_step.ok()) return rollback(_step.error());             \
        std::move(_step).value();                                    \
    })

    for (size_t l = 0; l < m.layers.size(); ++l) {
        const Layer& layer = m.layers[l];
        std::vector<float> res = x;
        std::vector<float> xn = rmsNorm(x, layer.attnNorm, m.rmsEps);
        std::vector<float> q = STEP(matMulI2S(layer.wq, xn));
        std::vector<float> k = STEP(matMulI2S(layer.wk, xn));
        std::vector<float> v = STEP(matMulI2S(layer.wv, xn));
        // Rotation must come before the append below, because cached keys keep the angle of their
        // own position and are not rotated again. Values stay unrotated: position affects the
        // scores, not the content they mix.
        for (int64_t head = 0; head < m.nHead; ++head) rope(q.data() + head * h, pos_, m.ropeDims, m.freqBase);
        for (int64_t head = 0; head < m.nHeadKV; ++head) rope(k.data() + head * h, pos_, m.ropeDims, m.freqBase);
        kCache_[l].insert(kCache_[l].end(), k.begin(), k.end());
        vCache_[l].insert(vCache_[l].end(), v.begin(), v.end());
        // Set as soon as both caches have grown, so a failure in any later projection of this
        // layer undoes it too.
        appended = l + 1;
        std::vector<float> a = attention(l, q, group);
        std::vector<float> hidden = STEP(matMulI2S(layer.wo, a));
        for (size_t i = 0; i < hidden.size(); ++i) hidden[i] = hidden[i] + res[i];
        std::vector<float> hn = rmsNorm(hidden, layer.ffnNorm, m.rmsEps);
        std::vector<float> gate = STEP(matMulI2S(layer.wgate, hn));
        std::vector<float> up = STEP(matMulI2S(layer.wup, hn));
        swiGLU(gate, up);
        // The feed-forward output replaces x, and the next line adds `hidden`, which already
        // contains the layer's input plus its attention output.
        x = STEP(matMulI2S(layer.wdown, gate));
        for (size_t i = 0; i < x.size(); ++i) x[i] = x[i] + hidden[i];
    }
#undef STEP
    std::vector<float> xf = rmsNorm(x, m.outputNorm, m.rmsEps);
    std::vector<float> logits = matMulF16(m.outputF16, m.vocabSize, m.nEmbd, xf);
    // Advancing last keeps pos_ in step with the caches: it moves once every layer has stored this
    // token, and a failed call leaves it unchanged.
    ++pos_;
    return logits;
}

}  // namespace morlac::ml::llm
