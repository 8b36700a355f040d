// The miscellaneous OS built-ins that reach the machine: PING against a
// listener of the test's own, GETPORT's reading of ZELVO_PORT, TONE's bell,
// and the ksyslog file kept private in the shared temporary folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "temp_dir.h"
#include "unit/lib/natives_helpers.h"
#include "vm/process_state.h"

namespace morlac::vm {
namespace {

using runtime::Value;
using testing::callOk;
using testing::emptyVM;
using testing::num;
using testing::str;

// A TCP listener on a free loopback port.
struct Listener {
    // On failure the constructor leaves fd at -1 instead of failing the test, so the caller must
    // check it before using the port.
    explicit Listener(int family) {
        fd = ::socket(family, SOCK_STREAM, 0);
        if (fd < 0) return;
        // Large enough for either family. Zeroing it leaves the port at 0, which asks the system
        // to pick a free one.
        sockaddr_storage address{};
        socklen_t length;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&address);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *in;
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            length = sizeof *in6;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            // Marks the descriptor as closed so that the destructor does not close it again.
            fd = -1;
            return;
        }
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        // The port picked by bind is known only after getsockname, and it comes in network byte
        // order.
        port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                                 : ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    ~Listener() {
        if (fd >= 0) ::close(fd);
    }
    // -1 means that nothing is open. Whoever closes the descriptor by hand must set it back to
    // this.
    int fd = -1;
    int port = 0;
};

TEST(Ping, ReachesAListenerAndNotAClosedPort) {
    auto vm = emptyVM();
    Listener v4(AF_INET);
    ASSERT_GE(v4.fd, 0);
    // Nobody calls accept: the system completes connections into the listen queue by itself, which
    // is enough for PING to succeed.
    EXPECT_TRUE(callOk(*vm, "PING", {str("127.0.0.1"), num(v4.port), num(1000)}).asLogical());
    // A name is looked up within the same time.
    EXPECT_TRUE(callOk(*vm, "PING", {str("localhost"), num(v4.port)}).asLogical());
    // The .invalid ending is reserved and never resolves, so this covers a failed lookup.
    EXPECT_FALSE(callOk(*vm, "PING", {str("no-such-host.invalid"), num(v4.port), num(300)}).asLogical());
    // Once its listener is closed, the port is one on which nobody listens.
    const int closedPort = v4.port;
    ::close(v4.fd);
    // Without this the destructor would close the same number again, which may by then belong to
    // another descriptor.
    v4.fd = -1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(callOk(*vm, "PING", {str("127.0.0.1"), num(closedPort), num(500)}).asLogical());
    // A generous bound: it catches a PING that hangs, not one that runs a little over its 500 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // A host that is not a text gives the number 0 instead of a logical false.
    Value numeric = callOk(*vm, "PING", {num(5)});
    ASSERT_TRUE(numeric.isNumber());
    EXPECT_EQ(numeric.asNumber(), 0);
    // 70000 is above 65535, the highest TCP port.
    EXPECT_FALSE(callOk(*vm, "PING", {str("127.0.0.1"), num(70000)}).asLogical());
    Listener v6(AF_INET6);
    // A machine without IPv6 cannot open this listener, and the check is then skipped without
    // failing.
    if (v6.fd >= 0) {
        EXPECT_TRUE(callOk(*vm, "PING", {str("::1"), num(v6.port)}).asLogical());
    }
}

TEST(Port, ReadsZeloPortForTypeOneOnly) {
    auto vm = emptyVM();
    struct Case {
        const char* value;  // nullptr: unset
        double type, expected;
    };
    // The whole text must be a number, so "80x" gives -1, as does one too large. A sign is
    // allowed, and -3 passes through unchanged. The type is cut to a whole number: 1.9 counts as
    // 1, while 2 gives -1 even with the variable set.
    const Case cases[] = {{"8080", 1, 8080}, {"+81", 1.9, 81}, {"-3", 1, -3}, {nullptr, 1, -1}, {"", 1, -1},
                          {"abc", 1, -1},    {"80x", 1, -1},   {"8080", 2, -1}, {"99999999999999999999", 1, -1}};
    for (const Case& c : cases) {
        if (c.value) {
            ::setenv("ZELVO_PORT", c.value, 1);
        } else {
            ::unsetenv("ZELVO_PORT");
        }
        EXPECT_EQ(callOk(*vm, "GETPORT", {num(c.type)}).asNumber(), c.expected) << (c.value ? c.value : "unset");
    }
    ::unsetenv("ZELVO_PORT");
}

TEST(Tone, RingsTheBellOnStandardOutput) {
    auto vm = emptyVM();
    ::testing::internal::CaptureStdout();
    Value answer = callOk(*vm, "TONE", {num(440), num(2)});
    // The bell may wait in the console writer and then in stdio, so both are flushed, in that
    // order, before the capture is read.
    consoleWriter().flush();
    std::fflush(stdout);
    // A single bell comes out, although the call passes 440 and 2.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\a");
    EXPECT_TRUE(answer.asLogical());
}

// Points TMPDIR at the test's own folder, so that the fixed log name falls there and not in the
// folder shared with other programs.
class Ksyslog : public morlac::testing::TempDirTest {
protected:
    void SetUp() override {
        // Runs first because dir_, used below, comes from the base class.
        TempDirTest::SetUp();
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
        ::setenv("TMPDIR", dir_.c_str(), 1);
        ::unsetenv("KSYSLOG");
        log_ = path("zelvo_ksyslog.log");
    }
    void TearDown() override {
        if (oldTmp_) {
            ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        // Runs last, once TMPDIR no longer points into the test's folder.
        TempDirTest::TearDown();
    }
    // A file that cannot be opened reads as an empty text, so comparing with expected content also
    // fails when the file is missing.
    static std::string readAll(const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string log_;
    // Empty when TMPDIR was not set at all; it is then unset again rather than set to an empty
    // text.
    std::optional<std::string> oldTmp_;
};

TEST_F(Ksyslog, AppendsPrivatelyAndRemovesWithTheLastKey) {
    auto vm = emptyVM();
    callOk(*vm, "SETKSYSLOG", {str("k"), str("v")});
    // An empty key writes no line, while a missing value, as in the next call, still writes one
    // with nothing after the space.
    callOk(*vm, "SETKSYSLOG", {str(""), str("ignored")});
    callOk(*vm, "SETKSYSLOG", {str("k2")});
    EXPECT_EQ(readAll(log_), "[k v]\n[k2 ]\n");
    struct stat info{};
    ASSERT_EQ(::stat(log_.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits: reading and writing for the
    // owner, nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The file stays because k2 is still set; deleting that last key removes it.
    callOk(*vm, "DELKSYSLOG", {str("k")});
    EXPECT_TRUE(std::filesystem::exists(log_));
    callOk(*vm, "DELKSYSLOG", {str("k2")});
    EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(Ksyslog, RefusesALinkPlantedAtTheFixedName) {
    auto vm = emptyVM();
    std::string target = writeFile("target.txt", "secret\n");
    // The link stands where the log would be created, so a write that followed it would land in
    // target.txt.
    std::filesystem::create_symlink(target, log_);
    callOk(*vm, "SETKSYSLOG", {str("k"), str("v")});
    EXPECT_EQ(readAll(target), "secret\n");
    callOk(*vm, "DELKSYSLOG", {str("k")});
    // is_symlink looks at the link itself, whereas exists would follow it to the target.
    EXPECT_TRUE(std::filesystem::is_symlink(log_));
    EXPECT_EQ(readAll(target), "secret\n");
}

TEST_F(Ksyslog, RefusesAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can plant a file of another user";
    writeFile("zelvo_ksyslog.log", "theirs\n");
    // Giving a file to another user takes root rights, hence the skip above.
    ASSERT_EQ(::chown(log_.c_str(), 65534, 65534), 0);
    auto vm = emptyVM();
    callOk(*vm, "SETKSYSLOG", {str("k"), str("v")});
    EXPECT_EQ(readAll(log_), "theirs\n");
    // Deleting the key must leave the file alone as well, since it was not this user's to remove.
    callOk(*vm, "DELKSYSLOG", {str("k")});
    EXPECT_TRUE(std::filesystem::exists(log_));
}

TEST_F(Ksyslog, AnExplicitPathIsTheProgramsOwnChoice) {
    // With KSYSLOG set, the log goes to that path instead of the fixed name, and it is still
    // removed with its last key.
    std::string chosen = path("chosen.log");
    ::setenv("KSYSLOG", chosen.c_str(), 1);
    auto vm = emptyVM();
    callOk(*vm, "SETKSYSLOG", {str("a"), str("b")});
    EXPECT_EQ(readAll(chosen), "[a b]\n");
    callOk(*vm, "DELKSYSLOG", {str("a")});
    EXPECT_FALSE(std::filesystem::exists(chosen));
    ::unsetenv("KSYSLOG");
}

}  // namespace
}  // namespace morlac::vm
