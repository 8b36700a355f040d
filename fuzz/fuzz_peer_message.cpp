// The peer network's message decoder and chat merge rule on any bytes: a
// message read writes back to a text that reads to the same fields, its
// datagrams fit, and the merge rule answers a state that a second merge of
// the same update leaves as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "peer/chat_contract.h"
#include "peer/message.h"

namespace {

bool sameFields(const morlac::peer::Message& a, const morlac::peer::Message& b) {
    return a.type == b.type && a.data == b.data && a.id == b.id && a.key == b.key && a.from == b.from &&
           a.signature == b.signature;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace morlac::peer;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    Message message;
    if (message.unmarshal(text).ok()) {
        (void)readFragmentId(message.id);
        (void)verifySignature(message, "key");
        auto written = message.marshal();
        if (!written.ok()) std::abort();
        Message again;
        if (!again.unmarshal(*written).ok()) std::abort();
        // Invalid UTF-8 in a text reads as U+FFFD: compare after one round.
        auto rewritten = again.marshal();
        if (!rewritten.ok()) std::abort();
        Message third;
        if (!third.unmarshal(*rewritten).ok() || !sameFields(again, third)) std::abort();
        if (auto datagrams = encodeDatagrams(again, "", 7); datagrams.ok())
            for (const auto& datagram : *datagrams)
                if (datagram.size() > kMaxDatagram) std::abort();
    }

    // The old state and the update, split at the first NUL byte.
    size_t split = text.find('\0');
    std::string_view old = split == std::string_view::npos ? std::string_view() : text.substr(0, split);
    std::string_view update = split == std::string_view::npos ? text : text.substr(split + 1);
    const MergeOp& rule = chatContractMerge();
    std::string merged = rule.merge(old, update);
    bool isNull = false;
    if (!readChatState(merged, &isNull).ok()) std::abort();
    if (rule.merge(merged, update) != merged) std::abort();
    return 0;
}
