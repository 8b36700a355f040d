// A compiled program in memory and its saved form, the JSON bytecode file.
//
// A Bytecode is built by the code generator and never changed afterwards
// (loading and saving aside); the machine reads it from any number of tasks.
// It holds only constants and names, no run-time values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/opcodes.h"
#include "support/result.h"

namespace morlac::compiler {

// Capacity of the machine's operand stack. No instruction may take more
// values from the stack than it can hold, so the loader bounds every count.
inline constexpr int64_t kMaxStackValues = 10'000;
// Frame slots one function (or the top-level body) may number. Beyond this
// the code generator fails instead of folding slot numbers into each other.
inline constexpr int64_t kMaxSlots = 32'768;
// The code generator passes top-level slots around with this bit set, to tell
// them from slots of a function; instructions carry the number without it.
inline constexpr int64_t kGlobalSlotMarker = 0x8000;

struct Instruction {
    Opcode op = Opcode::NIL;
    int64_t arg = 0;
    int64_t arg2 = 0;
    int64_t line = 0;  // source line of the construct; 0 for HALT and closing returns
    std::string str;   // a name; empty when unused
};

enum class ConstantType : uint8_t { Number, String };

// "number" or "string", the spelling of the file.
std::string_view constantTypeName(ConstantType type);

struct Constant {
    ConstantType type = ConstantType::Number;
    double num = 0;   // 0 for a string constant
    std::string str;  // empty for a number constant
};

struct AnnotationInfo {
    std::string name;
    std::string value;
};

struct UpvalDesc {
    enum : uint8_t { FromSlot = 0, FromCapture = 1 };
    uint8_t kind = FromSlot;  // FromSlot: slot of the enclosing frame; FromCapture: the enclosing block's capture
    int64_t index = 0;
};

struct FunctionInfo {
    std::string name;
    int64_t numParams = 0;  // methods and code blocks count slot 0 (self / the block)
    int64_t numLocals = 0;  // frame slots, parameters included
    bool isUser = false;
    bool isStatic = false;
    bool isNative = false;
    int64_t offset = 0;
    std::vector<std::string> paramNames;
    std::map<std::string, int64_t> localNames;  // empty for code blocks
    std::vector<AnnotationInfo> annotations;
    std::vector<UpvalDesc> upvals;              // code blocks only, in capture order
};

// One function may stand under two keys (plain and namespace-qualified);
// in memory both keys share the record, so updating it through one key is
// seen through the other. Keys in ascending byte order.
using FunctionMap = std::map<std::string, std::shared_ptr<FunctionInfo>>;

struct ClassInfo {
    std::string name;
    std::string parent;
    std::map<std::string, std::string> properties;  // name -> declared type text
    FunctionMap methods;                            // method name as written
    std::vector<AnnotationInfo> annotations;
};

using ClassMap = std::map<std::string, std::shared_ptr<ClassInfo>>;

// The function that gives a new object of a class the values its properties
// are declared with (DATA name INIT value) stands in functions under the
// class's name followed by this suffix, which no source name can spell. It
// runs as a method of the new object and answers an object holding those
// properties, upper-cased, with their values.
inline constexpr std::string_view kClassInitializerSuffix = "::(init)";

// The function that gives the file-level STATIC variables their initial
// values, as the main code does where it declares them, for a VM that runs
// a function of the program without its main code (a background job, a
// server's request). Absent when no such variable has a value or a type.
inline constexpr std::string_view kFileStaticsFunction = "(file statics)";

struct Bytecode {
    std::vector<Constant> constants;
    FunctionMap functions;
    ClassMap classes;
    std::vector<Instruction> code;
    int64_t mainOffset = 0;
    int64_t numGlobals = 0;
};

// The JSON text of the file: two-blank indentation, no line feed at the end.
// Texts round-trip byte for byte: a byte that is not part of valid UTF-8 is
// written as the escape \uDC80..\uDCFF (a lone surrogate, which real text
// never holds) and read back as that byte. Fails on a number constant that is
// not finite, which JSON cannot hold.
support::Result<std::string> encodeBytecode(const Bytecode& bytecode);

// Reads the JSON text and checks it (validateBytecode). Unknown keys are
// ignored; a missing member keeps its empty value; the version is not read.
support::Result<Bytecode> decodeBytecode(std::string_view json);

// Checks everything the machine relies on without looking again: opcodes in
// range, jump and handler targets inside the code, constant indexes inside the
// pool, every slot an instruction can reach inside the frame of each function
// that can run it, counts within the operand stack, function records
// consistent. A crafted file thus ends in an error, never in a crash.
support::Status validateBytecode(const Bytecode& bytecode);

// Writes the file through a temporary name in the same folder and renames it
// into place, so a failed write leaves no partial file. Mode 0644.
// The largest bytecode file loadBytecode reads.
inline constexpr size_t kMaxBytecodeFileBytes = size_t{512} << 20;

support::Status saveBytecode(const Bytecode& bytecode, const std::string& path);

support::Result<Bytecode> loadBytecode(const std::string& path);

// The listing of the `bytecode` command: constants, functions, classes and
// every instruction, one per line. notes, when given, holds a text per
// instruction written at the end of its line (nothing for an empty one).
std::string formatBytecodeListing(const Bytecode& bytecode, std::span<const std::string> notes = {});

}  // namespace morlac::compiler
