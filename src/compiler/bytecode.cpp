// Bytecode records, the JSON bytecode file and its checks.
//
// The file is read and written in one pass against its fixed schema, no
// document tree, with byte-exact texts (JSON strings can only carry Unicode,
// so bytes outside valid UTF-8 travel as lone-surrogate escapes).
#include "compiler/bytecode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "ast/ast.h"
#include "support/files.h"
#include "support/json.h"
#include "support/text.h"

namespace morlac::compiler {

using support::Error;
using support::Result;
using support::Status;

std::string_view constantTypeName(ConstantType type) { return type == ConstantType::Number ? "number" : "string"; }

namespace {

// The file's text: indented, bytes outside valid UTF-8 as \uDC80..\uDCFF
// escapes, numbers in their shortest round-trip form.
constexpr support::json::WriteOptions kFileWriting{
    .layout = support::json::Layout::Pretty,
    .escaping = support::json::Escaping::Bytecode,
    .numbers = support::json::NumberForm::Shortest,
};

void writeAnnotations(support::json::Writer& w, const std::vector<AnnotationInfo>& annotations) {
    if (annotations.empty()) return w.null();
    w.beginArray();
    for (const auto& a : annotations) {
        w.beginObject();
        w.stringMember("Name", a.Name);
        w.stringMember("Value", a.Value);
        w.endObject();
    }
    w.endArray();
}

void writeFunction(support::json::Writer& w, const FunctionInfo& f) {
    w.beginObject();
    w.stringMember("Name", f.Name);
    w.integerMember("NumParams", f.NumParams);
    w.integerMember("NumLocals", f.NumLocals);
    w.booleanMember("IsUser", f.IsUser);
    w.booleanMember("IsStatic", f.IsStatic);
    w.booleanMember("IsNative", f.IsNative);
    w.integerMember("Offset", f.Offset);
    w.key("ParamNames");
    if (f.ParamNames.empty()) {
        w.null();
    } else {
        w.beginArray();
        for (const auto& name : f.ParamNames) w.string(name);
        w.endArray();
    }
    w.key("LocalNames");
    if (f.LocalNames.empty()) {
        w.null();
    } else {
        w.beginObject();
        for (const auto& [name, slot] : f.LocalNames) {
            w.integerMember(name, slot);
        }
        w.endObject();
    }
    w.key("Annotations");
    writeAnnotations(w, f.Annotations);
    w.key("Upvals");
    if (f.Upvals.empty()) {
        w.null();
    } else {
        w.beginArray();
        for (const auto& u : f.Upvals) {
            w.beginObject();
            w.integerMember("Kind", u.Kind);
            w.integerMember("Index", u.Index);
            w.endObject();
        }
        w.endArray();
    }
    w.endObject();
}

void writeFunctionMap(support::json::Writer& w, const FunctionMap& functions) {
    w.beginObject();
    for (const auto& [name, info] : functions) {
        w.key(name);
        if (info)
            writeFunction(w, *info);
        else
            w.null();
    }
    w.endObject();
}

// ---- reading ----

std::string fileErrorText(std::string_view what, size_t offset) {
    return "invalid bytecode file: " + std::string(what) + " at offset " + std::to_string(offset);
}

// The schema nests seven levels deep; the bound keeps members no record
// names from nesting without end.
constexpr support::json::ReadOptions kFileReading{
    .maxDepth = 64,
    .loneSurrogates = support::json::LoneSurrogates::RawBytes,
    .errorText = fileErrorText,
};

// The typed reads of the schema's fields over the JSON reader. A member that
// is null keeps the record's value; errors name the field.
class FileReader {
public:
    explicit FileReader(std::string_view text) : r_(text, kFileReading) {}

    Error fail(std::string_view what) const { return r_.fail(what); }
    Error expected(std::string_view what, std::string_view field) const {
        return fail(std::string(field) + ": expected " + std::string(what));
    }
    Status finish() { return r_.finish(); }
    bool consumeNull() { return r_.null(); }
    Status skipValue() { return r_.skipValue(); }

    Status readInt(int64_t& out, std::string_view field) {
        if (consumeNull()) return {};
        std::string_view token = MORLAC_TRY(numberToken(field));
        if (token.find_first_of(".eE") != std::string_view::npos) return expected("an integer", field);
        auto result = std::from_chars(token.data(), token.data() + token.size(), out);
        if (result.ec != std::errc() || result.ptr != token.data() + token.size())
            return fail(std::string(field) + ": integer out of range");
        return {};
    }

