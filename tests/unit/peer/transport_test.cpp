// The UDP transport on 127.0.0.1: messages queued, bad datagrams dropped and counted, floods limited, fragments rebuilt.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "eventually.h"
#include "peer/transport.h"

namespace morlac::peer {
namespace {

using namespace std::chrono_literals;

// A plain UDP socket on 127.0.0.1 that writes whatever bytes a test asks for.
class RawSocket {
public:
    RawSocket() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The zeroed port asks the system for a free one, so sockets of several tests do not
        // collide. getsockname() then reads back which port was given.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~RawSocket() { ::close(fd_); }

    // Must match the address the datagrams really come from: the transport compares a message's
    // "from" with its source and drops a mismatch as WrongSender.
    std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }

    // The result of sendto() is not looked at; a datagram that did not leave shows up in the test
    // as a message or drop count that never arrives.
    void send(const UdpAddress& to, std::string_view bytes) {
        sockaddr_storage address;
        socklen_t length = toSockaddr(to, false, address);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), length);
    }

    // A message from this socket, signed under the key when one is given.
    std::string message(std::string type, std::string data = {}, std::string_view secret = {}) const {
        Message m;
        m.type = std::move(type);
        m.data = std::move(data);
        m.from = addr();
        // Signed last, when the other fields are filled in, because the signature is computed from
        // the message as it stands here.
        if (!secret.empty()) m.signature = signatureOf(m, secret).value();
        return m.marshal().value();
    }

private:
    int fd_;
    uint16_t port_;
};

// Opens on port 0, so the system picks a free port and callers must ask localAddress() for it. The
// transport is handed over already started.
std::unique_ptr<Transport> listening(TransportOptions options = {}) {
    auto transport = Transport::open(parseUdpAddress("127.0.0.1:0").value(), std::move(options));
    EXPECT_TRUE(transport.ok()) << transport.error().message();
    (*transport)->start();
    return std::move(transport).value();
}


TEST(Transport, BindsAndQueuesMessages) {
    auto transport = listening();
    EXPECT_NE(transport->localAddress().port, 0);
    // rfind with position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(transport->localAddress().text().rfind("127.0.0.1:", 0), 0u);
    RawSocket sender;
    sender.send(transport->localAddress(), sender.message("UPDATE", "abc"));
    // The datagram arrives asynchronously, so the test waits; the 20 seconds are an upper bound
    // for a slow machine, not an expected delay.
    auto message = transport->take(20s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->type, "UPDATE");
    EXPECT_EQ(message->data, "abc");
    EXPECT_EQ(message->from, sender.addr());
}

TEST(Transport, BindFailureNamesTheAddress) {
    auto first = listening();
    // Asks for the very port that "first" still holds, so "first" has to stay alive until this
    // call has failed.
    auto second = Transport::open(first->localAddress());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message(),
              "listen failed: listen udp " + first->localAddress().text() + ": bind: address already in use");
}

