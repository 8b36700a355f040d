// Operators on built-in kinds: arithmetic, joins, the order of texts and
// values, and the division faults.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/value.h"

namespace morlac::runtime {

// ---------------------------------------------------------------------------
// Operators on built-in kinds. Operator overloading is the VM's business: it
// offers ADD/SUB/MUL/DIV/EQ to the left operand's class first when
// left.isObject(), and calls these only when no overload applies.
// ---------------------------------------------------------------------------

// Text join when either side is a string (the other side's text form),
// date + days, else the sum of the numeric views. The rvalue overload may
// append in place to a uniquely held left string.
Value add(const Value& left, const Value& right);
Value add(Value&& left, const Value& right);
// Difference of numeric views; date - days is a date, date - date is days.
Value sub(const Value& left, const Value& right);
Value mul(const Value& left, const Value& right);
// IEEE pow of the numeric views.
Value power(const Value& left, const Value& right);
// Minus the numeric view, never negative zero.
Value negate(const Value& v);
Value logicalNot(const Value& v);

enum class ArithFault : uint8_t { None, DivisionByZero, ModuloByZero };
// "division by zero" / "modulo by zero".
std::string_view faultMessage(ArithFault fault);
// The language error for a fault (newError with its message).
Value faultError(ArithFault fault);
// Quotient of the numeric views; a zero divisor (either sign) faults.
[[nodiscard]] ArithFault div(const Value& left, const Value& right, Value& out);
// Remainder of the truncated (saturated) int64 views; a zero divisor faults.
[[nodiscard]] ArithFault mod(const Value& left, const Value& right, Value& out);

// The byte order of two texts (below, at or above zero), as
// std::string_view::compare gives it. The same bytes (one text met twice,
// as a table's codes are) answer at once, and the first eight or four bytes
// are ordered as one big-endian word before the library is asked.
__attribute__((always_inline)) inline int textOrder(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    const char* x = a.data();
    const char* y = b.data();
    if (x != y) {
        if (n >= 8) {
            uint64_t u, v;
            std::memcpy(&u, x, 8);
            std::memcpy(&v, y, 8);
            if (u != v) return __builtin_bswap64(u) < __builtin_bswap64(v) ? -1 : 1;
        } else if (n >= 4) {
            uint32_t u, v;
            std::memcpy(&u, x, 4);
            std::memcpy(&v, y, 4);
            if (u != v) return __builtin_bswap32(u) < __builtin_bswap32(v) ? -1 : 1;
        }
        if (const int order = std::memcmp(x, y, n)) return order;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// -1, 0, 1: strings byte-wise, dates by instant, else numeric views (NaN: 0).
int relCmp(const Value& left, const Value& right);
inline bool equals(const Value& left, const Value& right) { return left.equals(right); }
inline bool logicAnd(const Value& l, const Value& r) { return l.isTruthy() && r.isTruthy(); }
inline bool logicOr(const Value& l, const Value& r) { return l.isTruthy() || r.isTruthy(); }
// Both strings and left occurs in right; any other pair is false.
bool dollar(const Value& left, const Value& right);
// Text form of left followed by text form of right.
Value concat(const Value& left, const Value& right);
// Appends right to left's string (in place when left holds the only reference
// and there is room); left must be a string.
Value concatInto(Value&& left, std::string_view right);
// NOTE: a text that add, concat or concatInto would make longer than
// kMaxStringBytes is not made: they answer an ErrorValue with
// stringLimitMessage() instead, which the caller raises. No other operand
// pair makes them answer an ErrorValue.

}  // namespace morlac::runtime
