// The debug adapter over a socket pair: launching, breakpoints, stepping,
// the views of a stopped program, pauses, the end of a run, and web sessions
// bound in attach mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "compiler/pipeline.h"
#include "dap/server.h"
#include "temp_dir.h"
#include "test_client.h"

namespace morlac::dap {
namespace {

using testing::at;
using testing::Client;
using namespace std::chrono_literals;

// Line numbers are those of the text.
constexpr std::string_view kProgram =
    "Start()\n"                                          // 1
    "\n"                                                 // 2
    "Function Start()\n"                                 // 3
    "   Local nTotal := 0\n"                             // 4
    "   Local aList := {1, {2, \"x\"}, .T.}\n"           // 5
    "   ConOut(\"start\")\n"                             // 6
    "   nTotal := Add(2, 3)\n"                           // 7
    "   ConOut(\"total \" + AllTrim(Str(nTotal)))\n"     // 8
    "   nTotal := Inspect(aList)\n"                      // 9
    "   ConOut(\"done \" + AllTrim(Str(nTotal)))\n"      // 10
    "   Return nTotal\n"                                 // 11
    "\n"                                                 // 12
    "Static Function Add(a, b)\n"                        // 13
    "   Local c := a + b\n"                              // 14
    "   Return c\n"                                      // 15
    "\n"                                                 // 16
    "Static Function Inspect(aData)\n"                   // 17
    "   Local oObj := JsonObject():New()\n"              // 18
    "   Local aNested\n"                                 // 19
    "   oObj[\"name\"] := \"morlac\"\n"                  // 20
    "   aNested := {aData, oObj}\n"                      // 21
    "   ConOut(Len(aNested))\n"                          // 22
    "   Return Add(Len(aNested), 1)\n";                  // 23

constexpr std::string_view kLongLoop =
    "Local n := 0\n"                   // 1
    "Local i\n"                        // 2
    "ConOut(\"looping\")\n"            // 3
    "For i := 1 To 2000000000\n"       // 4
    "   n := n + 1\n"                  // 5
    "Next\n";                          // 6

// "name=value:type" for each variable of a variables response.
std::string variablesOf(const Envelope& response) {
    // Each entry ends in a space, the last one too, so expected strings need a trailing space: a=2
    // of type N gives "a=2:N ".
    std::string text;
    const support::json::Value* list = response.body.find("variables");
    if (!list || !list->isArray()) return "<none>";
    for (const support::json::Value& v : list->asArray())
        text += at(v, "name") + "=" + at(v, "value") + ":" + at(v, "type") + " ";
    return text;
}

// "name:line" for each frame of a stack trace response.
std::string framesOf(const Envelope& response) {
    // Frames keep the order of the response, innermost first, as in "Start:7 main:1 ", again with
    // a space after the last entry.
    std::string text;
    const support::json::Value* list = response.body.find("stackFrames");
    if (!list || !list->isArray()) return "<none>";
    for (const support::json::Value& f : list->asArray()) text += at(f, "name") + ":" + at(f, "line") + " ";
    return text;
}

std::string stopOf(const Envelope& stopped) { return at(stopped.body, "reason") + "@" + at(stopped.body, "line"); }

// Fixture in which the test's thread plays the editor through client_ while loop_ runs the
// server's request loop on the other end of a socket pair. A test starts one server, then talks to
// it through requests and events.
class Adapter : public morlac::testing::TempDirTest {
protected:
    // The order matters: hanging up ends the server's input so that run() returns, the join waits
    // for that, and only then may server_ be dropped, since the loop thread uses it through the
    // fixture. Joining first would block in tests that leave the loop running.
    void TearDown() override {
        client_.hangUp();
        // Tests that called loopResult() have joined the thread already, and joining it twice
        // would throw.
        if (loop_.joinable()) loop_.join();
        server_.reset();
        TempDirTest::TearDown();
    }

