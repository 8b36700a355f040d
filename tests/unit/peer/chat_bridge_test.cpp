// Chat bridges on 127.0.0.1 in one process: JOIN and STATE_SYNC, updates passed on only when they change a state, the chat store, bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "db/sql_connection.h"
#include "eventually.h"
#include "peer/chat_bridge.h"
#include "peer/chat_contract.h"
#include "temp_dir.h"

namespace morlac::peer {
namespace {

using namespace std::chrono_literals;


// Starts bridges on loopback UDP in one process and watches them through get, handled,
// neighborAddrs and drops. The fixture builds a bridge on a free port, so a test makes one peer
// first and passes its selfAddr to the next as bootstrap. Messages are received on other threads,
// so what a remote peer should come to hold is polled with eventually, while the bridge that took
// the update can be read at once. Chat history lands in the fixture's temporary folder, where
// tests read it back with SQL or by starting a bridge with the same id.
std::string chatMessage(std::string_view from, std::string_view text, std::string_view ts) {
    std::string list = writeChatState({{std::string(from), std::string(text), std::string(ts)}});
    // writeChatState writes a list, so its first and last characters, the brackets, are cut:
    // [{...}] becomes the lone object {...}.
    return list.substr(1, list.size() - 2);
}

class ChatBridgeTest : public testing::TempDirTest {
protected:
    // Port 0 lets the system pick a free port, so several bridges can run side by side; selfAddr()
    // then tells the real address. The error text after the expectation is evaluated on failure
    // alone, so error() is not asked of a bridge that was made.
    std::unique_ptr<ChatBridge> bridge(std::string id, std::string bootstrap = {}) {
        BridgeConfig config;
        config.peerId = std::move(id);
        config.listen = "127.0.0.1:0";
        config.bootstrap = std::move(bootstrap);
        config.folder = dir_.string();
        auto made = ChatBridge::make(std::move(config));
        EXPECT_TRUE(made.ok()) << made.error().message();
        return std::move(made).value();
    }

