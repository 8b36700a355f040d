// Whole-file reads and replacements every module shares.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.h"

namespace morlac::support {

// Whether a name holds a zero byte. The system reads a name only up to its
// first zero byte, so such a name would act on another file ("a.ini\0.txt"
// on a.ini): every file and folder operation refuses it as an invalid name.
inline bool holdsZeroByte(std::string_view name) { return name.find('\0') != std::string_view::npos; }

// The bytes of a regular file. Fails with "open <path>: <cause>" when it
// cannot be opened (a name holding a zero byte: "invalid name"), "read <path>: is a directory" for a folder, and
// "read <path>: file larger than <n> bytes" past maxBytes (also for endless
// input such as a device).
Result<std::string> readFile(const std::string& path, size_t maxBytes);

// Writes data to a new file beside path (created with the given mode,
// synced) and renames it over path: a failure leaves whatever was at path
// untouched and no temporary file behind. Fails with "open|write|rename
// <path>: <cause>" (a name holding a zero byte: "invalid name").
Status replaceFile(const std::string& path, std::string_view data, mode_t mode = 0644);

}  // namespace morlac::support
