// The chat bridge: the one peer of a process that the peer built-ins talk through, with its JOIN / STATE_SYNC / UPDATE protocol.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "peer/chat_store.h"
#include "peer/ring.h"
#include "peer/store.h"
#include "peer/transport.h"
#include "support/result.h"

namespace morlac::peer {

struct BridgeConfig {
    std::string peerId = "peer-1";
    std::string listen = "127.0.0.1:9000";
    std::string bootstrap;  // the first neighbour's address; empty for none
    std::string folder;     // of the chat store; empty for the current folder
    TransportOptions transport;
    StoreLimits limits;
    size_t maxNeighbors = 64;
};

// ZELVO_PEER_ID (set but empty gives the empty id), ZELVO_LISTEN and
// ZELVO_BOOTSTRAP (empty counts as unset) and ZELVO_PEER_KEY (the shared
// key; empty for none), read now.
BridgeConfig bridgeConfigFromEnvironment();

// Protocol, for each message the transport queues (one at a time):
// - JOIN: the sender becomes a neighbour and gets a STATE_SYNC for every key
//   of the store, with the key's whole value: at most once a second per
//   neighbour, the JOINs of that second answered together when it ends.
// - STATE_SYNC and UPDATE: the data is merged into the key with the chat
//   contract's rule (whatever the key), the merged state is persisted and,
//   when the merge changed it, sent as UPDATE to every neighbour but the
//   sender. A state that did not change is not passed on, so updates end
//   even on rings of peers.
// Every message the bridge sends carries its own address as "from".
class ChatBridge {
public:
    // Resolves and binds the listen address ("chat bridge: resolve
    // ZELVO_LISTEN %q: ..." and "chat bridge: bind transport on %q: ..."),
    // opens the chat store, starts the receive loops and, with a bootstrap
    // address, adds it as a neighbour and sends it a JOIN.
    static support::Result<std::unique_ptr<ChatBridge>> make(BridgeConfig config);
    ~ChatBridge();
    ChatBridge(const ChatBridge&) = delete;
    ChatBridge& operator=(const ChatBridge&) = delete;

    // Closes the socket and ends both receive loops. The store stays readable.
    void shutdown();

    // The stored value of the key ("key not found: <key>" when missing).
    support::Result<std::string> get(std::string_view key) const { return store_.get(key); }
    // Merges the update into the key with the named rule, persists the
    // result and sends it as UPDATE to every neighbour. Fails with
    // "chat bridge: unknown merge op %q" or past the store's bounds.
    support::Status update(std::string_view key, std::string_view update, std::string_view ruleName);
    // The id of the neighbour nearest to the key's ring location when it is
    // nearer than this peer; this peer's id otherwise.
    std::string findNextHop(std::string_view key) const;
    // Sends a JOIN to every neighbour; each answers with its whole store.
    void subscribe();
    // Sends one message; a failure becomes a "[chat bridge] send to %s
    // failed: %v" line and is not retried.
    void send(const UdpAddress& to, const Message& message);

    enum class Added { New, Known, Full };
    // Adds a neighbour once (its id is its address text); neighbours are
    // never removed, and past the bound a new one is refused.
    Added addNeighbor(const UdpAddress& address);
    std::vector<UdpAddress> neighborAddrs() const;

    const std::string& peerId() const { return peerId_; }
    const std::string& selfAddr() const { return selfAddr_; }
    double location() const { return peer_.location; }
    DropCounts& drops() { return transport_->drops(); }
    const ChatStore* chatStore() const { return chat_.get(); }
    // Messages the protocol loop has handled so far.
    uint64_t handled() const { return handled_.load(); }

private:
    explicit ChatBridge(BridgeConfig config);
    void receiveLoop();
    void handleJoin(const Message& message);
    // Answers the JOINs held back whose second has passed; gives when the
    // next one is due, if any is held.
    std::optional<std::chrono::steady_clock::time_point> answerHeldJoins(std::chrono::steady_clock::time_point now);
    void sendStore(const UdpAddress& to);
    void handleUpdate(const Message& message);
    // A message of this bridge: its own address as "from".
    Message outgoing(std::string type, std::string key = {}, std::string data = {}) const;
    void sendToNeighbors(const Message& message, const std::string& except);

    BridgeConfig config_;
    std::string peerId_;
    std::unique_ptr<Transport> transport_;
    std::string selfAddr_;
    Peer peer_;
    Router router_{peer_};
    Store store_{config_.limits};
    PeerAPI api_{store_};
    std::unique_ptr<ChatStore> chat_;
    mutable std::shared_mutex mu_;  // neighbors_ and peer_.neighbors
    std::map<std::string, UdpAddress> neighbors_;
    // When each neighbour was last sent the store in answer to a JOIN, and
    // whether a later JOIN waits for its second to pass (the protocol
    // loop's own; one entry per neighbour at most). A JOIN is held, not
    // dropped: it may be a restarted peer that has yet to catch up.
    struct SyncAnswer {
        UdpAddress to;
        std::chrono::steady_clock::time_point last;
        bool held = false;
    };
    static constexpr auto kSyncInterval = std::chrono::seconds(1);
    std::map<std::string, SyncAnswer> syncAnswers_;
    std::thread protocol_;
    std::atomic<uint64_t> handled_{0};
    std::atomic<bool> shutDown_{false};
};

// The bridge of the process, made by the first call: that one attempt's
// bridge or error stands for the life of the process. Concurrent first
// callers wait for it. The bridge is shut down when the process exits.
support::Result<ChatBridge*> getChatBridge();

}  // namespace morlac::peer
