// The tensor record: shapes and their element counts, construction, element
// access, type conversion, the broadcasting arithmetic, the scalar and unary
// functions, softmax and row gathering.
#include "ml/tensor.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

#include "ml/kernels.h"

namespace morlac::ml {

std::string_view dtypeName(DType d) { return d == DType::Float64 ? "float64" : "float32"; }

// Dimensions are separated by a space: {2, 3} gives "[2 3]" and a shape without dimensions gives
// "[]".
std::string shapeText(std::span<const int64_t> shape) {
    std::string out = "[";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) out += ' ';
        out += std::to_string(shape[i]);
    }
    out += ']';
    return out;
}

// Negative dimensions are looked for in the whole shape before zeros are, so {0, -1} is refused
// rather than counted as 0. A shape with no dimensions counts as 1, the empty product.
support::Result<int64_t> elementCount(std::span<const int64_t> shape) {
    for (int64_t d : shape)
        if (d < 0) return support::Error("forma com dimensão negativa: " + shapeText(shape));
    // A zero anywhere makes the product 0 whatever the other dimensions are.
    for (int64_t d : shape)
        if (d == 0) return int64_t{0};
    int64_t count = 1;
    for (int64_t d : shape) {
        // Dividing the limit tests the product before it is formed, so count * d cannot overflow.
        // Were the limit 100 and count 30, the quotient 3 would refuse d = 4 before 120 was
        // computed. count is never 0 here because zero dimensions have already returned.
        if (d > kMaxTensorElements / count) {
            return support::Error("forma " + shapeText(shape) + " excede o limite de " +
                                  std::to_string(kMaxTensorElements) + " elementos");
        }
        count *= d;
    }
    return count;
}

// One generator serves the whole process and is seeded from random_device, so callers cannot
// replay its sequence.
float uniformFloat32() {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    uint32_t bits;
    {
        // The lock covers only the generator's step; the conversion below works on a local copy of
        // the bits.
        std::lock_guard lock(mutex);
        bits = generator();
    }
    // The top 24 bits: every value a multiple of 2^-24 in [0, 1), all exact.
    return float(bits >> 8) * 0x1p-24f;
}

// ---------------------------------------------------------------------------
// Construction, access and conversion
// ---------------------------------------------------------------------------

TensorResult Tensor::zeros(Shape shape, DType dtype) {
    // The count has to be taken before shape is moved into the tensor.
    int64_t n = MORLAC_TRY(elementCount(shape));
    Tensor t;
    t.shape = std::move(shape);
    t.dtype = dtype;
    // dtype decides which buffer holds the elements: data64 for Float64, data otherwise. The other
    // one stays empty, and the rest of the code picks its buffer by the same test.
    if (dtype == DType::Float64) {
        t.data64.assign(size_t(n), 0.0);
    } else {
        t.data.assign(size_t(n), 0.0f);
    }
    return t;
}

namespace {

// Shared by fromData and fromData64. T and dtype must agree, as the buffer is chosen from T while
// later readers go by dtype. Five values with shape {2, 3} are refused, since the shape needs six.
template <typename T>
TensorResult fromList(std::string_view name, std::vector<T> data, Shape shape, DType dtype) {
    int64_t n = MORLAC_TRY(elementCount(shape));
    if (int64_t(data.size()) != n) {
        return support::Error(std::string(name) + ": len(data)=" + std::to_string(data.size()) +
                              " != produto(shape=" + shapeText(shape) + ")=" + std::to_string(n));
    }
    Tensor t;
    t.shape = std::move(shape);
    t.dtype = dtype;
    // The branch is settled at compile time because a vector of one element type cannot be moved
    // into a vector of the other.
    if constexpr (std::is_same_v<T, double>) {
        t.data64 = std::move(data);
    } else {
        t.data = std::move(data);
    }
    return t;
}

}  // namespace

TensorResult Tensor::fromData(std::vector<float> data, Shape shape) {
    return fromList("FromData", std::move(data), std::move(shape), DType::Float32);
}

TensorResult Tensor::fromData64(std::vector<double> data, Shape shape) {
    return fromList("FromData64", std::move(data), std::move(shape), DType::Float64);
}

// Maps u from [0, 1) to (2u - 1) * scale: u = 0 gives -scale and u = 0.75 gives scale / 2. Each
// element takes the shared generator's lock once.
TensorResult Tensor::rand(Shape shape, float scale) {
    Tensor t = MORLAC_TRY(zeros(std::move(shape)));
    for (float& x : t.data) {
        float u = uniformFloat32();
        x = (u + u - 1.0f) * scale;
    }
    return t;
}

