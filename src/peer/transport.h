// The UDP transport of the peer network: one socket, its receive loop with the checks every datagram passes, the queue of received messages and the drop counts.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "peer/message.h"
#include "peer/udp_address.h"
#include "support/result.h"

namespace morlac::peer {

// Why a datagram or a message was dropped. The transport counts the first
// seven; the chat bridge counts the last two on the same record.
enum class Drop : uint8_t {
    TooLong,        // a datagram over kMaxDatagram bytes
    Malformed,      // not a message
    BadSignature,   // a shared key is set and the signature is missing or wrong
    WrongSender,    // "from" is not the address the datagram came from
    OverRate,       // over the per-source rate, or too many sources at once
    QueueFull,      // the queue of received messages held its room already
    Fragment,       // a fragment past the reassembly bounds, or one whose message never completed
    NeighborLimit,  // a JOIN from a new peer when the neighbour list is full
    StoreLimit,     // an update past the store's bounds (keys, key or value size)
};
inline constexpr size_t kDropReasons = 9;

// Counts of dropped datagrams by reason; any thread adds.
class DropCounts {
public:
    void add(Drop reason, uint64_t count = 1) { counts_[size_t(reason)].fetch_add(count, std::memory_order_relaxed); }
    uint64_t count(Drop reason) const { return counts_[size_t(reason)].load(std::memory_order_relaxed); }
    uint64_t total() const;
    // "dropped N datagram(s): a too long, b malformed, ..." for what was
    // counted since the previous call (reasons without drops left out);
    // empty when nothing was. One caller at a time.
    std::string takeReport();

private:
    std::array<std::atomic<uint64_t>, kDropReasons> counts_{};
    std::array<uint64_t, kDropReasons> reported_{};
};

struct TransportOptions {
    // The shared key (ZELVO_PEER_KEY): every datagram sent is signed, every
    // one received must be. Empty: no signatures, the plain wire format.
    std::string secret;
    // Token bucket of each source address: datagrams a second, and the
    // burst a quiet source may send at once.
    double ratePerSource = 2000;
    double burstPerSource = 4000;
    // Room of the received-message queue.
    size_t queueRoom = 100;
    // The largest message that fragments may rebuild (the store's bound on a
    // value).
    size_t maxMessageBytes = size_t{1} << 20;
    // Called on the receive loop's thread at most once a second with the
    // report of the drops counted since (DropCounts::takeReport).
    std::function<void(const std::string&)> report;
};

// One UDP socket of a peer.
class Transport {
public:
    // Opens a UDP socket bound to the address. "listen failed: <cause>".
    static support::Result<std::unique_ptr<Transport>> open(const UdpAddress& local, TransportOptions options = {});
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // The receive loop, until the socket is closed: reads each datagram and
    // queues the message it carries when it passes every check; otherwise
    // counts it dropped. Never waits on the queue.
    void listen();
    // Runs listen on a thread of the transport's own.
    void start();
    // Sends the message as one datagram, or as its fragments when it does
    // not fit in one ("marshal failed: <cause>" when it cannot be written);
    // the first send error ends it. Any thread, at any time.
    support::Status send(const UdpAddress& to, const Message& message);
    // Closes the socket: the receive loop ends (and its thread is joined)
    // and take() answers nullopt once the queue is empty.
    void close();

    // The next received message, waiting for one; nullopt after Close.
    std::optional<Message> take();
    // As take(), waiting at most `wait`.
    std::optional<Message> take(std::chrono::milliseconds wait);

    // Whether Close was called.
    bool closed() const { return closed_.load(); }
    // The address the socket is bound to (a requested port 0 as bound).
    const UdpAddress& localAddress() const { return local_; }
    DropCounts& drops() { return drops_; }
    const TransportOptions& options() const { return options_; }

private:
    class Checks;
    Transport(int socket, int wake, UdpAddress local, bool v6, TransportOptions options);
    void receive(std::string_view datagram, const UdpAddress& source, std::chrono::steady_clock::time_point now);
    void offer(Message message);

    int socket_;
    int wake_;  // eventfd that ends the receive loop's wait
    UdpAddress local_;
    bool v6_;
    TransportOptions options_;
    DropCounts drops_;
    std::unique_ptr<Checks> checks_;  // the receive loop's own
    std::atomic<bool> closed_{false};
    std::atomic<uint64_t> nextTag_;
    std::thread listener_;

    std::mutex queueMu_;
    std::condition_variable queueReady_;
    std::deque<Message> queue_;
};

}  // namespace morlac::peer
