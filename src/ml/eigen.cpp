// Eigenvalues and singular values: cyclic Jacobi for symmetric matrices,
// one-sided Jacobi rotations for the singular value decomposition, and
// Householder reduction to Hessenberg form followed by the Francis
// double-shift QR iteration for general matrices. 64-bit throughout;
// every result is float64.
#include <algorithm>
#include <cmath>

#include "ml/kernels.h"

namespace morlac::ml {

namespace {

// The exchange sort that orders results largest first: strict comparison,
// not stable (values 2, 2, 3 come out as positions 2, 1, 0), and a NaN
// keeps its place.
std::vector<size_t> descendingOrder(const std::vector<double>& values) {
    size_t n = values.size();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (values[order[j]] > values[order[i]]) std::swap(order[i], order[j]);
    return order;
}

double signOf(double x) { return x < 0 ? -1.0 : 1.0; }

// x[0]^2 + x[1]^2 + ... from 0, in order.
double sumOfSquares(const double* x, size_t n) {
    double sum = 0;
    for (size_t l = 0; l < n; ++l) sum = sum + x[l] * x[l];
    return sum;
}

// out[b] = sum over l of p[l] * columns[first + b][l], in order from 0, for
// b below count (at most 8). The sums advance side by side.
void columnProducts(const double* p, const RowMatrix& columns, size_t first, size_t count, size_t n, double* out) {
    if (count == 8) {
        const double* q[8];
        for (size_t b = 0; b < 8; ++b) q[b] = columns[first + b];
        double g0 = 0, g1 = 0, g2 = 0, g3 = 0, g4 = 0, g5 = 0, g6 = 0, g7 = 0;
        for (size_t l = 0; l < n; ++l) {
            double x = p[l];
            g0 = g0 + x * q[0][l];
            g1 = g1 + x * q[1][l];
            g2 = g2 + x * q[2][l];
            g3 = g3 + x * q[3][l];
            g4 = g4 + x * q[4][l];
            g5 = g5 + x * q[5][l];
            g6 = g6 + x * q[6][l];
            g7 = g7 + x * q[7][l];
        }
        double sums[8] = {g0, g1, g2, g3, g4, g5, g6, g7};
        std::copy_n(sums, 8, out);
        return;
    }
    for (size_t b = 0; b < count; ++b) {
        const double* q = columns[first + b];
        double sum = 0;
        for (size_t l = 0; l < n; ++l) sum = sum + p[l] * q[l];
        out[b] = sum;
    }
}

// The plane rotation of two contiguous lists: p = x c - y s, q = y c + x s
// element by element (x from p, y from q).
void rotate(double* p, double* q, size_t n, double c, double s) {
    for (size_t l = 0; l < n; ++l) {
        double x = p[l], y = q[l];
        p[l] = x * c - y * s;
        q[l] = y * c + x * s;
    }
}

}  // namespace

support::Result<std::pair<Tensor, Tensor>> Tensor::eigSym() const {
    RowMatrix a = MORLAC_TRY(squareMatrix(*this));
    size_t n = a.rows();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (std::fabs(a[i][j] - a[j][i]) > 1e-9) {
                return support::Error("EigSym: matriz não é simétrica em (" + std::to_string(i) + "," +
                                      std::to_string(j) + ")");
            }
    RowMatrix v = RowMatrix::identity(n);
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (size_t j = 0; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k) off = off + a[j][k] * a[j][k];
        if (off < 1e-14) break;
        for (size_t j = 0; j < n; ++j) {
            for (size_t k = j + 1; k < n; ++k) {
                if (std::fabs(a[j][k]) < 1e-14) continue;
                double theta = (a[k][k] - a[j][j]) / (2 * a[j][k]);
                double t = signOf(theta) / (std::sqrt(theta * theta + 1) + std::fabs(theta));
                double c = 1 / std::sqrt(t * t + 1);
                double s = t * c;
                for (size_t l = 0; l < n; ++l) {
                    double x = a[l][j], y = a[l][k];
                    a[l][j] = x * c - y * s;
                    a[l][k] = x * s + y * c;
                }
                rotate(a[j], a[k], n, c, s);
                for (size_t l = 0; l < n; ++l) {
                    double x = v[l][j], y = v[l][k];
                    v[l][j] = x * c - y * s;
                    v[l][k] = x * s + y * c;
                }
            }
        }
    }
    std::vector<double> diagonal(n);
    for (size_t i = 0; i < n; ++i) diagonal[i] = a[i][i];
    std::vector<size_t> order = descendingOrder(diagonal);
    std::vector<double> values(n), vectors(n * n);
    for (size_t i = 0; i < n; ++i) {
        values[i] = diagonal[order[i]];
        for (size_t l = 0; l < n; ++l) vectors[l * n + i] = v[l][order[i]];
    }
    return std::pair{float64Tensor({int64_t(n)}, std::move(values)),
                     float64Tensor({int64_t(n), int64_t(n)}, std::move(vectors))};
}

