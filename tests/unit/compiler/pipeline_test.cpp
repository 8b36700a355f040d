// The compile pipeline: decoding, stage errors, include folders and defines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "compiler/pipeline.h"
#include "temp_dir.h"

namespace morlac::compiler {
namespace {

namespace fs = std::filesystem;

class Pipeline : public morlac::testing::TempDirTest {
protected:
    std::string write(const std::string& name, std::string_view bytes) { return writeFile(name, bytes); }
    // The string constants of the compiled file, or the error.
    std::vector<std::string> strings(const std::string& path, const CompileOptions& options = {}) {
        auto bc = loadAndCompile(path, options);
        if (!bc.ok()) return {"error: " + bc.error().message()};
        std::vector<std::string> out;
        for (const auto& c : bc->constants)
            if (c.type == ConstantType::String) out.push_back(c.str);
        return out;
    }
};

TEST_F(Pipeline, DecodesWindows1252AsAWholeFile) {
    struct Case {
        std::string_view bytes;  // the text of a string literal, raw
        std::string_view text;   // the constant the program holds
    } cases[] = {
        {"A\xC3\xA7\xC3\xA3o", "A\xC3\xA7\xC3\xA3o"},         // UTF-8 taken unchanged
        {"A\xE7\xE3o", "A\xC3\xA7\xC3\xA3o"},                  // Windows-1252: Ação
        {"\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},          // one stray byte converts every byte
        {"\x80\x81", "\xE2\x82\xAC\x81"},                     // euro sign; undefined 0x81 stays raw
        {"\xEF\xBB\xBF\xE9", "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\xA9"},  // a mark inside a Windows-1252 text is text
    };
    for (const auto& c : cases) {
        std::string path = write("s.prw", "x := \"" + std::string(c.bytes) + "\"\n");
        EXPECT_EQ(strings(path), std::vector<std::string>{std::string(c.text)}) << c.bytes;
    }
}

TEST_F(Pipeline, LeadingByteOrderMarkIsDropped) {
    // Before a UTF-8 text and before a Windows-1252 one alike.
    EXPECT_EQ(strings(write("u.prw", "\xEF\xBB\xBFx := \"\xC3\xA7\"\n")), std::vector<std::string>{"\xC3\xA7"});
    EXPECT_EQ(strings(write("w.prw", "\xEF\xBB\xBFx := \"\xE7\"\n")), std::vector<std::string>{"\xC3\xA7"});
    EXPECT_EQ(strings(write("only.prw", "\xEF\xBB\xBF")), std::vector<std::string>{});
}

TEST_F(Pipeline, StageErrorsNameTheStage) {
    const std::string missing = (dir_ / "missing.prw").string();
    EXPECT_EQ(strings(missing).at(0).rfind("error: cannot read file " + missing + ": ", 0), 0u) << strings(missing)[0];
    struct Case {
        std::string_view source;
        std::string_view prefix;
    } cases[] = {
        {"x := a \\ b\n", "error: lexer error: "},
        {"x := (1 +\n", "error: parser error: "},
        {"EXIT\n", "error: compiler error: "},
    };
    for (const auto& c : cases) {
        auto result = strings(write("e.prw", c.source));
        std::string got = result.empty() ? "compiled" : result[0];
        EXPECT_EQ(got.rfind(c.prefix, 0), 0u) << c.source << " -> " << got;
    }
}

TEST_F(Pipeline, IncludeFoldersInOptionOrderThenTheSourceFolder) {
    write("a/v.ch", "#define WHO \"a\"\n");
    write("b/v.ch", "#define WHO \"b\"\n");
    write("src/v.ch", "#define WHO \"src\"\n");
    const std::string path = write("src/p.prw", "#include \"v.ch\"\nx := WHO\n");
    CompileOptions options;
    EXPECT_EQ(strings(path, options), std::vector<std::string>{"src"});
    options.includes = {(dir_ / "b").string(), (dir_ / "a").string()};
    EXPECT_EQ(strings(path, options), std::vector<std::string>{"b"});
    EXPECT_EQ(options.includes.size(), 2u);  // the caller's list is not touched

    // Side by side with one shared Options, each call ends with its own folder.
    write("one/v.ch", "#define WHO \"one\"\n");
    write("two/v.ch", "#define WHO \"two\"\n");
    const std::string one = write("one/p.prw", "#include \"v.ch\"\nx := WHO\n");
    const std::string two = write("two/p.prw", "#include \"v.ch\"\nx := WHO\n");
    const CompileOptions shared{{(dir_ / "nothing1").string(), (dir_ / "nothing2").string()}, {}};
    std::vector<std::string> gotOne, gotTwo;
    std::thread t1([&] {
        for (int i = 0; i < 20; ++i) gotOne = strings(one, shared);
    });
    std::thread t2([&] {
        for (int i = 0; i < 20; ++i) gotTwo = strings(two, shared);
    });
    t1.join();
    t2.join();
    EXPECT_EQ(gotOne, std::vector<std::string>{"one"});
    EXPECT_EQ(gotTwo, std::vector<std::string>{"two"});
}

TEST_F(Pipeline, DefinesReachThePreprocessor) {
    const std::string path = write("d.prw",
                                   "#ifdef FEATURE\n"
                                   "x := \"on\"\n"
                                   "#else\n"
                                   "x := \"off\"\n"
                                   "#endif\n");
    EXPECT_EQ(strings(path), std::vector<std::string>{"off"});
    CompileOptions options;
    options.defines["FEATURE"] = "1";
    EXPECT_EQ(strings(path, options), std::vector<std::string>{"on"});
}

TEST_F(Pipeline, RootBoundaryLineChoosesTheEntryFunction) {
    write("lib.ch", "USER FUNCTION FromInclude()\nRETURN\n");
    const std::string path = write("m.prw", "#include \"lib.ch\"\n\n\nUSER FUNCTION Main()\nRETURN\n");
    auto bc = loadAndCompile(path, {});
    ASSERT_TRUE(bc.ok()) << bc.error().message();
    ASSERT_GE(bc->code.size(), 1u);
    EXPECT_EQ(bc->code[0].op, Opcode::CALL_FUNC);
    EXPECT_EQ(bc->code[0].str, "Main");
}

}  // namespace
}  // namespace morlac::compiler

namespace morlac::compiler {
namespace {

// Whatever the code generator produces passes the loader's checks and
// survives a save and load unchanged: every program of the script tests and
// examples.
// Every program of the script tests, examples and benchmarks.
std::vector<std::string> corpus() {
    std::vector<std::string> paths;
    for (const char* folder : {"tests/scripts", "examples", "bench"}) {
        const fs::path root = fs::path(MORLAC_SOURCE_DIR) / folder;
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.path().extension() == ".prw") paths.push_back(entry.path().string());
    }
    return paths;
}

TEST(PipelineCorpus, CompiledProgramsPassTheLoaderChecks) {
    size_t compiled = 0;
    for (const std::string& path : corpus()) {
        auto bc = loadAndCompile(path, {});
        if (!bc.ok()) continue;  // scripts that test compile errors
        ++compiled;
        support::Status valid = validateBytecode(*bc);
        EXPECT_TRUE(valid.ok()) << path << ": " << valid.error().message();
        auto text = encodeBytecode(*bc);
        ASSERT_TRUE(text.ok()) << path << ": " << text.error().message();
        auto back = decodeBytecode(*text);
        ASSERT_TRUE(back.ok()) << path << ": " << back.error().message();
        auto again = encodeBytecode(*back);
        EXPECT_TRUE(again.ok() && *again == *text) << path;
    }
    EXPECT_GT(compiled, 0u);
}

// `check` compiles for the verdict alone, dropping each routine's code as it
// goes: it must fail and pass exactly where a full compile does, with the
// same message, including errors met after earlier routines were dropped.
TEST(PipelineCorpus, CheckGivesTheVerdictOfAFullCompile) {
    size_t failed = 0;
    for (const std::string& path : corpus()) {
        auto bc = loadAndCompile(path, {});
        support::Status verdict = checkSourceFile(path, {});
        ASSERT_EQ(verdict.ok(), bc.ok()) << path;
        if (bc.ok()) continue;
        ++failed;
        EXPECT_EQ(verdict.error().message(), bc.error().message()) << path;
    }
    EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace morlac::compiler
