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

// Turns a compiled program into JSON text and back, and refuses a program whose indexes, offsets
// or counts leave their ranges. Encoding streams the records through one writer. Decoding lets
// FileReader walk the text while callbacks fill the records, member by member in whatever order
// they come, and checks the result only once all of it is there, because code, constants and
// functions refer to each other. Saving and loading add file access around these two. The first
// failure ends the work and is handed up as the error of the whole call.
std::string_view constantTypeName(ConstantType type) { return type == ConstantType::Number ? "number" : "string"; }

namespace {

// The file's text: indented, bytes outside valid UTF-8 as \uDC80..\uDCFF
// escapes, numbers in their shortest round-trip form.
constexpr support::json::WriteOptions kFileWriting{
    .layout = support::json::Layout::Pretty,
    .escaping = support::json::Escaping::Bytecode,
    .numbers = support::json::NumberForm::Shortest,
};

// An empty list is written as null rather than as an empty array; readArray takes null as a list
// without elements, so it reads back as empty.
void writeAnnotations(support::json::Writer& w, const std::vector<AnnotationInfo>& annotations) {
    if (annotations.empty()) return w.null();
    w.beginArray();
    for (const auto& a : annotations) {
        w.beginObject();
        w.stringMember("Name", a.name);
        w.stringMember("Value", a.value);
        w.endObject();
    }
    w.endArray();
}

// The member names must match those readFunction compares with. A name it does not know is skipped
// without an error, so a key changed on one side only would leave its field at the default after
// loading.
void writeFunction(support::json::Writer& w, const FunctionInfo& f) {
    w.beginObject();
    w.stringMember("Name", f.name);
    w.integerMember("NumParams", f.numParams);
    w.integerMember("NumLocals", f.numLocals);
    w.booleanMember("IsUser", f.isUser);
    w.booleanMember("IsStatic", f.isStatic);
    w.booleanMember("IsNative", f.isNative);
    w.integerMember("Offset", f.offset);
    w.key("ParamNames");
    if (f.paramNames.empty()) {
        w.null();
    } else {
        w.beginArray();
        for (const auto& name : f.paramNames) w.string(name);
        w.endArray();
    }
    w.key("LocalNames");
    if (f.localNames.empty()) {
        w.null();
    } else {
        w.beginObject();
        // Each local's name becomes a key and its slot the value, so a local x in slot 2 is
        // written as "x": 2.
        for (const auto& [name, slot] : f.localNames) {
            w.integerMember(name, slot);
        }
        w.endObject();
    }
    w.key("Annotations");
    writeAnnotations(w, f.annotations);
    w.key("Upvals");
    if (f.upvals.empty()) {
        w.null();
    } else {
        w.beginArray();
        for (const auto& u : f.upvals) {
            w.beginObject();
            w.integerMember("Kind", u.kind);
            w.integerMember("Index", u.index);
            w.endObject();
        }
        w.endArray();
    }
    w.endObject();
}

// An entry without a record still needs a value after its key, so null is written. readFunctionMap
// refuses such a null, so a map meant to be loaded again must hold a record under every name.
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
    // With "Arg: expected an integer" and offset 120 the text is "invalid bytecode file: Arg:
    // expected an integer at offset 120".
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
    // Takes the next value if it is null and says so; otherwise the value is still there for the
    // caller to read. The typed reads below all start with it, which is how null comes to mean
    // "keep what the record has".
    bool consumeNull() { return r_.null(); }
    Status skipValue() { return r_.skipValue(); }

    // Parses the number's own text instead of going through a double, so 9007199254740993 keeps
    // its last digit. A point or an exponent is refused even where the value is whole: 1.0 and 1e3
    // both fail. On overflow, such as 9223372036854775808, from_chars leaves out unchanged and the
    // read fails.
    Status readInt(int64_t& out, std::string_view field) {
        if (consumeNull()) return {};
        std::string_view token = MORLAC_TRY(numberToken(field));
        if (token.find_first_of(".eE") != std::string_view::npos) return expected("an integer", field);
        auto result = std::from_chars(token.data(), token.data() + token.size(), out);
        if (result.ec != std::errc() || result.ptr != token.data() + token.size())
            return fail(std::string(field) + ": integer out of range");
        return {};
    }