TEST(Transport, BadDatagramsAreDroppedAndCounted) {
    const std::string secret = "shared";
    std::vector<std::string> reports;
    std::mutex reportsMu;
    TransportOptions options;
    options.secret = secret;
    // The callback may run on another thread than the test, hence the mutex around "reports". Both
    // are declared before the transport and so outlive it, which the captured references need.
    options.report = [&](const std::string& report) {
        std::lock_guard lock(reportsMu);
        reports.push_back(report);
    };
    auto transport = listening(options);
    RawSocket sender;
    const std::string good = sender.message("UPDATE", "x", secret);
    Message otherSender;
    otherSender.type = "UPDATE";
    otherSender.from = "127.0.0.1:1";
    // Signed under the right key, so that the false "from" is the only thing wrong with this
    // message.
    otherSender.signature = signatureOf(otherSender, secret).value();
    struct Case {
        const char* what;
        std::string datagram;
        Drop reason;
    };
    // Each entry has one intended fault; the over-long one, for example, is a valid message behind
    // 5000 blanks. By reason they add up to 3 malformed, 1 too long, 1 wrong sender and 2 bad
    // signatures, the seven that the report below must name. A new entry changes that text too.
    const Case cases[] = {
        {"garbage", "\x01\x02garbage", Drop::Malformed},
        {"truncated", good.substr(0, good.size() / 2), Drop::Malformed},
        {"wrong member type", R"({"type":7,"from":")" + sender.addr() + "\"}", Drop::Malformed},
        {"over 4096 bytes", std::string(5000, ' ') + good, Drop::TooLong},
        {"wrong from", otherSender.marshal().value(), Drop::WrongSender},
        {"no signature", sender.message("UPDATE", "x"), Drop::BadSignature},
        {"wrong signature", sender.message("UPDATE", "x", "another key"), Drop::BadSignature},
    };
    for (const Case& c : cases) {
        // Several cases share a reason, so only the increase tells whether this datagram was
        // dropped for it. Waiting before the next send keeps the cases apart.
        uint64_t before = transport->drops().count(c.reason);
        sender.send(transport->localAddress(), c.datagram);
        EXPECT_TRUE(eventually([&] { return transport->drops().count(c.reason) == before + 1; })) << c.what;
    }
    // None of them reached the queue; the transport still serves.
    sender.send(transport->localAddress(), good);
    auto message = transport->take(20s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->data, "x");
    // With 0ms take() does not wait. The bad datagrams were already counted before the good one
    // was sent, so none can still turn up late.
    EXPECT_FALSE(transport->take(0ms));
    // Exactly 4096 bytes is not too long.
    std::string padded = good;
    // Blanks before the message bring it to exactly kMaxDatagram bytes. It is accepted with its
    // old signature, so the signature does not cover the padding.
    padded.insert(0, kMaxDatagram - good.size(), ' ');
    sender.send(transport->localAddress(), padded);
    EXPECT_TRUE(transport->take(20s));
    // The report is not tied to the moment of a drop, so the test waits until at least one has
    // come in.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(reportsMu);
        return !reports.empty();
    }));
    std::lock_guard lock(reportsMu);
    // One report a second at most: the seven fall in one unless a second
    // boundary came between them.
    if (reports.size() == 1) {
        EXPECT_EQ(reports[0], "dropped 7 datagram(s): 1 too long, 3 malformed, 2 bad signature, 1 wrong sender");
    }
    for (const std::string& report : reports) EXPECT_EQ(report.rfind("dropped ", 0), 0u) << report;
}

TEST(Transport, AFloodFromOneSourceIsHeldToItsRate) {
    TransportOptions options;
    // At so low a rate practically no allowance comes back during the test, so the burst alone
    // decides: of 300 datagrams 20 pass and 280 are over the rate.
    options.ratePerSource = 0.01;
    options.burstPerSource = 20;
    auto transport = listening(options);
    RawSocket flooder, other;
    for (int i = 0; i < 300; ++i) flooder.send(transport->localAddress(), "flood");
    EXPECT_TRUE(eventually([&] { return transport->drops().count(Drop::OverRate) == 280; }));
    // "flood" is no valid message, so the 20 that pass the rate limit fail in parsing. The other
    // 280 are not counted as malformed, which shows that the rate is checked first.
    EXPECT_EQ(transport->drops().count(Drop::Malformed), 20u);
    // Another source is not held back by it.
    other.send(transport->localAddress(), other.message("JOIN"));
    auto message = transport->take(20s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->from, other.addr());
}

TEST(Transport, TheQueueHoldsAHundred) {
    auto transport = listening();
    RawSocket sender;
    // Nothing is taken while these are sent, so the queue fills up at 100 and one message is left
    // over.
    for (int i = 0; i < 101; ++i) sender.send(transport->localAddress(), sender.message("UPDATE", std::to_string(i)));
    EXPECT_TRUE(eventually([&] { return transport->drops().count(Drop::QueueFull) == 1; }));
    for (int i = 0; i < 100; ++i) {
        auto message = transport->take(0ms);
        ASSERT_TRUE(message);
        // Messages 0 to 99 come out in the order sent; the one dropped was therefore the newest,
        // number 100, and not the oldest.
        EXPECT_EQ(message->data, std::to_string(i));
    }
    EXPECT_FALSE(transport->take(0ms));
}

