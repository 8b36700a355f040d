// The bytecode file: round trip, tolerance of what the format allows, and
// rejection of crafted files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "compiler/bytecode.h"
#include "temp_dir.h"

namespace morlac::compiler {
namespace {

namespace fs = std::filesystem;

// The parameters are not in field order: str comes before line here, but Instruction is filled as
// op, arg, arg2, line, str. Line defaults to 0.
Instruction ins(Opcode op, int64_t arg = 0, int64_t arg2 = 0, std::string str = {}, int64_t line = 0) {
    return Instruction{op, arg, arg2, line, std::move(str)};
}

// A program touching every record and field, including texts that are not
// valid UTF-8 (a Windows-1252 source keeps 0x81 as a raw byte).
Bytecode sampleProgram() {
    Bytecode bc;
    // -0.0 is here because it equals 0.0 in a plain comparison and needs a sign check. The last
    // text is built with an explicit length of 19 because it contains a zero byte at index 14,
    // where a C string would end; change the length whenever the text changes.
    bc.constants = {
        {ConstantType::Number, 42, ""},
        {ConstantType::Number, -0.0, ""},
        {ConstantType::Number, 0.1, ""},
        {ConstantType::Number, 1.2345675e+300, ""},
        {ConstantType::String, 0, "quote \" backslash \\ tab \t nl \n ctl \x01 del \x7f"},
        {ConstantType::String, 0, "A\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {ConstantType::String, 0, std::string("raw \x81 \xFF \xC3 \xED\xA0\x80 \0 end", 19)},
    };
    auto hello = std::make_shared<FunctionInfo>();
    hello->name = "app.Hello";
    hello->numParams = 1;
    // Parameters count as locals: cName takes slot 0 and n slot 1. numLocals must not be smaller
    // than numParams, or the record is refused.
    hello->numLocals = 2;
    hello->isUser = true;
    hello->offset = 3;
    hello->paramNames = {"cName"};
    hello->localNames = {{"cName", 0}, {"n", 1}};
    hello->annotations = {{"Get", "/api/\xE9"}};
    bc.functions["Hello"] = hello;
    bc.functions["app.Hello"] = hello;

    auto block = std::make_shared<FunctionInfo>();
    block->name = "__codeblock_0";
    block->numParams = 2;
    block->numLocals = 2;
    block->offset = 6;
    block->paramNames = {"self", "x"};
    // One capture of each kind, so that both values of kind pass through the file.
    block->upvals = {{UpvalDesc::FromSlot, 1}, {UpvalDesc::FromCapture, 0}};
    bc.functions["__codeblock_0"] = block;

    auto method = std::make_shared<FunctionInfo>();
    method->name = "Point::Move";
    method->numParams = 2;
    method->numLocals = 2;
    method->offset = 9;
    method->paramNames = {"self", "dx"};
    method->localNames = {{"dx", 1}, {"self", 0}};
    bc.functions["Point::Move"] = method;
    auto point = std::make_shared<ClassInfo>();
    point->name = "Point";
    point->parent = "Shape";
    point->properties = {{"x", "NUMERIC"}, {"label", ""}};
    // The class and the functions map share this one record. The validator test later removes the
    // map entry and relies on the class still holding the method.
    point->methods["Move"] = method;
    point->annotations = {{"Rest", ""}};
    bc.classes["Point"] = point;

    // The offsets above index into this list: main is 0 to 2, Hello starts at 3, the code block at
    // 6 and Point::Move at 9. The jump at 4 goes to 7, so no path reaches the NIL at 5. Inserting
    // an instruction means adjusting the offsets, the jump target and the tests that use code[5],
    // code[9] and code[10].
    bc.code = {
        ins(Opcode::NUMBER, 0, 0, "", 1),
        ins(Opcode::STORE_GLOBAL, 0, 0, "x", 1),
        ins(Opcode::HALT),
        ins(Opcode::LOAD_LOCAL, 0, 0, "cName", 5),
        ins(Opcode::JUMP, 7, 0, "", 6),
        ins(Opcode::NIL, 0, 0, "", 6),
        ins(Opcode::LOAD_UPVAL, 0, 0, "n", 6),
        ins(Opcode::NEW_CODEBLOCK, 0, 1, "__codeblock_0", 6),
        ins(Opcode::RETURN_VALUE),
        ins(Opcode::LOAD_SELF, 0, 0, "", 12),
        ins(Opcode::CALL_METHOD, 0, 1, "m\x81", 12),
        ins(Opcode::RETURN),
    };
    // STORE_GLOBAL uses slot 0, so at least one global must be declared for the program to pass
    // validation.
    bc.numGlobals = 1;
    return bc;
}

class TempDir : public morlac::testing::TempDirTest {
protected:
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to make comparisons
        // repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string encoded(const Bytecode& bc) {
    // This helper returns a value, so a fatal ASSERT, which returns nothing, can't be used. After
    // a failed check it goes on and returns an empty string instead of reading a value that isn't
    // there.
    auto text = encodeBytecode(bc);
    EXPECT_TRUE(text.ok()) << text.error().message();
    return text.ok() ? text.value() : std::string();
}

using BytecodeFile = TempDir;

TEST_F(BytecodeFile, SaveAndLoadKeepEverythingByteForByte) {
    const Bytecode original = sampleProgram();
    const std::string file = path("p.bytecode");
    ASSERT_TRUE(saveBytecode(original, file).ok());
    EXPECT_EQ(entries(), std::vector<std::string>{"p.bytecode"});  // no temporary left behind
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // st_mode also carries the file type; the mask 0777 leaves just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0644);

    auto loaded = loadBytecode(file);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    const Bytecode& bc = *loaded;
    // This check is fatal because the loop below uses one index for both lists.
    ASSERT_EQ(bc.constants.size(), original.constants.size());
    for (size_t i = 0; i < bc.constants.size(); ++i) {
        EXPECT_EQ(bc.constants[i].type, original.constants[i].type) << i;
        // -0.0 == 0.0 is true, so the equality check alone would let a lost sign through.
        EXPECT_EQ(std::signbit(bc.constants[i].num), std::signbit(original.constants[i].num)) << i;
        EXPECT_EQ(bc.constants[i].num, original.constants[i].num) << i;
        EXPECT_EQ(bc.constants[i].str, original.constants[i].str) << i;
    }
    ASSERT_EQ(bc.code.size(), original.code.size());
    // Index 10 is the CALL_METHOD, whose name holds a byte that is not valid UTF-8 and must come
    // back unchanged.
    EXPECT_EQ(bc.code[10].str, "m\x81");
    EXPECT_EQ(bc.functions.at("Hello")->annotations.at(0).value, "/api/\xE9");
    // The function under two keys comes back as two equal records.
    EXPECT_NE(bc.functions.at("Hello"), bc.functions.at("app.Hello"));
    EXPECT_EQ(bc.functions.at("app.Hello")->name, "app.Hello");
    EXPECT_EQ(bc.functions.at("__codeblock_0")->upvals.at(1).kind, UpvalDesc::FromCapture);
    EXPECT_EQ(bc.classes.at("Point")->methods.at("Move")->offset, 9);
    EXPECT_EQ(bc.classes.at("Point")->properties.at("x"), "NUMERIC");
    EXPECT_EQ(bc.numGlobals, 1);
    // Everything else: the encodings agree.
    EXPECT_EQ(encoded(bc), encoded(original));
}

TEST(BytecodeJson, LayoutAndEscapes) {
    Bytecode bc;
    // The length 4 counts the letter, the quote, the newline and the raw byte 0x81.
    bc.constants = {{ConstantType::String, 0, std::string("a\"\n\x81", 4)}};
    bc.code = {ins(Opcode::HALT)};
    const std::string text = encoded(bc);
    // rfind with start 0 can match only at the very beginning, so this tests the prefix, including
    // the order of the first members and the two-space indent.
    EXPECT_EQ(text.rfind("{\n  \"version\": \"1.0\",\n  \"constants\": [\n    {\n      \"Type\": \"string\",", 0), 0u)
        << text;
    EXPECT_NE(text.find(R"("Str": "a\"\n\uDC81")"), std::string::npos) << text;
    EXPECT_NE(text.find("\"functions\": {},"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '}');
}

// JSON has no number form for infinity or NaN, so encoding has to fail rather than write text that
// can't be read back.
TEST(BytecodeJson, NonFiniteConstantIsAnEncodingError) {
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        Bytecode bc;
        bc.constants = {{ConstantType::Number, bad, ""}};
        EXPECT_FALSE(encodeBytecode(bc).ok());
    }
}

TEST_F(BytecodeFile, FailedSaveLeavesNoFile) {
    Bytecode bc;
    bc.constants = {{ConstantType::Number, std::numeric_limits<double>::infinity(), ""}};
    EXPECT_FALSE(saveBytecode(bc, path("out.bytecode")).ok());
    EXPECT_TRUE(entries().empty());
    // Here the program is valid and the target folder is what's missing. Saving must fail without
    // creating it, and the empty listing confirms that no folder or temporary file was left.
    EXPECT_FALSE(saveBytecode(sampleProgram(), path("missing/out.bytecode")).ok());
    EXPECT_TRUE(entries().empty());
}

TEST_F(BytecodeFile, SaveReplacesAnExistingFile) {
    // Trailing text makes a file unreadable, so if any of the 100000 old bytes remained after the
    // new content, the load below would fail.
    const std::string file = writeFile("p.bytecode", std::string(100000, 'x'));
    ASSERT_TRUE(saveBytecode(sampleProgram(), file).ok());
    EXPECT_TRUE(loadBytecode(file).ok());
}

TEST_F(BytecodeFile, MissingFileIsAReadError) {
    auto loaded = loadBytecode(path("nothing.bytecode"));
    ASSERT_FALSE(loaded.ok());
    // The message has to name the file that could not be read.
    EXPECT_NE(loaded.error().message().find("nothing.bytecode"), std::string::npos);
}

TEST(BytecodeJson, WhatTheFormatLeavesOpenLoads) {
    // Op 75 is HALT. The cases show that the version is not checked, whatever its value or type,
    // that unknown members are skipped at any depth shown, and that null counts as absent. An
    // empty object loads too, since main offset 0 is accepted with no code. Exponent form is
    // allowed for a constant's Num, while the next test refuses it for Op.
    const char* cases[] = {
        R"({"version": "2.0", "code": [{"Op": 75}]})",
        R"({"version": "", "code": [{"Op": 75}]})",
        R"({"code": [{"Op": 75}]})",
        R"({"version": 3, "extra": {"deep": [1, 2, {"x": null}], "s": "\u00e9"}, "code": [{"Op": 75, "Note": true}]})",
        R"({"constants": null, "functions": null, "classes": null, "code": [{"Op": 75, "Str": null}]})",
        R"({})",
        R"( { "code" : [ { "Op" : 3 , "Arg" : 0 } , {"Op": 75} ] , "constants" : [ {"Type": "number", "Num": 1e3} ] } )",
    };
    for (const char* text : cases) {
        auto bc = decodeBytecode(text);
        EXPECT_TRUE(bc.ok()) << text << "\n" << bc.error().message();
    }
    auto only = decodeBytecode(R"({"code": [{"Op": 75, "Line": 0}]})");
    ASSERT_TRUE(only.ok());
    EXPECT_TRUE(only->constants.empty());
    EXPECT_TRUE(only->functions.empty());
    EXPECT_TRUE(only->classes.empty());
    EXPECT_EQ(only->mainOffset, 0);
    EXPECT_EQ(only->numGlobals, 0);
    // This is fatal so that code[0] is not read from an empty list.
    ASSERT_EQ(only->code.size(), 1u);
    EXPECT_EQ(only->code[0].op, Opcode::HALT);
}

// Each of these must be refused with an error (never a crash, hang or huge
// allocation).
TEST(BytecodeJson, CraftedFilesAreRejected) {
    // f owns a single slot, 0, and starts at instruction 1. The fragment is not used in the list
    // below, but in the two programs after it.
    const std::string fn = R"("functions": {"f": {"NumParams": 0, "NumLocals": 1, "Offset": 1}})";
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"code": {}})",
        R"({"code": [{"Op": "75"}]})",
        R"({"code": [{"Op": 87}]})",
        R"({"code": [{"Op": -1}]})",
        R"({"code": [{"Op": 75.5}]})",
        R"({"code": [{"Op": 1e2}]})",
        R"({"code": [{"Op": 99999999999999999999}]})",
        R"({"code": [{"Op": 26, "Arg": 5}, {"Op": 75}]})",           // jump past the code
        R"({"code": [{"Op": 27, "Arg": -1}, {"Op": 75}]})",          // negative target
        R"({"code": [{"Op": 49, "Arg": 9, "Arg2": -1}, {"Op": 75}]})",  // handler past the code
        R"({"code": [{"Op": 3, "Arg": 0}, {"Op": 75}]})",            // constant without a pool
        R"({"constants": [{"Type": "number"}], "code": [{"Op": 4, "Arg": 1}, {"Op": 75}]})",
        R"({"code": [{"Op": 8, "Arg": 0}, {"Op": 75}]})",            // global slot without globals
        R"({"numGlobals": 2, "code": [{"Op": 9, "Arg": 2}, {"Op": 75}]})",
        R"({"numGlobals": 1, "code": [{"Op": 49, "Arg": 1, "Arg2": 3}, {"Op": 75}]})",  // catch slot
        R"({"numGlobals": 99999999, "code": [{"Op": 75}]})",
        R"({"numGlobals": -1, "code": [{"Op": 75}]})",
        R"({"mainOffset": 1, "code": [{"Op": 75}]})",
        R"({"mainOffset": 1, "code": []})",
        R"({"code": [{"Op": 12, "Arg": 1000000000}, {"Op": 75}]})",  // array count
        R"({"code": [{"Op": 12, "Arg": -1}, {"Op": 75}]})",
        R"({"code": [{"Op": 16, "Arg": 6000}, {"Op": 75}]})",        // pair count
        R"({"code": [{"Op": 21, "Arg2": -1, "Str": "f"}, {"Op": 75}]})",
        R"({"code": [{"Op": 48, "Arg2": 10001}, {"Op": 75}]})",
        R"({"code": [{"Op": 82, "Arg": -2}, {"Op": 75}]})",
        R"({"constants": [{"Type": "date"}], "code": [{"Op": 75}]})",
        R"({"constants": [{"Type": "number", "Num": 1e999}], "code": [{"Op": 75}]})",
        R"({"constants": [{"Type": "string", "Str": "\uDC10"}], "code": [{"Op": 75}]})",
        R"({"constants": [{"Type": "string", "Str": "\uD800x"}], "code": [{"Op": 75}]})",
        R"({"constants": [{"Type": "string", "Str": "tab	raw"}], "code": [{"Op": 75}]})",
        R"({"constants": [{"Type": "string", "Str": "open)",
        R"({"code": [{"Op": 75}]} trailing)",
        R"({"code": [{"Op": 75},]})",
        R"({"functions": {"f": null}, "code": [{"Op": 75}]})",
        R"({"functions": {"f": {"NumLocals": 1, "Offset": 3}}, "code": [{"Op": 75}]})",
        R"({"functions": {"f": {"NumParams": 2, "NumLocals": 1}}, "code": [{"Op": 75}]})",
        R"({"functions": {"f": {"NumLocals": 40000}}, "code": [{"Op": 75}]})",
        R"({"functions": {"f": {"NumLocals": 1, "LocalNames": {"x": 1}}}, "code": [{"Op": 75}]})",
        R"({"functions": {"f": {"NumLocals": 1, "Upvals": [{"Kind": 2, "Index": 0}]}}, "code": [{"Op": 75}]})",
        R"({"functions": {"f": {"NumLocals": 1, "Upvals": [{"Kind": 0, "Index": -1}]}}, "code": [{"Op": 75}]})",
        R"({"functions": {"f": {"IsUser": 1}}, "code": [{"Op": 75}]})",
        R"({"functions": {"f": {"ParamNames": "self"}}, "code": [{"Op": 75}]})",
        R"({"classes": {"C": {"Methods": {"m": {"NumLocals": 1, "Offset": 7}}}}, "code": [{"Op": 75}]})",
        R"({"classes": {"C": null}, "code": [{"Op": 75}]})",
    };
    for (const char* text : cases) {
        auto bc = decodeBytecode(text);
        // A wrongly accepted text is printed and the loop goes on, so one run shows all failing
        // cases.
        EXPECT_FALSE(bc.ok()) << "accepted: " << text;
    }
    // A function may only address the slots of its own frame: f (1 slot)
    // reaches slot 1 through a jump.
    const std::string slotPastFrame = "{" + fn +
        R"(, "code": [{"Op": 75}, {"Op": 26, "Arg": 3}, {"Op": 23}, {"Op": 6, "Arg": 1}, {"Op": 23}]})";
    // f starts at 1, jumps to 3 and there addresses slot 1, one past its only slot 0. The
    // validator must follow the jump to see this.
    EXPECT_FALSE(decodeBytecode(slotPastFrame).ok());
    // The same code where f's jump skips the bad slot is fine.
    const std::string slotSkipped = "{" + fn +
        R"(, "code": [{"Op": 75}, {"Op": 6, "Arg": 0}, {"Op": 23}, {"Op": 6, "Arg": 1}, {"Op": 23}]})";
    // Here f uses slot 0 at 1 and ends at 2, so the bad slot at 3 is not reached from its offset.
    // Slots are thus checked along the paths a function can take, not over every instruction that
    // follows its offset.
    EXPECT_TRUE(decodeBytecode(slotSkipped).ok()) << decodeBytecode(slotSkipped).error().message();