    // Whole numbers are accepted too, so 3 and 3.5 both read. A number beyond the range of a
    // double, such as 1e999, is an error and does not become infinity, which matches
    // encodeBytecode's refusal to write numbers that are not finite.
    Status readDouble(double& out, std::string_view field) {
        if (consumeNull()) return {};
        std::string_view token = MORLAC_TRY(numberToken(field));
        auto result = std::from_chars(token.data(), token.data() + token.size(), out);
        if (result.ec != std::errc() || result.ptr != token.data() + token.size())
            return fail(std::string(field) + ": number out of range");
        return {};
    }

    // The reader's own error is replaced by one that names the field.
    Status readBool(bool& out, std::string_view field) {
        if (consumeNull()) return {};
        support::Result<bool> value = r_.boolean();
        if (!value.ok()) return expected("true or false", field);
        out = *value;
        return {};
    }

    // Looks at the token's type first so that a number or an object in place of a string is
    // reported under the field's name. Errors within the string itself come straight from the
    // reader.
    Status readText(std::string& out, std::string_view field) {
        if (consumeNull()) return {};
        if (r_.peek() != support::json::Token::String) return expected("a string", field);
        return r_.string(out);
    }

    // Calls member(key) for each member, which must read the value. null is
    // taken as an object without members.
    template <typename F>
    Status readObject(std::string_view field, F&& member) {
        // Must come before the type test, which would reject null as not being an object. The
        // callback is then not called at all, and the caller's record stays as it was.
        if (consumeNull()) return {};
        if (r_.peek() != support::json::Token::Object) return expected("an object", field);
        MORLAC_TRY(r_.beginObject());
        // One buffer holds the key of each member in turn, so a callback that wants to keep a name
        // has to copy it.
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
    // Hands out the number as it is spelled in the file, unconverted, so that readInt and
    // readDouble can each apply their own range check to the full text.
    Result<std::string_view> numberToken(std::string_view field) {
        if (r_.peek() != support::json::Token::Number) return expected("a number", field);
        return r_.numberText();
    }

    support::json::Reader r_;
};

// Appends to out, so callers clear it first; otherwise a repeated Annotations member would extend
// the earlier list. A null element still adds an annotation, one with its default fields, since
// readObject takes null as an object without members.
Status readAnnotations(FileReader& r, std::vector<AnnotationInfo>& out) {
    return r.readArray("Annotations", [&]() -> Status {
        AnnotationInfo a;
        MORLAC_TRY(r.readObject("annotation", [&](const std::string& key) -> Status {
            if (key == "Name") return r.readText(a.name, "Name");
            if (key == "Value") return r.readText(a.value, "Value");
            return r.skipValue();
        }));
        out.push_back(std::move(a));
        return {};
    });
}

// Chooses the field by key, so members may come in any order, and one that is absent leaves the
// field as it was in f. Unknown members are skipped together with their value. Whether offset,
// frame size and slots fit together is not decided here: the code may not have been read yet, so
// checkFunction does it later.
Status readFunction(FileReader& r, FunctionInfo& f) {
    return r.readObject("function", [&](const std::string& key) -> Status {
        if (key == "Name") return r.readText(f.name, "Name");
        if (key == "NumParams") return r.readInt(f.numParams, "NumParams");
        if (key == "NumLocals") return r.readInt(f.numLocals, "NumLocals");
        if (key == "IsUser") return r.readBool(f.isUser, "IsUser");
        if (key == "IsStatic") return r.readBool(f.isStatic, "IsStatic");
        if (key == "IsNative") return r.readBool(f.isNative, "IsNative");
        if (key == "Offset") return r.readInt(f.offset, "Offset");
        if (key == "ParamNames") {
            // Without the clear, a second ParamNames member would add to the first. It also means
            // that null empties the list, whereas null for a number or a text keeps the earlier
            // value. The other lists and maps of the record work the same way.
            f.paramNames.clear();
            return r.readArray("ParamNames", [&]() -> Status {
                std::string name;
                MORLAC_TRY(r.readText(name, "ParamNames"));
                f.paramNames.push_back(std::move(name));
                return {};
            });
        }
        if (key == "LocalNames") {
            f.localNames.clear();
            return r.readObject("LocalNames", [&](const std::string& name) -> Status {
                int64_t slot = 0;
                MORLAC_TRY(r.readInt(slot, "LocalNames"));
                // When a name occurs twice in the object, the later slot replaces the earlier one.
                f.localNames.insert_or_assign(name, slot);
                return {};
            });
        }
        if (key == "Annotations") {
            f.annotations.clear();
            return readAnnotations(r, f.annotations);
        }
        if (key == "Upvals") {
            f.upvals.clear();
            return r.readArray("Upvals", [&]() -> Status {
                // Both start at 0, so an upval that leaves out Kind or Index is read as having 0
                // there, and kind 0 passes the test below.
                int64_t kind = 0;
                int64_t index = 0;
                MORLAC_TRY(r.readObject("upval", [&](const std::string& field) -> Status {
                    if (field == "Kind") return r.readInt(kind, "Kind");
                    if (field == "Index") return r.readInt(index, "Index");
                    return r.skipValue();
                }));
                // The test has to see the full 64-bit number, before it is narrowed to uint8_t:
                // 256 would become 0 and pass for a valid kind. The index is only stored here;
                // checkFunction tests its range.
                if (kind != UpvalDesc::FromSlot && kind != UpvalDesc::FromCapture)
                    return r.fail("capture kind " + std::to_string(kind) + " is neither 0 nor 1");
                f.upvals.push_back(UpvalDesc{uint8_t(kind), index});
                return {};
            });
        }
        return r.skipValue();
    });
}

// Replaces whatever out held, so of two maps under one key the later counts. A null function is
// refused before readFunction sees it, because that would accept null and produce a function made
// of defaults. A record enters the map only after it has been read in full, and a later function
// of the same name takes the earlier one's place.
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

// Methods go through the same map reader as the top-level functions, so null methods are refused
// here as well. The parent is stored as a name and is not looked up.
Status readClass(FileReader& r, ClassInfo& c) {
    return r.readObject("class", [&](const std::string& key) -> Status {
        if (key == "Name") return r.readText(c.name, "Name");
        if (key == "Parent") return r.readText(c.parent, "Parent");
        if (key == "Properties") {
            c.properties.clear();
            return r.readObject("Properties", [&](const std::string& name) -> Status {
                std::string type;
                MORLAC_TRY(r.readText(type, "Properties"));
                c.properties.insert_or_assign(name, std::move(type));
                return {};
            });
        }
        if (key == "Methods") return readFunctionMap(r, c.methods, "Methods");
        if (key == "Annotations") {
            c.annotations.clear();
            return readAnnotations(r, c.annotations);
        }
        return r.skipValue();
    });
}

// The opcode is tested at once because it must be valid before it is cast to Opcode. The operands
// have to wait: their limits depend on the opcode, which may follow them in the text, and on the
// sizes of the code and the constant table, which are not final yet. checkInstruction tests them
// afterwards.
Status readInstruction(FileReader& r, Instruction& in) {
    return r.readObject("instruction", [&](const std::string& key) -> Status {
        if (key == "Op") {
            int64_t op = 0;
            MORLAC_TRY(r.readInt(op, "Op"));
            if (!isOpcode(op)) return r.fail("opcode " + std::to_string(op) + " out of range");
            in.op = Opcode(op);
            return {};
        }
        if (key == "Arg") return r.readInt(in.arg, "Arg");
        if (key == "Arg2") return r.readInt(in.arg2, "Arg2");
        if (key == "Str") return r.readText(in.str, "Str");
        if (key == "Line") return r.readInt(in.line, "Line");
        return r.skipValue();
    });
}

// Num and Str are read whatever the type says, since encodeBytecode writes both for every
// constant.
Status readConstant(FileReader& r, Constant& c) {
    return r.readObject("constant", [&](const std::string& key) -> Status {
        if (key == "Type") {
            std::string type;
            // A null Type leaves this local text empty and is then refused, whereas a constant
            // with no Type member at all keeps the record's default type.
            MORLAC_TRY(r.readText(type, "Type"));
            if (type == "number")
                c.type = ConstantType::Number;
            else if (type == "string")
                c.type = ConstantType::String;
            else
                return r.fail("constant type \"" + type + "\" is neither number nor string");
            return {};
        }
        if (key == "Num") return r.readDouble(c.num, "Num");
        if (key == "Str") return r.readText(c.str, "Str");
        return r.skipValue();
    });
}

// ---- checks ----

Error invalid(std::string what) { return Error("invalid bytecode file: " + std::move(what)); }

// The frame size is tested first because the next limits build on it. Parameters are counted
// within the frame, so with numLocals 3 a numParams of 0 to 3 passes, while named locals may only
// use slots 0 to 2.
Status checkFunction(const std::string& key, const FunctionInfo& f, size_t codeSize) {
    const std::string name = "function " + key;
    if (f.numLocals < 0 || f.numLocals > kMaxSlots)
        return invalid(name + ": frame size " + std::to_string(f.numLocals) + " out of range");
    if (f.numParams < 0 || f.numParams > f.numLocals)
        return invalid(name + ": parameter count " + std::to_string(f.numParams) + " out of range");
    // An offset has to name an existing instruction: with 10 instructions 0 to 9 pass and 10 does
    // not. With no code at all, 0 is the one offset accepted.
    const bool offsetOk = codeSize == 0 ? f.offset == 0 : f.offset >= 0 && uint64_t(f.offset) < codeSize;
    if (!offsetOk) return invalid(name + ": offset " + std::to_string(f.offset) + " outside the code");
    for (const auto& [local, slot] : f.localNames)
        if (slot < 0 || slot >= f.numLocals)
            return invalid(name + ": slot " + std::to_string(slot) + " of " + local + " outside the frame");
    // A capture index is held to the general slot limit only and not to this function's numLocals,
    // unlike the local slots above.
    for (const auto& u : f.upvals)
        if (u.kind > UpvalDesc::FromCapture || u.index < 0 || u.index >= kMaxSlots)
            return invalid(name + ": capture index " + std::to_string(u.index) + " out of range");
    return {};
}

// The opcode's operand kind selects the test, so a new opcode of an existing kind needs no change
// here. Only limits that follow from the instruction and the table sizes are applied; whether a
// slot fits the frame it runs in depends on the function and is left to checkFrameSlots.
Status checkInstruction(const Bytecode& bc, size_t at) {
    const Instruction& in = bc.code[at];
    const int64_t codeSize = int64_t(bc.code.size());
    // The spelling is looked up only for a valid opcode, and the question mark lets the message
    // for an invalid one be built all the same.
    const std::string_view spelling = isOpcode(int64_t(in.op)) ? opcodeSpelling(in.op) : "?";
    auto bad = [&](std::string_view operand, int64_t value) {
        return invalid("instruction " + std::to_string(at) + " (" + std::string(spelling) + "): " +
                       std::string(operand) + " " + std::to_string(value) + " out of range");
    };
    if (!isOpcode(int64_t(in.op))) return bad("opcode", int64_t(in.op));
    switch (opcodeOperands(in.op)) {
        case Operands::Const:
            if (in.arg < 0 || uint64_t(in.arg) >= bc.constants.size()) return bad("constant", in.arg);
            break;
        case Operands::Slot:
            if (in.arg < 0 || in.arg >= kMaxSlots) return bad("slot", in.arg);
            break;
        case Operands::Upval:
            if (in.arg < 0 || in.arg >= kMaxSlots) return bad("capture", in.arg);
            break;
        case Operands::Jump:
            // The position just past the last instruction is no target: with 10 instructions a
            // jump to 9 passes and a jump to 10 is refused.
            if (in.arg < 0 || in.arg >= codeSize) return bad("target", in.arg);
            break;
        case Operands::Try:
            if (in.arg < 0 || in.arg >= codeSize) return bad("handler", in.arg);
            // Here -1 means that no slot is addressed. It needs no special case in checkFrameSlots
            // either, being smaller than every frame size.
            if (in.arg2 < -1 || in.arg2 >= kMaxSlots) return bad("slot", in.arg2);
            break;
        case Operands::Catch:
            if (in.arg < -1 || in.arg >= kMaxSlots) return bad("slot", in.arg);
            break;
        case Operands::ArgCount:
            if (in.arg < 0 || in.arg > kMaxStackValues) return bad("count", in.arg);
            break;
        case Operands::PairCount:
            // Each pair takes two values, so the limit is half that of single values: if 1000
            // values were allowed, 500 pairs would be.
            if (in.arg < 0 || in.arg > kMaxStackValues / 2) return bad("count", in.arg);
            break;
        case Operands::Call: {
            // NEW_CODEBLOCK counts the block's parameters, which take no
            // stack space but frame slots.
            const int64_t limit = in.op == Opcode::NEW_CODEBLOCK ? kMaxSlots - 1 : kMaxStackValues;
            // For this operand kind the count is in arg2, not in arg as in the two cases above.
            if (in.arg2 < 0 || in.arg2 > limit) return bad("count", in.arg2);
            break;
        }
        case Operands::None:
        case Operands::Name: break;
    }
    return {};
}

// The slot an instruction addresses in the running frame, or -1.
int64_t frameSlotOf(const Instruction& in) {
    // The global loads and stores are listed with the local ones, so they too are measured against
    // the frame of the code that runs them. TRY_BEGIN keeps its slot in arg2 because arg holds the
    // handler. A new opcode that addresses a slot must be added here; the default would report it
    // as having none and checkFrameSlots would let it pass.
    switch (in.op) {
        case Opcode::LOAD_LOCAL:
        case Opcode::STORE_LOCAL:
        case Opcode::LOAD_GLOBAL:
        case Opcode::STORE_GLOBAL:
        case Opcode::REF_LOCAL:
        case Opcode::CATCH: return in.arg;
        case Opcode::TRY_BEGIN: return in.arg2;
        default: return -1;
    }
}

// Every slot an instruction can address must lie inside the frame of each
// function that can run it. Code is walked from each entry point along every
// way control can go (fall-through, jumps, handlers); entries are taken in
// ascending frame size and each instruction is walked once, from the
// smallest frame that reaches it: fitting that one, it fits every larger.
Status checkFrameSlots(const Bytecode& bc) {
    const size_t size = bc.code.size();
    if (size == 0) return {};
    // The owner is a view of a map key or of a literal, so entries must not outlive bc.
    struct Entry {
        int64_t offset;
        int64_t frameSize;
        std::string_view owner;
    };
    std::vector<Entry> entries;
    // The main program is walked like a function whose frame holds numGlobals slots.
    entries.push_back({bc.mainOffset, bc.numGlobals, "the main program"});
    for (const auto& [name, f] : bc.functions) entries.push_back({f->offset, f->numLocals, name});
    for (const auto& [className, c] : bc.classes)
        for (const auto& [name, f] : c->methods) entries.push_back({f->offset, f->numLocals, name});
    // Suppose frames of 3 and 8 slots both reach an instruction that uses slot 4. Sorted, the
    // frame of 3 arrives first and the error is found; the other way round, the frame of 8 would
    // mark the instruction visited and the smaller frame would skip it. Frames of equal size stay
    // in the order they were gathered.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.frameSize < b.frameSize; });

    // Shared by all entries and not reset between them, which keeps the walk proportional to the
    // code's length however many functions there are.
    std::vector<bool> visited(size, false);
    // A work list in place of recursion, so that long code does not deepen the call stack. Each
    // entry's walk ends with it empty, ready for the next.
    std::vector<size_t> pending;
    for (const Entry& entry : entries) {
        pending.push_back(size_t(entry.offset));
        while (!pending.empty()) {
            const size_t at = pending.back();
            pending.pop_back();
            // The position after the last instruction can be on the list, because at + 1 is pushed
            // without a test. A visited instruction has already been held to a frame no larger
            // than this one, and what follows it was queued then.
            if (at >= size || visited[at]) continue;
            visited[at] = true;
            const Instruction& in = bc.code[at];
            const int64_t slot = frameSlotOf(in);
            // An instruction without a slot gives -1 and passes, as negative frame sizes have been
            // refused before the walk.
            if (slot >= entry.frameSize)
                return invalid("instruction " + std::to_string(at) + " (" + std::string(opcodeSpelling(in.op)) +
                               ") addresses slot " + std::to_string(slot) + " but " + std::string(entry.owner) +
                               " has " + std::to_string(entry.frameSize));
            // Queues each place control can go next. Returns and HALT end the path, JUMP goes on
            // only at its target, and the conditional jumps and TRY_BEGIN go on at both places; a
            // handler is walked with the frame size of the code that set it up. An opcode that
            // gains a target must be listed here, or the code at that target may go unwalked.
            switch (in.op) {
                case Opcode::RETURN:
                case Opcode::RETURN_VALUE:
                case Opcode::HALT: break;
                case Opcode::JUMP: pending.push_back(size_t(in.arg)); break;
                case Opcode::JUMP_IF_FALSE:
                case Opcode::JUMP_IF_TRUE:
                case Opcode::TRY_BEGIN:
                    pending.push_back(size_t(in.arg));
                    pending.push_back(at + 1);
                    break;
                default: pending.push_back(at + 1);
            }
        }
    }
    return {};
}

}  // namespace

