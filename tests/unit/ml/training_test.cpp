// The optimisers and layers: SGD and Adam steps bit for bit against a
// float32 numpy reference, the rules for parameters without gradients, and
// the Linear and Embedding layers.
#include <cmath>

#include "ml/training.h"
#include "numpy_cases.h"

namespace morlac::ml::testing {
namespace {

// The tensor comes by value and moves into storage of its own; callers such as the reference run
// still read their tensor after the parameter has been stepped.
VariablePtr leafOf(Tensor t) { return Variable::leaf(std::make_shared<Tensor>(std::move(t))); }

// A 0 x 0 tensor has size 0. stepThrough turns it into a null gradient, and it also travels to
// numpy as an operand, so both sides see the same steps without a gradient.
Tensor absent() { return f64({}, {0, 0}); }

// A parameter stepped with the listed gradients (an empty tensor: none
// that step), and its values after each step.
template <typename Optimizer>
std::vector<Tensor> stepThrough(Optimizer& opt, const VariablePtr& param, const std::vector<Tensor>& grads) {
    std::vector<Tensor> after;
    for (const Tensor& g : grads) {
        // The null assignment matters: without it a step listed as having no gradient would reuse
        // the one left by the step before.
        param->grad = g.size() ? std::make_shared<Tensor>(g.converted(DType::Float32)) : nullptr;
        opt.step();
        // One entry per listed gradient, skipped steps included, so the results pair with numpy's
        // by index.
        after.push_back(*param->value);
    }
    return after;
}

// Our optimisers run first and their results wait in `ours`; the cases are collected alongside and
// go to numpy in a single request, then both are compared by run and step.
TEST(Optimizers, StepsAgreeBitForBitWithTheFloat32Reference) {
    struct Run {
        std::string name;
        std::string op;
        float lr;
        Shape shape;
        std::vector<bool> gradientAt;  // per step
    };
    // The skips sit at different places: sgd_matrix pauses between gradients, while
    // adam_skipped_steps begins without one, so its first gradient arrives at t = 2.
    const std::vector<Run> runs = {
        {"sgd_matrix", "sgd", 0.05f, {3, 4}, {true, true, false, true, true}},
        {"sgd_vector", "sgd", 1.5f, {7}, {true, true, true}},
        {"adam_matrix", "adam", 0.01f, {3, 4}, {true, true, true, true, true, true, true, true}},
        {"adam_skipped_steps", "adam", 0.003f, {5}, {false, true, false, false, true, true}},
        {"adam_large_rate", "adam", 0.5f, {2, 2}, {true, true, true}},
    };
    std::vector<Case> cases;
    std::vector<std::vector<Tensor>> ours;
    // Every draw takes the next seed, steps without a gradient included. sgd_matrix uses 500 for
    // its start and 501 to 505 for its five steps, so the next run starts at 506. Adding a step
    // therefore shifts the data of all later runs.
    uint32_t seed = 500;
    for (const Run& run : runs) {
        // Conversion to float32 comes before either side uses the numbers, so both start from the
        // same rounded values.
        Tensor start = ok(randomMatrix(seed++, 1, ok(elementCount(run.shape))).reshape(run.shape)).converted(DType::Float32);
        std::vector<Tensor> grads;
        for (bool present : run.gradientAt) {
            // Gradients of mixed magnitude, tiny ones included.
            Tensor g = ok(randomMatrix(seed++, 1, start.size()).reshape(run.shape)).converted(DType::Float32);
            g.set(0, g.get(0) * 1e-6);
            grads.push_back(present ? g : absent());
        }
        VariablePtr param = leafOf(start);
        if (run.op == "sgd") {
            SGD opt = newSGD({param}, run.lr);
            ours.push_back(stepThrough(opt, param, grads));
        } else {
            Adam opt = newAdam({param}, run.lr);
            ours.push_back(stepThrough(opt, param, grads));
        }
        // Operand order is the start value, the rate as a 1 x 1 tensor, then one gradient per
        // step. Widening the float rate to double is exact, so numpy gets the rounded 0.05f and
        // not 0.05.
        Case c{run.name, run.op, {start, f64({double(run.lr)}, {1, 1})}};
        for (const Tensor& g : grads) c.operands.push_back(g);
        cases.push_back(std::move(c));
    }

    std::string problem;
    std::map<std::string, std::vector<Tensor>> numpy = askNumpy(cases, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    for (size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE(runs[r].name);
        const std::vector<Tensor>& want = numpy[runs[r].name];
        // operator[] yields an empty list for a name numpy did not answer; this check catches that
        // and keeps the indexing below in range.
        ASSERT_EQ(want.size(), ours[r].size());
        for (size_t s = 0; s < want.size(); ++s)
            EXPECT_EQ(ours[r][s].data, want[s].converted(DType::Float32).data) << "after step " << s + 1;
    }
}

// Only b has a gradient, and it stays in place for all three optimisers. Rate 0 leaves b at {3,
// 4}; rate 1 gives 3 - 0.5 = 2.5 and 4 + 0.5 = 4.5.
TEST(Optimizers, ParametersWithoutGradientsOrRateKeepTheirValues) {
    VariablePtr a = leafOf(f32({1, 2}, {2}));
    VariablePtr b = leafOf(f32({3, 4}, {2}));
    b->grad = std::make_shared<Tensor>(f32({0.5f, -0.5f}, {2}));
    SGD still = newSGD({a, b}, 0);
    still.step();
    EXPECT_EQ(values(*b->value), (std::vector<double>{3, 4}));
    SGD sgd = newSGD({a, b}, 1);
    sgd.step();
    EXPECT_EQ(values(*a->value), (std::vector<double>{1, 2}));
    EXPECT_EQ(values(*b->value), (std::vector<double>{2.5, 4.5}));
    Adam adam = newAdam({a, b}, 0.1f);
    adam.step();
    EXPECT_EQ(values(*a->value), (std::vector<double>{1, 2}));
    // m follows the order of the parameter list, so m[0] belongs to a and stays zero while a has
    // no gradient.
    EXPECT_EQ(values(adam.m[0]), (std::vector<double>{0, 0}));
}

// At t = 1 the corrected moments are g and g squared, so the move is about rate * g / |g|: 3 and
// 250 both give 0.99, -0.001 gives 1.01. A zero gradient divides 0 by eps and moves nothing.
TEST(Optimizers, AdamsFirstStepMovesByTheRateAgainstTheGradient) {
    VariablePtr p = leafOf(f32({1, 1, 1, 1}, {4}));
    p->grad = std::make_shared<Tensor>(f32({3, -0.001f, 0, 250}, {4}));
    Adam adam = newAdam({p}, 0.01f);
    adam.step();
    EXPECT_EQ(adam.t, 1);
    EXPECT_NEAR(p->value->get(0), 0.99, 1e-6);
    EXPECT_NEAR(p->value->get(1), 1.01, 1e-5);
    EXPECT_EQ(p->value->get(2), 1);
    EXPECT_NEAR(p->value->get(3), 0.99, 1e-6);
}

TEST(Optimizers, AdamCountsStepsWithoutGradients) {
    VariablePtr p = leafOf(f32({1}, {1}));
    VariablePtr q = leafOf(f32({1}, {1}));
    Adam late = newAdam({p}, 0.1f);
    Adam fresh = newAdam({q}, 0.1f);
    late.step();
    late.step();
    EXPECT_EQ(late.t, 2);
    EXPECT_EQ(p->value->get(0), 1);
    p->grad = std::make_shared<Tensor>(f32({0.5f}, {1}));
    // Both parameters share value, rate and gradient, which leaves the step count as the sole
    // difference. By the formula p moves about 0.064 at t = 3 and q about 0.1 at t = 1.
    q->grad = p->grad;
    late.step();
    fresh.step();
    // At t = 3 the corrections 1 - 0.9^3 and 1 - 0.999^3 no longer cancel
    // the moments' first weights as they do at t = 1.
    EXPECT_NE(p->value->get(0), q->value->get(0));
}

TEST(Optimizers, Float64ParametersStepIn64Bits) {
    VariablePtr p = leafOf(f64({1, 2}, {2}));
    // The loss is the sum of squares, so the gradient is 2p = {2, 4}. With rate 0.25 the step
    // gives 1 - 0.5 = 0.5 and 2 - 1 = 1, all exact in binary.
    VariablePtr loss = p->mul(p).value()->sum();
    ASSERT_TRUE(loss->backward().ok());
    ASSERT_EQ(p->grad->dtype, DType::Float64);
    SGD sgd = newSGD({p}, 0.25f);
    sgd.step();
    EXPECT_EQ(values(*p->value), (std::vector<double>{0.5, 1}));
    Adam adam = newAdam({p}, 0.1f);
    EXPECT_EQ(adam.m[0].dtype, DType::Float64);
    adam.step();
    // The same constants widened from float32, the arithmetic in 64 bits.
    double b1 = 0.9f, b2 = 0.999f, lr = 0.1f, eps = 1e-8f;
    // These corrections are subtracted in float32 and widened afterwards, unlike the 1 - b1 and 1
    // - b2 below, which are 64-bit. The comparison is exact, so precision and grouping must stay
    // as written.
    double c1 = 1.0f - float(b1), c2 = 1.0f - float(b2);
    for (int64_t i = 0; i < 2; ++i) {
        double g = p->grad->get(i), x = i == 0 ? 0.5 : 1;
        double m = (1 - b1) * g, v = g * ((1 - b2) * g);
        EXPECT_EQ(p->value->get(i), x - ((m / c1) * lr) / (std::sqrt(v / c2) + eps));
    }
}

TEST(Layers, LinearMakesItsParametersAndMapsRows) {
    Linear layer = ok(newLinear(3, 2, 0.5f));
    std::vector<VariablePtr> params = layer.params();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0], layer.w);
    EXPECT_EQ(params[1], layer.b);
    EXPECT_EQ(layer.w->value->shape, (Shape{3, 2}));
    for (double w : values(*layer.w->value)) {
        EXPECT_GE(w, -0.5);
        EXPECT_LT(w, 0.5);
    }
    EXPECT_EQ(values(*layer.b->value), (std::vector<double>{0, 0}));

