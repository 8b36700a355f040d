// The Var* session store: sessions, key locks, out-parameter writes, deep
// copies and pair fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "natives_helpers.h"

namespace morlac::vm::testing {
namespace {

using runtime::Value;

// Drives a store of named sessions through its built-ins, looked up by name, and checks both the
// logical answer and what lands in the arrays passed in. A session holds two maps, x for general
// values and a for arrays, plus a set of locked keys. VARSETUID has to create the session before
// the other built-ins find anything, so nearly every test starts with it. Reads return data by
// replacing the contents of an array argument, which the test then inspects through its own handle
// to that array. Tests share no state: each one that runs built-ins makes its own VMs.
const char* const kNames[] = {
    "VARBEGINT", "VARENDT",  "VARISUID", "VARSETUID", "VARCLEAN", "VARCLEANX", "VARCLEANA",
    "VARDEL",    "VARDELX",  "VARDELA",  "VARSET",    "VARSETX",  "VARSETA",   "VARSETXD",
    "VARSETAD",  "VARSETD",  "VARGET",   "VARGETX",   "VARGETA",  "VARGETXD",  "VARGETAD",
    "VARGETD",   "VARGET_A", "VARGETXA", "VARGETAA",
};

// An error or a non-logical result is recorded as a failure here and then reported as false. Setup
// calls that drop the answer are therefore still checked for these two things, but not for having
// answered true.
bool call(VM& vm, std::string_view name, std::vector<Value> args) {
    auto result = callBuiltin(vm, name, std::move(args));
    EXPECT_TRUE(result.ok()) << name;
    EXPECT_TRUE(result.ok() && result.value().isLogical()) << name << " answers a logical";
    return result.ok() && result.value().isLogical() && result.value().asLogical();
}

Value array(std::vector<Value> elements = {}) { return runtime::newArray(std::move(elements)); }
// Returns the live vector, not a copy: a change made through it is seen by every Value that holds
// the same array. The aliasing checks below rest on this.
std::vector<Value>& elements(const Value& v) { return v.asArray().elements; }

TEST(VarSessions, EveryNameIsRegistered) {
    for (const char* name : kNames) EXPECT_NE(nativeTable().find(name), nullptr) << name;
}

TEST(VarSessions, WithoutTheSessionEveryBuiltinButSetUidAnswersFalse) {
    auto vm = emptyVM();
    for (const char* name : kNames) {
        // VARSETUID would create "none", and the names after it in the list would then find a
        // session.
        if (std::string_view(name) == "VARSETUID") continue;
        // One argument list serves every built-in, whatever it really takes. With no session the
        // answer has to be a plain false, not an error about the arguments.
        EXPECT_FALSE(call(*vm, name, {str("none"), str("k"), num(1), array()})) << name;
    }
    EXPECT_FALSE(call(*vm, "VARISUID", {str("none")}));  // nothing above created it
}

TEST(VarSessions, SessionLifecycle) {
    auto vm = emptyVM();
    EXPECT_TRUE(call(*vm, "VARSETUID", {str("s")}));
    EXPECT_FALSE(call(*vm, "VARSETUID", {str("s")}));
    // The second argument matters when the session already exists: false behaves as if it were
    // left out, true accepts the existing session.
    EXPECT_FALSE(call(*vm, "VARSETUID", {str("s"), Value::logical(false)}));
    call(*vm, "VARSETX", {str("s"), str("k"), num(5)});
    EXPECT_TRUE(call(*vm, "VARSETUID", {str("s"), Value::logical(true)}));  // keeps the values
    EXPECT_TRUE(call(*vm, "VARGETX", {str("s"), str("k")}));

    // Ids are exact: case kept, not trimmed; no id is the session "Nil".
    EXPECT_FALSE(call(*vm, "VARISUID", {str("S")}));
    EXPECT_FALSE(call(*vm, "VARISUID", {str(" s")}));
    EXPECT_TRUE(call(*vm, "VARSETUID", {}));
    EXPECT_TRUE(call(*vm, "VARISUID", {str("Nil")}));

    EXPECT_TRUE(call(*vm, "VARCLEAN", {str("s")}));
    EXPECT_FALSE(call(*vm, "VARISUID", {str("s")}));
    // VARCLEAN removes the session itself, not just its contents, so a second call has nothing to
    // clean and answers false.
    EXPECT_FALSE(call(*vm, "VARCLEAN", {str("s")}));
}

TEST(VarSessions, OutParameterWrites) {
    auto vm = emptyVM();
    call(*vm, "VARSETUID", {str("s")});
    call(*vm, "VARSETX", {str("s"), str("k"), num(5)});

    // Two old elements tell replacing from other writes: appending 5 would give size 3,
    // overwriting only the first slot would give size 2.
    Value out = array({str("old"), str("older")});
    EXPECT_TRUE(call(*vm, "VARGETX", {str("s"), str("k"), out}));
    ASSERT_EQ(elements(out).size(), 1u);
    EXPECT_EQ(elements(out)[0].asNumber(), 5);
    // Not an array, or no out argument at all: found, nothing written.
    EXPECT_TRUE(call(*vm, "VARGETX", {str("s"), str("k"), num(0)}));
    EXPECT_TRUE(call(*vm, "VARGETX", {str("s"), str("k")}));
    // A missing key answers .F. and writes nothing.
    EXPECT_FALSE(call(*vm, "VARGETX", {str("s"), str("other"), out}));
    EXPECT_EQ(elements(out).size(), 1u);

    // VARSETX with no value stores Nil, and that Nil exists.
    call(*vm, "VARSETX", {str("s"), str("nil")});
    EXPECT_TRUE(call(*vm, "VARGETX", {str("s"), str("nil"), out}));
    ASSERT_EQ(elements(out).size(), 1u);
    // out held 5 before this read, so the Nil was really written. The true answer is what
    // separates a stored Nil from a missing key.
    EXPECT_TRUE(elements(out)[0].isNil());
}

TEST(VarSessions, ArraysAreCopiedWhereTheStoreSaysSo) {
    auto vm = emptyVM();
    call(*vm, "VARSETUID", {str("s")});
    // The array is nested because a shallow copy would already protect the outer level and hide an
    // inner array still shared with the caller.
    Value inner = array({num(2), num(3)});
    Value outer = array({num(1), inner});

    // VARSETA keeps its own deep copy.
    call(*vm, "VARSETA", {str("s"), str("k"), outer});
    // inner is also element 1 of outer, so this alters the caller's structure after it was stored.
    // The stored copy must still read 2.
    elements(inner)[0] = num(99);
    Value got = array();
    EXPECT_TRUE(call(*vm, "VARGETA", {str("s"), str("k"), got}));
    ASSERT_EQ(elements(got).size(), 2u);
    EXPECT_EQ(elements(elements(got)[1])[0].asNumber(), 2);
    // ... and hands out another independent copy each time.
    elements(elements(got)[1])[0] = num(50);
    Value again = array();
    call(*vm, "VARGETA", {str("s"), str("k"), again});
    EXPECT_EQ(elements(elements(again)[1])[0].asNumber(), 2);
    // VARGETAA hands out the stored array itself.
    Value pairs = array();
    EXPECT_TRUE(call(*vm, "VARGETAA", {str("s"), pairs}));
    ASSERT_EQ(elements(pairs).size(), 1u);
    // A pair is {key, value}, so index 1 is the array in the store. Writing 7 into its nested
    // array changes the slot that read 2 above, and the next VARGETA sees it.
    Value stored = elements(elements(pairs)[0])[1];
    elements(elements(stored)[1])[0] = num(7);
    call(*vm, "VARGETA", {str("s"), str("k"), again});
    EXPECT_EQ(elements(elements(again)[1])[0].asNumber(), 7);

    // VARSETX keeps the caller's array itself; the read writes a deep copy.
    Value shared = array({num(1)});
    call(*vm, "VARSETX", {str("s"), str("x"), shared});
    elements(shared).push_back(num(2));
    Value read = array();
    call(*vm, "VARGETX", {str("s"), str("x"), read});
    // An array value becomes the whole contents of the out array, where a scalar becomes its
    // single element. Size 2 includes the element pushed after VARSETX, which shows the store held
    // the caller's array.
    EXPECT_EQ(elements(read).size(), 2u);
    elements(read).push_back(num(3));
    EXPECT_EQ(elements(shared).size(), 2u);

    // VARSETA of something that is not an array stores nothing.
    EXPECT_TRUE(call(*vm, "VARSETA", {str("s"), str("n"), num(1)}));
    // The set above answered true although it kept nothing, so only a read shows whether the key
    // is in a.
    EXPECT_FALSE(call(*vm, "VARGETA", {str("s"), str("n"), read}));
}

TEST(VarSessions, SetAndGetCoverBothStores) {
    auto vm = emptyVM();
    call(*vm, "VARSETUID", {str("s")});
    EXPECT_TRUE(call(*vm, "VARSET", {str("s"), str("k"), num(1), array({num(2)})}));
    Value x = array(), a = array();
    // VARGET fills its third argument from x and its fourth from a.
    EXPECT_TRUE(call(*vm, "VARGET", {str("s"), str("k"), x, a}));
    EXPECT_EQ(elements(x)[0].asNumber(), 1);
    EXPECT_EQ(elements(a)[0].asNumber(), 2);
    // Argument 4 that is not an array leaves a alone.
    call(*vm, "VARSET", {str("s"), str("k"), num(3), num(4)});
    call(*vm, "VARGET", {str("s"), str("k"), x, a});
    // The two halves of VARSET are independent: x moved from 1 to 3 while a kept 2.
    EXPECT_EQ(elements(x)[0].asNumber(), 3);
    EXPECT_EQ(elements(a)[0].asNumber(), 2);
    // Found in either store is enough.
    call(*vm, "VARSETA", {str("s"), str("onlyA"), array()});
    EXPECT_TRUE(call(*vm, "VARGET", {str("s"), str("onlyA"), x, a}));
    EXPECT_FALSE(call(*vm, "VARGET", {str("s"), str("none"), x, a}));
}

TEST(VarSessions, LockedKeyRefusesTheLockHonouringBuiltins) {
    // What each built-in takes after id and key.
    enum Shape { kNothing, kValueAndArray, kArray, kTwoOuts };
    // One row per built-in, with honoursLock as the expected refusal on a locked key. The names
    // ending in D take the same arguments as their partners without it but work in spite of the
    // lock.
    struct Case {
        const char* name;
        Shape rest;
        bool honoursLock;
    };
    const Case cases[] = {
        {"VARSET", kValueAndArray, true}, {"VARSETX", kValueAndArray, true}, {"VARSETA", kArray, true},
        {"VARGET", kTwoOuts, true},       {"VARGETX", kTwoOuts, true},       {"VARGETA", kTwoOuts, true},
        {"VARDEL", kNothing, true},       {"VARDELX", kNothing, true},       {"VARDELA", kNothing, true},
        {"VARSETD", kValueAndArray, false}, {"VARSETXD", kValueAndArray, false}, {"VARSETAD", kArray, false},
        {"VARGETD", kTwoOuts, false},     {"VARGETXD", kTwoOuts, false},     {"VARGETAD", kTwoOuts, false},
    };
    // Builds new arrays on every call, so no row sees output from another. Some built-ins get more
    // than they use, such as two out arrays for VARGETX.
    auto argsFor = [](Shape shape, const char* key) -> std::vector<Value> {
        switch (shape) {
            case kNothing: return {str("s"), str(key)};
            case kValueAndArray: return {str("s"), str(key), num(2), array({num(2)})};
            case kArray: return {str("s"), str(key), array({num(2)})};
            case kTwoOuts: return {str("s"), str(key), array(), array()};
        }
        // Reached only for a value outside the enum; it gives every path a return.
        return {};
    };
    for (const Case& c : cases) {
        // A new VM per row keeps the deletes and the lock of one row out of the next.
        auto vm = emptyVM();
        call(*vm, "VARSETUID", {str("s")});
        // VARSETD fills x and a under one key, so each read and delete in the table has something
        // to find. A false on k can then come only from the lock.
        call(*vm, "VARSETD", {str("s"), str("k"), num(1), array({num(1)})});
        call(*vm, "VARSETD", {str("s"), str("other"), num(1), array({num(1)})});
        // Fatal on failure, because without the lock the expectation below would prove nothing.
        ASSERT_TRUE(call(*vm, "VARBEGINT", {str("s"), str("k")}));
        EXPECT_EQ(call(*vm, c.name, argsFor(c.rest, "k")), !c.honoursLock) << c.name;
        // Another key of the same session is not locked.
        EXPECT_TRUE(call(*vm, c.name, argsFor(c.rest, "other"))) << c.name << " on an unlocked key";
    }
}

TEST(VarSessions, KeyLocksTakeAndReleaseOnceWithoutWaiting) {
    auto vm = emptyVM();
    call(*vm, "VARSETUID", {str("s")});
    // Nothing was ever stored under k: a lock needs the session, not an entry.
    EXPECT_TRUE(call(*vm, "VARBEGINT", {str("s"), str("k")}));
    EXPECT_FALSE(call(*vm, "VARBEGINT", {str("s"), str("k")}));  // the locker is refused too, at once
    EXPECT_TRUE(call(*vm, "VARBEGINT", {str("s"), str("K")}));   // keys are exact
    EXPECT_TRUE(call(*vm, "VARENDT", {str("s"), str("k")}));
    EXPECT_FALSE(call(*vm, "VARENDT", {str("s"), str("k")}));
    EXPECT_FALSE(call(*vm, "VARENDT", {str("s"), str("never")}));
    // The pair fills ignore locks.
    Value pairs = array();
    // K is still locked here, so the fill meets a live lock. It also answers true for a session
    // that has no entries.
    EXPECT_TRUE(call(*vm, "VARGETXA", {str("s"), pairs}));
}

TEST(VarSessions, DeletesAndCleans) {
    auto vm = emptyVM();
    call(*vm, "VARSETUID", {str("s")});
    call(*vm, "VARSETA", {str("s"), str("a"), array({num(1)})});
    call(*vm, "VARSETX", {str("s"), str("x"), num(1)});
    call(*vm, "VARSETX", {str("s"), str("both"), num(1)});
    call(*vm, "VARSETA", {str("s"), str("both"), array()});

    EXPECT_TRUE(call(*vm, "VARDEL", {str("s"), str("a")}));  // held only in a
    EXPECT_FALSE(call(*vm, "VARDEL", {str("s"), str("a")}));
    EXPECT_FALSE(call(*vm, "VARDEL", {str("s"), str("nowhere")}));
    // Each single-store delete looks only in its own store: key x lives in x, so VARDELA misses it
    // and VARDELX then finds it.
    EXPECT_FALSE(call(*vm, "VARDELA", {str("s"), str("x")}));
    EXPECT_TRUE(call(*vm, "VARDELX", {str("s"), str("x")}));
    EXPECT_TRUE(call(*vm, "VARDELX", {str("s"), str("both")}));
    EXPECT_TRUE(call(*vm, "VARGETA", {str("s"), str("both")}));  // a keeps its entry

    // VARCLEANX empties x and keeps a and the locks; VARCLEANA the other way.
    call(*vm, "VARSETX", {str("s"), str("x"), num(1)});
    call(*vm, "VARBEGINT", {str("s"), str("lock")});
    EXPECT_TRUE(call(*vm, "VARCLEANX", {str("s")}));
    EXPECT_FALSE(call(*vm, "VARGETXD", {str("s"), str("x")}));
    EXPECT_TRUE(call(*vm, "VARGETAD", {str("s"), str("both")}));
    // There is no built-in here that asks about a lock, so a refused second VARBEGINT stands as
    // the proof that it survived.
    EXPECT_FALSE(call(*vm, "VARBEGINT", {str("s"), str("lock")}));
    EXPECT_TRUE(call(*vm, "VARCLEANA", {str("s")}));
    EXPECT_FALSE(call(*vm, "VARGETAD", {str("s"), str("both")}));
    EXPECT_FALSE(call(*vm, "VARBEGINT", {str("s"), str("lock")}));

    // VARCLEAN drops the locks with the session.
    EXPECT_TRUE(call(*vm, "VARCLEAN", {str("s")}));
    call(*vm, "VARSETUID", {str("s")});
    EXPECT_TRUE(call(*vm, "VARBEGINT", {str("s"), str("lock")}));
}

TEST(VarSessions, PairFillsListEveryEntry) {
    auto vm = emptyVM();
    call(*vm, "VARSETUID", {str("s")});
    call(*vm, "VARSETX", {str("s"), str("b"), num(2)});
    call(*vm, "VARSETX", {str("s"), str("a"), num(1)});
    call(*vm, "VARSETA", {str("s"), str("c"), array({num(3)})});

    // The stale element must be gone after the fill; the loop below treats each element as a pair.
    Value xs = array({str("stale")}), as = array();
    EXPECT_TRUE(call(*vm, "VARGET_A", {str("s"), xs, as}));
    std::vector<std::pair<std::string, double>> got;
    for (const Value& pair : elements(xs)) {
        ASSERT_EQ(elements(pair).size(), 2u);
        got.emplace_back(std::string(elements(pair)[0].stringView()), elements(pair)[1].asNumber());
    }
    // Sorting keeps the test independent of the order in which the fill lists keys; b was stored
    // before a.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, double>>{{"a", 1}, {"b", 2}}));
    ASSERT_EQ(elements(as).size(), 1u);
    EXPECT_EQ(elements(elements(as)[0])[0].stringView(), "c");

    Value only = array();
    EXPECT_TRUE(call(*vm, "VARGETXA", {str("s"), only}));
    EXPECT_EQ(elements(only).size(), 2u);
    EXPECT_TRUE(call(*vm, "VARGETAA", {str("s"), only}));
    // The same array goes from two pairs to one, so each fill replaces what was there.
    EXPECT_EQ(elements(only).size(), 1u);
    EXPECT_TRUE(call(*vm, "VARGET_A", {str("s"), num(1)}));  // no arrays given: nothing written
}

TEST(VarSessions, DeepCopiesEndOnCyclesAndShareWork) {
    auto vm = emptyVM();
    call(*vm, "VARSETUID", {str("s")});

    // An array that holds itself: the copy ends, the loop becomes Nil.
    Value cyclic = array({num(1)});
    elements(cyclic).push_back(cyclic);
    EXPECT_TRUE(call(*vm, "VARSETA", {str("s"), str("cycle"), cyclic}));
    Value out = array();
    EXPECT_TRUE(call(*vm, "VARGETA", {str("s"), str("cycle"), out}));
    ASSERT_EQ(elements(out).size(), 2u);
    // The looping element keeps its place as Nil instead of being dropped, which is why the size
    // is still 2.
    EXPECT_TRUE(elements(out)[1].isNil());
    // Breaks the loop, so the array no longer holds itself.
    elements(cyclic).clear();

    // An array reached many times is copied once: 60 levels of {a, a}
    // would be 2^60 copies otherwise.
    Value dag = array({num(0)});
    // Each round wraps the same array twice, which gives 61 distinct arrays but 2^60 paths down to
    // the innermost one.
    for (int i = 0; i < 60; ++i) dag = array({dag, dag});
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(call(*vm, "VARSETA", {str("s"), str("dag"), dag}));
    EXPECT_TRUE(call(*vm, "VARGETA", {str("s"), str("dag"), out}));
    // The bound is loose on purpose of contrast: 2^60 is about 10^18 copies, decades of work even
    // at a billion a second, while copying 61 arrays is immediate.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // Sharing inside the copy must not turn into sharing with the source.
    EXPECT_FALSE(elements(out)[0].sameIdentity(elements(dag)[0]));

    // Deep nesting does not exhaust the native stack.
    Value deep = array();
    // A copy that recursed once per level would need 200,000 nested calls.
    for (int i = 0; i < 200'000; ++i) deep = array({deep});
    EXPECT_TRUE(call(*vm, "VARSETA", {str("s"), str("deep"), deep}));
    EXPECT_TRUE(call(*vm, "VARGETA", {str("s"), str("deep"), out}));
    // Dropping the session releases the stored chain, so teardown has to cope with the same depth
    // as the copy.
    EXPECT_TRUE(call(*vm, "VARCLEAN", {str("s")}));
}

TEST(VarSessions, EachVMHasItsOwnStore) {
    auto parent = emptyVM();
    auto worker = emptyVM();
    call(*parent, "VARSETUID", {str("s")});
    EXPECT_FALSE(call(*worker, "VARISUID", {str("s")}));
    // Creating "s" succeeds because the id is still free in this VM, although the other one
    // already uses it.
    EXPECT_TRUE(call(*worker, "VARSETUID", {str("s")}));
}

}  // namespace
}  // namespace morlac::vm::testing
