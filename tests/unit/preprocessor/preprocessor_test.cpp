// Line loop, defines, conditional blocks, the root boundary and line keeping.

#include "pp_helpers.h"

namespace morlac::preprocessor {
namespace {

using pptest::linesOf;
using pptest::process;
using pptest::processLines;
using pptest::sourceLineCount;
using Lines = std::vector<std::string>;

// ---- Defines ----

TEST(Defines, ReplaceWholeWordsOutsideStringsAndComments) {
    // The define takes the first line, so expected results have an empty first line. A quote mark
    // of the other kind inside a text opens nothing: after "it's MAX" the next MAX is replaced. A
    // text left unclosed runs to the end of the line and keeps its names.
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"x := MAX + MAXIMUM", "x := 10 + MAXIMUM"},
        {"x := max + _MAX + MAX_ + MAX1", "x := max + _MAX + MAX_ + MAX1"},
        {"x := (MAX)*MAX", "x := (10)*10"},
        {"s := \"MAX\" + 'MAX' + MAX", "s := \"MAX\" + 'MAX' + 10"},
        {"s := \"it's MAX\" + MAX", "s := \"it's MAX\" + 10"},
        {"x := MAX // MAX", "x := 10 // MAX"},
        {"x := MAX && MAX", "x := 10 && MAX"},
        {"x := /* MAX */ MAX", "x := /* MAX */ 10"},
        {"b := [MAX]", "b := [10]"},  // bracket strings are not skipped
        {"s := \"unclosed MAX", "s := \"unclosed MAX"},
        {"ação := MAX", "ação := 10"},
        {"çMAX", "ç10"},  // non-ASCII bytes are not word bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(processLines(std::string("#define MAX 10\n") + c.line), (Lines{"", c.expected}))
            << c.line;
    }
}

TEST(Defines, LinesInsideBlockCommentKeepNames) {
    EXPECT_EQ(processLines("#define MAX 10\nMAX /* MAX\nMAX\n*/ MAX\nMAX"),
              (Lines{"", "10 /* MAX", "MAX", "*/ MAX", "10"}));
}

TEST(Defines, ValuelessDefineIsDefinedAndRemovesUses) {
    // A use of EMPTY turns into nothing and the blanks on both sides of it stay, hence two blanks
    // between a and b.
    EXPECT_EQ(processLines("#define EMPTY\na EMPTY b\n#ifdef EMPTY\nyes\n#else\nno\n#endif"),
              (Lines{"", "a  b", "", "yes", "", "", ""}));
}

TEST(Defines, UndefAndRedefine) {
    // The last define wins without an undef in between. Undefining an unknown name, or giving no
    // name, changes nothing but still leaves an empty line.
    EXPECT_EQ(processLines("#define A 1\nA\n#undef A\nA\n#define A 2\n#define A 3\nA\n#undef NOPE\n#undef"),
              (Lines{"", "1", "", "A", "", "", "3", "", ""}));
}

TEST(Defines, ValueCutAtCommentOutsideQuotes) {
    Preprocessor pp;
    // The // inside the quotes belongs to the value; the one after them cuts it. Blanks and tabs
    // around name and value are dropped, and a define with no name adds no entry, so two remain.
    pp.parseDefine("#define URL \"http://x\" // the site");
    pp.parseDefine("#define  \tTABBED\t 7 ");
    pp.parseDefine("#define");
    pp.parseDefine("#define   ");
    EXPECT_EQ(pp.defines.at("URL"), "\"http://x\"");
    EXPECT_EQ(pp.defines.at("TABBED"), "7");
    EXPECT_EQ(pp.defines.size(), 2u);
}

TEST(Defines, ContinuationJoinsWithBlankAndKeepsLines) {
    Preprocessor pp;
    Output out = process(pp, "#define X 1 +;\n   2\nX\n#define Y 3 // note;\nY\n#define Z 4; // more\n5\nZ");
    EXPECT_EQ(pp.defines.at("X"), "1 + 2");
    EXPECT_EQ(pp.defines.at("Y"), "3");  // a ";" ending the comment continues nothing
    EXPECT_EQ(pp.defines.at("Z"), "4 5");
    EXPECT_EQ(linesOf(out.text), (Lines{"", "", "1 + 2", "", "3", "", "", "4 5"}));
}

