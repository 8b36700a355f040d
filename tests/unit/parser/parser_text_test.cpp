// Parsing straight from text (tokens read as the parser goes, released
// behind it) gives the tree and the errors of tokenize followed by parse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "parse_helpers.h"

namespace morlac::parser {
namespace {

namespace fs = std::filesystem;

// The tree's dump, "error: <message>" for a failure.
std::string outcome(support::Result<std::unique_ptr<ast::Program>>&& program) {
    if (!program.ok()) return "error: " + program.error().message();
    return ast::dump(**program) + "\nincludes:" + std::to_string((*program)->includes.size());
}

std::string throughTokens(const std::string& text) {
    auto tokens = lexer::tokenize(text, testing::kTestFile);
    if (!tokens.ok()) return "error: lexer error: " + tokens.error().message();
    lexer::dropLayoutTokens(*tokens);
    auto program = parse(std::move(tokens).value(), testing::kTestFile);
    if (!program.ok()) return "error: parser error: " + program.error().message();
    return outcome(std::move(program));
}

std::string fromText(const std::string& text) {
    return outcome(parseText(text, testing::kTestFile, {}, true));
}

// Every program of the script tests, examples and benchmarks.
TEST(ParseText, AgreesWithTokenizeAndParseOnTheCorpus) {
    size_t files = 0;
    for (const char* folder : {"tests/scripts", "examples", "bench"}) {
        const fs::path root = fs::path(MORLAC_SOURCE_DIR) / folder;
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.path().extension() != ".prw") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            EXPECT_EQ(fromText(bytes.str()), throughTokens(bytes.str())) << entry.path();
            ++files;
        }
    }
    EXPECT_GT(files, 0u);
}

// Programs many chunks of tokens long: routines (after which tokens are
// released), one statement longer than a chunk, rebuilt string literals far
// into the text, and errors of either stage placed early and late.
TEST(ParseText, AgreesOnLongTextsAndLateErrors) {
    std::string routines;
    for (int i = 0; i < 1500; ++i) {
        const std::string n = std::to_string(i);
        routines += "@Note(\"r" + n + "\")\nStatic Function F" + n + "(a, b)\n  Local c := 'it''s ' + \"" + n +
                    "\"\n  If a > b .And. !Empty(c)\n    c += [x] + a[1]\n  EndIf\nReturn {a, b, c}\n";
    }
    std::string longStatement = "x := {";
    for (int i = 0; i < 6000; ++i) longStatement += (i ? ", " : "") + std::to_string(i);
    longStatement += "}\n";

    const struct {
        std::string text;
        std::string_view start;  // of the outcome
    } cases[] = {
        {routines, "@Note(r0) static function F0(a, b)"},
        {longStatement + routines + longStatement, ""},
        {routines + "x := (1 +\n", "error: parser error: "},                         // at the end
        {"x := (\n" + routines + "y := 1 \\ 2\n", "error: lexer error: "},  // lexical error wins
        {routines + "y := `\\\n", "error: lexer error: "},
        {"Function Early()\nIf x\nReturn\n" + routines, "error: parser error: missing ENDIF"},
    };
    for (const auto& c : cases) {
        const std::string expected = throughTokens(c.text);
        EXPECT_EQ(expected.rfind(c.start, 0), 0u) << expected.substr(0, 80);
        EXPECT_EQ(fromText(c.text), expected) << c.text.substr(0, 40);
    }
}

}  // namespace
}  // namespace morlac::parser
