// The LLaMA model: loading with its shape checks, the context's cache and
// bound, the forward pass's pieces, and greedy continuations of synthetic
// models (zero weights and seeded random ternary weights) checked against
// the independent numpy forward pass of llm_reference.py.
#include "ml/llama.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "gguf_builder.h"
#include "ml/kernels.h"
#include "ml/sampling.h"

namespace morlac::ml::testing {
namespace {

using namespace morlac::ml::llm;

// A tiny model written field by field: one block, embedding 128, two heads
// sharing one key head, feed-forward 128, vocabulary 4, context 4. Options
// change a key, drop a tensor, give one another shape, record another type
// or shape in the header over the same data, set the version or add a token
// list.
struct TinyModel {
    // Metadata written as 32-bit integers. Each head is 128 / 2 = 64 wide, so the 64 rotated
    // dimensions cover a head completely. A test replaces a value by assigning to its key, which
    // leaves the key count unchanged.
    std::map<std::string, uint32_t> numbers{{"llama.block_count", 1},         {"llama.embedding_length", 128},
                                            {"llama.attention.head_count", 2}, {"llama.attention.head_count_kv", 1},
                                            {"llama.feed_forward_length", 128}, {"llama.rope.dimension_count", 64},
                                            {"llama.vocab_size", 4},          {"llama.context_length", 4}};
    // Resetting this omits the key from the file altogether, which differs from writing an empty
    // string.
    std::optional<std::string> architecture = "llama";
    std::string missing;
    // Read only for the ternary tensors. It changes the data as well as the header, so the file
    // stays consistent with itself, unlike a change through dimensions.
    std::map<std::string, std::pair<uint64_t, uint64_t>> shapes;  // name -> [cols, rows]
    uint32_t version = 3;
    std::map<std::string, uint32_t> types;                   // name -> type recorded in the header
    std::map<std::string, std::vector<uint64_t>> dimensions;  // name -> shape recorded in the header
    std::optional<uint64_t> tokens;                          // "tokenizer.ggml.tokens" of that many