// Row-major position, built one dimension at a time. For shape {2, 3, 4} and indexes {1, 2, 3} it
// goes 1, then 1 * 3 + 2 = 5, then 5 * 4 + 3 = 23. With no dimensions and no indexes the result is
// 0.
support::Result<int64_t> Tensor::offset(std::span<const int64_t> indexes) const {
    if (indexes.size() != shape.size()) {
        return support::Error("Offset: idx com " + std::to_string(indexes.size()) + " dims, tensor tem " +
                              std::to_string(shape.size()));
    }
    int64_t position = 0;
    for (size_t k = 0; k < shape.size(); ++k) {
        // Each index is checked against its own dimension, because a bad one can still land inside
        // the buffer: {0, 5} in shape {2, 3} would give position 5, which belongs to {1, 2}.
        if (indexes[k] < 0 || indexes[k] >= shape[k]) {
            return support::Error("Offset: índice " + std::to_string(indexes[k]) + " fora de faixa na dim " +
                                  std::to_string(k) + " (0.." + std::to_string(shape[k] - 1) + ")");
        }
        position = position * shape[k] + indexes[k];
    }
    return position;
}

// A float64 element is narrowed to float, so digits beyond 32-bit precision are lost on this path.
support::Result<float> Tensor::at(std::span<const int64_t> indexes) const {
    int64_t p = MORLAC_TRY(offset(indexes));
    return isFloat64() ? float(data64[size_t(p)]) : data[size_t(p)];
}

// The indexes are checked before the write, so a refused call leaves the tensor as it was.
support::Status Tensor::setAt(std::span<const int64_t> indexes, float value) {
    int64_t p = MORLAC_TRY(offset(indexes));
    set(p, double(value));
    return {};
}

// Returns a separate tensor even when the type is unchanged. Widening to float64 is exact, but
// narrowing rounds, so float64 to float32 and back may not restore the values.
Tensor Tensor::converted(DType d) const {
    Tensor t;
    t.shape = shape;
    t.dtype = d;
    if (d == dtype) {
        t.data = data;
        t.data64 = data64;
    } else if (d == DType::Float64) {
        t.data64.assign(data.begin(), data.end());
    } else {
        t.data.resize(data64.size());
        for (size_t i = 0; i < data64.size(); ++i) t.data[i] = float(data64[i]);
    }
    return t;
}

TensorPtr Tensor::asDType(const TensorPtr& t, DType d) {
    // With a matching type the caller gets the same tensor, not a copy, so the two pointers share
    // their elements.
    if (t->dtype == d) return t;
    return std::make_shared<Tensor>(t->converted(d));
}

// ---------------------------------------------------------------------------
// Broadcasting arithmetic
// ---------------------------------------------------------------------------

