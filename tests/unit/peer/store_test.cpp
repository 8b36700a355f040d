// The key/value store, its bounds and its read-merge-write.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "peer/store.h"

namespace morlac::peer {
namespace {

// Appends the update after a separator: a lost update shows as a missing piece.
class Concatenate final : public MergeOp {
public:
    // A value built from this identity starts with "<", while one merged onto a plain put does
    // not, so the results show which start a merge used.
    std::string initialState() const override { return "<"; }
    std::string merge(std::string_view old, std::string_view update) const override {
        return std::string(old) + "|" + std::string(update);
    }
};

TEST(Store, GetPutKeys) {
    Store store;
    EXPECT_EQ(store.get("missing").error().message(), "key not found: missing");
    std::string bytes = "abc";
    ASSERT_TRUE(store.put("k", bytes).ok());
    bytes[0] = 'X';  // the store kept its own copy
    EXPECT_EQ(store.get("k").value(), "abc");
    ASSERT_TRUE(store.put("k", "def").ok());
    ASSERT_TRUE(store.put("j", "").ok());
    auto keys = store.keys();
    // The comparison must not depend on the order in which keys() lists the keys.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"j", "k"}));
    EXPECT_TRUE(store.remove("j").ok());
    // The first remove took the key away; removing an absent key is an error, not a silent
    // success.
    EXPECT_FALSE(store.remove("j").ok());
}

TEST(Store, UpdateMergesIntoIdentityAndTellsAChange) {
    Store store;
    PeerAPI api(store);
    Concatenate rule;
    // No "k" is stored yet, so the merge starts from initialState(): "<" and "a" give "<|a". The
    // next update starts from that stored result.
    auto first = api.update("k", "a", rule);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->value, "<|a");
    EXPECT_TRUE(first->changed);
    auto second = api.update("k", "b", rule);
    EXPECT_EQ(second->value, "<|a|b");
    EXPECT_EQ(store.get("k").value(), "<|a|b");
}

TEST(Store, BoundsRefuseTheWriteWhole) {
    Store store(StoreLimits{.maxKeys = 2, .maxKeyBytes = 4, .maxValueBytes = 8});
    Concatenate rule;
    EXPECT_TRUE(store.put("a", "12345678").ok());
    // Eight bytes fit and nine do not, so the limit is inclusive. The refused write must leave the
    // earlier value in place.
    EXPECT_EQ(store.put("a", "123456789").error().message(), "value of \"a\" over 8 bytes");
    EXPECT_EQ(store.get("a").value(), "12345678");
    EXPECT_EQ(store.put("abcde", "").error().message(), "key longer than 4 bytes");
    EXPECT_TRUE(store.put("b", "").ok());
    EXPECT_EQ(store.put("c", "").error().message(), "store full: 2 keys");
    EXPECT_TRUE(store.put("b", "1").ok());  // a known key may still change
    // The bound applies to the merged result of ten bytes, not to the one-byte update.
    EXPECT_FALSE(store.merge("a", "x", rule).ok());  // "12345678|x" is over the bound
    EXPECT_EQ(store.get("a").value(), "12345678");
}

TEST(Store, ConcurrentUpdatesOfOneKeyAreNeverLost) {
    Store store;
    PeerAPI api(store);
    Concatenate rule;
    constexpr int kThreads = 8, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // ASSERT_TRUE returns only from the lambda, so a failure ends this thread's loop and
            // not the whole test.
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(api.update("k", std::to_string(t), rule).ok());
        });
    for (auto& thread : threads) thread.join();
    std::string value = store.get("k").value();
    // Each merge adds exactly one '|' and the thread numbers contain none, so 8 * 200 updates must
    // leave 1600. An update written over another's would lower the count.
    EXPECT_EQ(std::count(value.begin(), value.end(), '|'), kThreads * kEach);
}

}  // namespace
}  // namespace morlac::peer
