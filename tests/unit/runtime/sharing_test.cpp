// Values shared between threads (atomic steps on shared containers) and the
// cycle collector.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/cycles.h"
#include "runtime/value.h"

using namespace morlac::runtime;

namespace {

// Counts its own destruction: put in an object to see when the object is freed.
struct Witness final : NativeState {
    explicit Witness(std::shared_ptr<int> freed) : freed_(std::move(freed)) {}
    ~Witness() override { ++*freed_; }
    // The count is held jointly with the test, so it can still be read after the object and its
    // witness are gone.
    std::shared_ptr<int> freed_;
};

Value witnessed(const std::shared_ptr<int>& freed) {
    Value object = NewObject("T");
    // The object owns the witness, so the count rises exactly when the object is destroyed.
    object.asObject().Native = std::make_unique<Witness>(freed);
    return object;
}

// A parent that keeps its child and a child that keeps its parent, held by
// nothing else once the function returns.
void makeParentChildCycle(const std::shared_ptr<int>& freed) {
    Value parent = witnessed(freed);
    Value child = witnessed(freed);
    // Each object gains a reference from the other. When the two local variables end, both counts
    // stay at 1, so reference counting alone never frees the pair.
    parent.asObject().SetProp("CHILD", child);
    child.asObject().SetProp("PARENT", parent);
}

}  // namespace

TEST(Sharing, MarksEverythingReachableAndStoresShareWhatTheyStore) {
    Value inner = NewArray({NewString("text"), NewObject("O")});
    Value outer = NewArray({inner, Value::number(1)});
    EXPECT_FALSE(outer.heap()->isShared());
    // Sharing has to walk the whole graph: the string and the object lie two levels below the
    // array passed in.
    share(outer);
    EXPECT_TRUE(outer.heap()->isShared());
    EXPECT_TRUE(inner.heap()->isShared());
    EXPECT_TRUE(inner.asArray().Elements[0].heap()->isShared());
    EXPECT_TRUE(inner.asArray().Elements[1].heap()->isShared());

    // Every way of storing into a shared container shares the value stored.
    Value added = NewArray(), set = NewString("s"), prop = NewObject("P"), celled = NewArray();
    // These four start out local, so a shared mark found on them later can only come from the
    // store.
    outer.asArray().Add(added);
    ASSERT_TRUE(outer.asArray().Set(1, set));
    inner.asArray().Elements[1].asObject().SetProp("X", prop);
    Value cell = NewCell();
    share(cell);
    cell.asCell().Set(celled);
    for (const Value* v : {&added, &set, &prop, &celled}) EXPECT_TRUE(v->heap()->isShared());

    // A local container stays local, and so does what it holds.
    Value local = NewArray(), element = NewString("e");
    local.asArray().Add(element);
    EXPECT_FALSE(element.heap()->isShared());
}

TEST(Sharing, ConcurrentChangesOfOneArrayKeepItWhole) {
    Value array = NewArray();
    share(array);
    constexpr int kThreads = 8, kSteps = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ArrayData& a = array.asArray();
            for (int i = 0; i < kSteps; ++i) {
                // Adding comes first in each step. After step i this thread alone has added i + 1
                // elements and none is removed, so the indexes i % 7 and i % 5 below are in range.
                a.Add(NewString("x" + std::to_string(t)));
                Value read;
                a.Get(size_t(i % 7), read);
                a.Set(size_t(i % 5), NewArray({Value::number(i)}));
                if (i % 100 == 0) {
                    ElementsView view(a);
                    EXPECT_GE(view.size(), 1u);
                }
            }
        });
    for (auto& t : threads) t.join();
    // Set only replaces elements, so the size is exactly the 8 * 1000 additions; a lost addition
    // would show here.
    EXPECT_EQ(array.asArray().Size(), size_t(kThreads * kSteps));
    // The threads reached the array through a captured reference, so only this variable should
    // still count as a holder.
    EXPECT_EQ(array.heap()->refs.load(), 1u);
}

TEST(Sharing, ConcurrentPropertyWritesKeepTheObjectWhole) {
    Value object = NewObject("json");
    share(object);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Each thread writes 20 names of its own, which bounds the object at 8 * 20 = 160
                // properties. All threads also read K0_0 while the first one writes and deletes
                // it.
                object.asObject().SetProp("K" + std::to_string(t) + "_" + std::to_string(i % 20), NewString("v"));
                Value read;
                object.asObject().ReadProp("K0_0", read);
                object.asObject().DelProp("K" + std::to_string(t) + "_" + std::to_string((i + 10) % 20));
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_LE(object.asObject().PropCount(), 160u);
}