TEST(Defines, ValuesAreRescannedForOtherNames) {
    // B may be defined after A, because values are expanded at the point of use. A name met again
    // inside its own expansion is left alone, which ends S after one step and brings P back to P
    // by way of Q. Quoted names inside a value stay as well.
    EXPECT_EQ(processLines("#define A B\n#define B 5\nA + B"), (Lines{"", "", "5 + 5"}));
    EXPECT_EQ(processLines("#define S S+1\nS"), (Lines{"", "S+1"}));
    EXPECT_EQ(processLines("#define P Q\n#define Q P\nP Q"), (Lines{"", "", "P Q"}));
    EXPECT_EQ(processLines("#define N \"N\" + M\n#define M 2\nN"), (Lines{"", "", "\"N\" + 2"}));
}

TEST(Defines, ExponentialValuesStayBounded) {
    std::string src;
    // Each name stands for four of the next, so full expansion of D0 would give 4 to the power 40
    // words. The result has to stay under 8 MiB instead.
    for (int k = 0; k < 40; ++k) {
        std::string next = "D" + std::to_string(k + 1);
        src += "#define D" + std::to_string(k) + " " + next + " " + next + " " + next + " " + next + "\n";
    }
    src += "D0";
    Preprocessor pp;
    Output out = process(pp, src);
    EXPECT_LT(out.text.size(), size_t(8) << 20);
}

TEST(Defines, NamesWithOtherCharacters) {
    // The name runs up to the first blank, so "F(x)" is a literal name with no parameters. The
    // word rule still holds at its front: gF(x) stays because g is a word character.
    EXPECT_EQ(processLines("#define F(x) y\na := F(x) + G F(x)+ gF(x)"), (Lines{"", "a := y + G y+ gF(x)"}));
    EXPECT_EQ(processLines("#define AÇÃO 1\nx := AÇÃO + \"AÇÃO\""), (Lines{"", "x := 1 + \"AÇÃO\""}));
}

TEST(Defines, CallerDefinesApply) {
    Preprocessor pp;
    // Entries put into the map before processing act like defines read from the source, for #ifdef
    // as well as for replacement.
    pp.defines["DEBUG"] = "";
    pp.defines["LEVEL"] = "3";
    EXPECT_EQ(linesOf(process(pp, "#ifdef DEBUG\nx := LEVEL\n#endif").text), (Lines{"", "x := 3", ""}));
}

TEST(Defines, ReplaceWord) {
    // Unlike line processing, replaceWord knows nothing of quotes and replaces inside them too.
    // Inserted text is not searched again, so AA becoming AAA ends there, and an empty word
    // returns the text unchanged.
    EXPECT_EQ(replaceWord("MAX+MAXI+xMAX+MAX", "MAX", "1"), "1+MAXI+xMAX+1");
    EXPECT_EQ(replaceWord("\"MAX\" MAX", "MAX", "M"), "\"M\" M");
    EXPECT_EQ(replaceWord("AA AAA", "AA", "AAA"), "AAA AAA");
    EXPECT_EQ(replaceWord("abc", "", "x"), "abc");
    EXPECT_EQ(replaceWord("ção", "ç", "c"), "cão");
}

// ---- Conditional blocks ----

TEST(Conditionals, ChooseBranchAndKeepLines) {
    // Directive lines and skipped lines come out empty, so expected has one entry per source line.
    // A second #else does not end the branch the first one chose, an unclosed block runs to the
    // end of the text, and a stray #endif or #else just leaves an empty line. With a blank after
    // the "#" the line is no directive.
    struct Case {
        const char* src;
        Lines expected;
    } cases[] = {
        {"#define A\n#ifdef A\nyes\n#else\nno\n#endif\nafter", {"", "", "yes", "", "", "", "after"}},
        {"#ifdef A\nyes\n#else\nno\n#endif\nafter", {"", "", "", "no", "", "after"}},
        {"#ifndef A\nyes\n#else\nno\n#endif", {"", "yes", "", "", ""}},
        {"#IfDef A\nyes\n#EndIf", {"", "", ""}},
        {"#ifdef A // not defined\nyes\n#else\nno\n#endif", {"", "", "", "no", ""}},
        {"#define A\n#ifdef A // trailing comment\nyes\n#endif", {"", "", "yes", ""}},
        {"#ifdef A\nyes\n#else\nno\n#else\nalso\n#endif", {"", "", "", "no", "", "also", ""}},
        {"#ifndef A\nunclosed\nrest", {"", "unclosed", "rest"}},
        {"#ifdef A\nunclosed\nrest", {"", "", ""}},
        {"x\n#endif\n#else\ny", {"x", "", "", "y"}},
        {"# ifdef A\nz", {"# ifdef A", "z"}},
    };
    for (const Case& c : cases) EXPECT_EQ(processLines(c.src), c.expected) << c.src;
}

