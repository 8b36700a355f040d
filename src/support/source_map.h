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

// The mapping of a LineMap held as runs of lines that follow each other in
// one file (a file without includes is one run), for a reader that walks the
// lines in order. Empty, it maps every line to itself in no particular file.
class LineRuns {
public:
    LineRuns() = default;
    explicit LineRuns(const LineMap& map);

    bool empty() const { return runs_.empty(); }
    // The number of lines of the map the runs were made from.
    size_t lineCount() const { return lineCount_; }

    // Walks output lines from 1 upwards: the origin of line (1-based; cheap
    // when never smaller than at the previous call, correct in any case).
    // Meaningless when empty.
    LineOrigin next(int64_t line);

private:
    struct Run {
        int64_t first;  // output line of the run's first line
        LineOrigin origin;  // where that line came from
    };
    std::vector<Run> runs_;
    size_t at_ = 0;  // the run of the last line asked for
    size_t lineCount_ = 0;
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
