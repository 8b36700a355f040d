// The render built-ins: boxes with and without colours, the repainting
// stream box's cursor sequences, Markdown and the terminal width.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "ui/styles.h"
#include "ui/text_layout.h"
#include "unit/lib/natives_helpers.h"
#include "vm/process_state.h"

namespace morlac::ui {
namespace {

using runtime::Value;
using vm::testing::callOk;
using vm::testing::num;
using vm::testing::str;

// A line end closing the text adds no row: "a" and "a\n" both give one. Tests that care about a
// trailing line end must therefore look at the last character of the text itself.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::stringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Each test states whether styles write escape sequences.
class RenderTest : public ::testing::Test {
protected:
    // The colour switch is not tied to a machine and would outlast the test, so it is turned off
    // again for whichever test runs next.
    void TearDown() override { setColoursEnabled(false); }
};

TEST_F(RenderTest, BoxWithoutTitleFramesTheBodyInColour39) {
    setColoursEnabled(true);
    std::string box = callOk("UIBOX", {str(""), str("word")}).string();
    std::vector<std::string> rows = lines(box);
    // An empty title takes no row of its own, leaving the top border, one body row and the bottom
    // border.
    ASSERT_EQ(rows.size(), 3u);
    // Six strokes between the corners: four columns for "word" and one blank on each side.
    EXPECT_EQ(rows[0], "\033[38;5;39m\xe2\x95\xad\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x95\xae\033[0m");
    // Each border stroke resets the colour before the text begins, so the body stays in the
    // terminal's own style.
    EXPECT_EQ(rows[1], "\033[38;5;39m\xe2\x94\x82\033[0m word \033[38;5;39m\xe2\x94\x82\033[0m");
    EXPECT_EQ(stripEscapes(rows[2]), "\xe2\x95\xb0\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x95\xaf");
    EXPECT_NE(box.back(), '\n');
}

TEST_F(RenderTest, BoxTitleIsBoldInTheColourAboveThePlainBody) {
    setColoursEnabled(true);
    std::vector<std::string> rows = lines(callOk("UIBOX", {str("T"), str("x"), str("212")}).string());
    ASSERT_EQ(rows.size(), 4u);
    // Bold and colour share one sequence that covers just the title text, without the padding
    // around it.
    EXPECT_NE(rows[1].find("\033[1;38;5;212mT\033[0m"), std::string::npos) << rows[1];
    EXPECT_EQ(stripEscapes(rows[2]), "\xe2\x94\x82 x \xe2\x94\x82");
    EXPECT_EQ(rows[2].find("\033[1"), std::string::npos);  // the body is never styled
    EXPECT_NE(rows[0].find("\033[38;5;212m"), std::string::npos);  // the border takes the colour too
}

TEST_F(RenderTest, BoxWidthWrapsTheBodyInsideABlockOfThatWidth) {
    setColoursEnabled(false);
    // The width of 10 counts the blank on each side but not the border, which leaves 8 columns for
    // text. "um texto" fills exactly those 8, and the title "T" is padded up to them.
    std::string box = callOk("UIBOX", {str("T"), str("um texto bem mais longo que dez colunas"), str("39"), num(10)}).string();
    std::vector<std::string> rows = lines(box);
    ASSERT_GT(rows.size(), 4u);
    for (const std::string& row : rows) EXPECT_EQ(displayWidth(row), 12u) << row;  // 10 inside the border
    EXPECT_EQ(rows[1], "\xe2\x94\x82 T        \xe2\x94\x82");
    EXPECT_EQ(rows[2], "\xe2\x94\x82 um texto \xe2\x94\x82");
}

TEST_F(RenderTest, BoxArgumentsReadAsText) {
    setColoursEnabled(false);
    // An explicit Nil title is the text "Nil"; an absent body reads "Nil".
    EXPECT_EQ(lines(callOk("UIBOX", {Value(), str("b")}).string())[1], "\xe2\x94\x82 Nil \xe2\x94\x82");
    EXPECT_EQ(lines(callOk("UIBOX", {}).string())[1], "\xe2\x94\x82 Nil \xe2\x94\x82");
    // The number 7 reads as a title like any text, so the box has four rows: two borders, title
    // and body.
    EXPECT_EQ(lines(callOk("UIBOX", {num(7), num(1.5)}).string()).size(), 4u);
    // A width past any terminal is taken as 4,096 columns, not built in memory.
    std::vector<std::string> wide = lines(callOk("UIBOX", {str("t"), str("b"), str("39"), num(1e12)}).string());
    // 4,096 columns inside and one border stroke on each side.
    EXPECT_EQ(displayWidth(wide[0]), 4098u);
    // Wide characters keep the right border aligned.
    std::vector<std::string> rows = lines(callOk("UIBOX", {str(""), str("\xe6\x97\xa5\xe6\x9c\xac\nab")}).string());
    // The first body row takes 4 columns in 6 bytes, the second 2 in 2; the rows line up only if
    // padding is counted in columns.
    EXPECT_EQ(displayWidth(rows[1]), displayWidth(rows[2]));
}

TEST_F(RenderTest, StreamBoxRepaintsInPlaceUntilReset) {
    setColoursEnabled(false);
    auto vm = vm::testing::emptyVM();
    ::testing::internal::CaptureStdout();
    // The first box is drawn plainly; the second and third must each wipe the one before, so the
    // third call shows that repainting carries on.
    for (const char* body : {"one", "two", "six"}) callOk(*vm, "UISTREAMBOX", {str(""), str(body)});
    // After the reset the next box is printed below the last one, which stays on the screen.
    callOk(*vm, "UISTREAMRESET");
    callOk(*vm, "UISTREAMBOX", {str(""), str("new")});
    // The console writer may still hold output back, and it has to reach standard output before
    // the capture ends.
    vm::consoleWriter().flush();
    std::string out = ::testing::internal::GetCapturedStdout();

    // The expected boxes come from UIBOX, so this test depends only on the cursor sequences and
    // not on how a box is drawn.
    const std::string box1 = callOk("UIBOX", {str(""), str("one")}).string();
    const std::string box2 = callOk("UIBOX", {str(""), str("two")}).string();
    const std::string box3 = callOk("UIBOX", {str(""), str("six")}).string();
    const std::string box4 = callOk("UIBOX", {str(""), str("new")}).string();
    // Moves up 3 rows, returns to the first column and clears from there to the end of the screen.
    // The count fits because the line end after each box leaves the cursor one row below it.
    const std::string up = "\033[3A\r\033[0J";  // a one-line body makes a box of 3 rows
    EXPECT_EQ(out, box1 + "\n" + up + box2 + "\n" + up + box3 + "\n" + box4 + "\n");
}

TEST_F(RenderTest, MarkdownRendersWithoutATrailingLineEnd) {
    setColoursEnabled(true);
    std::string heading = callOk("UIMARKDOWN", {str("# Title\n")}).string();
    EXPECT_NE(heading.find("\033["), std::string::npos);
    EXPECT_NE(stripEscapes(heading).find("Title"), std::string::npos);
    EXPECT_NE(heading.back(), '\n');

    setColoursEnabled(false);
    std::string words;
    // Forty words of five columns make 200, which needs at least three rows at a width of 80.
    for (int i = 0; i < 40; ++i) words += "word ";
    // Width 0 (and an absent one) wraps at 80 columns.
    for (const std::vector<Value>& args : {std::vector<Value>{str(words), num(0)}, std::vector<Value>{str(words)}}) {
        std::vector<std::string> rows = lines(callOk("UIMARKDOWN", args).string());
        ASSERT_GT(rows.size(), 2u);
        for (const std::string& row : rows) EXPECT_LE(displayWidth(row), 80u) << row;
        // The lower bound catches a default that wraps much too early, which the limit of 80 alone
        // would let pass.
        EXPECT_GT(displayWidth(rows[0]), 70u);
    }
    std::vector<std::string> narrow = lines(callOk("UIMARKDOWN", {str(words), num(20)}).string());
    for (const std::string& row : narrow) EXPECT_LE(displayWidth(row), 20u) << row;
}

TEST_F(RenderTest, MarkdownBlocks) {
    setColoursEnabled(false);
    std::string text =
        "## Sub\n\nSome *em* and **strong** and `code` and [site](http://example.com).\n\n"
        "- one\n- two\n  - inner\n\n1. first\n2. second\n\n> quoted\n\n```\nx := 1\n```\n\n"
        "| a | b |\n|---|---|\n| 1 | 22 |\n\n---\n\nA &amp; B";
    // Without colours the markers of emphasis and code vanish, but the heading keeps its hashes.
    // Every block is set in by two columns, code by four, with a single blank row between blocks.
    // The table's second column is two wide because of "22", and a link shows its address after
    // its text.
    std::vector<std::string> expected = {
        "  ## Sub",
        "",
        "  Some em and strong and code and site http://example.com.",
        "",
        "  \xe2\x80\xa2 one",
        "  \xe2\x80\xa2 two",
        "    \xe2\x80\xa2 inner",
        "",
        "  1. first",
        "  2. second",
        "",
        "  \xe2\x94\x82 quoted",
        "",
        "    x := 1",
        "",
        "  a \xe2\x94\x82 b",
        "  \xe2\x94\x80\xe2\x94\x80\xe2\x94\xbc\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80",
        "  1 \xe2\x94\x82 22",
        "",
        "  --------",
        "",
        "  A & B",
    };
    EXPECT_EQ(lines(callOk("UIMARKDOWN", {str(text)}).string()), expected);
}

TEST_F(RenderTest, TermWidthFallsBackWhenOutputIsNoTerminal) {
    // On a real terminal the built-in would give that terminal's width, and the fallbacks could
    // not be checked.
    if (::isatty(STDOUT_FILENO)) GTEST_SKIP() << "standard output is a terminal";
    EXPECT_EQ(callOk("UITERMWIDTH", {num(120)}).asNumber(), 120);
    // Without an argument the fallback is 80 columns; a given one, as above, takes its place.
    EXPECT_EQ(callOk("UITERMWIDTH").asNumber(), 80);
}

}  // namespace
}  // namespace morlac::ui
