// The UDP transport: socket, receive loop, rate limits, fragment reassembly and the queue (see transport.h).
#include "peer/transport.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

namespace morlac::peer {

using Clock = std::chrono::steady_clock;
using support::Error;

namespace {

// The position in this table is the value of the Drop enumerator, and takeReport indexes it that
// way, so a new reason needs its name at the same place here. Raising kDropReasons without adding
// a name still compiles and leaves an empty text in the report.
constexpr std::array<std::string_view, kDropReasons> kDropNames = {
    "too long", "malformed", "bad signature", "wrong sender", "over rate",
    "queue full", "fragment", "neighbour limit", "store limit",
};

// strerror's text with a lower-case first letter, as the other socket
// messages read.
std::string errnoText(int error) {
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
    return text;
}

// The address as a map key: family, IP, port.
std::string sourceKey(const UdpAddress& address) {
    // The key is binary and of fixed length: 16 IP bytes, one for the family and two for the port,
    // 19 in all. Port 9000 is 0x2328 and adds 0x23, then 0x28. The port is part of it, so two
    // peers on one host get separate buckets and separate reassembly entries.
    std::string key(reinterpret_cast<const char*>(address.ip.data()), address.ip.size());
    key += char(address.family);
    key += char(address.port >> 8);
    key += char(address.port & 0xff);
    return key;
}

// Whether a message that says it comes from `from` may have come from
// `source`: the same address, or (a local peer bound to every interface
// announces the wildcard) a wildcard of the same port seen from loopback.
bool senderMatches(const UdpAddress& from, const UdpAddress& source) {
    if (from.port != source.port) return false;
    return from == source || (from.wildcard() && source.loopback());
}

constexpr size_t kMaxSources = 1024;
constexpr size_t kMaxPending = 64;            // messages being rebuilt at once
constexpr size_t kMaxPendingPerSource = 8;
// Counts the fragment data held for all sources together, 8388608 bytes; with the default
// maxMessageBytes that is eight messages of the largest size.
constexpr size_t kMaxPendingBytes = size_t{8} << 20;
constexpr auto kFragmentTimeout = std::chrono::seconds(10);
constexpr auto kReportEvery = std::chrono::seconds(1);

}  // namespace

uint64_t DropCounts::total() const {
    uint64_t sum = 0;
    // The counters are read one after another while other threads may add, so the sum is not a
    // snapshot of a single moment.
    for (const auto& count : counts_) sum += count.load(std::memory_order_relaxed);
    return sum;
}

std::string DropCounts::takeReport() {
    std::string parts;
    uint64_t sum = 0;
    for (size_t i = 0; i < kDropReasons; ++i) {
        // One load serves both the difference and the new baseline. With a second load, a drop
        // counted between the two would be skipped by this report and the next. A counter at 5
        // whose last reported value was 2 gives 3 here, and 5 becomes the baseline.
        uint64_t now = counts_[i].load(std::memory_order_relaxed);
        uint64_t grown = now - reported_[i];
        reported_[i] = now;
        if (grown == 0) continue;
        sum += grown;
        if (!parts.empty()) parts += ", ";
        parts += std::to_string(grown) + " " + std::string(kDropNames[i]);
    }
    if (sum == 0) return {};
    return "dropped " + std::to_string(sum) + " datagram(s): " + parts;
}

// What the receive loop keeps between datagrams: a token bucket per source
// and the messages being rebuilt from fragments. Only the loop's thread
// touches it.
class Transport::Checks {
public:
    Checks(const TransportOptions& options, DropCounts& drops) : options_(options), drops_(drops) {}

    // Takes a token of the source's bucket; false when it has none, or when
    // the table of sources is full of active ones.
    bool allow(const UdpAddress& source, Clock::time_point now) {
        std::string key = sourceKey(source);
        auto it = buckets_.find(key);
        if (it == buckets_.end()) {
            // Idle buckets are cleared out only when a new source meets a full table. Sources
            // already in the table are not affected by the limit and keep their buckets.
            if (buckets_.size() >= kMaxSources) {
                forgetIdle(now);
                if (buckets_.size() >= kMaxSources) return false;
            }
            it = buckets_.emplace(std::move(key), Bucket{options_.burstPerSource, now}).first;
        }
        Bucket& bucket = it->second;
        double seconds = std::chrono::duration<double>(now - bucket.last).count();
        // Refills by elapsed time up to the burst. At the default rate of 2000, a bucket with 100
        // tokens left half a second ago holds 1100 now, and 1099 after this datagram. The result
        // is stored even when the datagram is refused, so fractions of a token add up across quick
        // calls instead of being lost when `last` moves on.
        bucket.tokens = std::min(options_.burstPerSource, bucket.tokens + seconds * options_.ratePerSource);
        bucket.last = now;
        if (bucket.tokens < 1) return false;
        bucket.tokens -= 1;
        return true;
    }

