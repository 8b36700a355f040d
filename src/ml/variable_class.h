// The Variable class's hidden state and what the optimiser and layer
// classes share with it: Variable objects made from graph nodes and the
// reading of Variable arguments.
#pragma once

#include "ml/autograd.h"
#include "ml/tensor_class.h"

namespace morlac::ml {

// A Variable object's native slot: one graph node, shared with the graph,
// the optimisers and the layers that hold it.
struct VariableState final : runtime::NativeState {
    VariablePtr variable;
};

// The node in a value's native slot; null when the value is no object or
// its slot holds no node.
VariablePtr variableOf(const runtime::Value& value);

// A new "Variable" object holding this node.
runtime::Value newVariableObject(VariablePtr variable);

// The node of a Variable argument. Fails "Variable: argumento não é um
// objeto Variable" for a non-object and "Variable: objeto sem estado
// interno de Variable" for an object without a node.
support::Result<VariablePtr> variableArgument(const runtime::Value& arg);

// The catchable "Variable: <message>" failure.
support::Error variableError(std::string_view message);

// A graph operation's answer: a new Variable object, or its failure as a
// "Variable: " error (the layers' FORWARD answers this way too).
vm::Answer variableAnswer(VariableResult result);

}  // namespace morlac::ml
