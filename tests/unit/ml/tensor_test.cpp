// The tensor record: construction and the shape cap, element access, type
// conversion, the broadcasting rules, the scalar and unary functions,
// softmax and row gathering.
#include <cmath>
#include <limits>

#include "tensor_helpers.h"

namespace morlac::ml::testing {
namespace {

// Exercises Tensor through small tensors with known contents, comparing shape, dtype, elements and
// exact error text. Inputs come from f32, f64 or counting. A call that can fail returns a result
// that ok() unwraps, recording a test failure and going on with a default value, or that errorOf()
// turns into its message. Float32 elements live in data and float64 elements in data64, so a check
// reads the vector that fits the dtype, or uses get() and values(), which widen either type to
// double. The tests share only the two constants below and can run in any order.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(TensorRecord, ConstructionChecksTheDataLengthAgainstTheShape) {
    EXPECT_EQ(f32({}, {0}).size(), 0);
    EXPECT_EQ(f32({}, {2, 0}).size(), 0);
    // An empty shape is a scalar: the product over no dimensions is 1, so exactly one element is
    // required. That is why fromData({}, {}) below fails with 0 against 1, while the shapes {0}
    // and {2, 0} accept an empty list.
    Tensor scalar = f32({7}, {});
    EXPECT_EQ(scalar.rank(), 0);
    EXPECT_EQ(values(scalar), std::vector<double>{7});
    EXPECT_EQ(errorOf(Tensor::fromData({}, {})), "FromData: len(data)=0 != produto(shape=[])=1");
    EXPECT_EQ(errorOf(Tensor::fromData64({1, 2, 3}, {2, 2})), "FromData64: len(data)=3 != produto(shape=[2 2])=4");
    Tensor wide = f64({1, 2}, {2});
    EXPECT_EQ(wide.dtype, DType::Float64);
    // The float32 vector stays empty in a float64 tensor, so code that reads data directly has to
    // look at dtype first.
    EXPECT_TRUE(wide.data.empty());
}

TEST(TensorRecord, ShapesAreCountedBeforeAnythingIsAllocated) {
    EXPECT_EQ(errorOf(Tensor::zeros({2, -3})), "forma com dimensão negativa: [2 -3]");
    // Pairs of negative dimensions would pass a bare product test.
    EXPECT_EQ(errorOf(Tensor::fromData({1, 2, 3, 4, 5, 6}, {-2, -3})), "forma com dimensão negativa: [-2 -3]");
    // 2^20 * 2^20 is 2^40, which fits in 64 bits but is above the limit of 2^28 = 268435456, so
    // this case tests the limit itself and not overflow.
    EXPECT_EQ(errorOf(Tensor::zeros({1 << 20, 1 << 20})), "forma [1048576 1048576] excede o limite de 268435456 elementos");
    // 2^32 * 2^32 wraps a 64-bit product to 0; it must not pass as empty.
    EXPECT_EQ(errorOf(Tensor::fromData({}, {int64_t{1} << 32, int64_t{1} << 32})),
              "forma [4294967296 4294967296] excede o limite de 268435456 elementos");
    // The first dimension alone is the largest int64_t, so multiplying by 3 would overflow; the
    // limit has to be applied without relying on the finished product.
    EXPECT_EQ(errorOf(Tensor::zeros({std::numeric_limits<int64_t>::max(), 3})),
              "forma [9223372036854775807 3] excede o limite de 268435456 elementos");
    // Any zero dimension makes an empty tensor, however large the others.
    EXPECT_EQ(ok(Tensor::zeros({0, std::numeric_limits<int64_t>::max()})).size(), 0);
    // The limit is inclusive. This case really asks for the largest tensor, at least 1 GiB at four
    // bytes an element, so it dominates the memory use of the test.
    EXPECT_EQ(ok(Tensor::zeros({kMaxTensorElements})).size(), kMaxTensorElements);
}

TEST(TensorRecord, OffsetsAndElementAccess) {
    Tensor t = f32({0, 1, 2, 3, 4, 5}, {2, 3});
    int64_t at12[] = {1, 2}, at20[] = {2, 0}, one[] = {1}, neg[] = {0, -1};
    // Storage is row-major: index {1, 2} in shape [2 3] is 1 * 3 + 2 = 5, the last element.
    EXPECT_EQ(ok(t.offset(at12)), 5);
    EXPECT_EQ(errorOf(t.offset(at20)), "Offset: índice 2 fora de faixa na dim 0 (0..1)");
    EXPECT_EQ(errorOf(t.offset(neg)), "Offset: índice -1 fora de faixa na dim 1 (0..2)");
    // The count of indexes is checked before any bound.
    int64_t wrong[] = {9, 9, 9};
    EXPECT_EQ(errorOf(t.offset(wrong)), "Offset: idx com 3 dims, tensor tem 2");
    // Too few indexes are an error too; {1} is not taken to mean the start of row 1.
    EXPECT_EQ(errorOf(t.offset(one)), "Offset: idx com 1 dims, tensor tem 2");
    ASSERT_TRUE(t.setAt(at12, 9.5f).ok());
    EXPECT_EQ(ok(t.at(at12)), 9.5f);
    EXPECT_FALSE(t.setAt(at20, 1).ok());
    // Only the last element differs from the initial data, which shows that setAt wrote to offset
    // 5 and that the refused write to {2, 0} changed nothing.
    EXPECT_EQ(values(t), (std::vector<double>{0, 1, 2, 3, 4, 9.5}));

    Tensor wide = f64({0.1}, {1});
    int64_t first[] = {0};
    EXPECT_EQ(ok(wide.at(first)), 0.1f);  // rounded to float32 on the way out
    EXPECT_EQ(wide.get(0), 0.1);
}

// When the dtype already matches, asDType hands back the same object and not a copy, so a write
// through either pointer is seen through both. Callers that want to modify the result on its own
// must copy it first.
TEST(TensorRecord, AsDTypeSharesTheTensorThatAlreadyHasTheType) {
    auto t = std::make_shared<Tensor>(f32({1, 2}, {2}));
    TensorPtr same = Tensor::asDType(t, DType::Float32);
    EXPECT_EQ(same.get(), t.get());
    int64_t first[] = {0};
    ASSERT_TRUE(same->setAt(first, 5).ok());
    EXPECT_EQ(t->get(0), 5);

    TensorPtr wide = Tensor::asDType(t, DType::Float64);
    EXPECT_NE(wide.get(), t.get());
    EXPECT_EQ(wide->dtype, DType::Float64);
    // The 5 written through the alias above is carried over, because the conversion to a new
    // tensor happens after that write.
    EXPECT_EQ(values(*wide), (std::vector<double>{5, 2}));
    // Narrowing follows float rules and reports no error: 0.1 becomes the nearest float, and
    // 1e300, far above the float32 maximum of about 3.4e38, becomes infinity.
    Tensor back = f64({0.1, 1e300}, {2}).converted(DType::Float32);
    EXPECT_EQ(back.data, (std::vector<float>{0.1f, std::numeric_limits<float>::infinity()}));
}

TEST(TensorRecord, RandDrawsWithinTheScale) {
    Tensor zeros = ok(Tensor::rand({3, 4}, 0));
    EXPECT_EQ(values(zeros), std::vector<double>(12, 0.0));
    EXPECT_EQ(ok(Tensor::rand({0}, 1)).size(), 0);
    Tensor t = ok(Tensor::rand({1000}, 2));
    // Starting from the opposite infinities lets the first draw replace both bounds.
    double low = kInf, high = -kInf;
    for (float x : t.data) {
        low = std::min(low, double(x));
        high = std::max(high, double(x));
    }
    // The range is half-open, [-scale, scale): -2 itself is allowed but 2 is not.
    EXPECT_GE(low, -2);
    EXPECT_LT(high, 2);
    // For uniform draws over [-2, 2), one draw misses the lowest eighth with probability 7/8, so
    // all 1000 miss it with a chance of about 10^-58. The check is therefore stable without a
    // fixed seed.
    EXPECT_LT(low, -1.5);  // the draws spread over the range
    EXPECT_GT(high, 1.5);
}

struct BroadcastCase {
    const char* name;
    Shape a;
    Shape b;
    std::vector<double> expected;  // a + b, where a holds 1, 2, ... and b holds 10, 20, ...
};

// Fills a tensor with step, 2 * step, 3 * step and so on in storage order. With step 1 for a and
// 10 for b, a sum shows which elements met: 25 is a's 5 plus b's 20. The shape {} gives one
// element equal to step.
Tensor counting(const Shape& shape, double step) {
    Tensor t = ok(Tensor::zeros(shape));
    for (int64_t i = 0; i < t.size(); ++i) t.set(i, double(i + 1) * step);
    return t;
}

// For a of shape [2 3], a row operand {10, 20, 30} is reused for both rows, so row two is 4+10,
// 5+20, 6+30. A column operand {10, 20} gives one value per row, so row two is 4+20, 5+20, 6+20.
TEST(Broadcasting, TheFourRules) {
    const BroadcastCase cases[] = {
        {"same shape", {2, 2}, {2, 2}, {11, 22, 33, 44}},
        {"one element [1]", {3}, {1}, {11, 12, 13}},
        {"one element [1 1]", {2, 2}, {1, 1}, {11, 12, 13, 14}},
        {"one element []", {2}, {}, {11, 12}},
        {"row [n]", {2, 3}, {3}, {11, 22, 33, 14, 25, 36}},
        {"row [1 n]", {2, 3}, {1, 3}, {11, 22, 33, 14, 25, 36}},
        {"column [m 1]", {2, 3}, {2, 1}, {11, 12, 13, 24, 25, 26}},
        // A 1-D right operand is a row even when a is square.
        {"square row", {2, 2}, {2}, {11, 22, 13, 24}},
    };
    for (const BroadcastCase& c : cases) {
        Tensor sum = ok(counting(c.a, 1).add(counting(c.b, 10)));
        // The result takes the left operand's shape, even where b has more dimensions, as with {3}
        // and {1}, or fewer.
        EXPECT_EQ(sum.shape, c.a) << c.name;
        EXPECT_EQ(values(sum), c.expected) << c.name;
    }
}

// Unlike NumPy, the left operand is never stretched, so {1} with {3} fails although {3} with {1}
// works. A 1-D right operand has to match the column count, hence {2, 3} with {2} is refused and
// not read as a column. Equal element counts don't help either: {2, 3} with {2, 3, 1} fails.
TEST(Broadcasting, OnlyTheRightOperandIsBroadcast) {
    const std::pair<Shape, Shape> failing[] = {
        {{1}, {3}}, {{3}, {2, 3}}, {{2, 1}, {2, 3}}, {{2, 3}, {2}}, {{2, 3}, {3, 1}}, {{2, 2, 2}, {2}}, {{2, 3}, {2, 3, 1}},
    };
    for (const auto& [a, b] : failing) {
        EXPECT_EQ(errorOf(counting(a, 1).mul(counting(b, 1))),
                  "shapes incompatíveis para broadcast: " + shapeText(a) + " e " + shapeText(b));
    }
}

TEST(Broadcasting, OperandOrderAndTypes) {
    Tensor a = f32({4, 8, 12, 16}, {2, 2});
    // Division and subtraction expose swapped operands, which add and mul would hide: 8 / 4 is 2,
    // while 4 / 8 would be 0.5.
    EXPECT_EQ(values(ok(a.div(f32({4}, {1})))), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(values(ok(f32({1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 3}).sub(f32({1, 2, 3}, {3})))),
              (std::vector<double>{0, 0, 0, 3, 3, 3, 6, 6, 6}));
    // IEEE results, never an error.
    Tensor q = ok(f32({1, -1, 0}, {3}).div(f32({0}, {1})));
    EXPECT_EQ(q.data[0], std::numeric_limits<float>::infinity());
    // The zero divisor is positive, so the sign of the infinity comes from the numerator; 0 / 0
    // has no value and gives NaN.
    EXPECT_EQ(q.data[1], -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(q.data[2]));

    // One float64 operand on either side makes the result float64; two float32 operands stay
    // float32.
    EXPECT_EQ(ok(f32({1}, {1}).add(f64({2}, {1}))).dtype, DType::Float64);
    EXPECT_EQ(ok(f64({1, 2}, {2}).add(f32({2}, {1}))).dtype, DType::Float64);
    EXPECT_EQ(ok(f32({1, 2}, {2}).add(f32({2}, {1}))).dtype, DType::Float32);
    // Float32 sums round in 32 bits, float64 ones keep 64.
    EXPECT_EQ(ok(f32({0.1f}, {1}).add(f32({0.2f}, {1}))).data[0], 0.1f + 0.2f);
    EXPECT_EQ(ok(f64({0.1}, {1}).add(f64({0.2}, {1}))).data64[0], 0.1 + 0.2);
}

TEST(ElementWise, ScalarOperations) {
    Tensor t = f32({1, 2.5f}, {2});
    // The double scalar is narrowed to 0.1f before the addition and the sum is a float32 as well,
    // so the expected values are computed in float and only then widened.
    EXPECT_EQ(values(t.addScalar(0.1)), (std::vector<double>{double(1 + 0.1f), double(2.5f + 0.1f)}));
    EXPECT_EQ(values(t.mulScalar(-2)), (std::vector<double>{-2, -5}));
    EXPECT_EQ(t.addScalar(1).dtype, DType::Float32);
    // A float64 tensor keeps its type and the full scalar.
    Tensor wide = f64({1}, {1}).addScalar(0.1);
    EXPECT_EQ(wide.dtype, DType::Float64);
    EXPECT_EQ(wide.data64[0], 1.1);
}

// One row of the table below: a const member function without arguments, applied to a one-element
// tensor. NaN serves as a marker in expected because it never compares equal, not even to itself.
struct UnaryCase {
    const char* name;
    Tensor (Tensor::*op)() const;
    double input;
    double expected;  // NaN: a NaN result
};

TEST(ElementWise, UnaryFunctionsOnFloat32) {
    // Expected constants are written as float literals, so they are already rounded to 32 bits and
    // can be compared exactly. For sigmoid of -1000 the true value is too small for a float and
    // becomes 0.
    const UnaryCase cases[] = {
        {"exp 0", &Tensor::exp, 0, 1},
        {"exp 1", &Tensor::exp, 1, double(2.71828182845904523f)},
        {"exp -inf", &Tensor::exp, -kInf, 0},
        {"log 0", &Tensor::log, 0, -kInf},
        {"log -1", &Tensor::log, -1, kNaN},
        {"log 1", &Tensor::log, 1, 0},
        {"sqrt 2", &Tensor::sqrt, 2, double(1.41421356237309505f)},
        {"sqrt -1", &Tensor::sqrt, -1, kNaN},
        {"tanh 1", &Tensor::tanh, 1, double(0.76159415595576489f)},
        {"tanh 30", &Tensor::tanh, 30, 1},
        {"relu 3", &Tensor::relu, 3, 3},
        {"relu -3", &Tensor::relu, -3, 0},
        {"relu NaN", &Tensor::relu, kNaN, 0},
        {"relu -0", &Tensor::relu, -0.0, 0},
        {"sigmoid 0", &Tensor::sigmoid, 0, 0.5},
        {"sigmoid 2", &Tensor::sigmoid, 2, double(0.88079707797788244f)},
        {"sigmoid -1000", &Tensor::sigmoid, -1000, 0},
        {"gelu 0", &Tensor::gelu, 0, 0},
        // (tanh((1 + 0.044715) * 0.7978845608) + 1) * 0.5
        {"gelu 1", &Tensor::gelu, 1, double(0.84119199462f)},
        {"gelu -3", &Tensor::gelu, -3, double(-0.00363739208f)},
    };
    for (const UnaryCase& c : cases) {
        // The parentheses around the .* expression are required, because a call binds tighter than
        // .* does.
        Tensor out = (f32({float(c.input)}, {1}).*c.op)();
        // This has to stop the test on failure: a float64 result would leave data empty, and
        // data[0] below would read past its end.
        ASSERT_EQ(out.dtype, DType::Float32) << c.name;
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(out.data[0])) << c.name;
        } else {
            EXPECT_EQ(out.data[0], float(c.expected)) << c.name;
            // EXPECT_EQ treats -0 and 0 as equal, so the sign bit is checked separately wherever 0
            // is expected, as for relu of -0.
            EXPECT_FALSE(std::signbit(out.data[0]) && c.expected == 0) << c.name << " gives -0";
        }
    }
}

