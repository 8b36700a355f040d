// Framing of debug-adapter messages from raw bytes: header blocks, lengths,
// bodies, the cap on a message, and the frames written back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>

#include "dap/wire.h"
#include "test_client.h"

namespace morlac::dap {
namespace {

// A pipe whose read end a Conn reads and whose write end the test fills.
class Pipe {
public:
    // Checks with EXPECT because the fatal ASSERT macros return from the function, which a
    // constructor does not allow.
    Pipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read_ = ends[0];
        write_ = ends[1];
    }
    // Works whether or not the test closed the write end itself: closeWrite leaves -1 behind and
    // skips a descriptor that is already gone.
    ~Pipe() {
        ::close(read_);
        closeWrite();
    }
    // Loops because one write may take fewer bytes than it was given. It blocks while the pipe is
    // full, so bytes beyond the pipe's capacity need a reader running at the same time. A write
    // error ends it quietly, and the test then sees a shortened stream.
    void put(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(write_, bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(size_t(n));
        }
    }
    // Closing this end is what lets the reader see the end of the stream. The -1 makes a second
    // call do nothing, so a descriptor number reused elsewhere is not closed by mistake.
    void closeWrite() {
        if (write_ >= 0) ::close(write_);
        write_ = -1;
    }
    // Everything written to the pipe so far (the write end must be closed).
    std::string drain() {
        std::string text;
        char chunk[4096];
        // Read returns 0 only once no write end is open. With one still open, this loop would
        // block after the last byte instead of ending.
        for (ssize_t n; (n = ::read(read_, chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
        return text;
    }
    int readEnd() const { return read_; }
    int writeEnd() const { return write_; }

private:
    int read_ = -1;
    int write_ = -1;
};

// Reads messages from the given bytes (the stream then ends) until one fails;
// returns the commands read and the failure.
std::pair<std::vector<Envelope>, std::string> readAll(std::string_view bytes) {
    Pipe pipe;
    // The bytes go in from a second thread because a large message does not fit in the pipe's
    // buffer: put would block before readMessage had run even once.
    std::thread writer([&] {
        pipe.put(bytes);
        pipe.closeWrite();
    });
    Conn conn(pipe.readEnd(), -1);
    std::vector<Envelope> read;
    std::string failure;
    // The end of the stream also arrives as a failure, "EOF", so input made of good frames alone
    // leaves the loop the same way as a malformed one.
    for (;;) {
        auto message = conn.readMessage();
        if (!message.ok()) {
            failure = message.error().message();
            break;
        }
        read.push_back(std::move(message).value());
    }
    // The thread uses pipe and bytes by reference and must finish before they go away. A case that
    // fails early should leave no more unread bytes than the pipe can hold, or put would stay
    // blocked and this join with it.
    writer.join();
    return {read, failure};
}

TEST(Framing, ReadsTheEnvelopeOfEachFrame) {
    const std::string threads = R"({"seq":7,"type":"request","command":"threads"})";
    const std::string launch = R"({"seq":8,"type":"request","command":"launch","arguments":{"a":[1]}})";
    // Three frames in one stream: a bare body, one with other headers around its length, and one
    // with loose line endings and blanks around the number. The launch body is 67 bytes, so taking
    // the 999 instead would run past the end of the stream and fail.
    auto [read, failure] = readAll(
        "Content-Length: 2\r\n\r\n{}"
        "Content-Type: application/vscode-jsonrpc\r\nContent-Length: " + std::to_string(threads.size()) +
        "\r\nX-Other: 1\r\n\r\n" + threads +
        // Bare line feeds end header lines too; a later length replaces an
        // earlier one.
        "Content-Length: 999\nContent-Length:  " + std::to_string(launch.size()) + " \n\n" + launch);
    // A length read wrongly would shift the start of the next frame. Plain "EOF" after three
    // messages shows that the last body was read whole; one cut short gives "unexpected EOF".
    EXPECT_EQ(failure, "EOF");
    ASSERT_EQ(read.size(), 3u);
    // The body {} names no field, so these are the defaults of an envelope.
    EXPECT_EQ(read[0].seq, 0);
    EXPECT_EQ(read[0].type, "");
    EXPECT_TRUE(read[0].arguments.isNull());
    EXPECT_EQ(read[1].seq, 7);
    EXPECT_EQ(read[1].type, "request");
    EXPECT_EQ(read[1].command, "threads");
    EXPECT_EQ(read[2].command, "launch");
    EXPECT_EQ(testing::at(read[2].arguments, "a.0"), "1");
}

TEST(Framing, ReadsTheFieldsOfResponsesAndEvents) {
    std::string body =
        R"({"seq":3,"type":"response","request_seq":2,"success":true,"message":"m","command":"x","body":{"k":"v"}})";
    // The second frame gives seq as null, which must read as 0 like an absent field and not fail
    // as a non-integer.
    auto [read, failure] = readAll(testing::frame(body) + testing::frame(R"({"type":"event","event":"e","seq":null})"));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].requestSeq, 2);
    EXPECT_TRUE(read[0].success);
    EXPECT_EQ(read[0].message, "m");
    EXPECT_EQ(testing::at(read[0].body, "k"), "v");
    EXPECT_EQ(read[1].event, "e");
    EXPECT_EQ(read[1].seq, 0);
}

TEST(Framing, MalformedFramesFailWithTheirMessage) {
    // One byte over the cap is the smallest length refused; AMessageAtTheCapIsRead covers the cap
    // itself.
    const std::string over = std::to_string(kMaxMessageBytes + 1);
    struct Case {
        std::string bytes;
        std::string failure;  // the whole message, or its start when it ends in "..."
    } cases[] = {
        {"Content-Length: abc\r\n\r\n{}", "dap: Content-Length inválido: \"abc\""},
        {"Content-Length:\r\n\r\n{}", "dap: Content-Length inválido: \"\""},
        {"Content-Length: 2x\r\n\r\n{}", "dap: Content-Length inválido: \"2x\""},
        {"Content-Length: 99999999999999999999\r\n\r\n{}", "dap: Content-Length inválido: \"99999999999999999999\""},
        // The header names the length with this exact case.
        {"content-length: 2\r\n\r\n{}", "dap: mensagem sem Content-Length"},
        {"\r\n{}", "dap: mensagem sem Content-Length"},
        {"Content-Length: 0\r\n\r\n", "dap: mensagem sem Content-Length"},
        {"Content-Length: -4\r\n\r\n", "dap: mensagem sem Content-Length"},
        {"Content-Length: 5\r\n\r\n{\"a\":", "dap: JSON inválido: ..."},
        {"Content-Length: 2\r\n\r\n[]", "dap: JSON inválido: a message must be a JSON object"},
        {testing::frame(R"({"seq":"1"})"), "dap: JSON inválido: field \"seq\" is not an integer"},
        {testing::frame(R"({"seq":1.5})"), "dap: JSON inválido: field \"seq\" is not an integer"},
        {testing::frame(R"({"command":1})"), "dap: JSON inválido: field \"command\" is not a string"},
        // Refused at the header: the body is never waited for, let alone
        // allocated (the stream ends right after the header here).
        {"Content-Length: " + over + "\r\n\r\n",
         "dap: Content-Length acima do limite de " + std::to_string(kMaxMessageBytes) + " bytes: " + over},
        {"X-Long: " + std::string(kMaxHeaderLineBytes, 'a') + "\r\n", "dap: linha de cabeçalho longa demais..."},
        {"Content-Length: 2\r\n", "EOF"},
        {"Content-Length: 2\r\n\r\n{", "unexpected EOF"},
        {"", "EOF"},
    };
    // The table separates a length that cannot be parsed, quoted back in the message, from zero or
    // a negative one, which counts as no length at all. It also separates a stream ending within
    // the headers, "EOF", from one ending within the body, "unexpected EOF".
    for (const Case& c : cases) {
        auto [read, failure] = readAll(c.bytes);
        EXPECT_TRUE(read.empty()) << c.bytes;
        // Drops the three dots and compares the start: "dap: JSON inválido: ..." requires the
        // prefix "dap: JSON inválido: " and leaves the wording after it free.
        if (c.failure.ends_with("..."))
            EXPECT_TRUE(failure.starts_with(c.failure.substr(0, c.failure.size() - 3))) << c.bytes << " -> " << failure;
        else
            EXPECT_EQ(failure, c.failure) << c.bytes;
    }
}

TEST(Framing, AMessageAtTheCapIsRead) {
    // The 14 bytes are the JSON around the text: 12 for {"command":" and 2 for the closing quote
    // and brace.
    std::string body = R"({"command":")" + std::string(size_t(kMaxMessageBytes) - 14, 'x') + R"("})";
    ASSERT_EQ(int64_t(body.size()), kMaxMessageBytes);
    auto [read, failure] = readAll(testing::frame(body));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].command.size(), size_t(kMaxMessageBytes) - 14);
}