    // Adds a fragment; the whole message once its last fragment is in.
    std::optional<Message> reassemble(const UdpAddress& source, Message piece, const Fragment& fragment,
                                      Clock::time_point now) {
        // Senders choose their tags independently, so the tag identifies a message only together
        // with its source.
        std::pair<std::string, uint64_t> id{sourceKey(source), fragment.tag};
        auto it = pending_.find(id);
        if (it == pending_.end()) {
            size_t fromSource = 0;
            // Counts by walking the whole map, which stays cheap because it holds at most
            // kMaxPending entries and the walk happens only when a message's first fragment to
            // arrive opens an entry.
            for (const auto& entry : pending_) fromSource += entry.first.first == id.first;
            if (pending_.size() >= kMaxPending || fromSource >= kMaxPendingPerSource) {
                drops_.add(Drop::Fragment);
                return std::nullopt;
            }
            Pending fresh;
            // Fragments may arrive in any order, so the first to arrive supplies the common
            // fields. Its data goes into a slot like that of the others, while its id and
            // signature belong to that one datagram and are cleared; the rebuilt message therefore
            // carries neither.
            fresh.head = piece;
            fresh.head.data.clear();
            fresh.head.id.clear();
            fresh.head.signature.clear();
            fresh.parts.resize(fragment.count);
            fresh.started = now;
            it = pending_.emplace(std::move(id), std::move(fresh)).first;
        }
        Pending& pending = it->second;
        // A fragment that disagrees with the entry is dropped alone and the entry stays, so the
        // message can still complete from the fragments that match.
        if (pending.parts.size() != fragment.count || pending.head.type != piece.type ||
            pending.head.key != piece.key || pending.head.from != piece.from) {
            drops_.add(Drop::Fragment);
            return std::nullopt;
        }
        std::optional<std::string>& slot = pending.parts[fragment.index];
        if (slot) {  // a duplicate
            drops_.add(Drop::Fragment);
            return std::nullopt;
        }
        // Both limits are tested before anything is added, so the two byte counters cover stored
        // data only.
        if (pending.bytes + piece.data.size() > options_.maxMessageBytes ||
            pendingBytes_ + piece.data.size() > kMaxPendingBytes) {
            // The whole message is given up: the fragments already stored are counted along with
            // this one. Duplicates and mismatches were counted on arrival and are not in
            // `received`, so nothing is counted twice.
            drops_.add(Drop::Fragment, pending.received + 1);
            discard(it);
            return std::nullopt;
        }
        pending.bytes += piece.data.size();
        pendingBytes_ += piece.data.size();
        slot = std::move(piece.data);
        if (++pending.received < pending.parts.size()) return std::nullopt;
        // Joins the parts in index order, whatever order they came in. Every slot is filled at
        // this point, because duplicates never raise `received`. The head is moved out before
        // discard, which destroys the entry that `pending` refers to.
        Message whole = std::move(pending.head);
        whole.data.reserve(pending.bytes);
        for (const auto& part : pending.parts) whole.data += *part;
        discard(it);
        return whole;
    }

    // Drops the messages whose fragments stopped coming.
    void expire(Clock::time_point now) {
        for (auto it = pending_.begin(); it != pending_.end();) {
            // The next position is taken first because discard erases the current entry and
            // invalidates its iterator.
            auto next = std::next(it);
            // The time runs from the first fragment to arrive, and later ones do not extend it, so
            // a slow sender cannot hold an entry open by trickling.
            if (now - it->second.started > kFragmentTimeout) {
                drops_.add(Drop::Fragment, it->second.received);
                discard(it);
            }
            it = next;
        }
    }

private:
    struct Bucket {
        double tokens;
        Clock::time_point last;
    };
    struct Pending {
        Message head;  // type, key and sender of every fragment
        std::vector<std::optional<std::string>> parts;
        size_t received = 0;
        size_t bytes = 0;
        Clock::time_point started;
    };
    using PendingMap = std::map<std::pair<std::string, uint64_t>, Pending>;

