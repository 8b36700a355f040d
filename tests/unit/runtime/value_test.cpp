/*
 * Fixes the behaviour of the value type and its containers: copying and reference counts, text and
 * numeric views, truth, equality, arrays, objects, dates, saturating conversions and variable
 * scopes. Heap kinds are counted records that copies share, so several tests build a cycle by hand
 * and must empty it again before they end. Limits and failures mostly show as ordinary results,
 * such as an error value or an unchanged container, and not as exceptions. Tests that use local
 * time are written to hold in whatever zone they run.
 */
#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/environment.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace morlac::runtime;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Value str(std::string_view s) { return newString(s); }

}  // namespace

TEST(Value, InlineKindsAndCopies) {
    // Checked while compiling, so a field that makes every value larger stops the build.
    static_assert(sizeof(Value) == 16);
    EXPECT_TRUE(Value().isNil());
    EXPECT_TRUE(Value::absent().isNil());
    EXPECT_FALSE(std::signbit(Value::number(-0.0).asNumber()));

    Value s = str("abc");
    {
        Value copy = s;
        Value moved = std::move(copy);
        // Two holders are left, s and moved. Moving from copy took over its reference without
        // adding one and left it Nil.
        EXPECT_EQ(s.heap()->refs.load(), 2u);
        EXPECT_TRUE(copy.isNil());
        EXPECT_TRUE(moved.sameIdentity(s));
    }
    EXPECT_EQ(s.heap()->refs.load(), 1u);
    // s is the only holder here. An assignment that released the old record before taking the new
    // one would free the string it is about to keep.
    s = s;  // self-assignment keeps the record alive
    EXPECT_EQ(s.stringView(), "abc");
}

TEST(Value, SharedRefcountsAreAtomic) {
    Value shared = newArray();
    share(shared);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100000; ++i) {
                // Every pass raises and drops the same count from four threads at once. With plain
                // increments some updates would be lost and the count would not end at 1.
                Value copy = shared;
                (void)copy;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared.heap()->refs.load(), 1u);
}

TEST(Value, NumberText) {
    // A whole number is written in plain digits even past 15 of them, so 1e21 comes out in full. A
    // number with a fraction is rounded to 15 significant digits, which turns 0.1 + 0.2 into 0.3
    // and 28.999999999999996 into 29. Below 0.0001 it takes an exponent of at least two digits,
    // and so does 1e15 + 0.5, because its fraction keeps it from counting as whole.
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {0, "0"},          {-0.0, "0"},       {3, "3"},
        {-256, "-256"},    {1e15, "1000000000000000"},
        {1e21, "1000000000000000000000"},
        {2.5, "2.5"},      {1e-5, "1e-05"},   {1234567.5, "1234567.5"},
        {100000, "100000"}, {123456.5, "123456.5"}, {0.0001, "0.0001"},
        {0.1, "0.1"},      {-2.5e-07, "-2.5e-07"}, {0.1 + 0.2, "0.3"},
        {1e-300 / 7, "1.42857142857143e-301"}, {1234567.891, "1234567.891"},
        {-1e-7 / 3, "-3.33333333333333e-08"}, {-0.5, "-0.5"}, {28.999999999999996, "29"},
        {2.0 / 3, "0.666666666666667"}, {1e15 + 0.5, "1e+15"}, {123456789012.345, "123456789012.345"},
        // Amounts: plain digits up to 15 significant ones below 10^15.
        {1250000.5, "1250000.5"}, {2737654.57, "2737654.57"}, {-98765432.1, "-98765432.1"},
        {1234567.125 * 100000, "123456712500"}, {0.00012345, "0.00012345"},
        {123456789.123456789, "123456789.123457"}, {999999999999999.5, "1e+15"},
        {1234567890123.45, "1234567890123.45"}, {4503599627370495.5, "4.5035996273705e+15"},
        {kNaN, "NaN"},     {kInf, "+Inf"},    {-kInf, "-Inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(numberText(c.x), c.text) << c.x;
    EXPECT_EQ(Value::number(-12.25).string(), "-12.25");
}

TEST(Value, NumericViewOfText) {
    // The longest numeric beginning counts, so "12abc" is 12 and "1,5" is 1. Spaces and tabs
    // before it are skipped, but a line break or carriage return makes the result 0. An exponent
    // without digits spoils the whole text: "12e" gives 0, not 12. A number too large for a double
    // also gives 0, though a written infinity is accepted.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"  42", 42},  {"\n42", 0},    {" \r5", 0},     {"\t7", 7},
        {"4e2", 400},  {"abc", 0},     {"12abc", 12},   {"1,5", 1},
        {" -3.5e2x", -350}, {"1.2.3", 1.2}, {"", 0},    {"+", 0},
        {".", 0},      {"-", 0},       {"12e", 0},      {"12e+", 0},
        {"1e400", 0},  {"5.", 5},      {".5", 0.5},     {"+8", 8},
        {"0x10", 0},   {"-Inf", -kInf}, {"inf", kInf},  {"1E3", 1000},
    };
    for (const auto& c : cases) EXPECT_EQ(parseNumberText(c.text), c.value) << '"' << c.text << '"';
    // NaN is unequal even to itself, so it cannot stand in the table above.
    EXPECT_TRUE(std::isnan(parseNumberText("nan")));
    EXPECT_TRUE(std::isnan(parseNumberText("NaN")));
}

