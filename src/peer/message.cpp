// The wire message's JSON text, signature and fragments (see message.h).
#include "peer/message.h"

#include <charconv>

#include "net/crypto_conventions.h"
#include "runtime/json_bridge.h"

namespace morlac::peer {

namespace json = support::json;
using support::Error;

namespace {

// The length prefix fixes where each field ends, so moving bytes between neighbouring fields
// changes the signed input: "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc". Field
// bytes go in raw, so a colon or zero byte needs no escaping.
void appendField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

// Gathers the differences of all bytes before deciding, so the time taken does not tell where the
// first mismatch lies. Only a length mismatch returns early.
bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

}  // namespace

// Unsorted members appear in the order of the writer calls, so marshal() alone decides the wire
// order. The extern declaration in the header gives this constexpr object the external linkage it
// would otherwise lack.
constexpr json::WriteOptions kRecordWriting = [] {
    json::WriteOptions options = runtime::kServiceJsonWriting;
    options.sortMembers = false;
    return options;
}();

// Clears the output first, so a missing, null or mistyped member never leaves an earlier value
// behind.
support::Status readRecordText(const json::Value& record, std::string_view name, std::string& out) {
    out.clear();
    const json::Value* member = record.find(name);
    if (!member || member->isNull()) return {};
    if (!member->isString()) return Error("json: member \"" + std::string(name) + "\" is not a text");
    out = member->asString();
    return {};
}

support::Result<std::string> Message::marshal() const {
    std::string text;
    json::Writer writer(text, kRecordWriting);
    writer.beginObject();
    writer.stringMember("type", type);
    writer.key("data");
    if (data.empty()) {
        writer.null();
    } else {
        std::string encoded = net::base64Encode(data);
        // The data is not empty here, so an empty encoding can only mean that encoding failed.
        if (encoded.empty()) return Error("cannot encode the data as Base64");
        writer.string(encoded);
    }
    auto optional = [&](std::string_view name, const std::string& value) {
        if (value.empty()) return;
        writer.stringMember(name, value);
    };
    optional("id", id);
    optional("key", key);
    optional("from", from);
    optional("hmac", signature);
    writer.endObject();
    MORLAC_TRY(writer.status());
    return text;
}

// Reads into a separate message that replaces this one only after every member has been read; a
// failure midway leaves the object as it was.
support::Status Message::unmarshal(std::string_view text) {
    json::Value record = MORLAC_TRY(runtime::parseServiceJson(text));
    if (!record.isObject()) return Error("json: a message must be an object");
    Message read;
    MORLAC_TRY(readRecordText(record, "type", read.type));
    std::string encoded;
    MORLAC_TRY(readRecordText(record, "data", encoded));
    // Null, a missing member and an empty text all end up here as empty data, which matches
    // marshal() writing null for no bytes.
    if (!encoded.empty()) {
        std::optional<std::string> bytes = net::base64Decode(encoded);
        if (!bytes) return Error("json: member \"data\" is not Base64");
        read.data = std::move(*bytes);
    }
    MORLAC_TRY(readRecordText(record, "id", read.id));
    MORLAC_TRY(readRecordText(record, "key", read.key));
    MORLAC_TRY(readRecordText(record, "from", read.from));
    MORLAC_TRY(readRecordText(record, "hmac", read.signature));
    *this = std::move(read);
    return {};
}

// Must run after the other fields have their final values, since a later change to any of them
// invalidates the result. The reservation is only an estimate; the string grows past it when
// needed.
support::Result<std::string> signatureOf(const Message& message, std::string_view secret) {
    std::string input;
    input.reserve(message.data.size() + message.type.size() + message.key.size() + message.from.size() + 40);
    for (std::string_view field : {std::string_view(message.type), std::string_view(message.data),
                                   std::string_view(message.id), std::string_view(message.key),
                                   std::string_view(message.from)})
        appendField(input, field);
    std::optional<std::string> mac = net::openssl::hmac(net::openssl::Hash::Sha256, secret, input);
    if (!mac) return Error("cannot compute the HMAC");
    return net::hexEncode(*mac, false);
}

// Signs the received fields again and compares the hexadecimal texts, so letter case counts. A
// missing signature fails on length, and a failure to compute the HMAC counts as not valid.
bool verifySignature(const Message& message, std::string_view secret) {
    auto expected = signatureOf(message, secret);
    return expected.ok() && sameBytes(*expected, message.signature);
}

std::string fragmentId(const Fragment& fragment) {
    // A 64-bit value needs at most 16 hexadecimal digits, so the conversion cannot run out of room
    // and its error code is ignored. No terminator is written; the end pointer marks the length.
    char tag[17];
    auto [end, ec] = std::to_chars(tag, tag + 16, fragment.tag, 16);
    (void)ec;
    std::string digits(tag, end);
    // Pads the tag to the fixed width readFragmentId() expects: tag 0x2a, index 3 and count 7 give
    // "frag:000000000000002a:3/7".
    return "frag:" + std::string(16 - digits.size(), '0') + digits + ":" + std::to_string(fragment.index) + "/" +
           std::to_string(fragment.count);
}

std::optional<Fragment> readFragmentId(std::string_view id) {
    constexpr std::string_view kPrefix = "frag:";
    // The 17 covers the tag's 16 digits and the colon after them. The length test has to come
    // first, as it keeps the colon lookup inside the id.
    if (id.size() < kPrefix.size() + 17 || id.substr(0, kPrefix.size()) != kPrefix || id[kPrefix.size() + 16] != ':')
        return std::nullopt;
    Fragment fragment;
    const char* at = id.data() + kPrefix.size();
    // Checked by hand because from_chars would also take upper-case digits and would stop quietly
    // at a foreign character. After this, the 16 digits always fit the tag.
    for (const char* p = at; p < at + 16; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return std::nullopt;
    std::from_chars(at, at + 16, fragment.tag, 16);
    std::string_view place = id.substr(kPrefix.size() + 17);
    size_t slash = place.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    // Accepts one spelling per number: "7" passes, while "07", "7x" and an empty text do not. Five
    // digits cannot overflow 32 bits; the real bounds are tested below.
    auto number = [](std::string_view digits, uint32_t& out) {
        if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits[0] == '0')) return false;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return ec == std::errc() && end == digits.data() + digits.size();
    };
    if (!number(place.substr(0, slash), fragment.index) || !number(place.substr(slash + 1), fragment.count))
        return std::nullopt;
    if (fragment.count < 2 || fragment.count > kMaxFragments || fragment.index >= fragment.count) return std::nullopt;
    return fragment;
}