support::Result<Tensor::Svd> Tensor::svd() const {
    if (rank() != 2) return support::Error("SVD: requer 2D, veio " + shapeText(shape));
    int64_t m = shape[0], n = shape[1];
    if (m < n) {
        // The decomposition of the transpose, with U and V exchanged.
        Tensor t = MORLAC_TRY(transpose());
        Svd swapped = MORLAC_TRY(t.svd());
        return Svd{std::move(swapped.v), std::move(swapped.s), std::move(swapped.u)};
    }
    size_t rows = size_t(m), cols = size_t(n);
    // W and V are kept by column (w[j] is column j of W, v[j] column j of
    // V): every sum and rotation walks one column, so it reads contiguous
    // memory. The arithmetic is that of the row layout, in the same order.
    RowMatrix w(cols, rows);
    for (size_t l = 0; l < rows; ++l)
        for (size_t j = 0; j < cols; ++j) w[j][l] = get(int64_t(l * cols + j));
    RowMatrix v = RowMatrix::identity(cols);
    // OPTIMIZATION: every sum below is the same sum, in the same order, as
    // in a plain pass over the pairs; only when it is computed changes.
    // alpha and beta are the squared norms of columns j and k: a column's
    // norm is kept until a rotation changes that column. gamma is computed
    // ahead for a batch of the following pairs of column j, side by side
    // (independent sums, so their additions overlap); a rotation changes
    // column j, and the rest of the batch is computed again.
    std::vector<double> norms(cols);
    std::vector<char> normKnown(cols, 0);
    auto norm = [&](size_t c) {
        if (!normKnown[c]) {
            norms[c] = sumOfSquares(w[c], rows);
            normKnown[c] = 1;
        }
        return norms[c];
    };
    constexpr size_t kBatch = 8;
    double gammas[kBatch];
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0;
        bool changed = false;
        for (size_t j = 0; j + 1 < cols; ++j) {
            size_t batch = 0, batchStart = 0;
            bool rotated = true;
            for (size_t k = j + 1; k < cols; ++k) {
                if (k >= batchStart + batch) {
                    // After a rotation pairs tend to rotate again: one at a
                    // time until a pair is skipped.
                    batch = rotated ? 1 : std::min(kBatch, cols - k);
                    batchStart = k;
                    columnProducts(w[j], w, k, batch, rows, gammas);
                }
                double alpha = norm(j), beta = norm(k), gamma = gammas[k - batchStart];
                off = off + std::fabs(gamma);
                rotated = false;
                if (std::fabs(gamma) < 1e-14 * std::sqrt(alpha * beta) || alpha == 0 || beta == 0) continue;
                double zeta = (beta - alpha) / (2 * gamma);
                double t = signOf(zeta) / (std::fabs(zeta) + std::sqrt(1 + zeta * zeta));
                double c = 1 / std::sqrt(1 + t * t);
                double s = c * t;
                rotate(w[j], w[k], rows, c, s);
                rotate(v[j], v[k], cols, c, s);
                normKnown[j] = normKnown[k] = 0;
                rotated = changed = true;
                batch = 0;  // the gammas computed ahead used the old column j
            }
        }
        // NOTE: an absolute test: matrices with large entries never pass it
        // and would run all 60 sweeps.
        if (off < 1e-14) break;
        // A sweep that rotated nothing left W and V as they were, so every
        // later sweep would repeat it exactly: stopping here gives the same
        // result as running them.
        if (!changed) break;
    }
    std::vector<double> sigma(cols);
    for (size_t j = 0; j < cols; ++j) {
        sigma[j] = std::sqrt(sumOfSquares(w[j], rows));
        // Columns of (near) zero singular values stay as they are.
        if (sigma[j] > 1e-14)
            for (size_t l = 0; l < rows; ++l) w[j][l] = w[j][l] / sigma[j];
    }
    std::vector<size_t> order = descendingOrder(sigma);
    std::vector<double> u(rows * cols), s(cols), vOut(cols * cols);
    for (size_t i = 0; i < cols; ++i) {
        s[i] = sigma[order[i]];
        for (size_t l = 0; l < rows; ++l) u[l * cols + i] = w[order[i]][l];
        for (size_t l = 0; l < cols; ++l) vOut[l * cols + i] = v[order[i]][l];
    }
    return Svd{float64Tensor({m, n}, std::move(u)), float64Tensor({n}, std::move(s)),
               float64Tensor({n, n}, std::move(vOut))};
}

