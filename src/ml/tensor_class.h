// The Tensor class's hidden state and the conventions the machine-learning
// classes share: failures prefixed with the class name, 1-based positions on
// the language side, and the readers of shapes, data and axes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ml/tensor.h"
#include "runtime/value.h"
#include "vm/args.h"

namespace morlac::ml {

// A Tensor object's native slot: one tensor, shared (never copied) with
// every object and variable that holds it.
struct TensorState final : runtime::NativeState {
    TensorPtr tensor;
};

// The tensor in a value's native slot; null when the value is no object or
// its slot holds no tensor.
TensorPtr tensorOf(const runtime::Value& value);

// A new "Tensor" object holding t.
runtime::Value newTensorObject(TensorPtr t);
runtime::Value newTensorObject(Tensor t);

// The catchable failure of a machine-learning class: "<Class>: <message>".
support::Error classError(std::string_view className, std::string_view message);

// shapeFromArg: an array's elements read as numbers and truncated toward
// zero; anything else is the empty list.
Shape shapeFromArg(const runtime::Value& value);
// shapeFromArg with 1 taken from every entry (1-based positions to 0-based).
std::vector<int64_t> positionsFromArg(const runtime::Value& value);
// floatsFromArg / floats64FromArg: an array's elements as numbers (rounded
// to 32 bits for the first); a nested array reads as 0; anything else is the
// empty list.
std::vector<float> floatsFromArg(const runtime::Value& value);
std::vector<double> floats64FromArg(const runtime::Value& value);
// axisArg: the first argument when it is a number, truncated, less 1.
std::optional<int64_t> axisArg(vm::Args args);
// tensorToAdvplArray: the elements in row-major order as a flat array of
// numbers. Fails when they are more than an array may hold.
support::Result<runtime::Value> tensorToArray(const Tensor& t);

}  // namespace morlac::ml
