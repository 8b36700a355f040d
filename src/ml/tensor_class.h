// The Tensor class's hidden state and the conventions the machine-learning
// classes share: failures prefixed with the class name, 1-based positions on
// the language side, and the readers of shapes, data and axes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ml/tensor.h"
#include "runtime/containers.h"
#include "runtime/value.h"
#include "vm/args.h"
#include "vm/native.h"

namespace morlac::ml {

// The catchable failure of a machine-learning class: "<Class>: <message>".
support::Error classError(std::string_view className, std::string_view message);

// The native state of type S in a value's slot; null when the value is no
// object or its slot holds something else.
template <typename S>
S* nativeStateOf(const runtime::Value& value) {
    if (!value.isObject()) return nullptr;
    return dynamic_cast<S*>(value.asObject().native.get());
}

// The receiver's native state of type S, or the failure of every method on
// an object whose slot holds none (a program's own class of the same name):
// "<Class>: objeto sem estado interno de <Class>".
template <typename S>
support::Result<S*> selfStateOf(const runtime::Value& self, std::string_view className) {
    if (S* state = nativeStateOf<S>(self)) return state;
    return classError(className, "objeto sem estado interno de " + std::string(className));
}

// A slot whose record a successful NEW installs (the optimisers, the
// layers); until then the record is absent.
template <typename Record>
struct RecordState final : runtime::NativeState {
    std::optional<Record> record;
};

// A class's answer to a method name its table lacks: "<Name>: método
// desconhecido <NAME>".
template <const std::string_view& Name>
vm::Answer unknownMethodOf(vm::VM&, const runtime::Value&, std::string_view upperName, vm::Args) {
    return classError(Name, "método desconhecido " + std::string(upperName));
}

// A new object of a built-in class (the caller looks the registered class up
// once; null makes a bare object of that name) with `state` in its native
// slot, so its method calls resolve like those of an instantiated one.
runtime::Value newObjectHolding(const vm::BuiltinClass* registered, std::string_view className,
                                std::unique_ptr<runtime::NativeState> state);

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