TEST(Conditionals, BranchNotTakenHasNoEffect) {
    Preprocessor pp;
    // The first #else belongs to INNER although the whole branch is skipped. Were it taken for
    // OUTER's, "#define X 2" would run and the X lines would change.
    Output out = process(pp,
                         "#ifdef OUTER\n"
                         "#ifdef INNER\n#define X 1\n#else\n#define X 2\n#endif\n"
                         "in\n"
                         "#else\n"
                         "X\n"
                         "#endif\nX");
    EXPECT_FALSE(pp.defines.contains("X"));
    EXPECT_EQ(linesOf(out.text), (Lines{"", "", "", "", "", "", "", "", "X", "", "X"}));
}

TEST(Conditionals, NestedBlocksInChosenBranch) {
    // B becomes defined inside the very block that tested for its absence. The choice already made
    // stands, and the define outlives both blocks.
    EXPECT_EQ(processLines("#define A\n#ifdef A\n#ifndef B\n#define B 7\nin\n#else\nnot\n#endif\nB\n#endif\nB"),
              (Lines{"", "", "", "", "in", "", "", "", "7", "", "7"}));
}

TEST(Conditionals, BranchStartsOutsideBlockComment) {
    // A block comment left open in a branch ends with the branch.
    EXPECT_EQ(processLines("#define M 1\n#ifndef Q\n/* open\n#endif\nM"), (Lines{"", "", "/* open", "", "1"}));
}

TEST(Conditionals, DepthLimitEmptiesInnermostText) {
    // Thirty nested blocks are still processed; at 31 the innermost text comes out empty. The line
    // count and the text after the blocks must not suffer from it.
    for (int levels : {30, 31}) {
        std::string src = "#define D\n";
        for (int k = 0; k < levels; ++k) src += "#ifdef D\n";
        src += "deep\n";
        for (int k = 0; k < levels; ++k) src += "#endif\n";
        src += "after";
        Preprocessor pp;
        Output out = process(pp, src);
        Lines lines = linesOf(out.text);
        ASSERT_EQ(lines.size(), sourceLineCount(src));
        // Index 0 is the define and the next `levels` entries are the #ifdef lines, so "deep" sits
        // at 1 + levels.
        EXPECT_EQ(lines[1 + levels], levels == 30 ? "deep" : "") << levels;
        EXPECT_EQ(lines.back(), "after");
    }
}

// ---- Root boundary and line keeping ----

TEST(RootBoundary, FirstCodeLineOfRootFile) {
    struct Case {
        const char* src;
        int expected;
    } cases[] = {
        {"#include \"missing1.ch\"\n#include \"missing2.ch\"\n\nUser Function X()", 4},
        {"// note\n/* block */\n  \n* star comment counts\nx", 4},
        {"&& comment\nx", 1},
        {"#ifdef A\n#else\ninside\n#endif\nx := 1", 5},
        {"#define A 1\n   ", 0},
    };
    for (const Case& c : cases) {
        // A new Preprocessor per case keeps defines and the boundary of one case out of the next.
        Preprocessor pp;
        (void)process(pp, c.src);
        EXPECT_EQ(pp.rootBoundaryLine, c.expected) << c.src;
    }
}

