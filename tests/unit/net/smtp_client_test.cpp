// The SMTP client's wire form of a message and the host:port reading the
// clients share.
#include <gtest/gtest.h>

#include "net/smtp_client.h"
#include "net/sockets.h"

namespace morlac::net {
namespace {

TEST(SmtpData, DotsDoubledAndLinesEndInCrLf) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"a\nb", "a\r\nb\r\n.\r\n"},
        {".lead\r\n..two\r\nmid.dle\r\n", "..lead\r\n...two\r\nmid.dle\r\n.\r\n"},
        {"x\n.\ny", "x\r\n..\r\ny\r\n.\r\n"},  // a lone dot line cannot end the data early
        {"lone\rcr\r\n", "lone\rcr\r\n.\r\n"},
        {"", ".\r\n"},
    };
    for (const auto& [message, wire] : cases) EXPECT_EQ(dotStuffed(message), wire) << message;
    EXPECT_TRUE(isOneLine("a@b.test"));
    EXPECT_FALSE(isOneLine("a\r"));
    EXPECT_FALSE(isOneLine("a\nb"));
}

TEST(SmtpSend, RefusesBrokenLinesBeforeConnecting) {
    MailDelivery delivery;
    delivery.address = "127.0.0.1:1";
    delivery.from = "a@x.test";
    delivery.to = {"b@x.test", "c@x.test\r\nDATA"};
    auto sent = sendMail(delivery, std::chrono::seconds(1));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().message(), "smtp: A line must not contain CR or LF");
}

TEST(HostPort, Split) {
    struct Case {
        std::string_view address;
        const char* host;
        const char* port;
    };
    const Case good[] = {{"h:25", "h", "25"}, {"[::1]:22", "::1", "22"}, {":80", "", "80"}, {"h:", "h", ""}};
    for (const Case& c : good) {
        auto split = splitHostPort(c.address);
        ASSERT_TRUE(split.ok()) << c.address;
        EXPECT_EQ(split->host, c.host);
        EXPECT_EQ(split->port, c.port);
    }
    const std::pair<std::string_view, const char*> bad[] = {
        {"host", "address host: missing port in address"},
        {"host:25:587", "address host:25:587: too many colons in address"},
        {"::1", "address ::1: too many colons in address"},
        {"[::1]", "address [::1]: missing port in address"},
    };
    for (const auto& [address, message] : bad) {
        auto split = splitHostPort(address);
        ASSERT_FALSE(split.ok()) << address;
        EXPECT_EQ(split.error().message(), message);
    }
}

TEST(Dial, RefusedAndUnresolved) {
    auto refused = dialTcp("127.0.0.1", "1", std::chrono::seconds(5));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "dial tcp 127.0.0.1:1: connect: connection refused");
    auto unresolved = dialTcp("no-such-host.invalid", "80", std::chrono::seconds(5));
    ASSERT_FALSE(unresolved.ok());
    EXPECT_EQ(unresolved.error().message().rfind("dial tcp: lookup no-such-host.invalid: ", 0), 0u)
        << unresolved.error().message();
}

}  // namespace
}  // namespace morlac::net
