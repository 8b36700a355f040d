// The math, statistics, number-theory and vector built-ins: results against
// known values (bit-exact where the computation is prescribed), IEEE specials
// passing through, argument reading, and the errors they raise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "natives_helpers.h"

namespace morlac::vm {
namespace {

using runtime::Value;
using testing::callBuiltin;
using testing::emptyVM;
using testing::num;
using testing::str;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Not constexpr, since std::nan is not a constant expression in the standard library.
const double kNaN = std::nan("");
constexpr double kPi = 3.141592653589793;

Value arr(std::vector<Value> elements) { return runtime::newArray(std::move(elements)); }

Value nums(std::initializer_list<double> xs) {
    std::vector<Value> elements;
    for (double x : xs) elements.push_back(num(x));
    return arr(std::move(elements));
}

// The VM is created per call and destroyed on return, so no state passes between cases and the
// result is read after its machine is gone.
support::Result<Value> run(std::string_view name, std::vector<Value> args) {
    auto vm = emptyVM();
    return callBuiltin(*vm, name, std::move(args));
}

TEST(MathBuiltins, EveryNameIsRegistered) {
    // Names go straight to find, without the upper-casing that callBuiltin does, so they must be
    // written here as they are registered.
    for (const char* name :
         {"CEILING", "EXP", "LOG", "LOG10", "MOD", "SQRT", "ACOS", "ASIN", "ATAN", "ATN2", "COS", "SIN", "TAN",
          "ATAN2", "POW", "CEIL", "SIGN", "SINH", "COSH", "TANH", "GCD", "LCM", "FACT", "MEAN", "VARIANCE", "STDDEV",
          "MEDIAN", "LINREG", "INTERP", "VECDOT", "VECCROSS", "VECNORM", "VECNORMALIZE", "VECDIST", "VECANGLE",
          "VECADD", "VECSUB", "VECSCALE", "ROTATEVEC2", "ROTATEVEC3"})
        EXPECT_NE(nativeTable().find(name), nullptr) << name;
    // Two names, one function.
    EXPECT_EQ(nativeTable().find("CEIL")->fn, nativeTable().find("CEILING")->fn);
    EXPECT_EQ(nativeTable().find("ATAN2")->fn, nativeTable().find("ATN2")->fn);
}

struct NumberCase {
    const char* name;
    std::vector<Value> args;
    double expected;
    bool exact = false;  // bit for bit: the computation is prescribed
};

// Runs a table of calls and compares the numbers. An ASSERT in here leaves this function alone:
// the remaining rows are skipped, but the calling test carries on with its next statement.
void checkNumbers(const std::vector<NumberCase>& cases) {
    for (const NumberCase& c : cases) {
        // The trace spells out the call, for instance MOD(7, 3), because rows share the same
        // assertion lines and a bare failure would not tell which one broke.
        std::string call = std::string(c.name) + "(";
        for (size_t i = 0; i < c.args.size(); ++i) call += (i ? ", " : "") + c.args[i].string();
        SCOPED_TRACE(call + ")");
        auto result = run(c.name, c.args);
        ASSERT_TRUE(result.ok()) << result.error().message();
        ASSERT_TRUE(result.value().isNumber());
        const double got = result.value().asNumber();
        // NaN is unequal to itself, so an expected NaN must be handled before either comparison.
        // EXPECT_DOUBLE_EQ below tolerates 4 units in the last place, and both comparisons treat 0
        // and -0 as equal.
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got)) << got;
        else if (c.exact) EXPECT_EQ(got, c.expected);
        else EXPECT_DOUBLE_EQ(got, c.expected);
    }
}

