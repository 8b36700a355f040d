// Global values: the text store, the value-list store and __DELETRMT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "natives_helpers.h"

namespace morlac::vm::testing {
namespace {

using runtime::Value;

// Runs a built-in through callOk on a VM owned by the caller, so that a test can put a value with
// one call and read it back with the next.
Value call(VM& vm, std::string_view name, std::vector<Value> args) { return callOk(vm, name, std::move(args)); }

TEST(GlobalValues, EveryNameIsRegistered) {
    for (const char* name : {"__DELETRMT", "GETGLBVALUE", "PUTGLBVALUE", "GETGLBVARS", "PUTGLBVARS"})
        EXPECT_NE(nativeTable().find(name), nullptr) << name;
}

TEST(GlobalValues, TextStoreKeepsTheTextForm) {
    // An empty putArgs calls the built-in with the name alone, while the explicit Nil case passes
    // a Nil value. Both must be stored as the text "Nil".
    struct Case {
        const char* what;
        std::vector<Value> putArgs;  // after the name
        std::string stored;
    };
    const Case cases[] = {
        {"whole number", {num(10)}, "10"},
        {"fraction", {num(1.5)}, "1.5"},
        {"logical", {Value::logical(true)}, ".T."},
        {"missing value", {}, "Nil"},
        {"explicit Nil", {Value()}, "Nil"},
        {"array", {runtime::newArray({num(1), str("a")})}, "{1, a}"},
        {"date", {Value::date(runtime::Date::fromCivilUTC(2024, 3, 9))}, "09/03/2024"},
    };
    // One VM and the one name "n" serve all the cases, so each put must also replace the text left
    // by the case before it.
    auto vm = emptyVM();
    for (const Case& c : cases) {
        std::vector<Value> args{str("n")};
        args.insert(args.end(), c.putArgs.begin(), c.putArgs.end());
        EXPECT_TRUE(call(*vm, "PUTGLBVALUE", args).isNil()) << c.what;
        Value got = call(*vm, "GETGLBVALUE", {str("n")});
        // The kind is asserted first because stringView below needs a string: even the number 10
        // has to come back as the text "10".
        ASSERT_TRUE(got.isString()) << c.what;
        EXPECT_EQ(got.stringView(), c.stored) << c.what;
    }
}

TEST(GlobalValues, NamesAreExactBytes) {
    auto vm = emptyVM();
    // The two names differ by one leading blank. If names were trimmed, the second put would
    // overwrite the first and "n" would read "2" instead of "1".
    call(*vm, "PUTGLBVALUE", {str("n"), num(1)});
    call(*vm, "PUTGLBVALUE", {str(" n"), num(2)});
    EXPECT_EQ(call(*vm, "GETGLBVALUE", {str("n")}).stringView(), "1");
    EXPECT_EQ(call(*vm, "GETGLBVALUE", {str(" n")}).stringView(), "2");
    // If case were folded this would read "1". A name with nothing stored reads as empty text, not
    // as Nil.
    EXPECT_EQ(call(*vm, "GETGLBVALUE", {str("N")}).stringView(), "");
    EXPECT_EQ(call(*vm, "GETGLBVALUE", {str("never")}).stringView(), "");
    // A missing name is the text Nil.
    call(*vm, "PUTGLBVALUE", {});
    // The put had neither name nor value, so "Nil" is both the name looked up here and the text
    // found under it.
    EXPECT_EQ(call(*vm, "GETGLBVALUE", {str("Nil")}).stringView(), "Nil");
}

TEST(GlobalValues, ListStoreHandsBackTheValuesBlocksAndObjectsIncluded) {
    auto vm = emptyVM();
    Value block = runtime::newCodeBlock("__cb0", 0);
    Value object = runtime::newObject("THASHMAP");
    Value array = runtime::newArray({num(1)});
    // Five values follow the name. The Nil at the end must count as a value too, or the list would
    // come back with four.
    call(*vm, "PUTGLBVARS", {str("v"), num(1), block, object, array, Value()});

    // The output array starts with an element of its own to show that a read replaces the
    // contents: five elements are expected afterwards, not six.
    Value out = runtime::newArray({str("old")});
    EXPECT_TRUE(call(*vm, "GETGLBVARS", {str("v"), out}).asLogical());
    const auto& got = out.asArray().elements;
    // Asserted rather than expected, because the lines below index up to element 4.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].asNumber(), 1);
    EXPECT_TRUE(got[1].sameIdentity(block));
    EXPECT_TRUE(got[2].sameIdentity(object));
    EXPECT_TRUE(got[3].sameIdentity(array));  // held by reference, not copied
    EXPECT_TRUE(got[4].isNil());

    // A later change to the stored array shows in the next read.
    array.asArray().elements.push_back(num(2));
    Value again = runtime::newArray();
    call(*vm, "GETGLBVARS", {str("v"), again});
    EXPECT_EQ(again.asArray().elements[3].asArray().elements.size(), 2u);
}

TEST(GlobalValues, ListStoreFoundMissingAndEmpty) {
    auto vm = emptyVM();
    // The element 7 makes a wrongly cleared output visible: a failed lookup must leave the array
    // at size 1.
    Value out = runtime::newArray({num(7)});
    EXPECT_FALSE(call(*vm, "GETGLBVARS", {str("w"), out}).asLogical());
    EXPECT_EQ(out.asArray().elements.size(), 1u);  // untouched

    // A name stored with no values still counts as found, with or without an array to fill. The
    // last read then empties the output, dropping the 7.
    call(*vm, "PUTGLBVARS", {str("v")});
    EXPECT_TRUE(call(*vm, "GETGLBVARS", {str("v")}).asLogical());
    EXPECT_TRUE(call(*vm, "GETGLBVARS", {str("v"), num(3)}).asLogical());  // not an array: nothing written
    EXPECT_TRUE(call(*vm, "GETGLBVARS", {str("v"), out}).asLogical());
    EXPECT_TRUE(out.asArray().elements.empty());

    // Reading into an array that is itself one of the stored values.
    Value self = runtime::newArray({num(1)});
    // Here the array to fill is also the first stored value. Filling it must not lose the stored
    // list: {1} becomes {self, 2}, so the old 1 is gone and the first element is the array itself.
    call(*vm, "PUTGLBVARS", {str("s"), self, num(2)});
    EXPECT_TRUE(call(*vm, "GETGLBVARS", {str("s"), self}).asLogical());
    ASSERT_EQ(self.asArray().elements.size(), 2u);
    EXPECT_TRUE(self.asArray().elements[0].sameIdentity(self));
    self.asArray().elements.clear();  // break the loop the read made
}

TEST(GlobalValues, EachVMHasItsOwnStores) {
    auto parent = emptyVM();
    auto worker = emptyVM();
    // Both stores are filled in one VM and probed from the other under the same names, so a store
    // shared between VMs would show at once.
    call(*parent, "PUTGLBVALUE", {str("n"), num(1)});
    call(*parent, "PUTGLBVARS", {str("v"), num(1)});
    EXPECT_EQ(call(*worker, "GETGLBVALUE", {str("n")}).stringView(), "");
    EXPECT_FALSE(call(*worker, "GETGLBVARS", {str("v")}).asLogical());
}

TEST(GlobalValues, DeleteRemoteAnswersNilAndTouchesNothingElse) {
    auto vm = emptyVM();
    call(*vm, "PUTGLBVALUE", {str("x"), num(1)});
    call(*vm, "PUTGLBVARS", {str("x"), num(1)});
    // The name "x" exists in both stores, so it would be the one to vanish if this built-in
    // deleted from them. The other arguments cover an unknown name, a wrong type and Nil.
    for (Value name : {str("x"), str("anything"), num(3), Value()})
        EXPECT_TRUE(call(*vm, "__DELETRMT", {name}).isNil());
    EXPECT_TRUE(call(*vm, "__DELETRMT", {}).isNil());
    EXPECT_EQ(call(*vm, "GETGLBVALUE", {str("x")}).stringView(), "1");
    EXPECT_TRUE(call(*vm, "GETGLBVARS", {str("x")}).asLogical());
}

}  // namespace
}  // namespace morlac::vm::testing
