// THashMap built-ins called directly: what makes a map, and which keys are
// one key (dates by instant, objects by identity, arrays by contents).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "natives_helpers.h"

namespace morlac::vm::testing {
namespace {

using runtime::Value;

TEST(HashMapBuiltins, EveryNameIsRegistered) {
    for (const char* name : {"HMNEW", "HMSET", "HMSETN", "HMGET", "HMGETN", "HMKEY", "HMCLEAN", "HMLIST", "HMADD",
                             "ATOHM"})
        EXPECT_NE(nativeTable().find(name), nullptr) << name;
}

TEST(HashMapBuiltins, OnlyTheHiddenStateMakesAMap) {
    auto vm = emptyVM();
    // Arguments passed to HMNEW do not stop it from making a map.
    auto map = callBuiltin(*vm, "HMNEW", {num(1), str("ignored")});
    ASSERT_TRUE(map.ok() && map->isObject());
    EXPECT_EQ(map->asObject().className(), "THASHMAP");
    // The map has no class definition and shows no properties, so nothing visible on the object
    // sets it apart from the lookalike below.
    EXPECT_EQ(map->asObject().classDef, nullptr);
    EXPECT_EQ(map->asObject().propCount(), 0u);

    // Same class name, but not made by HMNEW. HMSET must answer false for it, and not fail with an
    // error.
    Value lookalike = runtime::newObject("THASHMAP");
    auto set = callBuiltin(*vm, "HMSET", {lookalike, num(1), num(2)});
    ASSERT_TRUE(set.ok());
    EXPECT_FALSE(set->asLogical());
}

// Whether a value stored under `stored` is found under `probe`.
bool sameKey(const Value& stored, const Value& probe) {
    // Each comparison gets a new VM and map, so the stored key is the one entry that the probe can
    // meet.
    auto vm = emptyVM();
    Value map = callBuiltin(*vm, "HMNEW", {}).value();
    EXPECT_TRUE(callBuiltin(*vm, "HMSET", {map, stored, str("v")}).ok());
    // Called without an output array, since the logical answer alone tells whether the key was
    // found. A call that fails counts as not found.
    auto found = callBuiltin(*vm, "HMGET", {map, probe});
    return found.ok() && found->asLogical();
}

TEST(HashMapBuiltins, KeysMeetOnlyWhenTheyAreTheSameKey) {
    constexpr int64_t kHour = 3'600'000'000;
    // Builds a date from microseconds since 1970 and a zone offset, so that two dates can share
    // the instant and differ in the offset alone.
    auto date = [](int64_t micros, int32_t offset) { return Value::date(runtime::Date{micros, offset, false}); };
    Value objectA = runtime::newObject("Thing");
    Value objectB = runtime::newObject("Thing");
    Value errorA = runtime::newError("same text");
    Value errorB = runtime::newError("same text");
    Value inner = runtime::newArray({num(1)});
    Value selfHolding = runtime::newArray();
    // This array is its own element, so a walk over its contents that did not watch for cycles
    // would never end.
    selfHolding.asArray().elements.push_back(selfHolding);

    struct Case {
        const char* what;
        Value stored, probe;
        bool same;
    };
    // Most pairs look alike in one respect and differ in another. For example, 25 and 26 hours
    // both fall on 2 January 1970 but are separate keys, while 30 hours with offsets 0 and 7200 is
    // one key. The arrays {1} and {"1"} print the same, yet the kind of their elements keeps them
    // apart.
    const std::vector<Case> cases = {
        {"number and its text", num(1), str("1"), false},
        {"one number two ways", num(1), num(1.0), true},
        {"text and logical text", str(".T."), Value::logical(true), false},
        {"Nil and the text Nil", Value(), str("Nil"), false},
        {"one instant in two zones", date(30 * kHour, 0), date(30 * kHour, 7200), true},
        {"two times of one day", date(25 * kHour, 0), date(26 * kHour, 0), false},
        {"date and its text", date(0, 0), str("01/01/1970"), false},
        {"two objects of one class", objectA, objectB, false},
        {"an object itself", objectA, objectA, true},
        {"two errors of one text", errorA, errorB, false},
        {"equal arrays", runtime::newArray({num(1), str("a")}), runtime::newArray({num(1), str("a")}), true},
        {"arrays that print alike", runtime::newArray({num(1)}), runtime::newArray({str("1")}), false},
        {"nested arrays", runtime::newArray({inner}), runtime::newArray({runtime::newArray({num(1)})}), true},
        {"array holding itself", selfHolding, selfHolding, true},
        {"text and array text", str("{1}"), inner, false},
    };
    for (const Case& c : cases) EXPECT_EQ(sameKey(c.stored, c.probe), c.same) << c.what;
    selfHolding.asArray().elements.clear();  // cut the cycle
}

TEST(HashMapBuiltins, OutArraysAreFilledInPlaceAndShareTheStoredValues) {
    auto vm = emptyVM();
    // The row holds "K " with a trailing blank and is looked up as "K" below, so the blank must
    // not become part of the key. The 5 beside it is not a row and must add no entry, which the
    // size of the HMLIST result confirms.
    Value row = runtime::newArray({str("K "), num(1)});
    auto map = callBuiltin(*vm, "ATOHM", {runtime::newArray({row, num(5)}), num(1), num(2)});
    ASSERT_TRUE(map.ok());
    // Starts with two elements, so the size of 1 after the read shows that the old contents were
    // replaced and not appended to.
    Value out = runtime::newArray({num(7), num(8)});
    ASSERT_TRUE(callBuiltin(*vm, "HMGET", {*map, str("K"), out})->asLogical());
    ASSERT_EQ(out.asArray().elements.size(), 1u);
    // Identity, not equal contents: the map hands back the very row it was built from, so a change
    // made through either is seen by both.
    EXPECT_TRUE(out.asArray().elements[0].sameIdentity(row));

    Value list = runtime::newArray();
    ASSERT_TRUE(callBuiltin(*vm, "HMLIST", {*map, list})->asLogical());
    ASSERT_EQ(list.asArray().elements.size(), 1u);
    EXPECT_TRUE(list.asArray().elements[0].sameIdentity(row));
}

// Many keys of several kinds: every one is found again after the index
// grew, a key stored twice keeps its first place, and HMClean empties the
// map for new keys.
TEST(HashMapBuiltins, ManyKeysStayFound) {
    auto vm = emptyVM();
    Value map = callBuiltin(*vm, "HMNEW", {}).value();
    constexpr int kKeys = 5000;
    // Odd numbers give text keys and even ones number keys: 7 becomes "K7" and 8 stays 8. Both
    // kinds therefore share one index as it grows.
    auto keyOf = [](int i) { return i % 2 ? str("K" + std::to_string(i)) : num(i); };
    for (int i = 0; i < kKeys; ++i) ASSERT_TRUE(callBuiltin(*vm, "HMSET", {map, keyOf(i), num(i)}).ok());
    // Stores "K7" a second time with another value. The value must change to -7 without adding an
    // entry.
    ASSERT_TRUE(callBuiltin(*vm, "HMSET", {map, keyOf(7), num(-7)}).ok());
    Value out = runtime::newArray();
    // One output array is reused for all the reads, so element 0 is right only if each read
    // replaces what the last one left.
    for (int i = 0; i < kKeys; ++i) {
        ASSERT_TRUE(callBuiltin(*vm, "HMGET", {map, keyOf(i), out})->asLogical()) << i;
        EXPECT_EQ(out.asArray().elements[0].asNumber(), i == 7 ? -7 : i);
    }
    // Neither key was stored: 0 is even and went in as a number, not as "K0", and the last key
    // made is for 4999, one below kKeys.
    EXPECT_FALSE(callBuiltin(*vm, "HMGET", {map, str("K0"), out})->asLogical());
    EXPECT_FALSE(callBuiltin(*vm, "HMGET", {map, num(kKeys), out})->asLogical());
    Value list = runtime::newArray();
    ASSERT_TRUE(callBuiltin(*vm, "HMLIST", {map, list})->asLogical());
    // 5000 and not 5001, because the repeated key added nothing. The list follows the order of
    // first storing, so -7 stands at index 7.
    ASSERT_EQ(list.asArray().elements.size(), size_t(kKeys));
    EXPECT_EQ(list.asArray().elements[7].asNumber(), -7);
    ASSERT_TRUE(callBuiltin(*vm, "HMCLEAN", {map})->asLogical());
    // The key must be gone after the clean, and storing it again shows that the emptied map still
    // works.
    EXPECT_FALSE(callBuiltin(*vm, "HMGET", {map, keyOf(1), out})->asLogical());
    ASSERT_TRUE(callBuiltin(*vm, "HMSET", {map, keyOf(1), num(1)}).ok());
    EXPECT_TRUE(callBuiltin(*vm, "HMGET", {map, keyOf(1), out})->asLogical());
}

}  // namespace
}  // namespace morlac::vm::testing
