// Shared by the tensor tests: tensors from literal lists, element lists of
// results, and seeded random matrices.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ml/tensor.h"

namespace morlac::ml::testing {

inline Tensor f32(std::vector<float> data, Shape shape) {
    auto t = Tensor::fromData(std::move(data), std::move(shape));
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().message());
    return t.ok() ? t.value() : Tensor();
}

inline Tensor f64(std::vector<double> data, Shape shape) {
    auto t = Tensor::fromData64(std::move(data), std::move(shape));
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().message());
    return t.ok() ? t.value() : Tensor();
}

// The elements of a tensor widened to 64 bits.
inline std::vector<double> values(const Tensor& t) {
    std::vector<double> out;
    for (int64_t i = 0; i < t.size(); ++i) out.push_back(t.get(i));
    return out;
}

template <typename T>
T ok(support::Result<T> r) {
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? std::move(r.value()) : T();
}

template <typename T>
std::string errorOf(const support::Result<T>& r) {
    return r.ok() ? std::string("(no error)") : r.error().message();
}

inline std::string errorOf(const support::Status& s) { return s.ok() ? std::string("(no error)") : s.error().message(); }

// A float64 [rows, cols] matrix of uniform values in [-1, 1) from a seed.
inline Tensor randomMatrix(uint32_t seed, int64_t rows, int64_t cols) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> data(size_t(rows * cols));
    for (double& x : data) x = dist(gen);
    return f64(std::move(data), {rows, cols});
}

// The largest |a - b| over two tensors of the same size.
inline double maxDifference(const Tensor& a, const Tensor& b) {
    EXPECT_EQ(a.size(), b.size());
    double worst = 0;
    for (int64_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::fabs(a.get(i) - b.get(i)));
    return worst;
}

}  // namespace morlac::ml::testing