    Status readDouble(double& out, std::string_view field) {
        if (consumeNull()) return {};
        std::string_view token = MORLAC_TRY(numberToken(field));
        auto result = std::from_chars(token.data(), token.data() + token.size(), out);
        if (result.ec != std::errc() || result.ptr != token.data() + token.size())
            return fail(std::string(field) + ": number out of range");
        return {};
    }

    Status readBool(bool& out, std::string_view field) {
        if (consumeNull()) return {};
        support::Result<bool> value = r_.boolean();
        if (!value.ok()) return expected("true or false", field);
        out = *value;
        return {};
    }

    Status readText(std::string& out, std::string_view field) {
        if (consumeNull()) return {};
        if (r_.peek() != support::json::Token::String) return expected("a string", field);
        return r_.string(out);
    }

    // Calls member(key) for each member, which must read the value. null is
    // taken as an object without members.
    template <typename F>
    Status readObject(std::string_view field, F&& member) {
        if (consumeNull()) return {};
        if (r_.peek() != support::json::Token::Object) return expected("an object", field);
        MORLAC_TRY(r_.beginObject());
        std::string key;
        while (MORLAC_TRY(r_.nextMember(key))) MORLAC_TRY(member(key));
        return {};
    }

    // Calls element() for each element, which must read it. null is taken as
    // an empty list.
    template <typename F>
    Status readArray(std::string_view field, F&& element) {
        if (consumeNull()) return {};
        if (r_.peek() != support::json::Token::Array) return expected("an array", field);
        MORLAC_TRY(r_.beginArray());
        while (MORLAC_TRY(r_.nextElement())) MORLAC_TRY(element());
        return {};
    }

private:
    Result<std::string_view> numberToken(std::string_view field) {
        if (r_.peek() != support::json::Token::Number) return expected("a number", field);
        return r_.numberText();
    }