    // Builds the tensors in memory first, then writes header, keys, tensor records and data in
    // that order, because the header needs the final counts and each record needs the offset of
    // its data. Returns the path of the written file.
    std::string write() const {
        struct T {
            std::string name;
            std::vector<uint64_t> shape;
            uint32_t type;
            std::string data;
        };
        std::vector<T> tensors;
        // Every weight is 1, so a norm with these weights only divides by the root mean square.
        auto f32 = [&](const std::string& name, uint64_t n) {
            std::string d;
            for (uint64_t i = 0; i < n; ++i) {
                float v = 1.0f;
                d.append(reinterpret_cast<const char*>(&v), 4);
            }
            tensors.push_back({name, {n}, 0, d});
        };
        auto f16 = [&](const std::string& name, uint64_t cols, uint64_t rows) {
            std::string d;
            for (uint64_t i = 0; i < cols * rows; ++i) {
                // The values run from -3/8 to 3/8 in steps of 1/8, all exact in half precision.
                // The cycle of 7 does not divide the row width of 128, so rows differ: row 0
                // starts at -3/8 and row 1 at -1/8.
                _Float16 h = _Float16(float(int(i % 7) - 3) / 8.0f);
                d.append(reinterpret_cast<const char*>(&h), 2);
            }
            tensors.push_back({name, {cols, rows}, 1, d});
        };
        auto i2s = [&](const std::string& name, uint64_t cols, uint64_t rows) {
            if (auto it = shapes.find(name); it != shapes.end()) std::tie(cols, rows) = it->second;
            // Four weights share a byte, so 128 x 128 of them take 4096 bytes. The scale and its
            // padding add 32 more after the weights, for 4128 in all.
            std::string d(cols * rows / 4, '\0');
            for (size_t i = 0; i < d.size(); ++i) d[i] = char("\x99\x66\x55\x18"[i % 4]);
            float scale = 0.05f;
            d.append(reinterpret_cast<const char*>(&scale), 4).append(28, '\0');
            tensors.push_back({name, {cols, rows}, 36, d});
        };
        // kv is the single key head times the head width of 64, so the key and value matrices have
        // half as many rows as the query matrix.
        const uint64_t e = 128, kv = 64, ff = 128;
        f16("token_embd.weight", e, 4);
        f32("blk.0.attn_norm.weight", e);
        f32("blk.0.ffn_norm.weight", e);
        i2s("blk.0.attn_q.weight", e, e);
        i2s("blk.0.attn_k.weight", e, kv);
        i2s("blk.0.attn_v.weight", e, kv);
        i2s("blk.0.attn_output.weight", e, e);
        i2s("blk.0.ffn_gate.weight", e, ff);
        i2s("blk.0.ffn_up.weight", e, ff);
        i2s("blk.0.ffn_down.weight", ff, e);
        f32("output_norm.weight", e);
        f16("output.weight", e, 4);
        // The tensor is dropped before the header is written, so the count stays right and the
        // file lacks nothing but that name.
        std::erase_if(tensors, [&](const T& t) { return t.name == missing; });

        GgufBuilder b;
        // The counts must match exactly what follows: the optional architecture and token list
        // each add one key.
        b.header(tensors.size(), numbers.size() + (architecture ? 1 : 0) + (tokens ? 1 : 0), version);
        if (architecture) b.key("general.architecture", 8).str(*architecture);
        for (const auto& [key, value] : numbers) b.key(key, 4).u32(value);
        if (tokens) {
            // An array value is written as its element type, its length and then the elements.
            // Type 8 is a string, as for the architecture key above.
            b.key("tokenizer.ggml.tokens", 9).u32(8).u64(*tokens);
            for (uint64_t i = 0; i < *tokens; ++i) b.str("t" + std::to_string(i));
        }
        // Offsets count from the start of the data section, and each size is rounded up to a
        // multiple of 32: 33 bytes would take 64.
        uint64_t offset = 0;
        for (const T& t : tensors) {
            auto type = types.find(t.name);
            auto shape = dimensions.find(t.name);
            // The recorded shape and type may contradict the data, but the offset always follows
            // the real size. A changed header therefore leaves the position of every other tensor
            // intact.
            b.tensor(t.name, shape == dimensions.end() ? t.shape : shape->second,
                     type == types.end() ? t.type : type->second, offset);
            offset += (t.data.size() + 31) / 32 * 32;
        }
        b.pad();
        // Same order and same padding as in the offset loop; otherwise the records would point at
        // the wrong data.
        for (const T& t : tensors) b.raw(t.data).pad();
        return writeTemp("tiny.gguf", b.bytes);
    }
};

// Success becomes a text of its own, so a model that loads by mistake shows up as a plain mismatch
// with the expected message.
std::string loadError(const TinyModel& m) {
    auto model = loadModel(m.write());
    return model.ok() ? "(loaded)" : model.error().message();
}

TEST(LlamaModel, LoadsTheTinyModel) {
    auto model = loadModel(TinyModel().write());
    ASSERT_TRUE(model.ok()) << model.error().message();
    const Model& m = **model;
    EXPECT_EQ(m.headDim, 64);
    EXPECT_EQ(m.contextLength, 4);
    EXPECT_EQ(m.layers.size(), 1u);
    // One key head of width 64 gives 64 rows.
    EXPECT_EQ(m.layers[0].wk.nRows, 64);
    EXPECT_TRUE((*model)->close().ok());
    // Closing twice is reported as an error, not silently accepted.
    EXPECT_EQ((*model)->close().error().message(), "invalid argument");
}

TEST(LlamaModel, RefusesModelsThatCannotRun) {
    TinyModel m;
    m.architecture = "gpt2";
    EXPECT_EQ(loadError(m), "llm: arquitetura \"gpt2\" não suportada (só \"llama\" por enquanto)");
    // A missing architecture gives the same message as an unknown one, with an empty name.
    m.architecture.reset();
    EXPECT_EQ(loadError(m), "llm: arquitetura \"\" não suportada (só \"llama\" por enquanto)");

    // Each entry changes one key of an otherwise valid model. With a vocabulary of 5 the output
    // matrix needs 5 * 128 * 2 = 1280 bytes but holds 1024. The block count of four billion must
    // be refused by comparison with the blocks present in the file.
    const std::pair<std::pair<const char*, uint32_t>, const char*> numbers[] = {
        {{"llama.attention.head_count", 0}, "llm: attention.head_count ausente ou zero"},
        {{"llama.attention.head_count", 3}, "llm: modelo inválido: embedding_length 128 não é múltiplo de head_count 3"},
        {{"llama.attention.head_count_kv", 0}, "llm: modelo inválido: head_count_kv 0 não divide head_count 2"},
        {{"llama.attention.head_count_kv", 3}, "llm: modelo inválido: head_count_kv 3 não divide head_count 2"},
        {{"llama.embedding_length", 0}, "llm: modelo inválido: embedding_length ausente ou zero"},
        {{"llama.rope.dimension_count", 66},
         "llm: modelo inválido: rope.dimension_count 66 maior que a dimensão da cabeça 64"},
        {{"llama.vocab_size", 0}, "llm: modelo inválido: vocab_size ausente ou zero"},
        {{"llama.vocab_size", 5}, "llm: tensor \"output.weight\" tem 1024 bytes, esperado ao menos 1280"},
        {{"llama.block_count", 4000000000u}, "llm: modelo inválido: block_count 4000000000 maior que os blocos do arquivo"},
        {{"llama.block_count", 2}, "llm: modelo inválido: block_count 2 maior que os blocos do arquivo"},
    };
    for (const auto& [change, message] : numbers) {
        TinyModel t;
        t.numbers[change.first] = change.second;
        EXPECT_EQ(loadError(t), message) << change.first;
    }

    TinyModel missing;
    missing.missing = "blk.0.ffn_up.weight";
    EXPECT_EQ(loadError(missing), "llm: tensor \"blk.0.ffn_up.weight\" não encontrado");
    missing.missing = "output.weight";
    EXPECT_EQ(loadError(missing), "gguf: tensor \"output.weight\" não encontrado");

    // The messages show two rules: query and key matrices may have more rows than needed but must
    // have the exact width, while the output and feed-forward matrices must match in both
    // dimensions.
    const std::pair<std::pair<const char*, std::pair<uint64_t, uint64_t>>, const char*> shapes[] = {
        {{"blk.0.attn_q.weight", {128, 64}}, "llm: tensor \"blk.0.attn_q.weight\" tem forma [128 64], esperado [128 ≥128]"},
        {{"blk.0.attn_k.weight", {256, 64}}, "llm: tensor \"blk.0.attn_k.weight\" tem forma [256 64], esperado [128 ≥64]"},
        {{"blk.0.attn_output.weight", {128, 256}},
         "llm: tensor \"blk.0.attn_output.weight\" tem forma [128 256], esperado [128 128]"},
        {{"blk.0.ffn_up.weight", {128, 256}}, "llm: tensor \"blk.0.ffn_up.weight\" tem forma [128 256], esperado [128 128]"},
        {{"blk.0.ffn_down.weight", {256, 128}},
         "llm: tensor \"blk.0.ffn_down.weight\" tem forma [256 128], esperado [128 128]"},
    };
    for (const auto& [change, message] : shapes) {
        TinyModel t;
        t.shapes[change.first] = change.second;
        EXPECT_EQ(loadError(t), message) << change.first;
    }
}

// A file that contradicts itself or holds what the runner cannot compute
// with is refused when the model is loaded, never later while it runs,
// with a message that names the file. Each case has one fault.
TEST(LlamaModel, RefusesInconsistentFiles) {
    struct Case {
        const char* what;
        // A function, not a key and value, because a fault may touch any member, or two of them at
        // once.
        std::function<void(TinyModel&)> fault;
        std::string message;  // {path}: the file's path
    };
    // Chosen so that unchecked 64-bit products wrap to 0: 128 * 2^62 = 2^69, 2^33 * 2^33 = 2^66
    // and 2^62 * 4 bytes = 2^64. A loader that only compared the wrapped size with the file would
    // accept them.
    const uint64_t huge = uint64_t{1} << 62, wide = uint64_t{1} << 33;
    // The [64 8] shapes hold as many elements as [128 4], so only the width check can refuse them.
    // The [128 400] shape asks for 102,400 bytes where all tensors together hold 28,384.
    const Case cases[] = {
        {"version 1 (32-bit counts)", [](TinyModel& m) { m.version = 1; },
         "gguf: versão 1 não suportada em {path} (só 2 e 3)"},
        {"version 9999", [](TinyModel& m) { m.version = 9999; }, "gguf: versão 9999 não suportada em {path} (só 2 e 3)"},
        {"unknown type", [](TinyModel& m) { m.types["token_embd.weight"] = 9999; },
         "llm: tensor \"token_embd.weight\" do tipo type9999 não suportado (só F32, F16 e I2_S) em {path}"},
        {"Q4_K embedding", [](TinyModel& m) { m.types["token_embd.weight"] = 12; },
         "llm: tensor \"token_embd.weight\" do tipo Q4_K não suportado (só F32, F16 e I2_S) em {path}"},
        {"F32 embedding", [](TinyModel& m) { m.types["token_embd.weight"] = 0; },
         "llm: tensor \"token_embd.weight\" não é F16 (é F32) em {path}"},
        {"F16 norm", [](TinyModel& m) { m.types["output_norm.weight"] = 1; },
         "llm: tensor \"output_norm.weight\" não é F32 (é F16) em {path}"},
        // The same 1,024 bytes read as F32 values: two rows of 128.
        {"F32 output", [](TinyModel& m) {
             m.types["output.weight"] = 0;
             m.dimensions["output.weight"] = {128, 2};
         },
         "llm: tensor \"output.weight\" não é F16 (é F32) em {path}"},
        {"dimension of 2^62", [&](TinyModel& m) { m.dimensions["token_embd.weight"] = {128, huge}; },
         "llm: tensor \"token_embd.weight\" de forma [128 4611686018427387904] ultrapassa o fim de {path}"},
        {"element count overflows", [&](TinyModel& m) { m.dimensions["blk.0.attn_q.weight"] = {wide, wide}; },
         "llm: tensor \"blk.0.attn_q.weight\" de forma [8589934592 8589934592] ultrapassa o fim de {path}"},
        {"byte length overflows", [&](TinyModel& m) { m.dimensions["output_norm.weight"] = {huge}; },
         "llm: tensor \"output_norm.weight\" de forma [4611686018427387904] ultrapassa o fim de {path}"},
        {"more bytes than the file", [](TinyModel& m) { m.dimensions["output.weight"] = {128, 400}; },
         "llm: tensor \"output.weight\" de forma [128 400] ultrapassa o fim de {path}"},
        {"tokens against the vocabulary", [](TinyModel& m) { m.tokens = 10; },
         "llm: modelo inválido: tokenizer.ggml.tokens tem 10 tokens e vocab_size é 4 em {path}"},
        {"embedding short of the vocabulary", [](TinyModel& m) { m.dimensions["token_embd.weight"] = {128, 3}; },
         "llm: tensor \"token_embd.weight\" tem forma [128 3], esperado [128 ≥4] em {path}"},
        {"embedding rows of another width", [](TinyModel& m) { m.dimensions["token_embd.weight"] = {64, 8}; },
         "llm: tensor \"token_embd.weight\" tem forma [64 8], esperado [128 ≥4] em {path}"},
        {"output rows of another width", [](TinyModel& m) { m.dimensions["output.weight"] = {64, 8}; },
         "llm: tensor \"output.weight\" tem forma [64 8], esperado [128 ≥4] em {path}"},
        {"no embedding", [](TinyModel& m) { m.missing = "token_embd.weight"; },
         "gguf: tensor \"token_embd.weight\" não encontrado"},
    };
    for (const Case& c : cases) {
        TinyModel m;
        // Agrees with vocab_size, and is set before the fault because one case replaces it with
        // 10.
        m.tokens = 4;
        c.fault(m);
        const std::string path = m.write();
        std::string message = c.message;
        // One message has no placeholder and is compared as it stands. The 6 is the length of the
        // placeholder text.
        if (size_t at = message.find("{path}"); at != std::string::npos) message.replace(at, 6, path);
        auto model = loadModel(path);
        EXPECT_EQ(model.ok() ? "(loaded)" : model.error().message(), message) << c.what;
    }

    // Without a fault the same file loads, in either version of the layout.
    for (uint32_t version : {2u, 3u}) {
        TinyModel m;
        m.tokens = 4;
        m.version = version;
        auto model = loadModel(m.write());
        EXPECT_TRUE(model.ok()) << model.error().message();
    }
}

TEST(LlamaModel, ContextGrowsToItsBoundAndFailuresChangeNothing) {
    auto model = loadModel(TinyModel().write());
    ASSERT_TRUE(model.ok()) << model.error().message();
    Context ctx(*model);
    // Each accepted token yields one logit per vocabulary entry and moves both the position and
    // the cache of layer 0 forward by one.
    for (int k = 1; k <= 3; ++k) {
        auto logits = ctx.forward(k % 4);
        ASSERT_TRUE(logits.ok()) << logits.error().message();
        EXPECT_EQ(logits->size(), 4u);
        EXPECT_EQ(ctx.pos(), k);
        EXPECT_EQ(ctx.cached(0), k);
    }
    // An id past the embedding matrix fails and leaves the context as it was.
    EXPECT_EQ(ctx.forward(4).error().message(), "gguf: intervalo fora dos limites do tensor \"token_embd.weight\"");
    // Ids are signed, so a negative one has to be refused just like one past the end.
    EXPECT_EQ(ctx.forward(-1).error().message(), "gguf: intervalo fora dos limites do tensor \"token_embd.weight\"");
    EXPECT_EQ(ctx.pos(), 3);
    EXPECT_EQ(ctx.cached(0), 3);
    // The fourth token still fits in a context of 4; only the fifth is refused, and the position
    // stays at 4.
    ASSERT_TRUE(ctx.forward(0).ok());
    EXPECT_EQ(ctx.forward(0).error().message(), "llm: contexto cheio (4 posições)");
    EXPECT_EQ(ctx.pos(), 4);
}

TEST(LlamaModel, Pieces) {
    std::vector<float> v{1, 2, 3, 4, 5};
    rope(v.data(), 0, 4, 10000);
    EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 4, 5}));  // position 0: angle 0
    rope(v.data(), 7, 0, 10000);
    EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 4, 5}));  // no rotated dimensions
    // Neighbours form pairs, and pair i turns by position / 10000^(2i / 4): 1 radian for the first
    // and 1 / 100 = 0.01 for the second. The expected v[0] is 0.5403 - 1.6829 = -1.1426.
    rope(v.data(), 1, 4, 10000);
    EXPECT_FLOAT_EQ(v[0], float(1 * std::cos(1.0) - 2 * std::sin(1.0)));
    EXPECT_FLOAT_EQ(v[3], float(3 * std::sin(0.01) + 4 * std::cos(0.01)));
    EXPECT_EQ(v[4], 5.0f);  // past the rotated dimensions

    std::vector<float> s{1, 1, 1, 1};
    softmax(s);
    EXPECT_EQ(s, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    // exp(1000) overflows even a double, and taken directly the quotient would be inf / inf, which
    // is NaN. The expected 1 requires the values to be shifted or scaled down first.
    std::vector<float> big{1000, 0};
    softmax(big);
    EXPECT_EQ(big[0], 1.0f);

    // The result replaces g, each entry being g * sigmoid(g) * u. For 2 and 3 that is 2 * 0.8808 *
    // 3 = 5.285.
    std::vector<float> g{0, 2}, u{5, 3};
    swiGLU(g, u);
    EXPECT_EQ(g[0], 0.0f);
    EXPECT_FLOAT_EQ(g[1], float(2 / (1 + std::exp(-2.0)) * 3));

    std::vector<float> x{3, 4};
    // The mean square is (9 + 16) / 2 = 12.5, and each entry is divided by its root and multiplied
    // by its weight. The last argument, 0, adds nothing under the root.
    std::vector<float> y = rmsNorm(x, {1, 2}, 0);
    EXPECT_FLOAT_EQ(y[0], 3 / std::sqrt(12.5f));
    EXPECT_FLOAT_EQ(y[1], 8 / std::sqrt(12.5f));
}

