// Fixed-point decimals: the DEC_ built-ins.
//
// A decimal is an object of class "DECIMAL" whose native state holds the
// number, its precision (significant digits it is declared with, 1 to 63)
// and its scale (digits after the point, 0 to precision - 1). Every built-in
// makes a new decimal; none changes an operand, so decimals can be handed
// between VMs freely.
//
// The number is kept as an exact integer count of units of 10^-scale: every
// decimal's value times 10^scale is a whole number, so nothing is lost, and
// the arithmetic is exact integer arithmetic (GMP). Only a power with a
// non-integral exponent passes through double precision.
#include <gmp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "lib/decimal_value.h"
#include "runtime/containers.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "vm/native.h"
#include "lib/families.h"

namespace morlac::lib {

using runtime::Value;

namespace {


static_assert(sizeof(unsigned long) == 8, "the nearest-double conversion reads 56-bit quotients as unsigned long");

constexpr int64_t kMaxPrecision = 63;
// Largest number of digits of a decimal's units (its value times 10^scale).
// Products and powers are refused beyond it rather than left to exhaust
// memory.
constexpr size_t kMaxDigits = 100'000;
constexpr const char* kMaxDigitsText = "100000";
// Largest integer a fraction text ("p/q") may spell, in digits.
constexpr size_t kMaxFractionDigits = 1'000'000;
// Largest exact power worked out, in bits of numerator plus denominator.
constexpr double kMaxPowerBits = double(1 << 21);

enum RoundMode : int64_t {
    kHalfAwayFromZero = 0,
    kHalfTowardZero = 1,
    kTruncate = 2,
};

// An mpz_t that frees itself.
class Big {
public:
    Big() { mpz_init(z_); }
    ~Big() { mpz_clear(z_); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    operator mpz_ptr() { return z_; }
    operator mpz_srcptr() const { return z_; }
    // For GMP's macros (mpz_sgn, mpz_odd_p), which read fields through ->.
    mpz_ptr operator->() { return z_; }
    mpz_srcptr operator->() const { return z_; }

private:
    mpz_t z_;
};

// 10^0 .. 10^(kCachedPowers - 1), made once and only read afterwards.
constexpr unsigned kCachedPowers = 192;
struct PowersOfTen {
    PowersOfTen() {
        for (unsigned k = 0; k < kCachedPowers; ++k) mpz_init(powers[k]);
        mpz_set_ui(powers[0], 1);
        for (unsigned k = 1; k < kCachedPowers; ++k) mpz_mul_ui(powers[k], powers[k - 1], 10);
        mpz_init(limit);
        mpz_ui_pow_ui(limit, 10, kMaxDigits);
    }
    ~PowersOfTen() {
        for (unsigned k = 0; k < kCachedPowers; ++k) mpz_clear(powers[k]);
        mpz_clear(limit);
    }
    mpz_t powers[kCachedPowers];
    mpz_t limit;  // 10^kMaxDigits
};

const PowersOfTen& tens() {
    static const PowersOfTen table;
    return table;
}

void setPowerOfTen(mpz_ptr out, uint64_t k) {
    if (k < kCachedPowers) mpz_set(out, tens().powers[k]);
    else mpz_ui_pow_ui(out, 10, k);
}

// out = in * 10^k; out may be in.
void mulPowerOfTen(mpz_ptr out, mpz_srcptr in, uint64_t k) {
    if (k < kCachedPowers) {
        mpz_mul(out, in, tens().powers[k]);
        return;
    }
    Big power;
    mpz_ui_pow_ui(power, 10, k);
    mpz_mul(out, in, power);
}

// q = num / den rounded to a whole number by mode (den > 0; q must be
// neither num nor den). Half away from zero steps away when twice the
// remainder reaches den, half toward zero only when it passes den; a step
// away from a zero quotient follows the sign of num.
void roundQuotient(mpz_ptr q, mpz_srcptr num, mpz_srcptr den, int64_t mode) {
    Big r;
    mpz_tdiv_qr(q, r, num, den);
    if (mpz_sgn(r) == 0 || mode == kTruncate) return;
    mpz_abs(r, r);
    mpz_mul_2exp(r, r, 1);
    int c = mpz_cmp(r, den);
    if (mode == kHalfTowardZero ? c <= 0 : c < 0) return;
    if (mpz_sgn(num) < 0) mpz_sub_ui(q, q, 1);
    else mpz_add_ui(q, q, 1);
}

// out = units counted at scale `from`, re-counted at scale `to`: exact when
// the scale grows, rounded by mode when it shrinks. out must not be units.
void rescaleUnits(mpz_ptr out, mpz_srcptr units, int64_t from, int64_t to, int64_t mode) {
    if (to >= from) {
        mulPowerOfTen(out, units, static_cast<uint64_t>(to - from));
        return;
    }
    Big divisor;
    setPowerOfTen(divisor, static_cast<uint64_t>(from - to));
    roundQuotient(out, units, divisor, mode);
}

// The double nearest to num / den (den > 0), ties to even, with gradual
// underflow and overflow to an infinity.
double nearestDouble(mpz_srcptr num, mpz_srcptr den) {
    int sign = mpz_sgn(num);
    if (sign == 0) return 0.0;
    long magnitude = static_cast<long>(mpz_sizeinbase(num, 2)) - static_cast<long>(mpz_sizeinbase(den, 2));
    if (magnitude > 1030) return sign * std::numeric_limits<double>::infinity();
    if (magnitude < -1080) return sign * 0.0;
    // q = floor(|num| * 2^shift / den) has 55 or 56 bits: two beyond a
    // double's significand, with the rest of the quotient in `sticky`.
    long shift = 55 - magnitude;
    Big a, q, r;
    mpz_abs(a, num);
    if (shift >= 0) {
        mpz_mul_2exp(a, a, static_cast<mp_bitcnt_t>(shift));
        mpz_tdiv_qr(q, r, a, den);
    } else {
        Big d;
        mpz_mul_2exp(d, den, static_cast<mp_bitcnt_t>(-shift));
        mpz_tdiv_qr(q, r, a, d);
    }
    bool sticky = mpz_sgn(r) != 0;
    uint64_t bits = mpz_get_ui(q);
    int width = 64 - std::countl_zero(bits);
    long exponent = width - 1 - shift;  // the value lies in [2^exponent, 2^(exponent+1))
    if (exponent > 1023) return sign * std::numeric_limits<double>::infinity();
    long keep = exponent >= -1022 ? 53 : exponent + 1075;  // fewer bits below the normal range
    if (keep < 0) return sign * 0.0;
    int drop = width - static_cast<int>(keep);
    uint64_t kept = bits >> drop;
    uint64_t rest = bits & ((uint64_t(1) << drop) - 1);
    uint64_t half = uint64_t(1) << (drop - 1);
    if (rest > half || (rest == half && (sticky || (kept & 1)))) ++kept;
    double v = std::ldexp(static_cast<double>(kept), static_cast<int>(exponent - keep + 1));
    return sign < 0 ? -v : v;
}

// ---------------------------------------------------------------------------
// The decimal state
// ---------------------------------------------------------------------------

struct DecState final : runtime::NativeState {
    DecState(int64_t p, int64_t s) : precision(p), scale(s) { mpz_init(units); }
    ~DecState() override { mpz_clear(units); }
    DecState(const DecState&) = delete;
    DecState& operator=(const DecState&) = delete;

