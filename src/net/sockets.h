// TCP connections of the network clients: a dial bounded in time and the socket that owns its descriptor.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "support/result.h"

namespace morlac::net {

// What a stop does to a socket still in use: shuts it down both ways, so
// that a read or write blocked on it fails at once.
struct ShutDownSocket {
    int fd;
    void operator()() const noexcept;
};
using SocketStopWatch = std::unique_ptr<std::stop_callback<ShutDownSocket>>;

// An open socket descriptor, closed with its owner.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept : onStop_(std::move(other.onStop_)) { fd_ = other.release(); }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership: the caller closes the descriptor (a stop no
    // longer shuts it down).
    int release() {
        onStop_.reset();
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Bounds every later blocking read and write: one that waits longer
    // fails with EAGAIN.
    void setTimeouts(std::chrono::milliseconds limit) const;
    // While the socket is open, a stop shuts it down: a read or write
    // blocked on it (here, in TLS or in the SSH library) fails at once.
    void shutDownOnStop(std::stop_token stop);
    // Reads up to `size` bytes; 0 when the peer closed. A time-out fails
    // with "i/o timeout".
    support::Result<size_t> read(char* buffer, size_t size) const;
    support::Status write(std::string_view data) const;

private:
    int fd_ = -1;
    SocketStopWatch onStop_;
};

// Connects to host and port over TCP, trying each address the name resolves
// to until one answers, all within `limit`. The socket is blocking, with
// `limit` set as its read and write time-out. The error reads "dial tcp
// <address>: <cause>" (the cause "connection refused" when the server
// refused, "i/o timeout" when the limit passed, "lookup <host>: <reason>"
// when the name does not resolve). A stop ends the wait for the connection
// and shuts the socket down later (Socket::shutDownOnStop).
support::Result<Socket> dialTcp(const std::string& host, const std::string& port, std::chrono::milliseconds limit,
                                std::stop_token stop = {});

// Splits "host:port" (IPv6 addresses in brackets) the way the clients read
// an address; the error names what is wrong with it ("missing port in
// address", "too many colons in address").
struct HostPort {
    std::string host;
    std::string port;
};
support::Result<HostPort> splitHostPort(std::string_view address);

}  // namespace morlac::net
