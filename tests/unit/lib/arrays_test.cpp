// Array built-ins called directly: the size caps, the ordering of ASORT
// without a block and the cases the script tests cannot build (dates, NaN,
// a full array). Block-driven behaviour is covered by the script tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "natives_helpers.h"

namespace morlac::vm::testing {
namespace {

using runtime::ArrayData;
using runtime::Value;

TEST(ArrayBuiltins, EveryNameIsRegistered) {
    for (const char* name : {"ARRAY", "AADD", "ASIZE", "ASCAN", "ADEL", "AINS", "ALEN", "ACLONE", "AFILL", "ASORT",
                             "ACOPY", "ASCANX", "ATAIL"})
        EXPECT_NE(nativeTable().find(name), nullptr) << name;
}

std::string limitMessage(const support::Result<Value>& result) {
    if (result.ok()) return "no error";
    const Value* error = languageErrorValue(result.error());
    return error ? error->asError().description : "ordinary error: " + result.error().message();
}

// Nesting far deeper than any native stack could follow in recursion.
TEST(ArrayBuiltins, ACloneCopiesEveryLevelOfADeepNesting) {
    auto vm = emptyVM();
    constexpr int kDepth = 1'000'000;
    Value deep = runtime::newArray({num(0)});
    const Value innermost = deep;
    for (int i = 0; i < kDepth; ++i) deep = runtime::newArray({deep});
    Value copy = callBuiltin(*vm, "ACLONE", {deep}).value();
    Value level = copy;
    for (int i = 0; i < kDepth; ++i) level = Value(level.asArray().elements[0]);
    level.asArray().elements[0] = num(1);
    EXPECT_EQ(innermost.asArray().elements[0].asNumber(), 0);
}

TEST(ArrayBuiltins, ArrayRefusesSizesBeyondTheCapWithACatchableError) {
    auto vm = emptyVM();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<Value> dims;
        std::string message;
    };
    const std::vector<Case> refused = {
        {{num(2e6)}, "array size limit exceeded (1000000 elements)"},
        {{num(inf)}, "array size limit exceeded (1000000 elements)"},
        {{num(2), num(2e6)}, "array size limit exceeded (1000000 elements)"},
        // Each level is small, together they are not.
        {{num(1000), num(1000), num(1000)}, "array size limit exceeded (16000000 elements)"},
        {{num(1e6), num(1e6)}, "array size limit exceeded (16000000 elements)"},
    };
    for (const Case& c : refused) EXPECT_EQ(limitMessage(callBuiltin(*vm, "ARRAY", c.dims)), c.message);

    auto atLimit = callBuiltin(*vm, "ARRAY", {num(1000), num(1000)});
    ASSERT_TRUE(atLimit.ok());
    EXPECT_EQ(atLimit->asArray().elements.size(), 1000u);
    EXPECT_EQ(atLimit->asArray().elements[999].asArray().elements.size(), 1000u);

