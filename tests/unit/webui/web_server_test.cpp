// The web server's sessions in process, through a plain socket client:
// a run whose page is gone is cancelled after the grace period (also a VM
// blocked in a question or writing output), a newer stream replaces the
// older, the session table is bounded, a broadcast never waits, and the
// provider's readings of answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "compiler/pipeline.h"
#include "temp_dir.h"
#include "vm/linking.h"
#include "vm/vm.h"
#include "vm/workers.h"
#include "webui/web_server.h"

namespace morlac::webui {
namespace {

using namespace std::chrono_literals;

// One HTTP/1.1 exchange on its own connection; for streams, what has
// arrived so far.
class Client {
public:
    Client(int port, const std::string& method, const std::string& target, const std::string& body = "") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)!::write(fd_, request.data(), request.size());
    }
    ~Client() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Reads until `text` has arrived, the connection ends or the time is up.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit = 10s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (received.find(text) == std::string::npos) {
            if (!readSome(end)) return received.find(text) != std::string::npos;
        }
        return true;
    }
    // True when the server closed the connection within the time.
    bool waitClosed(std::chrono::milliseconds limit = 10s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (readSome(end)) {
        }
        return closed_;
    }
    int status() {
        waitFor("\r\n");
        return received.size() > 12 ? std::atoi(received.c_str() + 9) : 0;
    }

    std::string received;

private:
    bool readSome(std::chrono::steady_clock::time_point end) {
        if (fd_ < 0 || closed_) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) return false;
        char buffer[4096];
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        received.append(buffer, size_t(n));
        return true;
    }
    int fd_ = -1;
    bool closed_ = false;
};

// A run whose work is C++ on the run's thread: body gets the provider and
// the output writer while the worker is prepared, and its error is the
// run's; then an empty program runs.
using Body = std::function<support::Status(const std::shared_ptr<Provider>&, vm::OutputWriter)>;
RunFunc inPreparation(Body body) {
    static const std::shared_ptr<const vm::Program> empty = vm::linkProgram(compiler::Bytecode());
    return [body = std::move(body)](const std::shared_ptr<Provider>& provider, vm::OutputWriter output) {
        vm::WorkerRequest worker;
        worker.program = empty;
        worker.prepare = [body, provider, output](vm::VM&) { return body(provider, output); };
        return worker;
    };
}

class ServerTest : public ::testing::Test {
protected:
    void start(Body body, ServerOptions options = {}) {
        server_ = std::make_unique<Server>("prog.prw", inPreparation(std::move(body)), options);
        ASSERT_TRUE(server_->listen("localhost:0").ok());
        serving_ = std::thread([this] { server_->serve(); });
    }
    void TearDown() override {
        if (server_) server_->stop();
        if (serving_.joinable()) serving_.join();
        server_.reset();
    }
    std::string events(const std::string& session) { return "/events?s=" + session + "&t=" + server_->token(); }
    std::string reply(const std::string& session) { return "/reply?s=" + session + "&t=" + server_->token(); }

    std::unique_ptr<Server> server_;
    std::thread serving_;
};

TEST_F(ServerTest, RunWhosePageIsGoneIsCancelledAfterTheGracePeriod) {
    std::promise<std::string> outcome;
    ServerOptions options;
    options.grace = 300ms;
    start(
        [&](const std::shared_ptr<Provider>& provider, vm::OutputWriter) {
            provider->msgInfo("x", "t");
            int64_t menu = provider->menu({"a"}, "m");
            auto browse = provider->browse("{}");
            outcome.set_value(std::to_string(menu) + " " + (browse.ok() ? "ok" : browse.error().message()));
            return support::Status();
        },
        options);
    {
        Client stream(server_->port(), "GET", events("gone"));
        ASSERT_TRUE(stream.waitFor(R"("kind":"info")"));
    }
    auto answered = outcome.get_future();
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answered.get(), "0 execu\xc3\xa7\xc3\xa3o cancelada: a p\xc3\xa1gina foi fechada");
    // The finished, cancelled session leaves the table.
    auto end = std::chrono::steady_clock::now() + 10s;
    while (server_->sessionCount() != 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(server_->sessionCount(), 0u);
}

TEST_F(ServerTest, ConnectedPageKeepsItsRunAndAReopenedStreamResumesIt) {
    ServerOptions options;
    options.grace = 400ms;
    start([](const std::shared_ptr<Provider>& provider,
             vm::OutputWriter) { return provider->msgYesNo("q", "t") ? support::Status() : support::Error("no"); },
          options);
    Client first(server_->port(), "GET", events("kept"));
    ASSERT_TRUE(first.waitFor(R"("kind":"yesno")"));
    std::this_thread::sleep_for(800ms);  // connected: never cancelled
    // A second stream replaces the first, which is closed.
    Client second(server_->port(), "GET", events("kept"));
    EXPECT_TRUE(first.waitClosed());
    Client answer(server_->port(), "POST", reply("kept"), R"({"id":1,"result":"yes"})");
    EXPECT_EQ(answer.status(), 204);
    EXPECT_TRUE(second.waitFor(R"(data: {"type":"done"})"));
    EXPECT_EQ(second.received.find("error"), std::string::npos) << second.received;
}

constexpr const char* kLoops = R"(
User Function Main()
    Local i := 0
    If FWGetText("modo?", "") == "perguntas"
        While .T.
            MsgInfo("de novo")
        EndDo
    EndIf
    While .T.
        ConOut("linha " + cValToChar(++i))
    EndDo
Return
)";

class CancelledVMTest : public morlac::testing::TempDirTest {};

