// The SGD and Adam steps, and the Linear and Embedding layers.
#include "ml/training.h"

#include <algorithm>
#include <cmath>

#include "ml/element_types.h"

namespace morlac::ml {

void Optimizer::zeroGrad() {
    for (const VariablePtr& p : params) p->grad.reset();
}

SGD newSGD(std::vector<VariablePtr> params, float lr) {
    SGD sgd;
    sgd.params = std::move(params);
    sgd.lr = lr;
    return sgd;
}

void SGD::step() {
    for (const VariablePtr& p : params) {
        if (!p->grad) continue;
        Tensor scaled = p->grad->mulScalar(lr);
        TensorResult difference = p->value->sub(scaled);
        if (!difference.ok()) continue;
        // In place: the value stays the tensor every holder shares.
        Tensor& value = *p->value;
        int64_t n = std::min(value.size(), difference->size());
        for (int64_t i = 0; i < n; ++i) value.set(i, difference->get(i));
    }
}

Adam newAdam(std::vector<VariablePtr> params, float lr) {
    Adam adam;
    adam.params = std::move(params);
    adam.lr = lr;
    for (const VariablePtr& p : adam.params) {
        adam.m.push_back(std::move(Tensor::zeros(p->value->shape, p->value->dtype).value()));
        adam.v.push_back(adam.m.back());
    }
    return adam;
}

void Adam::step() {
    t += 1;
    // The powers in 64 bits from the widened constants, each rounded to 32
    // bits before the subtraction.
    float c1 = 1.0f - float(std::pow(double(b1), double(t)));
    float c2 = 1.0f - float(std::pow(double(b2), double(t)));
    for (size_t i = 0; i < params.size(); ++i) {
        Variable& p = *params[i];
        if (!p.grad) continue;
        Tensor& value = *p.value;
        const Tensor& grad = *p.grad;
        Tensor& first = m[i];
        Tensor& second = v[i];
        // Gradients always match their values; the moments were shaped when
        // the optimiser was made. Anything else is skipped, never read past.
        bool matches = grad.dtype == value.dtype && first.dtype == value.dtype && grad.size() == value.size() &&
                       first.size() == value.size() && second.size() == value.size();
        if (!matches) continue;
        withType(value.dtype, [&](auto zero) {
            using T = decltype(zero);
            const T beta1 = b1, beta2 = b2, rate = lr, epsilon = eps, bias1 = c1, bias2 = c2;
            // Four distinct lists (the moments are the optimiser's own, the
            // gradient a tensor no step changes in place).
            const T* __restrict g = elementsOf<T>(grad);
            T* __restrict x = elementsOf<T>(value);
            T* __restrict mj = elementsOf<T>(first);
            T* __restrict vj = elementsOf<T>(second);
            for (int64_t j = 0; j < value.size(); ++j) {
                mj[j] = mj[j] * beta1 + (T(1) - beta1) * g[j];
                vj[j] = g[j] * ((T(1) - beta2) * g[j]) + vj[j] * beta2;
                x[j] = x[j] - ((mj[j] / bias1) * rate) / (std::sqrt(vj[j] / bias2) + epsilon);
            }
        });
    }
}

VariableResult Linear::forward(const VariablePtr& x) const {
    VariablePtr h = MORLAC_TRY(x->matMul(w));
    return h->add(b);
}

support::Result<Linear> newLinear(int64_t in, int64_t out, float scale) {
    Tensor weights = MORLAC_TRY(Tensor::rand({in, out}, scale));
    Tensor bias = MORLAC_TRY(Tensor::zeros({out}));
    return Linear{Variable::leaf(std::make_shared<Tensor>(std::move(weights))),
                  Variable::leaf(std::make_shared<Tensor>(std::move(bias)))};
}

support::Result<Embedding> newEmbedding(int64_t vocabulary, int64_t dimension, float scale) {
    Tensor table = MORLAC_TRY(Tensor::rand({vocabulary, dimension}, scale));
    return Embedding{Variable::leaf(std::make_shared<Tensor>(std::move(table)))};
}

}  // namespace morlac::ml