    // A failed get reads as empty text, so a poll can compare states before the key has arrived.
    static std::string chat(const ChatBridge& bridge) {
        auto value = bridge.get(kChatKey);
        return value.ok() ? *value : std::string();
    }
};

TEST_F(ChatBridgeTest, AJoinerReceivesEveryKeyAndPassesItOn) {
    auto first = bridge("first");
    ASSERT_TRUE(first->update(kChatKey, chatMessage("ana", "oi", "1"), "ChatContractMerge").ok());
    ASSERT_TRUE(first->update("other", chatMessage("x", "y", "z"), "ChatContractMerge").ok());
    // With no neighbours the key stays here, and the answer is the bridge's own id rather than an
    // address.
    EXPECT_EQ(first->findNextHop("anything"), "first");

    auto second = bridge("second", first->selfAddr());
    // Both keys are waited for, since the arrival of one says nothing about the other.
    EXPECT_TRUE(eventually([&] { return chat(*second) == chat(*first) && second->get("other").ok(); }));
    // The first peer was given no bootstrap, so its one neighbour can come only from the joiner's
    // own contact.
    EXPECT_EQ(first->neighborAddrs().size(), 1u);
    EXPECT_EQ(first->neighborAddrs()[0].text(), second->selfAddr());

    // An update at the joiner reaches the first peer.
    ASSERT_TRUE(second->update(kChatKey, chatMessage("bob", "ola", "2"), "ChatContractMerge").ok());
    EXPECT_TRUE(eventually([&] { return chat(*first).find("ola") != std::string::npos; }));
    EXPECT_EQ(chat(*first), chat(*second));
    // Next hop: the only neighbour when it is nearer to the key's location.
    std::string hop = first->findNextHop("some key");
    double key = addressToLocation("some key");
    // Ports differ from run to run, and locations with them, so the expected hop is worked out
    // here. The comparison is strict: at equal distance the key stays with the first peer.
    bool nearer = ringDistance(key, addressToLocation(second->selfAddr())) < ringDistance(key, first->location());
    EXPECT_EQ(hop, nearer ? second->selfAddr() : "first");
}

TEST_F(ChatBridgeTest, JoinsWithinASecondAreAnsweredOnceWhenItEnds) {
    auto first = bridge("first");
    ASSERT_TRUE(first->update("k", chatMessage("a", "b", "c"), "ChatContractMerge").ok());
    auto second = bridge("second", first->selfAddr());
    // One key is stored, so the answer to the first JOIN is one message.
    ASSERT_TRUE(eventually([&] { return second->handled() == 1; }));
    // Within the second: held, then answered once together (three answers
    // would count 4). When the second ends is the bridge's own clock, so no
    // check is made before it.
    for (int i = 0; i < 3; ++i) second->subscribe();
    EXPECT_TRUE(eventually([&] { return second->handled() >= 2; }));
    // Longer than the one-second hold, so a second answer sent late would still be counted below.
    // The expected total is 1 for the first JOIN plus 1 for the three held ones.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(second->handled(), 2u);
}

TEST_F(ChatBridgeTest, UpdatesStopOnARingOfPeers) {
    auto a = bridge("a");
    auto b = bridge("b", a->selfAddr());
    auto c = bridge("c", b->selfAddr());
    // b must know both ends before the updates start, or the chain a-b-c would not yet carry them.
    ASSERT_TRUE(eventually([&] { return a->neighborAddrs().size() == 1 && b->neighborAddrs().size() == 2; }));
    // Close the ring: a and c know each other too.
    a->addNeighbor(parseUdpAddress(c->selfAddr()).value());
    c->addNeighbor(parseUdpAddress(a->selfAddr()).value());
    ASSERT_TRUE(a->update(kChatKey, chatMessage("a", "1", "1"), "ChatContractMerge").ok());
    ASSERT_TRUE(c->update(kChatKey, chatMessage("c", "3", "3"), "ChatContractMerge").ok());
    // The merge appends what is new, so c may hold its own message ahead of a's. Both orders have
    // the same length, which is why c is compared by size and not by text.
    EXPECT_TRUE(eventually([&] {
        std::string state = chat(*a);
        return state.find("\"3\"") != std::string::npos && state.find("\"1\"") != std::string::npos &&
               chat(*b) == state && chat(*c).size() == state.size();
    }));
    // Every copy of the updates dies out once it changes nothing.
    uint64_t before = 0, after = a->handled() + b->handled() + c->handled();
    // Traffic counts as settled when the total stays the same over 200 ms. The bound of 1000 ends
    // the loop if updates keep circling, and the check after it then fails.
    do {
        before = after;
        std::this_thread::sleep_for(200ms);
        after = a->handled() + b->handled() + c->handled();
    } while (after != before && after < 1000);
    EXPECT_LT(after, 30u);
}

TEST_F(ChatBridgeTest, TheChatStoreKeepsTheHistoryInOrder) {
    {
        // The inner block destroys the bridge before the test opens the same database itself.
        auto peer = bridge("a/../b");
        ASSERT_NE(peer->chatStore(), nullptr);
        // The slashes and dots of the id are left out of the file name, so a/../b gives ab and the
        // file stays in the folder.
        EXPECT_EQ(peer->chatStore()->fileName(), "chat_peer_ab.db");
        // Neither the senders z, a, m nor the times 9, 1, 5 are sorted, so rows in this order can
        // only reflect the order of acceptance.
        for (auto [from, text, ts] : {std::tuple{"z", "first", "9"}, {"a", "second", "1"}, {"m", "third", "5"}})
            ASSERT_TRUE(peer->update(kChatKey, chatMessage(from, text, ts), "ChatContractMerge").ok());
        // Another key is replicated but not stored.
        ASSERT_TRUE(peer->update("other", chatMessage("o", "o", "o"), "ChatContractMerge").ok());
    }
    auto sql = db::SQLConnection::open(path("chat_peer_ab.db"));
    ASSERT_TRUE(sql.ok());
    auto rows = (*sql)->queryRows("SELECT id, from_peer, timestamp, text FROM messages ORDER BY id", {});
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 3u);
    // Column names come back in capitals, whatever their case in the query.
    EXPECT_EQ((*rows)[0]["TEXT"], "first");
    EXPECT_EQ((*rows)[2]["TEXT"], "third");
    // Releases the test's own connection before a bridge opens the file again.
    sql.value().reset();

    // A restarted peer finds its history in the order it was accepted.
    ::testing::internal::CaptureStderr();
    // Recovery is reported while the bridge is being made, so stderr is captured around this call.
    auto again = bridge("a/../b");
    std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(lines.find("[chat bridge] recovered 3 message(s) from \"chat_peer_ab.db\""), std::string::npos);
    EXPECT_EQ(chat(*again), R"([{"from":"z","text":"first","ts":"9"},{"from":"a","text":"second","ts":"1"},)"
                            R"({"from":"m","text":"third","ts":"5"}])");
    EXPECT_FALSE(again->get("other").ok());
}

TEST_F(ChatBridgeTest, OnlyMessagesNotYetStoredAreInserted) {
    Store store;
    auto chatStore = ChatStore::open("p", dir_.string(), store);
    ASSERT_NE(chatStore, nullptr);
    chatStore->persist(kChatKey, R"([{"from":"a","text":"one","ts":"1"}])");
    // A message counts as stored when its sender and ts are already there. The changed text for a
    // at 1 is therefore ignored, and b is the one row added.
    chatStore->persist(kChatKey, R"([{"from":"a","text":"changed","ts":"1"},{"from":"b","text":"two","ts":"2"}])");
    chatStore->persist("other", R"([{"from":"c","text":"three","ts":"3"}])");
    auto sql = db::SQLConnection::open(path("chat_peer_p.db"));
    auto rows = (*sql)->queryRows("SELECT id, from_peer, text FROM messages ORDER BY id", {});
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);
    // The first row keeps id 1 and its old text, so it was neither replaced nor written anew.
    EXPECT_EQ((*rows)[0]["ID"], "1");
    EXPECT_EQ((*rows)[0]["TEXT"], "one");
    EXPECT_EQ((*rows)[1]["TEXT"], "two");
}