TEST(Framing, WritesNumberedFramesWithSortedKeysAndWebEscaping) {
    Pipe pipe;
    {
        Conn conn(-1, pipe.writeEnd());
        ASSERT_TRUE(conn.sendEvent("initialized").ok());
        support::json::Value body = support::json::Value::object();
        // Set out of alphabetical order on purpose: the expected frame has alpha before zeta.
        body.set("zeta", 1);
        body.set("alpha", "<a & b>");
        ASSERT_TRUE(conn.sendResponse(4, "threads", true, "", body).ok());
        // No body is passed here, and the expected frame has no "body" key; likewise the empty
        // message of the response before it leaves out "message".
        ASSERT_TRUE(conn.sendResponse(5, "launch", false, "compile error: x").ok());
        conn.closeWrites();
        // The refused event must not reach the pipe either, which the comparison of all the bytes
        // at the end would show.
        EXPECT_FALSE(conn.sendEvent("late").ok());
    }
    // Needed before drain, which reads until the end of the stream.
    pipe.closeWrite();
    std::string expected;
    for (std::string_view body : {
             R"({"event":"initialized","seq":1,"type":"event"})",
             R"({"body":{"alpha":"\u003ca \u0026 b\u003e","zeta":1},"command":"threads","request_seq":4,"seq":2,"success":true,"type":"response"})",
             R"({"command":"launch","message":"compile error: x","request_seq":5,"seq":3,"success":false,"type":"response"})",
         })
        expected += testing::frame(body);
    EXPECT_EQ(pipe.drain(), expected);
}

TEST(Framing, FramesFromManyThreadsNeverInterleave) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Conn writer(-1, pair[0]);
    Conn reader(pair[1], -1);
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                support::json::Value body = support::json::Value::object();
                // Each thread has its own letter and length, 100, 1100, 2100 or 3100 bytes, so a
                // frame cut into by another would break a header or a body's JSON.
                body.set("output", std::string(size_t(100 + t * 1000), char('a' + t)));
                (void)writer.sendEvent("output", body);
            }
        });
    std::set<int64_t> seqs;
    // Reads while the threads still write, since 800 frames could fill the socket's buffer and
    // leave the writers blocked.
    for (int i = 0; i < kThreads * kEach; ++i) {
        auto message = reader.readMessage();
        ASSERT_TRUE(message.ok()) << message.error().message();
        seqs.insert(message->seq);
    }
    for (auto& thread : threads) thread.join();
    // 800 different numbers, the lowest 1 and the highest 800, can only be 1 to 800 with none
    // missing or given twice. The order of arrival is not checked.
    EXPECT_EQ(seqs.size(), size_t(kThreads * kEach));
    EXPECT_EQ(*seqs.begin(), 1);
    EXPECT_EQ(*seqs.rbegin(), kThreads * kEach);
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace morlac::dap