    support::json::Reader r_;
};

Status readAnnotations(FileReader& r, std::vector<AnnotationInfo>& out) {
    return r.readArray("Annotations", [&]() -> Status {
        AnnotationInfo a;
        MORLAC_TRY(r.readObject("annotation", [&](const std::string& key) -> Status {
            if (key == "Name") return r.readText(a.Name, "Name");
            if (key == "Value") return r.readText(a.Value, "Value");
            return r.skipValue();
        }));
        out.push_back(std::move(a));
        return {};
    });
}

Status readFunction(FileReader& r, FunctionInfo& f) {
    return r.readObject("function", [&](const std::string& key) -> Status {
        if (key == "Name") return r.readText(f.Name, "Name");
        if (key == "NumParams") return r.readInt(f.NumParams, "NumParams");
        if (key == "NumLocals") return r.readInt(f.NumLocals, "NumLocals");
        if (key == "IsUser") return r.readBool(f.IsUser, "IsUser");
        if (key == "IsStatic") return r.readBool(f.IsStatic, "IsStatic");
        if (key == "IsNative") return r.readBool(f.IsNative, "IsNative");
        if (key == "Offset") return r.readInt(f.Offset, "Offset");
        if (key == "ParamNames") {
            f.ParamNames.clear();
            return r.readArray("ParamNames", [&]() -> Status {
                std::string name;
                MORLAC_TRY(r.readText(name, "ParamNames"));
                f.ParamNames.push_back(std::move(name));
                return {};
            });
        }
        if (key == "LocalNames") {
            f.LocalNames.clear();
            return r.readObject("LocalNames", [&](const std::string& name) -> Status {
                int64_t slot = 0;
                MORLAC_TRY(r.readInt(slot, "LocalNames"));
                f.LocalNames.insert_or_assign(name, slot);
                return {};
            });
        }
        if (key == "Annotations") {
            f.Annotations.clear();
            return readAnnotations(r, f.Annotations);
        }
        if (key == "Upvals") {
            f.Upvals.clear();
            return r.readArray("Upvals", [&]() -> Status {
                int64_t kind = 0;
                int64_t index = 0;
                MORLAC_TRY(r.readObject("upval", [&](const std::string& field) -> Status {
                    if (field == "Kind") return r.readInt(kind, "Kind");
                    if (field == "Index") return r.readInt(index, "Index");
                    return r.skipValue();
                }));
                if (kind != UpvalDesc::FromSlot && kind != UpvalDesc::FromCapture)
                    return r.fail("capture kind " + std::to_string(kind) + " is neither 0 nor 1");
                f.Upvals.push_back(UpvalDesc{uint8_t(kind), index});
                return {};
            });
        }
        return r.skipValue();
    });
}

Status readFunctionMap(FileReader& r, FunctionMap& out, std::string_view field) {
    out.clear();
    return r.readObject(field, [&](const std::string& name) -> Status {
        if (r.consumeNull()) return r.fail("function " + name + " is null");
        auto info = std::make_shared<FunctionInfo>();
        MORLAC_TRY(readFunction(r, *info));
        out.insert_or_assign(name, std::move(info));
        return {};
    });
}

Status readClass(FileReader& r, ClassInfo& c) {
    return r.readObject("class", [&](const std::string& key) -> Status {
        if (key == "Name") return r.readText(c.Name, "Name");
        if (key == "Parent") return r.readText(c.Parent, "Parent");
        if (key == "Properties") {
            c.Properties.clear();
            return r.readObject("Properties", [&](const std::string& name) -> Status {
                std::string type;
                MORLAC_TRY(r.readText(type, "Properties"));
                c.Properties.insert_or_assign(name, std::move(type));
                return {};
            });
        }
        if (key == "Methods") return readFunctionMap(r, c.Methods, "Methods");
        if (key == "Annotations") {
            c.Annotations.clear();
            return readAnnotations(r, c.Annotations);
        }
        return r.skipValue();
    });
}

Status readInstruction(FileReader& r, Instruction& in) {
    return r.readObject("instruction", [&](const std::string& key) -> Status {
        if (key == "Op") {
            int64_t op = 0;
            MORLAC_TRY(r.readInt(op, "Op"));
            if (!isOpcode(op)) return r.fail("opcode " + std::to_string(op) + " out of range");
            in.Op = Opcode(op);
            return {};
        }
        if (key == "Arg") return r.readInt(in.Arg, "Arg");
        if (key == "Arg2") return r.readInt(in.Arg2, "Arg2");
        if (key == "Str") return r.readText(in.Str, "Str");
        if (key == "Line") return r.readInt(in.Line, "Line");
        return r.skipValue();
    });
}

Status readConstant(FileReader& r, Constant& c) {
    return r.readObject("constant", [&](const std::string& key) -> Status {
        if (key == "Type") {
            std::string type;
            MORLAC_TRY(r.readText(type, "Type"));
            if (type == "number")
                c.Type = ConstantType::Number;
            else if (type == "string")
                c.Type = ConstantType::String;
            else
                return r.fail("constant type \"" + type + "\" is neither number nor string");
            return {};
        }
        if (key == "Num") return r.readDouble(c.Num, "Num");
        if (key == "Str") return r.readText(c.Str, "Str");
        return r.skipValue();
    });
}

// ---- checks ----

Error invalid(std::string what) { return Error("invalid bytecode file: " + std::move(what)); }

Status checkFunction(const std::string& key, const FunctionInfo& f, size_t codeSize) {
    const std::string name = "function " + key;
    if (f.NumLocals < 0 || f.NumLocals > kMaxSlots)
        return invalid(name + ": frame size " + std::to_string(f.NumLocals) + " out of range");
    if (f.NumParams < 0 || f.NumParams > f.NumLocals)
        return invalid(name + ": parameter count " + std::to_string(f.NumParams) + " out of range");
    const bool offsetOk = codeSize == 0 ? f.Offset == 0 : f.Offset >= 0 && uint64_t(f.Offset) < codeSize;
    if (!offsetOk) return invalid(name + ": offset " + std::to_string(f.Offset) + " outside the code");
    for (const auto& [local, slot] : f.LocalNames)
        if (slot < 0 || slot >= f.NumLocals)
            return invalid(name + ": slot " + std::to_string(slot) + " of " + local + " outside the frame");
    for (const auto& u : f.Upvals)
        if (u.Kind > UpvalDesc::FromCapture || u.Index < 0 || u.Index >= kMaxSlots)
            return invalid(name + ": capture index " + std::to_string(u.Index) + " out of range");
    return {};
}

Status checkInstruction(const Bytecode& bc, size_t at) {
    const Instruction& in = bc.Code[at];
    const int64_t codeSize = int64_t(bc.Code.size());
    const std::string_view spelling = isOpcode(int64_t(in.Op)) ? opcodeSpelling(in.Op) : "?";
    auto bad = [&](std::string_view operand, int64_t value) {
        return invalid("instruction " + std::to_string(at) + " (" + std::string(spelling) + "): " +
                       std::string(operand) + " " + std::to_string(value) + " out of range");
    };
    if (!isOpcode(int64_t(in.Op))) return bad("opcode", int64_t(in.Op));
    switch (opcodeOperands(in.Op)) {
        case Operands::Const:
            if (in.Arg < 0 || uint64_t(in.Arg) >= bc.Constants.size()) return bad("constant", in.Arg);
            break;
        case Operands::Slot:
            if (in.Arg < 0 || in.Arg >= kMaxSlots) return bad("slot", in.Arg);
            break;
        case Operands::Upval:
            if (in.Arg < 0 || in.Arg >= kMaxSlots) return bad("capture", in.Arg);
            break;
        case Operands::Jump:
            if (in.Arg < 0 || in.Arg >= codeSize) return bad("target", in.Arg);
            break;
        case Operands::Try:
            if (in.Arg < 0 || in.Arg >= codeSize) return bad("handler", in.Arg);
            if (in.Arg2 < -1 || in.Arg2 >= kMaxSlots) return bad("slot", in.Arg2);
            break;
        case Operands::Catch:
            if (in.Arg < -1 || in.Arg >= kMaxSlots) return bad("slot", in.Arg);
            break;
        case Operands::ArgCount:
            if (in.Arg < 0 || in.Arg > kMaxStackValues) return bad("count", in.Arg);
            break;
        case Operands::PairCount:
            if (in.Arg < 0 || in.Arg > kMaxStackValues / 2) return bad("count", in.Arg);
            break;
        case Operands::Call: {
            // NEW_CODEBLOCK counts the block's parameters, which take no
            // stack space but frame slots.
            const int64_t limit = in.Op == Opcode::NEW_CODEBLOCK ? kMaxSlots - 1 : kMaxStackValues;
            if (in.Arg2 < 0 || in.Arg2 > limit) return bad("count", in.Arg2);
            break;
        }
        case Operands::None:
        case Operands::Name: break;
    }
    return {};
}

// The slot an instruction addresses in the running frame, or -1.
int64_t frameSlotOf(const Instruction& in) {
    switch (in.Op) {
        case Opcode::LOAD_LOCAL:
        case Opcode::STORE_LOCAL:
        case Opcode::LOAD_GLOBAL:
        case Opcode::STORE_GLOBAL:
        case Opcode::REF_LOCAL:
        case Opcode::CATCH: return in.Arg;
        case Opcode::TRY_BEGIN: return in.Arg2;
        default: return -1;
    }
}

// Every slot an instruction can address must lie inside the frame of each
// function that can run it. Code is walked from each entry point along every
// way control can go (fall-through, jumps, handlers); entries are taken in
// ascending frame size and each instruction is walked once, from the
// smallest frame that reaches it: fitting that one, it fits every larger.
Status checkFrameSlots(const Bytecode& bc) {
    const size_t size = bc.Code.size();
    if (size == 0) return {};
    struct Entry {
        int64_t offset;
        int64_t frameSize;
        std::string_view owner;
    };
    std::vector<Entry> entries;
    entries.push_back({bc.MainOffset, bc.NumGlobals, "the main program"});
    for (const auto& [name, f] : bc.Functions) entries.push_back({f->Offset, f->NumLocals, name});
    for (const auto& [className, c] : bc.Classes)
        for (const auto& [name, f] : c->Methods) entries.push_back({f->Offset, f->NumLocals, name});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.frameSize < b.frameSize; });