// Inputs the compiler cannot fold: the expectations must come from the same
// library functions as the kernels' results, not from compile-time folding.
double opaque(double x) {
    volatile double kept = x;
    return kept;
}

TEST(ElementWise, Float64TensorsComputeIn64Bits) {
    Tensor t = f64({0.1, -0.7}, {2});
    double a = opaque(0.1), b = opaque(-0.7);
    EXPECT_EQ(t.exp().data64, (std::vector<double>{std::exp(a), std::exp(b)}));
    EXPECT_EQ(t.tanh().data64, (std::vector<double>{std::tanh(a), std::tanh(b)}));
    EXPECT_EQ(t.sigmoid().data64[0], 1 / (1 + std::exp(-a)));
    EXPECT_EQ(t.sqrt().data64[0], std::sqrt(a));
    EXPECT_EQ(t.relu().data64, (std::vector<double>{0.1, 0}));
    EXPECT_EQ(t.log().dtype, DType::Float64);
    // Guards against a kernel that computes in 64 bits but passes through float: exp(0.1) changes
    // when rounded to 32 bits.
    EXPECT_NE(t.exp().data64[0], double(float(std::exp(a))));
}

TEST(Softmax, RowsAndAxes) {
    // exp(1000) overflows even a double. Subtracting the row maximum first leaves exp(0) = 1 for
    // both elements, hence 0.5 each.
    EXPECT_EQ(values(ok(f32({1000, 1000}, {2}).softmax(0))), (std::vector<double>{0.5, 0.5}));
    Tensor third = ok(f32({0, 0, 0}, {3}).softmax(0));
    EXPECT_EQ(third.data, std::vector<float>(3, 1.0f / 3.0f));
    Tensor rows = ok(f32({1, 2, 3, 0, 0, 0}, {2, 3}).softmax(1));
    // The row {1, 2, 3} has maximum 3, so the exponents are -2, -1 and 0. Each exp is rounded to
    // float before the sum, and the sum runs left to right, because the comparison below is exact.
    float e0 = float(std::exp(-2.0)), e1 = float(std::exp(-1.0)), e2 = 1;
    float s = e0 + e1 + e2;
    EXPECT_EQ(rows.data, (std::vector<float>{e0 / s, e1 / s, e2 / s, 1 / 3.0f, 1 / 3.0f, 1 / 3.0f}));
    // A NaN never replaces the maximum; it spreads through its row only.
    Tensor nan = ok(f32({std::nanf(""), 1, 0, 1}, {2, 2}).softmax(1));
    EXPECT_TRUE(std::isnan(nan.data[0]) && std::isnan(nan.data[1]));
    EXPECT_EQ(nan.data[2], float(std::exp(-1.0)) / (float(std::exp(-1.0)) + 1.0f));

    EXPECT_EQ(ok(f32({}, {0}).softmax(0)).size(), 0);
    EXPECT_EQ(ok(f32({}, {3, 0}).softmax(1)).shape, (Shape{3, 0}));
    // exp(0) = 1 and exp(log 3) = 3, so the second share is 3 / 4. The log and exp may round,
    // which is why this check allows a few units in the last place.
    Tensor wide = ok(f64({0, std::log(3.0)}, {2}).softmax(0));
    EXPECT_EQ(wide.dtype, DType::Float64);
    EXPECT_DOUBLE_EQ(wide.data64[1], 0.75);

    // Softmax runs along the last axis of a 1-D or 2-D tensor only. A negative axis is not counted
    // from the end, and a scalar has no axis to use.
    const std::pair<Shape, int64_t> refused[] = {{{2, 3}, 0}, {{3}, -1}, {{3}, 1}, {{2, 2, 2}, 2}, {{}, 0}};
    for (const auto& [shape, axis] : refused) {
        EXPECT_EQ(errorOf(counting(shape, 1).softmax(axis)),
                  "Softmax: combinação forma " + shapeText(shape) + " / axis " + std::to_string(axis) + " não suportada");
    }
}

