// The built-ins the run loop performs in place (LEN, SQRT, INT, AADD): their one
// definition, which their library entries call too.
#pragma once

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/containers.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "vm/native.h"

namespace morlac::vm {

// LEN: the bytes of a text, the elements of an array, 0 for anything else.
__attribute__((always_inline)) inline double lengthOf(const runtime::Value& v) {
    if (v.isString()) return double(v.stringView().size());
    if (v.isArray()) {
        const runtime::ArrayData& array = v.asArray();
        return double(array.isShared() ? array.size() : array.elements.size());
    }
    return 0;
}

// SQRT of a number: NaN below 0, never an error. Taken with the
// processor's own instruction where there is one: in the run loop the
// compiler would call the library for it, which sets an error flag nobody
// reads.
__attribute__((always_inline)) inline double squareRootOf(double x) {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x)));
#else
    return std::sqrt(x);
#endif
}

// INT of a number: its whole part, toward zero (-0 becomes 0, as every
// number made does).
__attribute__((always_inline)) inline double wholePartOf(double x) { return std::trunc(x); }

// AADD: appends the value itself (not a copy) and answers it; Nil when the
// first argument is no array. A full array takes no more: the limit's error
// is raised, never handed back as if it were the appended value.
inline Answer appendElement(const runtime::Value& array, const runtime::Value& v) {
    if (!array.isArray()) return runtime::Value();
    runtime::Value added = array.asArray().add(v);
    // Add answers the value itself, or at the limit a new error object.
    if (added.isError() && !(v.isError() && added.heap() == v.heap())) return raiseError(std::move(added));
    return added;
}

}  // namespace morlac::vm
