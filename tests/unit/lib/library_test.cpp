// Every numeric, date and text built-in called with edge values of every
// kind, one, two and three at a time: no call may crash or trip the
// sanitizers (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lib/families.h"
#include "natives_helpers.h"

namespace morlac::vm {
namespace {

using runtime::Value;
using testing::emptyVM;
using testing::num;
using testing::str;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwo63 = 9223372036854775808.0;

runtime::Date dateAt(int64_t micros) { return runtime::Date{micros, 0, false}; }

// Numbers at the edges of every conversion the built-ins make (to int32,
// int64, whole days, exponents), then the other kinds.
std::vector<Value> edgeValues() {
    std::vector<Value> values;
    for (double x : {0.0, -0.0, 1.0, -1.0, 0.5, -2.5, 2.0, 10.0, 255.0, 4096.0, 2147483648.0, -2147483649.0,
                     9007199254740993.0, kTwo63, -kTwo63, 1e300, -1e300, 5e-324, kInf, -kInf, std::nan("")})
        values.push_back(num(x));
    values.push_back(Value());
    values.push_back(str(""));
    values.push_back(str("12.5"));
    values.push_back(str("abc"));
    values.push_back(str("99999999999999999999"));
    values.push_back(Value::logical(true));
    values.push_back(runtime::newDate(runtime::Date::empty()));
    values.push_back(runtime::newDate(runtime::Date::fromCivilUTC(2024, 2, 29)));
    values.push_back(runtime::newDate(dateAt(std::numeric_limits<int64_t>::max())));
    values.push_back(runtime::newDate(dateAt(std::numeric_limits<int64_t>::min())));
    values.push_back(runtime::newArray());
    values.push_back(runtime::newArray({num(1), num(kInf), str("x")}));
    values.push_back(runtime::newArray({num(-kTwo63), num(kTwo63), num(std::nan(""))}));
    values.push_back(runtime::newObject("PROBE"));
    return values;
}

// The third argument runs over a shorter list: the kinds and the worst numbers.
std::vector<Value> thirdValues() {
    return {Value(), num(0), num(-1), num(kTwo63), num(-kTwo63), num(std::nan("")), num(kInf), str("abc"),
            runtime::newDate(runtime::Date::empty()), runtime::newArray({num(1)})};
}

// Built-ins left out: they read or write files named by their arguments.
bool skipped(std::string_view name) { return name == "BMPTOJPG"; }

struct FamilyCase {
    const char* name;
    const NativeFamily* family;
};

class EdgeValues : public ::testing::TestWithParam<FamilyCase> {};

// A call may answer anything, a language error included, or fail in the
// ways a built-in ends a run; what it must never do is touch memory it does
// not own or reach undefined behaviour. The answer is read as text, so a
// malformed value would show too.
void call(VM& vm, const NativeEntry& entry, std::vector<Value> args) {
    support::Result<Value> result = invokeNative(entry, vm, args);
    if (result.ok()) (void)result.value().string();
}

TEST_P(EdgeValues, EveryBuiltinTakesEveryEdgeValue) {
    const std::vector<Value> values = edgeValues();
    const std::vector<Value> third = thirdValues();
    auto vm = emptyVM();
    for (const NativeEntry& entry : GetParam().family->entries) {
        if (skipped(entry.name)) continue;
        call(*vm, entry, {});
        for (const Value& a : values) {
            call(*vm, entry, {a});
            for (const Value& b : values) {
                call(*vm, entry, {a, b});
                for (const Value& c : third) call(*vm, entry, {a, b, c});
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, EdgeValues,
                         ::testing::Values(FamilyCase{"Numbers", &lib::kNumberFamily},
                                           FamilyCase{"Math", &lib::kMathFamily},
                                           FamilyCase{"Statistics", &lib::kStatisticsFamily},
                                           FamilyCase{"Geometry", &lib::kGeometryFamily},
                                           FamilyCase{"NumberText", &lib::kNumberTextFamily},
                                           FamilyCase{"Decimals", &lib::kDecimalFamily},
                                           FamilyCase{"Conversions", &lib::kConversionFamily},
                                           FamilyCase{"Dates", &lib::kDateFamily},
                                           FamilyCase{"Strings", &lib::kStringFamily},
                                           FamilyCase{"Matching", &lib::kMatchingFamily},
                                           FamilyCase{"Encodings", &lib::kEncodingFamily},
                                           FamilyCase{"Compression", &lib::kCompressionFamily}),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) { return info.param.name; });

}  // namespace
}  // namespace morlac::vm