// Number values are tested before any text is produced, since JSON can express neither infinity
// nor NaN. String constants are tested as well, because their Num is written too. After that the
// sections follow in one pass, in an order decodeBytecode does not rely on.
Result<std::string> encodeBytecode(const Bytecode& bc) {
    for (size_t i = 0; i < bc.constants.size(); ++i)
        if (!std::isfinite(bc.constants[i].num))
            return Error("cannot encode constant " + std::to_string(i) + ": " + support::formatNumber(bc.constants[i].num) +
                         " is not a finite number");

    std::string text;
    // An instruction takes about 110 bytes of text; growing the buffer in
    // steps would copy the file's text several times over.
    text.reserve(bc.code.size() * 112 + bc.constants.size() * 96 + 4096);
    support::json::Writer w(text, kFileWriting);
    w.beginObject();
    w.stringMember("version", "1.0");
    w.key("constants");
    w.beginArray();
    for (const auto& c : bc.constants) {
        w.beginObject();
        w.stringMember("Type", constantTypeName(c.type));
        w.numberMember("Num", c.num);
        w.stringMember("Str", c.str);
        w.endObject();
    }
    w.endArray();
    w.key("functions");
    writeFunctionMap(w, bc.functions);
    w.key("classes");
    w.beginObject();
    for (const auto& [name, c] : bc.classes) {
        w.key(name);
        // The key is already written and needs a value. As with functions, decodeBytecode refuses
        // a null class.
        if (!c) {
            w.null();
            continue;
        }
        w.beginObject();
        w.stringMember("Name", c->name);
        w.stringMember("Parent", c->parent);
        w.key("Properties");
        // An empty property map is written as an empty object, not as null like a function's empty
        // lists; readClass accepts either.
        w.beginObject();
        for (const auto& [property, type] : c->properties) {
            w.stringMember(property, type);
        }
        w.endObject();
        w.key("Methods");
        writeFunctionMap(w, c->methods);
        w.key("Annotations");
        writeAnnotations(w, c->annotations);
        w.endObject();
    }
    w.endObject();
    w.key("code");
    w.beginArray();
    for (const auto& in : bc.code) {
        w.beginObject();
        // The opcode is stored as its number, so renumbering Opcode would change the meaning of
        // files already written.
        w.integerMember("Op", int64_t(in.op));
        w.integerMember("Arg", in.arg);
        w.integerMember("Arg2", in.arg2);
        w.stringMember("Str", in.str);
        w.integerMember("Line", in.line);
        w.endObject();
    }
    w.endArray();
    w.integerMember("mainOffset", bc.mainOffset);
    w.integerMember("numGlobals", bc.numGlobals);
    w.endObject();
    return text;
}

