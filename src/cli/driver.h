// The command-line driver: options, usage text and command dispatch.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace morlac::cli {

inline constexpr const char* kVersion = "v3.0.0";

struct Options {
    std::vector<std::string> includes;
    std::map<std::string, std::string> defines;
    bool uiEnabled = false;
    std::string dbPath;
    std::string dbBackend = "sqlite";
    std::string port;
    bool watch = false;
    bool gui = false;
    std::string debugPort;
};

// Reads options left to right; never fails. Unknown arguments are skipped.
Options parseOptions(const std::vector<std::string>& args);

const std::string& usageText();

// Runs the command line and returns the process exit status.
int runMain(const std::vector<std::string>& argv);

}  // namespace morlac::cli
