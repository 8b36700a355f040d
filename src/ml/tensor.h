// The dense tensor record (row-major float32 or float64 elements) and every
// operation on it: element-wise arithmetic, products, shape changes,
// reductions and the linear algebra. The machine-learning classes, automatic
// differentiation and the layers are built on these kernels.
//
// Numbers: every operation fixes the order of its arithmetic so that results
// are the same bit for bit on every machine. A float32 step is rounded to 32
// bits at once (no wider intermediate, no fused multiply-add: these sources
// build with -ffp-contract=off); faster paths only reorder work between
// independent output elements, never inside one element's sum.
//
// Failures are support::Errors whose text is the operation's message; the
// classes put their own prefix in front. No operation changes its operands.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace morlac::ml {

// Which element list of a tensor is in use.
enum class DType : uint8_t { Float32 = 0, Float64 = 1 };

// "float64" or "float32".
std::string_view dtypeName(DType d);

using Shape = std::vector<int64_t>;

// The most elements one tensor may hold (2^28: 1 GiB of float32, 2 GiB of
// float64). Every shape is counted against it before anything is allocated.
inline constexpr int64_t kMaxTensorElements = int64_t{1} << 28;

// A shape as its dimensions in square brackets separated by blanks: "[2 3]",
// "[]" for the empty shape.
std::string shapeText(std::span<const int64_t> shape);

// The element count of a shape (1 for the empty shape). Fails on a negative
// dimension ("forma com dimensão negativa: %v") and on a count beyond
// kMaxTensorElements, including products that overflow 64 bits, so no
// caller ever sizes storage from a count that disagrees with its shape.
support::Result<int64_t> elementCount(std::span<const int64_t> shape);

// The next value of the process-wide uniform generator in [0, 1). Seeded
// unpredictably at first use; safe to call from any thread.
float uniformFloat32();

struct Tensor;
using TensorPtr = std::shared_ptr<Tensor>;
using TensorResult = support::Result<Tensor>;

// Dense n-dimensional array. Invariant: the list in use (`data` for
// float32, `data64` for float64) holds exactly the product of `shape`
// elements and the other list is empty. Elements are row-major: the last
// index varies fastest.
struct Tensor {
    Shape shape;
    std::vector<float> data;
    std::vector<double> data64;
    DType dtype = DType::Float32;

    // ---- construction, access and conversion -------------------------------

    // A tensor of this shape filled with zeros (the shape is checked).
    static TensorResult zeros(Shape shape, DType dtype = DType::Float32);
    // Copies of the data and the shape; the data length must equal the
    // shape's element count.
    static TensorResult fromData(std::vector<float> data, Shape shape);
    static TensorResult fromData64(std::vector<double> data, Shape shape);
    // Float32 elements (u + u - 1) * scale, u drawn from uniformFloat32 in
    // index order, so they lie in [-scale, scale).
    static TensorResult rand(Shape shape, float scale);

    bool isFloat64() const { return dtype == DType::Float64; }
    int64_t size() const { return isFloat64() ? int64_t(data64.size()) : int64_t(data.size()); }
    int64_t rank() const { return int64_t(shape.size()); }
    // Element at a position 0..size()-1 (unchecked), widened to 64 bits.
    double get(int64_t position) const { return isFloat64() ? data64[size_t(position)] : double(data[size_t(position)]); }
    // Stores a value at a position 0..size()-1 (unchecked), rounded to the
    // nearest float32 in a float32 tensor.
    void set(int64_t position, double value) {
        if (isFloat64()) {
            data64[size_t(position)] = value;
        } else {
            data[size_t(position)] = float(value);
        }
    }
    // Position of the element at these indexes (one per dimension).
    support::Result<int64_t> offset(std::span<const int64_t> indexes) const;
    // The element rounded to float32 (also from a float64 tensor).
    support::Result<float> at(std::span<const int64_t> indexes) const;
    // Stores a float32 value (widened exactly in a float64 tensor); nothing
    // changes on failure.
    support::Status setAt(std::span<const int64_t> indexes, float value);
    // A converted copy (float32 to float64 exactly, back rounded to
    // nearest); a plain copy when the type already matches.
    Tensor converted(DType d) const;
    // The receiver itself when it has that type, else a converted copy.
    static TensorPtr asDType(const TensorPtr& t, DType d);

