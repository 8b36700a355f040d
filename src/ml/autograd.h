// Reverse-mode automatic differentiation over tensors: the graph node
// Variable, the differentiable operations and Backward.
//
// Every operation makes a new node whose step passes the node's gradient on
// to its operands. Float32 nodes follow the fixed 32-bit rules of each
// operation; a float64 node is differentiated in 64 bits with the same
// formulas (its gradient and the losses and sums made from it are float64),
// and a gradient that reaches a node of the other type is converted to that
// node's type, so a node's gradient always has its value's type and shape.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "ml/tensor.h"

namespace morlac::ml {

struct Variable;
using VariablePtr = std::shared_ptr<Variable>;
using VariableResult = support::Result<VariablePtr>;

// One node of a computation graph. Nodes are shared: by their consumers'
// parent lists and by the objects that hold them, so any node keeps alive
// the whole graph below it. Steps hold tensors and numbers only, never a
// node, so a graph has no cycles.
struct Variable : std::enable_shared_from_this<Variable> {
    // The node's value; its identity and shape never change (optimisers
    // change its elements in place).
    TensorPtr value;
    // The accumulated gradient, null until a first contribution arrives.
    // Replaced, never changed in place, by each later contribution.
    TensorPtr grad;
    // The operands of the operation that made the node, receiver first;
    // empty for a leaf.
    std::vector<VariablePtr> parents;
    // Passes self's gradient on to self's parents; empty for a leaf.
    std::function<void(Variable& self)> step;

    Variable() = default;
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;
    // Releases the parents it owns alone one by one, so dropping the last
    // reference to a deep graph never recurses once per level.
    ~Variable();

    // A node without parents over this tensor (shared, not copied).
    static VariablePtr leaf(TensorPtr value);

    // ---- operations (this node is the receiver) -------------------------------
    // Each answers a new node or the failure of the tensor operation it uses;
    // a failure makes no node.

    VariableResult matMul(const VariablePtr& b);
    VariableResult add(const VariablePtr& b);
    VariableResult mul(const VariablePtr& b);
    VariablePtr relu();
    VariablePtr tanh();
    VariablePtr sigmoid();
    VariablePtr gelu();
    // One-element results of shape [1].
    VariablePtr sum();
    VariablePtr mean();
    // Rows are 0-based; a row listed twice collects both gradients.
    VariableResult indexRows(std::span<const int64_t> rows);
    VariableResult reshape(Shape shape);
    // Mean cross-entropy of the row-wise softmax of [N, C] logits against
    // 0-based classes, one per row.
    VariableResult softmaxCE(std::span<const int64_t> targets);
    // Mean squared difference from a target that receives no gradient.
    VariableResult mse(const VariablePtr& target);

    // Fills the gradient of every node this one depends on. The receiver
    // must hold exactly one element; its gradient is reset to 1 and every
    // other node adds to what it already holds.
    support::Status backward();
};

}  // namespace morlac::ml
