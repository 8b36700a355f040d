// Times training steps of a two-layer network through the automatic
// differentiation: inputs [64, 784], a ReLU hidden layer of 256, 10 classes,
// SoftmaxCE and Adam, on one thread. With a folder argument it first writes
// the starting weights, the inputs and the targets there as raw
// little-endian float64 files, so bench/ml/mlp_run.py can train numpy's
// twin from the very same numbers.
//
//   mlp_bench [--write DIR] [--steps N] [--repeat R] [--threads T]
// (T = 0: the kernels' default, one thread per processor up to eight)
// prints: steps per second (best of R runs of N steps), then the loss after
// the last step.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "ml/training.h"

namespace {

using namespace morlac::ml;

constexpr int64_t kBatch = 64, kInputs = 784, kHidden = 256, kClasses = 10;

Tensor drawn(uint32_t seed, int64_t rows, int64_t cols, double scale) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-scale, scale);
    std::vector<float> values(size_t(rows * cols));
    for (float& x : values) x = float(dist(gen));
    return std::move(Tensor::fromData(std::move(values), {rows, cols}).value());
}

void write(const std::string& dir, const char* name, const Tensor& t) {
    std::ofstream out(dir + "/" + name + ".f64", std::ios::binary);
    Tensor wide = t.converted(DType::Float64);
    out.write(reinterpret_cast<const char*>(wide.data64.data()), std::streamsize(wide.data64.size() * sizeof(double)));
}

VariablePtr leafOf(Tensor t) { return Variable::leaf(std::make_shared<Tensor>(std::move(t))); }

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    int steps = 50, repeat = 5, threads = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--write") == 0) dir = argv[i + 1];
        if (std::strcmp(argv[i], "--steps") == 0) steps = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--threads") == 0) threads = std::max(0, std::atoi(argv[i + 1]));
    }
    setKernelThreads(threads);
    Linear first = newLinear(kInputs, kHidden, 0).value();
    Linear second = newLinear(kHidden, kClasses, 0).value();
    *first.w->value = drawn(1, kInputs, kHidden, 0.05);
    *second.w->value = drawn(2, kHidden, kClasses, 0.1);
    VariablePtr x = leafOf(drawn(3, kBatch, kInputs, 1));
    std::vector<int64_t> targets;
    std::mt19937 gen(4);
    for (int64_t i = 0; i < kBatch; ++i) targets.push_back(int64_t(gen() % kClasses));
    if (!dir.empty()) {
        write(dir, "w1", *first.w->value);
        write(dir, "w2", *second.w->value);
        write(dir, "x", *x->value);
        std::vector<double> t(targets.begin(), targets.end());
        write(dir, "targets", Tensor::fromData64(t, {kBatch}).value());
    }

    std::vector<VariablePtr> params = first.params();
    for (const VariablePtr& p : second.params()) params.push_back(p);
    Adam adam = newAdam(params, 1e-3f);
    double loss = 0;
    auto train = [&] {
        VariablePtr hidden = first.forward(x).value()->relu();
        VariablePtr out = second.forward(hidden).value()->softmaxCE(targets).value();
        adam.zeroGrad();
        (void)out->backward();
        adam.step();
        loss = out->value->get(0);
    };
    double best = 0;
    for (int r = 0; r < repeat; ++r) {
        auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < steps; ++s) train();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, steps / took.count());
    }
    std::printf("%.2f %.9g\n", best, loss);
    return 0;
}