namespace {

// Householder similarity transformations to upper Hessenberg form. Entries
// below the first subdiagonal keep the reflections' rounding residue.
void toHessenberg(RowMatrix& h) {
    size_t n = h.rows();
    std::vector<double> v(n), s(n);
    for (size_t i = 0; i + 2 < n; ++i) {
        double sumSquares = 0;
        for (size_t r = i + 1; r < n; ++r) sumSquares = sumSquares + h[r][i] * h[r][i];
        double norm = std::sqrt(sumSquares);
        if (norm == 0) continue;
        double alpha = h[i + 1][i] > 0 ? -norm : norm;
        std::fill(v.begin(), v.end(), 0.0);
        v[i + 1] = h[i + 1][i] - alpha;
        for (size_t r = i + 2; r < n; ++r) v[r] = h[r][i];
        double vv = 0;
        for (size_t r = i + 1; r < n; ++r) vv = vv + v[r] * v[r];
        if (vv == 0) continue;
        // From the left, every column at once, rows in order.
        std::fill(s.begin(), s.end(), 0.0);
        for (size_t r = i + 1; r < n; ++r)
            for (size_t c = 0; c < n; ++c) s[c] = s[c] + v[r] * h[r][c];
        for (size_t c = 0; c < n; ++c) s[c] = (s[c] + s[c]) / vv;
        for (size_t r = i + 1; r < n; ++r)
            for (size_t c = 0; c < n; ++c) h[r][c] = h[r][c] - s[c] * v[r];
        // From the right, row by row.
        for (size_t q = 0; q < n; ++q) {
            double* row = h[q];
            double sum = 0;
            for (size_t r = i + 1; r < n; ++r) sum = sum + row[r] * v[r];
            double factor = (sum + sum) / vv;
            for (size_t r = i + 1; r < n; ++r) row[r] = row[r] - factor * v[r];
        }
    }
}

constexpr int kMaxIterations = 100;

// The Francis double-shift QR iteration on an upper Hessenberg matrix,
// 0-based. False when kMaxIterations steps do not split off an eigenvalue.
bool hqr(RowMatrix& a, std::vector<double>& wr, std::vector<double>& wi) {
    int n = int(a.rows());
    double anorm = 0;
    for (int i = 0; i < n; ++i)
        for (int j = std::max(i - 1, 0); j < n; ++j) anorm = anorm + std::fabs(a[size_t(i)][size_t(j)]);
    auto H = [&a](int r, int c) -> double& { return a[size_t(r)][size_t(c)]; };
    double t = 0, p = 0, q = 0, r = 0, s = 0, w = 0, x = 0, y = 0, z = 0;
    int nn = n - 1;
    while (nn >= 0) {
        int its = 0;
        // Each pass either splits one or two eigenvalues off the bottom
        // (and leaves) or performs one double-shift step.
        for (;;) {
            int l;
            for (l = nn; l >= 1; --l) {
                s = std::fabs(H(l, l)) + std::fabs(H(l - 1, l - 1));
                if (s == 0) s = anorm;
                if (std::fabs(H(l, l - 1)) + s == s) {
                    H(l, l - 1) = 0;
                    break;
                }
            }
            if (l < 0) l = 0;
            x = H(nn, nn);
            if (l == nn) {
                wr[size_t(nn)] = x + t;
                wi[size_t(nn)] = 0;
                --nn;
                break;
            }
            y = H(nn - 1, nn - 1);
            w = H(nn, nn - 1) * H(nn - 1, nn);
            if (l == nn - 1) {
                p = 0.5 * (y - x);
                q = p * p + w;
                z = std::sqrt(std::fabs(q));
                x = x + t;
                if (q >= 0) {
                    z = p >= 0 ? p + z : p - z;
                    wr[size_t(nn - 1)] = wr[size_t(nn)] = x + z;
                    if (z != 0) wr[size_t(nn)] = x - w / z;
                    wi[size_t(nn - 1)] = wi[size_t(nn)] = 0;
                } else {
                    wr[size_t(nn - 1)] = wr[size_t(nn)] = x + p;
                    wi[size_t(nn - 1)] = -z;
                    wi[size_t(nn)] = z;
                }
                nn -= 2;
                break;
            }
            if (its == kMaxIterations) return false;
            if (its == 10 || its == 20) {
                // Exceptional shift.
                t = t + x;
                for (int i = 0; i <= nn; ++i) H(i, i) = H(i, i) - x;
                s = std::fabs(H(nn, nn - 1)) + std::fabs(H(nn - 1, nn - 2));
                x = y = 0.75 * s;
                w = -0.4375 * s * s;
            }
            ++its;
            int m;
            for (m = nn - 2; m >= l; --m) {
                z = H(m, m);
                r = x - z;
                s = y - z;
                p = (r * s - w) / H(m + 1, m) + H(m, m + 1);
                q = H(m + 1, m + 1) - z - r - s;
                r = H(m + 2, m + 1);
                s = std::fabs(p) + std::fabs(q) + std::fabs(r);
                p = p / s;
                q = q / s;
                r = r / s;
                if (m == l) break;
                double u = std::fabs(H(m, m - 1)) * (std::fabs(q) + std::fabs(r));
                double v = std::fabs(p) * (std::fabs(H(m - 1, m - 1)) + std::fabs(z) + std::fabs(H(m + 1, m + 1)));
                if (u + v == v) break;
            }
            for (int i = m + 2; i <= nn; ++i) {
                H(i, i - 2) = 0;
                if (i != m + 2) H(i, i - 3) = 0;
            }
            for (int k = m; k <= nn - 1; ++k) {
                if (k != m) {
                    p = H(k, k - 1);
                    q = H(k + 1, k - 1);
                    r = k != nn - 1 ? H(k + 2, k - 1) : 0;
                    x = std::fabs(p) + std::fabs(q) + std::fabs(r);
                    if (x != 0) {
                        p = p / x;
                        q = q / x;
                        r = r / x;
                    }
                }
                s = std::sqrt(p * p + q * q + r * r);
                if (p < 0) s = -s;
                if (s == 0) continue;
                if (k == m) {
                    if (l != m) H(k, k - 1) = -H(k, k - 1);
                } else {
                    H(k, k - 1) = -s * x;
                }
                p = p + s;
                x = p / s;
                y = q / s;
                z = r / s;
                q = q / p;
                r = r / p;
                for (int j = k; j <= nn; ++j) {
                    p = H(k, j) + q * H(k + 1, j);
                    if (k != nn - 1) {
                        p = p + r * H(k + 2, j);
                        H(k + 2, j) = H(k + 2, j) - p * z;
                    }
                    H(k + 1, j) = H(k + 1, j) - p * y;
                    H(k, j) = H(k, j) - p * x;
                }
                int last = std::min(nn, k + 3);
                for (int i = l; i <= last; ++i) {
                    p = x * H(i, k) + y * H(i, k + 1);
                    if (k != nn - 1) {
                        p = p + z * H(i, k + 2);
                        H(i, k + 2) = H(i, k + 2) - p * r;
                    }
                    H(i, k + 1) = H(i, k + 1) - p * q;
                    H(i, k) = H(i, k) - p;
                }
            }
        }
    }
    return true;
}

}  // namespace

support::Result<std::pair<Tensor, Tensor>> Tensor::eig() const {
    RowMatrix h = MORLAC_TRY(squareMatrix(*this));
    size_t n = h.rows();
    toHessenberg(h);
    std::vector<double> wr(n, 0.0), wi(n, 0.0);
    if (!hqr(h, wr, wi)) return support::Error("Eig: não convergiu em " + std::to_string(kMaxIterations) + " iterações");
    return std::pair{float64Tensor({int64_t(n)}, std::move(wr)), float64Tensor({int64_t(n)}, std::move(wi))};
}

}  // namespace morlac::ml