    // The digits, with exactly `scale` of them after the point ("-0.05",
    // "100.00", "7"). Matches the value model's text hook of native states.
    bool appendText(std::string& out) const {
        std::string digits(mpz_sizeinbase(units, 10) + 2, '\0');
        mpz_get_str(digits.data(), 10, units);
        digits.resize(std::strlen(digits.c_str()));
        std::string_view body(digits);
        if (!body.empty() && body.front() == '-') {
            out += '-';
            body.remove_prefix(1);
        }
        if (scale == 0) {
            out += body;
            return true;
        }
        size_t fraction = static_cast<size_t>(scale);
        if (body.size() > fraction) {
            out += body.substr(0, body.size() - fraction);
            out += '.';
            out += body.substr(body.size() - fraction);
        } else {
            out += "0.";
            out.append(fraction - body.size(), '0');
            out += body;
        }
        return true;
    }

    mpz_t units;  // value * 10^scale
    int64_t precision;
    int64_t scale;
};

const DecState* asDecimal(const Value& v) {
    if (!v.isObject()) return nullptr;
    return dynamic_cast<const DecState*>(v.asObject().native.get());
}

int64_t clampPrecision(int64_t p) { return std::clamp<int64_t>(p, 1, kMaxPrecision); }
int64_t clampScale(int64_t s, int64_t precision) { return std::clamp<int64_t>(s, 0, precision - 1); }

support::Error failure(std::string_view builtin, std::string_view text) {
    std::string message(builtin);
    message += ": ";
    message += text;
    return raiseError(std::move(message));
}

support::Error tooLarge(std::string_view builtin) {
    return failure(builtin, std::string("o resultado excede o limite de ") + kMaxDigitsText + " dígitos");
}

bool exceedsDigitCap(mpz_srcptr units) {
    size_t digits = mpz_sizeinbase(units, 10);  // exact or one too many
    if (digits <= kMaxDigits) return false;
    if (digits > kMaxDigits + 1) return true;
    return mpz_cmpabs(units, tens().limit) >= 0;
}

// A new decimal holding units at exactly this precision and scale (both
// already in range).
Answer makeDecimal(std::string_view builtin, mpz_srcptr units, int64_t precision, int64_t scale) {
    if (exceedsDigitCap(units)) return tooLarge(builtin);
    auto state = std::make_unique<DecState>(precision, scale);
    mpz_set(state->units, units);
    Value v = runtime::newObject("DECIMAL");
    v.asObject().native = std::move(state);
    return v;
}

// `newDecState` for an exact value counted in units of 10^-from: precision
// and scale clamped, the value rounded half away from zero to the scale.
Answer fromUnits(std::string_view builtin, mpz_srcptr units, int64_t from, int64_t precision, int64_t scale) {
    precision = clampPrecision(precision);
    scale = clampScale(scale, precision);
    Big rounded;
    rescaleUnits(rounded, units, from, scale, kHalfAwayFromZero);
    return makeDecimal(builtin, rounded, precision, scale);
}

// `newDecState` for the exact value num / den (den != 0).
Answer fromRatio(std::string_view builtin, mpz_srcptr num, mpz_srcptr den, int64_t precision, int64_t scale) {
    precision = clampPrecision(precision);
    scale = clampScale(scale, precision);
    Big n, d, rounded;
    mulPowerOfTen(n, num, static_cast<uint64_t>(scale));
    mpz_set(d, den);
    if (mpz_sgn(d) < 0) {
        mpz_neg(n, n);
        mpz_neg(d, d);
    }
    roundQuotient(rounded, n, d, kHalfAwayFromZero);
    return makeDecimal(builtin, rounded, precision, scale);
}

// The truncated numeric view of argument i.
int64_t wholeArg(Args args, size_t i) { return runtime::saturateInt64(runtime::toFloat(getArg(args, i))); }

// ---------------------------------------------------------------------------
// Reading DEC_CREATE's text
// ---------------------------------------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}
std::string_view stripZeros(std::string_view digits) {
    size_t i = digits.find_first_not_of('0');
    return i == std::string_view::npos ? std::string_view() : digits.substr(i);
}

// units = round(±(p / q) * 10^scale) for the fraction text "p/q".
support::Status readFraction(std::string_view builtin, bool negative, std::string_view p, std::string_view q,
                             int64_t scale, mpz_ptr units) {
    mpz_set_ui(units, 0);
    if (!allDigits(p) || !allDigits(q)) return {};
    p = stripZeros(p);
    q = stripZeros(q);
    if (q.empty() || p.empty()) return {};  // a zero denominator does not read
    // p/q lies in [10^(|p|-|q|-1), 10^(|p|-|q|+1)).
    int64_t lead = static_cast<int64_t>(p.size()) - static_cast<int64_t>(q.size());
    if (lead + 1 <= -(scale + 1)) return {};  // rounds to zero
    if (lead - 1 + scale >= static_cast<int64_t>(kMaxDigits)) return tooLarge(builtin);
    if (p.size() > kMaxFractionDigits || q.size() > kMaxFractionDigits) return tooLarge(builtin);
    Big num, den;
    mpz_set_str(num, std::string(p).c_str(), 10);
    mpz_set_str(den, std::string(q).c_str(), 10);
    mulPowerOfTen(num, num, static_cast<uint64_t>(scale));
    roundQuotient(units, num, den, kHalfAwayFromZero);
    if (negative) mpz_neg(units, units);
    return {};
}

// `decParseValue` for a text, fused with the rounding to `scale` that
// DEC_CREATE applies next: units = the text's value times 10^scale, rounded
// half away from zero. Text that does not read gives 0. Accepted: blanks
// around, an optional sign, digits with an optional point (at least one
// digit), an optional exponent ("e" or "E", a signed integer); or a fraction
// of two integers ("3/8", the sign before the numerator).
support::Status readDecimalText(std::string_view builtin, std::string_view text, int64_t scale, mpz_ptr units) {
    mpz_set_ui(units, 0);
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);

