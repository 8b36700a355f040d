// The everyday numeric built-ins: absolute value, integer part, rounding,
// floor, the largest and smallest of a list, powers, pi and angles,
// pseudo-random numbers and the 32-bit bitwise folds. Every argument is read
// through its numeric view; none of these built-ins fails.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>

#include "lib/math_common.h"
#include "runtime/number_text.h"
#include "vm/intrinsics.h"
#include "vm/native.h"
#include "lib/families.h"

namespace morlac::lib {
namespace {

using runtime::Value;

constexpr double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------
// The process-wide pseudo-random generator
// ---------------------------------------------------------------------------

// SplitMix64 over one atomic counter: each draw claims its own step of the
// sequence, so any number of tasks draw at once without a lock. Seeded
// unpredictably when first used; nothing reseeds it.
class RandomSource {
public:
    RandomSource() {
        std::random_device device;
        const uint64_t entropy = (uint64_t{device()} << 32) ^ device();
        const auto clock = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        state_.store(entropy ^ (clock * 0x9E3779B97F4A7C15ULL), std::memory_order_relaxed);
    }

    uint64_t next() {
        uint64_t z = state_.fetch_add(0x9E3779B97F4A7C15ULL, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Uniform over 0 .. bound - 1 (bound > 0), without modulo bias.
    uint64_t below(uint64_t bound) {
        for (;;) {
            const unsigned __int128 product = static_cast<unsigned __int128>(next()) * bound;
            const auto low = static_cast<uint64_t>(product);
            if (low >= bound || low >= (-bound) % bound) return static_cast<uint64_t>(product >> 64);
        }
    }

private:
    std::atomic<uint64_t> state_{0};
};

RandomSource& randomSource() {
    static RandomSource source;
    return source;
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

Answer absValue(VM&, Args args) { return Value::number(std::fabs(numArg(args, 0))); }

// Truncation in double precision: a magnitude beyond any integer type keeps
// its value and its sign.
Answer intPart(VM&, Args args) { return Value::number(vm::wholePartOf(numArg(args, 0))); }

Answer floorValue(VM&, Args args) { return Value::number(std::floor(numArg(args, 0))); }

// ROUND(n, nDecimals) and NOROUND: the number's decimal digits cut at
// nDecimals places (tens, hundreds... when negative), rounded with ties away
// from zero or truncated, on the digits the number prints as, so
// Round(1.005, 2) is 1.01 as Str(1.005, 4, 2) shows it.
template <double (*Cut)(double, int64_t)>
Answer decimalCut(VM&, Args args) {
    return Value::number(Cut(numArg(args, 0), runtime::saturateInt64(numArg(args, 1))));
}

// The argument itself with the best numeric view; ties and NaN keep the
// earlier one. Two dates compare as dates: MAX answers the later, MIN the
// earlier (the empty date before every other).
template <bool Larger>
Answer pick(VM&, Args args) {
    if (args.empty()) return Value();
    size_t best = 0;
    double bestView = runtime::toFloat(args[0]);
    for (size_t i = 1; i < args.size(); ++i) {
        const Value& candidate = args[i].deref();
        const Value& held = args[best].deref();
        const double view = runtime::toFloat(candidate);
        bool better = Larger ? view > bestView : view < bestView;
        if (candidate.isDate() && held.isDate()) {
            const int64_t a = candidate.asDate().micros, b = held.asDate().micros;
            better = Larger ? a > b : a < b;
        }
        if (better) {
            best = i;
            bestView = view;
        }
    }
    return args[best];
}

Answer random(VM&, Args args) {
    int64_t n = runtime::saturateInt64(numArg(args, 0));
    if (n <= 0) n = 100;
    return Value::number(static_cast<double>(randomSource().below(static_cast<uint64_t>(n)) + 1));
}

Answer randomize(VM&, Args args) {
    const int64_t lo = runtime::saturateInt64(numArg(args, 0));
    const int64_t hi = runtime::saturateInt64(numArg(args, 1));
    // The difference can exceed int64 when the ends have opposite signs.
    __int128 d = static_cast<__int128>(hi) - lo;
    if (d > 32767) d = 32767;
    if (d <= 0) return Value::number(static_cast<double>(lo));
    return Value::number(static_cast<double>(lo + static_cast<int64_t>(randomSource().below(static_cast<uint64_t>(d)))));
}

Answer pi(VM&, Args) { return Value::number(kPi); }
Answer deg2Rad(VM&, Args args) { return Value::number(numArg(args, 0) * kPi / 180.0); }
Answer rad2Deg(VM&, Args args) { return Value::number(numArg(args, 0) * 180.0 / kPi); }

// NOTE: NAND, NOR and NXOR are the plain AND, OR and exclusive OR of the
// arguments as 32-bit integers; none negates. A view beyond the 32-bit
// range clamps to its end (no value changes sign), NaN counts as 0.
template <typename Fold>
Answer bitFold(Args args, Fold fold) {
    if (args.empty()) return Value::number(0);
    int32_t acc = runtime::saturateInt32(runtime::toFloat(args[0]));
    for (size_t i = 1; i < args.size(); ++i) acc = fold(acc, runtime::saturateInt32(runtime::toFloat(args[i])));
    return Value::number(acc);
}

Answer bitAnd(VM&, Args args) { return bitFold(args, [](int32_t a, int32_t b) { return a & b; }); }
Answer bitOr(VM&, Args args) { return bitFold(args, [](int32_t a, int32_t b) { return a | b; }); }
Answer bitXor(VM&, Args args) { return bitFold(args, [](int32_t a, int32_t b) { return a ^ b; }); }

}  // namespace

constexpr NativeEntry kNumberEntries[] = {
    {"ABS", absValue},
    {"INT", intPart},
    {"ROUND", decimalCut<runtime::roundNumber>},
    {"NOROUND", decimalCut<runtime::truncateNumber>},
    {"FLOOR", floorValue},
    {"MAX", pick<true>},
    {"MIN", pick<false>},
    {"RANDOM", random},
    {"POWER", math::power},
    {"PI", pi},
    {"DEG2RAD", deg2Rad},
    {"RAD2DEG", rad2Deg},
    {"NAND", bitAnd},
    {"NOR", bitOr},
    {"NXOR", bitXor},
    {"RANDOMIZE", randomize},
};

constinit const NativeFamily kNumberFamily{"lib/numbers.cpp", kNumberEntries};

}  // namespace morlac::lib