// Reads the whole object, lets the reader finish, and only then validates, so a caller gets either
// a program that passed every check or an error. Since members are taken in any order, tests that
// relate one section to another cannot run earlier. A repeated section replaces the one before it.
Result<Bytecode> decodeBytecode(std::string_view json) {
    FileReader r(json);
    Bytecode bc;
    MORLAC_TRY(r.readObject("file", [&](const std::string& key) -> Status {
        if (key == "constants") {
            bc.constants.clear();
            return r.readArray("constants", [&]() -> Status {
                Constant c;
                MORLAC_TRY(readConstant(r, c));
                bc.constants.push_back(std::move(c));
                return {};
            });
        }
        if (key == "functions") return readFunctionMap(r, bc.functions, "functions");
        if (key == "classes") {
            bc.classes.clear();
            return r.readObject("classes", [&](const std::string& name) -> Status {
                // Refused here because readClass would take null as a class without members.
                if (r.consumeNull()) return r.fail("class " + name + " is null");
                auto info = std::make_shared<ClassInfo>();
                MORLAC_TRY(readClass(r, *info));
                bc.classes.insert_or_assign(name, std::move(info));
                return {};
            });
        }
        if (key == "code") {
            bc.code.clear();
            // Only a starting size: 1,280,000 bytes of text reserve room for 10,000 instructions,
            // and the vector grows if there are more.
            bc.code.reserve(json.size() / 128);  // about the text of one instruction each
            return r.readArray("code", [&]() -> Status {
                Instruction in;
                MORLAC_TRY(readInstruction(r, in));
                bc.code.push_back(std::move(in));
                return {};
            });
        }
        if (key == "mainOffset") return r.readInt(bc.mainOffset, "mainOffset");
        if (key == "numGlobals") return r.readInt(bc.numGlobals, "numGlobals");
        return r.skipValue();  // "version" included: it is not looked at
    }));
    MORLAC_TRY(r.finish());
    MORLAC_TRY(validateBytecode(bc));
    return bc;
}

