// Elementary functions of one or two real arguments: ceiling, exponential
// and logarithms, floating-point remainder, square root and trigonometry.
//
// Arguments are numeric views (a missing one is 0) and results IEEE doubles:
// outside a function's domain the answer is NaN or an infinity, never an error.
#include <cmath>

#include "lib/math_common.h"
#include "vm/intrinsics.h"
#include "vm/native.h"
#include "lib/families.h"

namespace morlac::lib {

namespace {

using runtime::Value;

constexpr double kHalfPi = 1.5707963267948966;
// 1 / ln 10 as the platform writes it.
constexpr double kInverseLn10 = 0.4342944819032518;

double x0(Args args) { return runtime::toFloat(getArg(args, 0)); }

// One handler per function of one argument.
template <double (*F)(double)>
Answer unary(VM&, Args args) {
    return runtime::newNumber(F(x0(args)));
}

double exponential(double x) { return std::exp(x); }
double naturalLog(double x) { return std::log(x); }
// NOTE: ln x times 1/ln 10, not log10: a power of ten may come out one unit
// in the last place off the exact integer.
double decimalLog(double x) { return std::log(x) * kInverseLn10; }
// NOTE: pi/2 minus the arc sine, not acos: the two can differ in the last
// bit, and programs compare against this form.
double arcCosine(double x) { return kHalfPi - std::asin(x); }
double arcSine(double x) { return std::asin(x); }
double arcTangent(double x) { return std::atan(x); }
double cosine(double x) { return std::cos(x); }
double sine(double x) { return std::sin(x); }
double tangent(double x) { return std::tan(x); }

// The remainder x - n*y with n = x/y truncated toward zero: the sign of x, a
// magnitude below |y|. NOTE: a zero divisor gives 0, not an error, unlike
// the % operator.
Answer modulo(VM&, Args args) {
    const double x = x0(args);
    const double y = runtime::toFloat(getArg(args, 1));
    if (y == 0) return runtime::newNumber(0);
    return runtime::newNumber(std::fmod(x, y));
}

}  // namespace

constexpr NativeEntry kMathEntries[] = {
    {"CEILING", math::ceiling},
    {"EXP", unary<exponential>},
    {"LOG", unary<naturalLog>},
    {"LOG10", unary<decimalLog>},
    {"MOD", modulo},
    {"SQRT", unary<vm::squareRootOf>},
    {"ACOS", unary<arcCosine>},
    {"ASIN", unary<arcSine>},
    {"ATAN", unary<arcTangent>},
    {"ATN2", math::arcTangent2},
    {"COS", unary<cosine>},
    {"SIN", unary<sine>},
    {"TAN", unary<tangent>},
};

constinit const NativeFamily kMathFamily{"lib/math.cpp", kMathEntries};

}  // namespace morlac::lib