support::Result<std::vector<std::string>> encodeDatagrams(const Message& message, std::string_view secret,
                                                          uint64_t tag) {
    // Signs the message in place, then writes it. Without a key the signature stays as given,
    // which is why it is cleared from the copy below.
    auto encode = [&](Message& m) -> support::Result<std::string> {
        if (!secret.empty()) m.signature = MORLAC_TRY(signatureOf(m, secret));
        return m.marshal();
    };
    Message whole = message;
    whole.signature.clear();
    std::string text = MORLAC_TRY(encode(whole));
    if (text.size() <= kMaxDatagram) return std::vector<std::string>{std::move(text)};

    // What a fragment costs besides its data: the longest id, one byte of
    // data ("AA==", four characters) and the signature.
    Message probe = whole;
    probe.id = fragmentId({tag, kMaxFragments - 1, kMaxFragments});
    probe.data = std::string(1, '\0');
    size_t overhead = MORLAC_TRY(encode(probe)).size() - 4;
    // Ensures room for at least one group of four Base64 characters, so the unsigned subtraction
    // below cannot wrap and the slice is never zero.
    if (overhead + 4 > kMaxDatagram) return Error("message fields too long for a datagram");
    // Base64 turns three bytes into four characters, so the room is rounded down to whole groups.
    // With an overhead of 296, 3800 characters remain and the slice is 2850 bytes; 6000 bytes of
    // data then take three fragments.
    size_t slice = (kMaxDatagram - overhead) / 4 * 3;
    size_t count = (message.data.size() + slice - 1) / slice;
    // A count below two arises when another field, such as a long id, makes the text too big while
    // the data fits one slice. readFragmentId() accepts no such count, so the message is refused.
    if (count < 2 || count > kMaxFragments)
        return Error("message of " + std::to_string(message.data.size()) + " bytes too long to send");
    std::vector<std::string> datagrams;
    datagrams.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Each piece repeats the type, key and sender and is signed over its own id and slice, so
        // it can be verified before the others arrive. The last slice may be shorter.
        Message piece = whole;
        piece.id = fragmentId({tag, uint32_t(i), uint32_t(count)});
        piece.data = message.data.substr(i * slice, slice);
        datagrams.push_back(MORLAC_TRY(encode(piece)));
    }
    return datagrams;
}

}  // namespace morlac::peer
