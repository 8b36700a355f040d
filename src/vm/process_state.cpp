// Process-wide VM state: trace switch, start-up values (the console writer
// is console_writer.cpp).
#include "vm/process_state.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace morlac::vm {

namespace {

struct StartValues {
    std::chrono::system_clock::time_point start = std::chrono::system_clock::now();
    bool trace = [] {
        const char* env = std::getenv("ZELVO_VM_DEBUG");
        return env != nullptr && env[0] != '\0';
    }();
    bool noFusion = [] {
        const char* env = std::getenv("ZELVO_VM_NO_FUSION");
        return env != nullptr && env[0] != '\0';
    }();
    // The start instant in hexadecimal, written without stdio: the printf
    // machinery is several pages of the C library that a start would fault in
    // for this one number.
    std::string instance = [this] {
        auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
        char buffer[32];
        auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned long long>(nanos), 16);
        return std::string(buffer, written.ptr);
    }();
};

const StartValues& startValues() {
    static const StartValues values;
    return values;
}

}  // namespace

bool traceEnabled() { return startValues().trace; }

bool fusionSwitchedOff() { return startValues().noFusion; }

void traceLine(std::string_view text) {
    // Keep program output and trace lines in the order they were made.
    consoleWriter().flush();
    std::string line = "[VM] ";
    line.append(text);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::chrono::system_clock::time_point processStartTime() { return startValues().start; }

const std::string& instanceId() { return startValues().instance; }

void initProcessState() { (void)startValues(); }

}  // namespace morlac::vm