// ---------------------------------------------------------------------------
// Agreement with the numpy reference
// ---------------------------------------------------------------------------

std::string runCommand(const std::string& command, int& status) {
    // status becomes -1 when the pipe cannot be opened, and otherwise the value from pclose, which
    // is a wait status and not the bare exit code. Callers should only compare it with 0.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // Called after the output has been read to its end, so the child is never cut off while still
    // writing; pclose then waits for it to finish.
    status = pclose(pipe);
    return out;
}

// One line of the reference's output: the token it chose, the gap between its two best logits, the
// number that scales the tolerance, and then the logits themselves.
struct ReferenceStep {
    int32_t id;
    double margin;
    double largest;
    std::vector<double> logits;
};

std::vector<ReferenceStep> reference(const std::string& model, int steps, const std::vector<int32_t>& prompt) {
    std::string command = std::string(MORLAC_SYSTEM_PYTHON) + " " + MORLAC_LLM_REFERENCE + " '" + model + "' " +
                          std::to_string(steps);
    for (int32_t id : prompt) command += " " + std::to_string(id);
    int status = 0;
    std::string out = runCommand(command + " 2>&1", status);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The output is shown since it also carries the error stream.
    EXPECT_EQ(status, 0) << out;
    std::vector<ReferenceStep> result;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        ReferenceStep s;
        in >> s.id >> s.margin >> s.largest;
        // The logits are read until the line ends, so their number is not checked here; the caller
        // compares it with the model's own.
        double v;
        while (in >> v) s.logits.push_back(v);
        result.push_back(std::move(s));
    }
    return result;
}

