// The `peer` command: a bare listening peer that logs what it receives.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morlac::peer {

struct PeerFlags {
    std::string listen = "0.0.0.0:9000";
    std::string bootstrap;  // accepted; without effect
};

// Reads the flags of the flag set "peer" (-name value, -name=value, with
// one or two dashes; "--" or the first argument that is no flag ends them).
// nullopt to go on; otherwise the exit status, after the error and the usage
// (2) or after the usage alone for -h and -help (0), written to `diagnostics`.
std::optional<int> parsePeerFlags(const std::vector<std::string>& args, PeerFlags& flags, std::string& diagnostics);

// Runs the command with the arguments after the word peer. Returns the exit
// status when it cannot start (2 for a bad command line, 0 after -h, 1 when
// the address does not resolve or the socket cannot be opened); otherwise it
// logs each received message until the process is ended from outside. Log
// lines go to standard error as "YYYY/MM/DD HH:MM:SS message".
int cmdPeer(const std::vector<std::string>& args);

}  // namespace morlac::peer