    // ---- element-wise ---------------------------------------------------------

    // a op b with broadcasting of the right operand only: same shape; b of
    // one element; a [m, n] with b [n] or [1, n] (a row); a [m, n] with b
    // [m, 1] (a column). The result has a's shape and is float64 when
    // either operand is.
    TensorResult add(const Tensor& b) const;
    TensorResult sub(const Tensor& b) const;
    TensorResult mul(const Tensor& b) const;
    TensorResult div(const Tensor& b) const;
    // x + s and x * s for every element (s rounded to float32 for a float32
    // tensor; a float64 tensor keeps its type and the full scalar).
    Tensor addScalar(double s) const;
    Tensor mulScalar(double s) const;
    // Unary functions. A float32 tensor gives float32 (64-bit formulas
    // rounded once); a float64 tensor is computed in 64 bits throughout and
    // stays float64.
    Tensor exp() const;
    Tensor log() const;
    Tensor sqrt() const;
    Tensor tanh() const;
    Tensor relu() const;
    Tensor sigmoid() const;
    Tensor gelu() const;
    // Softmax along the last axis of a 1-D (axis 0) or 2-D (axis 1) tensor.
    TensorResult softmax(int64_t axis) const;
    // The listed rows (0-based, repeats allowed) of a 2-D tensor.
    TensorResult indexRows(std::span<const int64_t> rows) const;

    // ---- products, shapes and reductions --------------------------------------

    // a [m, k] times b [k] or [k, n]; each element sums its products in
    // increasing inner index from 0.
    TensorResult matMul(const Tensor& b) const;
    TensorResult transpose() const;
    TensorResult reshape(Shape newShape) const;
    // Whole-tensor reductions in index order: 32-bit arithmetic for float32
    // (the result widened), 64-bit for float64. 0 for an empty tensor.
    double sumAll() const;
    double meanAll() const;
    double maxAll() const;
    int64_t argmaxAll() const;
    // Reductions of a 2-D tensor along axis 0 (down the columns) or 1
    // (across the rows). Float64 tensors give float64 results; ArgmaxAxis
    // always answers float32 positions.
    TensorResult sumAxis(int64_t axis) const;
    TensorResult maxAxis(int64_t axis) const;
    TensorResult meanAxis(int64_t axis) const;
    TensorResult argmaxAxis(int64_t axis) const;
    support::Result<double> dot(const Tensor& b) const;
    double norm() const;

    // ---- linear algebra (64-bit; float64 results) -----------------------------

    support::Result<double> det() const;
    TensorResult solve(const Tensor& b) const;
    TensorResult inv() const;
    // Q [m, m] and R [m, n].
    support::Result<std::pair<Tensor, Tensor>> qr() const;
    // Eigenvalues [n] in descending order and eigenvectors [n, n] by column.
    support::Result<std::pair<Tensor, Tensor>> eigSym() const;
    // Real and imaginary parts [n] of the eigenvalues, unsorted.
    support::Result<std::pair<Tensor, Tensor>> eig() const;
    struct Svd;
    // U [m, k], S [k] descending and V [n, k], k = min(m, n).
    support::Result<Svd> svd() const;
};

struct Tensor::Svd {
    Tensor u;
    Tensor s;
    Tensor v;
};

// Process-wide ceiling on the threads one kernel call may use (the row
// ranges of large products run side by side; results never depend on it).
// 0 restores the default, one per processor up to eight.
void setKernelThreads(int threads);
int kernelThreads();

}  // namespace morlac::ml
