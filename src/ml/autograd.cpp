// The graph nodes, the forward value and backward step of each
// differentiable operation, the folding of broadcast gradients and the
// iterative Backward walk.
#include "ml/autograd.h"

#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include "ml/element_types.h"

namespace morlac::ml {

namespace {

// A tensor of t's shape and type whose elements are f of t's, computed in
// t's precision.
template <typename F>
Tensor mapped(const Tensor& t, F f) {
    Tensor out = t;
    withType(t.dtype, [&](auto zero) {
        using T = decltype(zero);
        T* x = elementsOf<T>(out);
        for (int64_t i = 0; i < out.size(); ++i) x[i] = f(x[i]);
    });
    return out;
}

// A tensor of this (valid) shape and type with every element v.
Tensor filled(const Shape& shape, DType dtype, double v) {
    Tensor out = std::move(Tensor::zeros(shape, dtype).value());
    for (int64_t i = 0; i < out.size(); ++i) out.set(i, v);
    return out;
}

// A one-element tensor of shape [1].
Tensor scalar(DType dtype, double v) { return filled({1}, dtype, v); }

VariablePtr makeNode(Tensor value, std::vector<VariablePtr> parents, std::function<void(Variable&)> step) {
    auto node = std::make_shared<Variable>();
    node->value = std::make_shared<Tensor>(std::move(value));
    node->parents = std::move(parents);
    node->step = std::move(step);
    return node;
}

// Adds a contribution to v's gradient. The first one is kept as is (a
// fresh tensor, never one another node holds); later ones make a new
// tensor Grad + c. A contribution of the other element type is converted to
// the type of v's value first.
void addGrad(Variable& v, Tensor c) {
    if (c.dtype != v.value->dtype) c = c.converted(v.value->dtype);
    if (!v.grad) {
        v.grad = std::make_shared<Tensor>(std::move(c));
        return;
    }
    TensorResult sum = v.grad->add(c);
    // NOTE: a pair Add refuses drops the contribution silently; the folded
    // gradients of the operations below always have their operand's shape.
    if (sum.ok()) v.grad = std::make_shared<Tensor>(std::move(sum.value()));
}

// A contribution whose tensor operation failed passes nothing.
void addGrad(Variable& v, TensorResult c) {
    if (c.ok()) addGrad(v, std::move(c.value()));
}

// The derivative of Gelu at x, from the 64-bit formula.
double geluSlope(double x) {
    double u = (0.044715 * x * x * x + x) * 0.7978845608;
    double t = std::tanh(u);
    double h = 0.5 * x;
    double q = 0.134145 * x * x + 1;
    return (1 + t) * 0.5 + q * ((1 - t * t) * h * 0.7978845608);
}

// A broadcast operand's gradient: g folded back to the operand's shape (a
// copy of g when it already has it). The cases cover every broadcast that
// tensor Add and Mul accept, so the result always has the operand's shape.
Tensor reduceGradTo(const Tensor& g, const Shape& shape) {
    if (g.shape == shape) return g;
    support::Result<int64_t> count = elementCount(shape);
    if (count.ok() && *count == 1) {
        Tensor out = std::move(Tensor::zeros(shape, g.dtype).value());
        out.set(0, g.sumAll());
        return out;
    }
    if (g.rank() == 2) {
        int64_t m = g.shape[0], n = g.shape[1];
        if (shape == Shape{n}) return std::move(g.sumAxis(0).value());
        if (shape == Shape{1, n}) return std::move(g.sumAxis(0).value().reshape(shape).value());
        if (shape == Shape{m, 1}) return std::move(g.sumAxis(1).value().reshape(shape).value());
    }
    return g;
}

}  // namespace

// ---------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------

Variable::~Variable() {
    std::vector<VariablePtr> pending = std::move(parents);
    while (!pending.empty()) {
        VariablePtr node = std::move(pending.back());
        pending.pop_back();
        // The last owner takes the node's parents before the node goes, so
        // its own destructor finds nothing to release.
        if (node.use_count() == 1) {
            for (VariablePtr& parent : node->parents) pending.push_back(std::move(parent));
            node->parents.clear();
        }
    }
}

VariablePtr Variable::leaf(TensorPtr value) {
    auto node = std::make_shared<Variable>();
    node->value = std::move(value);
    return node;
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

VariableResult Variable::matMul(const VariablePtr& b) {
    if (value->rank() != 2 || b->value->rank() != 2) return support::Error("Variable.MatMul: requer 2D x 2D");
    Tensor out = MORLAC_TRY(value->matMul(*b->value));
    return makeNode(std::move(out), {shared_from_this(), b}, [](Variable& self) {
        Variable& a = *self.parents[0];
        Variable& b = *self.parents[1];
        const Tensor& g = *self.grad;
        if (TensorResult bt = b.value->transpose(); bt.ok()) addGrad(a, g.matMul(*bt));
        if (TensorResult at = a.value->transpose(); at.ok()) addGrad(b, at->matMul(g));
    });
}

VariableResult Variable::add(const VariablePtr& b) {
    Tensor out = MORLAC_TRY(value->add(*b->value));
    return makeNode(std::move(out), {shared_from_this(), b}, [](Variable& self) {
        Variable& a = *self.parents[0];
        Variable& b = *self.parents[1];
        addGrad(a, reduceGradTo(*self.grad, a.value->shape));
        addGrad(b, reduceGradTo(*self.grad, b.value->shape));
    });
}

VariableResult Variable::mul(const VariablePtr& b) {
    Tensor out = MORLAC_TRY(value->mul(*b->value));
    return makeNode(std::move(out), {shared_from_this(), b}, [](Variable& self) {
        Variable& a = *self.parents[0];
        Variable& b = *self.parents[1];
        const Tensor& g = *self.grad;
        if (TensorResult gb = g.mul(*b.value); gb.ok()) addGrad(a, reduceGradTo(*gb, a.value->shape));
        if (TensorResult ga = g.mul(*a.value); ga.ok()) addGrad(b, reduceGradTo(*ga, b.value->shape));
    });
}

namespace {

// A unary node whose step multiplies the gradient by a factor computed from
// the operand (onInput) or from the node's own value.
template <bool onInput, typename Slope>
VariablePtr unaryNode(VariablePtr a, Tensor out, Slope slope) {
    return makeNode(std::move(out), {std::move(a)}, [slope](Variable& self) {
        Variable& a = *self.parents[0];
        Tensor factor = mapped(onInput ? *a.value : *self.value, slope);
        addGrad(a, self.grad->mul(factor));
    });
}

}  // namespace

VariablePtr Variable::relu() {
    // NOTE: no gradient where the operand is exactly 0.
    return unaryNode<true>(shared_from_this(), value->relu(), [](auto x) {
        using T = decltype(x);
        return x > T(0) ? T(1) : T(0);
    });
}

VariablePtr Variable::tanh() {
    return unaryNode<false>(shared_from_this(), value->tanh(), [](auto y) { return decltype(y)(1) - y * y; });
}

VariablePtr Variable::sigmoid() {
    return unaryNode<false>(shared_from_this(), value->sigmoid(), [](auto y) { return y * (decltype(y)(1) - y); });
}

VariablePtr Variable::gelu() {
    return unaryNode<true>(shared_from_this(), value->gelu(), [](auto x) { return decltype(x)(geluSlope(double(x))); });
}

VariablePtr Variable::sum() {
    // sumAll adds in the tensor's own precision, in index order.
    return makeNode(scalar(value->dtype, value->sumAll()), {shared_from_this()}, [](Variable& self) {
        Variable& a = *self.parents[0];
        addGrad(a, filled(a.value->shape, a.value->dtype, self.grad->get(0)));
    });
}

VariablePtr Variable::mean() {
    return makeNode(scalar(value->dtype, value->meanAll()), {shared_from_this()}, [](Variable& self) {
        Variable& a = *self.parents[0];
        double share = withType(a.value->dtype, [&](auto zero) {
            using T = decltype(zero);
            return double(T(self.grad->get(0)) / T(a.value->size()));
        });
        addGrad(a, filled(a.value->shape, a.value->dtype, share));
    });
}

VariableResult Variable::indexRows(std::span<const int64_t> rows) {
    Tensor out = MORLAC_TRY(value->indexRows(rows));
    std::vector<int64_t> picked(rows.begin(), rows.end());
    return makeNode(std::move(out), {shared_from_this()}, [picked = std::move(picked)](Variable& self) {
        Variable& a = *self.parents[0];
        const Tensor& g = *self.grad;
        Tensor gathered = std::move(Tensor::zeros(a.value->shape, g.dtype).value());
        int64_t cols = a.value->shape[1];
        withType(g.dtype, [&](auto zero) {
            using T = decltype(zero);
            const T* from = elementsOf<T>(g);
            T* to = elementsOf<T>(gathered);
            for (size_t i = 0; i < picked.size(); ++i)
                for (int64_t j = 0; j < cols; ++j) {
                    T& cell = to[picked[i] * cols + j];
                    cell = cell + from[int64_t(i) * cols + j];
                }
        });
        addGrad(a, std::move(gathered));
    });
}

VariableResult Variable::reshape(Shape shape) {
    Tensor out = MORLAC_TRY(value->reshape(std::move(shape)));
    return makeNode(std::move(out), {shared_from_this()}, [](Variable& self) {
        Variable& a = *self.parents[0];
        addGrad(a, self.grad->reshape(a.value->shape));
    });
}

VariableResult Variable::softmaxCE(std::span<const int64_t> targets) {
    if (value->rank() != 2) return support::Error("SoftmaxCE: logits devem ser 2D [N,C]");
    int64_t rows = value->shape[0], classes = value->shape[1];
    if (int64_t(targets.size()) != rows) {
        return support::Error("SoftmaxCE: " + std::to_string(targets.size()) + " alvos para " + std::to_string(rows) +
                              " linhas");
    }
    Tensor p = MORLAC_TRY(value->softmax(1));
    for (int64_t t : targets) {
        if (t < 0 || t >= classes) {
            return support::Error("SoftmaxCE: alvo " + std::to_string(t) + " fora de faixa (0.." +
                                  std::to_string(classes - 1) + ")");
        }
    }
    double loss = withType(p.dtype, [&](auto zero) {
        using T = decltype(zero);
        const T* probability = elementsOf<T>(p);
        T total = 0;
        for (int64_t i = 0; i < rows; ++i) {
            // The logarithm in 64 bits, rounded to the working type before
            // it joins the running loss.
            T term = T(-std::log(double(probability[i * classes + targets[size_t(i)]]) + 1e-12));
            total = total + term;
        }
        // NOTE: no rows gives 0 / 0, NaN.
        return double(total / T(rows));
    });
    std::vector<int64_t> kept(targets.begin(), targets.end());
    return makeNode(scalar(p.dtype, loss), {shared_from_this()},
                    [p = std::move(p), kept = std::move(kept)](Variable& self) {
                        Variable& a = *self.parents[0];
                        Tensor gradient = p;
                        withType(p.dtype, [&](auto zero) {
                            using T = decltype(zero);
                            int64_t rows = p.shape[0], classes = p.shape[1];
                            T share = T(self.grad->get(0)) / T(rows);
                            T* x = elementsOf<T>(gradient);
                            for (int64_t i = 0; i < rows; ++i)
                                for (int64_t j = 0; j < classes; ++j) {
                                    T& cell = x[i * classes + j];
                                    cell = share * (j == kept[size_t(i)] ? cell - T(1) : cell);
                                }
                        });
                        addGrad(a, std::move(gradient));
                    });
}

VariableResult Variable::mse(const VariablePtr& target) {
    Tensor d = MORLAC_TRY(value->sub(*target->value));
    int64_t n = value->size();
    double loss = withType(d.dtype, [&](auto zero) {
        using T = decltype(zero);
        const T* x = elementsOf<T>(d);
        T total = 0;
        for (int64_t i = 0; i < d.size(); ++i) total = total + x[i] * x[i];
        return double(total / T(n));
    });
    // The target is no parent: it receives nothing, even inside the graph.
    return makeNode(scalar(d.dtype, loss), {shared_from_this()}, [d = std::move(d), n](Variable& self) {
        Variable& a = *self.parents[0];
        Tensor gradient = d;
        withType(d.dtype, [&](auto zero) {
            using T = decltype(zero);
            T g0 = T(self.grad->get(0));
            T share = (g0 + g0) / T(n);
            T* x = elementsOf<T>(gradient);
            for (int64_t i = 0; i < gradient.size(); ++i) x[i] = share * x[i];
        });
        addGrad(a, std::move(gradient));
    });
}

// ---------------------------------------------------------------------------
// Backward
// ---------------------------------------------------------------------------

support::Status Variable::backward() {
    if (value->size() != 1) {
        return support::Error("Backward: requer Variable escalar (size 1), tem shape " + shapeText(value->shape));
    }
    // Depth-first from the root with an explicit stack: a node joins the
    // order after all its parents, the root last, whatever the depth.
    std::vector<Variable*> order;
    std::unordered_set<const Variable*> visited{this};
    struct Visit {
        Variable* node;
        size_t nextParent;
    };
    std::vector<Visit> stack{{this, 0}};
    while (!stack.empty()) {
        Visit& top = stack.back();
        if (top.nextParent < top.node->parents.size()) {
            Variable* parent = top.node->parents[top.nextParent++].get();
            if (visited.insert(parent).second) stack.push_back({parent, 0});
        } else {
            order.push_back(top.node);
            stack.pop_back();
        }
    }
    grad = std::make_shared<Tensor>(filled(value->shape, value->dtype, 1));
    // The root keeps every node of the order alive while the steps run.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Variable& node = **it;
        // A node that received nothing (its consumers' contributions were
        // dropped) has nothing to pass on.
        if (node.step && node.grad) node.step(node);
    }
    return {};
}

}  // namespace morlac::ml