    // Deep nesting in an ignored member ends in an error, not a stack overflow.
    std::string deep = R"({"x": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The brackets are balanced, so depth is the only reason to refuse this text. Skipping an
    // unknown member still means parsing it, so the nesting limit has to hold there too.
    EXPECT_FALSE(decodeBytecode(deep).ok());
}

TEST(BytecodeJson, ValidatorChecksRecordsBuiltInMemory) {
    // The unchanged sample must pass first; otherwise the refusals below would prove nothing about
    // the one change each makes.
    support::Status status = validateBytecode(sampleProgram());
    EXPECT_TRUE(status.ok()) << status.error().message();

    Bytecode badOpcode = sampleProgram();
    // No path reaches instruction 5, yet its opcode is refused: opcodes are checked over the whole
    // code, unlike slots.
    badOpcode.code[5].op = Opcode(200);
    EXPECT_FALSE(validateBytecode(badOpcode).ok());
    Bytecode nullFunction = sampleProgram();
    nullFunction.functions["ghost"] = nullptr;
    EXPECT_FALSE(validateBytecode(nullFunction).ok());
    // Each variant starts from a new sampleProgram(). Records are held by shared pointers, so a
    // copied Bytecode would share them and this edit would show up in the other copy.
    Bytecode badKind = sampleProgram();
    badKind.functions.at("__codeblock_0")->upvals[0].kind = 7;
    EXPECT_FALSE(validateBytecode(badKind).ok());
    // A method reachable only through its class is still checked.
    Bytecode methodSlot = sampleProgram();
    methodSlot.functions.erase("Point::Move");
    // Index 9 is the first instruction of Point::Move, whose frame has 2 slots. Slot 1 is the last
    // valid one and slot 2, tried next, is the first past the end.
    methodSlot.code[9] = ins(Opcode::LOAD_LOCAL, 1);
    EXPECT_TRUE(validateBytecode(methodSlot).ok());
    methodSlot.code[9] = ins(Opcode::LOAD_LOCAL, 2);
    EXPECT_FALSE(validateBytecode(methodSlot).ok());
}