TEST(MathBuiltins, ElementaryFunctions) {
    // A row holds the name, the arguments, the expected number and, where the last bit counts,
    // true. MOD truncates: -7 is 3 * -2 - 1, so the answer is -1, where a flooring remainder would
    // give 2. ATN2 takes y before x: (0, -1) gives pi. SIGN is an exception to NaN passing through
    // and answers 0.
    checkNumbers({
        // No argument reads as 0.
        {"CEILING", {}, 0},
        {"EXP", {}, 1},
        {"LOG", {}, -kInf},
        {"SQRT", {}, 0},
        {"COS", {}, 1},
        {"ACOS", {}, kPi / 2, true},
        {"SIGN", {}, 0},
        {"MOD", {}, 0},
        // Texts by the number scanned from them, logicals 1/0, the rest 0.
        {"SQRT", {str("16")}, 4},
        {"MOD", {str("7"), str("3")}, 1},
        {"SIN", {str("abc")}, 0},
        {"EXP", {Value::logical(true)}, std::exp(1.0)},
        {"EXP", {arr({})}, 1},
        {"COS", {runtime::newDate(runtime::Date::fromCivilUTC(2024, 1, 31))}, 1},
        // Ceiling.
        {"CEILING", {num(-1.5)}, -1},
        {"CEIL", {num(2.000001)}, 3},
        {"CEILING", {num(-0.5)}, 0},
        // Logarithms: ln x times 0.4342944819032518, one ulp off log10 at 1e15.
        {"LOG10", {num(1000)}, 3, true},
        {"LOG10", {num(1e15)}, 14.999999999999998, true},
        {"LOG10", {num(0)}, -kInf},
        {"LOG", {num(-1)}, kNaN},
        {"EXP", {num(1000)}, kInf},
        // Remainder: sign of x, zero divisor gives 0.
        {"MOD", {num(7), num(3)}, 1},
        {"MOD", {num(-7), num(3)}, -1},
        {"MOD", {num(7), num(-3)}, 1},
        {"MOD", {num(-7), num(-3)}, -1},
        {"MOD", {num(7.5), num(2)}, 1.5},
        {"MOD", {num(5), num(0)}, 0},
        {"MOD", {num(5), num(-0.0)}, 0},
        {"MOD", {num(kInf), num(3)}, kNaN},
        {"MOD", {num(5), num(kNaN)}, kNaN},
        {"MOD", {num(5), num(kInf)}, 5},
        // Inverse trigonometry: ACOS is pi/2 minus asin, bit for bit.
        {"ACOS", {num(0.5)}, 1.0471975511965976, true},
        {"ACOS", {num(-1)}, kPi, true},
        {"ACOS", {num(1.5)}, kNaN},
        {"ASIN", {num(2)}, kNaN},
        {"SQRT", {num(-1)}, kNaN},
        {"ATAN", {num(kInf)}, kPi / 2},
        {"ATN2", {num(1), num(0)}, kPi / 2},
        {"ATAN2", {num(1), num(0)}, kPi / 2},
        {"ATN2", {num(0), num(-1)}, kPi},
        {"ATN2", {num(-1), num(-1)}, -3 * kPi / 4},
        {"TAN", {num(kPi / 4)}, 1},
        // Power, sign, hyperbolic.
        {"POW", {num(2), num(10)}, 1024},
        {"POW", {num(0), num(-1)}, kInf},
        {"POW", {num(-8), num(1.0 / 3)}, kNaN},
        {"SIGN", {num(-0.001)}, -1},
        {"SIGN", {num(3)}, 1},
        {"SIGN", {num(kNaN)}, 0},
        {"SINH", {num(1)}, std::sinh(1.0)},
        {"COSH", {num(0)}, 1},
        {"TANH", {num(kInf)}, 1},
    });
}