    // One socket serves for both reading and writing, so its descriptor is passed twice. The
    // Client closes it in its destructor.
    std::shared_ptr<Conn> adapterConn() {
        return std::make_shared<Conn>(client_.adapterSocket(), client_.adapterSocket());
    }

    void startLaunchMode() {
        // The server compiles from a path when a launch arrives, so the source must be on disk by
        // then; launchArguments() sees to that.
        CompileFunc compile = [](const std::string& path) { return compiler::loadAndCompile(path, {}); };
        start(Server::launchMode(adapterConn(), compile, {}));
    }
    void startAttachMode(std::string sourcePath) { start(Server::attachMode(adapterConn(), std::move(sourcePath))); }

    void start(std::shared_ptr<Server> server) {
        // server_ is set before the thread exists, because the thread reads it through this
        // without a lock.
        server_ = std::move(server);
        loop_ = std::thread([this] { result_ = server_->run(); });
    }
    // The request loop's result once it has returned.
    std::string loopResult() {
        // Blocks until run() returns, so the test must first cause that with a disconnect, a
        // terminate, a hang-up or a broken frame. The join also makes result_ visible to this
        // thread without a lock. Call it once per test, as a second join would throw.
        loop_.join();
        return result_.ok() ? "ok" : result_.error().message();
    }

    std::string launchArguments(std::string_view source, bool stopOnEntry = false) {
        // Writes the source as prog.prw and yields {"program":"<path>","stopOnEntry":false}. The
        // path goes into the JSON unescaped, so it must not contain quotes or backslashes.
        return R"({"program":")" + writeFile("prog.prw", source) + R"(","stopOnEntry":)" +
               (stopOnEntry ? "true" : "false") + "}";
    }

