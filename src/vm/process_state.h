// Process-wide state every VM of the process shares: the console writer, the
// trace switch and a few values fixed at start. All of it is made on first use
// (or at start) and lives until the process ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace morlac::vm {

// Writer over the process's standard output through which program output
// goes. Each write is taken whole, so a line printed by one VM is never
// split by another VM's line. Into a file or a pipe the texts are held and
// written by a thread of the writer's own, which the first write starts:
// within kHeldOutputDelay of their write, whole lines at a time
// (console_writer.cpp); a terminal gets each text at once.
class ConsoleWriter {
public:
    // Returns the number of bytes taken; callers ignore failures.
    size_t write(std::string_view text);
    // Writes out what was written before (and what stdio's stdout holds),
    // itself or after the thread that is writing; returns once it is out,
    // or dropped by a failed write.
    void flush();
};

ConsoleWriter& consoleWriter();

// The longest a written text waits before it is written out.
inline constexpr std::chrono::milliseconds kHeldOutputDelay{50};

// For the handler of a signal that ends the process, and safe there: when
// the console writer may hold output, its thread writes what was held
// before the signal (for at most a second: a reader that no longer reads
// loses the lines it did not take, whole), then calls end(signal), which
// must not return; the answer is true. False when nothing was ever held,
// or for a second stop signal (after a write under way, at most a moment):
// the caller ends the process itself, at once.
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