// The order matters. Offsets and frame sizes are tested for every function and method, then each
// instruction on its own, and checkFrameSlots comes last because it follows the function and class
// pointers and the offsets without testing them again. The null tests serve programs that did not
// come through decodeBytecode, which already refuses null records.
Status validateBytecode(const Bytecode& bc) {
    const size_t size = bc.code.size();
    if (bc.numGlobals < 0 || bc.numGlobals > kMaxSlots)
        return invalid("numGlobals " + std::to_string(bc.numGlobals) + " out of range");
    const bool mainOk = size == 0 ? bc.mainOffset == 0 : bc.mainOffset >= 0 && uint64_t(bc.mainOffset) < size;
    if (!mainOk) return invalid("mainOffset " + std::to_string(bc.mainOffset) + " outside the code");
    for (const auto& c : bc.constants)
        if (c.type != ConstantType::Number && c.type != ConstantType::String) return invalid("bad constant type");
    for (const auto& [name, f] : bc.functions) {
        if (!f) return invalid("function " + name + " is empty");
        MORLAC_TRY(checkFunction(name, *f, size));
    }
    for (const auto& [name, c] : bc.classes) {
        if (!c) return invalid("class " + name + " is empty");
        for (const auto& [method, f] : c->methods) {
            if (!f) return invalid("method " + method + " of " + name + " is empty");
            // The class is put before the method, as in Point:move, so that the message tells
            // apart methods of the same name.
            MORLAC_TRY(checkFunction(name + ":" + method, *f, size));
        }
    }
    // Covers every instruction, including those that no entry point leads to, which the walk in
    // checkFrameSlots does not see.
    for (size_t i = 0; i < size; ++i) MORLAC_TRY(checkInstruction(bc, i));
    return checkFrameSlots(bc);
}

