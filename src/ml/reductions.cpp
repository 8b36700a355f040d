// Transposition and reshaping, and the reductions over all elements and
// along one axis of a 2-D tensor. Float32 tensors reduce in 32-bit
// arithmetic, float64 tensors in 64-bit; both in index order.
#include <algorithm>
#include <limits>

#include "ml/kernels.h"

namespace morlac::ml {

TensorResult Tensor::transpose() const {
    if (rank() != 2) return support::Error("Transpose: requer 2D, tem " + shapeText(shape));
    int64_t m = shape[0], n = shape[1];
    Tensor out = MORLAC_TRY(zeros({n, m}, dtype));
    // Tiles keep both the rows read and the rows written in cache.
    constexpr int64_t kTile = 32;
    for (int64_t i0 = 0; i0 < m; i0 += kTile)
        for (int64_t j0 = 0; j0 < n; j0 += kTile)
            for (int64_t i = i0; i < std::min(m, i0 + kTile); ++i)
                for (int64_t j = j0; j < std::min(n, j0 + kTile); ++j) {
                    if (isFloat64()) {
                        out.data64[size_t(j * m + i)] = data64[size_t(i * n + j)];
                    } else {
                        out.data[size_t(j * m + i)] = data[size_t(i * n + j)];
                    }
                }
    return out;
}

TensorResult Tensor::reshape(Shape newShape) const {
    // Negative dimensions and oversized shapes cannot match an element
    // count, so they report like any other mismatch.
    support::Result<int64_t> n = elementCount(newShape);
    if (!n.ok() || *n != size()) {
        return support::Error("Reshape: forma " + shapeText(newShape) + " incompatível com size " +
                              std::to_string(size()));
    }
    Tensor out;
    out.shape = std::move(newShape);
    out.dtype = dtype;
    out.data = data;
    out.data64 = data64;
    return out;
}

namespace {

template <typename T>
T sumOf(const std::vector<T>& xs) {
    T sum = 0;
    for (T x : xs) sum = sum + x;
    return sum;
}

// The first element replaced by each later greater one (NaN never wins
// unless it is first); 0 for none.
template <typename T>
T maxOf(const std::vector<T>& xs) {
    if (xs.empty()) return 0;
    T best = xs[0];
    for (T x : xs)
        if (x > best) best = x;
    return best;
}

template <typename T>
int64_t argmaxOf(const T* xs, int64_t n, int64_t stride) {
    int64_t best = 0;
    for (int64_t p = 1; p < n; ++p)
        if (xs[p * stride] > xs[best * stride]) best = p;
    return best;
}

}  // namespace

double Tensor::sumAll() const { return isFloat64() ? sumOf(data64) : double(sumOf(data)); }

double Tensor::meanAll() const {
    if (size() == 0) return 0;
    if (isFloat64()) return sumOf(data64) / double(data64.size());
    return double(sumOf(data) / float(data.size()));
}

double Tensor::maxAll() const { return isFloat64() ? maxOf(data64) : double(maxOf(data)); }

int64_t Tensor::argmaxAll() const {
    return isFloat64() ? argmaxOf(data64.data(), size(), 1) : argmaxOf(data.data(), size(), 1);
}

namespace {

enum class Fold { Sum, Max };

support::Status checkAxis(const Tensor& t, int64_t axis, std::string_view rankMessage) {
    if (t.rank() != 2) return support::Error(std::string(rankMessage) + shapeText(t.shape));
    if (axis != 0 && axis != 1) return support::Error("axis inválido: " + std::to_string(axis));
    return {};
}

// reduceAxis2D: folds each column (axis 0) or each row (axis 1) from the
// start value. Columns are folded side by side, row after row, so each
// column's chain keeps its order.
template <typename T>
void foldAxis(const T* x, int64_t m, int64_t n, int64_t axis, Fold fold, T* out) {
    T start = fold == Fold::Sum ? T(0) : -std::numeric_limits<T>::infinity();
    int64_t count = axis == 0 ? n : m;
    for (int64_t r = 0; r < count; ++r) out[r] = start;
    for (int64_t i = 0; i < m; ++i) {
        const T* row = x + i * n;
        if (axis == 0) {
            for (int64_t c = 0; c < n; ++c) out[c] = fold == Fold::Sum ? out[c] + row[c] : (row[c] > out[c] ? row[c] : out[c]);
        } else {
            T acc = out[i];
            for (int64_t c = 0; c < n; ++c) acc = fold == Fold::Sum ? acc + row[c] : (row[c] > acc ? row[c] : acc);
            out[i] = acc;
        }
    }
}

TensorResult reduceAxis(const Tensor& t, int64_t axis, Fold fold) {
    MORLAC_TRY(checkAxis(t, axis, "redução por eixo requer 2D, tem "));
    int64_t m = t.shape[0], n = t.shape[1];
    Tensor out = MORLAC_TRY(Tensor::zeros({axis == 0 ? n : m}, t.dtype));
    if (t.isFloat64()) {
        foldAxis(t.data64.data(), m, n, axis, fold, out.data64.data());
    } else {
        foldAxis(t.data.data(), m, n, axis, fold, out.data.data());
    }
    return out;
}

}  // namespace

TensorResult Tensor::sumAxis(int64_t axis) const { return reduceAxis(*this, axis, Fold::Sum); }
TensorResult Tensor::maxAxis(int64_t axis) const { return reduceAxis(*this, axis, Fold::Max); }

TensorResult Tensor::meanAxis(int64_t axis) const {
    Tensor out = MORLAC_TRY(reduceAxis(*this, axis, Fold::Sum));
    int64_t count = axis == 0 ? shape[0] : shape[1];
    // NOTE: one reciprocal, then a product per element: the last bit may
    // differ from meanAll's division, and an empty axis gives 0 * inf = NaN.
    if (isFloat64()) {
        double reciprocal = 1.0 / double(count);
        for (double& x : out.data64) x = x * reciprocal;
    } else {
        float reciprocal = 1.0f / float(count);
        for (float& x : out.data) x = x * reciprocal;
    }
    return out;
}

TensorResult Tensor::argmaxAxis(int64_t axis) const {
    MORLAC_TRY(checkAxis(*this, axis, "ArgmaxAxis requer 2D, tem "));
    int64_t m = shape[0], n = shape[1];
    Tensor out = MORLAC_TRY(zeros({axis == 0 ? n : m}));
    int64_t lines = axis == 0 ? n : m, length = axis == 0 ? m : n, stride = axis == 0 ? n : 1;
    for (int64_t line = 0; line < lines; ++line) {
        int64_t start = axis == 0 ? line : line * n;
        if (length == 0) continue;
        int64_t best = isFloat64() ? argmaxOf(data64.data() + start, length, stride)
                                   : argmaxOf(data.data() + start, length, stride);
        out.data[size_t(line)] = float(best);
    }
    return out;
}

}  // namespace morlac::ml
