// The peer network on loopback beside a floor of bare UDP sockets: how long 20 peers take to agree after one update, and how many datagrams one peer merges a second.
//
//   peer_bench [rounds] [seconds]
//
// Convergence: 20 chat bridges in a tree (each joins a random earlier one);
// a round updates a new key at the root and waits until every store holds
// it. The floor is 20 threads relaying one datagram over the same tree.
// Merges: 64 sender sockets blast UPDATE datagrams (each a new chat message
// for one of 2,000 keys) at one bridge for a few seconds; the floor is a
// bare receive loop under the same senders.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "peer/chat_bridge.h"
#include "peer/chat_contract.h"

using namespace morlac::peer;
using Clock = std::chrono::steady_clock;

namespace {

// Sizes both trees, so relay and bridges are compared over the same shape. Node 0 is the root in
// both, which is why many loops below start at 1.
constexpr int kPeers = 20;

// Processor time of this thread: the machine's other work does not count.
double threadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Times in microseconds, as micros() delivers them.
struct Summary {
    double median, p90;
};

// Takes its list by value, so sorting leaves the caller's order alone. It picks elements rather
// than interpolating: 300 values give indexes 150 and 270 of the sorted list. The list must hold
// at least one value.
Summary summarize(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 9 / 10]};
}

// Answers the parent index of each node, -1 for the root. Node i draws from 0 to i - 1, so node 1
// always hangs off node 0 and no cycle can form. The seed fixes the tree, so every run measures
// the same one.
std::vector<int> treeParents(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<int> parent(kPeers, -1);
    for (int i = 1; i < kPeers; ++i) parent[i] = int(random() % unsigned(i));
    return parent;
}

// Opens a UDP socket on loopback and hands its port back through `port`. The zeroed address asks
// for port 0, which lets the kernel pick a free one; getsockname then tells which. The caller
// closes the descriptor.
int openSocket(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    // Asks for 1 MiB of receive buffer so that bursts can queue while the reader is busy; the
    // kernel may grant a different size.
    int room = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    return fd;
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Writes a list of one message and cuts off its first and last characters, leaving the text of the
// single message without its enclosing list.
std::string chatMessage(const std::string& from, const std::string& text, const std::string& ts) {
    std::string list = writeChatState({{from, text, ts}});
    return list.substr(1, list.size() - 2);
}

// Times each round from the update at the root until the slowest peer holds the key. Peers are
// made in index order, which works because a parent always has a lower index: its address is
// already known when the child needs it for bootstrap.
Summary bridgeConvergence(int rounds, const std::vector<int>& parent) {
    std::vector<std::unique_ptr<ChatBridge>> peers;
    char folder[] = "/tmp/peer-bench-XXXXXX";
    ::mkdtemp(folder);
    for (int i = 0; i < kPeers; ++i) {
        BridgeConfig config;
        config.peerId = "bench" + std::to_string(i);
        config.listen = "127.0.0.1:0";
        config.folder = folder;
        if (parent[i] >= 0) config.bootstrap = peers[size_t(parent[i])]->selfAddr();
        peers.push_back(ChatBridge::make(config).value());
    }
    // Every JOIN handled: each link is known at both ends.
    std::vector<size_t> links(kPeers, 0);
    // Each tree edge counts once at both ends: with parent[1] = 0, links[1] and links[0] both grow
    // by one. Waiting for these counts keeps the joining out of the first round's time.
    for (int i = 1; i < kPeers; ++i) ++links[size_t(i)], ++links[size_t(parent[i])];
    for (int i = 0; i < kPeers; ++i)
        while (peers[size_t(i)]->neighborAddrs().size() != links[size_t(i)]) std::this_thread::yield();

    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        // The key must be new in each round: under a repeated key, get() would succeed at once
        // with the value of an earlier round.
        std::string key = "round-" + std::to_string(round);
        auto start = Clock::now();
        (void)peers[0]->update(key, chatMessage("root", "hello", std::to_string(round)), "ChatContractMerge");
        // Asking the peers one after another still gives the time of the slowest, since a peer
        // that got the key earlier passes its check without waiting.
        for (auto& peer : peers)
            while (!peer->get(key).ok()) std::this_thread::yield();
        times.push_back(micros(Clock::now() - start));
    }
    // The bridges are destroyed before the folder they were configured with is removed.
    peers.clear();
    std::system(("rm -rf " + std::string(folder)).c_str());
    return summarize(times);
}

