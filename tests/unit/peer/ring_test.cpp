// Ring locations, distances and the next-hop choice.
#include <gtest/gtest.h>

#include "peer/ring.h"

namespace morlac::peer {
namespace {

TEST(Ring, LocationOfAnAddressText) {
    EXPECT_EQ(addressToLocation("127.0.0.1:9000"), 0.8654807644676811);
    auto address = resolveUdpAddress("127.0.0.1:9000");
    ASSERT_TRUE(address.ok());
    Peer peer = newPeer("p", *address);
    EXPECT_EQ(peer.location, 0.8654807644676811);
    EXPECT_TRUE(peer.neighbors.empty());
    EXPECT_EQ(peer.lastSeen, 0);
}

TEST(Ring, Distance) {
    EXPECT_EQ(ringDistance(0.125, 0.875), 0.25);
    EXPECT_EQ(ringDistance(0.875, 0.125), 0.25);
    EXPECT_EQ(ringDistance(0.25, 0.75), 0.5);
    EXPECT_EQ(ringDistance(0.3, 0.3), 0);
}

Peer at(double location, std::string id) {
    Peer peer;
    peer.id = std::move(id);
    peer.location = location;
    return peer;
}

TEST(Ring, NextHop) {
    Peer local = at(0.0, "local");
    Router router(local);
    EXPECT_EQ(router.findNextHop(0.5), nullptr);  // no neighbours
    EXPECT_FALSE(router.canRoute(0.5));

    local.neighbors = {at(0.25, "a"), at(0.75, "b")};
    // Both are 0.25 away: the first in the list wins.
    const Peer* next = router.findNextHop(0.5);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->id, "a");
    EXPECT_EQ(router.findNextHop(0.7)->id, "b");
    // Across zero: 0.95 is 0.05 from the local peer, nearer than either.
    EXPECT_EQ(router.findNextHop(0.95), nullptr);

    local.location = 0.5;  // as near as the neighbours: no hop
    EXPECT_EQ(router.findNextHop(0.5), nullptr);
    local.location = 0.25;  // equal to the nearest neighbour's distance
    EXPECT_EQ(router.findNextHop(0.25), nullptr);
}

TEST(UdpAddressText, ReadAndWritten) {
    struct Case {
        const char* text;
        const char* form;  // nullptr: refused
    };
    const Case cases[] = {
        {"127.0.0.1:9000", "127.0.0.1:9000"},
        {"[::1]:9000", "[::1]:9000"},
        {"[::ffff:127.0.0.1]:80", "127.0.0.1:80"},
        {":9000", ":9000"},
        {"127.0.0.1:", "127.0.0.1:0"},
        {"127.0.0.1", nullptr},
        {"1:2:3", nullptr},
        {"127.0.0.1:65536", nullptr},
        {"127.0.0.1:x", nullptr},
        {"[::1", nullptr},
        {"localhost:1", nullptr},  // names are refused in peers' messages
    };
    for (const Case& c : cases) {
        auto parsed = parseUdpAddress(c.text);
        if (!c.form) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->text(), c.form);
    }
    auto named = resolveUdpAddress("localhost:1");
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(named->text(), "127.0.0.1:1");
    EXPECT_EQ(resolveUdpAddress("127.0.0.1").error().message(), "address 127.0.0.1: missing port in address");
    EXPECT_EQ(resolveUdpAddress("a:b:1").error().message(), "address a:b:1: too many colons in address");
}

}  // namespace
}  // namespace morlac::peer