    // NaN and negative sizes make an empty array, also before a huge level.
    for (double size : {std::nan(""), -inf, -1.0}) {
        auto empty = callBuiltin(*vm, "ARRAY", {num(size), num(1e12)});
        ASSERT_TRUE(empty.ok());
        EXPECT_TRUE(empty->asArray().elements.empty());
    }
}

TEST(ArrayBuiltins, ArrayBuildsDeepNestingWithoutRecursionAndDistinctLevels) {
    auto vm = emptyVM();
    std::vector<Value> ones(5000, num(1));
    Value nested = callBuiltin(*vm, "ARRAY", ones).value();
    size_t depth = 0;
    for (const Value* level = &nested; level->isArray(); ++depth) {
        ASSERT_EQ(level->asArray().elements.size(), 1u);
        level = &level->asArray().elements[0];
    }
    EXPECT_EQ(depth, 5000u);

    Value grid = callBuiltin(*vm, "ARRAY", {num(2), num(2), num(0)}).value();
    EXPECT_EQ(grid.string(), "{{{}, {}}, {{}, {}}}");
    grid.asArray().elements[0].asArray().elements[1].asArray().elements.push_back(num(7));
    EXPECT_EQ(grid.string(), "{{{}, {7}}, {{}, {}}}");
}

TEST(ArrayBuiltins, ASizeAndAAddStopAtTheCap) {
    auto vm = emptyVM();
    Value array = runtime::newArray({num(1), num(2)});
    EXPECT_EQ(limitMessage(callBuiltin(*vm, "ASIZE", {array, num(1e6 + 1)})),
              "array size limit exceeded (1000000 elements)");
    EXPECT_EQ(limitMessage(callBuiltin(*vm, "ASIZE", {array, num(1e300)})),
              "array size limit exceeded (1000000 elements)");
    EXPECT_EQ(array.asArray().elements.size(), 2u);

    ASSERT_TRUE(callBuiltin(*vm, "ASIZE", {array, num(1e6)}).ok());
    EXPECT_EQ(array.asArray().elements.size(), ArrayData::kMaxElements);
    // A full array takes no append: the limit's error is raised. AINS keeps
    // the length, so it works on a full array as on any other.
    ASSERT_TRUE(callBuiltin(*vm, "AINS", {array, num(1)}).ok());
    EXPECT_TRUE(array.asArray().elements[0].isNil());
    EXPECT_EQ(limitMessage(callBuiltin(*vm, "AADD", {array, num(1)})), "array size limit exceeded (1000000 elements)");
    // An error object appended to a full array is refused all the same.
    EXPECT_EQ(limitMessage(callBuiltin(*vm, "AADD", {array, runtime::newError("mine")})),
              "array size limit exceeded (1000000 elements)");
    EXPECT_EQ(array.asArray().elements.size(), ArrayData::kMaxElements);
    EXPECT_EQ(array.asArray().elements[1].asNumber(), 1);
    // Shrinking a full array is always allowed.
    ASSERT_TRUE(callBuiltin(*vm, "ASIZE", {array, num(1)}).ok());
    EXPECT_EQ(array.asArray().elements.size(), 1u);
}

Value dateAt(int64_t micros, int32_t offsetSeconds = 0) {
    return Value::date(runtime::Date{micros, offsetSeconds, false});
}

std::string sortedText(std::vector<Value> elements) {
    auto vm = emptyVM();
    Value array = runtime::newArray(std::move(elements));
    auto sorted = callBuiltin(*vm, "ASORT", {array});
    if (!sorted.ok()) return "error";
    EXPECT_TRUE(sorted->sameIdentity(array));
    return sorted->string();
}

TEST(ArrayBuiltins, ASortWithoutBlockOrdersEachKindNaturallyAndKindsApart) {
    const double nan = std::nan("");
    constexpr int64_t kDay = 86'400'000'000;
    // Dates by instant, whatever zone they are seen in: the later instant
    // shown in a zone that puts it on an earlier calendar day still sorts last.
    Value early = dateAt(10 * kDay + 3600'000'000);      // day 10, 01:00 UTC
    Value late = dateAt(10 * kDay + 7200'000'000, -10800);  // day 10, 02:00 UTC, seen on day 9
    EXPECT_EQ(sortedText({late, early}), "{" + early.string() + ", " + late.string() + "}");

    struct Case {
        std::vector<Value> elements;
        std::string sorted;
    };
    const std::vector<Case> cases = {
        {{num(3), num(-1), num(2.5)}, "{-1, 2.5, 3}"},
        {{str("b"), str("B"), str("a"), str("")}, "{, B, a, b}"},
        {{str("\xC3\xA9"), str("z")}, "{z, \xC3\xA9}"},  // byte-wise: the lead byte 0xC3 is above 'z'
        {{str("10"), str("9"), num(10), num(9)}, "{9, 10, 10, 9}"},
        {{num(nan), num(1), num(nan), num(0)}, "{0, 1, NaN, NaN}"},
        {{Value::logical(true), Value::logical(false), Value(), num(0)}, "{Nil, .F., .T., 0}"},
        // Arrays and objects keep their order after every other kind.
        {{runtime::newArray({num(2)}), runtime::newArray({num(1)}), num(5)}, "{5, {2}, {1}}"},
    };
    for (const Case& c : cases) EXPECT_EQ(sortedText(c.elements), c.sorted);
}

TEST(ArrayBuiltins, ASortIsStableForEqualKeys) {
    // Equal texts of distinct records: the order of the records shows stability.
    std::vector<Value> elements;
    for (int i = 0; i < 200; ++i) elements.push_back(str(i % 2 ? "b" : "a"));
    std::vector<Value> original = elements;
    auto vm = emptyVM();
    Value array = runtime::newArray(elements);
    ASSERT_TRUE(callBuiltin(*vm, "ASORT", {array}).ok());
    const auto& sorted = array.asArray().elements;
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(sorted[size_t(i)].sameIdentity(original[size_t(2 * i)])) << i;
        EXPECT_TRUE(sorted[size_t(100 + i)].sameIdentity(original[size_t(2 * i + 1)])) << i;
    }
}