TEST(Transport, MessagesLongerThanADatagramArriveWhole) {
    for (std::string secret : {"", "shared"}) {
        TransportOptions options;
        options.secret = secret;
        auto receiver = listening(options);
        auto sender = listening(options);
        Message message;
        message.type = "STATE_SYNC";
        message.key = "contract:chat-main";
        message.from = sender->localAddress().text();
        // 200000 bytes against 4096 a datagram means at least 49 fragments. The repeating alphabet
        // makes pieces joined in the wrong order likely to show in the comparison.
        for (int i = 0; i < 200000; ++i) message.data += char('a' + i % 26);
        ASSERT_TRUE(sender->send(receiver->localAddress(), message).ok());
        auto received = receiver->take(20s);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->type, "STATE_SYNC");
        EXPECT_EQ(received->key, message.key);
        // Fragments carry their tag, index and count in the id; the rebuilt message must not keep
        // any of that.
        EXPECT_EQ(received->id, "");
        // Compared inside EXPECT_TRUE, so a failure does not print two texts of 200000 characters.
        EXPECT_TRUE(received->data == message.data);
        EXPECT_EQ(receiver->drops().total(), 0u);
    }
}

TEST(Transport, FragmentsPastTheBoundsAreDropped) {
    TransportOptions options;
    // Ten bytes is just enough for "hello" and "world" together, so the first rebuild also tests
    // that the bound is inclusive.
    options.maxMessageBytes = 10;
    auto transport = listening(options);
    RawSocket sender;
    // The tag tells one message's fragments from another's, the index counts from 0 and the count
    // is the number of fragments in the whole.
    auto fragment = [&](uint64_t tag, uint32_t index, uint32_t count, std::string data, std::string key = "k") {
        Message m;
        m.type = "UPDATE";
        m.key = std::move(key);
        m.from = sender.addr();
        m.data = std::move(data);
        m.id = fragmentId({tag, index, count});
        return m.marshal().value();
    };
    // Rebuilt when complete, in any order.
    sender.send(transport->localAddress(), fragment(1, 1, 2, "world"));
    sender.send(transport->localAddress(), fragment(1, 0, 2, "hello"));
    auto whole = transport->take(20s);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->data, "helloworld");
    // A duplicate, a fragment of another key and one past the size bound.
    sender.send(transport->localAddress(), fragment(2, 0, 3, "ab"));
    sender.send(transport->localAddress(), fragment(2, 0, 3, "ab"));
    sender.send(transport->localAddress(), fragment(2, 1, 3, "cd", "other"));
    sender.send(transport->localAddress(), fragment(2, 2, 3, "0123456789"));
    // All four fragments of tag 2 end up counted, including the first, which was held until then:
    // its 2 bytes and the 10 of the last make 12, over the bound, and the whole message is given
    // up.
    EXPECT_TRUE(eventually([&] { return transport->drops().count(Drop::Fragment) == 4; }));
    // At most eight messages of one source are rebuilt at once.
    for (uint64_t tag = 10; tag < 19; ++tag) sender.send(transport->localAddress(), fragment(tag, 0, 2, "x"));
    // Nine messages are begun and one finds no place, which takes the count from 4 to 5. Had the
    // abandoned tag 2 kept its place, two would have been dropped.
    EXPECT_TRUE(eventually([&] { return transport->drops().count(Drop::Fragment) == 5; }));
    EXPECT_FALSE(transport->take(0ms));
}

TEST(Transport, CloseEndsTheLoopAndTheTakers) {
    auto transport = listening();
    // take() without a timeout waits for as long as it must, so close() has to wake it with an
    // empty result or the join below never returns.
    std::thread taker([&] { EXPECT_FALSE(transport->take()); });
    // Gives the taker time to be waiting inside take() before the close; the expected result is
    // the same if it gets there later.
    std::this_thread::sleep_for(10ms);
    transport->close();
    taker.join();
    Message message;
    message.type = "JOIN";
    EXPECT_FALSE(transport->send(transport->localAddress(), message).ok());
}

}  // namespace
}  // namespace morlac::peer
