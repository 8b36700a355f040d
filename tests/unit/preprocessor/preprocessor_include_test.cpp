// Include files: search order, case-insensitive lookup, once-only loading,
// rejected files, depth limit and the line map of included lines.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pp_helpers.h"
#include "temp_dir.h"

namespace morlac::preprocessor {
namespace {

namespace fs = std::filesystem;
using pptest::linesOf;
using pptest::process;
using Lines = std::vector<std::string>;

class IncludeTest : public morlac::testing::TempDirTest {
protected:
    void write(const std::string& relative, std::string_view content) { writeFile(relative, content); }
    std::string dir(const std::string& relative) { return path(relative); }

    Lines run(Preprocessor& pp, std::string_view src) { return linesOf(process(pp, src).text); }

};

TEST_F(IncludeTest, SearchOrderAcrossFoldersAndSubfolders) {
    // The content of these files names the folder they lie in, so the output tells which copy was
    // loaded.
    write("A/ch/o1.ch", "A/ch");
    write("A/include/o1.ch", "A/include");
    write("B/o1.ch", "B");
    write("A/includes/o2.ch", "A/includes");
    write("B/o2.ch", "B");
    write("A/include/O3.Ch", "A/include folded");
    write("B/o3.ch", "B");
    write("B/o4.ch", "B");
    Preprocessor pp;
    pp.includePaths = {dir("A"), dir("B")};  // B plays the source file's folder, searched last
    // "ch" comes before "include", and the subfolders of A before B. For o3.ch a match in A that
    // differs in case still wins over the exact name in B. An included file's lines come first,
    // followed by an empty line for the directive itself.
    EXPECT_EQ(run(pp, "#include \"o1.ch\"\n#include \"o2.ch\"\n#include \"o3.ch\"\n#include <o4.ch>"),
              (Lines{"A/ch", "", "A/includes", "", "A/include folded", "", "B", ""}));
}

TEST_F(IncludeTest, EachNameLoadedOnceIgnoringCase) {
    write("x.ch", "inc");
    Preprocessor pp;
    pp.includePaths = {dir("")};
    // The third name opens with a quote and closes with ">", which is accepted. The repeated names
    // leave only the empty line of their directive.
    EXPECT_EQ(run(pp, "#include \"x.ch\"\n#INCLUDE <X.CH>\n#InClUdE \"x.Ch>\nafter"),
              (Lines{"inc", "", "", "", "after"}));
    // Names are recorded in lower case, which is what makes the lookup ignore case.
    EXPECT_TRUE(pp.includedOnce.contains("x.ch"));
}

TEST_F(IncludeTest, FolderPartsMatchIgnoringCase) {
    write("Inc/Sub/Foo.ch", "found");
    Preprocessor pp;
    pp.includePaths = {dir("")};
    // "found" comes twice although both names lead to the same file: once-only loading goes by the
    // name as written, apart from case, and the backslashes make it a different name.
    EXPECT_EQ(run(pp, "#include \"inc/SUB/foo.CH\"\n#include \"INC\\sub\\FOO.ch\""),
              (Lines{"found", "", "found", ""}));
    // The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(findFileFold(dir(""), "inc/sub/FOO.CH"), (dir_ / "Inc/Sub/Foo.ch").string());
    EXPECT_EQ(findFileFold(dir(""), "./inc//Sub/foo.ch"), (dir_ / "Inc/Sub/Foo.ch").string());
    EXPECT_EQ(findFileFold(dir(""), "inc"), "");  // a folder is not a file
    EXPECT_EQ(findFileFold(dir(""), "nope/foo.ch"), "");
    EXPECT_EQ(findFileFold(dir("missing"), "foo.ch"), "");
}

TEST_F(IncludeTest, SingleQuotedNamesLoadLikeDoubleQuoted) {
    // Both lines are definitions and come out empty; with the directive's own line that makes the
    // three empty lines before the first code.
    write("A/ch/q.ch", "#define LIMIT 42\n#xtranslate Twice(<x>) => (<x> * 2)");
    write("B/q.ch", "not reached");
    // The apostrophe within double quotes belongs to the name and must not end it.
    write("B/It's.ch", "apostrophe");
    Preprocessor pp;
    pp.includePaths = {dir("A"), dir("B")};
    // The same search order as a double-quoted name; a missing file is
    // skipped without a word, and the name counts once whatever its quotes.
    EXPECT_EQ(run(pp, "#include 'q.ch'\nx := Twice(LIMIT)\n#include 'nope.ch'\n#include \"Q.CH\"\n"
                      "#include \"it's.ch\"\ny"),
              (Lines{"", "", "", "x := (42 * 2)", "", "", "apostrophe", "", "y"}));
    // A name is recorded even when no file was found for it.
    EXPECT_TRUE(pp.includedOnce.contains("nope.ch"));
}

TEST_F(IncludeTest, FilesWithZeroBytesAreSkipped) {
    // The length is given because a string built from the bare literal would end at the zero byte.
    write("A/z.ch", std::string("bin\0ary", 7));
    write("B/z.ch", "text");
    std::string late(600, 'a');
    // The zero is the very last of 600 bytes and the file is still loaded, so only an earlier part
    // of a file is searched for zeros. In z.ch it is the fourth byte, which rejects that copy and
    // lets the search go on to B.
    late[599] = '\0';
    write("A/late.ch", late);
    Preprocessor pp;
    pp.includePaths = {dir("A"), dir("B")};
    Lines lines = run(pp, "#include \"z.ch\"\n#include \"late.ch\"");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "text");
    EXPECT_EQ(lines[2].substr(0, 3), "aaa");
}

TEST_F(IncludeTest, MissingOrEmptyIncludesAreSilent) {
    // An empty file counts as found and ends the search, so the copy in B is not read. It adds no
    // line of its own to the output.
    write("A/empty.ch", "");
    write("B/empty.ch", "not reached");
    Preprocessor pp;
    pp.includePaths = {dir("A"), dir("B")};
    EXPECT_EQ(run(pp, "#include \"nope.ch\"\n#include\n#include nope.ch\n#include \"empty.ch\"\nx"),
              (Lines{"", "", "", "", "x"}));
}

TEST_F(IncludeTest, DepthLimitEmptiesInnermostFile) {
    // The chain is longer than the limit: f31.ch exists but must yield nothing, so the missing
    // f33.ch is never what stops it.
    for (int k = 1; k <= 32; ++k)
        write("f" + std::to_string(k) + ".ch",
              "L" + std::to_string(k) + "\n#include \"f" + std::to_string(k + 1) + ".ch\"");
    Preprocessor pp;
    pp.includePaths = {dir("")};
    Lines lines = run(pp, "#include \"f1.ch\"");
    Lines expected;
    for (int k = 1; k <= 30; ++k) expected.push_back("L" + std::to_string(k));
    // 30 of these belong to f1.ch to f30.ch and one to the root. They gather at the end because a
    // directive's empty line follows the content it brought in.
    expected.resize(expected.size() + 31);  // the directive line of every level
    EXPECT_EQ(lines, expected);
}

TEST_F(IncludeTest, SelfAndMutualIncludesStop) {
    write("a.ch", "#include \"b.ch\"\nA");
    write("b.ch", "#include \"a.ch\"\nB");
    write("s.ch", "#include \"s.ch\"\nS");
    Preprocessor pp;
    pp.includePaths = {dir("")};
    // a.ch loads b.ch, whose include of a.ch gives only an empty line; then come B, the empty line
    // of a.ch's directive, A and that of the root. This works only if a name is recorded before
    // its file is processed.
    EXPECT_EQ(run(pp, "#include \"a.ch\"\n#include \"s.ch\""), (Lines{"", "B", "", "A", "", "", "S", ""}));
}

TEST_F(IncludeTest, IncludedLinesMapToTheirFile) {
    write("m.ch", "m1\nm2\n");
    Preprocessor pp;
    pp.includePaths = {dir("")};
    Output out = process(pp, "a\n#include \"m.ch\"\nb");
    EXPECT_EQ(linesOf(out.text), (Lines{"a", "m1", "m2", "", "", "b"}));
    std::string path = (dir_ / "m.ch").string();
    std::vector<std::pair<std::string, int>> origins;
    for (const auto& origin : out.lineMap.lines) origins.emplace_back(origin.file, origin.line);
    EXPECT_EQ(origins, (std::vector<std::pair<std::string, int>>{
                           {"main.prw", 1}, {path, 1}, {path, 2}, {path, 3}, {"main.prw", 2}, {"main.prw", 3}}));
}

TEST_F(IncludeTest, DefinitionsCarryOverButBoundaryStaysInRoot) {
    write("c.ch", "#define X 42\n#xcommand SHOW <v> => QOut(<v>)\ncode in header");
    Preprocessor pp;
    pp.includePaths = {dir("")};
    EXPECT_EQ(run(pp, "#include \"c.ch\"\n\nSHOW X"), (Lines{"", "", "code in header", "", "", "QOut(42)"}));
    EXPECT_EQ(pp.rootBoundaryLine, 3);
}

TEST_F(IncludeTest, SqlBlocksNumberedAcrossFiles) {
    write("q.ch", "BEGINSQL\nSELECT 1\nENDSQL");
    Preprocessor pp;
    pp.includePaths = {dir("")};
    // The block in q.ch takes number 2 because it is met between the two of the root. The ENDSQL
    // line comes out empty without an ALIAS and as the __SqlArea call with one.
    EXPECT_EQ(run(pp, "BEGINSQL\nENDSQL\n#include \"q.ch\"\nBEGINSQL ALIAS T\nENDSQL"),
              (Lines{R"(__sql1 := "")", "", R"(__sql2 := "")", R"(__sql2 += "SELECT 1")", "", "",
                     R"(__sql3 := "")", "__SqlArea(T, __sql3)"}));
    EXPECT_EQ(pp.sqlBlockCount, 3);
}

}  // namespace
}  // namespace morlac::preprocessor