    std::vector<bool> visited(size, false);
    std::vector<size_t> pending;
    for (const Entry& entry : entries) {
        pending.push_back(size_t(entry.offset));
        while (!pending.empty()) {
            const size_t at = pending.back();
            pending.pop_back();
            if (at >= size || visited[at]) continue;
            visited[at] = true;
            const Instruction& in = bc.Code[at];
            const int64_t slot = frameSlotOf(in);
            if (slot >= entry.frameSize)
                return invalid("instruction " + std::to_string(at) + " (" + std::string(opcodeSpelling(in.Op)) +
                               ") addresses slot " + std::to_string(slot) + " but " + std::string(entry.owner) +
                               " has " + std::to_string(entry.frameSize));
            switch (in.Op) {
                case Opcode::RETURN:
                case Opcode::RETURN_VALUE:
                case Opcode::HALT: break;
                case Opcode::JUMP: pending.push_back(size_t(in.Arg)); break;
                case Opcode::JUMP_IF_FALSE:
                case Opcode::JUMP_IF_TRUE:
                case Opcode::TRY_BEGIN:
                    pending.push_back(size_t(in.Arg));
                    pending.push_back(at + 1);
                    break;
                default: pending.push_back(at + 1);
            }
        }
    }
    return {};
}

}  // namespace

