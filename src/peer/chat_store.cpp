// The chat store over the SQLite engine (see chat_store.h).
#include "peer/chat_store.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "db/sql_connection.h"
#include "peer/chat_contract.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "support/text.h"

namespace morlac::peer {

namespace {

constexpr std::string_view kCreateTable =
    "\nCREATE TABLE IF NOT EXISTS messages (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    from_peer TEXT NOT NULL,\n"
    "    timestamp TEXT NOT NULL,\n"
    "    text TEXT NOT NULL,\n"
    "    UNIQUE(from_peer, timestamp)\n"
    ")";

// NOTE: read back in the order the messages were stored (the order this
// peer accepted them in), not in the text order of their time stamps,
// which the writers choose as they like.
constexpr std::string_view kSelectMessages = "SELECT from_peer, timestamp, text FROM messages ORDER BY id";

// A message whose from and ts are stored already keeps its first row.
constexpr std::string_view kInsertMessage =
    "INSERT OR IGNORE INTO messages (from_peer, timestamp, text) VALUES (?, ?, ?)";

}  // namespace

void bridgeLine(const std::string& text) {
    std::string line = "[chat bridge] " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string chatStoreFileName(std::string_view peerId) {
    std::string name = "chat_peer_";
    for (char c : peerId)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            name += c;
    return name + ".db";
}

std::unique_ptr<ChatStore> ChatStore::open(std::string_view peerId, const std::string& folder, Store& store) {
    std::string fileName = chatStoreFileName(peerId);
    std::string path = folder.empty() ? fileName : (std::filesystem::path(folder) / fileName).string();
    const std::string quoted = support::quote(fileName);
    auto sql = db::SQLConnection::open(path);
    if (!sql.ok()) {
        bridgeLine("open sqlite " + quoted + ": " + sql.error().message() + " (running without persistence)");
        return nullptr;
    }
    // The receive loop and any VM's task persist through it.
    (*sql)->shareBetweenTasks();
    if (auto made = (*sql)->exec(kCreateTable, {}); !made.ok()) {
        bridgeLine("create table in " + quoted + ": " + made.error().message() + " (running without persistence)");
        return nullptr;
    }
    std::unique_ptr<ChatStore> chat(new ChatStore(std::move(sql).value(), fileName));
    auto rows = chat->sql_->queryRows(kSelectMessages, {});
    if (!rows.ok()) {
        bridgeLine("query messages from " + quoted + ": " + rows.error().message() + " (starting with empty history)");
        return chat;
    }
    std::vector<ChatMessage> messages;
    messages.reserve(rows->size());
    for (auto& row : *rows) {
        ChatMessage message{row["FROM_PEER"], row["TEXT"], row["TIMESTAMP"]};
        chat->stored_.emplace(message.from, message.ts);
        messages.push_back(std::move(message));
    }
    if (!messages.empty()) {
        if (auto put = store.put(kChatKey, writeChatState(messages)); !put.ok())
            bridgeLine("recover messages from " + quoted + ": " + put.error().message());
        else
            bridgeLine("recovered " + std::to_string(messages.size()) + " message(s) from " + quoted);
    }
    return chat;
}

ChatStore::~ChatStore() = default;

void ChatStore::persist(std::string_view key, std::string_view state) {
    if (key != kChatKey) return;
    auto messages = readChatState(state);
    if (!messages.ok()) return;
    std::lock_guard lock(mu_);
    std::vector<const ChatMessage*> fresh;
    for (const ChatMessage& message : *messages)
        if (!stored_.count({message.from, message.ts})) fresh.push_back(&message);
    if (fresh.empty()) return;
    // One transaction for a batch (a state synchronised on joining), so
    // the file is written once, not once per message.
    bool batch = fresh.size() > 1 && sql_->exec("BEGIN", {}).ok();
    for (const ChatMessage* message : fresh) {
        runtime::Value args[] = {runtime::newString(message->from), runtime::newString(message->ts),
                                 runtime::newString(message->text)};
        if (auto inserted = sql_->exec(kInsertMessage, args); !inserted.ok()) {
            bridgeLine("sqlite insert failed for message from " + support::quote(message->from) + " at " +
                       support::quote(message->ts) + ": " + inserted.error().message());
            continue;
        }
        stored_.emplace(message->from, message->ts);
    }
    if (batch) {
        if (auto committed = sql_->exec("COMMIT", {}); !committed.ok()) {
            bridgeLine("sqlite commit failed in " + support::quote(fileName_) + ": " + committed.error().message());
            (void)sql_->exec("ROLLBACK", {});
            for (const ChatMessage* message : fresh) stored_.erase({message->from, message->ts});
        }
    }
}

}  // namespace morlac::peer
