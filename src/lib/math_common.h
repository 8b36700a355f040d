// What the math, statistics and vector built-ins share: the reader of number
// lists and the functions registered under two names each (CEILING and CEIL,
// ATN2 and ATAN2, POWER and POW) by different registrars.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "runtime/containers.h"
#include "runtime/value.h"
#include "support/result.h"
#include "lib/builtin.h"

namespace morlac::lib::math {

// A list of numbers taken from an argument: an array gives its elements'
// numeric views in order (a nested array, Nil, a date or an object counts 0,
// a string by the number scanned from it); any other value, Nil included,
// gives the empty list. It reads the array in place and never changes it, so
// a statistic over a large array makes no copy; it must not outlive the call.
// An array shared with another VM is read from a copy taken at one instant.
class NumberList {
public:
    NumberList() = default;
    explicit NumberList(std::span<const runtime::Value> elements) : elements_(elements) {}
    explicit NumberList(const runtime::ArrayData& array) : elements_(array.elements) {
        if (!array.isShared()) return;
        runtime::SharedLock lock(array);
        copy_ = std::make_shared<const std::vector<runtime::Value>>(array.elements);
        elements_ = *copy_;
    }

    size_t size() const { return elements_.size(); }
    bool empty() const { return elements_.empty(); }
    double operator[](size_t i) const { return runtime::toFloat(elements_[i]); }

private:
    std::span<const runtime::Value> elements_;
    std::shared_ptr<const std::vector<runtime::Value>> copy_;
};

inline NumberList vecFromArg(const runtime::Value& v) {
    if (!v.isArray()) return {};
    return NumberList(v.asArray());
}

// The smallest integer not below x.
inline support::Result<runtime::Value> ceiling(VM&, std::span<const runtime::Value> args) {
    return runtime::newNumber(std::ceil(runtime::toFloat(getArg(args, 0))));
}

// x raised to y.
inline support::Result<runtime::Value> power(VM&, std::span<const runtime::Value> args) {
    return runtime::newNumber(std::pow(runtime::toFloat(getArg(args, 0)), runtime::toFloat(getArg(args, 1))));
}

// NOTE: the ordinate comes first, as in C's atan2(y, x).
inline support::Result<runtime::Value> arcTangent2(VM&, std::span<const runtime::Value> args) {
    return runtime::newNumber(std::atan2(runtime::toFloat(getArg(args, 0)), runtime::toFloat(getArg(args, 1))));
}

}  // namespace morlac::lib::math