Result<std::string> encodeBytecode(const Bytecode& bc) {
    for (size_t i = 0; i < bc.Constants.size(); ++i)
        if (!std::isfinite(bc.Constants[i].Num))
            return Error("cannot encode constant " + std::to_string(i) + ": " + support::formatNumber(bc.Constants[i].Num) +
                         " is not a finite number");

    std::string text;
    // An instruction takes about 110 bytes of text; growing the buffer in
    // steps would copy the file's text several times over.
    text.reserve(bc.Code.size() * 112 + bc.Constants.size() * 96 + 4096);
    support::json::Writer w(text, kFileWriting);
    w.beginObject();
    w.stringMember("version", "1.0");
    w.key("constants");
    w.beginArray();
    for (const auto& c : bc.Constants) {
        w.beginObject();
        w.stringMember("Type", constantTypeName(c.Type));
        w.numberMember("Num", c.Num);
        w.stringMember("Str", c.Str);
        w.endObject();
    }
    w.endArray();
    w.key("functions");
    writeFunctionMap(w, bc.Functions);
    w.key("classes");
    w.beginObject();
    for (const auto& [name, c] : bc.Classes) {
        w.key(name);
        if (!c) {
            w.null();
            continue;
        }
        w.beginObject();
        w.stringMember("Name", c->Name);
        w.stringMember("Parent", c->Parent);
        w.key("Properties");
        w.beginObject();
        for (const auto& [property, type] : c->Properties) {
            w.stringMember(property, type);
        }
        w.endObject();
        w.key("Methods");
        writeFunctionMap(w, c->Methods);
        w.key("Annotations");
        writeAnnotations(w, c->Annotations);
        w.endObject();
    }
    w.endObject();
    w.key("code");
    w.beginArray();
    for (const auto& in : bc.Code) {
        w.beginObject();
        w.integerMember("Op", int64_t(in.Op));
        w.integerMember("Arg", in.Arg);
        w.integerMember("Arg2", in.Arg2);
        w.stringMember("Str", in.Str);
        w.integerMember("Line", in.Line);
        w.endObject();
    }
    w.endArray();
    w.integerMember("mainOffset", bc.MainOffset);
    w.integerMember("numGlobals", bc.NumGlobals);
    w.endObject();
    return text;
}

Result<Bytecode> decodeBytecode(std::string_view json) {
    FileReader r(json);
    Bytecode bc;
    MORLAC_TRY(r.readObject("file", [&](const std::string& key) -> Status {
        if (key == "constants") {
            bc.Constants.clear();
            return r.readArray("constants", [&]() -> Status {
                Constant c;
                MORLAC_TRY(readConstant(r, c));
                bc.Constants.push_back(std::move(c));
                return {};
            });
        }
        if (key == "functions") return readFunctionMap(r, bc.Functions, "functions");
        if (key == "classes") {
            bc.Classes.clear();
            return r.readObject("classes", [&](const std::string& name) -> Status {
                if (r.consumeNull()) return r.fail("class " + name + " is null");
                auto info = std::make_shared<ClassInfo>();
                MORLAC_TRY(readClass(r, *info));
                bc.Classes.insert_or_assign(name, std::move(info));
                return {};
            });
        }
        if (key == "code") {
            bc.Code.clear();
            bc.Code.reserve(json.size() / 128);  // about the text of one instruction each
            return r.readArray("code", [&]() -> Status {
                Instruction in;
                MORLAC_TRY(readInstruction(r, in));
                bc.Code.push_back(std::move(in));
                return {};
            });
        }
        if (key == "mainOffset") return r.readInt(bc.MainOffset, "mainOffset");
        if (key == "numGlobals") return r.readInt(bc.NumGlobals, "numGlobals");
        return r.skipValue();  // "version" included: it is not looked at
    }));
    MORLAC_TRY(r.finish());
    MORLAC_TRY(validateBytecode(bc));
    return bc;
}

