/*
 * Checks the arithmetic, ordering, text and date operators on values of mixed kinds. Operands go
 * through a numeric or a text view chosen by their kinds, and the tests fix which view wins and
 * what NaN, zero, Nil and out-of-range numbers give. Division and modulo report a fault as their
 * return value and put the result in an output argument, while the other operators return their
 * result directly. Joining may reuse the left string's storage, so ownership is tested along with
 * the text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/operators.h"
#include "runtime/strings.h"
#include "runtime/value.h"

using namespace morlac::runtime;

namespace {

Value num(double x) { return Value::number(x); }
Value str(std::string_view s) { return newString(s); }
Value lg(bool b) { return Value::logical(b); }
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// One string operand is enough to make add join the display texts of both sides. Without one, and
// with no date, it sums numeric views: .T. counts as 1, so 1 + .T. is 2, while Nil and the object
// count as 0.
TEST(Operators, AddJoinsTextOrSums) {
    const struct {
        Value left, right;
        const char* result;  // text form; type in `type`
        const char* type;
    } cases[] = {
        {str("Total: "), num(5), "Total: 5", "C"},
        {num(5), str("x"), "5x", "C"},
        {str("a"), Value(), "aNil", "C"},
        {str("a"), Value::absent(), "aNil", "C"},
        {str("x"), num(1.5), "x1.5", "C"},
        {str("x"), lg(true), "x.T.", "C"},
        {str("x"), newArray({num(1), num(2)}), "x{1, 2}", "C"},
        {num(1), lg(true), "2", "N"},
        {Value(), Value(), "0", "N"},
        {newObject("P"), num(5), "5", "N"},  // no overload here: the object reads as 0
    };
    for (const auto& c : cases) {
        Value r = add(c.left, c.right);
        EXPECT_EQ(r.string(), c.result);
        // The text alone cannot tell the number 2 from the string "2", so the type letter is
        // checked too.
        EXPECT_EQ(r.type(), c.type) << c.result;
    }
}

TEST(Operators, ArithmeticOnNumericViews) {
    EXPECT_EQ(sub(str("10"), num(3)).asNumber(), 7);
    EXPECT_EQ(mul(str("abc"), num(2)).asNumber(), 0);
    EXPECT_EQ(mul(num(2.5), num(2)).asNumber(), 5);
    EXPECT_EQ(power(num(2), num(10)).asNumber(), 1024);
    // A zero base with a negative exponent gives infinity and no fault, unlike a division by zero.
    EXPECT_EQ(power(num(0), num(-1)).asNumber(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(power(num(-8), num(0.5)).asNumber()));
    EXPECT_EQ(power(num(kNaN), num(0)).asNumber(), 1);
    EXPECT_EQ(negate(str("5")).asNumber(), -5);
    Value zero = negate(num(0));
    // Negating zero must not leave a negative zero behind.
    EXPECT_FALSE(std::signbit(zero.asNumber()));
    EXPECT_TRUE(logicalNot(Value()).asLogical());
    EXPECT_FALSE(logicalNot(str("x")).asLogical());
}

TEST(Operators, DivisionAndModulo) {
    Value out;
    EXPECT_EQ(div(num(7), num(2), out), ArithFault::None);
    EXPECT_EQ(out.asNumber(), 3.5);
    EXPECT_EQ(div(num(1), num(0), out), ArithFault::DivisionByZero);
    EXPECT_EQ(div(num(1), num(-0.0), out), ArithFault::DivisionByZero);
    // "abc" reads as 0 and so faults like a plain zero. A NaN divisor is not zero: it passes and
    // gives NaN.
    EXPECT_EQ(div(num(1), str("abc"), out), ArithFault::DivisionByZero);
    EXPECT_EQ(div(num(1), num(kNaN), out), ArithFault::None);
    EXPECT_TRUE(std::isnan(out.asNumber()));

    Value e = faultError(ArithFault::DivisionByZero);
    ASSERT_TRUE(e.isError());
    EXPECT_EQ(e.asError().description, "division by zero");
    EXPECT_EQ(e.asError().genCode, 0);
    EXPECT_EQ(faultMessage(ArithFault::ModuloByZero), "modulo by zero");

    // Both sides are cut to 64-bit integers before the remainder is taken, so 7.9 % 2.9 is 7 % 2 =
    // 1, and the sign follows the left side. -9.3e18 saturates to the smallest int64, whose
    // remainder by -1 overflows in plain C++ but has to give 0 here. NaN counts as 0.
    const struct {
        double left, right, result;
    } mods[] = {
        {-7, 3, -1}, {7, -3, 1}, {7.9, 2, 1}, {7.9, 2.9, 1}, {5, -1, 0},
        {-9.3e18, -1, 0}, {-9.3e18, 7, double(std::numeric_limits<int64_t>::min() % 7)},
        {kNaN, 3, 0},
    };
    for (const auto& m : mods) {
        ASSERT_EQ(mod(num(m.left), num(m.right), out), ArithFault::None) << m.left << " % " << m.right;
        EXPECT_EQ(out.asNumber(), m.result) << m.left << " % " << m.right;
    }
    // The divisor is tested after the cut: 0.5 becomes 0 and faults. NaN becomes 0 as well, so it
    // faults here although div lets it through.
    EXPECT_EQ(mod(num(7), num(0.5), out), ArithFault::ModuloByZero);
    EXPECT_EQ(mod(num(7), num(kNaN), out), ArithFault::ModuloByZero);
}

TEST(Operators, Ordering) {
    // Two strings compare byte by byte, so "B" (0x42) comes before "a" (0x61). Other pairs compare
    // as numbers, which puts 10 after "9". An order of 0 does not prove equality, since NaN gives
    // 0 against 1.
    const struct {
        Value left, right;
        int order;
    } cases[] = {
        {str("B"), str("a"), -1},     {str("ab"), str("abc"), -1},
        {str("a"), str("B"), 1},      {str("x"), str("x"), 0},
        {str("\xc3"), str("a"), 1},   // bytes compare unsigned
        {num(10), str("9"), 1},       {Value(), num(1), -1},
        {num(kNaN), num(1), 0},       {num(1), num(kNaN), 0},
        {lg(true), num(0.5), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(relCmp(c.left, c.right), c.order) << c.left.string() << " vs " << c.right.string();
}

TEST(Operators, SubstringAndConcat) {
    EXPECT_TRUE(dollar(str("bc"), str("abcd")));
    EXPECT_TRUE(dollar(str(""), str("x")));
    // dollar does not turn a number into text, so 1 is not found in "1"; concat does convert, Nil
    // included.
    EXPECT_FALSE(dollar(num(1), str("1")));
    EXPECT_FALSE(dollar(str("abcd"), str("bc")));
    EXPECT_EQ(concat(num(1), Value()).string(), "1Nil");
    EXPECT_EQ(concat(str("a"), str("b")).string(), "ab");
}

TEST(Operators, InPlaceAppendOnlyWhenUnshared) {
    Value shared = str("abc");
    Value keep = shared;
    Value joined = add(std::move(shared), str("def"));
    EXPECT_EQ(keep.stringView(), "abc");  // the other holder never sees a change
    EXPECT_EQ(joined.stringView(), "abcdef");

    // A uniquely held string keeps growing, with amortised room.
    Value built = str("");
    // Moving built into add leaves no second holder, which is what allows the string to grow in
    // place.
    for (int i = 0; i < 1000; ++i) built = add(std::move(built), num(i % 10));
    ASSERT_EQ(built.asString().size(), 1000u);
    EXPECT_EQ(built.stringView().substr(0, 12), "012345678901");
    // The snapshot makes the string shared again, so the next add has to leave its 1000 bytes
    // alone and build 1001 elsewhere.
    Value snapshot = built;
    Value more = add(std::move(built), str("!"));
    EXPECT_EQ(snapshot.asString().size(), 1000u);
    EXPECT_EQ(more.asString().size(), 1001u);

    // Appending a string to itself.
    Value self = concatInto(str("xy"), "");
    // The left side is offered for reuse while the right side names the same variable, so the text
    // being appended may belong to the string that grows.
    Value twice = add(std::move(self), self);
    EXPECT_EQ(twice.stringView(), "xyxy");
}

TEST(Operators, DateArithmetic) {
    const Date base = Date::fromCivilUTC(2024, 2, 28);
    Value d = Value::date(base);
    Value next = add(d, num(2));
    ASSERT_TRUE(next.isDate());
    // 2024 is a leap year, so two days after 28 February pass the 29th and end on 1 March.
    EXPECT_EQ(next.string(), "01/03/2024");
    EXPECT_EQ(add(num(2), d).string(), "01/03/2024");
    EXPECT_EQ(sub(d, num(59)).string(), "31/12/2023");
    // A date less a date gives a signed number of days, not a date.
    EXPECT_EQ(sub(next, d).asNumber(), 2);
    EXPECT_EQ(sub(d, next).asNumber(), -2);
    EXPECT_EQ(add(d, num(1.9)).string(), "29/02/2024");  // whole days only
    EXPECT_EQ(relCmp(d, next), -1);
    EXPECT_EQ(relCmp(next, d), 1);
    EXPECT_EQ(relCmp(d, Value::date(base)), 0);
    // Saturates instead of overflowing.
    EXPECT_TRUE(add(d, num(1e300)).isDate());
    EXPECT_TRUE(sub(d, num(std::numeric_limits<double>::infinity())).isDate());

    // The empty date: before every date (the earliest a date may reach
    // included), equal only to itself, and it counts no days.
    const Value none = Value::date(Date::empty());
    // Subtracting infinity stops at the earliest real date, which must still differ from the empty
    // one.
    const Value earliest = sub(d, num(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(relCmp(none, earliest), -1);
    EXPECT_EQ(relCmp(earliest, none), 1);
    EXPECT_FALSE(none.equals(earliest));
    EXPECT_TRUE(none.equals(Value::date(Date::empty())));
    EXPECT_TRUE(add(none, num(1)).asDate().isEmpty());
    EXPECT_TRUE(sub(none, num(1)).asDate().isEmpty());
    EXPECT_TRUE(add(num(kNaN), none).asDate().isEmpty());
    EXPECT_EQ(sub(d, none).asNumber(), 0);
    EXPECT_EQ(sub(none, d).asNumber(), 0);

    // Local dates keep their wall clock across zone changes.
    Date local = Date::fromUnixSeconds(1704067200);  // 2024-01-01 00:00 UTC
    // Half a year on, many zones have changed their clocks. Adding 182 times 86400 seconds would
    // then shift the hour, so addDays has to move by calendar days and dayDifference has to count
    // them the same way.
    Date later = addDays(local, 182);
    CivilTime a = civilTime(local), b = civilTime(later);
    EXPECT_EQ(a.hour, b.hour);
    EXPECT_EQ(dayDifference(later, local), 182);
}