TEST(MathBuiltins, NumberTheory) {
    // Arguments are cut to integers first: 7.9 counts as 7, NaN as 0, and -9.3e18 stops at the
    // smallest int64. FACT(-0.5) is therefore 0! = 1, while FACT(-1) is an error, tested further
    // down. LCM(9e18, 7) has no common factor to remove and gives 6.3e19, above the int64 maximum
    // of about 9.2e18. 170! is the last factorial a double can hold, so 171 gives infinity.
    checkNumbers({
        {"GCD", {num(12), num(-18)}, 6},
        {"GCD", {num(7.9), num(2)}, 1},
        {"GCD", {num(0), num(0)}, 0},
        {"GCD", {num(-5), num(0)}, 5},
        {"GCD", {num(kNaN), num(4)}, 4},
        {"GCD", {num(-9.3e18), num(0)}, 9223372036854775808.0},  // |INT64_MIN| still fits
        {"LCM", {num(4), num(6)}, 12},
        {"LCM", {num(0), num(5)}, 0},
        {"LCM", {num(5), num(0)}, 0},
        {"LCM", {num(-4), num(6)}, 12},
        {"LCM", {num(1e18), num(3)}, 3e18},
        {"LCM", {num(9e18), num(7)}, 6.3e19},  // past int64: the nearest double, not a wrapped value
        {"FACT", {num(0)}, 1},
        {"FACT", {num(1)}, 1},
        {"FACT", {num(5.9)}, 120},
        {"FACT", {num(-0.5)}, 1},
        {"FACT", {num(20)}, 2432902008176640000.0},
        {"FACT", {num(170)}, 7.257415615307994e306, true},  // 2, 3, ... n in order
        {"FACT", {num(171)}, kInf},
        {"FACT", {num(1e300)}, kInf},  // returns at once
    });
}

TEST(MathBuiltins, Statistics) {
    // Variance divides by n - 1: the eight values have mean 5 and squared deviations adding up to
    // 32, hence 32 / 7. MEAN counts unreadable elements as 0, so {true, Nil, {}, 5} is 6 / 4. Near
    // 1e18, the square of 1e9, doubles lie 128 apart, which would drown a variance of 1. INTERP
    // holds the end values outside the range. With unsorted x it still answers: 7 falls into the
    // segment from 0 to 10, giving 1 + 0.7 * 1.
    checkNumbers({
        {"MEAN", {nums({1, 2, 3, 4})}, 2.5},
        {"MEAN", {arr({str("1"), str("3")})}, 2},
        {"MEAN", {arr({Value::logical(true), Value(), arr({}), num(5)})}, 1.5},
        {"VARIANCE", {nums({2, 4, 4, 4, 5, 5, 7, 9})}, 32.0 / 7},
        {"STDDEV", {nums({2, 4, 4, 4, 5, 5, 7, 9})}, std::sqrt(32.0 / 7)},
        // Two passes keep a large common offset from swamping the spread.
        {"VARIANCE", {nums({1e9 + 1, 1e9 + 2, 1e9 + 3})}, 1},
        {"MEDIAN", {nums({3, 1, 2})}, 2},
        {"MEDIAN", {nums({4, 1, 3, 2})}, 2.5},
        {"MEDIAN", {nums({7})}, 7},
        {"MEDIAN", {nums({5, 5, 1, 9, 5, 2})}, 5},
        {"MEDIAN", {nums({-1, 10, kNaN})}, -1},  // NaN sorts first
        {"INTERP", {nums({0, 10}), nums({0, 100}), num(2.5)}, 25},
        {"INTERP", {nums({0, 10}), nums({0, 100}), num(-5)}, 0},
        {"INTERP", {nums({0, 10}), nums({0, 100}), num(50)}, 100},
        {"INTERP", {nums({0, 10, 5, 20}), nums({1, 2, 3, 4}), num(7)}, 1.7},
        {"INTERP", {nums({0, 10}), nums({0, 100}), num(kNaN)}, 100},
        {"INTERP", {nums({0, 10, 20}), nums({0, 100, 50}), num(15)}, 75},
    });

    // MEDIAN needs its elements in order, but the caller's array must keep its own, so the same
    // value is read again after the call.
    const Value values = nums({4, 1, 3, 2});
    ASSERT_TRUE(run("MEDIAN", {values}).ok());
    EXPECT_EQ(values.string(), "{4, 1, 3, 2}");

    // LINREG takes x, then y. In the second call below the means are 1.5 and 4 and the slope is 2,
    // so the intercept is 4 - 2 * 1.5 = 1.
    auto line = run("LINREG", {nums({1, 2, 3}), nums({2, 4, 6})});
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line.value().string(), "{0, 2}");
    line = run("LINREG", {nums({0, 1, 2, 3}), nums({1, 3, 5, 7})});
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line.value().string(), "{1, 2}");  // intercept first
}

