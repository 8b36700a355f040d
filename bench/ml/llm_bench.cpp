// Generation speed of a ternary LLaMA model beside the floor that memory
// bandwidth sets: every token reads all weights once, so tokens per second
// can be no better than bandwidth / weight bytes. The bandwidth is measured
// in the same run by a large copy, on one thread and on all of them.
//
//   llm_bench MODEL [--tokens N] [--copy-mib N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ml/llama.h"
#include "ml/quant_kernels.h"
#include "ml/sampling.h"

using namespace morlac::ml::llm;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Bytes moved per second (read plus written) by copying `bytes` with
// `threads` threads, best of five.
double copyBandwidth(size_t bytes, int threads) {
    std::vector<char> from(bytes, 1), to(bytes, 0);
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        std::vector<std::thread> workers;
        size_t slice = bytes / size_t(threads);
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] { std::memcpy(to.data() + t * slice, from.data() + t * slice, slice); });
        for (auto& w : workers) w.join();
        best = std::min(best, seconds(start, Clock::now()));
    }
    if (to[bytes / 2] != 1) std::abort();
    return 2.0 * double(bytes) / best;
}

// The bytes one forward step reads: every weight once, one embedding row.
double bytesPerToken(const Model& m) {
    double total = double(m.outputF16.size()) + double(m.outputNorm.size()) * 4 + double(m.nEmbd) * 2;
    for (const Layer& l : m.layers) {
        for (const I2SWeight* w : {&l.wq, &l.wk, &l.wv, &l.wo, &l.wgate, &l.wup, &l.wdown})
            total += double(w->packed.size());
        total += double(l.attnNorm.size() + l.ffnNorm.size()) * 4;
    }
    return total;
}

// Seconds per token of greedy generation after a short prompt.
double secondsPerToken(const std::shared_ptr<Model>& model, int tokens) {
    Context ctx(model);
    std::vector<float> logits;
    for (int32_t id : {1, 2, 3}) logits = ctx.forward(id).value();
    RandomSource rng(1);
    auto start = Clock::now();
    for (int i = 0; i < tokens; ++i) logits = ctx.forward(sample(logits, 0, 0, 0, rng)).value();
    return seconds(start, Clock::now()) / tokens;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: llm_bench MODEL [--tokens N] [--copy-mib N]\n");
        return 2;
    }
    int tokens = 16;
    size_t copyMiB = 1024;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--tokens") == 0) tokens = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--copy-mib") == 0) copyMiB = size_t(std::atoll(argv[i + 1]));
    }
    auto start = Clock::now();
    auto loaded = loadModel(argv[1]);
    if (!loaded.ok()) {
        std::fprintf(stderr, "%s\n", loaded.error().message().c_str());
        return 1;
    }
    std::shared_ptr<Model> model = std::move(loaded.value());
    std::printf("model: hidden %lld, %lld layers, %lld heads (%lld key heads), feed-forward %lld, vocabulary %lld\n",
                (long long)model->nEmbd, (long long)model->nLayer, (long long)model->nHead,
                (long long)model->nHeadKV, (long long)model->layers[0].wgate.nRows, (long long)model->vocabSize);
    std::printf("loaded in %.2f s; vector paths: ternary %s, half %s\n", seconds(start, Clock::now()),
                ternaryVectorPath() ? "AVX2" : "portable", halfVectorPath() ? "AVX2+F16C+FMA" : "portable");
    const double weightBytes = bytesPerToken(*model);
    std::printf("weights read per token: %.1f MB\n\n", weightBytes / 1e6);

    const int all = rowWorkers();
    std::printf("%-10s %12s %14s %16s %14s %10s\n", "threads", "tokens/s", "ms/token", "copy GB/s (r+w)",
                "floor ms/tok", "vs floor");
    for (int threads : {1, all}) {
        setRowWorkers(threads);
        double perToken = secondsPerToken(model, tokens);
        double bandwidth = copyBandwidth(copyMiB << 20, threads);
        double floor = weightBytes / bandwidth;
        std::printf("%-10d %12.2f %14.2f %16.2f %14.2f %9.2fx\n", threads, 1.0 / perToken, perToken * 1e3,
                    bandwidth / 1e9, floor * 1e3, perToken / floor);
    }
    return 0;
}
