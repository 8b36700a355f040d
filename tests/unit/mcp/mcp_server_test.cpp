// The MCP server's answers, line by line, and its request loop over pipes.
#include "mcp/mcp_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "support/utf8.h"

namespace morlac::mcp {
namespace {

// Feeds JSON-RPC request lines to a server and compares the replies, mostly as exact text, so
// member order and escaping count as behaviour. The tools registered here answer through a
// callback and cover a fixed text, an argument count and an error. Most tests hand one line to
// answer; the last two run serve over pipes with a writer thread beside it, since serve does not
// return until the input ends or a line is too long. Tools must be added before the requests that
// name them.
void addTools(Server& server) {
    server.addTool({"B", "second", std::nullopt, [](const support::json::Object*, ToolAnswer answer, ToolRun&) {
                        answer(std::string("b"));
                    }});
    // args is null when the request has no arguments member, which the tool reports differently
    // from a count.
    server.addTool({"a", "lower", std::nullopt, [](const support::json::Object* args, ToolAnswer answer, ToolRun&) {
                        answer(args ? std::to_string(args->size()) : std::string("no arguments"));
                    }});
    // Only this tool brings its own schema; the other two pass nullopt and are listed with an
    // empty object schema. A call without x still reaches the tool, as request 7 below shows.
    server.addTool({"A", "fails", support::json::parse(R"({"type":"object","required":["x"]})").value(),
                    [](const support::json::Object*, ToolAnswer answer, ToolRun&) {
                        answer(support::Error("quebrou <feio>"));
                    }});
}

// A line that earns no reply gives an empty optional. The text "(none)" is not JSON, so it cannot
// be confused with a real answer.
std::string answerOf(Server& server, std::string_view line) { return server.answer(line).value_or("(none)"); }

TEST(McpServer, AnswersEveryMethod) {
    Server s("demo", "2.0");
    addTools(s);
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    // A client that names no protocol version gets 2024-11-05; the next request asks for
    // 2025-03-26 and gets that back.
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":2,"method":"initialize"})"),
              R"({"jsonrpc":"2.0","id":2,"result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"demo","version":"2.0"}}})");
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})"),
              R"({"jsonrpc":"2.0","id":3,"result":{"capabilities":{"tools":{}},"protocolVersion":"2025-03-26","serverInfo":{"name":"demo","version":"2.0"}}})");
    // Tools come out in byte order of their names, A, B, a, although they were added as B, a, A.
    // Members inside the result are sorted too: "required" precedes "type" despite the schema's
    // source order.
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})"),
              R"({"jsonrpc":"2.0","id":4,"result":{"tools":[)"
              R"({"description":"fails","inputSchema":{"required":["x"],"type":"object"},"name":"A"},)"
              R"({"description":"second","inputSchema":{"properties":{},"type":"object"},"name":"B"},)"
              R"({"description":"lower","inputSchema":{"properties":{},"type":"object"},"name":"a"}]}})");
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"a","arguments":{"x":1,"y":2}}})"),
              R"({"jsonrpc":"2.0","id":5,"result":{"content":[{"text":"2","type":"text"}],"isError":false}})");
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"a"}})"),
              R"({"jsonrpc":"2.0","id":6,"result":{"content":[{"text":"no arguments","type":"text"}],"isError":false}})");
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"A"}})"),
              R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"text":"quebrou \u003cfeio\u003e","type":"text"}],"isError":true}})");
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"zz"}})"),
              R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"tool desconhecida: \"zz\""}})");
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":9,"method":"tools/call"})"),
              R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"invalid params: invalid JSON: expected an object at byte 0"}})");
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":10,"method":"nope/x"})"),
              R"({"jsonrpc":"2.0","id":10,"error":{"code":-32601,"message":"method not found: nope/x"}})");
}

TEST(McpServer, IdsAreEchoedAsSentAndNotificationsGetNoAnswer) {
    Server s("demo", "2.0");
    addTools(s);
    // The id is echoed as its source text, not parsed and rewritten: -1.50 keeps its zero, 1e3 its
    // exponent, and the object its inner space. An id of null still counts as an id and gets an
    // answer.
    for (const char* id : {"\"abc\"", "0", "-1.50", "1e3", "null", "true", "[1,\"x\"]", "{\"k\": [2]}", "\"\\u00e9<\""})
        EXPECT_EQ(answerOf(s, std::string(R"({"method":"ping","id":)") + id + "}"),
                  std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"result":{}})");
    // Without an id even an unknown method stays silent, where request 10 above got an error.
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","method":"nope"})"), "(none)");
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), "(none)");
    EXPECT_EQ(answerOf(s, " \t\r"), "(none)");
    // A notification's name sent with an id is still answered.
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":3,"method":"notifications/initialized"})"),
              R"({"jsonrpc":"2.0","id":3,"result":{}})");
    // Member names match without regard to case.
    EXPECT_EQ(answerOf(s, R"({"ID":4,"Method":"ping"})"), R"({"jsonrpc":"2.0","id":4,"result":{}})");
}

