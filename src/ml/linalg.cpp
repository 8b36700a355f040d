// Linear systems through one LU factorisation with partial pivoting
// (determinant, solve, inverse) and the Householder QR factorisation. All
// arithmetic is 64-bit and every result is float64, whatever the operand.
#include <algorithm>
#include <cmath>

#include "ml/kernels.h"

namespace morlac::ml {

Tensor RowMatrix::toTensor() const {
    std::vector<double> values(rows_ * cols_);
    for (size_t i = 0; i < rows_; ++i) std::copy_n(index_[i], cols_, values.begin() + ptrdiff_t(i * cols_));
    return float64Tensor({int64_t(rows_), int64_t(cols_)}, std::move(values));
}

Tensor float64Tensor(Shape shape, std::vector<double> values) {
    Tensor t;
    t.shape = std::move(shape);
    t.dtype = DType::Float64;
    t.data64 = std::move(values);
    return t;
}

support::Result<RowMatrix> squareMatrix(const Tensor& t) {
    if (t.rank() != 2 || t.shape[0] != t.shape[1])
        return support::Error("esperada matriz quadrada [n,n], veio " + shapeText(t.shape));
    size_t n = size_t(t.shape[0]);
    RowMatrix a(n, n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) a[i][j] = t.get(int64_t(i * n + j));
    return a;
}

namespace {

// Pivots below this magnitude make a matrix singular. NOTE: absolute, not
// scaled by the entries: [[1e-13]] is singular, [[1e13]] * 1e-26 too.
constexpr double kPivotFloor = 1e-12;

struct LU {
    std::vector<size_t> perm;  // perm[i]: the operand's row now in position i
    double sign = 1;
};

// luDecompose: Doolittle elimination in place. Afterwards the upper
// triangle with the diagonal is U and the entries below are L's
// multipliers (L's unit diagonal is not stored).
support::Result<LU> luDecompose(RowMatrix& a) {
    size_t n = a.rows();
    LU lu;
    lu.perm.resize(n);
    for (size_t i = 0; i < n; ++i) lu.perm[i] = i;
    for (size_t i = 0; i < n; ++i) {
        size_t p = i;
        double best = std::fabs(a[i][i]);
        for (size_t r = i + 1; r < n; ++r) {
            if (std::fabs(a[r][i]) > best) {
                p = r;
                best = std::fabs(a[r][i]);
            }
        }
        if (best < kPivotFloor) return support::Error("matriz singular (pivô ~0 na coluna " + std::to_string(i) + ")");
        if (p != i) {
            a.swapRows(i, p);
            std::swap(lu.perm[i], lu.perm[p]);
            lu.sign = -lu.sign;
        }
        const double* pivotRow = a[i];
        size_t rest = n - i - 1;
        // Each row below is updated on its own, element by element: rows
        // may run on different threads and columns in vector lanes.
        parallelRows(int64_t(rest), int64_t(rest), [&](int64_t r0, int64_t r1) {
            for (int64_t q = r0; q < r1; ++q) {
                double* row = a[i + 1 + size_t(q)];
                double factor = row[i] / pivotRow[i];
                row[i] = factor;
                for (size_t k = i + 1; k < n; ++k) row[k] = row[k] - factor * pivotRow[k];
            }
        });
    }
    return lu;
}

// solveLU: forward substitution with L, then back substitution with U.
std::vector<double> solveLU(const RowMatrix& lu, const std::vector<size_t>& perm, const double* b) {
    size_t n = lu.rows();
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i) y[i] = b[perm[i]];
    for (size_t i = 0; i < n; ++i) {
        const double* row = lu[i];
        double yi = y[i];
        for (size_t j = 0; j < i; ++j) yi = yi - row[j] * y[j];
        y[i] = yi;
    }
    for (size_t i = n; i-- > 0;) {
        const double* row = lu[i];
        double yi = y[i];
        for (size_t j = i + 1; j < n; ++j) yi = yi - row[j] * y[j];
        y[i] = yi / row[i];
    }
    return y;
}

}  // namespace

support::Result<double> Tensor::det() const {
    RowMatrix a = MORLAC_TRY(squareMatrix(*this));
    support::Result<LU> lu = luDecompose(a);
    // NOTE: a singular matrix has determinant 0; it is not an error here.
    if (!lu.ok()) return 0.0;
    double d = lu->sign;
    for (size_t i = 0; i < a.rows(); ++i) d = d * a[i][i];
    return d;
}