TEST(MathBuiltins, Vectors) {
    // An argument that is not an array counts as an empty vector, which is why VECDOT(1, 2) and
    // VECNORM(5) give 0 instead of failing. VECDOT of the first row is 4 + 10 + 18.
    checkNumbers({
        {"VECDOT", {nums({1, 2, 3}), nums({4, 5, 6})}, 32},
        {"VECDOT", {nums({}), nums({})}, 0},
        {"VECDOT", {num(1), num(2)}, 0},
        {"VECNORM", {nums({3, 4})}, 5},
        {"VECNORM", {num(5)}, 0},
        {"VECDIST", {nums({0, 0}), nums({3, 4})}, 5},
        {"VECANGLE", {nums({1, 0}), nums({0, 1})}, kPi / 2, true},
        {"VECANGLE", {nums({1, 0}), nums({-2, 0})}, kPi, true},
        // A cosine that rounds past 1 or -1 is clamped, never NaN.
        {"VECANGLE", {nums({0.1, 0.7}), nums({0.1, 0.7})}, 0, true},
        {"VECANGLE", {nums({0.1, 0.7}), nums({-0.1, -0.7})}, kPi, true},
    });

    // Arrays are compared through their text, so differences past 15 significant digits do not
    // show. The 6.12323399573677e-17 entries are the cosine of kPi / 2, which is not exactly a
    // right angle. For ROTATEVEC3 the axis is x or y in either case; "q", "xx" and Nil turn about
    // z, taking {1, 0, 5} to about {0, 1, 5}. Left-out numbers count as 0, so VECSCALE without a
    // factor gives zeros and a rotation without an angle changes nothing.
    struct ArrayCase {
        const char* name;
        std::vector<Value> args;
        const char* text;
    } cases[] = {
        {"VECCROSS", {nums({1, 0, 0}), nums({0, 1, 0})}, "{0, 0, 1}"},
        {"VECCROSS", {nums({1, 2, 3}), nums({4, 5, 6})}, "{-3, 6, -3}"},
        {"VECNORMALIZE", {nums({3, 4})}, "{0.6, 0.8}"},
        {"VECADD", {nums({1, 2}), nums({3, 4})}, "{4, 6}"},
        {"VECADD", {num(1), num(2)}, "{}"},
        {"VECSUB", {nums({5, 5}), nums({1, 2})}, "{4, 3}"},
        {"VECSCALE", {nums({1, 2}), num(3)}, "{3, 6}"},
        {"VECSCALE", {nums({1, 2})}, "{0, 0}"},
        {"VECSCALE", {num(7), num(3)}, "{}"},
        {"VECSCALE", {arr({Value::logical(true), str("2"), Value()}), num(1)}, "{1, 2, 0}"},
        {"ROTATEVEC2", {nums({1, 0}), num(kPi / 2)}, "{6.12323399573677e-17, 1}"},
        {"ROTATEVEC2", {nums({1, 0}), num(0)}, "{1, 0}"},
        {"ROTATEVEC3", {nums({0, 1, 0}), str("X"), num(kPi)}, "{0, -1, 1.22464679914735e-16}"},
        {"ROTATEVEC3", {nums({0, 0, 1}), str("x"), num(kPi / 2)}, "{0, -1, 6.12323399573677e-17}"},
        {"ROTATEVEC3", {nums({0, 0, 1}), str("y"), num(kPi / 2)}, "{1, 0, 6.12323399573677e-17}"},
        {"ROTATEVEC3", {nums({1, 0, 0}), str("Y"), num(kPi / 2)}, "{6.12323399573677e-17, 0, -1}"},
        {"ROTATEVEC3", {nums({1, 0, 5}), str("q"), num(kPi / 2)}, "{6.12323399573677e-17, 1, 5}"},
        {"ROTATEVEC3", {nums({1, 0, 5}), Value(), num(kPi / 2)}, "{6.12323399573677e-17, 1, 5}"},
        {"ROTATEVEC3", {nums({1, 0, 5}), str("xx"), num(kPi / 2)}, "{6.12323399573677e-17, 1, 5}"},
        {"ROTATEVEC3", {nums({1, 2, 3})}, "{1, 2, 3}"},
    };
    for (const ArrayCase& c : cases) {
        auto result = run(c.name, c.args);
        // The text of the failure carries the name, since rows are not traced here, and the ASSERT
        // ends the whole test before value() is read from a failed result.
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message();
        EXPECT_EQ(result.value().string(), c.text) << c.name;
    }

    // The arguments stay as they were; the result is a new array.
    const Value a = nums({1, 2});
    const Value b = nums({3, 4});
    auto sum = run("VECADD", {a, b});
    ASSERT_TRUE(sum.ok());
    // A separate identity would not reveal a write into the operands, so their texts are checked
    // as well.
    EXPECT_FALSE(sum.value().sameIdentity(a));
    EXPECT_EQ(a.string(), "{1, 2}");
    EXPECT_EQ(b.string(), "{3, 4}");
}