TEST(Value, NumericViewOfKinds) {
    EXPECT_EQ(toFloat(Value::logical(true)), 1);
    EXPECT_EQ(toFloat(Value::logical(false)), 0);
    EXPECT_EQ(toFloat(Value::date(Date::fromCivilUTC(2024, 1, 1))), 0);
    EXPECT_EQ(toFloat(Value()), 0);
    EXPECT_EQ(toFloat(Value::absent()), 0);
    // An array reads as 0 whatever it holds; its single element is not used in its place.
    EXPECT_EQ(toFloat(newArray({Value::number(5)})), 0);
    EXPECT_EQ(toFloat(str(" 42")), 42);
}

TEST(Value, TypesTextsAndTruth) {
    Value obj = newObject("Person");
    Value err = newError("boom");
    // Zero, the empty string, the empty array, the empty date, Nil and .F. are false, while NaN is
    // true. An error has the type letter of an object but its description as text. A cell is seen
    // through: type, text and truth are those of the value inside it.
    const struct {
        Value v;
        const char* type;
        const char* text;
        bool truthy;
    } cases[] = {
        {Value(), "U", "Nil", false},
        {Value::absent(), "U", "Nil", false},
        {Value::number(0), "N", "0", false},
        {Value::number(kNaN), "N", "NaN", true},
        {Value::logical(true), "L", ".T.", true},
        {Value::logical(false), "L", ".F.", false},
        {str(""), "C", "", false},
        {str("x"), "C", "x", true},
        {newArray(), "A", "{}", false},
        {newArray({Value()}), "A", "{Nil}", true},
        {newArray({Value::number(1), newArray({Value::number(2)})}), "A", "{1, {2}}", true},
        {newArray({Value::absent(), str("a"), Value::logical(true)}), "A", "{Nil, a, .T.}", true},
        {newCodeBlock("__blk1", 2), "B", "{|| ... }", true},
        {obj, "O", "Object:Person", true},
        {err, "O", "boom", true},
        {Value::date(Date::empty()), "D", "  /  /    ", false},
        {Value::date(Date::fromCivilUTC(1, 1, 1)), "D", "01/01/0001", true},
        {newCell(Value::number(7)), "N", "7", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valType(c.v), c.type) << c.text;
        EXPECT_EQ(toString(c.v), c.text);
        EXPECT_EQ(toBool(c.v), c.truthy) << c.text;
    }
}