// The options are passed unquoted so that the shell splits them into arguments, while the path is
// quoted. The path is returned even if the command failed, and the failure is recorded on the
// test.
std::string writeModel(const std::string& name, const std::string& options) {
    std::string path = tempPath(name);
    int status = 0;
    std::string out = runCommand(std::string(MORLAC_SYSTEM_PYTHON) + " " + MORLAC_LLM_FIXTURE + " model '" + path +
                                     "' " + options + " 2>&1",
                                 status);
    EXPECT_EQ(status, 0) << out;
    return path;
}

// Greedy generation by our forward pass beside the reference's, step by
// step: the same token while the reference's margin between its two best
// logits is well above the gap the two computations may have, and logits
// that agree within that gap throughout.
void expectAgreement(const std::string& path, const std::vector<int32_t>& prompt, int steps) {
    std::vector<ReferenceStep> ref = reference(path, steps, prompt);
    // An assertion here leaves this function but not the calling test, which goes on with its next
    // statement.
    ASSERT_FALSE(ref.empty());
    auto model = loadModel(path);
    ASSERT_TRUE(model.ok()) << model.error().message();
    Context ctx(*model);
    std::vector<float> logits;
    // Tokens are fed one at a time and only the logits after the last one are kept, so the prompt
    // must not be empty.
    for (int32_t id : prompt) logits = ctx.forward(id).value();
    RandomSource rng(1);
    for (size_t step = 0; step < ref.size(); ++step) {
        const ReferenceStep& r = ref[step];
        ASSERT_EQ(logits.size(), r.logits.size());
        double worst = 0;
        for (size_t i = 0; i < logits.size(); ++i) worst = std::max(worst, std::fabs(logits[i] - r.logits[i]));
        // The sums differ in order only (numpy sums pairwise): observed gaps
        // are near 1e-6 of the largest logit, so 1e-4 leaves room for an
        // 8-bit activation that rounds one step apart.
        const double tolerance = 1e-4 * std::max(1.0, r.largest);
        EXPECT_LE(worst, tolerance) << "step " << step;
        // Each of the two best logits may be off by the tolerance in opposite directions, hence
        // the factor 2. With a largest logit of 20 the tolerance is 0.002 and the margin must
        // exceed 0.004.
        ASSERT_GT(r.margin, 2 * tolerance) << "step " << step << ": the reference's best two logits are too close "
                                              "for the comparison to mean anything; pick another seed";
        int32_t ours = sample(logits, 0, 0, 0, rng);
        // Stops at the first difference, because from then on the two sides would continue
        // different texts and their logits could not be compared.
        ASSERT_EQ(ours, r.id) << "step " << step;
        // The last token is not fed back, as no reference step is left to compare with its logits.
        if (step + 1 < ref.size()) logits = ctx.forward(ours).value();
    }
}

