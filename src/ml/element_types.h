// Typed access to a tensor's element list, so one generic body can serve
// float32 and float64 tensors alike.
#pragma once

#include <type_traits>

#include "ml/tensor.h"

namespace morlac::ml {

// The element list of type T (float: `data`, double: `data64`); the caller
// has checked that it is the list in use.
template <typename T>
T* elementsOf(Tensor& t) {
    if constexpr (std::is_same_v<T, float>) {
        return t.data.data();
    } else {
        return t.data64.data();
    }
}

template <typename T>
const T* elementsOf(const Tensor& t) {
    if constexpr (std::is_same_v<T, float>) {
        return t.data.data();
    } else {
        return t.data64.data();
    }
}

// Runs f with a zero of d's element type (0.0f or 0.0); the body names the
// type as decltype of its argument.
template <typename F>
decltype(auto) withType(DType d, F&& f) {
    if (d == DType::Float64) return f(0.0);
    return f(0.0f);
}

}  // namespace morlac::ml
