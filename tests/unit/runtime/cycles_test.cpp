// Values shared between threads (atomic steps on shared containers) and the
// cycle collector.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/containers.h"
#include "runtime/cycles.h"
#include "runtime/strings.h"
#include "runtime/value.h"

using namespace morlac::runtime;

namespace {

// Counts its own destruction: put in an object to see when the object is freed.
struct Witness final : NativeState {
    // The counter is held by shared_ptr so that it outlives the objects counting on it. It is a
    // plain int, so objects with a Witness must not be freed on two threads at once.
    explicit Witness(std::shared_ptr<int> freed) : freed_(std::move(freed)) {}
    ~Witness() override { ++*freed_; }

private:
    std::shared_ptr<int> freed_;
};

// The object owns its Witness, so the count rises when the object itself is freed, not when a
// Value naming it goes away.
Value witnessed(const std::shared_ptr<int>& freed) {
    Value object = newObject("T");
    object.asObject().native = std::make_unique<Witness>(freed);
    return object;
}

// A parent that keeps its child and a child that keeps its parent, held by
// nothing else once the function returns.
void makeParentChildCycle(const std::shared_ptr<int>& freed) {
    Value parent = witnessed(freed);
    Value child = witnessed(freed);
    parent.asObject().setProp("CHILD", child);
    child.asObject().setProp("PARENT", parent);
}

}  // namespace

TEST(Sharing, MarksEverythingReachableAndStoresShareWhatTheyStore) {
    // The containers are nested two deep, so the checks below show that share() walks down through
    // inner to its text and its object.
    Value inner = newArray({newString("text"), newObject("O")});
    Value outer = newArray({inner, Value::number(1)});
    EXPECT_FALSE(outer.heap()->isShared());
    share(outer);
    EXPECT_TRUE(outer.heap()->isShared());
    EXPECT_TRUE(inner.heap()->isShared());
    EXPECT_TRUE(inner.asArray().elements[0].heap()->isShared());
    EXPECT_TRUE(inner.asArray().elements[1].heap()->isShared());

    // Every way of storing into a shared container shares the value stored.
    Value added = newArray(), set = newString("s"), prop = newObject("P"), celled = newArray();
    // The four values go in through add, set, setProp and a cell's set. The originals are checked
    // afterwards, which works because they refer to the same heap data as the stored copies.
    outer.asArray().add(added);
    ASSERT_TRUE(outer.asArray().set(1, set));
    inner.asArray().elements[1].asObject().setProp("X", prop);
    Value cell = newCell();
    share(cell);
    cell.asCell().set(celled);
    for (const Value* v : {&added, &set, &prop, &celled}) EXPECT_TRUE(v->heap()->isShared());

    // A local container stays local, and so does what it holds.
    Value local = newArray(), element = newString("e");
    local.asArray().add(element);
    EXPECT_FALSE(element.heap()->isShared());
}

TEST(Sharing, ConcurrentChangesOfOneArrayKeepItWhole) {
    Value array = newArray();
    // Sharing comes before the threads start; only shared containers take the atomic steps that
    // concurrent use needs.
    share(array);
    constexpr int kThreads = 8, kSteps = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ArrayData& a = array.asArray();
            for (int i = 0; i < kSteps; ++i) {
                a.add(newString("x" + std::to_string(t)));
                Value read;
                // By step i this thread has added i + 1 elements, and i % 7 is at most i, so the
                // position exists already. The same goes for the set below, which replaces
                // elements that other threads may be reading.
                a.get(size_t(i % 7), read);
                a.set(size_t(i % 5), newArray({Value::number(i)}));
                if (i % 100 == 0) {
                    ElementsView view(a);
                    EXPECT_GE(view.size(), 1u);
                }
            }
        });
    for (auto& t : threads) t.join();
    // Only add changes the length, so a lost step would show here: 8 threads times 1000 steps give
    // 8000.
    EXPECT_EQ(array.asArray().size(), size_t(kThreads * kSteps));
    // The threads borrow `array` by reference, so the one reference left is the test's own.
    EXPECT_EQ(array.heap()->refs.load(), 1u);
}

TEST(Sharing, ConcurrentPropertyWritesKeepTheObjectWhole) {
    Value object = newObject("json");
    share(object);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Each thread writes 20 names of its own and deletes the one it set ten steps
                // earlier, while all of them read K0_0 as the first thread sets and removes it.
                object.asObject().setProp("K" + std::to_string(t) + "_" + std::to_string(i % 20), newString("v"));
                Value read;
                object.asObject().readProp("K0_0", read);
                object.asObject().delProp("K" + std::to_string(t) + "_" + std::to_string((i + 10) % 20));
            }
        });
    for (auto& t : threads) t.join();
    // 8 threads with 20 names each can leave no more than 160 properties.
    EXPECT_LE(object.asObject().propCount(), 160u);
}

