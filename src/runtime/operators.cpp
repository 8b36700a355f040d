// Operators on built-in kinds: arithmetic, text joining, ordering and the
// substring test. Overloads are tried by the VM before these run.
#include <cmath>
#include <cstring>

#include "runtime/operators.h"
#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/strings.h"
#include "runtime/value.h"

namespace morlac::runtime {

namespace {

// Joins two byte runs into one new string in a single allocation.
Value joinBytes(std::string_view a, std::string_view b) {
    // The sizes are checked before they are added, so their sum cannot wrap. The refusal comes
    // back as an ordinary return value, which the caller has to look for.
    if (!joinFits(a.size(), b.size())) return newError(stringLimitMessage());
    Ref<StringData> s = StringData::allocate(a.size() + b.size(), a.size() + b.size());
    // An empty view may carry a null pointer, which memcpy does not accept even for zero bytes.
    if (!a.empty()) std::memcpy(s->mutableData(), a.data(), a.size());
    if (!b.empty()) std::memcpy(s->mutableData() + a.size(), b.data(), b.size());
    return Value(std::move(s));
}

// The text form of v as bytes: the string itself, or its text in scratch.
std::string_view textOf(const Value& v, std::string& scratch) {
    // The view points into v's own record or into scratch, so both must stay alive and unchanged
    // until the bytes have been copied.
    if (v.isString()) return v.stringView();
    v.appendText(scratch);
    return scratch;
}

// NOTE: date + number and number + date count days (the platform's date
// arithmetic); date + date has no meaning and falls back to numeric views.
bool addDate(const Value& left, const Value& right, Value& out) {
    // Exactly one side must be a date; otherwise out is left untouched. The day count is a numeric
    // view, so the text "3" adds three days.
    if (left.isDate() && !right.isDate()) {
        out = Value::date(addDays(left.asDate(), toFloat(right)));
        return true;
    }
    if (right.isDate() && !left.isDate()) {
        out = Value::date(addDays(right.asDate(), toFloat(left)));
        return true;
    }
    return false;
}

Value addSlow(const Value& l, const Value& r) {
    const Value& left = l.deref();
    const Value& right = r.deref();
    // Strings are tested before dates, so a date plus a text is a join, not day arithmetic. "1" +
    // 2 gives "12", while .T. + 2 goes on to the sum and gives 3.
    if (left.isString() || right.isString()) {
        std::string scratch;
        if (left.isString()) return joinBytes(left.stringView(), textOf(right, scratch));
        return joinBytes(textOf(left, scratch), right.stringView());
    }
    Value out;
    if (addDate(left, right, out)) return out;
    return Value::number(toFloat(left) + toFloat(right));
}

}  // namespace

Value add(const Value& left, const Value& right) {
    if (left.isNumber() && right.isNumber()) return Value::number(left.asNumber() + right.asNumber());
    return addSlow(left, right);
}

Value add(Value&& left, const Value& right) {
    if (left.isNumber() && right.isNumber()) return Value::number(left.asNumber() + right.asNumber());
    // Tested without deref: a string inside a cell goes to addSlow, which builds a new text and
    // leaves the cell's value alone.
    if (left.isString()) {
        const Value& r = right.deref();
        if (r.isString()) return concatInto(std::move(left), r.stringView());
        std::string scratch;
        r.appendText(scratch);
        return concatInto(std::move(left), scratch);
    }
    return addSlow(left, right);
}

Value sub(const Value& l, const Value& r) {
    if (l.isNumber() && r.isNumber()) return Value::number(l.asNumber() - r.asNumber());
    const Value& left = l.deref();
    const Value& right = r.deref();
    // Only a date on the left gets day arithmetic. In 5 - date the date's numeric view is 0, so
    // the answer is 5.
    if (left.isDate()) {
        // NOTE: date - date is the count of days between them; date - number
        // is a date that many days earlier.
        if (right.isDate()) return Value::number(dayDifference(left.asDate(), right.asDate()));
        return Value::date(addDays(left.asDate(), -toFloat(right)));
    }
    return Value::number(toFloat(left) - toFloat(right));
}

Value mul(const Value& l, const Value& r) {
    if (l.isNumber() && r.isNumber()) return Value::number(l.asNumber() * r.asNumber());
    return Value::number(toFloat(l) * toFloat(r));
}

Value power(const Value& l, const Value& r) { return Value::number(std::pow(toFloat(l), toFloat(r))); }

Value negate(const Value& v) {
    if (v.isNumber()) return Value::number(-v.asNumber());
    return Value::number(-toFloat(v));
}

Value logicalNot(const Value& v) { return Value::logical(!v.isTruthy()); }

std::string_view faultMessage(ArithFault fault) {
    switch (fault) {
        case ArithFault::DivisionByZero: return "division by zero";
        case ArithFault::ModuloByZero: return "modulo by zero";
        // None has no message, so it leaves the switch for the empty text below.
        case ArithFault::None: break;
    }
    return "";
}

Value faultError(ArithFault fault) { return newError(std::string(faultMessage(fault))); }

// out is written only when None is returned; after a fault it still holds what the caller put
// there. A Nil divisor reads as 0 and faults too.
ArithFault div(const Value& left, const Value& right, Value& out) {
    const double divisor = right.isNumber() ? right.asNumber() : toFloat(right);
    if (divisor == 0) return ArithFault::DivisionByZero;  // either sign; NaN is not 0
    const double dividend = left.isNumber() ? left.asNumber() : toFloat(left);
    out = Value::number(dividend / divisor);
    return ArithFault::None;
}

ArithFault mod(const Value& left, const Value& right, Value& out) {
    // The divisor is truncated before the zero test, so 0.5 becomes 0 and faults. 7.9 mod 3.9 is 7
    // % 3 = 1, and -7 mod 3 is -1, as the sign follows the dividend.
    const int64_t divisor = saturateInt64(toFloat(right));
    if (divisor == 0) return ArithFault::ModuloByZero;
    // -1 divides everything; also keeps INT64_MIN % -1 from trapping.
    if (divisor == -1) {
        out = Value::number(0);
        return ArithFault::None;
    }
    out = Value::number(double(saturateInt64(toFloat(left)) % divisor));
    return ArithFault::None;
}

// An answer of 0 does not mean the values are equal: .T. and 1 give 0 here, though equalsSlow
// tells their kinds apart.
int relCmp(const Value& l, const Value& r) {
    if (l.isNumber() && r.isNumber()) {
        const double a = l.asNumber(), b = r.asNumber();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    const Value& left = l.deref();
    const Value& right = r.deref();
    // Only two strings compare as text: "10" against "9" gives -1, but "10" against the number 9
    // compares numerically and gives 1.
    if (left.isString() && right.isString()) {
        // Byte order, unsigned; no collation.
        const int c = textOrder(left.stringView(), right.stringView());
        // textOrder may pass on memcmp's result, of which only the sign counts, so it is folded to
        // -1, 0 or 1.
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (left.isDate() && right.isDate()) {
        const int64_t a = left.asDate().micros, b = right.asDate().micros;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    const double a = toFloat(left), b = toFloat(right);
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool dollar(const Value& l, const Value& r) {
    const Value& left = l.deref();
    const Value& right = r.deref();
    // Nothing is converted to text here: the number 1 is not found in "123".
    if (!left.isString() || !right.isString()) return false;
    const std::string_view needle = left.stringView();
    const std::string_view haystack = right.stringView();
    if (needle.empty()) return true;
    // The search goes by lengths, so zero bytes inside either text are compared like others.
    return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

Value concat(const Value& l, const Value& r) {
    // Both views are alive at once, so each side needs its own scratch: a shared one would gather
    // both texts and could move the bytes the first view points to. Numbers are joined as well, so
    // 1 and 2 give "12" where add gives 3.
    std::string leftScratch, rightScratch;
    return joinBytes(textOf(l.deref(), leftScratch), textOf(r.deref(), rightScratch));
}

}  // namespace morlac::runtime
