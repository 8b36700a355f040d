// Determinant, solve, inverse and QR; symmetric and general eigenvalues and
// the singular value decomposition: the known results, the failures, and
// the defining identities on seeded random matrices up to 64 x 64.
#include <algorithm>
#include <cmath>
#include <complex>

#include "tensor_helpers.h"

namespace morlac::ml::testing {
namespace {

// Row-major storage puts entry (i, i) at i * n + i, so for n = 3 the ones land at 0, 4 and 8. The
// result is Float64, which lets a test compare its data64 exactly with a factor that must come out
// untouched.
Tensor identity(int64_t n) {
    Tensor t = ok(Tensor::zeros({n, n}, DType::Float64));
    for (int64_t i = 0; i < n; ++i) t.set(i * n + i, 1);
    return t;
}

Tensor times(const Tensor& a, const Tensor& b) { return ok(a.matMul(b)); }
Tensor transposed(const Tensor& a) { return ok(a.transpose()); }

// The determinant is the product of the pivots, with its sign turned by a row exchange. For {1, 2,
// 3, 4} the row (3, 4) moves to the top and leaves 2 - 4 / 3 as the second pivot. A pivot under
// the threshold makes the whole result exactly 0, not an error.
TEST(LinearSystems, DeterminantCases) {
    EXPECT_EQ(ok(f32({1, 2, 3, 4}, {2, 2}).det()), -2);  // sign -1, pivots 3 and 0.6666666666666667
    EXPECT_EQ(ok(f64({1e-13}, {1, 1}).det()), 0);  // the only pivot is below 1e-12
    EXPECT_EQ(ok(f64({2e-12}, {1, 1}).det()), 2e-12);
    // The product of no pivots is 1, so an empty matrix is valid input.
    EXPECT_EQ(ok(f64({}, {0, 0}).det()), 1);
    // With (2, 4) as the pivot row the second pivot is 2 - 0.5 * 4 = 0. Singularity is an ordinary
    // value here, while solve and inv report it as an error.
    EXPECT_EQ(ok(f64({1, 2, 2, 4}, {2, 2}).det()), 0);
    EXPECT_EQ(ok(f64({2, 0, 0, 0, 3, 0, 0, 0, 4}, {3, 3}).det()), 24);
    EXPECT_EQ(errorOf(f32(std::vector<float>(6), {2, 3}).det()), "esperada matriz quadrada [n,n], veio [2 3]");
    EXPECT_EQ(errorOf(f32({1}, {1}).det()), "esperada matriz quadrada [n,n], veio [1]");
}

TEST(LinearSystems, SolveAndInverse) {
    // A is diag(2, 4), so each row of b is divided by 2 or 4. Those quotients are exact in binary,
    // which is why the results can be compared with EXPECT_EQ.
    Tensor a = f32({2, 0, 0, 4}, {2, 2});
    Tensor x = ok(a.solve(f32({2, 4}, {2})));
    EXPECT_EQ(x.shape, (Shape{2}));
    EXPECT_EQ(x.dtype, DType::Float64);
    EXPECT_EQ(x.data64, (std::vector<double>{1, 1}));
    // The result takes the shape of b: [2] stays a vector and [2, 1] stays a one-column matrix.
    Tensor columns = ok(a.solve(f64({2, 4}, {2, 1})));
    EXPECT_EQ(columns.shape, (Shape{2, 1}));
    EXPECT_EQ(columns.data64, (std::vector<double>{1, 1}));
    // Two right-hand sides at once: the rows (2, 6) and (4, 8) become (1, 3) and (1, 2).
    EXPECT_EQ(ok(a.solve(f32({2, 6, 4, 8}, {2, 2}))).data64, (std::vector<double>{1, 3, 1, 2}));
    // A vector of the wrong length has its own message; a matrix with the wrong row count shares
    // the general one with inputs of other ranks.
    EXPECT_EQ(errorOf(a.solve(f32({1, 2, 3}, {3}))), "Solve: b [3] incompatível com A [2,2]");
    EXPECT_EQ(errorOf(a.solve(f32({1, 2, 3}, {3, 1}))), "Solve: b deve ser [n] ou [n,k], veio [3 1]");
    EXPECT_EQ(errorOf(a.solve(f32({1, 2}, {2, 1, 1}))), "Solve: b deve ser [n] ou [n,k], veio [2 1 1]");
    EXPECT_EQ(errorOf(a.solve(f32({1}, {}))), "Solve: b deve ser [n] ou [n,k], veio []");
    // A singular A is reported before a wrongly shaped b.
    EXPECT_EQ(errorOf(f64({1, 2, 2, 4}, {2, 2}).solve(f32({1, 2, 3}, {3}))), "matriz singular (pivô ~0 na coluna 1)");
    EXPECT_EQ(errorOf(f32(std::vector<float>(6), {2, 3}).solve(f32({1, 2}, {2}))),
              "esperada matriz quadrada [n,n], veio [2 3]");

    EXPECT_EQ(ok(a.inv()).data64, (std::vector<double>{0.5, 0, 0, 0.25}));
    EXPECT_EQ(errorOf(f64({1e-13}, {1, 1}).inv()), "matriz singular (pivô ~0 na coluna 0)");
    // Column 0 holds only zeros, so no row exchange can supply a pivot. The number in the message
    // is the column where elimination stopped.
    EXPECT_EQ(errorOf(f64({0, 0, 0, 1}, {2, 2}).inv()), "matriz singular (pivô ~0 na coluna 0)");
    // Eliminating column 0 leaves about 1e-13 as the second pivot, under the 1e-12 threshold, so
    // column 1 is named.
    EXPECT_EQ(errorOf(f64({1, 1, 1, 1 + 1e-13}, {2, 2}).inv()), "matriz singular (pivô ~0 na coluna 1)");
    // Just above the threshold the system is solved, however badly.
    Tensor near = ok(f64({1, 1, 1, 1 + 1e-11}, {2, 2}).inv());
    // The last entry of the inverse is 1 / 1e-11 = 1e11. Storing 1 + 1e-11 rounds by up to
    // 1.1e-16, about 1e-5 of the small term, so the tolerance has to be relative and no tighter
    // than that.
    EXPECT_NEAR(near.data64[3], 1e11, 1e11 * 1e-4);
    EXPECT_EQ(ok(f64({}, {0, 0}).inv()).shape, (Shape{0, 0}));
}

// The reflection of (3, 4), of length 5, uses v = (3 + 5, 4) = (8, 4) and gives -5: the sign is
// opposite to that of the leading entry, which avoids cancellation in v. Q comes back as the full
// m x m matrix and R as m x n, so R keeps its zero row.
TEST(LinearSystems, QRKnownFactors) {
    auto [q, r] = ok(f32({3, 4}, {2, 1}).qr());
    EXPECT_EQ(r.shape, (Shape{2, 1}));
    EXPECT_EQ(r.data64, (std::vector<double>{-5, 0}));
    // ((s + s) / vv) v with s = 8, vv = 80: 1 - 0.2 * 8 rounds to
    // -0.6000000000000001, the other entries come out exact.
    EXPECT_EQ(q.data64, (std::vector<double>{-0.6000000000000001, -0.8, -0.8, 0.6}));
    EXPECT_EQ(errorOf(f32(std::vector<float>(6), {2, 3}).qr()), "QR: requer m>=n, veio [2,3]");
    EXPECT_EQ(errorOf(f32({1, 2}, {2}).qr()), "QR: requer 2D, veio [2]");

    // A zero first column is skipped; the second is reflected.
    auto [q2, r2] = ok(f64({0, 3, 0, 4}, {2, 2}).qr());
    EXPECT_EQ(r2.data64, (std::vector<double>{0, 3, 0, 4}));  // the last column of a square matrix stays
    // One more row gives the second column something below its diagonal: the part (4, 0) from row
    // 1 down is reflected to (-4, 0), while the 3 above it stays.
    auto [q3, r3] = ok(f64({0, 3, 0, 4, 0, 0}, {3, 2}).qr());
    EXPECT_EQ(r3.data64, (std::vector<double>{0, 3, 0, -4, 0, 0}));
    EXPECT_EQ(q3.data64[0], 1);  // column 0 skipped: Q's first column untouched

    // Without columns there is nothing to reflect, so Q is still the m x m identity.
    auto [q4, r4] = ok(f64({}, {3, 0}).qr());
    EXPECT_EQ(q4.data64, identity(3).data64);
    EXPECT_EQ(r4.shape, (Shape{3, 0}));
    // A 1 x 1 matrix is not reflected either, so R's diagonal may hold either sign and callers
    // cannot count on a positive one.
    auto [q5, r5] = ok(f64({-7}, {1, 1}).qr());
    EXPECT_EQ(q5.data64, std::vector<double>{1});
    EXPECT_EQ(r5.data64, std::vector<double>{-7});
    // Q would be [m, m]: its size is checked like any other shape.
    EXPECT_EQ(errorOf(f64({}, {1 << 15, 0}).qr()), "forma [32768 32768] excede o limite de 268435456 elementos");
}

TEST(Spectra, EigSymKnownMatrices) {
    auto [values2, vectors2] = ok(f64({2, 1, 1, 2}, {2, 2}).eigSym());
    EXPECT_NEAR(values2.data64[0], 3, 1e-15);
    EXPECT_NEAR(values2.data64[1], 1, 1e-15);
    double h = 1 / std::sqrt(2.0);
    // Eigenvectors are the columns, stored row by row: (h, h) belongs to 3 and (h, -h) to 1. The
    // signs are part of the expectation.
    std::vector<double> want = {h, h, h, -h};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(vectors2.data64[i], want[i], 1e-15);

    auto [values3, vectors3] = ok(f64({1, 0, 0, 0, 3, 0, 0, 0, 2}, {3, 3}).eigSym());
    EXPECT_EQ(values3.data64, (std::vector<double>{3, 2, 1}));
    // Values come in descending order and the columns move with them: e2 for 3, e3 for 2, e1 for
    // 1.
    EXPECT_EQ(vectors3.data64, (std::vector<double>{0, 0, 1, 1, 0, 0, 0, 1, 0}));
    // Ties follow the exchange sort: diag(2, 2, 3) gives e3, e2, e1.
    auto [values4, vectors4] = ok(f64({2, 0, 0, 0, 2, 0, 0, 0, 3}, {3, 3}).eigSym());
    EXPECT_EQ(values4.data64, (std::vector<double>{3, 2, 2}));
    // The 3 at index 2 trades places with index 0, which sends e1 to the end. A stable sort would
    // give e3, e1, e2 instead.
    EXPECT_EQ(vectors4.data64, (std::vector<double>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
    auto [values5, vectors5] = ok(f64({2, 0, 0, 0, 2, 0, 0, 0, 2}, {3, 3}).eigSym());
    // Equal values are never exchanged, so the columns keep their original order.
    EXPECT_EQ(vectors5.data64, identity(3).data64);

    EXPECT_EQ(errorOf(f64({1, 2, 2.1, 1}, {2, 2}).eigSym()), "EigSym: matriz não é simétrica em (0,1)");
    EXPECT_EQ(errorOf(f64({1, 0, 0, 0, 1, 5, 0, 0, 1}, {3, 3}).eigSym()), "EigSym: matriz não é simétrica em (1,2)");
    // A mismatch of 1e-10 between mirrored entries still counts as symmetric, whereas 0.1 above
    // does not.
    EXPECT_TRUE(f64({1, 2, 2 + 1e-10, 1}, {2, 2}).eigSym().ok());
    EXPECT_EQ(errorOf(f64({1, 2}, {1, 2}).eigSym()), "esperada matriz quadrada [n,n], veio [1 2]");
    EXPECT_EQ(ok(f64({}, {0, 0}).eigSym()).first.shape, (Shape{0}));
}

TEST(Spectra, EigKnownMatrices) {
    auto [re, im] = ok(f64({0, -1, 1, 0}, {2, 2}).eig());
    EXPECT_EQ(re.data64, (std::vector<double>{0, 0}));
    EXPECT_EQ(im.data64, (std::vector<double>{-1, 1}));
    auto [re2, im2] = ok(f32({2, 0, 0, 3}, {2, 2}).eig());
    EXPECT_EQ(re2.data64, (std::vector<double>{2, 3}));
    EXPECT_EQ(im2.data64, (std::vector<double>{0, 0}));
    auto [re3, im3] = ok(f64({5}, {1, 1}).eig());
    EXPECT_EQ(re3.data64, std::vector<double>{5});
    EXPECT_EQ(im3.data64, std::vector<double>{0});
    auto [re4, im4] = ok(f64({}, {0, 0}).eig());
    EXPECT_EQ(re4.size(), 0);
    EXPECT_EQ(im4.size(), 0);
    EXPECT_EQ(errorOf(f64(std::vector<double>(6), {2, 3}).eig()), "esperada matriz quadrada [n,n], veio [2 3]");

    // A rotation by 90 degrees in the plane and a scaling along the axis:
    // a conjugate pair at adjacent positions, negative imaginary part first.
    auto [re5, im5] = ok(f64({0, -2, 0, 2, 0, 0, 0, 0, 3}, {3, 3}).eig());
    // The checks below search for the pair, so they hold whether the real eigenvalue 3 comes
    // before or after it.
    std::vector<std::complex<double>> got;
    for (int i = 0; i < 3; ++i) got.emplace_back(re5.data64[size_t(i)], im5.data64[size_t(i)]);
    auto pair = std::find_if(got.begin(), got.end(), [](auto z) { return z.imag() != 0; });
    ASSERT_NE(pair, got.end());
    // The second half of the pair is read below, so the first must not be the last element. This
    // test also relies on the previous assertion, since pair + 1 is meaningless at end().
    ASSERT_NE(pair + 1, got.end());
    EXPECT_NEAR(pair->imag(), -2, 1e-14);
    EXPECT_NEAR((pair + 1)->imag(), 2, 1e-14);
    // The two real parts must be identical, not just close, as in an exact conjugate pair.
    EXPECT_EQ(pair->real(), (pair + 1)->real());
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](auto z) { return z.imag() == 0 && std::fabs(z.real() - 3) < 1e-14; }));
}

// The decomposition is the thin one: with r = min(m, n), U is m x r, s has r values and V is n x
// r. V itself is returned, not its transpose.
TEST(Spectra, SvdKnownMatrices) {
    Tensor::Svd tall = ok(f32(std::vector<float>{1, 2, 3, 4, 5, 6}, {3, 2}).svd());
    EXPECT_EQ(tall.u.shape, (Shape{3, 2}));
    EXPECT_EQ(tall.s.shape, (Shape{2}));
    EXPECT_EQ(tall.v.shape, (Shape{2, 2}));
    // This is the transpose of the matrix above, so U and V must trade places bit for bit.
    Tensor::Svd wide = ok(f32(std::vector<float>{1, 3, 5, 2, 4, 6}, {2, 3}).svd());
    EXPECT_EQ(wide.u.shape, (Shape{2, 2}));
    EXPECT_EQ(wide.s.shape, (Shape{2}));
    EXPECT_EQ(wide.v.shape, (Shape{3, 2}));
    EXPECT_EQ(wide.s.data64, tall.s.data64);  // the transpose's decomposition
    EXPECT_EQ(wide.u.data64, tall.v.data64);
    EXPECT_EQ(wide.v.data64, tall.u.data64);

    // Sorting puts 4 before 3 and moves the columns of U and V along, which turns both into the
    // exchange matrix.
    Tensor::Svd diag = ok(f64({3, 0, 0, 4}, {2, 2}).svd());
    EXPECT_EQ(diag.s.data64, (std::vector<double>{4, 3}));
    EXPECT_EQ(diag.u.data64, (std::vector<double>{0, 1, 1, 0}));
    EXPECT_EQ(diag.v.data64, (std::vector<double>{0, 1, 1, 0}));

    Tensor::Svd zero = ok(f64(std::vector<double>(6), {3, 2}).svd());
    EXPECT_EQ(zero.s.data64, (std::vector<double>{0, 0}));
    EXPECT_EQ(zero.u.data64, std::vector<double>(6, 0.0));  // zero columns are not normalised
    // With no rows r is 0, yet V still has one row for each of the three columns of the input.
    Tensor::Svd none = ok(f64({}, {0, 3}).svd());
    EXPECT_EQ(none.u.shape, (Shape{0, 0}));
    EXPECT_EQ(none.s.shape, (Shape{0}));
    EXPECT_EQ(none.v.shape, (Shape{3, 0}));
    EXPECT_EQ(errorOf(f64({1, 2}, {2}).svd()), "SVD: requer 2D, veio [2]");
}

// The one-sided Jacobi sweeps written plainly, every sum computed where it
// is used and all 60 sweeps run unless off drops below 1e-14: the kernel's
// cached norms, sums computed ahead and early stop must give these bits.
Tensor::Svd plainSvd(const Tensor& a) {
    // The result is m x n, n and n x n, which equals the kernel's thin shapes only for m >= n, so
    // callers must not pass a wide matrix.
    int64_t m = a.shape[0], n = a.shape[1];
    size_t rows = static_cast<size_t>(m), cols = static_cast<size_t>(n);
    std::vector<std::vector<double>> w(rows, std::vector<double>(cols)), v(cols, std::vector<double>(cols));
    for (int64_t l = 0; l < m; ++l)
        for (int64_t j = 0; j < n; ++j) w[size_t(l)][size_t(j)] = a.get(l * n + j);
    // V starts as the identity and receives every rotation that w does, so w = A V holds after
    // each step.
    for (int64_t j = 0; j < n; ++j) v[size_t(j)][size_t(j)] = 1;
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0;
        for (size_t j = 0; j + 1 < size_t(n); ++j)
            for (size_t k = j + 1; k < size_t(n); ++k) {
                // alpha and beta are the squared lengths of columns j and k, gamma their dot
                // product. They are summed afresh for each pair because earlier rotations have
                // changed the columns, and in row order because another order could change the
                // last bits.
                double alpha = 0, beta = 0, gamma = 0;
                for (auto& row : w) {
                    alpha = alpha + row[j] * row[j];
                    beta = beta + row[k] * row[k];
                    gamma = gamma + row[j] * row[k];
                }
                // The sum includes pairs that are skipped just below, so off measures the state of
                // the whole sweep. It is an absolute amount: for large entries, rounding alone can
                // keep it above 1e-14.
                off = off + std::fabs(gamma);
                // The zero tests are needed on their own: a zero column makes gamma and the
                // threshold both 0, the strict comparison fails, and zeta would divide by zero.
                if (std::fabs(gamma) < 1e-14 * std::sqrt(alpha * beta) || alpha == 0 || beta == 0) continue;
                double zeta = (beta - alpha) / (2 * gamma);
                // This is the smaller root of t * t + 2 * zeta * t - 1 = 0, so the angle is at
                // most 45 degrees. Columns of equal length give zeta = 0, t = 1 and c = s =
                // 0.7071.
                double t = (zeta < 0 ? -1.0 : 1.0) / (std::fabs(zeta) + std::sqrt(1 + zeta * zeta));
                double c = 1 / std::sqrt(1 + t * t), s = c * t;
                for (auto* rows : {&w, &v})
                    for (auto& row : *rows) {
                        // Both old values are saved first, because the second assignment still
                        // needs x after row[j] is overwritten.
                        double x = row[j], y = row[k];
                        row[j] = x * c - y * s;
                        row[k] = y * c + x * s;
                    }
            }
        if (off < 1e-14) break;
    }
    std::vector<double> sigma(cols);
    // Once the columns of w are orthogonal, their lengths are the singular values and the scaled
    // columns form U. A length of 1e-14 or less is left undivided, which keeps a zero column at
    // zero.
    for (size_t j = 0; j < size_t(n); ++j) {
        double sum = 0;
        for (auto& row : w) sum = sum + row[j] * row[j];
        sigma[j] = std::sqrt(sum);
        if (sigma[j] > 1e-14)
            for (auto& row : w) row[j] = row[j] / sigma[j];
    }
    std::vector<size_t> order(cols);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // An exchange sort, kept as it is because it decides the order of ties: {2, 2, 3} gives the
    // indices 2, 1, 0.
    for (size_t i = 0; i < order.size(); ++i)
        for (size_t j = i + 1; j < order.size(); ++j)
            if (sigma[order[j]] > sigma[order[i]]) std::swap(order[i], order[j]);
    Tensor u = ok(Tensor::zeros({m, n}, DType::Float64)), s = ok(Tensor::zeros({n}, DType::Float64)),
           vt = ok(Tensor::zeros({n, n}, DType::Float64));
    for (int64_t i = 0; i < n; ++i) {
        size_t from = order[size_t(i)];
        s.set(i, sigma[from]);
        for (int64_t l = 0; l < m; ++l) u.set(l * n + i, w[size_t(l)][from]);
        for (int64_t l = 0; l < n; ++l) vt.set(l * n + i, v[size_t(l)][from]);
    }
    return {u, s, vt};
}