TEST(IndexRows, GathersRowsInListOrder) {
    Tensor t = counting({3, 4}, 1);
    int64_t pick[] = {2, 0, 2};
    Tensor rows = ok(t.indexRows(pick));
    EXPECT_EQ(rows.shape, (Shape{3, 4}));
    EXPECT_EQ(values(rows), (std::vector<double>{9, 10, 11, 12, 1, 2, 3, 4, 9, 10, 11, 12}));
    // An empty list is valid and keeps the column count, giving zero rows of 4.
    EXPECT_EQ(ok(t.indexRows({})).shape, (Shape{0, 4}));
    // The list is checked in order and the first bad row is reported: -1 is named here, not the 7
    // after it.
    int64_t low[] = {0, -1, 7}, high[] = {3};
    EXPECT_EQ(errorOf(t.indexRows(low)), "IndexRows: linha -1 fora de faixa (0..2)");
    EXPECT_EQ(errorOf(t.indexRows(high)), "IndexRows: linha 3 fora de faixa (0..2)");
    EXPECT_EQ(errorOf(counting({4}, 1).indexRows(pick)), "IndexRows: requer 2D, tem [4]");
    // The bound comes from the tensor's own row count, so index 2, valid for the three rows above,
    // is out of range for two.
    EXPECT_EQ(errorOf(f64({0.1, 0.2, 0.3, 0.4}, {2, 2}).indexRows(pick)), "IndexRows: linha 2 fora de faixa (0..1)");
    int64_t second[] = {1};
    Tensor kept = ok(f64({0.1, 0.2, 0.3, 0.4}, {2, 2}).indexRows(second));
    EXPECT_EQ(kept.data64, (std::vector<double>{0.3, 0.4}));
}

}  // namespace
}  // namespace morlac::ml::testing
