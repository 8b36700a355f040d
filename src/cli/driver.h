// The command-line driver: options, usage text and command dispatch.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/result.h"

namespace morlac::vm {
class VM;
}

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

// Reads options left to right. Unknown arguments are skipped; a
// value-taking option that is the last argument fails with "option <name>
// needs a value".
support::Result<Options> parseOptions(const std::vector<std::string>& args);

const std::string& usageText();

// The commands. Each returns the error the driver prints as "Error: %v".
support::Status runFile(const std::string& path, const Options& options);
support::Status execBytecode(const std::string& path, const Options& options);
support::Status compileFile(const std::string& path, const std::string& outputPath, const Options& options);
support::Status printAST(const std::string& path, const Options& options);
support::Status printBytecode(const std::string& path, const Options& options);
// Serves the program in the browser until the listener fails (web mode).
support::Status serveFile(const std::string& path, const Options& options);
// Checks the files side by side and returns the exit status.
int checkFilesParallel(const std::vector<std::string>& paths, const Options& options);

// Gives a VM its database factory and, when the factory opens one, its
// engine; a database that cannot be opened leaves a warning and no engine.
void attachDatabase(vm::VM& vm, const Options& options);

// What every run of a program, by the driver or a standalone executable,
// sets up first: the allocator's settings, the ending on exhausted memory,
// the stop signals, the process's shared state and the modules' built-ins.
void setUpProcess();

// How long the process waits, once a program has ended, for the work still
// running to stop.
inline constexpr std::chrono::seconds kEndGrace{5};
// The end of a program whose run (and the jobs it waits for) is over, with
// the exit status it gives: every worker still running (work no run waits
// for, such as what a server's requests started) is stopped, and when one
// has not ended kEndGrace later the process exits at once with the status.
int endProgram(int status);

// Runs the command line and returns the process exit status.
int runMain(const std::vector<std::string>& argv);

}  // namespace morlac::cli
