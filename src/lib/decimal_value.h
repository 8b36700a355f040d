// Read-only view of a fixed-point decimal (the objects the DEC_ built-ins
// make), for the value model's text form and for tests. The arithmetic
// itself stays inside decimals.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/value.h"

namespace morlac::lib::decimal {

struct DecimalView {
    std::string text;   // the digits: exactly `scale` of them after the point
    int64_t precision;  // 1 to 63
    int64_t scale;      // 0 to precision - 1
};

// The decimal's view; nullopt when v is not a decimal (an object whose
// native state is a decimal's; the class name alone does not count).
std::optional<DecimalView> inspect(const runtime::Value& v);

}  // namespace morlac::lib::decimal
