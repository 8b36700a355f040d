// The tests' exchange with numpy_reference.py (Debian's python3 with
// python3-numpy): cases of named operations on matrices out, numpy's result
// matrices back.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tensor_helpers.h"

namespace morlac::ml::testing {

// Carries matrix cases to a Python process and its answers back as plain text. Each case becomes a
// header line with name, operation and operand count, then one line per operand; the reply has the
// same layout, with results in place of operands. The cases go into a file that the command reads
// on standard input, and its whole output is collected before parsing. A failed run leaves a
// message in the caller's problem string and returns an empty map.
struct Case {
    std::string name;
    std::string op;
    std::vector<Tensor> operands;
};

inline void writeMatrix(std::ostream& out, const Tensor& t) {
    int64_t rows = t.rank() == 2 ? t.shape[0] : 1;
    int64_t cols = t.rank() == 2 ? t.shape[1] : t.size();
    char buffer[40];
    out << rows << ' ' << cols;
    for (int64_t i = 0; i < t.size(); ++i) {
        // Seventeen significant digits bring a double back exactly after parsing.
        std::snprintf(buffer, sizeof buffer, " %.17g", t.get(i));
        out << buffer;
    }
    out << '\n';
}

inline Tensor readMatrix(const std::string& line) {
    std::istringstream in(line);
    int64_t rows = 0, cols = 0;
    in >> rows >> cols;
    std::vector<double> values;
    // strtod also reads "nan" and "inf", which stream extraction into a double would reject.
    std::string word;
    while (in >> word) values.push_back(std::strtod(word.c_str(), nullptr));
    return f64(std::move(values), {rows, cols});
}

// numpy's answers by case name, or an error text.
inline std::map<std::string, std::vector<Tensor>> askNumpy(const std::vector<Case>& cases, std::string& problem) {
    std::map<std::string, std::vector<Tensor>> answers;
    // One file per process: the tests of a binary may run side by side.
    std::string input = ::testing::TempDir() + "numpy_cases_" + std::to_string(getpid()) + ".txt";
    {
        // The enclosing block closes the stream, so the data is on disk before the command opens
        // it.
        std::ofstream out(input);
        for (const Case& c : cases) {
            out << "case " << c.name << ' ' << c.op << ' ' << c.operands.size() << '\n';
            for (const Tensor& t : c.operands) writeMatrix(out, t);
        }
    }
    std::string command = std::string(MORLAC_SYSTEM_PYTHON) + " " + MORLAC_NUMPY_SCRIPT + " < " + input;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        problem = "cannot run " + command;
        return answers;
    }
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    int status = pclose(pipe);
    if (status != 0) {
        problem = command + " failed (status " + std::to_string(status) + "); is python3-numpy installed?";
        return answers;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream head(line);
        std::string word, name;
        size_t count = 0;
        head >> word >> name >> count;
        // Creates the entry even for a count of 0, so an answer without matrices differs from a
        // missing one.
        std::vector<Tensor>& results = answers[name];
        for (size_t k = 0; k < count && std::getline(lines, line); ++k) results.push_back(readMatrix(line));
    }
    return answers;
}

}  // namespace morlac::ml::testing