TEST(ArrayBuiltins, ScanAndCopyRangesStayInsideTheArrays) {
    auto vm = emptyVM();
    Value array = runtime::newArray({num(1), num(2), num(3)});
    const double big = 9.3e18;  // beyond int64: positions saturate
    struct Case {
        std::vector<Value> args;
        double position;
    };
    const std::vector<Case> scans = {
        {{array, num(3), num(big)}, 0},
        {{array, num(3), num(-big), num(big)}, 3},
        {{array, num(3), num(1), num(-big)}, 3},
        {{array, num(3), str("2"), str("1")}, 3},  // texts are no start or count
        {{array, num(3), num(std::nan(""))}, 3},
    };
    for (const Case& c : scans) {
        auto found = callBuiltin(*vm, "ASCAN", c.args);
        ASSERT_TRUE(found.ok());
        EXPECT_EQ(found->asNumber(), c.position);
    }

    Value target = runtime::newArray({num(0), num(0)});
    ASSERT_TRUE(callBuiltin(*vm, "ACOPY", {array, target, num(1), num(3), num(big)}).ok());
    ASSERT_TRUE(callBuiltin(*vm, "ACOPY", {array, target, num(big)}).ok());
    EXPECT_EQ(target.string(), "{0, 0}");
    ASSERT_TRUE(callBuiltin(*vm, "ACOPY", {array, target, num(3), num(big), num(2)}).ok());
    EXPECT_EQ(target.string(), "{0, 3}");
}

// Start, count and position arguments far outside the array, or not whole
// numbers at all, select nothing (or the rest) and never form a position
// outside the elements: under the sanitizers an offset past the element
// list, even of an empty array, ends the run.
TEST(ArrayBuiltins, RangeArgumentsOutsideTheArrayNeverReachPastIt) {
    auto vm = emptyVM();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<double> elements;   // the array, the first argument
        std::vector<Value> rest;        // the arguments after it
        const char* arrayAfter;         // the array after the call
        const char* answer;             // the answer's printed form
    };
    const std::vector<Case> cases = {
        {"ASORT", {}, {num(1e308)}, "{}", "{}"},
        {"ASORT", {}, {num(-1e308), num(1e308)}, "{}", "{}"},
        {"ASORT", {3, 1, 2}, {num(1e308)}, "{3, 1, 2}", "{3, 1, 2}"},
        {"ASORT", {3, 1, 2}, {num(4)}, "{3, 1, 2}", "{3, 1, 2}"},
        {"ASORT", {3, 1, 2}, {num(inf), num(inf)}, "{3, 1, 2}", "{3, 1, 2}"},
        {"ASORT", {3, 2, 1}, {num(2), num(1e308)}, "{3, 1, 2}", "{3, 1, 2}"},
        {"ASORT", {3, 2, 1}, {num(-inf), num(-1e308)}, "{1, 2, 3}", "{1, 2, 3}"},
        {"ASORT", {3, 2, 1}, {num(nan), num(nan)}, "{3, 2, 1}", "{3, 2, 1}"},  // from 1, none
        {"ASCAN", {}, {num(1), num(1e308)}, "{}", "0"},
        {"ASCAN", {}, {num(1), num(-1e308), num(1e308)}, "{}", "0"},
        {"ASCAN", {1, 2, 3}, {num(3), num(1e308), num(1e308)}, "{1, 2, 3}", "0"},
        {"ASCAN", {1, 2, 3}, {num(3), num(4)}, "{1, 2, 3}", "0"},
        {"ASCAN", {1, 2, 3}, {num(3), num(-inf), num(inf)}, "{1, 2, 3}", "3"},
        {"ACOPY", {}, {runtime::newArray({num(0)}), num(1e308), num(1e308), num(1e308)}, "{}", "{0}"},
        {"ACOPY", {1, 2}, {runtime::newArray({num(0)}), num(1e308)}, "{1, 2}", "{0}"},
        {"ACOPY", {1, 2}, {runtime::newArray({num(0)}), num(2), num(inf), num(-1e308)}, "{1, 2}", "{2}"},
        {"ADEL", {}, {num(1e308)}, "{}", "{}"},
        {"ADEL", {1}, {num(-1e308)}, "{1}", "{1}"},
        {"AINS", {}, {num(1e308)}, "{}", "{}"},
        {"AINS", {1}, {num(-inf)}, "{1}", "{1}"},
        {"AFILL", {}, {num(7), num(1e308), num(1e308)}, "{}", "{}"},
    };
    for (const Case& c : cases) {
        std::vector<Value> items;
        for (double x : c.elements) items.push_back(num(x));
        Value array = runtime::newArray(std::move(items));
        std::vector<Value> args = {array};
        args.insert(args.end(), c.rest.begin(), c.rest.end());
        auto answer = callBuiltin(*vm, c.name, args);
        std::string label = std::string(c.name) + " of " + std::to_string(c.elements.size()) + " elements";
        ASSERT_TRUE(answer.ok()) << label;
        EXPECT_EQ(array.string(), c.arrayAfter) << label;
        EXPECT_EQ(answer->string(), c.answer) << label;
    }
}

}  // namespace
}  // namespace morlac::vm::testing