TensorResult Tensor::solve(const Tensor& b) const {
    RowMatrix a = MORLAC_TRY(squareMatrix(*this));
    LU lu = MORLAC_TRY(luDecompose(a));
    int64_t n = int64_t(a.rows());
    Tensor rhs = b.converted(DType::Float64);
    if (b.rank() == 1) {
        if (b.shape[0] != n) {
            return support::Error("Solve: b [" + std::to_string(b.shape[0]) + "] incompatível com A [" +
                                  std::to_string(n) + "," + std::to_string(n) + "]");
        }
        return float64Tensor({n}, solveLU(a, lu.perm, rhs.data64.data()));
    }
    if (b.rank() != 2 || b.shape[0] != n) return support::Error("Solve: b deve ser [n] ou [n,k], veio " + shapeText(b.shape));
    int64_t k = b.shape[1];
    std::vector<double> out(static_cast<size_t>(n * k));
    std::vector<double> column(static_cast<size_t>(n));
    for (int64_t c = 0; c < k; ++c) {
        for (int64_t i = 0; i < n; ++i) column[size_t(i)] = rhs.data64[size_t(i * k + c)];
        std::vector<double> x = solveLU(a, lu.perm, column.data());
        for (int64_t i = 0; i < n; ++i) out[size_t(i * k + c)] = x[size_t(i)];
    }
    return float64Tensor({n, k}, std::move(out));
}

TensorResult Tensor::inv() const {
    RowMatrix a = MORLAC_TRY(squareMatrix(*this));
    LU lu = MORLAC_TRY(luDecompose(a));
    size_t n = a.rows();
    std::vector<double> out(n * n), unit(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        unit[i] = 1.0;
        std::vector<double> x = solveLU(a, lu.perm, unit.data());
        unit[i] = 0.0;
        for (size_t r = 0; r < n; ++r) out[r * n + i] = x[r];
    }
    return float64Tensor({int64_t(n), int64_t(n)}, std::move(out));
}

support::Result<std::pair<Tensor, Tensor>> Tensor::qr() const {
    if (rank() != 2) return support::Error("QR: requer 2D, veio " + shapeText(shape));
    int64_t m = shape[0], n = shape[1];
    if (m < n) return support::Error("QR: requer m>=n, veio [" + std::to_string(m) + "," + std::to_string(n) + "]");
    MORLAC_TRY(elementCount(Shape{m, m}));
    size_t rows = size_t(m), cols = size_t(n);
    RowMatrix r(rows, cols);
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j) r[i][j] = get(int64_t(i * cols + j));
    // Q is kept transposed (qt[d][q] = Q[q][d]) so that the update of every
    // row of Q runs along contiguous memory; the arithmetic is unchanged.
    RowMatrix qt = RowMatrix::identity(rows);
    std::vector<double> v(rows), s(std::max(rows, cols)), f(std::max(rows, cols));
    for (size_t i = 0; i < cols && i + 1 < rows; ++i) {
        double sumSquares = 0;
        for (size_t q = i; q < rows; ++q) sumSquares = sumSquares + r[q][i] * r[q][i];
        double norm = std::sqrt(sumSquares);
        if (norm < 1e-12) continue;
        double alpha = r[i][i] > 0 ? -norm : norm;
        std::fill(v.begin(), v.end(), 0.0);
        v[i] = r[i][i] - alpha;
        for (size_t q = i + 1; q < rows; ++q) v[q] = r[q][i];
        double vv = 0;
        for (size_t q = i; q < rows; ++q) vv = vv + v[q] * v[q];
        if (vv < 1e-12) continue;
        // R = H R: for every column c, s_c = sum over rows q of v[q] R[q][c]
        // in row order; the columns advance side by side.
        std::fill(s.begin(), s.begin() + ptrdiff_t(cols), 0.0);
        for (size_t q = i; q < rows; ++q)
            for (size_t c = 0; c < cols; ++c) s[c] = s[c] + v[q] * r[q][c];
        for (size_t c = 0; c < cols; ++c) f[c] = (s[c] + s[c]) / vv;
        for (size_t q = i; q < rows; ++q)
            for (size_t c = 0; c < cols; ++c) r[q][c] = r[q][c] - f[c] * v[q];
        // Q = Q H: for every row q, s_q = sum over d of Q[q][d] v[d].
        std::fill(s.begin(), s.begin() + ptrdiff_t(rows), 0.0);
        for (size_t d = i; d < rows; ++d)
            for (size_t q = 0; q < rows; ++q) s[q] = s[q] + qt[d][q] * v[d];
        for (size_t q = 0; q < rows; ++q) f[q] = (s[q] + s[q]) / vv;
        for (size_t d = i; d < rows; ++d)
            for (size_t q = 0; q < rows; ++q) qt[d][q] = qt[d][q] - f[q] * v[d];
    }
    std::vector<double> q(rows * rows);
    for (size_t a = 0; a < rows; ++a)
        for (size_t d = 0; d < rows; ++d) q[a * rows + d] = qt[d][a];
    return std::pair{float64Tensor({m, m}, std::move(q)), r.toTensor()};
}

}  // namespace morlac::ml