TEST(Spectra, SvdGivesThePlainSweepsBits) {
    // The three inputs are the matrix itself, a copy scaled by 1e4 to exercise the absolute stop,
    // and one where entries up to 0.5 become 0 (0.7 turns into 0.2), which can leave whole columns
    // at zero.
    uint32_t seed = 500;
    for (auto [m, n] : {std::pair<int64_t, int64_t>{1, 1}, {3, 2}, {9, 9}, {20, 11}, {40, 33}}) {
        Tensor a = randomMatrix(seed++, m, n);
        for (Tensor input : {a, a.mulScalar(1e4), ok(a.relu().add(f64({-0.5}, {1}))).relu()}) {
            Tensor::Svd ours = ok(input.svd()), plain = plainSvd(input);
            EXPECT_EQ(ours.u.data64, plain.u.data64) << m << "x" << n;
            EXPECT_EQ(ours.s.data64, plain.s.data64) << m << "x" << n;
            EXPECT_EQ(ours.v.data64, plain.v.data64) << m << "x" << n;
        }
    }
}

// ---------------------------------------------------------------------------
// Identities on seeded random matrices
// ---------------------------------------------------------------------------

const int64_t kSizes[] = {1, 2, 3, 5, 8, 13, 21, 34, 64};

TEST(Properties, QRReproducesTheMatrixWithOrthogonalQ) {
    uint32_t seed = 100;
    for (int64_t n : kSizes) {
        for (int64_t m : {n, n + 3}) {
            Tensor a = randomMatrix(seed++, m, n);
            auto [q, r] = ok(a.qr());
            EXPECT_LT(maxDifference(times(q, r), a), 1e-13) << m << "x" << n;
            // Q is square of size m even when the matrix is taller than wide, so it is compared
            // with identity(m), not identity(n).
            EXPECT_LT(maxDifference(times(transposed(q), q), identity(m)), 1e-13) << m << "x" << n;
            // Only entries below the diagonal are visited. Rows from n on lie wholly below it,
            // hence the bound min(i, n): with m = 5 and n = 2, row 4 checks columns 0 and 1.
            for (int64_t i = 0; i < m; ++i)
                for (int64_t j = 0; j < std::min(i, n); ++j) EXPECT_LT(std::fabs(r.get(i * n + j)), 1e-13);
        }
    }
}

