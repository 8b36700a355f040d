// The line editor's history (trimmed, no empty lines, no repeats in a row,
// the newest 20 kept, one history per VM) and its plain path over a pipe.
// The raw-mode keys need a terminal: tests/ui drives them through tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include "ui/line_editor.h"
#include "unit/lib/natives_helpers.h"

namespace morlac::ui {
namespace {

using Lines = std::vector<std::string>;

TEST(History, StoresTrimmedLinesWithoutEmptiesOrRepeats) {
    InputHistory history;
    for (const char* line : {"  x ", "x", "", "   ", "y", "x", "\xc2\xa0z\t"}) pushHistory(history, line);
    EXPECT_EQ(history.lines, (Lines{"x", "y", "x", "z"}));
}

TEST(History, KeepsTheNewestTwenty) {
    InputHistory history;
    for (int i = 1; i <= 21; ++i) pushHistory(history, "line " + std::to_string(i));
    ASSERT_EQ(history.lines.size(), kHistoryLimit);
    EXPECT_EQ(history.lines.front(), "line 2");
    EXPECT_EQ(history.lines.back(), "line 21");
}

TEST(History, BelongsToItsVM) {
    auto first = vm::testing::emptyVM();
    auto second = vm::testing::emptyVM();
    pushHistory(inputHistory(*first), "only here");
    EXPECT_EQ(inputHistory(*first).lines, Lines{"only here"});
    EXPECT_TRUE(inputHistory(*second).lines.empty());
}

// Standard input replaced by a pipe holding `bytes` for one test.
class PipedInput {
public:
    explicit PipedInput(std::string_view bytes) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(ends[1]);
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
    }
    ~PipedInput() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

TEST(PlainPath, LineEndsEmptyLinesAndTheEndOfInput) {
    auto vm = vm::testing::emptyVM();
    PipedInput input("one\r\n\n  two  \r\r\nlast");
    ::testing::internal::CaptureStdout();
    std::vector<runtime::Value> read;
    for (int i = 0; i < 6; ++i) read.push_back(readLine(*vm, i == 0 ? "? " : ""));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "? ");

    EXPECT_EQ(read[0].string(), "one");
    EXPECT_TRUE(read[1].isString());  // an empty line is an empty text, not Nil
    EXPECT_EQ(read[1].string(), "");
    EXPECT_EQ(read[2].string(), "  two  ");  // returned as read, stored trimmed
    EXPECT_EQ(read[3].string(), "last");     // a last line without its line end
    EXPECT_TRUE(read[4].isNil());
    EXPECT_TRUE(read[5].isNil());
    EXPECT_EQ(inputHistory(*vm).lines, (Lines{"one", "two", "last"}));
}

}  // namespace
}  // namespace morlac::ui