TEST(Value, Equality) {
    Value a1 = newArray({Value::number(1), newArray({Value::number(2)})});
    Value a2 = newArray({Value::number(1), newArray({Value::number(2)})});
    // Arrays are equal by content at every depth, while the objects and errors below are equal
    // only to themselves.
    EXPECT_TRUE(a1.equals(a2));
    EXPECT_FALSE(a1.equals(newArray({Value::number(1)})));
    // Inside arrays absent differs from Nil; at top level they are equal.
    EXPECT_FALSE(newArray({Value::absent()}).equals(newArray({Value()})));
    EXPECT_TRUE(newArray({Value::absent()}).equals(newArray({Value::absent()})));
    EXPECT_TRUE(Value().equals(Value::absent()));
    EXPECT_TRUE(Value::absent().equals(Value()));

    Value o1 = newObject("P"), o2 = newObject("P");
    EXPECT_FALSE(o1.equals(o2));
    EXPECT_TRUE(o1.equals(o1));
    Value e = newError("x");
    EXPECT_FALSE(e.equals(newError("x")));
    EXPECT_TRUE(e.equals(e));

    // Equality converts nothing, so values of different kinds differ even where their numeric
    // views agree.
    EXPECT_FALSE(Value::number(1).equals(str("1")));
    EXPECT_FALSE(Value::number(1).equals(Value::logical(true)));
    EXPECT_FALSE(Value::number(kNaN).equals(Value::number(kNaN)));
    EXPECT_FALSE(Value().equals(Value::number(0)));
    EXPECT_TRUE(str("ab").equals(str("ab")));

    // Same instant seen in two zones.
    Date utc = Date::fromCivilUTC(2024, 5, 1);
    Date shifted = utc;
    // The offset changes how the instant is shown, not the instant: midnight of 1 May, three hours
    // back, is 21:00 on 30 April. Equality therefore holds while the text shows another day.
    shifted.offsetSeconds = -3 * 3600;
    EXPECT_TRUE(Value::date(utc).equals(Value::date(shifted)));
    EXPECT_EQ(dateText(shifted), "30/04/2024");
}

TEST(Value, SelfContainingArraysEnd) {
    Value a = newArray();
    a.asArray().elements.push_back(a);
    a.asArray().elements.push_back(a);
    // The array met again inside itself is written as {...}, once for each place where it occurs.
    EXPECT_EQ(a.string(), "{{...}, {...}}");
    Value b = newArray();
    b.asArray().elements.push_back(b);
    b.asArray().elements.push_back(b);
    // These are two separate records, so identity does not settle the comparison. It has to notice
    // that it is back at a pair it is already comparing, or it would never end.
    EXPECT_TRUE(a.equals(b));
    // Break the cycles so the records are freed.
    a.asArray().elements.clear();
    b.asArray().elements.clear();
}

TEST(Value, DeepNestingNeedsNoDeepStack) {
    // On an ordinary 8 MB thread stack, not the tests' large one.
    std::thread worker([] {
        Value chain = newArray();
        // Each new array holds the previous one, so the chain ends up a million levels deep, and
        // recursion with a frame for each level would exhaust the stack.
        for (int i = 0; i < 1000000; ++i) chain = newArray({chain});
        const std::string text = chain.string();
        // The text is cut at a limited depth, with {...} marking the cut; in full it would need at
        // least two million braces.
        EXPECT_LT(text.size(), 5000u);
        EXPECT_NE(text.find("{...}"), std::string::npos);
        Value other = chain;
        EXPECT_TRUE(chain.equals(other));
        chain = Value();  // frees a million nested records
        // other still held the outermost array, so its last reference goes here and the whole
        // chain is released. The release has to work through the levels without recursing into
        // each one.
        other = Value();
    });
    worker.join();
}