    // Declared first and so destroyed last: the socket's descriptor stays open until the server's
    // members are gone.
    Client client_;
    std::shared_ptr<Server> server_;
    std::thread loop_;
    // Written by the loop thread when run() returns; read it after joining loop_.
    support::Status result_;
};

// Walks one run of kProgram: breakpoint at 7, over to 8 and 9, into Inspect at 18, on to 22, then
// to a new breakpoint at 14, out to 9 and to 1, and on to the end. Each resume depends on the stop
// before it having been awaited, since a running program refuses to be resumed.
TEST_F(Adapter, LaunchStopsAtBreakpointsStepsAndShowsFramesAndVariables) {
    startLaunchMode();
    client_.request("initialize", R"({"adapterID":"morlac"})");
    client_.event("initialized");
    // Set before the launch, as editors may: kept for the program to come.
    Envelope breakpoints = client_.request("setBreakpoints", R"({"source":{"path":"x"},"breakpoints":[{"line":7},{"line":22}]})");
    EXPECT_EQ(at(breakpoints.body, "breakpoints"), R"([{"line":7,"verified":true},{"line":22,"verified":true}])");
    EXPECT_TRUE(client_.request("launch", launchArguments(kProgram)).success);
    const std::string path = this->path("prog.prw");
    EXPECT_TRUE(client_.request("configurationDone").success);

    EXPECT_EQ(stopOf(client_.event("stopped")), "breakpoint@7");
    Envelope trace = client_.request("stackTrace", R"({"threadId":1})");
    EXPECT_EQ(framesOf(trace), "Start:7 main:1 ");
    EXPECT_EQ(at(trace.body, "totalFrames"), "2");
    EXPECT_EQ(at(trace.body, "stackFrames.0.source.name"), "prog.prw");
    EXPECT_EQ(at(trace.body, "stackFrames.0.source.path"), path);
    // Frame ids count from 0 at the innermost frame. Adding 1000 gives the reference to that
    // frame's locals, so 1000 below is the top frame and 1002 is frame 2.
    EXPECT_EQ(at(trace.body, "stackFrames.1.id"), "1");
    EXPECT_EQ(at(trace.body, "stackFrames.0.column"), "1");

    // Over the call of Add, not into it.
    client_.request("next");
    EXPECT_EQ(stopOf(client_.event("stopped")), "step@8");
    client_.request("next");
    EXPECT_EQ(stopOf(client_.event("stopped")), "step@9");
    client_.request("stepIn");
    EXPECT_EQ(stopOf(client_.event("stopped")), "step@18");
    EXPECT_EQ(framesOf(client_.request("stackTrace")), "Inspect:18 Start:9 main:1 ");

    EXPECT_EQ(at(client_.request("continue").body, "allThreadsContinued"), "true");
    EXPECT_EQ(stopOf(client_.event("stopped")), "breakpoint@22");
    EXPECT_EQ(variablesOf(client_.request("variables", R"({"variablesReference":1000})")),
              "aData={1, {2, x}, .T.}:A oObj=Object:JsonObject:J aNested={{1, {2, x}, .T.}, Object:JsonObject}:A ");

    // Replaced while stopped; Add is next reached from Inspect.
    client_.request("setBreakpoints", R"({"breakpoints":[{"line":14}]})");
    client_.request("continue");
    EXPECT_EQ(stopOf(client_.event("stopped")), "breakpoint@14");
    EXPECT_EQ(framesOf(client_.request("stackTrace")), "Add:14 Inspect:23 Start:9 main:1 ");
    Envelope scopes = client_.request("scopes", R"({"frameId":2})");
    EXPECT_EQ(at(scopes.body, "scopes"), R"([{"expensive":false,"name":"Locals","variablesReference":1002}])");
    EXPECT_EQ(variablesOf(client_.request("variables", R"({"variablesReference":1002})")),
              "nTotal=5:N aList={1, {2, x}, .T.}:A ");
    EXPECT_EQ(variablesOf(client_.request("variables", R"({"variablesReference":1000})")), "a=2:N b=1:N c=Nil:U ");

    // Out of Add: what is left of Inspect (its return) carries no line, so
    // the first line met is the rest of the assignment in Start that called
    // Inspect. Out of Start: the rest of the main program's call line.
    client_.request("stepOut");
    EXPECT_EQ(stopOf(client_.event("stopped")), "step@9");
    EXPECT_EQ(framesOf(client_.request("stackTrace")), "Start:9 main:1 ");
    client_.request("stepOut");
    EXPECT_EQ(stopOf(client_.event("stopped")), "step@1");

    client_.request("continue");
    // Start returns 3, but the exit code tells whether the run failed, not what the program
    // returned.
    EXPECT_EQ(at(client_.event("exited").body, "exitCode"), "0");
    // The 5 is Add(2, 3), the 2 is the length of aNested, and the 3 is Add(2, 1) handed back
    // through Inspect.
    EXPECT_EQ(client_.output("stdout"), "start\ntotal 5\n2\ndone 3\n");
    EXPECT_EQ(client_.output("stderr"), "");
    EXPECT_TRUE(client_.request("disconnect").success);
    EXPECT_EQ(loopResult(), "ok");

    std::vector<std::string> trail = client_.trail();
    ASSERT_GE(trail.size(), 2u);
    EXPECT_EQ(trail[0], "response:initialize");
    EXPECT_EQ(trail[1], "event:initialized");
    // "terminated" comes before "exited", and both after the last output.
    auto terminated = std::find(trail.begin(), trail.end(), "event:terminated");
    // "exited" was awaited above, so it is in the trail. If "terminated" were missing, its search
    // would give end() and the comparison below would fail.
    auto exited = std::find(trail.begin(), trail.end(), "event:exited");
    EXPECT_LT(terminated, exited);
    // Every message has its own number from 1 up (the program's thread and
    // the request loop may put theirs on the wire in either order).
    std::vector<int64_t> numbers;
    for (const Envelope& m : client_.messages()) numbers.push_back(m.seq);
    std::sort(numbers.begin(), numbers.end());
    // After sorting, a gap or a duplicate shifts the values off their index: 1, 2, 2 fails at
    // index 2, which expects 3.
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], int64_t(i + 1));
}

