// Helpers shared by the preprocessor tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "preprocessor/preprocessor.h"

namespace morlac::preprocessor::pptest {

// The output lines, each without its "\n".
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// Number of lines the preprocessor sees in a source text.
inline size_t sourceLineCount(std::string_view text) {
    return size_t(std::count(text.begin(), text.end(), '\n')) + 1;
}

inline Output process(Preprocessor& pp, std::string_view text, std::string_view file = "main.prw") {
    auto result = pp.processFile(text, file);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message());
    if (!result.ok()) return {};
    return std::move(result).value();
}

inline std::vector<std::string> processLines(std::string_view text) {
    Preprocessor pp;
    return linesOf(process(pp, text).text);
}

}  // namespace morlac::preprocessor::pptest
