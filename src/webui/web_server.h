// Web mode: the HTTP server that serves the browser client, one run of the
// program per page with its event stream and replies, and the page's side of
// the VM's screen interfaces (Provider) and output (the session's writer).
//
// Every page that opens "/events" with a new session id gets a run of its
// own; everything the run shows travels to the page as server-sent events,
// and every answer comes back as a POST to "/reply". The program's thread
// blocks on each question until its answer arrives.
//
// Only the local user reaches it: the server listens on the loopback
// address, answers only requests whose Host names the loopback by name or
// address with its port, refuses requests from pages of other origins, and
// serves "/events" and "/reply" only with the access token printed in the
// banner's address (the page carries it in its own address).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/result.h"
#include "vm/builtin.h"
#include "vm/interfaces.h"
#include "vm/workers.h"

namespace morlac::http {
class Server;
struct Request;
struct Response;
}  // namespace morlac::http

namespace morlac::webui {

class Session;

// The page's side of the screen interfaces for one run. Every operation
// sends one event with a fresh request id and blocks the calling thread
// until the page answers that id. When the run is cancelled (its page has
// been gone for the grace period) the waiting operation returns at once and
// the run's VM stops at its next check.
class Provider final : public vm::UIProvider, public vm::BrowseUI, public vm::DialogUI {
public:
    explicit Provider(std::shared_ptr<Session> session) : session_(std::move(session)) {}

    std::string inputText(std::string_view prompt, std::string_view defaultText, bool password) override;
    int64_t menu(const std::vector<std::string>& items, std::string_view title) override;
    void msgAlert(std::string_view text, std::string_view title) override;
    void msgInfo(std::string_view text, std::string_view title) override;
    void msgStop(std::string_view text, std::string_view title) override;
    // True only for the answer "yes".
    bool msgYesNo(std::string_view text, std::string_view title) override;
    support::Result<std::string> browse(std::string_view requestJson) override;
    support::Result<std::string> dialog(std::string_view requestJson) override;

    // The run's output writer: each write is one "output" event.
    vm::OutputWriter outputWriter() const;

private:
    std::shared_ptr<Session> session_;
};

// The driver's part of a page's run: the worker that runs the current
// program, whose preparation installs the provider as its screen and the
// writer as its output (the writer may be joined with others). The server
// starts it (vm/workers.h) and adds the run's last events to its finish;
// cancelling the page's session stops it.
using RunFunc = std::function<vm::WorkerRequest(const std::shared_ptr<Provider>& provider, vm::OutputWriter output)>;

struct ServerOptions {
    // A run whose page has had no event stream for this long is cancelled;
    // a finished run's session leaves the table after it.
    std::chrono::milliseconds grace{std::chrono::seconds(30)};
    // Sessions at once; a stream for a new id beyond it is refused (503).
    size_t maxSessions = 1000;
    // HTTP threads. Open event streams hold none.
    int threads = 4;
};

class Server {
public:
    Server(std::string sourceName, RunFunc run, ServerOptions options = {});
    // Stops serving, cancels the runs still going and waits for them.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on the loopback at the address's port and prints the banner
    // "Zelvo web: http://<address>/?t=<token>  (fonte: <source>)" (the port
    // actually bound when the address asks for port 0; the banner comes
    // even when the listen fails). Fails with the listener's error.
    support::Status listen(std::string_view address);
    // Serves until stop(); listen first.
    void serve();
    // listen, then serve; the listener's error.
    support::Status serve(std::string_view address);
    void stop();

    // Queues {type, text} to every session without waiting; a session
    // whose queue is full misses it.
    void broadcast(std::string_view type, std::string_view text);

    int port() const;
    const std::string& token() const { return token_; }
    size_t sessionCount() const;

private:
    friend class Session;
    void handle(const http::Request& request, http::Response& response);
    void openEvents(const http::Request& request, http::Response& response);
    void reply(const http::Request& request, http::Response& response);
    bool allowed(const http::Request& request, http::Response& response) const;
    void startRun(const std::shared_ptr<Session>& session);
    void reap();
    void remove(const Session& session);

    const std::string sourceName_;
    const RunFunc run_;
    const ServerOptions options_;
    const std::string token_;  // 128 random bits in hexadecimal
    std::unique_ptr<http::Server> http_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
    int liveRuns_ = 0;       // run threads not yet finished
    bool stopping_ = false;  // the destructor began
    std::thread reaper_;
};

}  // namespace morlac::webui