TEST_F(Adapter, StopOnEntryAndClearedBreakpoints) {
    startLaunchMode();
    client_.request("initialize");
    Envelope set = client_.request("setBreakpoints", R"({"breakpoints":[{"line":3},{"line":7}]})");
    EXPECT_EQ(at(set.body, "breakpoints"), R"([{"line":3,"verified":true},{"line":7,"verified":true}])");
    // Without a "breakpoints" member the request replaces the earlier set with an empty one.
    Envelope cleared = client_.request("setBreakpoints", R"({"source":{"path":"prog.prw"}})");
    EXPECT_EQ(at(cleared.body, "breakpoints"), "[]");
    client_.request("launch", launchArguments(kProgram, true));
    client_.request("configurationDone");
    EXPECT_EQ(stopOf(client_.event("stopped")), "entry@1");
    EXPECT_EQ(framesOf(client_.request("stackTrace")), "main:1 ");
    client_.request("continue");
    client_.event("exited");
    std::vector<std::string> trail = client_.trail();
    EXPECT_EQ(std::count(trail.begin(), trail.end(), "event:stopped"), 1);
}

TEST_F(Adapter, CompileFailureIsAnsweredAndTheLoopGoesOn) {
    startLaunchMode();
    Envelope launched = client_.request("launch", launchArguments("x := := 1\n"));
    EXPECT_FALSE(launched.success);
    EXPECT_TRUE(launched.message.starts_with("compile error: ")) << launched.message;
    // A failed launch also sends "terminated", although the request loop keeps answering.
    client_.event("terminated");
    // Undecodable arguments read as an empty path, which fails the same way.
    Envelope empty = client_.request("launch", R"({"program":5})");
    EXPECT_FALSE(empty.success);
    EXPECT_TRUE(empty.message.starts_with("compile error: "));
    // The single thread is reported even with no program loaded, and the answer shows that the
    // loop outlived both failures.
    EXPECT_EQ(at(client_.request("threads").body, "threads"), R"([{"id":1,"name":"main"}])");
}

TEST_F(Adapter, ARunErrorIsReportedWithExitCodeOne) {
    startLaunchMode();
    client_.request("launch", launchArguments("ConOut(\"before\")\nUserException(\"boom\")\n"));
    client_.request("configurationDone");
    EXPECT_EQ(at(client_.event("exited").body, "exitCode"), "1");
    EXPECT_EQ(client_.output("stdout"), "before\n");
    std::string failure = client_.output("stderr");
    EXPECT_TRUE(failure.find("boom") != std::string::npos && failure.ends_with("\n")) << failure;
    std::vector<std::string> trail = client_.trail();
    // Nothing follows "exited", so once it has arrived the collected output is complete.
    EXPECT_EQ(trail.back(), "event:exited");
    EXPECT_EQ(trail[trail.size() - 2], "event:terminated");
    // Once ended, nothing is bound.
    EXPECT_EQ(client_.request("continue").message, "no program is being debugged");
    // Unlike a resume, a stack trace without a program is answered with no frames rather than
    // refused.
    EXPECT_EQ(at(client_.request("stackTrace").body, "totalFrames"), "0");
}

