// Process-wide state every VM of the process shares: the console writer, the
// trace switch and a few values fixed at start. All of it is made on first use
// (or at start) and lives until the process ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace morlac::vm {

// Writer over the process's standard output through which program output goes.
// Each write hands the whole text to stdio at once, so a line printed by one
// VM is never split by another VM's line. What stdio holds back (a file or a
// pipe takes its output in blocks) goes out within kHeldOutputDelay of its
// write, by a thread of the writer's own that the first write starts.
class ConsoleWriter {
public:
    // Returns the number of bytes written; callers ignore failures.
    size_t write(std::string_view text);
    void flush();
};

ConsoleWriter& consoleWriter();

// The longest a written text waits in stdio's buffer before it is flushed.
inline constexpr std::chrono::milliseconds kHeldOutputDelay{50};

// For the handler of a signal that ends the process, and safe there: when
// the console writer may hold output, its thread flushes it (waiting at most
// a second for a reader that no longer reads), then calls end(signal), which
// must not return; the answer is true. False when nothing was ever written,
// or for a second stop signal: the caller ends the process itself, at once.
bool endAfterHeldOutput(int signal, void (*end)(int)) noexcept;

// On when ZELVO_VM_DEBUG held a non-empty text at process start. When on, the
// VM writes lines beginning "[VM] " to standard error.
bool traceEnabled();

// On when ZELVO_VM_NO_FUSION held a non-empty text at process start: the
// linker then forms no fused instruction (vm/fused.h), and every program
// runs through the plain handlers alone, as in a build with MORLAC_NO_FUSION.
bool fusionSwitchedOff();

// Writes one "[VM] ..." trace line (the caller supplies the text after the
// prefix, including its line end) to standard error.
void traceLine(std::string_view text);

// Wall-clock instant of process start.
std::chrono::system_clock::time_point processStartTime();

// 1899-12-30 00:00:00 UTC, day 0 of the day-number conversions, as seconds
// since 1970-01-01 00:00:00 UTC.
constexpr int64_t kBaseDateUnixSeconds = -2209161600;

// Nanoseconds since 1970 at start, in lower-case hexadecimal without prefix.
const std::string& instanceId();

// Forces the start-up values to be made now (the driver calls it first thing,
// so the start instant is the process start and not the first use).
void initProcessState();

}  // namespace morlac::vm