TEST(Value, ArrayAddLimit) {
    Value a = newArray();
    ArrayData& array = a.asArray();
    // Filling the elements directly, one short of the limit, lets the next add be the last that
    // fits.
    array.elements.resize(ArrayData::kMaxElements - 1);
    EXPECT_TRUE(array.add(Value::number(5)).equals(Value::number(5)));
    // A refused add returns an error value instead of the element and leaves the array at its
    // size.
    Value refused = array.add(Value::number(6));
    ASSERT_TRUE(refused.isError());
    EXPECT_EQ(refused.asError().description, "array size limit exceeded (1000000 elements)");
    EXPECT_EQ(refused.asError().severity, "ERROR");
    EXPECT_EQ(refused.asError().className, "ErrorClass");
    EXPECT_EQ(array.elements.size(), ArrayData::kMaxElements);

    // A missing array is answered with an error value as well, so the caller can test both
    // failures the same way.
    Value none = arrayAdd(nullptr, Value::number(1));
    ASSERT_TRUE(none.isError());
    EXPECT_EQ(none.asError().error(), "cannot add to nil array");
}

TEST(Value, ObjectProperties) {
    Value v = newObject("Thing");
    ObjectData& o = v.asObject();
    o.setProp("A", Value::number(1));
    o.setProp("B", Value::number(2));
    o.setProp("C", Value::number(3));
    o.setProp("A", Value::number(10));  // replacing keeps the place
    EXPECT_FALSE(o.delProp("Z"));
    // Removing B closes the gap: C moves from position 1 to... position 1 after A, and the names
    // after a removed one each step down by one place.
    EXPECT_TRUE(o.delProp("B"));
    ASSERT_EQ(o.propCount(), 2u);
    EXPECT_EQ(o.propName(0), "A");
    EXPECT_EQ(o.propName(1), "C");
    EXPECT_EQ(o.getProp("A")->asNumber(), 10);
    EXPECT_EQ(o.getProp("a"), nullptr);  // names as given, no case change

    // Past the indexing threshold and back, lookups stay right.
    for (int i = 0; i < 40; ++i) o.setProp("P" + std::to_string(i), Value::number(i));
    // Each removal moves the later properties down, so any index of positions has to follow, or
    // the odd names would be looked up in the wrong place.
    for (int i = 0; i < 40; i += 2) EXPECT_TRUE(o.delProp("P" + std::to_string(i)));
    for (int i = 0; i < 40; ++i) {
        const Value* p = o.getProp("P" + std::to_string(i));
        if (i % 2) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->asNumber(), i);
        } else {
            EXPECT_EQ(p, nullptr);
        }
    }
    // A and C hold places 0 and 1, and P0 is gone, so the first name left after them is P1.
    EXPECT_EQ(o.propName(2), "P1");
}

// Reading a property in one step finds what the look-up finds, for names
// of every length the in-place comparison takes apart (and longer ones),
// in an indexed object only this VM reaches and in one marked shared; a
// name that differs in its first, middle or last byte is absent.
TEST(Value, ReadPropAgreesWithTheLookUp) {
    for (bool shared : {false, true}) {
        Value v = newObject("");
        ObjectData& o = v.asObject();
        auto nameOf = [](size_t n) {
            std::string name;
            // Gives a fixed name for each length, for example "dkr" for 3, from the letter
            // positions 3, 10 and 17. No two names are equal, since their lengths differ.
            for (size_t i = 0; i < n; ++i) name += char('a' + (i * 7 + n) % 26);
            return name;
        };
        for (size_t n = 0; n <= 40; ++n) o.setProp(nameOf(n), Value::number(double(n)));
        // Sets the mark directly, so the same object contents are read both ways.
        if (shared) o.shared.store(1);
        for (size_t n = 0; n <= 40; ++n) {
            const std::string name = nameOf(n);
            Value read;
            ASSERT_TRUE(o.readProp(name, read)) << name;
            EXPECT_EQ(read.asNumber(), double(n)) << name;
            for (size_t at : {size_t(0), n / 2, n - 1}) {
                // The empty name has no byte to change, and n - 1 wraps around for it, so the loop
                // is left before the index is used.
                if (n == 0) break;
                std::string other = name;
                // The names are made of small letters only, so a name with '#' in it cannot match
                // another property.
                other[at] = '#';
                EXPECT_FALSE(o.readProp(other, read)) << other;
                EXPECT_EQ(o.getProp(other), nullptr) << other;
            }
        }
    }
}