TEST(Cycles, GroupsThatOnlyReferToOneAnotherAreFreed) {
    // A full pass first clears what earlier tests left, so the counts below belong to this test
    // alone.
    collectCycles(true);
    auto freed = std::make_shared<int>(0);
    makeParentChildCycle(freed);
    {
        // A list that contains itself.
        Value self = NewArray();
        self.asArray().Add(self);
        // A block whose captured variable holds an array holding the block.
        Value cell = NewCell();
        Value block = NewCodeBlock("(b)", 0, {cell.cellRef()});
        // Closes a ring from cell to array to block and back to the cell. The witnessed object is
        // not on the ring but only hangs from it, and has to be freed with it.
        cell.asCell().value = NewArray({block, witnessed(freed)});
    }
    EXPECT_EQ(*freed, 0);
    // A pass over young containers is enough, since none of these has been through a collection
    // yet.
    CollectionCounts counts = collectCycles(false);
    EXPECT_EQ(*freed, 3);
    // The pair makes 2, the self-containing list 1, the cell, array and block 3, and the object
    // hanging from them 1, seven in all. Only three of them carry a witness.
    EXPECT_EQ(counts.freed, 2u + 1u + 3u + 1u);
    EXPECT_EQ(trackedContainers(), 0u);
}

TEST(Cycles, WhatIsReachedFromOutsideStays) {
    collectCycles(true);
    auto freed = std::make_shared<int>(0);
    Value holder = NewArray();
    {
        Value parent = witnessed(freed);
        Value child = witnessed(freed);
        parent.asObject().SetProp("CHILD", child);
        child.asObject().SetProp("PARENT", parent);
        // Only the child is held from outside; the parent must survive because the child's PARENT
        // property reaches it.
        holder.asArray().Add(child);
    }
    collectCycles(false);
    EXPECT_EQ(*freed, 0);
    // Once old, the group is examined again only by a full pass.
    holder.asArray().Elements.clear();
    collectCycles(false);
    EXPECT_EQ(*freed, 0);
    collectCycles(true);
    EXPECT_EQ(*freed, 2);
}

TEST(Cycles, ManyCyclesStayWithinTheYoungLimit) {
    collectCycles(true);
    auto freed = std::make_shared<int>(0);
    for (int i = 0; i < 100000; ++i) makeParentChildCycle(freed);
    // No collection is asked for inside the loop, so making containers must itself start passes
    // that free most of the 200000 objects.
    EXPECT_GT(*freed, 150000);
    EXPECT_LT(trackedContainers(), 40000u);
    collectCycles(true);
    EXPECT_EQ(*freed, 200000);
}

TEST(Cycles, SharedCyclesWaitUntilNoOtherThreadHoldsValues) {
    collectCycles(true);
    auto freed = std::make_shared<int>(0);
    {
        Value parent = witnessed(freed);
        Value child = witnessed(freed);
        parent.asObject().SetProp("CHILD", child);
        child.asObject().SetProp("PARENT", parent);
        // Marks both objects, as the child is reached through CHILD.
        share(parent);
    }
    // No thread really starts; the call only tells the collector that one may hold values. Until
    // the matching otherThreadDone, even a full pass leaves a shared cycle alone.
    otherThreadStarting();
    collectCycles(true);
    EXPECT_EQ(*freed, 0);
    otherThreadDone();
    collectCycles(true);
    EXPECT_EQ(*freed, 2);
}

TEST(Cycles, AThreadHandsOverWhatOutlivesIt) {
    Value kept;
    // Announced before the thread exists, so no collection can run in between without counting it.
    otherThreadStarting();
    std::thread([&] {
        Value made = NewArray({NewObject("O")});
        kept = made;
        share(kept);
        Value leftBehind = NewArray();
        leftBehind.asArray().Add(leftBehind);
        // The hand-over comes while the thread still counts as running. Its list of containers
        // ends with it, and without this step a later pass elsewhere could not find the cycle left
        // behind.
        handOverThreadContainers();
        otherThreadDone();
    }).join();
    EXPECT_TRUE(kept.heap()->isShared());
    EXPECT_EQ(kept.asArray().Size(), 1u);
    collectCycles(true);  // frees the self-containing array the thread left
}
