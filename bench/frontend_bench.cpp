// Throughput of the preprocessor and the lexer on a large generated program.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "lexer/lexer.h"
#include "parser/parser.h"
#include "preprocessor/preprocessor.h"
#include "source_gen.h"

namespace {

// 50u << 20 is 52,428,800 bytes, the size asked of the generator; the rates below are worked out
// from text.size(), the length it really gave.
constexpr size_t kSourceBytes = 50u << 20;

// The function-local static builds the text on the first call and hands out the same string
// afterwards, so a benchmark function that the library enters several times doesn't generate it
// again.
const std::string& plainSource() {
    static const std::string text = morlac::bench::generateSource(kSourceBytes, false);
    return text;
}

const std::string& directiveSource() {
    static const std::string text = morlac::bench::generateSource(kSourceBytes, true);
    return text;
}

// The text is fetched before the loop, which keeps its generation out of the measured time.
void BM_Lexer(benchmark::State& state) {
    const std::string& text = plainSource();
    for (auto _ : state) {
        auto tokens = morlac::lexer::tokenize(text, "bench.prw");
        if (!tokens.ok()) state.SkipWithError(tokens.error().message().c_str());
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Preprocesses text once per iteration.
void preprocessLoop(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        // A new preprocessor each time keeps definitions and rules of one pass from reaching the
        // next; its construction is part of the measured time.
        morlac::preprocessor::Preprocessor pp;
        auto out = pp.processFile(text, "bench.prw");
        if (!out.ok()) state.SkipWithError(out.error().message().c_str());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Preprocessor(benchmark::State& state) { preprocessLoop(state, directiveSource()); }

// The directive source behind a long rule set (600 translate and command
// rules) that its lines never use: what the rules cost every line.
const std::string& manyRulesSource() {
    static const std::string text = [] {
        std::string rules;
        for (int k = 0; k < 300; ++k) {
            std::string id = std::to_string(k);
            // For k = 7 the pair is "#xtranslate COL_7 => 7" and "#xcommand CMD7 <x> [TO <y>] =>
            // Cmd7(<x>, <y>)".
            rules += "#xtranslate COL_" + id + " => " + id + "\n";
            rules += "#xcommand CMD" + id + " <x> [TO <y>] => Cmd" + id + "(<x>, <y>)\n";
        }
        // The rules must come first, so that they are already defined when the lines after them
        // are processed.
        return rules + directiveSource();
    }();
    return text;
}

void BM_PreprocessorManyRules(benchmark::State& state) { preprocessLoop(state, manyRulesSource()); }

void BM_PreprocessAndTokenize(benchmark::State& state) {
    const std::string& text = directiveSource();
    for (auto _ : state) {
        morlac::preprocessor::Preprocessor pp;
        auto out = pp.processFile(text, "bench.prw");
        if (!out.ok()) state.SkipWithError(out.error().message().c_str());
        // The lexer reads the preprocessed text and takes the line map that came with it.
        auto tokens = morlac::lexer::tokenize(out->text, "bench.prw", &out->lineMap);
        if (!tokens.ok()) state.SkipWithError(tokens.error().message().c_str());
        benchmark::DoNotOptimize(tokens);
    }
    // The rate counts the bytes that went into the preprocessor, not those the lexer received.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Parse alone over a generated program of about 250,000 lines; reports lines
// per second as items_per_second.
void BM_Parser(benchmark::State& state) {
    static const std::string text = morlac::bench::generateSource(8u << 20, false);
    auto tokens = morlac::lexer::tokenize(text, "bench.prw");
    if (!tokens.ok()) {
        state.SkipWithError(tokens.error().message().c_str());
        return;
    }
    // Changes the token vector in place, once and before the loop, so neither lexing nor this step
    // counts as parsing time.
    morlac::lexer::dropLayoutTokens(*tokens);
    int64_t lines = std::count(text.begin(), text.end(), '\n');
    for (auto _ : state) {
        state.PauseTiming();
        // parse is handed its vector by move, so each iteration needs its own copy, made while the
        // clock is stopped.
        std::vector<morlac::lexer::Token> copy = *tokens;
        state.ResumeTiming();
        auto program = morlac::parser::parse(std::move(copy), "bench.prw");
        if (!program.ok()) state.SkipWithError(program.error().message().c_str());
        benchmark::DoNotOptimize(program);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * lines);
}

}  // namespace

BENCHMARK(BM_Parser)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Lexer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Preprocessor)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PreprocessAndTokenize)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PreprocessorManyRules)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