TEST(Value, ObjectClassLayout) {
    // A class object starts with its class's properties in their order, an
    // array default made anew per object, their names (and index) the
    // class's own; the class is its layout until a removal moves the
    // positions, while adding and replacing keep it. Every way of reaching
    // a property agrees, before and after.
    for (size_t count : {size_t(3), size_t(12)}) {
        auto cls = std::make_shared<ClassDef>();
        cls->name = "Item";
        cls->instanceProperties = {{"NQTY", Value::number(0)}, {"ALIST", newArray()}, {"CNAME", newString("")}};
        for (size_t i = 3; i < count; ++i) cls->instanceProperties.push_back({"P" + std::to_string(i), Value::number(double(i))});
        // Called once the property list is complete, before any object is started from the class.
        cls->indexProperties();
        auto make = [&] {
            Value v = newObject("Item", cls);
            v.asObject().startClassProps(*cls);
            return v;
        };
        Value a = make(), b = make();
        ObjectData& o = a.asObject();
        ASSERT_EQ(o.propCount(), count);
        EXPECT_EQ(o.className(), "Item");
        for (size_t i = 0; i < count; ++i) {
            // Comparing addresses, not text, shows that the object uses the class's own names and
            // holds no copies.
            EXPECT_EQ(o.propName(i).data(), cls->instanceProperties[i].first.data());
            EXPECT_EQ(o.getProp(cls->instanceProperties[i].first), &o.propValue(i));
        }
        EXPECT_EQ(o.layout, cls.get());
        // Two objects must not share the array default, or adding to one object's list would
        // change the other's.
        EXPECT_NE(o.getProp("ALIST")->heap(), b.asObject().getProp("ALIST")->heap());
        o.setProp("NQTY", Value::number(4));
        o.setProp("EXTRA", Value::number(1));
        // The added property lies behind the class's own, so their positions still match the
        // class.
        EXPECT_EQ(o.layout, cls.get());
        EXPECT_EQ(o.propAt(0)->asNumber(), 4);
        ASSERT_EQ(o.propCount(), count + 1);
        EXPECT_EQ(o.propName(count), "EXTRA");
        Value read;
        ASSERT_TRUE(o.readProp("EXTRA", read));
        EXPECT_EQ(read.asNumber(), 1);
        // Everything after NQTY moves down one place, so class positions no longer fit this
        // object: ALIST is now at 0, CNAME at 1 and EXTRA at count - 1.
        EXPECT_TRUE(o.delProp("NQTY"));
        EXPECT_FALSE(o.hasLayout());
        ASSERT_EQ(o.propCount(), count);
        EXPECT_EQ(o.propName(0), "ALIST");
        EXPECT_EQ(o.propName(count - 1), "EXTRA");
        EXPECT_EQ(o.getProp("CNAME"), &o.propValue(1));
        EXPECT_EQ(o.getProp("NQTY"), nullptr);
        // The second object kept its layout, so the removal in the first must not show here and
        // CNAME is still at 2.
        const std::vector<ObjectData::Property> snapshot = b.asObject().propsSnapshot();
        ASSERT_EQ(snapshot.size(), count);
        EXPECT_EQ(snapshot[2].name, "CNAME");
        b.asObject().clearProps();
        EXPECT_FALSE(b.asObject().hasLayout());
        EXPECT_EQ(b.asObject().propCount(), 0u);
    }
}

TEST(Value, ObjectPropertyCap) {
    Value v = newObject("Big");
    ObjectData& o = v.asObject();
    for (size_t i = 0; i < ObjectData::kMaxProperties; ++i) o.setProp("K" + std::to_string(i), Value());
    // At the cap an existing name can still be replaced, while a new one is dropped without an
    // error.
    o.setProp("K5", Value::number(5));
    o.setProp("NEW", Value::number(1));
    EXPECT_EQ(o.propCount(), ObjectData::kMaxProperties);
    EXPECT_EQ(o.getProp("K5")->asNumber(), 5);
    EXPECT_FALSE(o.hasProp("NEW"));
    // Every name is found at its own place after the index grew many times.
    for (size_t i = 0; i < ObjectData::kMaxProperties; ++i)
        ASSERT_EQ(o.getProp("K" + std::to_string(i)), &o.propValue(i)) << i;
    // K0 up to one below the cap were stored, so this is the first name past them.
    EXPECT_FALSE(o.hasProp("K" + std::to_string(ObjectData::kMaxProperties)));
}

