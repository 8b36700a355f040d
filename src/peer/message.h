// The wire message of the peer network: its JSON text, its optional HMAC signature and its fragments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace morlac::peer {

// The largest datagram a peer reads; a longer one is dropped whole.
inline constexpr size_t kMaxDatagram = 4096;

// One message, one JSON object per datagram, members in this order:
//   "type"  JOIN, STATE_SYNC or UPDATE                  always
//   "data"  the bytes, standard Base64; null for none  always
//   "id"    a fragment's place (see below)              when not empty
//   "key"   the replicated entry's key                  when not empty
//   "from"  the sender's own UDP address, text form     when not empty
//   "hmac"  the signature under the shared key          when not empty
// Read back, members may come in any order and in any letter case (an exact
// name first); unknown ones are ignored, missing or null ones leave the
// field empty, and one of another JSON type fails the reading.
struct Message {
    std::string type;
    std::string data;
    std::string id;
    std::string key;
    std::string from;
    std::string signature;  // lower-case hexadecimal HMAC-SHA256

    support::Result<std::string> marshal() const;
    support::Status unmarshal(std::string_view text);
};

// A text member of a fixed record read from JSON: matched by name in any
// letter case (an exact name first); missing or null gives the empty text,
// any other JSON type fails.
support::Status readRecordText(const support::json::Value& record, std::string_view name, std::string& out);

// The JSON writing options of a fixed record: the network services' text
// rules with the members in the record's own order.
extern const support::json::WriteOptions kRecordWriting;

// The signature of a message under a shared key: HMAC-SHA256 over its
// fields (the signature aside), each as its decimal length, ":" and its
// bytes, in the order type, data, id, key, from. Nothing of the JSON text
// counts, so any writer of the same fields signs alike.
support::Result<std::string> signatureOf(const Message& message, std::string_view secret);
// Whether the message carries a valid signature under the key.
bool verifySignature(const Message& message, std::string_view secret);

// A message too long for one datagram travels as fragments: the same type,
// key and sender, a slice of the data, and the id "frag:<tag>:<index>/<count>"
// (tag 16 hexadecimal digits chosen by the sender, index from 0). A peer that
// does not know fragments reads each as an update whose data is no state.
inline constexpr uint32_t kMaxFragments = 1024;

struct Fragment {
    uint64_t tag = 0;
    uint32_t index = 0;
    uint32_t count = 0;
};
std::string fragmentId(const Fragment& fragment);
// nullopt unless the id is exactly a fragment's (count from 2 to
// kMaxFragments, index below it).
std::optional<Fragment> readFragmentId(std::string_view id);

// The datagrams that carry a message, each signed when a key is given: the
// message's own text when it fits in kMaxDatagram bytes, otherwise its
// fragments under the tag.
support::Result<std::vector<std::string>> encodeDatagrams(const Message& message, std::string_view secret,
                                                          uint64_t tag);

}  // namespace morlac::peer