TEST(LineKeeping, EveryInputLineYieldsOneMappedLine) {
    const std::string src =
        "#define A 1 +;\n"
        "  2\n"
        "#xcommand SAY <x> ;\n"
        "   => QOut(<x>)\n"
        "SAY A ;\n"
        "  + 3\n"
        "x := 1 ;\n"
        "  + 2\n"
        "#ifdef A\n"
        "y := A\n"
        "#else\n"
        "z\n"
        "#endif\n"
        "BEGINSQL ALIAS Q\n"
        "  SELECT 1\n"
        "\n"
        "ENDSQL\n"
        "BEGIN REPORT QUERY oSec\n"
        "/*\n"
        "#define B\n"
        "*/\n"
        "#else\n"
        "last\n";
    Preprocessor pp;
    Output out = process(pp, src);
    Lines lines = linesOf(out.text);
    // Both sizes are asserted first because the loop below reads the map at the index of each
    // output line.
    ASSERT_EQ(lines.size(), sourceLineCount(src));
    ASSERT_EQ(out.lineMap.lines.size(), lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(out.lineMap.lines[k].line, int(k + 1));
        EXPECT_EQ(out.lineMap.lines[k].file, "main.prw");
    }
    EXPECT_EQ(lines[4], "QOut(1 + 2 + 3)");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "x := 1 ;");  // no rule: the lexer joins it
    EXPECT_EQ(lines[9], "y := 1 + 2");
    EXPECT_EQ(lines[17], "");
    // The line lies inside a block comment, so it passes as text and B is never defined.
    EXPECT_EQ(lines[19], "#define B");
    EXPECT_FALSE(pp.defines.contains("B"));
    EXPECT_EQ(lines[22], "last");
}

TEST(LineKeeping, PlainTextPassesThrough) {
    const std::string src = "Function F()\r\n  Local x := 1\t\r\n  Return x\r\n";
    Preprocessor pp;
    Output out = process(pp, src);
    // Carriage returns, tabs and trailing blanks survive. The source ends with a line break, so an
    // empty fourth line follows it; that line gets its own "\n" and its own map entry.
    EXPECT_EQ(out.text, src + "\n");
    EXPECT_EQ(out.lineMap.lines.size(), 4u);
}

TEST(LineKeeping, DirectiveWordsAnyCaseAndRunOn) {
    // Letters run on to the directive word are skipped with it, so "#defineX B 2" defines B as 2.
    // Unknown directives pass through unchanged.
    EXPECT_EQ(processLines("#DeFiNe A 1\n#defineX B 2\nA B"), (Lines{"", "", "1 2"}));
    EXPECT_EQ(processLines("#pragma x\n#stuff"), (Lines{"#pragma x", "#stuff"}));
}

TEST(BlockComments, ScanState) {
    struct Case {
        const char* line;
        bool in;
        bool expected;
    } cases[] = {
        {"a /* b", false, true},     {"a /* b */ c", false, false}, {"// /*", false, false},
        {"\"/*\" x", false, false},  {"'/*' /*", false, true},      {"x */ y", true, false},
        {"x */ /* y", true, true},   {"\"*/\"", true, false},       {"nothing", true, true},
        {"\"open /*", false, false}, {"/*/", false, true},
    };
    for (const Case& c : cases) EXPECT_EQ(scanBlockComment(c.line, c.in), c.expected) << c.line;
}

TEST(Robustness, ArbitraryBytesNeverFail) {
    std::string src;
    // The fixed seed makes the bytes the same on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    const char alphabet[] = "#/*;\"'[]<>=: \t\r\nabXIFDEFNSQLBEGINCLUDE%.,{}\\&";
    for (int k = 0; k < 20000; ++k) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat quickly. The -1
        // leaves out the terminating zero of the array.
        src += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    // The rule and the define both produce their own name again, so expansion has to stop by
    // itself. The same bytes then follow a second time, with these two in front of them.
    src += "\n#xcommand a <b> => a <b> ; a\n#define a a b\n" + src;
    Preprocessor pp;
    auto result = pp.processFile(src, "fuzz.prw");
    // An error result is acceptable for such input; a successful one must still have one map entry
    // per output line.
    if (result.ok()) {
        EXPECT_EQ(result->lineMap.lines.size(), linesOf(result->text).size());
    }
}

}  // namespace
}  // namespace morlac::preprocessor