namespace {

// How the right operand lines up with the left one.
enum class Broadcast { Same, Scalar, Row, Column };

// Only b is stretched; the result keeps a's shape, so operand order matters even for add and mul.
// Against a of {2, 3}, b may be {2, 3}, any one-element shape, {3} or {1, 3} as a row, or {2, 1}
// as a column. With a of {3} and b of {2, 3} the call is refused.
support::Result<Broadcast> broadcastRule(const Tensor& a, const Tensor& b) {
    if (a.shape == b.shape) return Broadcast::Same;
    if (b.size() == 1) return Broadcast::Scalar;
    if (a.rank() == 2) {
        int64_t m = a.shape[0], n = a.shape[1];
        if ((b.rank() == 1 && b.shape[0] == n) || (b.rank() == 2 && b.shape[0] == 1 && b.shape[1] == n))
            return Broadcast::Row;
        if (b.rank() == 2 && b.shape[0] == m && b.shape[1] == 1) return Broadcast::Column;
    }
    return support::Error("shapes incompatíveis para broadcast: " + shapeText(a.shape) + " e " +
                          shapeText(b.shape));
}

// out[p] = f(a[p], b[q]) with q as the rule says; a and b share the element
// type T. Every element is computed on its own, so the loops vectorise
// without changing a single result.
template <typename T, typename F>
void broadcastInto(Broadcast rule, const Tensor& a, const T* x, const T* y, T* out, F f) {
    // The count comes from a alone; the reads of y stay in range only because broadcastRule has
    // matched b's shape to the rule.
    size_t n = size_t(a.size());
    switch (rule) {
        case Broadcast::Same:
            for (size_t p = 0; p < n; ++p) out[p] = f(x[p], y[p]);
            return;
        case Broadcast::Scalar: {
            T v = y[0];
            for (size_t p = 0; p < n; ++p) out[p] = f(x[p], v);
            return;
        }
        // Each row of a meets the whole of y: {1 2 3; 4 5 6} plus {10 20 30} gives {11 22 33; 14
        // 25 36}.
        case Broadcast::Row: {
            size_t rows = size_t(a.shape[0]), cols = size_t(a.shape[1]);
            for (size_t i = 0; i < rows; ++i)
                for (size_t j = 0; j < cols; ++j) out[i * cols + j] = f(x[i * cols + j], y[j]);
            return;
        }
        // Row i of a meets the single value y[i]: {1 2 3; 4 5 6} plus {10; 20} gives {11 12 13; 24
        // 25 26}.
        case Broadcast::Column: {
            size_t rows = size_t(a.shape[0]), cols = size_t(a.shape[1]);
            for (size_t i = 0; i < rows; ++i) {
                T v = y[i];
                for (size_t j = 0; j < cols; ++j) out[i * cols + j] = f(x[i * cols + j], v);
            }
            return;
        }
    }
}

// binOp and binOp64: float64 when either operand is float64 (a float32
// operand widened exactly first), else float32 arithmetic.
template <typename F>
TensorResult binaryOp(const Tensor& a, const Tensor& b, F f) {
    Broadcast rule = MORLAC_TRY(broadcastRule(a, b));
    Tensor out;
    out.shape = a.shape;
    if (a.isFloat64() || b.isFloat64()) {
        // Only a float32 operand is converted; one that is already float64 is used through a
        // reference without copying. The wide tensors must outlive x and y, which may refer to
        // them.
        Tensor wideA = a.isFloat64() ? Tensor() : a.converted(DType::Float64);
        Tensor wideB = b.isFloat64() ? Tensor() : b.converted(DType::Float64);
        const Tensor& x = a.isFloat64() ? a : wideA;
        const Tensor& y = b.isFloat64() ? b : wideB;
        out.dtype = DType::Float64;
        out.data64.resize(x.data64.size());
        broadcastInto<double>(rule, x, x.data64.data(), y.data64.data(), out.data64.data(), f);
    } else {
        // out.dtype is not set on this path, so it relies on a new Tensor starting as Float32.
        out.data.resize(a.data.size());
        broadcastInto<float>(rule, a, a.data.data(), b.data.data(), out.data.data(), f);
    }
    return out;
}

// The call operator is a template so that one functor serves both the float and the double loop of
// binaryOp.
struct Plus {
    template <typename T> T operator()(T l, T r) const { return l + r; }
};
struct Minus {
    template <typename T> T operator()(T l, T r) const { return l - r; }
};
struct Times {
    template <typename T> T operator()(T l, T r) const { return l * r; }
};
// Division by zero is not reported as an error: it gives an infinity, or NaN for 0 / 0.
struct Over {
    template <typename T> T operator()(T l, T r) const { return l / r; }
};

// A tensor of t's shape and type, each element mapped by f32 (float32) or
// f64 (float64).
template <typename F32, typename F64>
Tensor mapElements(const Tensor& t, F32 f32, F64 f64) {
    Tensor out;
    out.shape = t.shape;
    out.dtype = t.dtype;
    if (t.isFloat64()) {
        out.data64.resize(t.data64.size());
        for (size_t i = 0; i < t.data64.size(); ++i) out.data64[i] = f64(t.data64[i]);
    } else {
        out.data.resize(t.data.size());
        for (size_t i = 0; i < t.data.size(); ++i) out.data[i] = f32(t.data[i]);
    }
    return out;
}

// The tanh form of GELU. For large positive x the tanh nears 1 and the result nears x; for large
// negative x it nears -1 and the result nears 0. At x = 1, u is about 0.834 and the result about
// 0.841.
double geluOf(double x) {
    double h = 0.5 * x;
    double u = (x + 0.044715 * x * x * x) * 0.7978845608;
    return (std::tanh(u) + 1.0) * h;
}

}  // namespace

TensorResult Tensor::add(const Tensor& b) const { return binaryOp(*this, b, Plus{}); }
TensorResult Tensor::sub(const Tensor& b) const { return binaryOp(*this, b, Minus{}); }
TensorResult Tensor::mul(const Tensor& b) const { return binaryOp(*this, b, Times{}); }
TensorResult Tensor::div(const Tensor& b) const { return binaryOp(*this, b, Over{}); }

Tensor Tensor::addScalar(double s) const {
    // The scalar is rounded to float once, which keeps float32 tensors in 32-bit arithmetic;
    // float64 tensors use s in full.
    float s32 = float(s);
    return mapElements(*this, [s32](float x) { return x + s32; }, [s](double x) { return x + s; });
}

