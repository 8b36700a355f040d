// Times the tensor kernels on fixed inputs: MatMul of 512 x 512 float32 and
// float64, Solve of a 512 x 512 system and SVD of a 128 x 128 matrix, on
// one thread. With a folder argument it first writes the inputs there as
// raw little-endian float64 files, so bench/ml/run.py can hand numpy the
// very same numbers.
//
//   tensor_bench [--write DIR] [--repeat N]
// prints one line per case: name, best seconds, a checksum of the result.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "ml/tensor.h"

namespace {

using morlac::ml::DType;
using morlac::ml::Tensor;

Tensor matrix(uint32_t seed, int64_t rows, int64_t cols) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> values(size_t(rows * cols));
    for (double& x : values) x = dist(gen);
    return std::move(Tensor::fromData64(std::move(values), {rows, cols}).value());
}

void write(const std::string& dir, const char* name, const Tensor& t) {
    std::ofstream out(dir + "/" + name + ".f64", std::ios::binary);
    Tensor wide = t.converted(DType::Float64);
    out.write(reinterpret_cast<const char*>(wide.data64.data()), std::streamsize(wide.data64.size() * sizeof(double)));
}

double checksum(const Tensor& t) {
    double sum = 0;
    for (int64_t i = 0; i < t.size(); ++i) sum += t.get(i);
    return sum;
}

void measure(const char* name, int repeat, const std::function<Tensor()>& work) {
    double best = 1e30;
    Tensor result;
    for (int i = 0; i < repeat; ++i) {
        auto start = std::chrono::steady_clock::now();
        result = work();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    std::printf("%s %.6f %.10g\n", name, best, checksum(result));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    int repeat = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--write") == 0) dir = argv[i + 1];
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    morlac::ml::setKernelThreads(1);
    Tensor a = matrix(1, 512, 512), b = matrix(2, 512, 512);
    Tensor system = matrix(3, 512, 512), rhs = matrix(4, 512, 1);
    for (int64_t i = 0; i < 512; ++i) system.set(i * 512 + i, system.get(i * 512 + i) + 64);
    Tensor rhsVector = std::move(rhs.reshape({512}).value());
    Tensor svdInput = matrix(5, 128, 128);
    if (!dir.empty()) {
        write(dir, "a", a);
        write(dir, "b", b);
        write(dir, "system", system);
        write(dir, "rhs", rhsVector);
        write(dir, "svd", svdInput);
    }
    Tensor a32 = a.converted(DType::Float32), b32 = b.converted(DType::Float32);
    measure("matmul_f32_512", repeat, [&] { return std::move(a32.matMul(b32).value()); });
    measure("matmul_f64_512", repeat, [&] { return std::move(a.matMul(b).value()); });
    measure("solve_512", repeat, [&] { return std::move(system.solve(rhsVector).value()); });
    measure("svd_128", repeat, [&] { return std::move(svdInput.svd().value().s); });
    return 0;
}
