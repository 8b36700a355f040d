// The chat contract: chat messages, the chat state as a JSON list, its merge rule and the registry of merge rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "peer/store.h"
#include "support/result.h"

namespace morlac::peer {

// The key of the chat the bridge persists.
inline constexpr std::string_view kChatKey = "contract:chat-main";

// One chat message; JSON members "from", "text", "ts" in that order.
struct ChatMessage {
    std::string from;
    std::string text;
    std::string ts;  // the time stamp as its writer chose to write it
};

// A chat state: a JSON list of chat messages in the order they were
// accepted. Members match in any letter case; each value must be a text
// (null reads as empty), and one element of another shape fails the whole
// reading. JSON null reads as no messages and sets *isNull.
support::Result<std::vector<ChatMessage>> readChatState(std::string_view text, bool* isNull = nullptr);
std::string writeChatState(const std::vector<ChatMessage>& messages);

// The chat's merge rule: initialState is "[]"; merge appends the update (one
// message, or a list of them) to the old state, skipping messages whose
// from and ts the state already holds and messages with nothing in them.
// Old bytes that are empty or unreadable count as no messages, and then a
// merge that appends nothing answers null.
class ChatContractMerge final : public MergeOp {
public:
    std::string initialState() const override { return "[]"; }
    std::string merge(std::string_view old, std::string_view update) const override;
};

// The merge rule registered under the name exactly as written
// ("ChatContractMerge" is the one there is); nullptr for any other name.
const MergeOp* findMergeOp(std::string_view name);
// The chat contract's rule, which every received update is merged with.
const MergeOp& chatContractMerge();

}  // namespace morlac::peer