// Odd values in every position: each built-in answers or raises a language
// error, and none faults, loops or allocates without bound (the sanitizer
// builds run this too).
TEST(MathBuiltins, NoFaultOnOddArguments) {
    // These 17 values fill three positions, giving 4913 triples for each of the 40 names below,
    // 196520 calls in total. Surplus arguments are passed too, even to functions of one number.
    const std::vector<Value> odd = {
        Value(), Value::absent(), num(kNaN), num(kInf), num(-kInf), num(-9.3e18), num(1e300), num(-0.0), num(3),
        str("abc"), str("-12"), Value::logical(true),
        nums({kNaN, kInf, -kInf}), nums({1, 2, 3}), nums({0, 0}), arr({str("2"), Value(), arr({}), Value::absent()}),
        runtime::newDate(runtime::Date::fromCivilUTC(2024, 1, 31)),
    };
    auto vm = emptyVM();
    for (const auto& [name, registered] : nativeTable().functions()) {
        NativeFn fn = nativeTable().find(name)->fn;
        // Static, so the list is built once and not again for each entry of the table.
        static const std::vector<std::string> mine = {
            "CEILING", "EXP", "LOG", "LOG10", "MOD", "SQRT", "ACOS", "ASIN", "ATAN", "ATN2", "COS", "SIN", "TAN",
            "ATAN2", "POW", "CEIL", "SIGN", "SINH", "COSH", "TANH", "GCD", "LCM", "FACT", "MEAN", "VARIANCE",
            "STDDEV", "MEDIAN", "LINREG", "INTERP", "VECDOT", "VECCROSS", "VECNORM", "VECNORMALIZE", "VECDIST",
            "VECANGLE", "VECADD", "VECSUB", "VECSCALE", "ROTATEVEC2", "ROTATEVEC3"};
        // The table also holds built-ins of other groups, such as those that start jobs, which
        // must not run on arbitrary arguments here. A listed name absent from the table would go
        // unnoticed in this loop; EveryNameIsRegistered covers that.
        if (std::find(mine.begin(), mine.end(), name) == mine.end()) continue;
        for (const Value& a : odd)
            for (const Value& b : odd)
                for (const Value& c : odd) {
                    const std::vector<Value> args = {a, b, c};
                    // The function is called directly, without invokeNative, so it meets the odd
                    // arguments itself. A successful result is not examined; the point is that the
                    // call returns.
                    auto result = fn(*vm, args);
                    if (!result.ok()) {
                        EXPECT_TRUE(isLanguageError(result.error())) << name;
                    }
                }
    }
}

