// The debug port's listener: loopback only, one editor at a time, each on an
// attach-mode adapter of its own.
#include "dap/debug_port.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morlac::dap {

support::Result<std::unique_ptr<DebugPort>> DebugPort::listen(std::string_view port, std::string sourcePath) {
    const std::string where = "listen tcp 127.0.0.1:" + std::string(port) + ": ";
    unsigned number = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number > 65535)
        return support::Error(where + "invalid port");
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return support::Error(where + std::strerror(errno));
    int on = 1;
    (void)::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::string reason = std::strerror(errno);
        ::close(listener);
        return support::Error(where + reason);
    }
    return std::unique_ptr<DebugPort>(new DebugPort(listener, ntohs(address.sin_port), std::move(sourcePath)));
}

DebugPort::DebugPort(int listener, uint16_t port, std::string sourcePath)
    : listener_(listener), port_(port), sourcePath_(std::move(sourcePath)) {
    acceptor_ = std::thread(&DebugPort::acceptLoop, this);
}

DebugPort::~DebugPort() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Wakes the adapter's read; the connection's thread closes it.
        if (attachedSocket_ >= 0) ::shutdown(attachedSocket_, SHUT_RDWR);
    }
    ::shutdown(listener_, SHUT_RDWR);  // wakes accept
    acceptor_.join();
    if (connection_.joinable()) connection_.join();
    ::close(listener_);
}

void DebugPort::acceptLoop() {
    for (;;) {
        int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            return;
        }
        std::unique_lock lock(mutex_);
        if (stopping_) {
            ::close(socket);
            return;
        }
        if (attached_) {
            // Refused outright, so the second editor sees the end at once
            // instead of waiting unanswered.
            lock.unlock();
            ::close(socket);
            continue;
        }
        // The previous connection's thread has let go of the slot; only its
        // return is left.
        if (connection_.joinable()) connection_.join();
        auto conn = std::make_shared<Conn>(socket, socket);
        attached_ = Server::attachMode(conn, sourcePath_);
        attachedSocket_ = socket;
        connection_ = std::thread(&DebugPort::serveConnection, this, socket, attached_, std::move(conn));
    }
}

void DebugPort::serveConnection(int socket, std::shared_ptr<Server> server, std::shared_ptr<Conn> conn) {
    (void)server->run();
    // A session still bound runs on without its debugger; its end is
    // reported to nobody.
    server->close();
    conn->closeWrites();
    std::lock_guard lock(mutex_);
    ::close(socket);
    attached_.reset();
    attachedSocket_ = -1;
}

SessionBinding DebugPort::offerSession(vm::Machine& vm) {
    std::shared_ptr<Server> server;
    {
        std::lock_guard lock(mutex_);
        server = attached_;
    }
    return server ? server->offerSession(vm) : SessionBinding{};
}

}  // namespace morlac::dap