TEST(LlamaReference, RandomTernaryModelMatchesNumpy) {
    std::string path = writeModel("random.gguf", "--seed 4");
    expectAgreement(path, {72, 101, 108, 108, 111}, 12);
    // The same with the vector paths off.
    setVectorCeiling(VectorLevel::Base);
    expectAgreement(path, {72, 101, 108, 108, 111}, 12);
    // The setting belongs to no model or context and would carry over to later tests in this
    // process. The line is reached even if the comparison above stopped at an assertion.
    setVectorCeiling(VectorLevel::Avx512);
}

TEST(LlamaReference, WiderModelWithoutRotationMatchesNumpy) {
    // Eight heads share a width of 256, so each has 32, and with as many key heads as heads none
    // is shared. The feed-forward size of 384 differs from the embedding size, so exchanged
    // dimensions cannot go unnoticed as they could where both are equal.
    std::string path = writeModel("wide.gguf", "--seed 9 --embd 256 --heads 8 --kv-heads 8 --ff 384 --layers 3 "
                                               "--rope-dims 0");
    expectAgreement(path, {1, 2, 3}, 10);
}

TEST(LlamaReference, ZeroWeightModelMatchesNumpy) {
    // The tolerance never falls below 1e-4, so even here the reference's two best logits must lie
    // more than 2e-4 apart.
    std::string path = writeModel("zero.gguf", "--seed 2 --zero");
    expectAgreement(path, {40, 41}, 6);
}

}  // namespace
}  // namespace morlac::ml::testing