    size_t i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    if (size_t slash = text.find('/', i); slash != std::string_view::npos) {
        return readFraction(builtin, negative, text.substr(i, slash - i), text.substr(slash + 1), scale, units);
    }

    size_t intStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    std::string_view intDigits = text.substr(intStart, i - intStart);
    std::string_view fracDigits;
    if (i < text.size() && text[i] == '.') {
        size_t fracStart = ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
        fracDigits = text.substr(fracStart, i - fracStart);
    }
    if (intDigits.empty() && fracDigits.empty()) return {};
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        size_t expStart = i;
        // Saturates far beyond any exponent that keeps the value in range.
        constexpr int64_t kExponentCeiling = int64_t(1) << 50;
        while (i < text.size() && isDigit(text[i])) {
            if (exponent < kExponentCeiling) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (i == expStart) return {};
        if (negativeExponent) exponent = -exponent;
    }
    if (i != text.size()) return {};

    // The significant digits: int and fraction digits joined, leading zeros
    // dropped. The value is sig * 10^shift.
    std::string_view intSig = stripZeros(intDigits);
    std::string_view fracSig = intSig.empty() ? stripZeros(fracDigits) : fracDigits;
    int64_t count = static_cast<int64_t>(intSig.size() + fracSig.size());
    if (count == 0) return {};
    int64_t shift = exponent - static_cast<int64_t>(fracDigits.size());
    int64_t lead = shift + count;  // the value lies in [10^(lead-1), 10^lead)
    if (lead <= -(scale + 1)) return {};  // below 10^-(scale+1): rounds to zero
    if (lead - 1 + scale >= static_cast<int64_t>(kMaxDigits)) return tooLarge(builtin);
    // Half away from zero depends only on the first digit past the scale, so
    // digits beyond it can be dropped unread.
    int64_t keep = std::min(count, lead + scale + 1);
    std::string sig;
    sig.reserve(static_cast<size_t>(keep));
    sig.append(intSig.substr(0, static_cast<size_t>(std::min<int64_t>(keep, intSig.size()))));
    if (keep > static_cast<int64_t>(intSig.size()))
        sig.append(fracSig.substr(0, static_cast<size_t>(keep) - intSig.size()));
    shift += count - keep;

