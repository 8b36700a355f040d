// Vector geometry over arrays of numbers of any dimension: dot and cross
// product, length, unit vector, distance, angle, element-wise sum and
// difference, scaling, and rotation of 2-D and 3-D vectors.
//
// Vectors are read with vecFromArg (a non-array is the empty vector) and
// results are new arrays; the argument arrays never change. Angles are
// radians. Failures are catchable language errors.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "lib/math_common.h"
#include "vm/native.h"
#include "lib/families.h"

namespace morlac::lib {

namespace {

using math::NumberList;
using math::vecFromArg;
using runtime::Value;

constexpr double kHalfPi = 1.5707963267948966;

NumberList vectorArg(Args args, size_t i) { return vecFromArg(getArg(args, i)); }

Value numberArray(std::initializer_list<double> xs) {
    std::vector<Value> elements;
    elements.reserve(xs.size());
    for (double x : xs) elements.push_back(runtime::newNumber(x));
    return runtime::newArray(std::move(elements));
}

double sumOfSquares(const NumberList& a) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double x = a[i];
        sum += x * x;
    }
    return sum;
}

std::string dimensionError(std::string_view name) { return std::string(name) + ": dimensões diferentes"; }

Answer vecDot(VM&, Args args) {
    const NumberList a = vectorArg(args, 0);
    const NumberList b = vectorArg(args, 1);
    if (a.size() != b.size()) return raiseError(dimensionError("VecDot"));
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return runtime::newNumber(sum);
}

Answer vecCross(VM&, Args args) {
    const NumberList a = vectorArg(args, 0);
    const NumberList b = vectorArg(args, 1);
    if (a.size() != 3 || b.size() != 3) return raiseError("VecCross: requer vetores 3D");
    const double a1 = a[0], a2 = a[1], a3 = a[2];
    const double b1 = b[0], b2 = b[1], b3 = b[2];
    return numberArray({a2 * b3 - a3 * b2, a3 * b1 - a1 * b3, a1 * b2 - a2 * b1});
}

Answer vecNorm(VM&, Args args) { return runtime::newNumber(std::sqrt(sumOfSquares(vectorArg(args, 0)))); }

Answer vecNormalize(VM&, Args args) {
    const NumberList a = vectorArg(args, 0);
    const double length = std::sqrt(sumOfSquares(a));
    if (length == 0) return raiseError("VecNormalize: vetor nulo");
    std::vector<Value> elements;
    elements.reserve(a.size());
    for (size_t i = 0; i < a.size(); ++i) elements.push_back(runtime::newNumber(a[i] / length));
    return runtime::newArray(std::move(elements));
}

Answer vecDist(VM&, Args args) {
    const NumberList a = vectorArg(args, 0);
    const NumberList b = vectorArg(args, 1);
    if (a.size() != b.size()) return raiseError(dimensionError("VecDist"));
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return runtime::newNumber(std::sqrt(sum));
}

// The cosine is clamped to [-1, 1], so rounding past either end gives 0 or
// pi rather than NaN.
Answer vecAngle(VM&, Args args) {
    const NumberList a = vectorArg(args, 0);
    const NumberList b = vectorArg(args, 1);
    if (a.size() != b.size()) return raiseError(dimensionError("VecAngle"));
    double aa = 0, bb = 0, ab = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double x = a[i];
        const double y = b[i];
        aa += x * x;
        bb += y * y;
        ab += x * y;
    }
    const double m = std::sqrt(aa) * std::sqrt(bb);
    // Only an exact zero fails; a NaN goes on.
    if (m == 0) return raiseError("VecAngle: vetor nulo");
    const double c = std::clamp(ab / m, -1.0, 1.0);
    // NOTE: pi/2 minus the arc sine, as ACOS computes it.
    return runtime::newNumber(kHalfPi - std::asin(c));
}

// The element-wise routine behind VECADD and VECSUB; `name` begins the
// error text.
template <typename Op>
Answer vecBin(Args args, Op op, std::string_view name) {
    const NumberList a = vectorArg(args, 0);
    const NumberList b = vectorArg(args, 1);
    if (a.size() != b.size()) return raiseError(dimensionError(name));
    std::vector<Value> elements;
    elements.reserve(a.size());
    for (size_t i = 0; i < a.size(); ++i) elements.push_back(runtime::newNumber(op(a[i], b[i])));
    return runtime::newArray(std::move(elements));
}

Answer vecAdd(VM&, Args args) {
    return vecBin(args, [](double x, double y) { return x + y; }, "VecAdd");
}

Answer vecSub(VM&, Args args) {
    return vecBin(args, [](double x, double y) { return x - y; }, "VecSub");
}

Answer vecScale(VM&, Args args) {
    const NumberList a = vectorArg(args, 0);
    const double k = runtime::toFloat(getArg(args, 1));
    std::vector<Value> elements;
    elements.reserve(a.size());
    for (size_t i = 0; i < a.size(); ++i) elements.push_back(runtime::newNumber(a[i] * k));
    return runtime::newArray(std::move(elements));
}

// Counter-clockwise by the angle.
Answer rotateVec2(VM&, Args args) {
    const NumberList v = vectorArg(args, 0);
    if (v.size() != 2) return raiseError("RotateVec2: requer vetor 2D");
    const double theta = runtime::toFloat(getArg(args, 1));
    const double c = std::cos(theta), s = std::sin(theta);
    const double x = v[0], y = v[1];
    return numberArray({x * c - y * s, x * s + y * c});
}

// About the axis named by the second argument, counter-clockwise seen from
// the axis's positive end. Only a one-character "x"/"X" or "y"/"Y" picks
// those axes; every other text (the default "z" of a one-argument call, the
// empty text, "Nil", a longer text) means z.
Answer rotateVec3(VM&, Args args) {
    const NumberList v = vectorArg(args, 0);
    if (v.size() != 3) return raiseError("RotateVec3: requer vetor 3D");
    char axis = 'z';
    if (args.size() >= 2) {
        const Value& named = args[1];
        if (named.isString()) {
            if (named.stringView().size() == 1) axis = named.stringView()[0];
        } else if (!named.isArray()) {  // an array's text is never one character
            const std::string text = named.string();
            if (text.size() == 1) axis = text[0];
        }
    }
    const double theta = runtime::toFloat(getArg(args, 2));
    const double c = std::cos(theta), s = std::sin(theta);
    const double x = v[0], y = v[1], z = v[2];
    switch (axis) {
        case 'x':
        case 'X': return numberArray({x, y * c - z * s, z * c + y * s});
        case 'y':
        case 'Y': return numberArray({z * s + x * c, y, z * c - x * s});
        default: return numberArray({x * c - y * s, y * c + x * s, z});
    }
}

}  // namespace

constexpr NativeEntry kGeometryEntries[] = {
    {"VECDOT", vecDot},
    {"VECCROSS", vecCross},
    {"VECNORM", vecNorm},
    {"VECNORMALIZE", vecNormalize},
    {"VECDIST", vecDist},
    {"VECANGLE", vecAngle},
    {"VECADD", vecAdd},
    {"VECSUB", vecSub},
    {"VECSCALE", vecScale},
    {"ROTATEVEC2", rotateVec2},
    {"ROTATEVEC3", rotateVec3},
};

constinit const NativeFamily kGeometryFamily{"lib/geometry.cpp", kGeometryEntries};

}  // namespace morlac::lib
