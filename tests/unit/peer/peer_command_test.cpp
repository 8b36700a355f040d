// The flags of the `peer` command.
#include <gtest/gtest.h>

#include "peer/peer_command.h"

namespace morlac::peer {
namespace {

// Checks how the peer command's arguments are parsed by what a call leaves behind: an optional
// exit status, the flags and the diagnostics. No status means the arguments were accepted; 0
// follows a request for help and 2 a mistake. The usage text is compared exactly, tabs included,
// and comes after the message that names the mistake.
const char* const kUsage =
    "Usage of peer:\n"
    "  -bootstrap string\n"
    "    \tBootstrap peer address\n"
    "  -listen string\n"
    "    \tListen address (default \"0.0.0.0:9000\")\n";

TEST(PeerFlags, Forms) {
    struct Case {
        std::vector<std::string> args;
        std::string listen;
        std::string bootstrap;
    };
    // One or two dashes are equal, and a value may follow = or be the next argument. An empty
    // value after = replaces the default.
    const Case cases[] = {
        {{}, "0.0.0.0:9000", ""},
        {{"-listen", "127.0.0.1:1"}, "127.0.0.1:1", ""},
        {{"--listen=127.0.0.1:2", "-bootstrap", "x"}, "127.0.0.1:2", "x"},
        {{"-listen=", "--bootstrap=y"}, "", "y"},
        {{"-listen", "-bootstrap"}, "-bootstrap", ""},  // a value is whatever follows
        {{"rest", "-listen", "1"}, "0.0.0.0:9000", ""},  // the first non-flag ends the flags
        {{"--", "-nonsense"}, "0.0.0.0:9000", ""},
    };
    for (const Case& c : cases) {
        // Fresh flags for each case, so a default that shows up comes from this parse.
        PeerFlags flags;
        std::string diagnostics;
        EXPECT_EQ(parsePeerFlags(c.args, flags, diagnostics), std::nullopt);
        EXPECT_EQ(flags.listen, c.listen);
        EXPECT_EQ(flags.bootstrap, c.bootstrap);
        EXPECT_EQ(diagnostics, "");
    }
}

TEST(PeerFlags, HelpAndErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string diagnostics;
    };
    // The message names the flag with one dash and without its value, so --port=1 is reported as
    // -port.
    const Case cases[] = {
        {{"-h"}, 0, kUsage},
        {{"--help"}, 0, kUsage},
        {{"-port", "1"}, 2, std::string("flag provided but not defined: -port\n") + kUsage},
        {{"--port=1"}, 2, std::string("flag provided but not defined: -port\n") + kUsage},
        {{"-listen"}, 2, std::string("flag needs an argument: -listen\n") + kUsage},
        {{"---listen"}, 2, std::string("bad flag syntax: ---listen\n") + kUsage},
        {{"-=x"}, 2, std::string("bad flag syntax: -=x\n") + kUsage},
    };
    for (const Case& c : cases) {
        PeerFlags flags;
        std::string diagnostics;
        EXPECT_EQ(parsePeerFlags(c.args, flags, diagnostics), c.status) << c.args[0];
        EXPECT_EQ(diagnostics, c.diagnostics);
    }
}

}  // namespace
}  // namespace morlac::peer
