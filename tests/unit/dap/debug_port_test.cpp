// Attach mode: web sessions offered to an editor's adapter, bound once it is
// configured, one at a time; and the debug port over TCP on the loopback
// address, one editor at a time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "compiler/pipeline.h"
#include "dap/debug_port.h"
#include "dap/server.h"
#include "temp_dir.h"
#include "test_client.h"

namespace morlac::dap {
namespace {

using testing::at;
using testing::Client;
using namespace std::chrono_literals;

constexpr std::string_view kPage =
    "ConOut(\"page\")\n"   // 1
    "ConOut(\"served\")\n";  // 2

// One browser session the way web mode's runner makes it: a VM on the
// program, offered to the editor before it runs, reporting its end when bound.
class WebSession {
public:
    template <class Offer>
    WebSession(const compiler::Bytecode& bytecode, Offer offer) : vm_(vm::newVM(bytecode, true)) {
        binding_ = offer(*vm_);
        if (binding_.bound) vm_->setOutputWriter(binding_.output);
        thread_ = std::thread([this] {
            support::Status status;
            if (auto ran = vm_->run(); !ran.ok()) status = ran.error();
            if (binding_.bound) binding_.done(status);
            finished_ = true;
        });
    }
    ~WebSession() { join(); }

    bool bound() const { return binding_.bound; }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool finished() const { return finished_; }
    std::string output() const { return vm_->getOutput(); }

private:
    std::unique_ptr<vm::Machine> vm_;
    SessionBinding binding_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
};

class Attach : public morlac::testing::TempDirTest {
protected:
    compiler::Bytecode compile(std::string_view source, std::string_view name = "page.prw") {
        auto bytecode = compiler::loadAndCompile(writeFile(name, source), {});
        EXPECT_TRUE(bytecode.ok()) << bytecode.error().message();
        return std::move(bytecode).value();
    }
};

TEST_F(Attach, SessionsAreBoundOnlyOnceConfiguredAndOneAtATime) {
    Client client;
    auto server = Server::attachMode(std::make_shared<Conn>(client.adapterSocket(), client.adapterSocket()), "/srv/page.prw");
    std::thread loop([&] { (void)server->run(); });
    compiler::Bytecode page = compile(kPage);
    auto offer = [&](vm::Machine& vm) { return server->offerSession(vm); };

    client.request("initialize");
    EXPECT_TRUE(client.request("attach").success);
    client.request("setBreakpoints", R"({"breakpoints":[{"line":2}]})");
    {
        // Before configurationDone: the session runs without the debugger.
        WebSession early(page, offer);
        EXPECT_FALSE(early.bound());
        early.join();
        EXPECT_EQ(early.output(), "page\nserved\n");
    }
    client.request("configurationDone");

    auto first = std::make_unique<WebSession>(page, offer);
    ASSERT_TRUE(first->bound());
    EXPECT_EQ(at(client.event("stopped").body, "line"), "2");
    // A second session while the first is bound runs freely.
    {
        WebSession other(page, offer);
        EXPECT_FALSE(other.bound());
        other.join();
    }
    Envelope trace = client.request("stackTrace");
    EXPECT_EQ(at(trace.body, "stackFrames.0.source.name"), "page.prw");
    EXPECT_EQ(at(trace.body, "stackFrames.0.source.path"), "/srv/page.prw");
    EXPECT_EQ(at(trace.body, "stackFrames.0.line"), "2");
    // A launch has nothing to compile on this connection; the loop goes on.
    Envelope launch = client.request("launch", R"({"program":"x.prw"})");
    EXPECT_FALSE(launch.success);
    EXPECT_EQ(launch.message, "launch is not available on an attached connection");
    client.request("continue");
    EXPECT_EQ(at(client.event("exited").body, "exitCode"), "0");
    first->join();
    EXPECT_EQ(client.output("stdout"), "page\nserved\n");

    // The next session is bound again, with the same breakpoints; its run
    // error reaches the editor with exit code 1.
    compiler::Bytecode failing = compile("ConOut(\"x\")\nUserException(\"kaput\")\n", "failing.prw");
    WebSession second(failing, offer);
    ASSERT_TRUE(second.bound());
    EXPECT_EQ(at(client.event("stopped").body, "line"), "2");
    client.request("continue");
    EXPECT_EQ(at(client.event("exited").body, "exitCode"), "1");
    EXPECT_NE(client.output("stderr").find("kaput"), std::string::npos);

    client.request("disconnect");
    loop.join();
    server->close();
}

TEST_F(Attach, AnEditorThatLeavesReleasesItsStoppedSession) {
    Client client;
    auto conn = std::make_shared<Conn>(client.adapterSocket(), client.adapterSocket());
    auto server = Server::attachMode(conn, "page.prw");
    std::thread loop([&] { (void)server->run(); });
    client.request("setBreakpoints", R"({"breakpoints":[{"line":1},{"line":2}]})");
    client.request("configurationDone");
    compiler::Bytecode page = compile(kPage);
    auto offer = [&](vm::Machine& vm) { return server->offerSession(vm); };
    WebSession session(page, offer);
    ASSERT_TRUE(session.bound());
    EXPECT_EQ(at(client.event("stopped").body, "line"), "1");
    // The connection ends while the program waits at a breakpoint: it runs
    // on to its end without stopping at line 2.
    client.hangUp();
    loop.join();
    server->close();
    conn->closeWrites();
    session.join();
    EXPECT_EQ(session.output(), "page\nserved\n");
    WebSession later(page, offer);
    EXPECT_FALSE(later.bound());
}

// --- the debug port over TCP ---

int connectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Whether the peer closed the connection within the time given (a read
// finds the end), rather than leaving it open and silent.
bool closedWithin(int fd, std::chrono::milliseconds wait) {
    pollfd polled{fd, POLLIN, 0};
    if (::poll(&polled, 1, int(wait.count())) <= 0) return false;
    char byte;
    return ::recv(fd, &byte, 1, 0) == 0;
}

TEST_F(Attach, TheDebugPortServesOneEditorAtATime) {
    auto port = DebugPort::listen("0", path("page.prw"));
    ASSERT_TRUE(port.ok()) << port.error().message();
    const uint16_t number = (*port)->port();
    ASSERT_NE(number, 0);

    auto first = std::make_unique<Client>(connectTo(number));
    EXPECT_TRUE(first->request("initialize").success);
    // A second editor is turned away at once, not left waiting.
    int second = connectTo(number);
    EXPECT_TRUE(closedWithin(second, 10s));
    ::close(second);
    // The first is still served.
    EXPECT_EQ(at(first->request("threads").body, "threads.0.name"), "main");

    first->request("configurationDone");
    compiler::Bytecode page = compile(kPage);
    auto offer = [&](vm::Machine& vm) { return (*port)->offerSession(vm); };
    {
        WebSession session(page, offer);
        EXPECT_TRUE(session.bound());
        session.join();
        EXPECT_EQ(at(first->event("exited").body, "exitCode"), "0");
        EXPECT_EQ(first->output("stdout"), "page\nserved\n");
    }

    // Once it has gone, the next editor is taken, and sessions are bound to
    // it only after it has configured.
    first->request("disconnect");
    first.reset();
    std::unique_ptr<Client> third;
    for (int attempt = 0; attempt < 200 && !third; ++attempt) {
        int fd = connectTo(number);
        if (closedWithin(fd, 50ms)) {
            ::close(fd);  // the first connection's end was still being handled
            continue;
        }
        third = std::make_unique<Client>(fd);
    }
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->request("initialize").success);
    {
        WebSession session(page, offer);
        EXPECT_FALSE(session.bound());
    }
    third->request("setBreakpoints", R"({"breakpoints":[{"line":2}]})");
    third->request("configurationDone");
    WebSession session(page, offer);
    ASSERT_TRUE(session.bound());
    EXPECT_EQ(at(third->event("stopped").body, "line"), "2");
    // Closing the port while the session is stopped lets it run on.
    port = support::Error("closed");
    session.join();
    EXPECT_EQ(session.output(), "page\nserved\n");
    EXPECT_TRUE(third->closedByAdapter());
}

TEST_F(Attach, TheDebugPortReportsWhatCannotBeListenedOn) {
    auto bad = DebugPort::listen("abc", "page.prw");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "listen tcp 127.0.0.1:abc: invalid port");
    EXPECT_FALSE(DebugPort::listen("70000", "page.prw").ok());
    EXPECT_FALSE(DebugPort::listen("", "page.prw").ok());

    auto taken = DebugPort::listen("0", "page.prw");
    ASSERT_TRUE(taken.ok());
    const std::string number = std::to_string((*taken)->port());
    auto again = DebugPort::listen(number, "page.prw");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(), "listen tcp 127.0.0.1:" + number + ": Address already in use");
}

}  // namespace
}  // namespace morlac::dap
