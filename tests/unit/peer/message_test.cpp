// The wire message: its JSON text, reading, signatures and fragments.
#include <gtest/gtest.h>

#include "peer/message.h"

namespace morlac::peer {
namespace {

// Checks the wire message from its fields to JSON text and back, then its signature, and last its
// split into datagrams. Data travels as base64, so it may hold arbitrary bytes. encodeDatagrams
// returns the plain text when that fits; otherwise it cuts the data into pieces that are messages
// themselves, numbered in their id and signed when a secret is given. A receiver unmarshals a
// piece, reads its fragment id, verifies it and joins the data by index.
TEST(Message, WrittenInTheRecordOrder) {
    Message message;
    message.type = "UPDATE";
    message.key = "k";
    message.data = "abc";
    message.from = "127.0.0.1:9001";
    EXPECT_EQ(message.marshal().value(), R"({"type":"UPDATE","data":"YWJj","key":"k","from":"127.0.0.1:9001"})");
    message.data.clear();
    // Empty data is still written, as null, whereas the empty id is left out.
    EXPECT_EQ(message.marshal().value(), R"({"type":"UPDATE","data":null,"key":"k","from":"127.0.0.1:9001"})");
    Message join;
    join.type = "JOIN";
    join.id = "x";
    join.key = "<&>";
    EXPECT_EQ(join.marshal().value(), R"({"type":"JOIN","data":null,"id":"x","key":"\u003c\u0026\u003e"})");
}

TEST(Message, Read) {
    Message message;
    // Names match in another case, an unknown member is skipped, and spaces around the object are
    // allowed.
    ASSERT_TRUE(message.unmarshal(R"( {"from":"a:1","KEY":"k","Data":"YWJj","type":"UPDATE","other":[1]} )").ok());
    EXPECT_EQ(message.type, "UPDATE");
    EXPECT_EQ(message.data, "abc");
    EXPECT_EQ(message.key, "k");
    EXPECT_EQ(message.from, "a:1");
    EXPECT_EQ(message.id, "");
    ASSERT_TRUE(message.unmarshal(R"({"type":"JOIN","data":null})").ok());
    EXPECT_EQ(message.data, "");
    EXPECT_EQ(message.key, "");  // a new reading leaves nothing of the old one

    const char* refused[] = {
        "not json", R"({"type":"UPDATE")", R"({"type":7})", R"({"data":"***"})", R"({"from":["a"]})",
        R"(["type","JOIN"])", "null", "",
    };
    for (const char* text : refused) EXPECT_FALSE(Message().unmarshal(text).ok()) << text;
}

TEST(Message, SignatureCoversEveryField) {
    Message message;
    message.type = "UPDATE";
    // The length is given because a plain literal would end at the zero byte and leave only a.
    message.data = std::string("a\0b", 3);
    message.key = "k";
    message.from = "127.0.0.1:1";
    message.signature = signatureOf(message, "secret").value();
    EXPECT_EQ(message.signature.size(), 64u);
    EXPECT_TRUE(verifySignature(message, "secret"));
    EXPECT_FALSE(verifySignature(message, "other"));
    // Goes through the signed members by pointer and changes one at a time. id was empty, so this
    // also shows that a member left out of the JSON text is covered.
    for (std::string Message::*field : {&Message::type, &Message::data, &Message::id, &Message::key, &Message::from}) {
        Message changed = message;
        changed.*field += "x";
        EXPECT_FALSE(verifySignature(changed, "secret"));
    }
    Message unsigned_ = message;
    unsigned_.signature.clear();
    EXPECT_FALSE(verifySignature(unsigned_, "secret"));
    // Written last, and read back.
    std::string text = message.marshal().value();
    EXPECT_NE(text.find(",\"hmac\":\"" + message.signature + "\"}"), std::string::npos);
    // The zero byte must survive base64 for the signature to hold after the round trip.
    Message read;
    ASSERT_TRUE(read.unmarshal(text).ok());
    EXPECT_TRUE(verifySignature(read, "secret"));
}

TEST(Message, FragmentIds) {
    Fragment fragment{0xabc, 3, 7};
    // The tag is padded to 16 lower-case hex digits; index and count are plain decimals.
    EXPECT_EQ(fragmentId(fragment), "frag:0000000000000abc:3/7");
    auto read = readFragmentId("frag:0000000000000abc:3/7");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tag, 0xabcu);
    EXPECT_EQ(read->index, 3u);
    EXPECT_EQ(read->count, 7u);
    // The index must be below the count, so 7/7 fails. A count of 1 is refused, as is 1025. The
    // tag must have its exact written form, and leading zeros in the index or trailing characters
    // are refused too.
    const char* others[] = {"", "x", "frag:0000000000000abc:7/7", "frag:0000000000000abc:0/1",
                            "frag:0000000000000abc:0/1025", "frag:000000000000ABC0:0/2", "frag:abc:0/2",
                            "frag:0000000000000abc:01/2", "frag:0000000000000abc:0/2 "};
    for (const char* id : others) EXPECT_FALSE(readFragmentId(id)) << id;
}

TEST(Message, LongMessagesTravelInFragmentsThatFit) {
    Message message;
    message.type = "STATE_SYNC";
    message.key = "contract:chat-main";
    message.from = "127.0.0.1:9000";
    message.data = std::string(2000, 'x');
    auto one = encodeDatagrams(message, "", 1);
    ASSERT_TRUE(one.ok());
    ASSERT_EQ(one->size(), 1u);  // fits: the plain text, no id
    EXPECT_EQ((*one)[0], message.marshal().value());

    // Run once unsigned and once signed, since a signature takes room in the datagram.
    for (std::string secret : {"", "k"}) {
        message.data.clear();
        // 7 is odd, so i * 7 cut to a char passes through all 256 byte values before it repeats.
        for (int i = 0; i < 30000; ++i) message.data += char(i * 7);
        auto pieces = encodeDatagrams(message, secret, 42);
        ASSERT_TRUE(pieces.ok());
        ASSERT_GT(pieces->size(), 1u);
        std::string joined;
        for (size_t i = 0; i < pieces->size(); ++i) {
            const std::string& datagram = (*pieces)[i];
            // The limit applies to the finished text, with base64 growth, the other members and
            // the signature included.
            EXPECT_LE(datagram.size(), kMaxDatagram);
            Message piece;
            ASSERT_TRUE(piece.unmarshal(datagram).ok());
            auto fragment = readFragmentId(piece.id);
            ASSERT_TRUE(fragment);
            EXPECT_EQ(fragment->tag, 42u);
            EXPECT_EQ(fragment->index, i);
            EXPECT_EQ(fragment->count, pieces->size());
            EXPECT_EQ(piece.key, message.key);
            // Without a secret the pieces carry no valid signature, so verification must fail;
            // with one, a piece verifies before the rest has arrived.
            EXPECT_EQ(!secret.empty(), verifySignature(piece, secret));
            joined += piece.data;
        }
        EXPECT_EQ(joined, message.data);
    }
    // Base64 turns 3 bytes into 4 characters, so this much data cannot fit even in the largest
    // number of full datagrams. The result is an error, not a shortened message.
    message.data = std::string(kMaxFragments * kMaxDatagram, 'x');
    EXPECT_FALSE(encodeDatagrams(message, "", 1).ok());
}

}  // namespace
}  // namespace morlac::peer