Tensor Tensor::mulScalar(double s) const {
    float s32 = float(s);
    return mapElements(*this, [s32](float x) { return x * s32; }, [s](double x) { return x * s; });
}

Tensor Tensor::exp() const {
    // Float32 elements are computed in double and rounded to float at the end; log, tanh, sigmoid
    // and gelu do the same.
    return mapElements(*this, [](float x) { return float(std::exp(double(x))); }, [](double x) { return std::exp(x); });
}

// Elements outside the domain raise no error: 0 gives -infinity and a negative one gives NaN.
Tensor Tensor::log() const {
    return mapElements(*this, [](float x) { return float(std::log(double(x))); }, [](double x) { return std::log(x); });
}

Tensor Tensor::sqrt() const {
    return mapElements(*this, [](float x) { return std::sqrt(x); }, [](double x) { return std::sqrt(x); });
}

Tensor Tensor::tanh() const {
    return mapElements(*this, [](float x) { return float(std::tanh(double(x))); },
                       [](double x) { return std::tanh(x); });
}

Tensor Tensor::relu() const {
    // NOTE: NaN and -0 map to +0: only x > 0 keeps the element.
    return mapElements(*this, [](float x) { return x > 0.0f ? x : 0.0f; }, [](double x) { return x > 0.0 ? x : 0.0; });
}

// For a very negative x, such as -800, the exponential overflows to infinity and the quotient
// becomes 0, so the result stays within [0, 1].
Tensor Tensor::sigmoid() const {
    return mapElements(*this, [](float x) { return float(1.0 / (1.0 + std::exp(-double(x)))); },
                       [](double x) { return 1.0 / (1.0 + std::exp(-x)); });
}

Tensor Tensor::gelu() const {
    return mapElements(*this, [](float x) { return float(geluOf(double(x))); }, geluOf);
}

namespace {

// Rows lie one after another, cols elements apart, and each is handed to softmaxRow on its own, so
// no row affects another.
template <typename T>
void softmaxRows(const T* x, T* y, size_t rows, size_t cols) {
    for (size_t i = 0; i < rows; ++i) softmaxRow(x + i * cols, y + i * cols, cols);
}

}  // namespace

TensorResult Tensor::softmax(int64_t axis) const {
    // Only the last axis is accepted, where the elements of a row are contiguous. Refusing other
    // ranks also means shape is not empty when back() reads it below.
    bool accepted = (rank() == 1 && axis == 0) || (rank() == 2 && axis == 1);
    if (!accepted) {
        return support::Error("Softmax: combinação forma " + shapeText(shape) + " / axis " + std::to_string(axis) +
                              " não suportada");
    }
    // A 1-D tensor is treated as a single row: {5} gives 1 row of 5, while {2, 3} gives 2 rows of
    // 3.
    size_t rows = rank() == 1 ? 1 : size_t(shape[0]);
    size_t cols = size_t(shape.back());
    Tensor out;
    out.shape = shape;
    out.dtype = dtype;
    if (isFloat64()) {
        out.data64.resize(data64.size());
        softmaxRows(data64.data(), out.data64.data(), rows, cols);
    } else {
        out.data.resize(data.size());
        softmaxRows(data.data(), out.data.data(), rows, cols);
    }
    return out;
}

// Row k of the result is row rows[k] of this tensor, so indexes may repeat and come in any order.
// An empty list gives a tensor of shape {0, c}.
TensorResult Tensor::indexRows(std::span<const int64_t> rows) const {
    if (rank() != 2) return support::Error("IndexRows: requer 2D, tem " + shapeText(shape));
    int64_t r = shape[0], c = shape[1];
    // Every index is checked before anything is allocated or copied, since the copies below do no
    // checking.
    for (int64_t row : rows) {
        if (row < 0 || row >= r) {
            return support::Error("IndexRows: linha " + std::to_string(row) + " fora de faixa (0.." +
                                  std::to_string(r - 1) + ")");
        }
    }
    Tensor out = MORLAC_TRY(zeros({int64_t(rows.size()), c}, dtype));
    for (size_t k = 0; k < rows.size(); ++k) {
        // Offsets count elements: with c = 4 and rows {2, 0}, the first copy goes from 8 to 0 and
        // the second from 0 to 4.
        size_t from = size_t(rows[k] * c), to = k * size_t(c);
        if (isFloat64()) {
            std::copy_n(data64.begin() + ptrdiff_t(from), c, out.data64.begin() + ptrdiff_t(to));
        } else {
            std::copy_n(data.begin() + ptrdiff_t(from), c, out.data.begin() + ptrdiff_t(to));
        }
    }
    return out;
}

}  // namespace morlac::ml