TEST(Properties, InverseAndSolve) {
    uint32_t seed = 200;
    for (int64_t n : kSizes) {
        Tensor a = ok(randomMatrix(seed++, n, n).add(identity(n).mulScalar(double(n))));  // well conditioned
        Tensor inverse = ok(a.inv());
        EXPECT_LT(maxDifference(times(a, inverse), identity(n)), 1e-12) << n;
        Tensor b = randomMatrix(seed++, n, 3);
        Tensor x = ok(a.solve(b));
        EXPECT_LT(maxDifference(times(a, x), b), 1e-12) << n;
        // det(A) det(inv(A)) = 1.
        EXPECT_NEAR(ok(a.det()) * ok(inverse.det()), 1, 1e-10) << n;
    }
}

TEST(Properties, SvdReproducesTheMatrix) {
    uint32_t seed = 300;
    for (int64_t n : kSizes) {
        for (auto [m, k] : {std::pair{n, n}, std::pair{n + 4, n}, std::pair{n, n + 4}}) {
            Tensor a = randomMatrix(seed++, m, k);
            Tensor::Svd svd = ok(a.svd());
            int64_t r = std::min(m, k);
            Tensor us = svd.u;  // U S: column i scaled by s[i]
            for (int64_t i = 0; i < m; ++i)
                for (int64_t j = 0; j < r; ++j) us.set(i * r + j, us.get(i * r + j) * svd.s.get(j));
            // V holds its vectors as columns, so it is transposed to form U S V^T.
            EXPECT_LT(maxDifference(times(us, transposed(svd.v)), a), 1e-12) << m << "x" << k;
            // This needs full rank, which the random matrices supply: a zero singular value would
            // leave a zero column in U and a 0 on this diagonal.
            EXPECT_LT(maxDifference(times(transposed(svd.u), svd.u), identity(r)), 1e-12) << m << "x" << k;
            EXPECT_LT(maxDifference(times(transposed(svd.v), svd.v), identity(r)), 1e-12) << m << "x" << k;
            for (int64_t i = 1; i < r; ++i) EXPECT_GE(svd.s.get(i - 1), svd.s.get(i));
        }
    }
}