// The text is complete before the file is touched, so a program that cannot be encoded leaves the
// file at path as it was.
Status saveBytecode(const Bytecode& bytecode, const std::string& path) {
    const std::string text = MORLAC_TRY(encodeBytecode(bytecode));
    return support::replaceFile(path, text, 0644);
}

// The size limit is given to the read itself, ahead of any parsing. The decoded records own their
// strings, so the result does not depend on text, which is gone on return.
Result<Bytecode> loadBytecode(const std::string& path) {
    const std::string text = MORLAC_TRY(support::readFile(path, kMaxBytecodeFileBytes));
    return decodeBytecode(text);
}

// notes runs parallel to the code: notes[i] is put at the end of instruction i's line. It may be
// shorter than the code or hold empty entries, and those lines then end without a note. The
// function and class pointers are used untested, so the program must hold no null records, as
// validateBytecode requires.
std::string formatBytecodeListing(const Bytecode& bc, std::span<const std::string> notes) {
    std::string out;
    out += "Constants: " + std::to_string(bc.constants.size()) + "\n";
    for (size_t i = 0; i < bc.constants.size(); ++i) {
        const Constant& c = bc.constants[i];
        out += "  [" + std::to_string(i) + "] ";
        if (c.type == ConstantType::Number)
            out += "number: " + support::formatNumber(c.num);
        else
            out += "string: " + support::quote(c.str);
        out += '\n';
    }
    out += "\nFunctions: " + std::to_string(bc.functions.size()) + "\n";
    for (const auto& [name, f] : bc.functions)
        out += "  " + name + " (params: " + std::to_string(f->numParams) + ", locals: " + std::to_string(f->numLocals) +
               ", offset: " + std::to_string(f->offset) + ")\n";
    out += "\nClasses: " + std::to_string(bc.classes.size()) + "\n";
    for (const auto& [name, c] : bc.classes)
        out += "  " + name + " (parent: " + c->parent + ", methods: " + std::to_string(c->methods.size()) + ")\n";
    out += "\nBytecode: " + std::to_string(bc.code.size()) + " instructions\n";
    char buffer[64];
    for (size_t i = 0; i < bc.code.size(); ++i) {
        const Instruction& in = bc.code[i];
        const std::string_view name = opcodeName(in.op);
        // The name is a view without a terminating zero, so its length is passed along. The index
        // is padded to 4 columns and the name to 20, which lines up the operands; the strings of
        // any length are appended outside this fixed buffer.
        std::snprintf(buffer, sizeof buffer, "  %4zu  %-20.*s ", i, int(name.size()), name.data());
        out += buffer;
        out += "arg=" + std::to_string(in.arg) + " arg2=" + std::to_string(in.arg2) + " str=" + support::quote(in.str);
        if (i < notes.size() && !notes[i].empty()) out += "  " + notes[i];
        out += '\n';
    }
    return out;
}

}  // namespace morlac::compiler
