// The built-in class LLM: loads a ternary LLaMA model and its tokenizer
// from a GGUF file, tokenizes and decodes text, and generates continuations
// of one running context. Its failures end the run (they are not
// catchable), and its token ids are the model's own, counted from 0.
#include <cmath>
#include <limits>
#include <mutex>

#include "ml/families.h"
#include "ml/llama.h"
#include "ml/sampling.h"
#include "ml/tokenizer.h"
#include "support/text.h"

namespace morlac::ml {

using runtime::Value;
using support::Error;

namespace {

// The hidden state of an LLM object. Jobs may share the object, so every
// method runs under `lock`, one at a time.
struct LlmState final : runtime::NativeState {
    std::mutex lock;
    std::shared_ptr<llm::Model> model;
    std::shared_ptr<const llm::Tokenizer> tok;
    std::unique_ptr<llm::Context> ctx;
};

std::unique_ptr<runtime::NativeState> newLlmState() { return std::make_unique<LlmState>(); }

support::Result<LlmState*> stateOf(const Value& self) {
    auto* state = self.isObject() ? dynamic_cast<LlmState*>(self.asObject().native.get()) : nullptr;
    if (!state) return Error("LLM: objeto sem estado interno");
    return state;
}

Error wrap(std::string_view prefix, const Error& e) { return Error(std::string(prefix) + e.message()); }

Answer llmNew(VM&, const Value& self, Args args) {
    LlmState* state = MORLAC_TRY(stateOf(self));
    std::lock_guard<std::mutex> guard(state->lock);
    std::string path(TextArg(args, 0).view());
    auto file = gguf::File::open(path);
    if (!file.ok()) return wrap("LLM:New: ", file.error());
    auto tok = llm::Tokenizer::fromFile(**file);
    file.value().reset();  // closed whether or not the tokenizer was built
    if (!tok.ok()) return wrap("LLM:New: ", tok.error());
    auto model = llm::loadModel(path);
    if (!model.ok()) return wrap("LLM:New: ", model.error());
    state->model = std::move(model.value());
    state->tok = std::make_shared<const llm::Tokenizer>(std::move(tok.value()));
    state->ctx = std::make_unique<llm::Context>(state->model);
    return self;
}

Answer llmTokenize(VM&, const Value& self, Args args) {
    LlmState* state = MORLAC_TRY(stateOf(self));
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->tok) return Error("LLM:Tokenize: chame New() primeiro");
    std::vector<Value> ids;
    for (int32_t id : state->tok->encode(TextArg(args, 0).view())) ids.push_back(runtime::newNumber(id));
    return runtime::newArray(std::move(ids));
}

// A number truncated toward zero to a token id; -1 (no id) outside 32 bits.
int32_t tokenId(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return -1;
    return int32_t(std::trunc(v));
}

Answer llmDecode(VM&, const Value& self, Args args) {
    LlmState* state = MORLAC_TRY(stateOf(self));
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->tok) return Error("LLM:Decode: chame New() primeiro");
    const Value& list = getArg(args, 0);
    if (!list.isArray()) return Error("LLM:Decode: esperado array de token ids");
    std::vector<int32_t> ids;
    for (const Value& e : list.asArray().elements) ids.push_back(tokenId(runtime::toFloat(e)));
    return runtime::newString(state->tok->decode(ids));
}

Answer llmGenerate(VM&, const Value& self, Args args) {
    LlmState* state = MORLAC_TRY(stateOf(self));
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->model) return Error("LLM:Generate: chame New() primeiro");
    int64_t max = args.size() < 2 ? 64 : wholeArg(args, 1);
    float temperature = args.size() < 3 ? 0.0f : float(numArg(args, 2));
    llm::Context& ctx = *state->ctx;
    const llm::Tokenizer& tok = *state->tok;

    std::vector<int32_t> prompt = tok.encode(TextArg(args, 0).view());
    if (prompt.empty()) return Error("LLM:Generate: prompt vazio (nenhum token)");
    // A prompt that does not fit the context is refused before any of it is fed.
    const int64_t room = ctx.model().contextLength - ctx.pos();
    if (int64_t(prompt.size()) > room)
        return Error("LLM:Generate: llm: contexto cheio (" + std::to_string(ctx.model().contextLength) +
                     " posições)");
    std::vector<float> logits;
    for (int32_t id : prompt) {
        auto step = ctx.forward(id);
        if (!step.ok()) return wrap("LLM:Generate: ", step.error());
        logits = std::move(step.value());
    }

    llm::RandomSource rng(1);
    std::vector<int32_t> out;
    // Generation ends at the end-of-text token, after `max` tokens, or when
    // the context is full (the last token drawn is then neither returned nor
    // fed, like the end-of-text token).
    while (max > 0 && ctx.pos() < ctx.model().contextLength) {
        int32_t t = llm::sample(logits, temperature, 0, 0, rng);
        if (t == tok.eos()) break;
        out.push_back(t);
        auto step = ctx.forward(t);
        if (!step.ok()) return wrap("LLM:Generate: ", step.error());
        logits = std::move(step.value());
        --max;
    }
    return runtime::newString(tok.decode(out));
}

Answer llmClose(VM&, const Value& self, Args) {
    LlmState* state = MORLAC_TRY(stateOf(self));
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->model) {
        (void)state->model->close();
        state->ctx.reset();
        state->tok.reset();
        state->model.reset();
    }
    return Value();
}

Answer llmUnknownMethod(VM&, const Value& self, std::string_view upperName, Args) {
    MORLAC_TRY(stateOf(self));
    return Error("LLM: método desconhecido " + support::quote(upperName));
}

constexpr MethodEntry kLlmMethods[] = {
    {"NEW", llmNew},
    {"TOKENIZE", llmTokenize},
    {"DECODE", llmDecode},
    {"GENERATE", llmGenerate},
    {"CLOSE", llmClose},
};

constexpr ClassEntry kLlmClass{
    .name = "LLM",
    .methods = kLlmMethods,
    .state = newLlmState,
    .unknownMethod = llmUnknownMethod,
};

}  // namespace

void registerLlmClass(NativeTable& table) { table.addClass("ml/llm_class.cpp", kLlmClass); }

}  // namespace morlac::ml
