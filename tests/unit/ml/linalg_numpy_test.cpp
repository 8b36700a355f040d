// Agreement with numpy on seeded random matrices: products, solve, inverse,
// determinant, QR, symmetric and general eigenvalues, SVD, the unary
// functions, softmax and the reductions. numpy computes in its own order
// (blocked BLAS, LAPACK), so values agree within the tolerances below,
// never bit for bit; eigenvectors and singular vectors are compared up to
// sign.
#include <algorithm>
#include <cmath>
#include <complex>

#include "numpy_cases.h"

namespace morlac::ml::testing {
namespace {

// max |a - b| / (1 + max |b|): relative for large values, absolute near 0.
double relativeDifference(const Tensor& a, const Tensor& b) {
    double scale = 0;
    for (int64_t i = 0; i < b.size(); ++i) scale = std::max(scale, std::fabs(b.get(i)));
    return maxDifference(a, b) / (1 + scale);
}

// The largest 1 - |<a_i, b_i>| over the columns of two matrices whose
// columns are unit vectors up to sign.
double columnMisalignment(const Tensor& a, const Tensor& b) {
    int64_t rows = a.shape[0], cols = a.shape[1];
    double worst = 0;
    for (int64_t c = 0; c < cols; ++c) {
        double dot = 0;
        for (int64_t r = 0; r < rows; ++r) dot += a.get(r * cols + c) * b.get(r * cols + c);
        worst = std::max(worst, std::fabs(1 - std::fabs(dot)));
    }
    return worst;
}

Tensor wellConditioned(uint32_t seed, int64_t n) {
    Tensor a = randomMatrix(seed, n, n);
    for (int64_t i = 0; i < n; ++i) a.set(i * n + i, a.get(i * n + i) + double(n) / 4);
    return a;
}

Tensor symmetric(uint32_t seed, int64_t n) {
    Tensor a = randomMatrix(seed, n, n);
    return ok(a.add(ok(a.transpose())));
}

TEST(NumpyAgreement, LinearAlgebraAndKernels) {
    std::vector<Case> cases;
    uint32_t seed = 7000;
    for (int64_t n : {1, 2, 5, 17, 40, 64}) {
        std::string size = std::to_string(n);
        Tensor a = randomMatrix(seed++, n, n + 3), b = randomMatrix(seed++, n + 3, 2 * n);
        cases.push_back({"matmul32_" + size, "matmul32", {a.converted(DType::Float32), b.converted(DType::Float32)}});
        cases.push_back({"matmul64_" + size, "matmul64", {a, b}});
        Tensor square = wellConditioned(seed++, n);
        cases.push_back({"solve_" + size, "solve", {square, randomMatrix(seed++, n, 3)}});
        cases.push_back({"inv_" + size, "inv", {square}});
        cases.push_back({"det_" + size, "det", {square}});
        cases.push_back({"qr_" + size, "qr", {randomMatrix(seed++, n + 2, n)}});
        cases.push_back({"eigh_" + size, "eigh", {symmetric(seed++, n)}});
        cases.push_back({"eigvals_" + size, "eigvals", {randomMatrix(seed++, n, n)}});
        cases.push_back({"svd_tall_" + size, "svd", {randomMatrix(seed++, n + 5, n)}});
        cases.push_back({"svd_wide_" + size, "svd", {randomMatrix(seed++, n, n + 5)}});
        cases.push_back({"softmax_" + size, "softmax", {randomMatrix(seed++, n, 7).mulScalar(10).converted(DType::Float32)}});
        cases.push_back({"sums_" + size, "sums", {randomMatrix(seed++, n, 9).converted(DType::Float32)}});
    }
    Tensor inputs = randomMatrix(seed++, 1, 200).mulScalar(4).converted(DType::Float32);
    for (int64_t i = 0; i < 20; ++i) inputs.set(i, std::fabs(inputs.get(i)));  // some positives for log and sqrt
    cases.push_back({"unary", "unary32", {inputs}});

    std::string problem;
    std::map<std::string, std::vector<Tensor>> numpy = askNumpy(cases, problem);
    ASSERT_TRUE(problem.empty()) << problem;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(numpy.count(c.name), 1u);
        const std::vector<Tensor>& want = numpy[c.name];
        const Tensor& a = c.operands[0];
        if (c.op == "matmul32") {
            // float32 sums of up to 67 products of numbers below 1.
            EXPECT_LT(maxDifference(ok(a.matMul(c.operands[1])), want[0]), 2e-5);
        } else if (c.op == "matmul64") {
            EXPECT_LT(maxDifference(ok(a.matMul(c.operands[1])), want[0]), 1e-13);
        } else if (c.op == "solve") {
            EXPECT_LT(relativeDifference(ok(a.solve(c.operands[1])), want[0]), 1e-12);
        } else if (c.op == "inv") {
            EXPECT_LT(relativeDifference(ok(a.inv()), want[0]), 1e-12);
        } else if (c.op == "det") {
            double ours = ok(a.det()), theirs = want[0].get(0);
            EXPECT_LT(std::fabs(ours - theirs), 1e-11 * std::fabs(theirs));
        } else if (c.op == "qr") {
            // Householder with the same sign rule as LAPACK: the factors
            // themselves agree, not only their product.
            auto [q, r] = ok(a.qr());
            EXPECT_LT(maxDifference(q, want[0]), 1e-12);
            EXPECT_LT(maxDifference(r, want[1]), 1e-12);
        } else if (c.op == "eigh") {
            auto [values, vectors] = ok(a.eigSym());
            EXPECT_LT(relativeDifference(values, want[0]), 1e-12);
            EXPECT_LT(columnMisalignment(vectors, want[1]), 1e-9);
        } else if (c.op == "eigvals") {
            auto [re, im] = ok(a.eig());
            std::vector<std::complex<double>> ours, theirs;
            for (int64_t i = 0; i < re.size(); ++i) {
                ours.emplace_back(re.get(i), im.get(i));
                theirs.emplace_back(want[0].get(i), want[1].get(i));
            }
            auto order = [](std::complex<double> x, std::complex<double> y) {
                return x.real() != y.real() ? x.real() < y.real() : x.imag() < y.imag();
            };
            std::sort(ours.begin(), ours.end(), order);
            std::sort(theirs.begin(), theirs.end(), order);
            for (size_t i = 0; i < ours.size(); ++i) EXPECT_LT(std::abs(ours[i] - theirs[i]), 1e-10) << i;
        } else if (c.op == "svd") {
            Tensor::Svd svd = ok(a.svd());
            EXPECT_LT(maxDifference(svd.s, want[1]), 1e-12);
            EXPECT_LT(columnMisalignment(svd.u, want[0]), 1e-9);
            EXPECT_LT(columnMisalignment(svd.v, want[2]), 1e-9);
        } else if (c.op == "softmax") {
            EXPECT_LT(maxDifference(ok(a.softmax(1)), want[0]), 1e-6);
        } else if (c.op == "sums") {
            EXPECT_LT(maxDifference(ok(a.sumAxis(0)), want[0]), 1e-5);
            EXPECT_LT(maxDifference(ok(a.sumAxis(1)), want[1]), 1e-5);
            EXPECT_EQ(ok(a.maxAxis(0)).data, want[2].converted(DType::Float32).data);
            EXPECT_LT(maxDifference(ok(a.meanAxis(1)), want[3]), 1e-6);
        } else if (c.op == "unary32") {
            // The same 64-bit formulas rounded once to float32: equal but for
            // a last-bit difference between math libraries.
            const Tensor ours[] = {a.exp(), a.tanh(), a.sigmoid(), a.gelu(), a.log(), a.sqrt()};
            for (size_t k = 0; k < 6; ++k) {
                for (int64_t i = 0; i < a.size(); ++i) {
                    double x = ours[k].get(i), y = want[k].get(i);
                    if (std::isnan(y)) {
                        EXPECT_TRUE(std::isnan(x)) << k << " at " << i;
                    } else {
                        EXPECT_LE(std::fabs(x - y), std::fabs(y) * 1.2e-7) << k << " at " << i;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace morlac::ml::testing
