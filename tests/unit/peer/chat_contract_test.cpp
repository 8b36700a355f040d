// The chat state and its merge rule.
#include <gtest/gtest.h>

#include "peer/chat_contract.h"

namespace morlac::peer {
namespace {

// Feeds JSON text to the chat merge rule and to the reader and writer of the chat state, and
// compares what comes back. A merge takes the update as one message or as a list, appends the
// messages whose from and ts are not yet held, and writes the whole state again. Member names are
// matched in whatever case they come and written in lower case. The tables name the input that
// failed, so a new rule is best added as a new row.
TEST(ChatMerge, Cases) {
    // The cast checks nothing at run time; it relies on the registry holding a ChatContractMerge
    // under this name.
    const ChatContractMerge& rule = static_cast<const ChatContractMerge&>(*findMergeOp("ChatContractMerge"));
    EXPECT_EQ(rule.initialState(), "[]");
    const std::string one = R"([{"from":"ana","text":"oi","ts":"1"}])";
    struct Case {
        const char* what;
        std::string old;
        std::string update;
        std::string merged;
    };
    // The first message with a given from and ts wins, so a later text for the pair is dropped. An
    // update that cannot be read leaves a readable old state as it was. Where the old state is no
    // list and nothing new arrives, the result is null, while an old [] stays [].
    const Case cases[] = {
        {"one message into identity", "[]", R"({"FROM":"ana","TEXT":"oi","TS":"1"})", one},
        {"the same again", one, R"({"from":"ana","text":"oi","ts":"1"})", one},
        {"same from and ts, other text", one, R"({"from":"ana","text":"tchau","ts":"1"})", one},
        {"same from, other ts", one, R"({"from":"ana","text":"oi","ts":"2"})",
         R"([{"from":"ana","text":"oi","ts":"1"},{"from":"ana","text":"oi","ts":"2"}])"},
        {"a list of two new ones, in order", "[]",
         R"([{"from":"b","text":"2","ts":"9"},{"from":"a","text":"1","ts":"1"}])",
         R"([{"from":"b","text":"2","ts":"9"},{"from":"a","text":"1","ts":"1"}])"},
        {"a list holding one message twice", "[]",
         R"([{"from":"a","text":"1","ts":"1"},{"from":"a","text":"x","ts":"1"}])",
         R"([{"from":"a","text":"1","ts":"1"}])"},
        {"ts as a number adds nothing", one, R"({"from":"bob","text":"oi","ts":1})", one},
        {"one bad element spoils the list", one, R"([{"from":"bob","text":"x","ts":"1"},{"from":1}])", one},
        {"an empty message is skipped", "[]", R"([{},{"ts":""}])", "[]"},
        {"only a ts: read as a list, which it is not", "[]", R"({"ts":"5"})", "[]"},
        {"null members read as empty", "[]", R"({"from":"a","text":null})", R"([{"from":"a","text":"","ts":""}])"},
        {"garbage update", one, "garbage", one},
        {"unreadable old state and nothing new", "garbage", "garbage", "null"},
        {"empty old state and nothing new", "", "[]", "null"},
        {"unreadable old state, one new", "{", R"({"from":"a","text":"b","ts":"c"})",
         R"([{"from":"a","text":"b","ts":"c"}])"},
        {"null old state", "null", R"({"from":"a","text":"b","ts":"c"})", R"([{"from":"a","text":"b","ts":"c"}])"},
        {"web escaping", "[]", R"({"from":"<a>","text":"x&y","ts":"1"})",
         R"([{"from":"\u003ca\u003e","text":"x\u0026y","ts":"1"}])"},
    };
    for (const Case& c : cases) EXPECT_EQ(rule.merge(c.old, c.update), c.merged) << c.what;
}

TEST(ChatMerge, RegistryHoldsOneRuleByItsExactName) {
    EXPECT_NE(findMergeOp("ChatContractMerge"), nullptr);
    EXPECT_EQ(findMergeOp("chatcontractmerge"), nullptr);
    EXPECT_EQ(findMergeOp("Nil"), nullptr);
    // The addresses are compared: both ways must lead to one shared object, not to equal copies.
    EXPECT_EQ(&chatContractMerge(), findMergeOp("ChatContractMerge"));
}

TEST(ChatState, ReadAndWritten) {
    bool isNull = false;
    // A null inside the list becomes an empty message and leaves isNull false; the flag is for a
    // state that is null as a whole.
    auto state = readChatState(R"([{"From":"a","tExt":"b","TS":"c"},null])", &isNull);
    ASSERT_TRUE(state.ok());
    EXPECT_FALSE(isNull);
    ASSERT_EQ(state->size(), 2u);
    EXPECT_EQ((*state)[0].from, "a");
    EXPECT_EQ((*state)[0].text, "b");
    EXPECT_EQ((*state)[0].ts, "c");
    EXPECT_EQ(writeChatState(*state), R"([{"from":"a","text":"b","ts":"c"},{"from":"","text":"","ts":""}])");
    EXPECT_TRUE(readChatState("null", &isNull).ok());
    EXPECT_TRUE(isNull);
    // A lone object is refused here, although merge accepts one as an update.
    EXPECT_FALSE(readChatState(R"({"from":"a"})").ok());
    EXPECT_FALSE(readChatState("[1]").ok());
    EXPECT_FALSE(readChatState("[] x").ok());
}

TEST(ChatState, MembersAreChosenAsARecordChoosesThem) {
    struct Case {
        const char* text;
        const char* from;  // nullptr: the reading fails
    };
    // A spelling of the name is chosen first, then the last value under that spelling is read.
    // With FROM x, From y, FROM z the choice is FROM and the result z. A value of the wrong type
    // matters only under the chosen spelling.
    const Case cases[] = {
        {R"([{"FROM":7,"from":"a"}])", "a"},      // the exact name wins; the other is not read
        {R"([{"from":"a","FROM":7}])", "a"},
        {R"([{"FROM":"x","From":"y"}])", "x"},    // the first in another case
        {R"([{"FROM":"x","From":"y","FROM":"z"}])", "z"},  // a repeated name: its last value
        {R"([{"from":"a","from":7}])", nullptr},  // the chosen member is no text
        {R"([{"From":7}])", nullptr},
        {R"([{"from":"a","extra":{"deep":[1,2]}}])", "a"},
    };
    for (const Case& c : cases) {
        auto state = readChatState(c.text);
        if (!c.from) {
            EXPECT_FALSE(state.ok()) << c.text;
            // A failed reading holds no state, so the checks below must not run for it.
            continue;
        }
        ASSERT_TRUE(state.ok()) << c.text;
        EXPECT_EQ((*state)[0].from, c.from) << c.text;
    }
}

}  // namespace
}  // namespace morlac::peer