TEST_F(ChatBridgeTest, AChatStoreThatCannotOpenTurnsPersistenceOff) {
    std::filesystem::create_directory(path("chat_peer_x.db"));  // a folder where the file should be
    ::testing::internal::CaptureStderr();
    auto peer = bridge("x");
    std::string lines = ::testing::internal::GetCapturedStderr();
    // The failed open costs the bridge its store but not its start: bridge() has already checked
    // that making it succeeded.
    EXPECT_EQ(peer->chatStore(), nullptr);
    EXPECT_NE(lines.find("[chat bridge] open sqlite \"chat_peer_x.db\": "), std::string::npos) << lines;
    EXPECT_NE(lines.find("(running without persistence)"), std::string::npos);
    EXPECT_TRUE(peer->update(kChatKey, chatMessage("a", "b", "c"), "ChatContractMerge").ok());
}

TEST_F(ChatBridgeTest, FailuresOfMakingAndUpdating) {
    BridgeConfig config;
    config.listen = "127.0.0.1";
    EXPECT_EQ(ChatBridge::make(config).error().message(),
              "chat bridge: resolve ZELVO_LISTEN \"127.0.0.1\": address 127.0.0.1: missing port in address");
    auto peer = bridge("p");
    // peer stays alive to the end of the test and holds this port, so a second bind must fail.
    config.listen = peer->selfAddr();
    config.folder = dir_.string();
    EXPECT_EQ(ChatBridge::make(config).error().message(),
              "chat bridge: bind transport on \"" + peer->selfAddr() + "\": listen failed: listen udp " +
                  peer->selfAddr() + ": bind: address already in use");
    EXPECT_EQ(peer->update("k", "[]", "Nil").error().message(), "chat bridge: unknown merge op \"Nil\"");
    // A message here takes 70 bytes besides its number and comma, so 20000 of them pass 1400000
    // bytes, over the limit of 1048576. The differing ts values keep the merge from dropping them
    // as repeats.
    std::string large = "[";
    for (int i = 0; i < 20000; ++i)
        large += (i ? "," : "") + chatMessage("f", std::string(40, 'x'), std::to_string(i));
    large += "]";
    EXPECT_EQ(peer->update("k", large, "ChatContractMerge").error().message(),
              "chat bridge: value of \"k\" over 1048576 bytes");

    ::testing::internal::CaptureStderr();
    config.listen = "127.0.0.1:0";
    // Unlike a bad listen address, an unreadable bootstrap is reported and the bridge starts
    // without neighbours.
    config.bootstrap = "nowhere";
    auto lonely = ChatBridge::make(config);
    std::string lines = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(lonely.ok());
    EXPECT_NE(lines.find("[chat bridge] bad ZELVO_BOOTSTRAP \"nowhere\": address nowhere: missing port in address"),
              std::string::npos);
    EXPECT_TRUE((*lonely)->neighborAddrs().empty());
}

TEST_F(ChatBridgeTest, NeighboursAreBounded) {
    auto peer = bridge("p");
    // The host is the same throughout, so it is the port that makes these 64 different neighbours.
    for (int port = 1; port <= 64; ++port)
        EXPECT_EQ(peer->addNeighbor(parseUdpAddress("127.0.0.1:" + std::to_string(port)).value()),
                  ChatBridge::Added::New);
    // The list is full by now, yet an address already in it is answered with Known, not Full.
    EXPECT_EQ(peer->addNeighbor(parseUdpAddress("127.0.0.1:1").value()), ChatBridge::Added::Known);
    EXPECT_EQ(peer->addNeighbor(parseUdpAddress("127.0.0.1:65").value()), ChatBridge::Added::Full);
    // A JOIN from a 65th peer is dropped and counted.
    auto joiner = bridge("q", peer->selfAddr());
    EXPECT_TRUE(eventually([&] { return peer->drops().count(Drop::NeighborLimit) == 1; }));
    EXPECT_EQ(peer->neighborAddrs().size(), 64u);
}

}  // namespace
}  // namespace morlac::peer
