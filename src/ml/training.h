// The optimisers that update Variable parameters from their gradients (SGD
// and Adam) and the layers that own parameters (Linear and Embedding).
//
// Optimisers and layers hold the very nodes the program's objects hold; a
// step changes the elements of each parameter's value in place, so every
// holder of that tensor sees the new values at once. Float32 parameters are
// updated in 32-bit arithmetic in the fixed order of each step; a float64
// parameter (whose gradient is float64, see autograd.h) takes the same
// steps in 64 bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ml/autograd.h"

namespace morlac::ml {

struct Optimizer {
    std::vector<VariablePtr> params;
    float lr = 0;

    // Every parameter's gradient becomes absent; values and any moments are
    // untouched.
    void zeroGrad();
};

// Stochastic gradient descent: value -= gradient * lr for every parameter
// that has a gradient.
struct SGD : Optimizer {
    void step();
};

struct Adam : Optimizer {
    float b1 = 0.9f;
    float b2 = 0.999f;
    float eps = 1e-8f;
    int64_t t = 0;
    // First and second moments, one per parameter, shaped like its value
    // when the optimiser was made.
    std::vector<Tensor> m;
    std::vector<Tensor> v;

    // Updates values and moments in place and allocates nothing. t advances
    // on every call, also when no parameter has a gradient.
    void step();
};

SGD newSGD(std::vector<VariablePtr> params, float lr);
// Zero moments shaped like each parameter's value at this moment; t = 0.
Adam newAdam(std::vector<VariablePtr> params, float lr);

// An affine map x·W + B: W [in, out], B [out].
struct Linear {
    VariablePtr w;
    VariablePtr b;

    // x is [batch, in]; the result [batch, out].
    VariableResult forward(const VariablePtr& x) const;
    // W, then B.
    std::vector<VariablePtr> params() const { return {w, b}; }
};

// W a leaf over Rand([in, out], scale), B a leaf over zeros [out]. Fails only
// on a shape beyond the tensor limits.
support::Result<Linear> newLinear(int64_t in, int64_t out, float scale);

// A lookup table of rows: row k is the vector of item k.
struct Embedding {
    VariablePtr table;

    // The rows of the listed 0-based items: [count, dimension].
    VariableResult forward(std::span<const int64_t> items) const { return table->indexRows(items); }
    std::vector<VariablePtr> params() const { return {table}; }
};

// The table a leaf over Rand([vocabulary, dimension], scale).
support::Result<Embedding> newEmbedding(int64_t vocabulary, int64_t dimension, float scale);

}  // namespace morlac::ml
