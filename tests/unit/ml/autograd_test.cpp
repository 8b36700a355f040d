// Automatic differentiation: every operation's gradient and compositions of
// them against central finite differences of the float64 graph, the float32
// rules against the float64 gradients, and the rules of Backward (the root
// alone reseeded, accumulation, failures, deep graphs, shared ownership).
#include <pthread.h>

#include <cmath>
#include <functional>
#include <limits>

#include "ml/autograd.h"
#include "ml/training.h"
#include "tensor_helpers.h"

namespace morlac::ml::testing {
namespace {

// The tensor moves into storage that the leaf shares, so a test can change elements through the
// leaf's value and rebuild a graph on the new numbers.
VariablePtr leafOf(Tensor t) { return Variable::leaf(std::make_shared<Tensor>(std::move(t))); }

// A failed operation is recorded and replaced by a leaf holding a default Tensor, so a chained
// call always has a node to work on. The test then fails through the expectation instead of
// dereferencing a missing result.
VariablePtr okv(VariableResult r) {
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? r.value() : leafOf(Tensor());
}

// A seeded tensor of this shape and type with elements in [-1, 1).
Tensor drawn(uint32_t seed, const Shape& shape, DType dtype) {
    // The numbers are drawn as one flat row, then shaped, and converted last. The same seed and
    // element count therefore give the same numbers for any shape, and both types start from the
    // same draw.
    int64_t n = ok(elementCount(shape));
    Tensor flat = randomMatrix(seed, 1, n);
    return ok(flat.reshape(shape)).converted(dtype);
}

// The graph's output reduced to one number with fixed, uneven weights, so
// each element of the output gets its own gradient.
VariablePtr project(const VariablePtr& out) {
    // The seed is fixed because the loss is rebuilt for every shifted input, and the weights must
    // not change between two evaluations. The weights take the output's own type, so a Float32
    // graph stays Float32.
    VariablePtr weights = leafOf(drawn(99, out->value->shape, out->value->dtype));
    return okv(out->mul(weights))->sum();
}

using Build = std::function<VariablePtr(const std::vector<VariablePtr>&)>;

// One row of the table: the shapes of the leaves, in the order the builder indexes them, and a
// builder that returns a one-element loss. The builder is called many times on the same leaves, so
// it has to give the same result for the same values.
struct GradientCase {
    std::string name;
    std::vector<Shape> inputs;
    Build loss;
    // Inputs are pushed at least this far from 0 (kinks of Relu).
    double awayFromZero = 0;
};

// Each input has its own seed, counted from 1. Values are drawn and pushed away from zero in
// Float64 and only then converted, so the Float32 and Float64 runs of a case stand at the same
// points.
std::vector<VariablePtr> inputsOf(const GradientCase& c, DType dtype) {
    std::vector<VariablePtr> leaves;
    uint32_t seed = 1;
    for (const Shape& shape : c.inputs) {
        Tensor t = drawn(seed++, shape, DType::Float64);
        // With a distance of 0.05, an element of -0.01 becomes -0.05 and 0 becomes 0.05. A
        // difference step of 1e-6 then cannot cross the kink. With the default distance of 0
        // nothing changes.
        for (int64_t i = 0; i < t.size(); ++i)
            if (std::fabs(t.get(i)) < c.awayFromZero) t.set(i, t.get(i) < 0 ? -c.awayFromZero : c.awayFromZero);
        leaves.push_back(leafOf(t.converted(dtype)));
    }
    return leaves;
}

Tensor constant(uint32_t seed, const Shape& shape, DType dtype) { return drawn(seed, shape, dtype); }

std::vector<GradientCase> gradientCases() {
    using V = const std::vector<VariablePtr>&;
    // A constant second operand in the type of the first input; a Float64 constant would promote
    // the Float32 run, which asserts a Float32 loss. The cases using this lambda capture it by
    // copy because they outlive this function.
    auto onShape = [](const Shape& shape, V v) { return leafOf(constant(77, shape, v[0]->value->dtype)); };
    // The sum, mean, softmax_ce and mse rows end in tanh or sigmoid, so the operation under test
    // receives a gradient other than the 1 placed at the root. In index_rows_repeated, row 2 is
    // taken three times and must add up three shares, while row 1 is never taken and must get
    // zeros.
    return {
        {"matmul", {{3, 4}, {4, 2}}, [](V v) { return project(okv(v[0]->matMul(v[1]))); }},
        {"add_same_shape", {{3, 4}, {3, 4}}, [](V v) { return project(okv(v[0]->add(v[1]))); }},
        {"add_row_1d", {{3, 4}, {4}}, [](V v) { return project(okv(v[0]->add(v[1]))); }},
        {"add_row_2d", {{3, 4}, {1, 4}}, [](V v) { return project(okv(v[0]->add(v[1]))); }},
        {"add_column", {{3, 4}, {3, 1}}, [](V v) { return project(okv(v[0]->add(v[1]))); }},
        {"add_one_element", {{3, 4}, {1}}, [](V v) { return project(okv(v[0]->add(v[1]))); }},
        {"add_one_element_2d", {{3, 4}, {1, 1}}, [](V v) { return project(okv(v[0]->add(v[1]))); }},
        {"mul_same_shape", {{3, 4}, {3, 4}}, [](V v) { return project(okv(v[0]->mul(v[1]))); }},
        {"mul_row", {{3, 4}, {4}}, [](V v) { return project(okv(v[0]->mul(v[1]))); }},
        {"mul_column", {{3, 4}, {3, 1}}, [](V v) { return project(okv(v[0]->mul(v[1]))); }},
        {"mul_one_element", {{3, 4}, {1}}, [](V v) { return project(okv(v[0]->mul(v[1]))); }},
        {"relu", {{3, 4}}, [](V v) { return project(v[0]->relu()); }, 0.05},
        {"tanh", {{3, 4}}, [](V v) { return project(v[0]->tanh()); }},
        {"sigmoid", {{3, 4}}, [](V v) { return project(v[0]->sigmoid()); }},
        {"gelu", {{3, 4}}, [](V v) { return project(v[0]->gelu()); }},
        {"sum", {{3, 4}}, [](V v) { return v[0]->sum()->tanh(); }},
        {"mean", {{3, 4}}, [](V v) { return v[0]->mean()->sigmoid(); }},
        {"index_rows_repeated", {{4, 3}}, [](V v) { return project(okv(v[0]->indexRows(std::vector<int64_t>{2, 0, 2, 3, 2}))); }},
        {"reshape", {{3, 4}}, [](V v) { return project(okv(v[0]->reshape({2, 6}))); }},
        {"reshape_flat", {{3, 4}}, [](V v) { return project(okv(v[0]->reshape({12}))); }},
        {"softmax_ce", {{5, 4}}, [](V v) { return okv(v[0]->softmaxCE(std::vector<int64_t>{1, 3, 0, 3, 2}))->tanh(); }},
        {"mse", {{3, 4}}, [=](V v) { return okv(v[0]->mse(onShape({3, 4}, v)))->sigmoid(); }},
        // Compositions.
        {"two_layer_network",
         {{6, 3}, {3, 5}, {5}, {5, 4}, {4}},
         [](V v) {
             // The data matrix v[0] is a leaf like the weights and biases, so its gradient is
             // checked through both layers. The biases of 5 and 4 elements are spread over 6 rows
             // and must collect the shares of all of them.
             VariablePtr hidden = okv(okv(v[0]->matMul(v[1]))->add(v[2]))->tanh();
             return okv(okv(okv(hidden->matMul(v[3]))->add(v[4]))->softmaxCE(std::vector<int64_t>{0, 3, 1, 1, 2, 0}));
         }},
        {"gelu_network_mse",
         {{4, 3}, {3, 3}, {1, 3}},
         [=](V v) {
             VariablePtr out = okv(okv(v[0]->matMul(v[1]))->add(v[2]))->gelu();
             return okv(out->mse(onShape({4, 3}, v)));
         }},
        {"node_used_twice", {{3, 4}}, [](V v) { return project(okv(okv(v[0]->add(v[0]))->mul(v[0]->tanh()))); }},
        {"square_matrix_times_itself", {{3, 3}}, [](V v) { return project(okv(v[0]->matMul(v[0]))); }},
        {"embedding_rows_then_product",
         {{5, 3}, {3, 2}},
         [=](V v) {
             // Row 4 is used twice and rows 2 and 3 not at all, so the gradient coming back from
             // the product must be added into some rows and leave others at zero.
             VariablePtr rows = okv(v[0]->indexRows(std::vector<int64_t>{4, 1, 4, 0}));
             return okv(okv(rows->matMul(v[1]))->mse(onShape({4, 2}, v)));
         }},
        {"broadcast_chain",
         {{4, 3}, {3}, {4, 1}, {1}},
         [](V v) {
             // The 4x3 input meets a row, a column and a single element in turn, and each operand
             // must get its gradient back in its own shape. The reshape then changes the layout
             // before the loss.
             VariablePtr x = okv(okv(okv(v[0]->add(v[1]))->mul(v[2]))->add(v[3]));
             return okv(x->reshape({3, 4}))->sigmoid()->mean();
         }},
    };
}

TEST(Gradients, AgreeWithCentralDifferencesOfTheFloat64Graph) {
    for (const GradientCase& c : gradientCases()) {
        SCOPED_TRACE(c.name);
        std::vector<VariablePtr> leaves = inputsOf(c, DType::Float64);
        VariablePtr loss = c.loss(leaves);
        ASSERT_EQ(loss->value->dtype, DType::Float64);
        ASSERT_TRUE(loss->backward().ok());
        // The central difference has a truncation error of the order of h squared, about 1e-12,
        // and a rounding error of about 1e-16 / h = 1e-10. Both stay well below the 1e-7
        // tolerance; a much smaller h would let rounding dominate.
        constexpr double h = 1e-6;
        for (size_t l = 0; l < leaves.size(); ++l) {
            // A reference to the leaf's own storage: setting an element here changes what the next
            // call of the builder reads. The rebuilt graphs only run forward, so the analytic
            // gradient taken above stays as it was.
            Tensor& x = *leaves[l]->value;
            ASSERT_TRUE(leaves[l]->grad) << "input " << l;
            const Tensor& analytic = *leaves[l]->grad;
            ASSERT_EQ(analytic.shape, x.shape);
            ASSERT_EQ(analytic.dtype, DType::Float64);
            for (int64_t i = 0; i < x.size(); ++i) {
                double saved = x.get(i);
                x.set(i, saved + h);
                double above = c.loss(leaves)->value->get(0);
                x.set(i, saved - h);
                double below = c.loss(leaves)->value->get(0);
                // The saved value is put back rather than computed by adding h, which could leave
                // a rounding error in the input for all later elements.
                x.set(i, saved);
                double numeric = (above - below) / (2 * h);
                // The tolerance is absolute near zero and relative for large gradients: 1e-7 for a
                // slope of 0, 1e-6 for a slope of 9.
                EXPECT_NEAR(analytic.get(i), numeric, 1e-7 * (1 + std::fabs(numeric)))
                    << "input " << l << " element " << i;
            }
        }
    }
}

TEST(Gradients, Float32RulesAgreeWithTheFloat64Gradients) {
    for (const GradientCase& c : gradientCases()) {
        SCOPED_TRACE(c.name);
        std::vector<VariablePtr> wide = inputsOf(c, DType::Float64);
        std::vector<VariablePtr> narrow = inputsOf(c, DType::Float32);
        ASSERT_TRUE(c.loss(wide)->backward().ok());
        VariablePtr loss = c.loss(narrow);
        ASSERT_EQ(loss->value->dtype, DType::Float32);
        ASSERT_EQ(loss->value->shape, Shape{1});
        ASSERT_TRUE(loss->backward().ok());
        for (size_t l = 0; l < narrow.size(); ++l) {
            ASSERT_TRUE(narrow[l]->grad);
            const Tensor& got = *narrow[l]->grad;
            ASSERT_EQ(got.dtype, DType::Float32);
            const Tensor& want = *wide[l]->grad;
            // The error is measured against the largest gradient of the whole input. An element
            // that nearly cancels to zero has a large relative error in Float32 even when the rule
            // is right. With a largest gradient of 3 the limit is 4e-5.
            double scale = 0;
            for (int64_t i = 0; i < want.size(); ++i) scale = std::max(scale, std::fabs(want.get(i)));
            EXPECT_LE(maxDifference(got, want), 1e-5 * (1 + scale)) << "input " << l;
        }
    }
}

TEST(Backward, NeedsAOneElementRoot) {
    VariablePtr x = leafOf(f32({1, 2}, {2}));
    // The size is checked before anything is propagated: after the refusal the leaf still has no
    // gradient.
    EXPECT_EQ(errorOf(x->tanh()->backward()), "Backward: requer Variable escalar (size 1), tem shape [2]");
    EXPECT_FALSE(x->grad);
    // What counts is the number of elements, not the rank, so a root of shape [1 1] is accepted.
    // Its seed is 1, and the leaf's gradient keeps the two dimensions.
    VariablePtr y = leafOf(f32({3}, {1, 1}));
    VariablePtr root = y->tanh();
    ASSERT_TRUE(root->backward().ok());
    EXPECT_EQ(values(*root->grad), std::vector<double>{1});
    EXPECT_EQ(y->grad->shape, (Shape{1, 1}));
}

TEST(Backward, NodesAccumulateWhileOnlyTheRootIsReseeded) {
    VariablePtr x = leafOf(f32({1, -2, 3}, {3}));
    VariablePtr loss = x->sum();
    ASSERT_TRUE(loss->backward().ok());
    ASSERT_TRUE(loss->backward().ok());
    // Each run adds 1 per element. If the root accumulated its seed as other nodes do, the second
    // run would pass on 2 and the result would be 3.
    EXPECT_EQ(values(*x->grad), (std::vector<double>{2, 2, 2}));

    // The product node keeps what it received the first time and passes it
    // on again with the new share: x receives c, then 2c.
    VariablePtr y = leafOf(f32({1, -2, 3}, {3}));
    VariablePtr c = leafOf(f32({0.5f, 2, -4}, {3}));
    VariablePtr product = okv(y->mul(c))->sum();
    ASSERT_TRUE(product->backward().ok());
    ASSERT_TRUE(product->backward().ok());
    // Three times c in total: 3 * 0.5 = 1.5, 3 * 2 = 6 and 3 * -4 = -12.
    EXPECT_EQ(values(*y->grad), (std::vector<double>{1.5, 6, -12}));

    SGD sgd = newSGD({x, y}, 0.1f);
    // Clearing removes the gradient tensor altogether instead of filling it with zeros, so the
    // pointers below are null.
    sgd.zeroGrad();
    EXPECT_FALSE(x->grad);
    EXPECT_FALSE(y->grad);
    EXPECT_TRUE(c->grad);  // not a parameter of the optimiser
}

TEST(Backward, ASharedNodeCollectsEveryConsumerBeforeItsStepRuns) {
    VariablePtr x = leafOf(f32({0.5f, -1}, {2}));
    VariablePtr y = x->tanh();
    // The same node is both operands of the addition and receives a share of 1 from each side. If
    // its step ran after each share, x would get 1 and then 2 times the slope of tanh, three in
    // total instead of two.
    ASSERT_TRUE(okv(y->add(y))->sum()->backward().ok());
    EXPECT_EQ(values(*y->grad), (std::vector<double>{2, 2}));
    // One run of y's step with the sum of both shares.
    for (int64_t i = 0; i < 2; ++i) {
        float t = y->value->data[size_t(i)];
        // The comparison is exact, so the expected value is computed in float with 1 - t * t
        // formed first and then scaled by the summed gradient.
        EXPECT_EQ(x->grad->data[size_t(i)], 2.0f * (1.0f - t * t));
    }
}

// The slope at the kink is a choice, and the rule takes 0. Negative zero compares equal to zero
// and is treated alike. The difference test cannot cover this point because its inputs are pushed
// away from it.
TEST(Gradients, ReluPassesNothingAtZero) {
    VariablePtr x = leafOf(f32({-1, 0, 2, -0.0f}, {4}));
    ASSERT_TRUE(x->relu()->sum()->backward().ok());
    EXPECT_EQ(values(*x->grad), (std::vector<double>{0, 0, 1, 0}));
}

TEST(Gradients, BroadcastOperandsReceiveFoldedSums) {
    VariablePtr a = leafOf(f32({1, 2, 3, 4, 5, 6}, {2, 3}));
    VariablePtr bias = leafOf(f32({1, 1, 1}, {3}));
    VariablePtr s = leafOf(f32({2}, {1}));
    VariablePtr weights = leafOf(f32({1, 2, 3, 4, 5, 6}, {2, 3}));
    // The gradient reaching a + bias is {2, 4, 6, 8, 10, 12}. The bias was spread over two rows,
    // so its gradient is the sum down each column: 2 + 8 = 10, 4 + 10 = 14 and 6 + 12 = 18.
    ASSERT_TRUE(okv(okv(okv(a->add(bias))->mul(s))->mul(weights))->sum()->backward().ok());
    // g at the sum a + bias is weights * s.
    EXPECT_EQ(values(*bias->grad), (std::vector<double>{10, 14, 18}));
    // The folded gradient has the bias's own shape [3], not the broadcast shape [2 3] or a kept [1
    // 3].
    EXPECT_EQ(bias->grad->shape, Shape{3});
    // s receives the sum of g ⊙ (a + bias).
    EXPECT_EQ(values(*s->grad), std::vector<double>{2 * 1 + 3 * 2 + 4 * 3 + 5 * 4 + 6 * 5 + 7 * 6});
    // An operand that already has the full shape is not folded and receives weights * s element by
    // element.
    EXPECT_EQ(values(*a->grad), (std::vector<double>{2, 4, 6, 8, 10, 12}));
}

// The target is computed from x, so a gradient passed to it would flow on through tanh and add a
// second share to x. The exact values below hold only if the prediction's side alone is
// differentiated.
TEST(Gradients, MseGivesTheTargetNothingEvenInsideTheGraph) {
    VariablePtr x = leafOf(f32({1, -2, 0.5f}, {3}));
    VariablePtr target = x->tanh();
    ASSERT_TRUE(okv(x->mse(target))->backward().ok());
    EXPECT_FALSE(target->grad);
    for (int64_t i = 0; i < 3; ++i) {
        float d = x->value->data[size_t(i)] - target->value->data[size_t(i)];
        // This is 2 / n times the difference with n = 3. The factor is formed first, in float,
        // because the comparison is exact.
        EXPECT_EQ(x->grad->data[size_t(i)], ((1.0f + 1.0f) / 3.0f) * d);
    }
}

TEST(Gradients, EmptyOperands) {
    VariablePtr empty = leafOf(f32({}, {0}));
    // The mean of no elements is 0, not 0 / 0, and its backward pass still gives the leaf a
    // gradient, one with no elements.
    VariablePtr mean = empty->mean();
    EXPECT_EQ(values(*mean->value), std::vector<double>{0});
    ASSERT_TRUE(mean->backward().ok());
    EXPECT_EQ(empty->grad->size(), 0);

    // Zero rows with zero targets pass the checks, and here the averaged loss is NaN, unlike the
    // mean above.
    VariablePtr logits = leafOf(f32({}, {0, 3}));
    VariablePtr loss = okv(logits->softmaxCE({}));
    EXPECT_TRUE(std::isnan(loss->value->get(0)));
}

TEST(Operations, FailuresMakeNoNode) {
    VariablePtr flat = leafOf(f32({1, 2, 3}, {3}));
    VariablePtr square = leafOf(f32({1, 2, 3, 4}, {2, 2}));
    VariablePtr wide = leafOf(f32({1, 2, 3, 4, 5, 6}, {2, 3}));
    // Both operands must be matrices, and this is checked before the inner dimensions are
    // compared, as the next line does with 2x3 times 2x3.
    EXPECT_EQ(errorOf(flat->matMul(square)), "Variable.MatMul: requer 2D x 2D");
    EXPECT_EQ(errorOf(wide->matMul(wide)), "MatMul: dims incompatíveis [2 3] x [2 3]");
    EXPECT_EQ(errorOf(square->add(flat)), "shapes incompatíveis para broadcast: [2 2] e [3]");
    EXPECT_EQ(errorOf(wide->indexRows(std::vector<int64_t>{2})), "IndexRows: linha 2 fora de faixa (0..1)");
    EXPECT_EQ(errorOf(wide->reshape({4})), "Reshape: forma [4] incompatível com size 6");
    EXPECT_EQ(errorOf(flat->softmaxCE(std::vector<int64_t>{0})), "SoftmaxCE: logits devem ser 2D [N,C]");
    // One target is needed per row of logits. The two lines after this one have the right count
    // and fail on the class range, which is 0 to 2 for three columns.
    EXPECT_EQ(errorOf(wide->softmaxCE(std::vector<int64_t>{0})), "SoftmaxCE: 1 alvos para 2 linhas");
    EXPECT_EQ(errorOf(wide->softmaxCE(std::vector<int64_t>{0, 3})), "SoftmaxCE: alvo 3 fora de faixa (0..2)");
    // Both targets are out of range; the error names the first.
    EXPECT_EQ(errorOf(wide->softmaxCE(std::vector<int64_t>{-1, 3})), "SoftmaxCE: alvo -1 fora de faixa (0..2)");
    EXPECT_EQ(errorOf(square->mse(flat)), "shapes incompatíveis para broadcast: [2 2] e [3]");
}

TEST(Operations, SoftmaxCrossEntropyFollowsTheFloat32Rule) {
    VariablePtr logits = leafOf(f32({1, 2, 3, -1, 0, 4}, {2, 3}));
    VariablePtr loss = okv(logits->softmaxCE(std::vector<int64_t>{0, 2}));
    // Softmax runs along dimension 1, so each row of three sums to about 1. The flat index is row
    // * 3 + class, which puts the targets at 0 and 1 * 3 + 2 = 5.
    Tensor p = ok(logits->value->softmax(1));
    float total = 0;
    // The logarithm is taken in double, with 1e-12 keeping it finite for a probability of 0, and
    // each term is rounded to float before it is added. Summing in double could change the last
    // bit and break the exact comparison.
    total = total + float(-std::log(double(p.data[0]) + 1e-12));
    total = total + float(-std::log(double(p.data[5]) + 1e-12));
    EXPECT_EQ(loss->value->data, std::vector<float>{total / 2.0f});
    ASSERT_TRUE(loss->backward().ok());
    float share = 1.0f / 2.0f;
    // The gradient is (p - 1) / N at each row's target and p / N elsewhere, with N = 2 rows.
    std::vector<float> want = {share * (p.data[0] - 1), share * p.data[1], share * p.data[2],
                               share * p.data[3],       share * p.data[4], share * (p.data[5] - 1)};
    EXPECT_EQ(logits->grad->data, want);
}

TEST(Operations, MixedTypesGiveEachNodeAGradientOfItsOwnType) {
    VariablePtr narrow = leafOf(f32({1, 2}, {1, 2}));
    VariablePtr wide = leafOf(f64({0.25, 0.5}, {2}));
    VariablePtr sum = okv(narrow->mul(wide));
    // The product of a Float32 and a Float64 operand is computed in Float64. On the way back each
    // leaf's gradient is converted to that leaf's own type, so the narrow one gets Float32.
    EXPECT_EQ(sum->value->dtype, DType::Float64);
    ASSERT_TRUE(sum->sum()->backward().ok());
    EXPECT_EQ(narrow->grad->dtype, DType::Float32);
    EXPECT_EQ(values(*narrow->grad), (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(wide->grad->dtype, DType::Float64);
    EXPECT_EQ(values(*wide->grad), (std::vector<double>{1, 2}));
}

TEST(Graphs, AnInnerNodeKeepsItsGraphAfterTheRestIsDropped) {
    VariablePtr inner;
    std::weak_ptr<Variable> leafWatch;
    {
        VariablePtr x = leafOf(f32({1, 2, 3}, {3}));
        leafWatch = x;
        // The tanh node, the product and the constant leaf are temporaries. After this block they
        // and x live only through the references the graph itself holds.
        VariablePtr root = okv(x->tanh()->mul(leafOf(f32({2}, {1}))))->sum();
        inner = root;
    }
    ASSERT_FALSE(leafWatch.expired());
    ASSERT_TRUE(inner->backward().ok());
    EXPECT_EQ(leafWatch.lock()->grad->size(), 3);
    // Dropping the last outside reference must free the whole graph. A node that held itself
    // through its own backward step would keep the leaf alive, and the check below would fail.
    inner.reset();
    EXPECT_TRUE(leafWatch.expired());
}

// Runs f on a thread with a small stack, where walking or releasing a deep
// graph one call per level would overflow.
void onSmallStack(std::function<void()> f) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The stack is 1 MiB. Over the 200000 levels of the chain below that is about 5 bytes per
    // level, far less than one call frame needs.
    pthread_attr_setstacksize(&attributes, 1 << 20);
    pthread_t thread;
    // pthread_create takes a plain function pointer, so the lambda captures nothing and receives f
    // through the context argument.
    auto body = [](void* context) -> void* {
        (*static_cast<std::function<void()>*>(context))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &f), 0);
    // Joining before returning keeps f, a parameter of this function, alive while the thread uses
    // it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(Graphs, DeepChainsNeitherWalkNorReleaseByRecursion) {
    onSmallStack([] {
        VariablePtr x = leafOf(f32({0.5f}, {1}));
        VariablePtr step = leafOf(f32({1}, {1}));
        VariablePtr y = x;
        // Even steps multiply by 1 and odd steps reshape, so both kinds of node appear 100000
        // times and the value stays 0.5. After each assignment the previous node is held only by
        // the new one.
        for (int i = 0; i < 200000; ++i) y = okv((i % 2 ? y->reshape({1}) : y->mul(step)));
        ASSERT_TRUE(y->backward().ok());
        EXPECT_EQ(values(*x->grad), std::vector<double>{1});
        // One leaf serves all 100000 products and gets a share of 0.5 from each, 50000 in total.
        // That sum and each partial sum are exact in float.
        EXPECT_EQ(values(*step->grad), std::vector<double>{100000 * 0.5});
        // The last node goes here, and with it the whole chain, while still on the small stack.
        // Releasing it level by level through nested destructors would overflow.
        y.reset();
    });
}

}  // namespace
}  // namespace morlac::ml::testing