// A VM blocked in a question, and one that fills its queue with output,
// both end their runs once cancelled: the run's error is the cancellation.
TEST_F(CancelledVMTest, RunsOfAVMEndWithTheCancellation) {
    auto bytecode = compiler::loadAndCompile(writeFile("loops.prw", kLoops), {});
    ASSERT_TRUE(bytecode.ok());
    auto program = vm::linkProgram(std::move(bytecode).value());
    std::atomic<int> claimed{0}, ended{0};
    std::string errors[2];
    ServerOptions options;
    options.grace = 200ms;
    Server server("loops.prw",
                  [&](const std::shared_ptr<Provider>& provider, vm::OutputWriter output) {
                      vm::WorkerRequest worker;
                      worker.program = program;
                      worker.uiEnabled = true;
                      worker.prepare = [provider, output](vm::VM& machine) {
                          machine.setUIProvider(provider);
                          machine.setOutputWriter(output);
                          return support::Status();
                      };
                      worker.finish = [&](support::Result<runtime::Value> result) {
                          // Both runs may end at once: each takes a slot of its own.
                          errors[claimed.fetch_add(1) % 2] = result.ok() ? "ok" : result.error().message();
                          ended.fetch_add(1);
                      };
                      return worker;
                  },
                  options);
    ASSERT_TRUE(server.listen("localhost:0").ok());
    std::thread serving([&] { server.serve(); });
    for (const char* mode : {"perguntas", "linhas"}) {
        Client stream(server.port(), "GET", std::string("/events?s=") + mode + "&t=" + server.token());
        ASSERT_TRUE(stream.waitFor(R"("type":"input","id":1)"));
        Client answer(server.port(), "POST", std::string("/reply?s=") + mode + "&t=" + server.token(),
                      std::string(R"({"id":1,"result":")") + mode + "\"}");
        EXPECT_EQ(answer.status(), 204);
        EXPECT_TRUE(stream.waitFor(std::string(mode) == "linhas" ? "linha 3" : R"("id":2)"));
    }
    auto end = std::chrono::steady_clock::now() + 10s;
    while (ended.load() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ended.load(), 2);
    for (const std::string& error : errors)
        EXPECT_EQ(error, "execu\xc3\xa7\xc3\xa3o cancelada: a p\xc3\xa1gina foi fechada");
    server.stop();
    serving.join();
}

TEST_F(ServerTest, SessionTableIsBoundedAndBroadcastsDoNotWait) {
    // Every run prints its lines, waits for the test's go-ahead, then asks.
    std::promise<void> go;
    std::shared_future<void> goAhead = go.get_future().share();
    struct Release {
        std::promise<void>& go;
        bool given = false;
        void now() {
            if (!given) go.set_value();
            given = true;
        }
        ~Release() { now(); }  // also when an assertion leaves early
    };
    ServerOptions options;
    options.maxSessions = 2;
    start(
        [goAhead](const std::shared_ptr<Provider>& provider, vm::OutputWriter output) {
            for (int i = 1; i <= 100; ++i) output("linha " + std::to_string(i) + "\n");
            goAhead.wait();
            provider->msgInfo("fim", "t");
            return support::Status();
        },
        options);
    Release release{go};
    Client a(server_->port(), "GET", events("a"));
    Client b(server_->port(), "GET", events("b"));
    ASSERT_TRUE(b.waitFor("data: "));
    b.close();  // what b's run writes now waits in its queue
    ASSERT_TRUE(a.waitFor("linha 100"));  // a's queue has drained
    Client c(server_->port(), "GET", events("c"));
    EXPECT_EQ(c.status(), 503);
    EXPECT_TRUE(c.waitFor("too many sessions"));
    // The broadcast returns at once, whatever the queues hold; a page that
    // reads gets it.
    auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) server_->broadcast("reload", "fonte alterado");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_TRUE(a.waitFor(R"({"type":"reload","text":"fonte alterado"})"));
    // b's run goes on with a new stream: its question comes through.
    Client again(server_->port(), "GET", events("b"));
    ASSERT_TRUE(again.waitFor("text/event-stream"));
    release.now();
    EXPECT_TRUE(again.waitFor(R"("kind":"info")"));
}

TEST_F(ServerTest, ProviderReadsAnswers) {
    std::promise<std::string> outcome;
    start([&](const std::shared_ptr<Provider>& provider, vm::OutputWriter) {
        std::string seen;
        seen += std::to_string(provider->menu({"a", "b"}, "m")) + " ";
        seen += std::to_string(provider->menu({"a", "b"}, "m")) + " ";
        seen += provider->msgYesNo("q", "") ? "sim " : "nao ";
        seen += provider->inputText("p", "padrao", false) + " ";
        seen += provider->inputText("p", "padrao", true);
        outcome.set_value(seen);
        return support::Status();
    });
    Client stream(server_->port(), "GET", events("r"));
    const char* answers[] = {"x", " 2", "Yes", "", "dito"};
    for (int id = 1; id <= 5; ++id) {
        ASSERT_TRUE(stream.waitFor("\"id\":" + std::to_string(id) + ","));
        Client answer(server_->port(), "POST", reply("r"),
                      "{\"id\":" + std::to_string(id) + ",\"result\":\"" + answers[id - 1] + "\"}");
        EXPECT_EQ(answer.status(), 204);
    }
    auto seen = outcome.get_future();
    ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(seen.get(), "0 0 nao padrao dito");
    EXPECT_NE(stream.received.find(R"({"type":"dialog","id":3,"kind":"yesno","text":"q"})"), std::string::npos);
}

}  // namespace
}  // namespace morlac::webui