TEST_F(Adapter, PauseStopsALongLoopAndResumingARunningProgramIsRefusedAtOnce) {
    startLaunchMode();
    client_.request("launch", launchArguments(kLongLoop));
    client_.request("configurationDone");
    // The program runs: there is nothing to resume, and the loop answers
    // without waiting for a stop.
    for (const char* command : {"continue", "next", "stepIn", "stepOut"}) {
        Envelope refused = client_.request(command);
        EXPECT_FALSE(refused.success) << command;
        EXPECT_EQ(refused.message, "the program is running");
    }
    // Frames are available at a stop; while the program runs the list is empty and the request
    // doesn't wait.
    EXPECT_EQ(at(client_.request("stackTrace").body, "totalFrames"), "0");
    // Paused inside the loop.
    EXPECT_EQ(at(client_.event("output").body, "output"), "looping\n");
    EXPECT_TRUE(client_.request("pause").success);
    Envelope paused = client_.event("stopped");
    EXPECT_EQ(at(paused.body, "reason"), "pause");
    std::string line = at(paused.body, "line");
    // Comparing as text works because this program's line numbers have one digit; "10" would sort
    // before "3".
    EXPECT_TRUE(line >= "3" && line <= "6") << line;  // just after ConOut, or in the loop
    EXPECT_EQ(framesOf(client_.request("stackTrace")), "main:" + line + " ");
    // A second pause while stopped does not make the next resume stop again.
    client_.request("pause");
    client_.request("continue");
    client_.request("pause");
    // event() searches on from the last event it took, so this is a new stop, not the earlier
    // pause seen again.
    EXPECT_EQ(at(client_.event("stopped").body, "reason"), "pause");

    // Leaving ends the program: it runs no further instruction, and its
    // thread parks (at once, well before the grace is up).
    client_.request("continue");
    EXPECT_TRUE(client_.request("disconnect").success);
    EXPECT_EQ(loopResult(), "ok");
    auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(server_->endProgram(20s));
    // The limit is half the grace passed to endProgram(), so a call that waited the grace out
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    // Being ended by the editor is not reported as a run error.
    EXPECT_EQ(client_.output("stderr"), "");
}

TEST_F(Adapter, RequestsWithoutAProgramAreAnswered) {
    startLaunchMode();
    for (const char* command : {"continue", "next", "stepIn", "stepOut", "pause"}) {
        Envelope refused = client_.request(command);
        EXPECT_FALSE(refused.success) << command;
        EXPECT_EQ(refused.message, "no program is being debugged");
    }
    EXPECT_EQ(at(client_.request("stackTrace").body, "stackFrames"), "[]");
    EXPECT_EQ(at(client_.request("variables", R"({"variablesReference":1000})").body, "variables"), "[]");
    // With no frameId given, the request is read as asking for frame 0, hence 1000.
    EXPECT_EQ(at(client_.request("scopes").body, "scopes.0.variablesReference"), "1000");
    EXPECT_TRUE(client_.request("evaluate", R"({"expression":"x"})").success);
    // Attaching is refused on a server started in launch mode.
    EXPECT_FALSE(client_.request("attach").success);
    // Not a request: ignored.
    client_.sendRaw(testing::frame(R"({"seq":50,"type":"event","event":"stopped"})"));
    // The answer proves that the loop got past the ignored message, and that configuring before a
    // launch is no error.
    EXPECT_TRUE(client_.request("configurationDone").success);
    client_.hangUp();
    // Input that ends without a disconnect comes back as an error, "EOF", where a disconnect gives
    // "ok".
    EXPECT_EQ(loopResult(), "EOF");
}

TEST_F(Adapter, OneLaunchRunsOnce) {
    startLaunchMode();
    client_.request("launch", launchArguments("ConOut(\"once\")\n"));
    // The second source is written under the same name, prog.prw, before this launch is refused.
    // That "once" is still printed shows that the program from the first launch is the one that
    // runs.
    Envelope again = client_.request("launch", launchArguments("ConOut(\"twice\")\n"));
    EXPECT_FALSE(again.success);
    EXPECT_EQ(again.message, "a program is already launched");
    client_.request("configurationDone");
    // Repeating configurationDone must not start the program again; the output check at the end
    // would show "once" twice.
    client_.request("configurationDone");
    client_.event("exited");
    // Like a disconnect, this request ends the loop without an error.
    client_.request("terminate");
    EXPECT_EQ(loopResult(), "ok");
    EXPECT_EQ(client_.output("stdout"), "once\n");
}

TEST_F(Adapter, AFramingErrorEndsTheLoopWithIt) {
    startLaunchMode();
    client_.request("initialize");
    // Without a usable length the reader can't tell where the next message begins, so the loop
    // ends instead of skipping the frame.
    client_.sendRaw("Content-Length: nope\r\n\r\n");
    EXPECT_EQ(loopResult(), "dap: Content-Length inválido: \"nope\"");
}

}  // namespace
}  // namespace morlac::dap