TEST(Value, Dates) {
    // Midnight of 2024-01-01 in the local zone.
    struct tm parts = {};
    // struct tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024. With
    // tm_isdst at -1, mktime works out for itself whether summer time applies.
    parts.tm_year = 124;
    parts.tm_mon = 0;
    parts.tm_mday = 1;
    parts.tm_isdst = -1;
    const time_t midnight = mktime(&parts);
    Date local = Date::fromUnixSeconds(midnight);
    EXPECT_EQ(dateText(local), "01/01/2024");
    EXPECT_TRUE(Value::date(local).isTruthy());
    // The empty date moves nowhere, and no arithmetic on a real date lands on it.
    EXPECT_TRUE(addDays(Date::empty(), 1).isEmpty());
    // Arithmetic that runs off the range has to stop at a real date, because the empty date is a
    // state of its own and not merely a very early day.
    EXPECT_FALSE(addDays(Date::fromCivilUTC(2024, 1, 1), -1e300).isEmpty());
    EXPECT_FALSE(Date::fromUnixSeconds(std::numeric_limits<int64_t>::min()).isEmpty());
    EXPECT_EQ(dateText(Date::fromCivilUTC(1999, 12, 31)), "31/12/1999");
    EXPECT_EQ(dateText(Date::fromCivilUTC(2000, 2, 29)), "29/02/2000");
    CivilTime c = civilTime(Date::fromUnixSeconds(0));
    // The first second of 1970 in UTC is still 31 December 1969 in zones west of it, so the
    // expected day follows the year that was found.
    EXPECT_EQ(c.year * 10000 + c.month * 100 + c.day, c.year == 1969 ? 19691231 : 19700101);
}

TEST(Value, SaturatingConversions) {
    const int64_t max64 = std::numeric_limits<int64_t>::max();
    const int64_t min64 = std::numeric_limits<int64_t>::min();
    // Casting a NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // need results of their own: 0 for NaN and the nearest limit for the rest. Values in range are
    // cut towards zero, as -7.9 to -7.
    EXPECT_EQ(saturateInt64(kNaN), 0);
    EXPECT_EQ(saturateInt64(kInf), max64);
    EXPECT_EQ(saturateInt64(-kInf), min64);
    EXPECT_EQ(saturateInt64(1e19), max64);
    EXPECT_EQ(saturateInt64(-9.3e18), min64);
    EXPECT_EQ(saturateInt64(-7.9), -7);
    EXPECT_EQ(saturateInt32(3e9), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(saturateInt32(-3e9), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(saturateInt32(kNaN), 0);
    EXPECT_EQ(saturateInt32(2.9), 2);
}

TEST(Environment, ScopesChain) {
    auto outer = std::make_shared<Environment>(nullptr, "global", false);
    auto inner = std::make_shared<Environment>(outer, "f", true);
    // define binds in the scope it is called on, so the outer one does not see the name. Letter
    // case does not matter when a name is looked up.
    inner->define("x", Value::number(1));
    EXPECT_TRUE(inner->has("X"));
    EXPECT_FALSE(outer->has("x"));
    inner->set("newName", Value::number(2));  // bound nowhere: lands in the outermost scope
    EXPECT_TRUE(outer->has("NEWNAME"));
    // x is already bound in the inner scope, so this changes it there and does not pass it
    // outwards.
    inner->set("x", Value::number(3));
    EXPECT_EQ(inner->get("X").value().asNumber(), 3);
    // A name found in no scope gives a failed result, and the message keeps the spelling that was
    // asked for.
    auto missing = inner->get("nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "variable nope does not exist");
    EXPECT_EQ(inner->parent(), outer);
}