// The same tree of bare sockets: each node passes a datagram on to its
// other tree neighbours.
Summary relayConvergence(int rounds, const std::vector<int>& parent) {
    // Every socket is opened before any thread starts, so the nodes can read the complete port and
    // link tables without a lock.
    std::vector<int> fds(kPeers);
    std::vector<uint16_t> ports(kPeers);
    for (int i = 0; i < kPeers; ++i) fds[size_t(i)] = openSocket(ports[size_t(i)]);
    std::vector<std::vector<int>> links(kPeers);
    for (int i = 1; i < kPeers; ++i) {
        links[size_t(i)].push_back(parent[i]);
        links[size_t(parent[i])].push_back(i);
    }
    std::atomic<int> reached{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> nodes;
    // Node 0 gets no thread: the main thread plays the root and sends through fds[0].
    for (int i = 1; i < kPeers; ++i)
        nodes.emplace_back([&, i] {
            char buffer[4096];
            while (!stop.load()) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                ssize_t n = ::recvfrom(fds[size_t(i)], buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                       &length);
                // The second look at `stop` keeps the wake-up datagram sent at shutdown from being
                // counted or relayed.
                if (n <= 0 || stop.load()) break;
                // In a tree there is one path from the root to each node, so each of the 19
                // threads counts a round's datagram once.
                reached.fetch_add(1);
                for (int next : links[size_t(i)]) {
                    // Skips the neighbour the datagram came from, recognised by its source port.
                    // Without this, two neighbours would send it back and forth without end and
                    // the count would run past 19.
                    if (ntohs(from.sin_port) == ports[size_t(next)]) continue;
                    sockaddr_in to = loopback(ports[size_t(next)]);
                    ::sendto(fds[size_t(i)], buffer, size_t(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                }
            }
        });
    std::string payload = R"({"type":"UPDATE","data":"W3siZnJvbSI6InJvb3QiLCJ0ZXh0IjoiaGVsbG8iLCJ0cyI6IjEifV0=","key":"round-1","from":"127.0.0.1:1"})";
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        // Resetting here cannot lose a late count: the previous round ended only when all 19 nodes
        // had counted, so none of its datagrams is still under way.
        reached.store(0);
        auto start = Clock::now();
        for (int next : links[0]) {
            sockaddr_in to = loopback(ports[size_t(next)]);
            ::sendto(fds[0], payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        while (reached.load() < kPeers - 1) std::this_thread::yield();
        times.push_back(micros(Clock::now() - start));
    }
    // The threads block in recvfrom and would not notice the flag by themselves. It is set first,
    // then one byte to each socket makes the call return. The sockets are closed only after the
    // join, when no thread uses them any more.
    stop.store(true);
    for (int i = 1; i < kPeers; ++i) {
        sockaddr_in to = loopback(ports[size_t(i)]);
        ::sendto(fds[0], "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    for (auto& node : nodes) node.join();
    for (int fd : fds) ::close(fd);
    return summarize(times);
}

// Owns one socket per simulated source; distinct ports make the receiver see distinct senders. The
// sockets live as long as the object, so one can still send a wake-up after blast() has returned.
struct Senders {
    std::vector<int> fds;
    std::vector<uint16_t> ports;
    explicit Senders(int count) : fds(size_t(count)), ports(size_t(count)) {
        for (int i = 0; i < count; ++i) fds[size_t(i)] = openSocket(ports[size_t(i)]);
    }
    ~Senders() {
        for (int fd : fds) ::close(fd);
    }

    // Each sender blasts its datagrams (one new chat message each) at the
    // port until `seconds` have passed; answers the number sent.
    uint64_t blast(uint16_t port, double seconds, std::string_view secret) {
        std::atomic<uint64_t> sent{0};
        std::vector<std::thread> threads;
        // One deadline, fixed before the threads start, is shared by all of them, however long
        // each takes to prepare its datagrams.
        auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        for (size_t s = 0; s < fds.size(); ++s)
            threads.emplace_back([&, s] {
                sockaddr_in to = loopback(port);
                std::vector<std::string> datagrams;
                // All encoding, and signing when there is a secret, is done before the send loop,
                // which then only sends ready bytes.
                for (int n = 0; n < 4000; ++n) {
                    Message message;
                    message.type = "UPDATE";
                    // 4000 is a multiple of 2000, so the sender number drops out and each sender
                    // covers all the keys twice: n = 5 and n = 2005 both give bench-5. The sender
                    // name and number in the message keep the messages themselves distinct.
                    message.key = "bench-" + std::to_string((s * 4000 + size_t(n)) % 2000);
                    // Names the socket that really sends, so the address in the message agrees
                    // with the datagram's source.
                    message.from = "127.0.0.1:" + std::to_string(ports[s]);
                    message.data = chatMessage("sender" + std::to_string(s), "message " + std::to_string(n),
                                               std::to_string(n));
                    datagrams.push_back(encodeDatagrams(message, secret, 1).value()[0]);
                }
                uint64_t mine = 0;
                // After 4000 sends the index wraps and the same datagrams go out again, so later
                // ones repeat messages sent before.
                for (size_t n = 0; Clock::now() < end; n = (n + 1) % datagrams.size()) {
                    ::sendto(fds[s], datagrams[n].data(), datagrams[n].size(), 0, reinterpret_cast<sockaddr*>(&to),
                             sizeof to);
                    ++mine;
                    // Short pauses so the senders do not starve the receiver of processors.
                    if (mine % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                // Each thread counts locally and adds its total once, so the shared counter does
                // not slow the sending. The total counts send calls, not arrivals.
                sent.fetch_add(mine);
            });
        for (auto& thread : threads) thread.join();
        return sent.load();
    }
};

// What `dropped` means depends on who fills it: bridgeMerges takes the bridge's own drop counters,
// bareReceives the datagrams sent but not received.
struct Throughput {
    double perSecond;
    uint64_t dropped;
};

// Runs one bridge under the senders and divides the growth of its handled() count by the time the
// blast took. Bridge and senders are given the same secret.
Throughput bridgeMerges(int senders, double seconds, bool unlimited, std::string_view secret) {
    char folder[] = "/tmp/peer-bench-XXXXXX";
    ::mkdtemp(folder);
    BridgeConfig config;
    config.peerId = "merger";
    config.listen = "127.0.0.1:0";
    config.folder = folder;
    // Leaves room for the 2,000 keys the senders use.
    config.limits.maxKeys = 4096;
    config.transport.secret = std::string(secret);
    // A rate and burst of 1e12 lie far beyond what the senders can reach, which takes the limit
    // out of the measurement. Otherwise the configuration's defaults apply.
    if (unlimited) config.transport.ratePerSource = config.transport.burstPerSource = 1e12;
    auto bridge = ChatBridge::make(config).value();
    Senders blast(senders);
    auto start = Clock::now();
    uint64_t before = bridge->handled();
    blast.blast(parseUdpAddress(bridge->selfAddr())->port, seconds, secret);
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    Throughput result{double(bridge->handled() - before) / elapsed, bridge->drops().total()};
    bridge.reset();
    std::system(("rm -rf " + std::string(folder)).c_str());
    return result;
}

// The work of one received datagram without sockets or threads: decoding,
// the sender check's parse, the merge into the store.
double decodeAndMergePerSecond(bool signedMessages) {
    std::vector<std::string> datagrams;
    const std::string secret = signedMessages ? "bench key" : "";
    // 32,000 messages over 2,000 keys make 16 per key. They are encoded before the clock starts,
    // so only the receiving side is timed.
    for (int n = 0; n < 32000; ++n) {
        Message message;
        message.type = "UPDATE";
        message.key = "bench-" + std::to_string(n % 2000);
        message.from = "127.0.0.1:4000";
        message.data = chatMessage("sender" + std::to_string(n % 8), "message " + std::to_string(n), std::to_string(n));
        datagrams.push_back(encodeDatagrams(message, secret, 1).value()[0]);
    }
    Store store(StoreLimits{.maxKeys = 4096});
    PeerAPI api(store);
    double start = threadSeconds();
    size_t done = 0;
    // The second and third passes offer the same messages again, so 96,000 datagrams are timed in
    // all while the number of distinct messages per key stays at 16.
    for (int pass = 0; pass < 3; ++pass)
        for (const std::string& datagram : datagrams) {
            Message message;
            // A datagram that fails a check would make the figure describe other work, so the
            // benchmark stops instead of counting it.
            if (!message.unmarshal(datagram).ok()) std::abort();
            if (signedMessages && !verifySignature(message, secret)) std::abort();
            if (!parseUdpAddress(message.from)) std::abort();
            (void)api.update(message.key, message.data, chatContractMerge());
            ++done;
        }
    return double(done) / (threadSeconds() - start);
}

// Processor time of one merge of a new message into a chat of `size`
// messages, in microseconds.
double mergeMicros(int size) {
    std::vector<ChatMessage> messages;
    for (int i = 0; i < size; ++i)
        messages.push_back({"sender" + std::to_string(i % 8), "message number " + std::to_string(i), std::to_string(i)});
    std::string state = writeChatState(messages);
    std::string update = chatMessage("newcomer", "hello", "new");
    // Fewer repetitions for larger chats keep the run times closer together: size 10 gives 10,000,
    // size 1000 gives 198, and size 10,000 would give 19 but is raised to 20.
    const int reps = std::max(20, 200000 / (size + 10));
    double start = threadSeconds();
    // The merged result is discarded and `state` stays as it was, so every repetition merges into
    // a chat of exactly `size` messages. The length check confirms that the message was really
    // added.
    for (int i = 0; i < reps; ++i)
        if (chatContractMerge().merge(state, update).size() <= state.size()) std::abort();
    return (threadSeconds() - start) * 1e6 / reps;
}

// The floor for bridgeMerges: the same kind of senders against a thread that only receives and
// counts.
Throughput bareReceives(int senders, double seconds) {
    uint16_t port;
    int fd = openSocket(port);
    std::atomic<uint64_t> received{0};
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        char buffer[4096];
        // Relaxed order is enough because the counter guards no other data.
        while (!stop.load())
            if (::recv(fd, buffer, sizeof buffer, 0) > 0) received.fetch_add(1, std::memory_order_relaxed);
    });
    Senders blast(senders);
    auto start = Clock::now();
    uint64_t sent = blast.blast(port, seconds, "");
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Taken before the wake-up byte below is sent, so that byte is not in the figures.
    Throughput result{double(received.load()) / elapsed, sent - received.load()};
    // As in the relay, the flag comes first and the datagram then frees the receiver from its
    // blocking recv.
    stop.store(true);
    sockaddr_in to = loopback(port);
    ::sendto(blast.fds[0], "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    receiver.join();
    ::close(fd);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    double seconds = argc > 2 ? std::atof(argv[2]) : 3;
    std::vector<int> parent = treeParents(7);
    int depth = 0;
    // Walks from each node up to the root and keeps the longest walk, which is the number of hops
    // the farthest peer is from the update.
    for (int i = 0; i < kPeers; ++i) {
        int d = 0;
        for (int at = i; parent[size_t(at)] >= 0; at = parent[size_t(at)]) ++d;
        depth = std::max(depth, d);
    }
    std::printf("convergence of %d peers (tree of depth %d), %d rounds:\n", kPeers, depth, rounds);
    Summary relay = relayConvergence(rounds, parent);
    Summary bridge = bridgeConvergence(rounds, parent);
    std::printf("  bare relay   median %8.1f us   p90 %8.1f us\n", relay.median, relay.p90);
    std::printf("  chat bridges median %8.1f us   p90 %8.1f us   ratio %.2f\n", bridge.median, bridge.p90,
                bridge.median / relay.median);

    std::printf("decoding and merging, no sockets, per second of one processor (16 messages a key at the end):\n");
    std::printf("  plain:  %9.0f/s\n", decodeAndMergePerSecond(false));
    std::printf("  signed: %9.0f/s\n", decodeAndMergePerSecond(true));
    std::printf("one new message merged into a chat of n messages, processor time:\n");
    for (int size : {10, 100, 1000, 10000}) std::printf("  n = %5d: %9.1f us\n", size, mergeMicros(size));
    std::printf("datagrams merged a second by one peer (%.0f s each):\n", seconds);
    Throughput floor = bareReceives(8, seconds);
    std::printf("  bare receive loop, 8 sources:           %9.0f/s\n", floor.perSecond);
    Throughput open = bridgeMerges(8, seconds, true, "");
    std::printf("  bridge, 8 sources, no rate limit:       %9.0f/s  ratio %.2f  (dropped %llu)\n", open.perSecond,
                open.perSecond / floor.perSecond, (unsigned long long)open.dropped);
    Throughput keyed = bridgeMerges(8, seconds, true, "bench key");
    std::printf("  bridge, 8 sources, signed:              %9.0f/s  ratio %.2f  (dropped %llu)\n", keyed.perSecond,
                keyed.perSecond / floor.perSecond, (unsigned long long)keyed.dropped);
    // Printed without a ratio, since here the limit per source is meant to set the pace: at the
    // labelled 2,000/s, 64 sources could deliver at most 128,000/s.
    Throughput limited = bridgeMerges(64, seconds, false, "");
    std::printf("  bridge, 64 sources, 2,000/s each:       %9.0f/s  (dropped %llu)\n", limited.perSecond,
                (unsigned long long)limited.dropped);
    return 0;
}
