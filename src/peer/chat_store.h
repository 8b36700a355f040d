// The chat store: the SQLite file that keeps the chat of one peer across restarts.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "peer/store.h"

namespace morlac::db {
class SQLConnection;
}

namespace morlac::peer {

// "chat_peer_<id>.db", with only the letters, digits, "_" and "-" of the
// peer id, so no id can name a file elsewhere.
std::string chatStoreFileName(std::string_view peerId);

// Writes "[chat bridge] <text>" as one line to standard error: the bridge's
// and its store's reports.
void bridgeLine(const std::string& text);

class ChatStore {
public:
    // Opens (making it when missing) the chat store of the peer in the
    // folder (the current one when empty) and loads its messages, in the
    // order they were stored, into the store under the chat key. nullptr
    // when the file cannot be opened or prepared: the bridge then runs
    // without persistence. Every problem is a "[chat bridge] " line on
    // standard error.
    static std::unique_ptr<ChatStore> open(std::string_view peerId, const std::string& folder, Store& store);
    ~ChatStore();

    // After a merge: for the chat key, inserts the messages of the state
    // that are not stored yet, in state order; other keys are not kept.
    void persist(std::string_view key, std::string_view state);

    const std::string& fileName() const { return fileName_; }

private:
    ChatStore(std::shared_ptr<db::SQLConnection> sql, std::string fileName)
        : sql_(std::move(sql)), fileName_(std::move(fileName)) {}

    std::shared_ptr<db::SQLConnection> sql_;
    std::string fileName_;
    std::mutex mu_;  // one persist at a time: the set below and the inserts go together
    std::set<std::pair<std::string, std::string>> stored_;  // from and ts of every stored message
};

}  // namespace morlac::peer
