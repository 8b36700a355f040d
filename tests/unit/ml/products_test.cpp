// The matrix product (its fixed summation order at every vector width and
// thread count), transposition, reshaping, the reductions, Dot and Norm.
#include <cmath>
#include <limits>

#include "ml/kernels.h"
#include "tensor_helpers.h"

namespace morlac::ml::testing {
namespace {

// Checks tensor products, shape changes and reductions against results worked out by hand or by a
// plain loop. Most comparisons are exact, because the kernels promise particular rounding and not
// just closeness. Helpers unwrap a successful result, take its elements as doubles, or fetch the
// error text. The blocked product test also changes the vector ceiling and thread count shared by
// the kernels, and a guard object puts them back afterwards.
const double kInf = std::numeric_limits<double>::infinity();

TEST(MatMul, ShapesAndTypes) {
    Tensor a = f32({1, 2, 3, 4, 5, 6}, {2, 3});
    // A rank 1 right operand acts as a column: 1*1 + 2*0 + 3*(-1) = -2 for the first row, 4 - 6 =
    // -2 for the second.
    EXPECT_EQ(values(ok(a.matMul(f32({1, 0, -1}, {3})))), (std::vector<double>{-2, -2}));
    Tensor b = f32({1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1}, {3, 4});
    Tensor ab = ok(a.matMul(b));
    EXPECT_EQ(ab.shape, (Shape{2, 4}));
    // Element [0, 0] is 1*1 + 2*0 + 3*1 = 4, and [0, 3] is 1 + 2 + 3 = 6.
    EXPECT_EQ(values(ab), (std::vector<double>{4, 5, 3, 6, 10, 11, 6, 15}));
    // A rank 1 left operand is refused although its length 3 equals the row count of b.
    EXPECT_EQ(errorOf(f32({1, 2, 3}, {3}).matMul(b)), "MatMul: dims incompatíveis [3] x [3 4]");
    EXPECT_EQ(errorOf(a.matMul(a)), "MatMul: dims incompatíveis [2 3] x [2 3]");
    EXPECT_EQ(errorOf(a.matMul(f32(std::vector<float>(6), {3, 1, 2}))), "MatMul: dims incompatíveis [2 3] x [3 1 2]");
    EXPECT_EQ(errorOf(a.matMul(f32({1, 2}, {2}))), "MatMul: dims incompatíveis [2 3] x [2]");

    Tensor mixed = ok(f32({1, 2, 3, 4}, {2, 2}).matMul(f64({0.1, 0, 0, 0.1}, {2, 2})));
    EXPECT_EQ(mixed.dtype, DType::Float64);
    // The expectation multiplies instead of using literals: 3 * 0.1 in doubles is not the double
    // 0.3.
    EXPECT_EQ(mixed.data64, (std::vector<double>{0.1, 2 * 0.1, 3 * 0.1, 4 * 0.1}));
    // With an inner dimension of 0 each of the six elements is an empty sum, hence 0.
    Tensor empty = ok(f32({}, {2, 0}).matMul(f32({}, {0, 3})));
    EXPECT_EQ(empty.shape, (Shape{2, 3}));
    EXPECT_EQ(values(empty), std::vector<double>(6, 0.0));
    // A result shape beyond the cap is refused before it is allocated.
    EXPECT_EQ(errorOf(f32({}, {1 << 15, 0}).matMul(f32({}, {0, 1 << 14}))),
              "forma [32768 16384] excede o limite de 268435456 elementos");
}

// r[i, c] = 0 + a[i,0] b[0,c] + a[i,1] b[1,c] + ..., rounded step by step.
template <typename T>
std::vector<T> plainProduct(const std::vector<T>& a, const std::vector<T>& b, int64_t m, int64_t k, int64_t n) {
    std::vector<T> r(size_t(m * n));
    for (int64_t i = 0; i < m; ++i)
        for (int64_t c = 0; c < n; ++c) {
            T sum = 0;
            // The running sum has type T, so the float32 reference rounds to 32 bits at each step
            // instead of once at the end.
            for (int64_t j = 0; j < k; ++j) sum = sum + a[size_t(i * k + j)] * b[size_t(j * n + c)];
            r[size_t(i * n + c)] = sum;
        }
    return r;
}

// Restores the settings in its destructor, so later tests in the same process don't inherit the
// last ceiling or thread count of the loop.
struct Ceilings {
    ~Ceilings() {
        setVectorCeiling(VectorLevel::Avx512);
        setKernelThreads(0);
    }
};

// Every vector width and thread split gives the plain loop's bits, also on
// sizes that leave partial tiles and blocks and with values whose sums
// depend on their order.
TEST(MatMul, BlockedKernelKeepsEachElementsSummationOrder) {
    Ceilings restore;
    // Rows, inner dimension and columns. Sizes such as 513 and 129 lie one past a power of two, so
    // a blocked loop is left with a remainder.
    const int64_t sizes[][3] = {{1, 1, 1}, {7, 5, 3}, {13, 300, 37}, {70, 513, 129}, {130, 40, 1100}, {600, 600, 9}};
    uint32_t seed = 1;
    for (const auto& size : sizes) {
        int64_t m = size[0], k = size[1], n = size[2];
        Tensor a = randomMatrix(seed++, m, k), b = randomMatrix(seed++, k, n);
        // Spread the magnitudes so that any reordering shows in the bits.
        for (int64_t i = 0; i < a.size(); ++i) a.set(i, a.get(i) * std::pow(10.0, double(i % 7) - 3));
        // The float32 reference is computed from the rounded operands. Rounding the float64
        // product instead could give other last bits.
        Tensor a32 = a.converted(DType::Float32), b32 = b.converted(DType::Float32);
        std::vector<float> want32 = plainProduct(a32.data, b32.data, m, k, n);
        std::vector<double> want64 = plainProduct(a.data64, b.data64, m, k, n);
        for (VectorLevel level : {VectorLevel::Base, VectorLevel::Avx2, VectorLevel::Avx512}) {
            setVectorCeiling(level);
            for (int threads : {1, 3}) {
                setKernelThreads(threads);
                std::string where = std::to_string(m) + "x" + std::to_string(k) + "x" + std::to_string(n) + " level " +
                                    std::to_string(int(level)) + " threads " + std::to_string(threads);
                EXPECT_EQ(ok(a32.matMul(b32)).data, want32) << where;
                EXPECT_EQ(ok(a.matMul(b)).data64, want64) << where;
            }
        }
    }
}

TEST(MatMul, NonFiniteValuesStayInTheirElements) {
    Tensor a = f32({1, std::numeric_limits<float>::infinity(), 2, 3}, {2, 2});
    Tensor b = f32({0, 1, 1, 0}, {2, 2});
    Tensor r = ok(a.matMul(b));
    // inf * 0 is NaN in row 0 only; row 1 is untouched.
    EXPECT_TRUE(std::isnan(r.data[1]));
    // This element is 1*0 + inf*1, infinite but not NaN. Its neighbour 1*1 + inf*0 is NaN, so a
    // kernel may not skip zero factors.
    EXPECT_EQ(r.data[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ((std::vector<float>{r.data[2], r.data[3]}), (std::vector<float>{3, 2}));
}

TEST(ShapeOperations, TransposeAndReshape) {
    Tensor a = f64({1, 2, 3, 4, 5, 6}, {2, 3});
    Tensor t = ok(a.transpose());
    EXPECT_EQ(t.shape, (Shape{3, 2}));
    EXPECT_EQ(t.dtype, DType::Float64);
    EXPECT_EQ(values(t), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(errorOf(f32({1, 2}, {2}).transpose()), "Transpose: requer 2D, tem [2]");
    // A matrix that isn't square exposes swapped row and column counts, and going back and forth
    // must restore every element.
    Tensor big = randomMatrix(5, 70, 45);
    Tensor twice = ok(ok(big.transpose()).transpose());
    EXPECT_EQ(twice.data64, big.data64);

    for (const Shape& shape : {Shape{3, 2}, Shape{6}, Shape{1, 6}}) {
        Tensor r = ok(a.reshape(shape));
        EXPECT_EQ(r.shape, shape);
        EXPECT_EQ(values(r), values(a));
        EXPECT_EQ(r.dtype, DType::Float64);
    }
    EXPECT_EQ(errorOf(a.reshape({4})), "Reshape: forma [4] incompatível com size 6");
    // The product of -2 and -3 is 6, equal to the size, so comparing products alone would let this
    // shape through.
    EXPECT_EQ(errorOf(a.reshape({-2, -3})), "Reshape: forma [-2 -3] incompatível com size 6");
    // The empty shape has a product of 1 and therefore fits a tensor of one element.
    EXPECT_EQ(ok(f32({5}, {1}).reshape({})).rank(), 0);
}

TEST(Reductions, WholeTensor) {
    Tensor t = f32({1, 5, 5, -2}, {4});
    EXPECT_EQ(t.sumAll(), 9);
    EXPECT_EQ(t.meanAll(), 2.25);
    EXPECT_EQ(t.maxAll(), 5);
    // Of the two equal maxima at positions 1 and 2 the first is reported.
    EXPECT_EQ(t.argmaxAll(), 1);
    // Over the whole tensor an empty input yields 0 everywhere, unlike the reductions along an
    // axis, which give -inf for the maximum and NaN for the mean.
    Tensor empty = f32({}, {0});
    EXPECT_EQ(empty.sumAll(), 0);
    EXPECT_EQ(empty.meanAll(), 0);
    EXPECT_EQ(empty.maxAll(), 0);
    EXPECT_EQ(empty.argmaxAll(), 0);
    // A NaN wins only in the first position.
    float nan = std::nanf("");
    // Comparisons with NaN are false: a later NaN never displaces the current maximum, and a
    // leading one is never displaced.
    EXPECT_EQ(f32({1, nan, 3}, {3}).maxAll(), 3);
    EXPECT_EQ(f32({1, nan, 3}, {3}).argmaxAll(), 2);
    EXPECT_TRUE(std::isnan(f32({nan, 3}, {2}).maxAll()));
    EXPECT_EQ(f32({nan, 3}, {2}).argmaxAll(), 0);
    // Float32 sums round each step in 32 bits; float64 ones in 64.
    EXPECT_EQ(f32({1e8f, 1, 1}, {3}).sumAll(), 1e8);
    EXPECT_EQ(f64({0.1, 0.2}, {2}).sumAll(), 0.1 + 0.2);
    EXPECT_EQ(f64({0.1, 0.2, 0.4}, {3}).maxAll(), 0.4);
    EXPECT_EQ(f64({1, 2}, {2}).meanAll(), 1.5);
    EXPECT_EQ(f64({1, 7, 7}, {3}).argmaxAll(), 1);
}

TEST(Reductions, AlongAnAxis) {
    Tensor t = f32({1, 2, 3, 4}, {2, 2});
    // The axis named is the one that disappears: axis 0 adds down the columns, 1 + 3 and 2 + 4,
    // while axis 1 adds along the rows.
    EXPECT_EQ(values(ok(t.sumAxis(0))), (std::vector<double>{4, 6}));
    EXPECT_EQ(values(ok(t.sumAxis(1))), (std::vector<double>{3, 7}));
    EXPECT_EQ(values(ok(t.maxAxis(0))), (std::vector<double>{3, 4}));
    EXPECT_EQ(values(ok(t.meanAxis(1))), (std::vector<double>{1.5, 3.5}));
    EXPECT_EQ(values(ok(f32({1, 3, 3, 2, 2, 1}, {2, 3}).argmaxAxis(1))), (std::vector<double>{1, 0}));
    // The columns are (1, 2), (3, 2) and (3, 1), so their maxima sit in rows 1, 0 and 0.
    EXPECT_EQ(values(ok(f32({1, 3, 3, 2, 2, 1}, {2, 3}).argmaxAxis(0))), (std::vector<double>{1, 0, 0}));
    // Negative axes don't count from the end; only 0 and 1 are accepted.
    for (int64_t axis : {2, -1}) {
        EXPECT_EQ(errorOf(t.sumAxis(axis)), "axis inválido: " + std::to_string(axis));
        EXPECT_EQ(errorOf(t.argmaxAxis(axis)), "axis inválido: " + std::to_string(axis));
    }
    // The rank is tested before the axis.
    EXPECT_EQ(errorOf(f32({1}, {1}).maxAxis(7)), "redução por eixo requer 2D, tem [1]");
    EXPECT_EQ(errorOf(f32({1}, {1}).argmaxAxis(7)), "ArgmaxAxis requer 2D, tem [1]");

    // Three columns without any rows: each result shows what the reduction starts from, and the
    // mean has no elements to divide by.
    Tensor empty = f32({}, {0, 3});
    EXPECT_EQ(values(ok(empty.sumAxis(0))), std::vector<double>(3, 0.0));
    EXPECT_EQ(values(ok(empty.maxAxis(0))), std::vector<double>(3, -kInf));
    for (double x : values(ok(empty.meanAxis(0)))) EXPECT_TRUE(std::isnan(x));
    EXPECT_EQ(values(ok(empty.argmaxAxis(0))), std::vector<double>(3, 0.0));
    // Here the rows are the results, and as there are none the output is empty too.
    EXPECT_EQ(ok(empty.sumAxis(1)).shape, (Shape{0}));

    // MaxAxis skips NaN; MeanAxis multiplies by one reciprocal.
    float nan = std::nanf("");
    // A leading NaN loses here, whereas maxAll keeps it.
    EXPECT_EQ(values(ok(f32({nan, 2, 1, nan}, {2, 2}).maxAxis(1))), (std::vector<double>{2, 1}));
    Tensor thirds = ok(f32({1, 1, 1}, {1, 3}).meanAxis(1));
    EXPECT_EQ(thirds.data[0], 3.0f * (1.0f / 3.0f));

    Tensor wide = ok(f64({0.1, 0.2, 0.3, 0.4}, {2, 2}).sumAxis(0));
    EXPECT_EQ(wide.dtype, DType::Float64);
    EXPECT_EQ(wide.data64, (std::vector<double>{0.1 + 0.3, 0.2 + 0.4}));
    // Indices come back as Float32 even when the input is Float64.
    EXPECT_EQ(ok(f64({1, 2}, {1, 2}).argmaxAxis(1)).dtype, DType::Float32);
}

TEST(Products, DotAndNorm) {
    // Dot compares element counts, not shapes, so [2 3] pairs with [6]: 1 + 2 + ... + 6 = 21.
    EXPECT_EQ(ok(f32({1, 2, 3, 4, 5, 6}, {2, 3}).dot(f32({1, 1, 1, 1, 1, 1}, {6}))), 21);
    EXPECT_EQ(errorOf(f32({1, 2}, {2}).dot(f32({1, 2, 3}, {3}))), "Dot: tamanhos diferentes 2 e 3");
    // Two float32 operands are summed in 32 bits and widened afterwards; in the next check one
    // Float64 operand is enough to move the whole sum to 64 bits.
    EXPECT_EQ(ok(f32({0.1f, 0.2f}, {2}).dot(f32({1, 1}, {2}))), double(0.1f + 0.2f));
    EXPECT_EQ(ok(f64({0.1, 0.2}, {2}).dot(f32({1, 1}, {2}))), 0.1 + 0.2);
    EXPECT_EQ(f32({3, 4}, {2}).norm(), 5);
    EXPECT_EQ(f32({}, {0}).norm(), 0);
    EXPECT_EQ(f64({0.1, 0.2}, {2}).norm(), std::sqrt(0.1 * 0.1 + 0.2 * 0.2));
}

}  // namespace
}  // namespace morlac::ml::testing