TEST(Cycles, GroupsThatOnlyReferToOneAnotherAreFreed) {
    // A full pass first clears what earlier tests left, so the counts below belong to this test
    // alone.
    collectCycles(true);
    auto freed = std::make_shared<int>(0);
    makeParentChildCycle(freed);
    {
        // A list that contains itself.
        Value self = newArray();
        self.asArray().add(self);
        // A block whose captured variable holds an array holding the block.
        Value cell = newCell();
        Value block = newCodeBlock("(b)", 0, {cell.cellRef()});
        cell.asCell().value = newArray({block, witnessed(freed)});
    }
    // The variables are gone, but the references inside each group keep it alive until a pass
    // runs.
    EXPECT_EQ(*freed, 0);
    CollectionCounts counts = collectCycles(false);
    EXPECT_EQ(*freed, 3);
    // Parent and child make 2, the list that contains itself 1, the cell, block and array 3, and
    // the witnessed object in that array 1. Three of these seven carry a Witness.
    EXPECT_EQ(counts.freed, 2u + 1u + 3u + 1u);
    EXPECT_EQ(trackedContainers(), 0u);
}

TEST(Cycles, WhatIsReachedFromOutsideStays) {
    collectCycles(true);
    auto freed = std::make_shared<int>(0);
    Value holder = newArray();
    {
        Value parent = witnessed(freed);
        Value child = witnessed(freed);
        parent.asObject().setProp("CHILD", child);
        child.asObject().setProp("PARENT", parent);
        // Only the child is held from outside; the parent must stay because the child refers to
        // it.
        holder.asArray().add(child);
    }
    collectCycles(false);
    EXPECT_EQ(*freed, 0);
    // Once old, the group is examined again only by a full pass.
    holder.asArray().elements.clear();
    collectCycles(false);
    EXPECT_EQ(*freed, 0);
    collectCycles(true);
    EXPECT_EQ(*freed, 2);
}

TEST(Cycles, ManyCyclesStayWithinTheYoungLimit) {
    collectCycles(true);
    auto freed = std::make_shared<int>(0);
    // No pass is asked for inside the loop, so what is freed by its end comes from passes that
    // start by themselves as containers are made.
    for (int i = 0; i < 100000; ++i) makeParentChildCycle(freed);
    EXPECT_GT(*freed, 150000);
    EXPECT_LT(trackedContainers(), 40000u);
    collectCycles(true);
    // The full pass takes the remainder: 100000 pairs with two witnesses each.
    EXPECT_EQ(*freed, 200000);
}

TEST(Cycles, SharedCyclesWaitUntilNoOtherThreadHoldsValues) {
    collectCycles(true);
    auto freed = std::make_shared<int>(0);
    {
        Value parent = witnessed(freed);
        Value child = witnessed(freed);
        parent.asObject().setProp("CHILD", child);
        child.asObject().setProp("PARENT", parent);
        // Sharing the parent also marks the child, which is reached through its property.
        share(parent);
    }
    // No thread is really started; the call alone makes the collector take it that one is running,
    // and even a full pass then leaves the shared pair.
    otherThreadStarting();
    collectCycles(true);
    EXPECT_EQ(*freed, 0);
    otherThreadDone();
    collectCycles(true);
    EXPECT_EQ(*freed, 2);
}

TEST(Cycles, AThreadHandsOverWhatOutlivesIt) {
    Value kept;
    // Called before the thread is created, so there is no moment when it runs uncounted.
    otherThreadStarting();
    std::thread([&] {
        Value made = newArray({newObject("O")});
        // `kept` refers to the same array as `made`, so the array outlives the thread that created
        // it and has to be shared.
        kept = made;
        share(kept);
        // An array that contains itself is not freed when its variable goes, so it is still there
        // when the thread ends.
        Value leftBehind = newArray();
        leftBehind.asArray().add(leftBehind);
        // The thread hands its containers over before it reports itself done, so the full pass
        // after the join can reach them.
        handOverThreadContainers();
        otherThreadDone();
    }).join();
    EXPECT_TRUE(kept.heap()->isShared());
    EXPECT_EQ(kept.asArray().size(), 1u);
    collectCycles(true);  // frees the self-containing array the thread left
}