TEST(McpServer, UnreadableLinesAnswerParseErrorsWithNullId) {
    Server s("demo", "2.0");
    addTools(s);
    // The cases are plain text, a batch array, a method that is not a string, a cut-off object and
    // a bare number. The id in the third is readable, yet the answer still carries null.
    for (const char* line : {"not json", "[{\"id\":1,\"method\":\"ping\"}]", "{\"id\":1,\"method\":5}", "{\"id\":1", "42"}) {
        std::string a = answerOf(s, line);
        // rfind from position 0 tests for a prefix, which leaves the parser's own wording after it
        // open.
        EXPECT_EQ(a.rfind(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: )", 0), 0u) << a;
    }
}

// Bytes outside UTF-8 anywhere in a line: the answer is still a JSON text.
// An id holding them cannot be echoed, so the request is refused as
// unreadable (and its tool never runs); elsewhere they read as U+FFFD.
TEST(McpServer, AnswersAreJsonWhateverBytesTheLineHolds) {
    Server s("demo", "2.0");
    int runs = 0;
    // The counter shows whether the tool ran, which the reply alone would not prove.
    s.addTool({"conta", "counts", std::nullopt, [&runs](const support::json::Object*, ToolAnswer answer, ToolRun&) {
                   ++runs;
                   answer(std::string("ok"));
               }});
    // The first two bytes never occur in UTF-8, and the third opens a two-byte sequence that the
    // following quote does not complete. That makes three bad bytes, hence three U+FFFD in the
    // method-not-found message below.
    const std::string bad = "\xff\xfe\xc3";
    // The bytes sit in a plain id, deep inside an array id, and in the id of a call to a real
    // tool.
    for (const std::string& line : {R"({"jsonrpc":"2.0","id":")" + bad + R"(","method":"ping"})",
                                    R"({"jsonrpc":"2.0","id":["a",")" + bad + R"("],"method":"ping"})",
                                    R"({"jsonrpc":"2.0","id":")" + bad + R"(","method":"tools/call","params":{"name":"conta"}})"}) {
        std::string a = answerOf(s, line);
        EXPECT_EQ(a.rfind(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: )", 0), 0u) << a;
        EXPECT_TRUE(support::isValidUtf8(a)) << a;
    }
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":1,"method":"x)" + bad + R"("})"),
              "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32601,\"message\":\"method not found: "
              "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}}");
    EXPECT_EQ(answerOf(s, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"conta","arguments":{"t":")" + bad + R"("}}})"),
              R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"text":"ok","type":"text"}],"isError":false}})");
    // Bad bytes in the arguments do not stop the call, so this is the one run counted.
    EXPECT_EQ(runs, 1);
}

TEST(McpServer, ServesLinesUntilTheInputEnds) {
    Server s("demo", "2.0");
    addTools(s);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    // Four cases in one stream: a request ending in CRLF, an empty line, a notification, and a
    // last request with no newline. Only the two requests are answered.
    std::string input = "{\"id\":1,\"method\":\"ping\"}\r\n\n{\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}";
    std::thread writer([&] {
        (void)!write(in[1], input.data(), input.size());
        // Closing the write end is what lets serve see the end of the input and return.
        close(in[1]);
    });
    support::Status served = s.serve(in[0], out[1]);
    writer.join();
    // With the last write end closed, the read below returns 0 if nothing was written, instead of
    // waiting.
    close(out[1]);
    EXPECT_TRUE(served.ok());
    char buffer[4096];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    // A failed read gives -1, which would become a huge length as size_t; max turns it into an
    // empty string.
    EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(n, 0))),
              "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
    close(in[0]);
    close(out[0]);
}

TEST(McpServer, ALineOverTheLimitEndsServing) {
    // By default the signal would end the whole test process; ignored, the write returns -1 and
    // the loop stops.
    std::signal(SIGPIPE, SIG_IGN);  // the writer's last write meets a closed pipe
    Server s("demo", "2.0");
    addTools(s);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::thread writer([&] {
        // Twenty chunks of 1 MiB with no newline make one line of up to 20 MiB.
        std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 20; ++i)
            if (write(in[1], chunk.data(), chunk.size()) < 0) break;
        close(in[1]);
    });
    support::Status served = s.serve(in[0], out[1]);
    close(in[0]);  // the writer's blocked write fails now
    // Joining before the close could hang: with the read end open and nobody reading, a write to a
    // full pipe waits forever.
    writer.join();
    EXPECT_FALSE(served.ok());
    close(out[0]);
    close(out[1]);
}

}  // namespace
}  // namespace morlac::mcp