TEST(Properties, EigenPairsSatisfyTheirEquation) {
    uint32_t seed = 400;
    for (int64_t n : kSizes) {
        Tensor g = randomMatrix(seed++, n, n);
        // Entries (i, j) and (j, i) add the same two numbers, so the sum is exactly symmetric and
        // passes the check in eigSym.
        Tensor sym = ok(g.add(transposed(g)));
        auto [lambda, v] = ok(sym.eigSym());
        // A V = V diag(lambda).
        Tensor vl = v;
        for (int64_t i = 0; i < n; ++i)
            for (int64_t j = 0; j < n; ++j) vl.set(i * n + j, v.get(i * n + j) * lambda.get(j));
        // The sweeps stop once the squares above the diagonal sum below
        // 1e-14, so entries up to 1e-7 may remain there.
        EXPECT_LT(maxDifference(times(sym, v), vl), 1e-6) << n;
        // A product of rotations stays orthogonal however early the sweeps stop, so this bound can
        // be far tighter than the one above.
        EXPECT_LT(maxDifference(times(transposed(v), v), identity(n)), 1e-12) << n;
        for (int64_t i = 1; i < n; ++i) EXPECT_GE(lambda.get(i - 1), lambda.get(i));

        // General matrices: every eigenvalue makes A - lambda I singular,
        // and the eigenvalues sum to the trace.
        auto [re, im] = ok(g.eig());
        std::complex<double> sum = 0;
        double trace = 0;
        for (int64_t i = 0; i < n; ++i) {
            sum += std::complex<double>(re.get(i), im.get(i));
            trace += g.get(i * n + i);
            // A complex eigenvalue would need a complex shifted matrix, so it only takes part in
            // the sum, which is why the sum is updated first.
            if (im.get(i) != 0) continue;
            Tensor shifted = ok(g.sub(identity(n).mulScalar(re.get(i))));
            Tensor::Svd svd = ok(shifted.svd());
            // Singular values are in descending order, so the last is the smallest, and it is 0
            // when the shifted matrix is singular.
            EXPECT_LT(svd.s.get(n - 1), 1e-10) << n << " eigenvalue " << re.get(i);
        }
        EXPECT_NEAR(sum.real(), trace, 1e-10) << n;
        // For a real matrix complex eigenvalues come in conjugate pairs, whose imaginary parts
        // cancel.
        EXPECT_NEAR(sum.imag(), 0, 1e-10) << n;
    }
}

}  // namespace
}  // namespace morlac::ml::testing
