// Code generator: program layout, entry function, registration, slots and
// name resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "codegen_dump.h"

namespace morlac::compiler {
namespace {

using testing::compileError;
using testing::Compiled;
using testing::compileSource;
using testing::functionListing;
using testing::listing;
using testing::mainListing;

// Source compiled with the root file's first code line set, as the pipeline
// does after preprocessing.
std::string mainWithBoundary(std::string_view source, int64_t boundary) {
    auto tokens = lexer::tokenize(source, "t.prw");
    if (!tokens.ok()) return "lex error";
    std::vector<lexer::Token> list = std::move(tokens).value();
    lexer::dropLayoutTokens(list);
    auto program = parser::parse(std::move(list), "t.prw");
    if (!program.ok()) return "parse error: " + program.error().message();
    (*program)->rootBoundaryLine = boundary;
    auto bc = compile(**program);
    if (!bc.ok()) return "error: " + bc.error().message();
    size_t end = 0;
    while (end < bc->code.size() && bc->code[end].op != Opcode::HALT) ++end;
    return listing(*bc, 0, end + 1);
}

TEST(CodegenProgram, EntryFunctionWhenThereIsNoTopLevelStatement) {
    const char* source =
        "USER FUNCTION Early()\n"  // line 1: before the root file's code
        "RETURN\n"
        "FUNCTION Plain()\n"
        "RETURN\n"
        "USER FUNCTION Later()\n"  // line 5
        "RETURN\n";
    EXPECT_EQ(mainWithBoundary(source, 3), "0: CALL_FUNC 0 Later\n1: POP\n2: HALT");
    EXPECT_EQ(mainWithBoundary(source, 20), "0: CALL_FUNC 0 Early\n1: POP\n2: HALT");
    Compiled c = compileSource(source);
    EXPECT_EQ(c.bytecode.code[0].line, 1);  // the entry function's line
    EXPECT_EQ(c.bytecode.code[2].line, 0);

    // No USER or MAIN FUNCTION: HALT and the functions only.
    EXPECT_EQ(mainListing("FUNCTION A()\nRETURN\nSTATIC FUNCTION B()\nRETURN 1\n"), "0: HALT");
    // One top-level statement: nothing is started by itself.
    EXPECT_EQ(mainListing("x := 1\nUSER FUNCTION Main()\nRETURN\n"), "0: NUMBER 1\n1: STORE_GLOBAL 0 x\n2: HALT");
    // File-level STATIC declarations run no code of the program's own.
    EXPECT_EQ(mainListing("STATIC nCount := 0\nUSER FUNCTION Main()\nRETURN\n").substr(0, 2), "0:");
    std::string withStatic = mainListing("STATIC nCount := 0\nMAIN FUNCTION Main()\nRETURN nCount\n");
    EXPECT_NE(withStatic.find("CALL_FUNC 0 Main"), std::string::npos) << withStatic;
}

TEST(CodegenProgram, LayoutOfFunctionsAndMethods) {
    Compiled c = compileSource(
        "FUNCTION F(a, b)\n"
        "RETURN a\n"
        "METHOD Move(dx, dy) CLASS Point\n"
        "RETURN\n");
    ASSERT_EQ(c.error, "");
    const Bytecode& bc = c.bytecode;
    EXPECT_EQ(listing(bc, 0, bc.code.size()),
              "0: HALT\n"
              "1: LOAD_LOCAL 0 a\n"
              "2: RETURN_VALUE\n"
              "3: RETURN");
    const FunctionInfo& f = *bc.functions.at("F");
    EXPECT_EQ(f.offset, 1);
    EXPECT_EQ(f.numParams, 2);
    EXPECT_EQ(f.numLocals, 2);
    EXPECT_FALSE(f.isUser);
    EXPECT_EQ(f.paramNames, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(bc.code[2].line, 0);  // the closing return

    // A method of a class that has no CLASS declaration creates the class.
    const FunctionInfo& m = *bc.functions.at("Point::Move");
    EXPECT_EQ(m.name, "Point::Move");
    EXPECT_EQ(m.offset, 3);
    EXPECT_EQ(m.numParams, 3);  // self counts
    EXPECT_EQ(m.paramNames, (std::vector<std::string>{"self", "dx", "dy"}));
    EXPECT_EQ(m.localNames, (std::map<std::string, int64_t>{{"self", 0}, {"dx", 1}, {"dy", 2}}));
    const ClassInfo& point = *bc.classes.at("Point");
    EXPECT_EQ(point.name, "Point");
    EXPECT_EQ(point.parent, "");
    EXPECT_TRUE(point.properties.empty());
    EXPECT_EQ(point.methods.at("Move"), bc.functions.at("Point::Move"));
    EXPECT_TRUE(validateBytecode(bc).ok());
}

TEST(CodegenProgram, NamespaceKeysShareOneRecord) {
    Compiled c = compileSource(
        "NAMESPACE app\n"
        "@Get(\"/hello\")\n"
        "USER FUNCTION Hello()\n"
        "RETURN\n"
        "CLASS Greeter FROM Base\n"
        "DATA cName AS CHARACTER\n"
        "ENDCLASS\n");
    ASSERT_EQ(c.error, "");
    const auto& functions = c.bytecode.functions;
    ASSERT_TRUE(functions.count("Hello") && functions.count("app.Hello"));
    EXPECT_EQ(functions.at("Hello"), functions.at("app.Hello"));
    EXPECT_EQ(functions.at("Hello")->name, "app.Hello");
    EXPECT_TRUE(functions.at("Hello")->isUser);
    ASSERT_EQ(functions.at("Hello")->annotations.size(), 1u);
    EXPECT_EQ(functions.at("Hello")->annotations[0].name, "Get");
    const auto& classes = c.bytecode.classes;
    ASSERT_TRUE(classes.count("Greeter") && classes.count("app.Greeter"));
    EXPECT_EQ(classes.at("Greeter")->name, "app.Greeter");
    EXPECT_EQ(classes.at("Greeter")->parent, "Base");
    EXPECT_EQ(classes.at("Greeter")->properties.count("cName"), 1u);
}

TEST(CodegenProgram, InitValuesMakeAClassInitializer) {
    // One hidden method per class with INIT values: the values of its own
    // properties (a redeclared one counts once, with its last declaration)
    // as an object. A class without INIT values has none.
    const char* source =
        "CLASS Box\n"
        "DATA nSide AS NUMERIC INIT 2\n"
        "DATA cTag\n"
        "DATA aItems INIT {1}\n"
        "DATA nSide INIT 3\n"
        "ENDCLASS\n"
        "CLASS Plain\n"
        "DATA x\n"
        "ENDCLASS\n";
    EXPECT_EQ(functionListing(source, "Box::(init)"),
              "1: STRING 'AITEMS'\n"
              "2: NUMBER 1\n"
              "3: NEW_ARRAY 1\n"
              "4: STRING 'NSIDE'\n"
              "5: NUMBER 3\n"
              "6: NEW_OBJECT 2 json\n"
              "7: RETURN_VALUE");
    Compiled c = compileSource(source);
    ASSERT_EQ(c.error, "");
    const FunctionInfo& init = *c.bytecode.functions.at("Box::(init)");
    EXPECT_EQ(init.paramNames, (std::vector<std::string>{"self"}));
    EXPECT_EQ(c.bytecode.functions.count("Plain::(init)"), 0u);
    EXPECT_EQ(c.bytecode.classes.at("Box")->methods.size(), 0u);
    EXPECT_TRUE(validateBytecode(c.bytecode).ok());
}

TEST(CodegenProgram, DuplicateFunctionsRunTheLastBody) {
    Compiled c = compileSource("FUNCTION F()\nRETURN 1\nFUNCTION F()\nRETURN 2\n");
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(functionListing("FUNCTION F()\nRETURN 1\nFUNCTION F()\nRETURN 2\n", "F"), "3: NUMBER 2\n4: RETURN_VALUE");
    // A function whose name a code block's hidden name takes over later.
    Compiled taken = compileSource("b := {|| 1 }\nFUNCTION __codeblock_0()\nRETURN 2\n");
    ASSERT_EQ(taken.error, "");
    EXPECT_TRUE(validateBytecode(taken.bytecode).ok());
}

TEST(CodegenProgram, TopLevelVariablesNumberedInOrderOfFirstMention) {
    Compiled c = compileSource("x := 1\ny := x\nx := y\n");
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(listing(c.bytecode, 0, 7),
              "0: NUMBER 1\n"
              "1: STORE_GLOBAL 0 x\n"
              "2: LOAD_GLOBAL 0 x\n"
              "3: STORE_GLOBAL 1 y\n"
              "4: LOAD_GLOBAL 1 y\n"
              "5: STORE_GLOBAL 0 x\n"
              "6: HALT");
    EXPECT_EQ(c.bytecode.numGlobals, 2);
}

TEST(CodegenProgram, NamesInAFunction) {
    // Assigned but never declared: dynamic, marked as a bare name (it may be
    // a field). Read before its LOCAL: dynamic at that point, a slot
    // afterwards. Names compare exactly.
    EXPECT_EQ(functionListing(
                  "FUNCTION F(a)\n"
                  "y := a\n"
                  "z := x\n"
                  "LOCAL x := 2\n"
                  "RETURN x + A\n",
                  "F"),
              "1: LOAD_LOCAL 0 a\n"
              "2: STORE_DYN 1 y\n"
              "3: LOAD_DYN x\n"
              "4: STORE_DYN 1 z\n"
              "5: NUMBER 2\n"
              "6: STORE_LOCAL 1 x\n"
              "7: LOAD_LOCAL 1 x\n"
              "8: LOAD_DYN A\n"
              "9: ADD\n"
              "10: RETURN_VALUE");
    Compiled c = compileSource("FUNCTION F(a)\nLOCAL b, c\nRETURN\n");
    EXPECT_EQ(c.bytecode.functions.at("F")->numLocals, 3);
    EXPECT_EQ(c.bytecode.functions.at("F")->localNames, (std::map<std::string, int64_t>{{"a", 0}, {"b", 1}, {"c", 2}}));
}

// An assignment to a name the function does not declare may reach a field of
// the current area at run time (kStoreBareName); M->name, a PRIVATE's
// initial value and a STATIC's storage bind the variable alone.
TEST(CodegenProgram, BareNameStoresAreMarked) {
    Compiled c = compileSource(
        "STATIC nFile := 0\n"
        "FUNCTION F()\n"
        "STATIC nCalls := 0\n"
        "PRIVATE cPriv := 1\n"
        "B1_COD := 'x'\n"
        "B1_QTD += 1\n"
        "M->B1_DESC := 'y'\n"
        "nCalls := nCalls + 1\n"
        "nFile := 2\n"
        "Eval({|| B1_PRV1 := 3})\n"
        "RETURN\n");
    ASSERT_TRUE(c.error.empty()) << c.error;
    std::map<std::string, int64_t> marks;
    for (const Instruction& in : c.bytecode.code)
        if (in.op == Opcode::STORE_DYN) marks[in.str] = std::max(marks[in.str], in.arg);
    EXPECT_EQ(marks, (std::map<std::string, int64_t>{{"B1_COD", kStoreBareName},
                                                       {"B1_DESC", 0},
                                                       {"B1_PRV1", kStoreBareName},
                                                       {"B1_QTD", kStoreBareName},
                                                       {"cPriv", 0},
                                                       {"static F nCalls", 0},
                                                       {"static  nFile", 0},
                                                       {"static-init F nCalls", 0},
                                                       {"static-init  nFile", 0}}));
}

TEST(CodegenProgram, CodeBlocksCaptureThroughTheChain) {
    Compiled c = compileSource(
        "FUNCTION F()\n"
        "LOCAL n := 1, m := 2\n"
        "LOCAL b := {|x| x + m + n + {|| n + m }}\n"
        "RETURN b\n");
    ASSERT_EQ(c.error, "");
    const auto& outer = *c.bytecode.functions.at("__codeblock_0");
    const auto& inner = *c.bytecode.functions.at("__codeblock_1");
    // Outer: m then n from F's frame (slots 1 and 0); used twice, captured once.
    ASSERT_EQ(outer.upvals.size(), 2u);
    EXPECT_EQ(outer.upvals[0].kind, UpvalDesc::FromSlot);
    EXPECT_EQ(outer.upvals[0].index, 1);
    EXPECT_EQ(outer.upvals[1].kind, UpvalDesc::FromSlot);
    EXPECT_EQ(outer.upvals[1].index, 0);
    EXPECT_EQ(outer.numParams, 2);
    EXPECT_EQ(outer.paramNames, (std::vector<std::string>{"self", "x"}));
    // Inner: the outer block's cells, n (capture 1) then m (capture 0).
    ASSERT_EQ(inner.upvals.size(), 2u);
    EXPECT_EQ(inner.upvals[0].kind, UpvalDesc::FromCapture);
    EXPECT_EQ(inner.upvals[0].index, 1);
    EXPECT_EQ(inner.upvals[1].kind, UpvalDesc::FromCapture);
    EXPECT_EQ(inner.upvals[1].index, 0);
    EXPECT_TRUE(validateBytecode(c.bytecode).ok());
}

TEST(CodegenProgram, TopLevelBlocksCaptureTopLevelVariables) {
    // A block written in the top-level body sees the top-level variables
    // known at that point; other names stay dynamic.
    Compiled c = compileSource(
        "n := 5\n"
        "b := {|x| x + n + later }\n"
        "later := 1\n");
    ASSERT_EQ(c.error, "");
    const auto& block = *c.bytecode.functions.at("__codeblock_0");
    ASSERT_EQ(block.upvals.size(), 1u);
    EXPECT_EQ(block.upvals[0].kind, UpvalDesc::FromSlot);
    EXPECT_EQ(block.upvals[0].index, 0);
    std::string code = listing(c.bytecode, 0, c.bytecode.code.size());
    EXPECT_NE(code.find("LOAD_UPVAL 0 n"), std::string::npos) << code;
    EXPECT_NE(code.find("LOAD_DYN later"), std::string::npos) << code;
}

TEST(CodegenProgram, TopLevelPrivateIsDynamicForTheTopLevelToo) {
    EXPECT_EQ(mainListing("PRIVATE cName := 'a'\nShow()\ncName := cName + 'b'\n").find("GLOBAL"), std::string::npos);
    // A name that already is a top-level variable stays one.
    std::string code = mainListing("i := 0\nPUBLIC i\ni := 2\n");
    EXPECT_NE(code.find("STORE_GLOBAL 0 i"), std::string::npos) << code;
}

TEST(CodegenProgram, StaticVariablesAreInitialisedOnce) {
    // The value is stored under a hidden dynamic name behind a hidden flag,
    // so it survives the call and later runs skip the initialiser.
    EXPECT_EQ(functionListing(
                  "FUNCTION Counter()\n"
                  "STATIC n := 10\n"
                  "n := n + 1\n"
                  "RETURN n\n",
                  "Counter"),
              "1: LOAD_DYN static-init Counter n\n"
              "2: NOT\n"
              "3: JUMP_IF_FALSE 8\n"
              "4: NUMBER 10\n"
              "5: STORE_DYN static Counter n\n"
              "6: TRUE\n"
              "7: STORE_DYN static-init Counter n\n"
              "8: LOAD_DYN static Counter n\n"
              "9: NUMBER 1\n"
              "10: ADD\n"
              "11: STORE_DYN static Counter n\n"
              "12: LOAD_DYN static Counter n\n"
              "13: RETURN_VALUE");
    // A file-level STATIC is shared by the top level, the functions and their blocks.
    Compiled c = compileSource(
        "STATIC nTotal AS NUMERIC\n"
        "USER FUNCTION Main()\n"
        "LOCAL b := {|| nTotal }\n"
        "RETURN nTotal\n");
    ASSERT_EQ(c.error, "");
    std::string code = listing(c.bytecode, 0, c.bytecode.code.size());
    EXPECT_NE(code.find("NUMBER 0\n"), std::string::npos) << code;  // typed default
    EXPECT_EQ(code.find("LOAD_DYN nTotal"), std::string::npos) << code;
    EXPECT_EQ(code.find("GLOBAL"), std::string::npos) << code;
    size_t uses = 0;
    for (size_t at = 0; (at = code.find("LOAD_DYN static  nTotal", at)) != std::string::npos; ++at) ++uses;
    EXPECT_EQ(uses, 2u) << code;
}

TEST(CodegenProgram, ConstantsAreStoredOnce) {
    Compiled c = compileSource("a := 1\nb := 1.0\nc := -0\nd := 0\ne := 'x'\nf := 'x'\ng := \"x\"\n");
    ASSERT_EQ(c.error, "");
    size_t numbers = 0, strings = 0;
    for (const auto& k : c.bytecode.constants) (k.type == ConstantType::Number ? numbers : strings)++;
    EXPECT_EQ(strings, 1u);
    EXPECT_EQ(numbers, 2u);  // 1, and 0 (shared by -0)
}

TEST(CodegenProgram, TooManyTopLevelVariablesIsACompileError) {
    std::string source;
    for (int i = 0; i <= 32768; ++i) source += "v" + std::to_string(i) + " := 1\n";
    std::string error = compileError(source);
    EXPECT_NE(error.find("too many variables in the top-level body"), std::string::npos) << error;
    // Exactly at the limit it compiles, and the last slot keeps its number.
    source.resize(source.rfind("v32768"));
    Compiled c = compileSource(source);
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.bytecode.numGlobals, 32768);
    EXPECT_EQ(c.bytecode.code[c.bytecode.code.size() - 2].arg, 32767);
    EXPECT_TRUE(validateBytecode(c.bytecode).ok());
}

// The verdict goal drops each routine's code once it is done; the records
// keep the offsets a full compile gives (but no parameter names), and an error
// in a later routine (whose jumps are patched after earlier code went) reads
// the same.
TEST(CodegenProgram, VerdictGoalKeepsRecordsAndErrorsButNoCode) {
    const std::string routines =
        "x := 1\nWHILE x < 3\n  x++\nENDDO\n"
        "FUNCTION A(n)\nLOCAL i\nFOR i := 1 TO n\n  IF i > 2\n    EXIT\n  ENDIF\nNEXT\nRETURN i\n"
        "FUNCTION B()\nRETURN {|v| IIF(v, 1, 2)}\n"
        "CLASS C\nMETHOD M()\nENDCLASS\nMETHOD M() CLASS C\nWHILE .T.\n  LOOP\nENDDO\nRETURN\n";
    for (const std::string& tail : {std::string(), std::string("FUNCTION D()\nEXIT\nRETURN\n")}) {
        const std::string source = routines + tail;
        auto tokens = lexer::tokenize(source, "t.prw");
        ASSERT_TRUE(tokens.ok());
        lexer::dropLayoutTokens(*tokens);
        auto parsed = parser::parse(std::move(tokens).value(), "t.prw");
        ASSERT_TRUE(parsed.ok()) << parsed.error().message();
        auto full = compile(**parsed);
        auto verdict = compile(**parsed, CompileGoal::Verdict);
        EXPECT_EQ(full.ok(), tail.empty());
        ASSERT_EQ(verdict.ok(), full.ok()) << tail;
        if (!full.ok()) {
            EXPECT_EQ(verdict.error().message(), full.error().message());
            continue;
        }
        EXPECT_TRUE(verdict->code.empty());
        for (const auto& [name, info] : full->functions) {
            EXPECT_EQ(verdict->functions.at(name)->offset, info->offset) << name;
            EXPECT_TRUE(verdict->functions.at(name)->paramNames.empty()) << name;
        }
        EXPECT_EQ(full->functions.at("A")->paramNames, std::vector<std::string>{"n"});
        EXPECT_EQ(verdict->functions.size(), full->functions.size());
    }
}

}  // namespace
}  // namespace morlac::compiler