    VariablePtr x = leafOf(f32({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {4, 3}));
    VariablePtr out = ok(layer.forward(x));
    EXPECT_EQ(out->value->shape, (Shape{4, 2}));
    ASSERT_TRUE(out->sum()->backward().ok());
    // Summing the output gives every cell gradient 1. Each bias entry collects 4 rows, and each
    // weight collects its input column's sum: 1 + 4 + 7 + 10 = 22, then 26 and 30, the same for
    // both outputs.
    EXPECT_EQ(values(*layer.b->grad), (std::vector<double>{4, 4}));
    EXPECT_EQ(values(*layer.w->grad), (std::vector<double>{22, 22, 26, 26, 30, 30}));

    EXPECT_EQ(errorOf(layer.forward(leafOf(f32({1, 2, 3, 4, 5, 6, 7, 8}, {4, 2})))),
              "MatMul: dims incompatíveis [4 2] x [3 2]");
    EXPECT_EQ(errorOf(layer.forward(leafOf(f32({1, 2, 3}, {3})))), "Variable.MatMul: requer 2D x 2D");
}

TEST(Layers, EmbeddingGathersRowsAndCollectsRepeats) {
    Embedding table = ok(newEmbedding(5, 2, 0.1f));
    VariablePtr rows = ok(table.forward(std::vector<int64_t>{1, 1, 4}));
    EXPECT_EQ(rows->value->shape, (Shape{3, 2}));
    ASSERT_TRUE(rows->sum()->backward().ok());
    // Row 1 is gathered twice and so collects 2 per cell, row 4 collects 1, and the rows not asked
    // for stay at 0.
    EXPECT_EQ(values(*table.table->grad), (std::vector<double>{0, 0, 2, 2, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(errorOf(table.forward(std::vector<int64_t>{5})), "IndexRows: linha 5 fora de faixa (0..4)");
}

TEST(Layers, TrainingThroughTheLayersLowersTheLoss) {
    // y = 2 x0 - x1 + 0.5, learnt by a Linear layer with Adam.
    Linear layer = ok(newLinear(2, 1, 0.1f));
    // The points fit the line exactly, for example (-1, 2) gives -2 - 2 + 0.5 = -3.5, so the loss
    // can fall to nearly zero.
    VariablePtr x = leafOf(f32({0, 0, 1, 0, 0, 1, 1, 1, -1, 2}, {5, 2}));
    VariablePtr y = leafOf(f32({0.5f, 2.5f, -0.5f, 1.5f, -3.5f}, {5, 1}));
    Adam adam = newAdam(layer.params(), 0.05f);
    double first = 0, last = 0;
    for (int step = 0; step < 600; ++step) {
        VariablePtr loss = ok(ok(layer.forward(x))->mse(y));
        // Old gradients are cleared before backward writes new ones, and the step comes last
        // because it reads them. The recorded loss was computed before that step's update.
        adam.zeroGrad();
        ASSERT_TRUE(loss->backward().ok());
        adam.step();
        (step == 0 ? first : last) = loss->value->get(0);
    }
    EXPECT_GT(first, 0.5);
    EXPECT_LT(last, 1e-4);
    EXPECT_NEAR(layer.b->value->get(0), 0.5, 1e-2);
}

}  // namespace
}  // namespace morlac::ml::testing
