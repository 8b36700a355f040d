// The chat bridge and its protocol loop (see chat_bridge.h).
#include "peer/chat_bridge.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "peer/chat_contract.h"
#include "support/text.h"

namespace morlac::peer {

using support::Error;

// Sets up one peer from environment settings and keeps its store in step with its neighbours over
// UDP. make builds the bridge in stages, and the protocol thread starts only once the transport,
// the ring peer and the chat store are in place. From then on local calls to update and messages
// taken by receiveLoop follow the same path: merge through api_, persist through chat_, send to
// neighbours. Both sides share the neighbour tables under mu_, while the JOIN pacing in
// syncAnswers_ is touched by the protocol thread alone. getChatBridge wraps this in a single
// instance for the process.
BridgeConfig bridgeConfigFromEnvironment() {
    BridgeConfig config;
    if (const char* id = std::getenv("ZELVO_PEER_ID")) config.peerId = id;
    if (const char* listen = std::getenv("ZELVO_LISTEN"); listen && *listen) config.listen = listen;
    if (const char* bootstrap = std::getenv("ZELVO_BOOTSTRAP")) config.bootstrap = bootstrap;
    if (const char* key = std::getenv("ZELVO_PEER_KEY")) config.transport.secret = key;
    return config;
}

ChatBridge::ChatBridge(BridgeConfig config) : config_(std::move(config)), peerId_(config_.peerId) {}

support::Result<std::unique_ptr<ChatBridge>> ChatBridge::make(BridgeConfig config) {
    // Quoted up front because config is moved into the bridge before the bind error needs the
    // text.
    const std::string quotedListen = support::quote(config.listen);
    auto listen = resolveUdpAddress(config.listen);
    if (!listen.ok()) return listen.error().withPrefix("chat bridge: resolve ZELVO_LISTEN " + quotedListen + ": ");

    std::unique_ptr<ChatBridge> bridge(new ChatBridge(std::move(config)));
    TransportOptions options = bridge->config_.transport;
    options.maxMessageBytes = bridge->config_.limits.maxValueBytes;
    options.report = [](const std::string& report) { bridgeLine(report); };
    auto transport = Transport::open(*listen, std::move(options));
    if (!transport.ok()) return transport.error().withPrefix("chat bridge: bind transport on " + quotedListen + ": ");
    bridge->transport_ = std::move(transport).value();
    // The bound address, so a requested port 0 is the port in use and the
    // ring location follows it.
    bridge->peer_ = newPeer(bridge->peerId_, bridge->transport_->localAddress());
    bridge->selfAddr_ = bridge->peer_.addr.text();
    // Opened before the transport starts, so recovered history is already in store_ when the first
    // JOIN is answered. A null result means no persistence, hence the checks of chat_ before
    // persist.
    bridge->chat_ = ChatStore::open(bridge->peerId_, bridge->config_.folder, bridge->store_);

    bridge->transport_->start();
    bridge->protocol_ = std::thread([raw = bridge.get()] { raw->receiveLoop(); });

    if (!bridge->config_.bootstrap.empty()) {
        auto first = resolveUdpAddress(bridge->config_.bootstrap);
        // A bad bootstrap address is only reported: the bridge still runs and can gain neighbours
        // from incoming JOINs.
        if (!first.ok()) {
            bridgeLine("bad ZELVO_BOOTSTRAP " + support::quote(bridge->config_.bootstrap) + ": " +
                       first.error().message());
        } else {
            bridge->addNeighbor(*first);
            bridge->send(*first, bridge->outgoing("JOIN"));
        }
    }
    return bridge;
}

ChatBridge::~ChatBridge() { shutdown(); }

void ChatBridge::shutdown() {
    if (shutDown_.exchange(true)) return;
    // Close comes before the join, because receiveLoop returns only once the transport is closed;
    // the other order would wait forever.
    if (transport_) transport_->close();
    if (protocol_.joinable()) protocol_.join();
}

support::Status ChatBridge::update(std::string_view key, std::string_view update, std::string_view ruleName) {
    const MergeOp* rule = findMergeOp(ruleName);
    if (!rule) return Error("chat bridge: unknown merge op " + support::quote(ruleName));
    auto merged = api_.update(key, update, *rule);
    if (!merged.ok()) return merged.error().withPrefix("chat bridge: ");
    if (chat_) chat_->persist(key, merged->value);
    // Sent even when the merge changed nothing. Receivers pass on only changed states, so a repeat
    // goes no further than the direct neighbours. The value is moved here, so persist has to come
    // first.
    sendToNeighbors(outgoing("UPDATE", std::string(key), std::move(merged->value)), {});
    return {};
}

std::string ChatBridge::findNextHop(std::string_view key) const {
    double location = addressToLocation(key);
    std::shared_lock lock(mu_);
    const Peer* next = router_.findNextHop(location);
    // The id is copied into the result before the shared lock is released, so a concurrent
    // addNeighbor cannot disturb the peer being read.
    return next ? next->id : peer_.id;
}

void ChatBridge::subscribe() {
    Message join = outgoing("JOIN");
    for (const UdpAddress& address : neighborAddrs()) send(address, join);
}

Message ChatBridge::outgoing(std::string type, std::string key, std::string data) const {
    Message message;
    message.type = std::move(type);
    message.data = std::move(data);
    message.key = std::move(key);
    message.from = selfAddr_;
    return message;
}

void ChatBridge::send(const UdpAddress& to, const Message& message) {
    if (auto sent = transport_->send(to, message); !sent.ok())
        bridgeLine("send to " + to.text() + " failed: " + sent.error().message());
}

ChatBridge::Added ChatBridge::addNeighbor(const UdpAddress& address) {
    std::string text = address.text();
    std::unique_lock lock(mu_);
    // Known is tested before Full so that a full table still accepts its own members: with 64 of
    // 64 held, a JOIN from one of them is answered and a 65th address is refused.
    if (neighbors_.count(text)) return Added::Known;
    if (neighbors_.size() >= config_.maxNeighbors) return Added::Full;
    neighbors_.emplace(text, address);
    peer_.neighbors.push_back(newPeer(text, address));
    return Added::New;
}

// Returns a copy so that callers send without holding mu_. A neighbour added after the copy misses
// that round.
std::vector<UdpAddress> ChatBridge::neighborAddrs() const {
    std::shared_lock lock(mu_);
    std::vector<UdpAddress> addresses;
    addresses.reserve(neighbors_.size());
    for (const auto& entry : neighbors_) addresses.push_back(entry.second);
    return addresses;
}

void ChatBridge::sendToNeighbors(const Message& message, const std::string& except) {
    for (const UdpAddress& address : neighborAddrs())
        if (address.text() != except) send(address, message);
}

void ChatBridge::receiveLoop() {
    std::optional<std::chrono::steady_clock::time_point> due;
    for (;;) {
        std::optional<Message> message;
        if (!due) {
            message = transport_->take();
        } else {
            // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give zero waits and spin
            // until the deadline. A deadline already past gives a negative wait, raised to 0
            // below.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
            message = transport_->take(std::max(wait, std::chrono::milliseconds(0)));
        }
        if (message) {
            if (message->type == "JOIN") handleJoin(*message);
            else if (message->type == "STATE_SYNC" || message->type == "UPDATE") handleUpdate(*message);
            handled_.fetch_add(1);
        } else if (transport_->closed()) {
            return;
        }
        // Runs after messages as well as timeouts, so steady traffic cannot keep held JOINs
        // waiting.
        due = answerHeldJoins(std::chrono::steady_clock::now());
    }
}

void ChatBridge::handleJoin(const Message& message) {
    std::optional<UdpAddress> sender = parseUdpAddress(message.from);
    if (message.from.empty() || !sender) return;
    if (addNeighbor(*sender) == Added::Full) {
        drops().add(Drop::NeighborLimit);
        return;
    }
    // A JOIN is small and its answer the whole store: one answer a second
    // per neighbour, so no sender can turn a stream of JOINs into a flood.
    auto now = std::chrono::steady_clock::now();
    // A new entry is answered at once; an existing one keeps its old time. With JOINs at 0, 0.3
    // and 0.7 s, the first is answered immediately and the other two share one answer at about 1
    // s.
    auto [answer, first] = syncAnswers_.try_emplace(sender->text(), SyncAnswer{*sender, now});
    if (!first && now - answer->second.last < kSyncInterval) {
        answer->second.held = true;
        return;
    }
    answer->second.last = now;
    sendStore(*sender);
}

std::optional<std::chrono::steady_clock::time_point> ChatBridge::answerHeldJoins(
    std::chrono::steady_clock::time_point now) {
    std::optional<std::chrono::steady_clock::time_point> next;
    for (auto& [text, answer] : syncAnswers_) {
        if (!answer.held) continue;
        if (now - answer.last >= kSyncInterval) {
            answer.held = false;
            answer.last = now;
            sendStore(answer.to);
        } else if (!next || answer.last + kSyncInterval < *next) {
            // Keeps the earliest deadline: with held entries last answered at 10.0 and 10.4 s, the
            // loop wakes for 11.0 s.
            next = answer.last + kSyncInterval;
        }
    }
    return next;
}

void ChatBridge::sendStore(const UdpAddress& to) {
    for (const std::string& key : store_.keys()) {
        auto value = store_.get(key);
        if (!value.ok()) continue;  // deleted meanwhile
        send(to, outgoing("STATE_SYNC", key, std::move(value).value()));
    }
}

void ChatBridge::handleUpdate(const Message& message) {
    if (message.key.empty()) return;
    auto merged = api_.update(message.key, message.data, chatContractMerge());
    if (!merged.ok()) {
        drops().add(Drop::StoreLimit);
        return;
    }
    // Persisted even if unchanged: messages already stored are skipped, and one whose insert
    // failed earlier gets another try.
    if (chat_) chat_->persist(message.key, merged->value);
    std::optional<UdpAddress> sender = parseUdpAddress(message.from);
    // Without a readable sender the merged state is kept but not forwarded, since there is no
    // address to leave out.
    if (!sender || !merged->changed) return;
    sendToNeighbors(outgoing("UPDATE", message.key, std::move(merged->value)), sender->text());
}

support::Result<ChatBridge*> getChatBridge() {
    struct Slot {
        std::once_flag once;
        ChatBridge* bridge = nullptr;
        Error error;
    };
    // Never destroyed: the bridge's loops may still run while the process
    // tears down its static state; the exit hook stops them first.
    static Slot* slot = new Slot;
    std::call_once(slot->once, [] {
        auto made = ChatBridge::make(bridgeConfigFromEnvironment());
        if (!made.ok()) {
            slot->error = made.error();
            // A normal return completes the once flag, so later callers get this error instead of
            // a new attempt.
            return;
        }
        // Ownership is given up for good: the exit hook stops the bridge but does not delete it,
        // so returned pointers stay valid.
        slot->bridge = made.value().release();
        std::atexit([] { slot->bridge->shutdown(); });
    });
    if (!slot->bridge) return slot->error;
    return slot->bridge;
}

}  // namespace morlac::peer
