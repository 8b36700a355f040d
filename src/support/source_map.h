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

// A file name interned as internFileName does, held as a number of four
// bytes: what syntax nodes keep of their file. The empty name is number 0.
class FileRef {
public:
    FileRef() = default;
    FileRef(std::string_view name);  // interns name
    FileRef(const char* name) : FileRef(std::string_view(name)) {}

    std::string_view view() const;
    operator std::string_view() const { return view(); }
    uint32_t number() const { return number_; }

    friend bool operator==(FileRef a, FileRef b) { return a.number_ == b.number_; }

private:
    uint32_t number_ = 0;
};

}  // namespace morlac::support
