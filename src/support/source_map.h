// Where each line of preprocessed text came from: a file name and a line in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morlac::support {

struct LineOrigin {
    std::string_view file;  // interned, see internFileName
    int32_t line = 0;       // 1-based line in that file
};

// Maps output line N (1-based) to lines[N-1]. Lines past the end count on
// from the last entry, in its file.
struct LineMap {
    std::vector<LineOrigin> lines;
};

// Returns a view of a process-wide copy of name that lives until exit, so
// tokens and syntax nodes can refer to their file without owning it.
std::string_view internFileName(std::string_view name);

}  // namespace morlac::support
