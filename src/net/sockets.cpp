// TCP connections of the network clients (see sockets.h).
#include "net/sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/stop_waits.h"

namespace morlac::net {

namespace {

using Clock = std::chrono::steady_clock;

// The lower-case text of a system error, as the clients word their causes.
std::string systemCause(int code) {
    std::string text = std::strerror(code);
    // "Connection refused" becomes "connection refused", but a text whose first two letters are
    // both capitals is taken to start with an acronym and stays as it is.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string joinHostPort(const std::string& host, const std::string& port) {
    // A colon in the host means an IPv6 address, which needs brackets to keep its port apart:
    // "::1" and "25" give "[::1]:25".
    return host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
}

// One connection attempt to one address, waiting at most until `deadline`
// or a stop; the error is the cause alone.
support::Result<Socket> connectOne(const addrinfo& address, Clock::time_point deadline,
                                   support::StopDescriptor& watch) {
    // Non-blocking, so that connect returns at once and the waiting happens in poll, where the
    // deadline and the stop can end it.
    Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol));
    if (!socket) return support::Error("socket: " + systemCause(errno));
    if (::connect(socket.fd(), address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return support::Error("connect: " + systemCause(errno));
        for (;;) {
            // Worked out anew on each turn, because a poll that returns 0 leads back here and must
            // not start the full wait again.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return support::Error("i/o timeout");
            pollfd waiting{socket.fd(), POLLOUT, 0};
            // The cap of 1 << 30 milliseconds, about twelve days, keeps a far deadline within the
            // int that poll takes; the loop covers whatever remains.
            const int ready = watch.poll({&waiting, 1}, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
            if (ready < 0) return support::Error("poll: " + systemCause(errno));
            if (ready > 0) break;
        }
        // A writable socket only says that the attempt has ended. Whether it succeeded is in
        // SO_ERROR, where 0 means connected.
        int code = 0;
        socklen_t size = sizeof code;
        if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &code, &size) != 0) code = errno;
        if (code != 0) return support::Error("connect: " + systemCause(code));
    }
    // Back to blocking mode, which the timeouts of setTimeouts rely on: on a non-blocking socket,
    // read and write would report "i/o timeout" as soon as they had to wait.
    const int flags = ::fcntl(socket.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return support::Error("fcntl: " + systemCause(errno));
    return socket;
}

}  // namespace

// Shuts the connection down but leaves the descriptor open, so a blocked read or write wakes up
// while the number still belongs to its Socket.
void ShutDownSocket::operator()() const noexcept { ::shutdown(fd, SHUT_RDWR); }

Socket::~Socket() {
    // The watch goes first: a stop must not reach a number closed meanwhile.
    onStop_.reset();
    if (fd_ >= 0) ::close(fd_);
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The old watch goes before the old descriptor is closed, as in the destructor. The watch
        // taken over needs no change, since it holds the descriptor's number and not the address
        // of the Socket.
        onStop_.reset();
        if (fd_ >= 0) ::close(fd_);
        onStop_ = std::move(other.onStop_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Socket::shutDownOnStop(std::stop_token stop) {
    onStop_.reset();
    // A token that can never be stopped gets no watch. If the stop has already been requested, the
    // callback runs during construction and the socket is shut down right here.
    if (fd_ >= 0 && stop.stop_possible()) onStop_ = std::make_unique<std::stop_callback<ShutDownSocket>>(stop, ShutDownSocket{fd_});
}

// Bounds each single receive or send, not an exchange as a whole. 1500 ms become 1 s and 500000
// µs; a limit of 0 means waiting without end to the system.
void Socket::setTimeouts(std::chrono::milliseconds limit) const {
    timeval value{};
    value.tv_sec = static_cast<time_t>(limit.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

// May return fewer bytes than asked for; 0 means that the other side has ended the connection or
// that it was shut down.
support::Result<size_t> Socket::read(char* buffer, size_t size) const {
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer, size, 0);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno == EINTR) continue;
        // On a blocking socket, this is how an expired SO_RCVTIMEO shows itself.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return support::Error("read: i/o timeout");
        return support::Error("read: " + systemCause(errno));
    }
}

support::Status Socket::write(std::string_view data) const {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it,
        // SIGPIPE would by default end the process.
        const ssize_t put = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return support::Error("write: i/o timeout");
            return support::Error("write: " + systemCause(errno));
        }
        data.remove_prefix(static_cast<size_t>(put));
    }
    return {};
}

support::Result<Socket> dialTcp(const std::string& host, const std::string& port, std::chrono::milliseconds limit,
                                std::stop_token stop) {
    // One deadline for all addresses: with a limit of 30 seconds, a first address that uses up 20
    // leaves 10 to the next.
    const Clock::time_point deadline = Clock::now() + limit;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0) {
        // For EAI_SYSTEM the real reason is in errno, so it must be read before another call can
        // change it.
        const std::string reason = lookup == EAI_NONAME || lookup == EAI_NODATA ? "no such host"
                                   : lookup == EAI_SYSTEM                      ? systemCause(errno)
                                                                               : ::gai_strerror(lookup);
        return support::Error("dial tcp: lookup " + host + ": " + reason);
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
    // Reported when the loop tries no address, for instance because the stop came first; otherwise
    // the cause of the last attempt replaces it.
    std::string cause = "no address";
    support::StopDescriptor watch(stop);
    for (const addrinfo* address = found; address && !watch.stopped(); address = address->ai_next) {
        auto socket = connectOne(*address, deadline, watch);
        if (socket) {
            // connectOne used the limit for connecting; from here on the same limit bounds each
            // read and write, and the stop watch is tied to the connected socket.
            socket->setTimeouts(limit);
            socket->shutDownOnStop(stop);
            return std::move(socket.value());
        }
        cause = socket.error().message();
        if (Clock::now() >= deadline) break;
    }
    return support::Error("dial tcp " + joinHostPort(host, port) + ": " + cause);
}

// Accepts "host:port" and "[host]:port". An empty host or port passes, as in "host:", so a caller
// that needs one must check for it.
support::Result<HostPort> splitHostPort(std::string_view address) {
    auto fail = [&](std::string_view why) {
        return support::Error("address " + std::string(address) + ": " + std::string(why));
    };
    HostPort out;
    if (!address.empty() && address.front() == '[') {
        const size_t close = address.find(']');
        if (close == std::string_view::npos) return fail("missing ']' in address");
        if (close + 1 == address.size()) return fail("missing port in address");
        if (address[close + 1] != ':') {
            // "[::1]25" lacks a port, while "[::1]x:25" has a colon in the wrong place.
            return fail(address.find(':', close + 1) == std::string_view::npos ? "missing port in address"
                                                                              : "too many colons in address");
        }
        // In "[::1]:25" the bracket closes at index 4: three characters from index 1 give "::1",
        // and the text from index 6 gives "25".
        out.host = address.substr(1, close - 1);
        out.port = address.substr(close + 2);
    } else {
        const size_t colon = address.rfind(':');
        if (colon == std::string_view::npos) return fail("missing port in address");
        out.host = address.substr(0, colon);
        // The split is at the last colon, so another one in the host, as in "::1:25", means an
        // IPv6 address without its brackets.
        if (out.host.find(':') != std::string::npos) return fail("too many colons in address");
        out.port = address.substr(colon + 1);
    }
    if (out.host.find_first_of("[]") != std::string::npos || out.port.find_first_of("[]") != std::string::npos)
        return fail("unexpected bracket in address");
    return out;
}

}  // namespace morlac::net
