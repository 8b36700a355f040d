// The chat state and its merge rule (see chat_contract.h).
#include "peer/chat_contract.h"

#include <unordered_set>
#include <utility>

#include "peer/message.h"
#include "runtime/json_bridge.h"
#include "support/unicode.h"

namespace morlac::peer {

namespace json = support::json;
using support::Error;

namespace {

// Chat states are read straight from the text into messages, without a
// document tree: a merge reads the whole state each time.
class StateReader {
public:
    explicit StateReader(std::string_view text) : reader_(text, runtime::kServiceJsonReading) {}

    json::Token peek() { return reader_.peek(); }

    // One message: an object, or null for an empty one. Members match as a
    // record's do (readRecordText): an exact name over one in another case,
    // the first of those otherwise, the last value of a repeated name; only
    // the member chosen for a field must hold a text (or null).
    support::Result<ChatMessage> message() {
        ChatMessage message;
        if (reader_.peek() == json::Token::Null) {
            if (!reader_.null()) return reader_.fail("invalid literal");
            return message;
        }
        if (reader_.peek() != json::Token::Object) return reader_.fail("expected a chat message");
        MORLAC_TRY(reader_.beginObject());
        struct Choice {
            std::string_view field;
            std::string* value;
            std::string name = {};  // the member chosen so far; empty for none
            bool exact = false;
            bool bad = false;
        };
        Choice choices[] = {{"from", &message.from}, {"text", &message.text}, {"ts", &message.ts}};
        std::string name;
        while (MORLAC_TRY(reader_.nextMember(name))) {
            Choice* choice = nullptr;
            for (Choice& c : choices) {
                bool exact = name == c.field;
                if (!exact && !support::equalsFold(name, c.field)) continue;
                if (exact || (!c.exact && (c.name.empty() || c.name == name))) {
                    c.name = name;
                    c.exact = exact;
                    choice = &c;
                }
                break;
            }
            if (!choice) {
                MORLAC_TRY(reader_.skipValue());
                continue;
            }
            choice->bad = false;
            choice->value->clear();
            switch (reader_.peek()) {
                case json::Token::String: MORLAC_TRY(reader_.string(*choice->value)); break;
                case json::Token::Null:
                    if (!reader_.null()) return reader_.fail("invalid literal");
                    break;
                default:
                    MORLAC_TRY(reader_.skipValue());
                    choice->bad = true;
            }
        }
        for (const Choice& c : choices)
            if (c.bad) return Error("json: member \"" + std::string(c.field) + "\" is not a text");
        return message;
    }

    // A list of messages, or null for none.
    support::Result<std::vector<ChatMessage>> list() {
        std::vector<ChatMessage> messages;
        if (reader_.peek() == json::Token::Null) {
            if (!reader_.null()) return reader_.fail("invalid literal");
            return messages;
        }
        if (reader_.peek() != json::Token::Array) return reader_.fail("expected a chat state");
        MORLAC_TRY(reader_.beginArray());
        while (MORLAC_TRY(reader_.nextElement())) messages.push_back(MORLAC_TRY(message()));
        return messages;
    }

    support::Status finish() { return reader_.finish(); }

private:
    json::Reader reader_;
};

// The identity of a message for the merge: its from and its ts.
std::string identity(const ChatMessage& message) {
    std::string key = std::to_string(message.from.size());
    key += ':';
    key += message.from;
    key += message.ts;
    return key;
}

const ChatContractMerge kChatContractMerge;

struct NamedRule {
    std::string_view name;
    const MergeOp* rule;
};
// Made once with the program; nothing changes it afterwards.
const NamedRule kMergeRegistry[] = {{"ChatContractMerge", &kChatContractMerge}};

}  // namespace

support::Result<std::vector<ChatMessage>> readChatState(std::string_view text, bool* isNull) {
    StateReader reader(text);
    if (isNull) *isNull = reader.peek() == json::Token::Null;
    std::vector<ChatMessage> messages = MORLAC_TRY(reader.list());
    MORLAC_TRY(reader.finish());
    return messages;
}

std::string writeChatState(const std::vector<ChatMessage>& messages) {
    std::string text;
    json::Writer writer(text, kRecordWriting);
    writer.beginArray();
    for (const ChatMessage& message : messages) {
        writer.beginObject();
        writer.stringMember("from", message.from);
        writer.stringMember("text", message.text);
        writer.stringMember("ts", message.ts);
        writer.endObject();
    }
    writer.endArray();
    return text;  // texts only: writing cannot fail
}

std::string ChatContractMerge::merge(std::string_view old, std::string_view update) const {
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

    // The update: one message with a from or a text, else a list of them.
    std::vector<ChatMessage> candidates;
    {
        StateReader reader(update);
        if (reader.peek() == json::Token::Object) {
            auto one = reader.message();
            if (one.ok() && reader.finish().ok() && (!one->from.empty() || !one->text.empty()))
                candidates.push_back(std::move(one).value());
        } else if (auto list = reader.list(); list.ok() && reader.finish().ok()) {
            candidates = std::move(list).value();
        }
    }

    std::unordered_set<std::string> seen;
    seen.reserve(state.size() + candidates.size());
    for (const ChatMessage& message : state) seen.insert(identity(message));
    bool appended = false;
    for (ChatMessage& candidate : candidates) {
        if (candidate.from.empty() && candidate.text.empty() && candidate.ts.empty()) continue;
        if (!seen.insert(identity(candidate)).second) continue;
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