Status validateBytecode(const Bytecode& bc) {
    const size_t size = bc.Code.size();
    if (bc.NumGlobals < 0 || bc.NumGlobals > kMaxSlots)
        return invalid("numGlobals " + std::to_string(bc.NumGlobals) + " out of range");
    const bool mainOk = size == 0 ? bc.MainOffset == 0 : bc.MainOffset >= 0 && uint64_t(bc.MainOffset) < size;
    if (!mainOk) return invalid("mainOffset " + std::to_string(bc.MainOffset) + " outside the code");
    for (const auto& c : bc.Constants)
        if (c.Type != ConstantType::Number && c.Type != ConstantType::String) return invalid("bad constant type");
    for (const auto& [name, f] : bc.Functions) {
        if (!f) return invalid("function " + name + " is empty");
        MORLAC_TRY(checkFunction(name, *f, size));
    }
    for (const auto& [name, c] : bc.Classes) {
        if (!c) return invalid("class " + name + " is empty");
        for (const auto& [method, f] : c->Methods) {
            if (!f) return invalid("method " + method + " of " + name + " is empty");
            MORLAC_TRY(checkFunction(name + ":" + method, *f, size));
        }
    }
    for (size_t i = 0; i < size; ++i) MORLAC_TRY(checkInstruction(bc, i));
    return checkFrameSlots(bc);
}

Status SaveBytecode(const Bytecode& bytecode, const std::string& path) {
    const std::string text = MORLAC_TRY(encodeBytecode(bytecode));
    return support::replaceFile(path, text, 0644);
}

Result<Bytecode> LoadBytecode(const std::string& path) {
    const std::string text = MORLAC_TRY(support::readFile(path, kMaxBytecodeFileBytes));
    return decodeBytecode(text);
}

std::string formatBytecodeListing(const Bytecode& bc, std::span<const std::string> notes) {
    std::string out;
    out += "Constants: " + std::to_string(bc.Constants.size()) + "\n";
    for (size_t i = 0; i < bc.Constants.size(); ++i) {
        const Constant& c = bc.Constants[i];
        out += "  [" + std::to_string(i) + "] ";
        if (c.Type == ConstantType::Number)
            out += "number: " + support::formatNumber(c.Num);
        else
            out += "string: " + support::quote(c.Str);
        out += '\n';
    }
    out += "\nFunctions: " + std::to_string(bc.Functions.size()) + "\n";
    for (const auto& [name, f] : bc.Functions)
        out += "  " + name + " (params: " + std::to_string(f->NumParams) + ", locals: " + std::to_string(f->NumLocals) +
               ", offset: " + std::to_string(f->Offset) + ")\n";
    out += "\nClasses: " + std::to_string(bc.Classes.size()) + "\n";
    for (const auto& [name, c] : bc.Classes)
        out += "  " + name + " (parent: " + c->Parent + ", methods: " + std::to_string(c->Methods.size()) + ")\n";
    out += "\nBytecode: " + std::to_string(bc.Code.size()) + " instructions\n";
    char buffer[64];
    for (size_t i = 0; i < bc.Code.size(); ++i) {
        const Instruction& in = bc.Code[i];
        const std::string_view name = opcodeName(in.Op);
        std::snprintf(buffer, sizeof buffer, "  %4zu  %-20.*s ", i, int(name.size()), name.data());
        out += buffer;
        out += "arg=" + std::to_string(in.Arg) + " arg2=" + std::to_string(in.Arg2) + " str=" + support::quote(in.Str);
        if (i < notes.size() && !notes[i].empty()) out += "  " + notes[i];
        out += '\n';
    }
    return out;
}

}  // namespace morlac::compiler
