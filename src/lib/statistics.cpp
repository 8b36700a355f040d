// Power, sign and hyperbolic functions; greatest common divisor, least
// common multiple and factorial; mean, sample variance and deviation,
// median, least-squares line and piecewise-linear interpolation over arrays.
//
// Array arguments are read as number lists (vecFromArg); anything else reads
// as the empty list. Failures are catchable language errors.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "lib/math_common.h"
#include "vm/native.h"
#include "lib/families.h"

namespace morlac::lib {

namespace {

using math::NumberList;
using math::vecFromArg;
using runtime::Value;

double numberArg(Args args, size_t i) { return runtime::toFloat(getArg(args, i)); }

// |truncated numeric view|; NaN reads 0, values beyond the int64 range clamp
// to it first.
uint64_t magnitudeArg(Args args, size_t i) {
    const int64_t n = runtime::saturateInt64(numberArg(args, i));
    return n < 0 ? 0 - uint64_t(n) : uint64_t(n);
}

uint64_t gcdOf(uint64_t a, uint64_t b) {
    while (b != 0) {
        const uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

template <double (*F)(double)>
Answer unary(VM&, Args args) {
    return runtime::newNumber(F(numberArg(args, 0)));
}

double hyperbolicSine(double x) { return std::sinh(x); }
double hyperbolicCosine(double x) { return std::cosh(x); }
double hyperbolicTangent(double x) { return std::tanh(x); }

// 1, -1, or 0 for 0, -0 and NaN.
Answer sign(VM&, Args args) {
    const double x = numberArg(args, 0);
    return runtime::newNumber(x > 0 ? 1 : x < 0 ? -1 : 0);
}

Answer gcd(VM&, Args args) { return runtime::newNumber(double(gcdOf(magnitudeArg(args, 0), magnitudeArg(args, 1)))); }

// (a / gcd) * b: divided first so the product stays small. A multiple past
// the 64-bit range is given as the nearest double rather than wrapping.
Answer lcm(VM&, Args args) {
    const uint64_t a = magnitudeArg(args, 0);
    if (a == 0) return runtime::newNumber(0);
    const uint64_t b = magnitudeArg(args, 1);
    if (b == 0) return runtime::newNumber(0);
    const uint64_t quotient = a / gcdOf(a, b);
    uint64_t product;
    if (__builtin_mul_overflow(quotient, b, &product)) return runtime::newNumber(double(quotient) * double(b));
    return runtime::newNumber(double(product));
}

// Every n from 171 on overflows a double, so the loop stops there and a huge
// n costs nothing.
Answer factorial(VM&, Args args) {
    const int64_t n = runtime::saturateInt64(numberArg(args, 0));
    if (n < 0) return raiseError("Fact: n negativo");
    if (n >= 171) return runtime::newNumber(std::numeric_limits<double>::infinity());
    double product = 1;
    for (int64_t k = 2; k <= n; ++k) product *= double(k);
    return runtime::newNumber(product);
}

double sumOf(const NumberList& values) {
    double sum = 0;
    for (size_t i = 0; i < values.size(); ++i) sum += values[i];
    return sum;
}

// Sum of squared deviations from the mean, in two passes over the list.
double squaredDeviations(const NumberList& values) {
    const double mean = sumOf(values) / double(values.size());
    double sum = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const double d = values[i] - mean;
        sum += d * d;
    }
    return sum;
}

Answer mean(VM&, Args args) {
    const NumberList values = vecFromArg(getArg(args, 0));
    if (values.empty()) return raiseError("Mean: array vazio");
    return runtime::newNumber(sumOf(values) / double(values.size()));
}

// Sample variance: divisor n - 1.
Answer variance(VM&, Args args) {
    const NumberList values = vecFromArg(getArg(args, 0));
    if (values.size() < 2) return raiseError("Variance: precisa de >=2 elementos");
    return runtime::newNumber(squaredDeviations(values) / double(values.size() - 1));
}

Answer stdDev(VM&, Args args) {
    const NumberList values = vecFromArg(getArg(args, 0));
    if (values.size() < 2) return raiseError("StdDev: precisa de >=2 elementos");
    return runtime::newNumber(std::sqrt(squaredDeviations(values) / double(values.size() - 1)));
}

// Ascending, NaN before every number (a strict weak order, unlike <).
bool nanFirstLess(double a, double b) {
    if (std::isnan(a)) return !std::isnan(b);
    return a < b;
}

// The middle of a sorted copy; selection instead of a full sort. The
// argument array keeps its order.
Answer median(VM&, Args args) {
    const NumberList values = vecFromArg(getArg(args, 0));
    if (values.empty()) return raiseError("Median: array vazio");
    std::vector<double> sorted(values.size());
    for (size_t i = 0; i < values.size(); ++i) sorted[i] = values[i];
    const size_t mid = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(mid), sorted.end(), nanFirstLess);
    if (sorted.size() % 2 == 1) return runtime::newNumber(sorted[mid]);
    // After the selection the elements below mid are the lower half; the
    // largest of them is the one sorting would put at mid - 1.
    const double lower = *std::max_element(sorted.begin(), sorted.begin() + ptrdiff_t(mid), nanFirstLess);
    return runtime::newNumber((lower + sorted[mid]) * 0.5);
}

// {intercept, slope} of the least-squares line y = intercept + slope * x.
Answer linReg(VM&, Args args) {
    const NumberList xs = vecFromArg(getArg(args, 0));
    const NumberList ys = vecFromArg(getArg(args, 1));
    const size_t n = xs.size();
    if (n != ys.size() || n < 2) return raiseError("LinReg: arrays de tamanhos incompatíveis ou <2");
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = xs[i];
        const double y = ys[i];
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double count = double(n);
    const double d = sxx * count - sx * sx;
    // Only an exact zero (all x equal) fails; a NaN goes on.
    if (d == 0) return raiseError("LinReg: x degenerado");
    const double slope = (sxy * count - sx * sy) / d;
    const double intercept = (sy - sx * slope) / count;
    return runtime::newArray({runtime::newNumber(intercept), runtime::newNumber(slope)});
}

// The polyline through (aX[i], aY[i]) at x. The x values are taken in the
// order given, not sorted: the first segment that holds x answers. Outside
// the ends the end values hold; x = NaN, or a list with NaN that no segment
// matches, gives the last y.
Answer interp(VM&, Args args) {
    const NumberList xs = vecFromArg(getArg(args, 0));
    const NumberList ys = vecFromArg(getArg(args, 1));
    const size_t n = xs.size();
    if (n != ys.size() || n < 2) return raiseError("Interp: arrays incompatíveis ou <2");
    const double x = numberArg(args, 2);
    if (x <= xs[0]) return runtime::newNumber(ys[0]);
    if (x >= xs[n - 1]) return runtime::newNumber(ys[n - 1]);
    for (size_t i = 0; i + 1 < n; ++i) {
        const double x1 = xs[i];
        const double x2 = xs[i + 1];
        if (x1 <= x && x <= x2) {
            const double y1 = ys[i];
            const double t = (x - x1) / (x2 - x1);
            return runtime::newNumber(y1 + t * (ys[i + 1] - y1));
        }
    }
    return runtime::newNumber(ys[n - 1]);
}

}  // namespace

constexpr NativeEntry kStatisticsEntries[] = {
    {"ATAN2", math::arcTangent2},
    {"POW", math::power},
    {"CEIL", math::ceiling},
    {"SIGN", sign},
    {"SINH", unary<hyperbolicSine>},
    {"COSH", unary<hyperbolicCosine>},
    {"TANH", unary<hyperbolicTangent>},
    {"GCD", gcd},
    {"LCM", lcm},
    {"FACT", factorial},
    {"MEAN", mean},
    {"VARIANCE", variance},
    {"STDDEV", stdDev},
    {"MEDIAN", median},
    {"LINREG", linReg},
    {"INTERP", interp},
};

constinit const NativeFamily kStatisticsFamily{"lib/statistics.cpp", kStatisticsEntries};

}  // namespace morlac::lib