TEST(Opcodes, NamesFromTheFixedTable) {
    EXPECT_EQ(opcodeName(0), "NIL");
    EXPECT_EQ(opcodeName(52), "CATCH");
    EXPECT_EQ(opcodeName(53), "UNKNOWN");
    EXPECT_EQ(opcodeName(63), "UNKNOWN");
    EXPECT_EQ(opcodeName(64), "MVC_NEW_MODEL");
    EXPECT_EQ(opcodeName(74), "UNKNOWN");
    EXPECT_EQ(opcodeName(78), "JUMP_IF_FALSE_OR_POP");
    EXPECT_EQ(opcodeName(86), "DECL_DYN");
    EXPECT_EQ(opcodeName(87), "REF_LOCAL");
    EXPECT_EQ(opcodeName(89), "REF_DYN");
    EXPECT_EQ(opcodeName(90), "CALL_SUPER");
    EXPECT_EQ(opcodeName(91), "UNKNOWN");
    EXPECT_EQ(opcodeName(-1), "UNKNOWN");
    int named = 0;
    for (int i = 0; i < kOpcodeCount; ++i) named += opcodeName(i) != "UNKNOWN";
    // The numbers 0 to 90 make 91, less the 12 without a name (53 to 63, and 74), which gives 79.
    // Adding or naming an opcode changes this count.
    EXPECT_EQ(named, 79);
}