    void forgetIdle(Clock::time_point now) {
        // Limits the walk over the full table to one in 100 ms; otherwise each datagram from a new
        // source would scan all 1024 buckets.
        if (now - lastSweep_ < std::chrono::milliseconds(100)) return;
        lastSweep_ = now;
        // A bucket that would be full again may go: its source starts afresh.
        auto refill = std::chrono::duration<double>(options_.burstPerSource / options_.ratePerSource);
        // With the defaults a bucket is full again after 4000 / 2000 = 2 seconds. Erasing it then
        // changes nothing for its source, since a new bucket also starts with the full burst.
        for (auto it = buckets_.begin(); it != buckets_.end();)
            it = now - it->second.last >= refill ? buckets_.erase(it) : std::next(it);
    }

    void discard(PendingMap::iterator it) {
        // Every removal from pending_ has to go through here, or pendingBytes_ would keep counting
        // data that is gone and in time refuse all fragments.
        pendingBytes_ -= it->second.bytes;
        pending_.erase(it);
    }

    const TransportOptions& options_;
    DropCounts& drops_;
    std::unordered_map<std::string, Bucket> buckets_;
    Clock::time_point lastSweep_{};
    PendingMap pending_;
    size_t pendingBytes_ = 0;
};

Transport::Transport(int socket, int wake, UdpAddress local, bool v6, TransportOptions options)
    : socket_(socket), wake_(wake), local_(std::move(local)), v6_(v6), options_(std::move(options)) {
    // Checks keeps references to options_ and drops_, which are declared before checks_ and so
    // outlive it.
    checks_ = std::make_unique<Checks>(options_, drops_);
    // Tags start at a different point in each run, so a peer restarted on the same address is
    // unlikely to reuse a tag that a receiver is still rebuilding.
    nextTag_ = std::random_device{}() * uint64_t{0x9e3779b97f4a7c15} ^ uint64_t(Clock::now().time_since_epoch().count());
}

support::Result<std::unique_ptr<Transport>> Transport::open(const UdpAddress& local, TransportOptions options) {
    auto failed = [&](std::string_view call, int error) {
        return Error("listen failed: listen udp " + local.text() + ": " + std::string(call) + ": " + errnoText(error));
    };
    // An address without an IP also gets an IPv6 socket, which serves both families once
    // IPV6_V6ONLY is off.
    const bool v6 = local.family != UdpAddress::Family::V4;
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failed("socket", errno);
    if (v6) {
        int off = 0;  // both families on one socket, as a bind to every interface means
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    // Room for a burst of fragments; the kernel caps it at its own limit.
    int room = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_storage address;
    socklen_t length = toSockaddr(local, v6, address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        // errno is saved first because close may overwrite it.
        int error = errno;
        ::close(fd);
        return failed("bind", error);
    }
    length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // Asks the kernel for the bound address, since a requested port 0 is replaced by a real one at
    // bind.
    UdpAddress bound = fromSockaddr(address);
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        int error = errno;
        ::close(fd);
        return failed("eventfd", error);
    }
    return std::unique_ptr<Transport>(new Transport(fd, wake, bound, v6, std::move(options)));
}

Transport::~Transport() {
    // The loop has to end before the descriptors go: a closed number can be handed out again, and
    // the loop would then read from someone else's file.
    close();
    ::close(socket_);
    ::close(wake_);
}

void Transport::start() { listener_ = std::thread([this] { listen(); }); }

void Transport::close() {
    // Only the first call wakes anyone; a later one, such as the destructor's, just joins the
    // thread if that is still to be done.
    if (!closed_.exchange(true)) {
        uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        // A taker tests closed_ under this lock. Without taking it here, the notification could
        // fall between that test and the start of the wait, and the taker would sleep on.
        std::lock_guard lock(queueMu_);
        queueReady_.notify_all();
    }
    // A thread cannot join itself, so a close from the report callback, which runs on the loop's
    // thread, skips this step.
    if (listener_.joinable() && listener_.get_id() != std::this_thread::get_id()) listener_.join();
}

void Transport::listen() {
    // MSG_TRUNC answers the real length of a datagram longer than the
    // buffer, which is then dropped whole.
    std::string buffer(kMaxDatagram, '\0');
    auto lastReport = Clock::now();
    while (!closed_.load()) {
        pollfd waits[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // The one-second limit lets expire and the report run on a silent socket too.
        int ready = ::poll(waits, 2, 1000);
        if (ready < 0 && errno != EINTR) break;
        if (closed_.load() || (waits[1].revents & POLLIN)) break;
        if (ready > 0 && (waits[0].revents & (POLLERR | POLLNVAL))) break;
        // Everything the socket holds now, then back to waiting.
        for (;;) {
            sockaddr_storage from;
            socklen_t length = sizeof from;
            ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) break;  // EAGAIN: drained; anything else shows at the next poll
            auto now = Clock::now();
            // Has to come before the view is made: with MSG_TRUNC, n may be larger than the
            // buffer, and the view would reach past its end.
            if (size_t(n) > kMaxDatagram) {
                drops_.add(Drop::TooLong);
                continue;
            }
            receive(std::string_view(buffer.data(), size_t(n)), fromSockaddr(from), now);
        }
        auto now = Clock::now();
        if (now - lastReport >= kReportEvery) {
            lastReport = now;
            checks_->expire(now);
            if (options_.report) {
                std::string report = drops_.takeReport();
                if (!report.empty()) options_.report(report);
            }
        }
    }
}

void Transport::receive(std::string_view datagram, const UdpAddress& source, Clock::time_point now) {
    // The rate check comes first because it needs only the source address, so an excess of
    // datagrams costs neither decoding nor a signature check.
    if (!checks_->allow(source, now)) {
        drops_.add(Drop::OverRate);
        return;
    }
    Message message;
    if (!message.unmarshal(datagram).ok()) {
        drops_.add(Drop::Malformed);
        return;
    }
    if (!options_.secret.empty() && !verifySignature(message, options_.secret)) {
        drops_.add(Drop::BadSignature);
        return;
    }
    std::optional<UdpAddress> from = parseUdpAddress(message.from);
    if (!from || !senderMatches(*from, source)) {
        drops_.add(Drop::WrongSender);
        return;
    }
    if (std::optional<Fragment> fragment = readFragmentId(message.id)) {
        // Each fragment has passed the checks above by itself, so the rebuilt message goes to the
        // queue without a second round.
        std::optional<Message> whole = checks_->reassemble(source, std::move(message), *fragment, now);
        if (!whole) return;
        message = std::move(*whole);
    }
    offer(std::move(message));
}

void Transport::offer(Message message) {
    std::lock_guard lock(queueMu_);
    // A full queue drops the newest message and keeps those waiting, so the receive loop never
    // blocks on a slow taker.
    if (queue_.size() >= options_.queueRoom) {
        drops_.add(Drop::QueueFull);
        return;
    }
    queue_.push_back(std::move(message));
    queueReady_.notify_one();
}

std::optional<Message> Transport::take() {
    std::unique_lock lock(queueMu_);
    queueReady_.wait(lock, [&] { return !queue_.empty() || closed_.load(); });
    // Reached with an empty queue only after close; messages queued before it are still handed out
    // first.
    if (queue_.empty()) return std::nullopt;
    Message message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

std::optional<Message> Transport::take(std::chrono::milliseconds wait) {
    std::unique_lock lock(queueMu_);
    // A timeout and a closed transport both give nullopt; closed() tells them apart.
    if (!queueReady_.wait_for(lock, wait, [&] { return !queue_.empty() || closed_.load(); }) || queue_.empty())
        return std::nullopt;
    Message message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

support::Status Transport::send(const UdpAddress& to, const Message& message) {
    // Each call takes a tag of its own, whether or not the message needs fragments, so sends
    // running at once on several threads cannot mix theirs at the receiver.
    auto datagrams = encodeDatagrams(message, options_.secret, nextTag_.fetch_add(1));
    if (!datagrams.ok()) return datagrams.error().withPrefix("marshal failed: ");
    if (closed_.load()) return Error("write udp " + to.text() + ": use of closed network connection");
    sockaddr_storage address;
    socklen_t length = toSockaddr(to, v6_, address);
    for (size_t i = 0; i < datagrams->size(); ++i) {
        // NOTE: fragments go out in bursts of 16 with a short pause between,
        // so a receiver's socket buffer (a few dozen datagrams) never
        // overflows while its loop catches up.
        if (i > 0 && i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
        const std::string& datagram = (*datagrams)[i];
        ssize_t sent;
        do {
            sent = ::sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
                            length);
        } while (sent < 0 && errno == EINTR);
        // Datagrams sent before the failure are not taken back; a receiver holding part of the
        // message gives it up after kFragmentTimeout.
        if (sent < 0) return Error("write udp " + local_.text() + "->" + to.text() + ": " + errnoText(errno));
    }
    return {};
}

}  // namespace morlac::peer
