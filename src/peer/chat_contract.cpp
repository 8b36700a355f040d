// The chat state and its merge rule (see chat_contract.h).
#include "peer/chat_contract.h"

#include <set>
#include <utility>

#include "peer/message.h"
#include "runtime/json_bridge.h"

namespace morlac::peer {

namespace json = support::json;
using support::Error;

namespace {

support::Result<ChatMessage> readChatMessage(const json::Value& node) {
    ChatMessage message;
    if (node.isNull()) return message;
    if (!node.isObject()) return Error("json: a chat message must be an object");
    MORLAC_TRY(readRecordText(node, "from", message.From));
    MORLAC_TRY(readRecordText(node, "text", message.Text));
    MORLAC_TRY(readRecordText(node, "ts", message.TS));
    return message;
}

const ChatContractMerge kChatContractMerge;

struct NamedRule {
    std::string_view name;
    const MergeOp* rule;
};
// Made once with the program; nothing changes it afterwards.
const NamedRule kMergeRegistry[] = {{"ChatContractMerge", &kChatContractMerge}};

}  // namespace

support::Result<std::vector<ChatMessage>> readChatStateTree(const json::Value& tree) {
    if (tree.isNull()) return std::vector<ChatMessage>();
    if (!tree.isArray()) return Error("json: a chat state must be a list");
    std::vector<ChatMessage> messages;
    messages.reserve(tree.asArray().size());
    for (const json::Value& element : tree.asArray()) messages.push_back(MORLAC_TRY(readChatMessage(element)));
    return messages;
}

support::Result<std::vector<ChatMessage>> readChatState(std::string_view text, bool* isNull) {
    json::Value tree = MORLAC_TRY(runtime::parseServiceJson(text));
    if (isNull) *isNull = tree.isNull();
    return readChatStateTree(tree);
}

std::string writeChatState(const std::vector<ChatMessage>& messages) {
    std::string text;
    json::Writer writer(text, kRecordWriting);
    writer.beginArray();
    for (const ChatMessage& message : messages) {
        writer.beginObject();
        writer.key("from");
        writer.string(message.From);
        writer.key("text");
        writer.string(message.Text);
        writer.key("ts");
        writer.string(message.TS);
        writer.endObject();
    }
    writer.endArray();
    return text;  // texts only: writing cannot fail
}

std::string ChatContractMerge::Merge(std::string_view old, std::string_view update) const {
    std::vector<ChatMessage> state;
    bool none = true;  // no state was read: an empty merge answers null
    if (!old.empty()) {
        bool isNull = false;
        auto read = readChatState(old, &isNull);
        if (read.ok()) {
            state = std::move(read).value();
            none = isNull;
        }
    }

    std::vector<ChatMessage> candidates;
    if (auto tree = runtime::parseServiceJson(update); tree.ok()) {
        auto one = tree->isObject() ? readChatMessage(*tree) : support::Result<ChatMessage>(Error("not one"));
        if (one.ok() && (!one->From.empty() || !one->Text.empty())) {
            candidates.push_back(std::move(one).value());
        } else if (auto list = readChatStateTree(*tree); list.ok()) {
            candidates = std::move(list).value();
        }
    }

    std::set<std::pair<std::string, std::string>> seen;
    for (const ChatMessage& message : state) seen.emplace(message.From, message.TS);
    bool appended = false;
    for (ChatMessage& candidate : candidates) {
        if (candidate.From.empty() && candidate.Text.empty() && candidate.TS.empty()) continue;
        if (!seen.emplace(candidate.From, candidate.TS).second) continue;
        state.push_back(std::move(candidate));
        appended = true;
    }
    if (none && !appended) return "null";
    return writeChatState(state);
}

const MergeOp* findMergeOp(std::string_view name) {
    for (const NamedRule& entry : kMergeRegistry)
        if (entry.name == name) return entry.rule;
    return nullptr;
}

const MergeOp& chatContractMerge() { return kChatContractMerge; }

}  // namespace morlac::peer