TEST(BytecodeListing, Format) {
    Bytecode bc;
    // The listing shortens numbers, so 1000000 appears as 1e+06, and escapes quotes and newlines
    // so that each constant stays on one line.
    bc.constants = {{ConstantType::Number, 1000000, ""}, {ConstantType::String, 0, "Hi \"x\"\n"}};
    auto f = std::make_shared<FunctionInfo>();
    f->name = "Main";
    f->numLocals = 2;
    f->offset = 3;
    bc.functions["Main"] = f;
    auto c = std::make_shared<ClassInfo>();
    c->name = "Foo";
    c->parent = "Bar";
    bc.classes["Foo"] = c;
    // This code is not runnable: it has no HALT and its jump target is -5. The listing prints it
    // as it stands, without validating. DB_FIELD_GET has no entry in the name table and shows as
    // UNKNOWN.
    bc.code = {ins(Opcode::STRING, 1, 0, "", 1), ins(Opcode::CALL_NATIVE, 0, 1, "ConOut", 1),
               ins(Opcode::DB_FIELD_GET, 0, 0, "NAME", 2), ins(Opcode::JUMP_IF_FALSE_OR_POP, -5, 7)};
    // Opcode names are padded to 20 characters, exactly the length of JUMP_IF_FALSE_OR_POP, so a
    // longer name would push its operands out of line.
    EXPECT_EQ(formatBytecodeListing(bc),
              "Constants: 2\n"
              "  [0] number: 1e+06\n"
              "  [1] string: \"Hi \\\"x\\\"\\n\"\n"
              "\n"
              "Functions: 1\n"
              "  Main (params: 0, locals: 2, offset: 3)\n"
              "\n"
              "Classes: 1\n"
              "  Foo (parent: Bar, methods: 0)\n"
              "\n"
              "Bytecode: 4 instructions\n"
              "     0  STRING               arg=1 arg2=0 str=\"\"\n"
              "     1  CALL_NATIVE          arg=0 arg2=1 str=\"ConOut\"\n"
              "     2  UNKNOWN              arg=0 arg2=0 str=\"NAME\"\n"
              "     3  JUMP_IF_FALSE_OR_POP arg=-5 arg2=7 str=\"\"\n");
}

}  // namespace
}  // namespace morlac::compiler