TEST(MathBuiltins, FailuresAreCatchableErrors) {
    // Several rows depend on the order of checks. MEAN(5) reads a non-array as empty and reports
    // that. VECANGLE of two empty arrays passes the size comparison and then fails on zero length.
    // LINREG with x = {1, 1} has enough points, but no spread in x to divide by.
    struct ErrorCase {
        const char* name;
        std::vector<Value> args;
        const char* description;
    } cases[] = {
        {"FACT", {num(-1)}, "Fact: n negativo"},
        {"MEAN", {nums({})}, "Mean: array vazio"},
        {"MEAN", {num(5)}, "Mean: array vazio"},
        {"VARIANCE", {nums({1})}, "Variance: precisa de >=2 elementos"},
        {"STDDEV", {nums({1})}, "StdDev: precisa de >=2 elementos"},
        {"MEDIAN", {}, "Median: array vazio"},
        {"LINREG", {nums({1, 2}), nums({1, 2, 3})}, "LinReg: arrays de tamanhos incompatíveis ou <2"},
        {"LINREG", {nums({1}), nums({1})}, "LinReg: arrays de tamanhos incompatíveis ou <2"},
        {"LINREG", {nums({1, 1}), nums({2, 3})}, "LinReg: x degenerado"},
        {"INTERP", {nums({1}), nums({1}), num(1)}, "Interp: arrays incompatíveis ou <2"},
        {"INTERP", {nums({1, 2}), nums({1, 2, 3}), num(1)}, "Interp: arrays incompatíveis ou <2"},
        {"VECDOT", {nums({1, 2}), nums({1, 2, 3})}, "VecDot: dimensões diferentes"},
        {"VECCROSS", {nums({1, 0}), nums({0, 1})}, "VecCross: requer vetores 3D"},
        {"VECCROSS", {nums({1, 0, 0}), nums({0, 1, 0, 0})}, "VecCross: requer vetores 3D"},
        {"VECNORMALIZE", {nums({0, 0})}, "VecNormalize: vetor nulo"},
        {"VECNORMALIZE", {nums({})}, "VecNormalize: vetor nulo"},
        {"VECDIST", {nums({1}), nums({})}, "VecDist: dimensões diferentes"},
        {"VECANGLE", {nums({1}), nums({1, 2})}, "VecAngle: dimensões diferentes"},
        {"VECANGLE", {nums({0, 0}), nums({1, 0})}, "VecAngle: vetor nulo"},
        {"VECANGLE", {nums({}), nums({})}, "VecAngle: vetor nulo"},
        {"VECADD", {nums({1}), nums({1, 2})}, "VecAdd: dimensões diferentes"},
        {"VECSUB", {nums({1}), num(1)}, "VecSub: dimensões diferentes"},
        {"ROTATEVEC2", {nums({1, 2, 3}), num(1)}, "RotateVec2: requer vetor 2D"},
        {"ROTATEVEC3", {nums({1, 2}), str("x"), num(1)}, "RotateVec3: requer vetor 3D"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(c.name, c.args);
        ASSERT_FALSE(result.ok());
        // A null pointer here means that the failure is not a language error, so it is ruled out
        // before the value behind it is read. Pointer and reference are used just while result is
        // alive.
        const Value* error = languageErrorValue(result.error());
        ASSERT_NE(error, nullptr);
        ASSERT_TRUE(error->isError());
        const runtime::ErrorData& data = error->asError();
        // The description is compared in full, accents included, so rewording a message in the
        // library breaks its row here. The remaining fields are the same for each row.
        EXPECT_EQ(data.description, c.description);
        EXPECT_EQ(data.severity, "ERROR");
        EXPECT_EQ(data.className, "ErrorClass");
        EXPECT_EQ(data.genCode, 0);
        EXPECT_EQ(data.stack, "");
    }
}

}  // namespace
}  // namespace morlac::vm