    Big digits;
    mpz_set_str(digits, sig.c_str(), 10);
    int64_t toScale = shift + scale;  // >= -1 here
    if (toScale >= 0) {
        mulPowerOfTen(units, digits, static_cast<uint64_t>(toScale));
    } else {
        Big divisor;
        setPowerOfTen(divisor, static_cast<uint64_t>(-toScale));
        roundQuotient(units, digits, divisor, kHalfAwayFromZero);
    }
    if (negative) mpz_neg(units, units);
    return {};
}

// ---------------------------------------------------------------------------
// The built-ins
// ---------------------------------------------------------------------------

constexpr std::string_view kOperandsText = "dLeft e dRight devem ser decimais de ponto fixo";
constexpr std::string_view kDivisionByZeroText = "divisão por zero";

// A decimal of a number, read as the digits the number prints as (at most 15
// significant ones), so 0.1 is one tenth and 1.005 rounds to 1.01 at two
// places, as STR and ROUND have them. NaN and the infinities give 0.
Answer fromNumber(std::string_view builtin, double x, int64_t precision, int64_t scale) {
    std::string text;
    runtime::appendPlainText(text, std::isfinite(x) ? x : 0);
    Big units;
    MORLAC_TRY(readDecimalText(builtin, text, scale, units));
    return makeDecimal(builtin, units, precision, scale);
}

// DEC_CREATE(xValue, nPrecision, nScale)
Answer decCreate(VM&, Args args) {
    constexpr std::string_view kName = "DEC_CREATE";
    const Value& x = getArg(args, 0);
    if (!x.isNumber() && !x.isString()) return failure(kName, "xValue deve ser caractere ou numérico");
    int64_t precision = clampPrecision(wholeArg(args, 1));
    int64_t scale = clampScale(wholeArg(args, 2), precision);
    if (x.isString()) {
        Big units;
        MORLAC_TRY(readDecimalText(kName, x.stringView(), scale, units));
        return makeDecimal(kName, units, precision, scale);
    }
    return fromNumber(kName, x.asNumber(), precision, scale);
}

// Both operands, or the built-in's operand error.
struct Operands {
    const DecState* left;
    const DecState* right;
};
support::Result<Operands> operands(std::string_view builtin, Args args) {
    const DecState* left = asDecimal(getArg(args, 0));
    const DecState* right = asDecimal(getArg(args, 1));
    if (!left || !right) return failure(builtin, kOperandsText);
    return Operands{left, right};
}

// Both operands' units counted at the larger scale.
int64_t alignUnits(const Operands& o, mpz_ptr a, mpz_ptr b) {
    int64_t scale = std::max(o.left->scale, o.right->scale);
    mulPowerOfTen(a, o.left->units, static_cast<uint64_t>(scale - o.left->scale));
    mulPowerOfTen(b, o.right->units, static_cast<uint64_t>(scale - o.right->scale));
    return scale;
}

// `decAddSubPrecScale`: the wanted scale T and the result precision.
void addSubPrecScale(const Operands& o, int64_t& wanted, int64_t& precision) {
    int64_t p1 = o.left->precision, s1 = o.left->scale, p2 = o.right->precision, s2 = o.right->scale;
    wanted = std::max(s1, s2);
    precision = clampPrecision(wanted + std::max(std::max<int64_t>(p1 - s1, 1), std::max<int64_t>(p2 - s2, 1)) + 1);
}

Answer addOrSub(std::string_view builtin, Args args, bool subtract) {
    Operands o = MORLAC_TRY(operands(builtin, args));
    int64_t wanted, precision;
    addSubPrecScale(o, wanted, precision);
    Big a, b;
    int64_t scale = alignUnits(o, a, b);
    if (subtract) mpz_sub(a, a, b);
    else mpz_add(a, a, b);
    return fromUnits(builtin, a, scale, precision, std::min(wanted, precision - 1));
}

Answer decAdd(VM&, Args args) { return addOrSub("DEC_ADD", args, false); }
Answer decSub(VM&, Args args) { return addOrSub("DEC_SUB", args, true); }

Answer decMul(VM&, Args args) {
    constexpr std::string_view kName = "DEC_MUL";
    Operands o = MORLAC_TRY(operands(kName, args));
    int64_t wanted = o.left->scale + o.right->scale;
    int64_t precision = clampPrecision(o.left->precision + o.right->precision + 1);
    Big product;
    mpz_mul(product, o.left->units, o.right->units);  // counted at scale s1 + s2
    return fromUnits(kName, product, wanted, precision, std::min(wanted, precision - 1));
}

Answer decDiv(VM&, Args args) {
    constexpr std::string_view kName = "DEC_DIV";
    Operands o = MORLAC_TRY(operands(kName, args));
    if (mpz_sgn(o.right->units) == 0) return failure(kName, kDivisionByZeroText);
    // `decDivPrecScale`
    int64_t p1 = o.left->precision, s1 = o.left->scale, p2 = o.right->precision, s2 = o.right->scale;
    int64_t wanted = std::max<int64_t>(s1 + p2 + 1, 6);
    int64_t precision = clampPrecision(std::max<int64_t>(p1 - s1, 1) + s2 + wanted);
    // (u1 / 10^s1) / (u2 / 10^s2) = (u1 * 10^s2) / (u2 * 10^s1)
    Big num, den;
    mulPowerOfTen(num, o.left->units, static_cast<uint64_t>(s2));
    mulPowerOfTen(den, o.right->units, static_cast<uint64_t>(s1));
    return fromRatio(kName, num, den, precision, std::min(wanted, precision - 1));
}

Answer decMod(VM&, Args args) {
    constexpr std::string_view kName = "DEC_MOD";
    Operands o = MORLAC_TRY(operands(kName, args));
    if (mpz_sgn(o.right->units) == 0) return failure(kName, kDivisionByZeroText);
    // `decModPrecScale`: the left precision takes no part.
    int64_t wanted = std::max(o.left->scale, o.right->scale);
    int64_t precision = clampPrecision(wanted + std::max<int64_t>(o.right->precision - o.right->scale, 1));
    Big a, b, rest;
    int64_t scale = alignUnits(o, a, b);
    // The quotient truncated toward zero leaves a remainder with a's sign.
    mpz_tdiv_r(rest, a, b);
    return fromUnits(kName, rest, scale, precision, std::min(wanted, precision - 1));
}

// `decPow` for an integral exponent n (not 0) of a base x != 0, |x| != 1,
// where x = a / b in lowest terms (b > 0): the exact power when it is small
// enough to work out; 0 when it certainly rounds to zero at `scale`; the
// size error otherwise.
Answer integralPower(std::string_view builtin, mpz_srcptr a, mpz_srcptr b, mpz_srcptr n, int64_t precision,
                     int64_t scale) {
    double bitsA = double(mpz_sizeinbase(a, 2));
    double bitsB = double(mpz_sizeinbase(b, 2));
    bool smallExponent = mpz_cmpabs_ui(n, std::numeric_limits<unsigned long>::max()) <= 0;
    double count = mpz_sizeinbase(n, 2) > 1000 ? std::numeric_limits<double>::infinity() : std::fabs(mpz_get_d(n));
    if (smallExponent && (bitsA + bitsB) * count <= kMaxPowerBits) {
        Big absN, num, den;
        mpz_abs(absN, n);
        unsigned long e = mpz_get_ui(absN);
        mpz_pow_ui(num, a, e);
        mpz_pow_ui(den, b, e);
        if (mpz_sgn(n) < 0) mpz_swap(num, den);  // fromRatio moves the sign up
        return fromRatio(builtin, num, den, precision, scale);
    }
    // Too large to work out exactly: answer 0 only when log2|x^n|, allowing
    // for the error of its estimate, lies clearly below the scale's half unit.
    Big absA;
    mpz_abs(absA, a);
    double ratio = nearestDouble(absA, b);
    double log2x;
    if (std::isnormal(ratio)) {
        log2x = std::log2(ratio);
    } else {
        long expA = 0, expB = 0;
        double mantA = mpz_get_d_2exp(&expA, absA);
        double mantB = mpz_get_d_2exp(&expB, b);
        log2x = std::log2(mantA) + double(expA) - std::log2(mantB) - double(expB);
    }
    // log2|x| per unit of the exponent's sign, rounded up past its error.
    double perUnit = (mpz_sgn(n) < 0 ? -log2x : log2x);
    double bound = perUnit + 0x1p-50 + std::fabs(perUnit) * 0x1p-49;
    if (bound < 0 && count * bound + 2 < -double(scale) * std::log2(10.0)) {
        Big zero;
        return makeDecimal(builtin, zero, precision, scale);
    }
    return tooLarge(builtin);
}

Answer decPow(VM&, Args args) {
    constexpr std::string_view kName = "DEC_POW";
    Operands o = MORLAC_TRY(operands(kName, args));
    const DecState& x = *o.left;
    const DecState& y = *o.right;
    Big xDen, yDen;
    setPowerOfTen(xDen, static_cast<uint64_t>(x.scale));
    setPowerOfTen(yDen, static_cast<uint64_t>(y.scale));
    if (!mpz_divisible_p(y.units, yDen)) {
        // NOTE: a fractional exponent leaves exact arithmetic: the power is
        // taken in double precision, and NaN or an infinity gives 0.
        return fromNumber(kName, std::pow(nearestDouble(x.units, xDen), nearestDouble(y.units, yDen)), x.precision,
                          x.scale);
    }
    Big n;
    mpz_divexact(n, y.units, yDen);
    Big units;
    if (mpz_sgn(n) == 0) {  // x^0 = 1, 0^0 included
        setPowerOfTen(units, static_cast<uint64_t>(x.scale));
        return makeDecimal(kName, units, x.precision, x.scale);
    }
    if (mpz_sgn(x.units) == 0) return makeDecimal(kName, units, x.precision, x.scale);  // 0^-n is 0 too
    if (mpz_cmpabs(x.units, xDen) == 0) {  // |x| = 1
        mpz_set(units, xDen);
        if (mpz_sgn(x.units) < 0 && mpz_odd_p(n)) mpz_neg(units, units);
        return makeDecimal(kName, units, x.precision, x.scale);
    }
    Big divisor, a, b;
    mpz_gcd(divisor, x.units, xDen);
    mpz_divexact(a, x.units, divisor);
    mpz_divexact(b, xDen, divisor);
    return integralPower(kName, a, b, n, x.precision, x.scale);
}

Answer decRescale(VM&, Args args) {
    constexpr std::string_view kName = "DEC_RESCALE";
    const DecState* d = asDecimal(getArg(args, 0));
    if (!d) return failure(kName, "dNum deve ser um decimal de ponto fixo");
    int64_t scale = wholeArg(args, 1);
    int64_t mode = args.size() < 3 ? kHalfAwayFromZero : wholeArg(args, 2);
    if (scale < 0 || scale >= d->precision)
        return failure(kName, "nScale deve ser maior ou igual a zero e menor que a precisão de dNum");
    if (mode < 0 || mode > 2) return failure(kName, "nRound deve ser 0, 1 ou 2");
    Big units;
    rescaleUnits(units, d->units, d->scale, scale, mode);
    return makeDecimal(kName, units, d->precision, scale);
}

Answer decResize(VM&, Args args) {
    constexpr std::string_view kName = "DEC_RESIZE";
    const DecState* d = asDecimal(getArg(args, 0));
    if (!d) return failure(kName, "dNum deve ser um decimal de ponto fixo");
    int64_t precision = wholeArg(args, 1);
    int64_t scale = wholeArg(args, 2);
    // NOTE: a fourth argument that is passed counts by its numeric view even
    // when it is Nil (half away from zero); only a missing one truncates.
    int64_t mode = args.size() < 4 ? kTruncate : wholeArg(args, 3);
    if (precision < 1 || precision > kMaxPrecision)
        return failure(kName, "nPrecision deve ser maior que zero e menor que 64");
    if (scale < 0 || scale >= precision)
        return failure(kName, "nScale deve ser maior ou igual a zero e menor que nPrecision");
    if (mode < 0 || mode > 2) return failure(kName, "nRound deve ser 0, 1 ou 2");
    Big units;
    rescaleUnits(units, d->units, d->scale, scale, mode);
    return makeDecimal(kName, units, precision, scale);
}

Answer decRound(VM&, Args args) {
    constexpr std::string_view kName = "DEC_ROUND";
    const DecState* d = asDecimal(getArg(args, 0));
    if (!d) return failure(kName, "dNum deve ser um decimal de ponto fixo");
    int64_t digits = wholeArg(args, 1);
    // NOTE: the digits must lie below the scale, so a decimal of scale 0
    // cannot be rounded at all.
    if (digits < 0 || digits >= d->scale)
        return failure(kName, "nRound deve ser >= 0 e menor que a escala de dNum");
    Big rounded, units;
    rescaleUnits(rounded, d->units, d->scale, digits, kHalfAwayFromZero);
    mulPowerOfTen(units, rounded, static_cast<uint64_t>(d->scale - digits));
    return makeDecimal(kName, units, d->precision, d->scale);
}


}  // namespace

namespace decimal {

std::optional<DecimalView> inspect(const Value& v) {
    const DecState* d = asDecimal(v);
    if (!d) return std::nullopt;
    DecimalView view{std::string(), d->precision, d->scale};
    d->appendText(view.text);
    return view;
}

}  // namespace decimal

constexpr NativeEntry kDecimalEntries[] = {
    {"DEC_CREATE", decCreate}, {"DEC_ADD", decAdd}, {"DEC_SUB", decSub},
    {"DEC_MUL", decMul},       {"DEC_DIV", decDiv}, {"DEC_MOD", decMod},
    {"DEC_POW", decPow},       {"DEC_RESCALE", decRescale}, {"DEC_RESIZE", decResize},
    {"DEC_ROUND", decRound},
};

constinit const NativeFamily kDecimalFamily{"lib/decimals.cpp", kDecimalEntries};

}  // namespace morlac::lib
