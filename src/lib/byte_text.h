// Argument readers and the size cap shared by the byte-text families: code
// pages, matching, compression and bit strings, binary conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/strings.h"
#include "runtime/value.h"
#include "support/result.h"
#include "lib/builtin.h"

namespace morlac::lib::bytetext {

// Largest text (or decompressed block) any of these built-ins makes. A
// program-given count past it is refused rather than allowed to exhaust memory.
inline constexpr size_t kMaxResultBytes = runtime::kMaxStringBytes;

// The error of a result that would pass kMaxResultBytes: catchable, so a
// program that asks for too much can recover.
inline support::Error resultTooLarge(std::string_view builtin) {
    return raiseError(std::string(builtin) + ": result larger than 256 MiB");
}

// An ordinary (uncatchable) error that ends the run with this text.
inline support::Error fatal(std::string_view message) { return support::Error(std::string(message)); }

}  // namespace morlac::lib::bytetext
