// Compatibility answers for the application framework and server functions
// that have no counterpart on a single machine (user and company context,
// access rights, dictionary tables, schedulers, help texts, localisation,
// screen helpers), so that programs written for the platform compile and
// run. Most answer a fixed value; a few echo or transform an argument, print
// one line, or make a bare object. PROCESSA and FWMSGRUN run the program's
// work block at once, with no progress window, and pass its error on.
// MAKEDIR, which creates a folder, lives here too.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>

#include "support/files.h"
#include "support/utf8.h"
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vm/native.h"
#include "lib/families.h"
#include "vm/process_state.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::Value;

namespace {


// ---------------------------------------------------------------------------
// Fixed answers
// ---------------------------------------------------------------------------

Answer answerNil(VM&, Args) { return Value(); }
Answer answerTrue(VM&, Args) { return Value::logical(true); }
Answer answerFalse(VM&, Args) { return Value::logical(false); }
Answer answerOne(VM&, Args) { return Value::number(1); }
Answer answerEmptyText(VM&, Args) { return runtime::newString(""); }
// A new array every time: the program may change it freely.
Answer answerEmptyArray(VM&, Args) { return runtime::newArray(); }

template <const char* Text>
Answer answerText(VM&, Args) {
    return runtime::newString(Text);
}

constexpr char kUser[] = "USER";
constexpr char kPortuguese[] = "PORTUGUESE";
constexpr char kCurrentFolder[] = "./";
constexpr char kLibVersion[] = "1.0.0";
constexpr char kFirstNumber[] = "000001";
constexpr char kCompany[] = "01";

// ---------------------------------------------------------------------------
// Answers that read their arguments
// ---------------------------------------------------------------------------

// The text of the first argument, "Nil" when there is none.
Answer firstText(VM&, Args args) { return runtime::newString(getArgString(args, 0, "Nil")); }

// The query itself, unchanged: programs write TCQUERY(ChangeQuery(cSql)).
Answer changeQuery(VM&, Args args) { return getArg(args, 0); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each %XX (two hexadecimal digits) becomes that byte; a percent sign not
// followed by two digits stays as written, and "+" stays a plus sign.
Answer fwUriDecode(VM&, Args args) {
    std::string text = getArgString(args, 0, "Nil");
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return runtime::newString(out);
}

// Fills the placeholders #1, #2, ... of the first argument's text with the
// texts of the values: the elements of the second argument when it is an
// array, else the second and later arguments themselves. A placeholder
// whose number names no value stays as written.
Answer i18n(VM&, Args args) {
    std::string text = getArgString(args, 0, "Nil");
    const Value& second = getArg(args, 1);
    std::optional<runtime::ElementsView> elements;
    if (second.isArray()) elements.emplace(second.asArray());
    Args values = elements ? Args(elements->list()) : (args.size() > 1 ? args.subspan(1) : Args());
    if (values.empty()) return runtime::newString(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '#' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            size_t end = i + 1;
            uint64_t n = 0;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9' && n <= values.size()) {
                n = n * 10 + uint64_t(text[end] - '0');
                ++end;
            }
            if (n >= 1 && n <= values.size()) {
                values[n - 1].appendText(out);
                i = end - 1;
                continue;
            }
        }
        out += text[i];
    }
    return runtime::newString(out);
}

Answer fwJoinFilial(VM&, Args args) {
    return runtime::newString(getArgString(args, 0, "Nil") + "_" + getArgString(args, 1, "Nil"));
}

// The default (third argument) at once, without asking anyone.
Answer fwInputBox(VM&, Args args) { return runtime::newString(getArgString(args, 2, "")); }

// The next code point of a UTF-8 text and its length in bytes. A byte that
// does not begin a valid sequence (a stray continuation byte, a truncated or
// overlong form, a surrogate, a value past U+10FFFF) reads as U+FFFD, one
// byte long.
std::pair<uint32_t, size_t> decodeUtf8(std::string_view text, size_t i) {
    char32_t cp;
    const size_t length = support::decodeUtf8(text, i, cp);
    if (length == 0) return {0xFFFD, 1};
    return {uint32_t(cp), length};
}

// Percent-encoding by code point: unreserved characters pass, every other
// character becomes "%" and its code point in upper-case hexadecimal, at
// least two digits (é is %E9, € is %20AC); the code point is written, not
// its UTF-8 bytes.
Answer fwHttpEncode(VM&, Args args) {
    std::string text = getArgString(args, 0, "Nil");
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto [cp, length] = decodeUtf8(text, i);
        i += length;
        bool unreserved = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') ||
                          cp == '-' || cp == '.' || cp == '_' || cp == '~';
        if (unreserved) {
            out += char(cp);
            continue;
        }
        char escape[12];
        int n = std::snprintf(escape, sizeof escape, "%%%02X", unsigned(cp));
        out.append(escape, size_t(n));
    }
    return runtime::newString(out);
}

// One line to the process's standard output through the console writer,
// without its copies: neither the VM's extra output writer nor its output
// buffer sees it.
void printLine(std::string_view tag, std::string text) {
    std::string line;
    line.reserve(tag.size() + text.size() + 2);
    line.append(tag).append(text) += '\n';
    vm::consoleWriter().write(line);
}

// A help text given as a text or as an array of lines (Nil elements left
// out), joined with blanks; the empty text when missing or Nil.
std::string helpText(Args args, size_t i) {
    const Value& v = getArg(args, i).deref();
    if (v.isNil()) return {};
    if (!v.isArray()) return v.string();
    std::string joined;
    for (const Value& line : runtime::ElementsView(v.asArray())) {
        if (line.deref().isNil()) continue;
        if (!joined.empty()) joined += ' ';
        line.deref().appendText(joined);
    }
    return joined;
}

// HELP(cRoutine, nLine, cHelpId, cName, cProblem, ..., aSolution (13th)):
// the problem, or the help id when no problem is given, and the solution
// on a line of its own when there is one.
Answer help(VM&, Args args) {
    std::string problem = helpText(args, 4);
    printLine("[HELP] ", problem.empty() ? getArgString(args, 2, "") : std::move(problem));
    if (std::string solution = helpText(args, 12); !solution.empty()) printLine("[HELP] Solução: ", std::move(solution));
    return Value();
}

// The text object FWMSGRUN hands its block: SETTEXT prints the new text as
// a progress line; a refresh has nothing to draw.
Answer progressSetText(VM&, const Value&, Args args) {
    printLine("[MSGRUN] ", getArgString(args, 0, ""));
    return Value();
}
Answer progressRefresh(VM&, const Value&, Args) { return Value(); }

constexpr MethodEntry kProgressTextMethods[] = {
    {"SETTEXT", progressSetText},
    {"CTRLREFRESH", progressRefresh},
    {"REFRESH", progressRefresh},
};

// Runs a program's work block once, at once; its error, if any, is the
// call's error, as from any call.
Answer runWork(VM& vm, const Value& block, std::span<const Value> arguments) {
    if (!block.isBlock()) return Value();
    support::Result<Value> result = vm.callBlockSync(block, arguments);
    if (!result.ok()) return result.error();
    return Value();
}

// FWMSGRUN(component, block, title, text): the "[MSGRUN]" line, then the
// block with the text object as its argument.
Answer fwMsgRun(VM& vm, Args args) {
    printLine("[MSGRUN] ", getArgString(args, 0, ""));
    const Value say[1] = {runtime::newObject(kProgressTextClass.name)};
    return runWork(vm, getArg(args, 1), say);
}

// PROCESSA(block, title, text, abortable): the block, without arguments.
Answer processa(VM& vm, Args args) { return runWork(vm, getArg(args, 0), {}); }

Answer fwMonitorMsg(VM&, Args args) {
    printLine("[MONITOR] ", getArgString(args, 0, ""));
    return Value();
}

// The property names of an object, in its key order; an empty array for any
// other value.
Answer getNames(VM&, Args args) {
    const Value& object = getArg(args, 0);
    std::vector<Value> names;
    if (object.isObject()) {
        std::vector<runtime::ObjectData::Property> properties = object.asObject().propsSnapshot();
        names.reserve(properties.size());
        for (const auto& property : properties) names.push_back(runtime::newString(property.name));
    }
    return runtime::newArray(std::move(names));
}

// Bare objects, as instance creation makes them: no class record, no
// properties.
Answer fwFormStruct(VM&, Args) { return runtime::newObject("FWFormStruct"); }
Answer jsonObject(VM&, Args) { return runtime::newObject("JsonObject"); }

// An FWMBrowse object as instantiating the class makes it, with its state,
// when the class is registered.
Answer fwMBrowse(VM& vm, Args) {
    if (const BuiltinClass* browse = vm.natives().findCreatable("FWMBROWSE")) return browse->newObject();
    return runtime::newObject("FWMBrowse");
}

// Creates one folder (its parent must exist). 0 on success, else the
// system's error number (an existing folder gives the "exists" code).
Answer makeDir(VM&, Args args) {
    std::string path = getArgString(args, 0, "");
    // A name holding a zero byte names no folder: "invalid argument".
    if (support::holdsZeroByte(path)) return Value::number(EINVAL);
    if (::mkdir(path.c_str(), 0777) == 0) return Value::number(0);
    return Value::number(double(errno));
}

}  // namespace

constexpr NativeEntry kCompatibilityEntries[] = {
    {"FWFORMSTRUCT", fwFormStruct},
    {"FWMBROWSE", fwMBrowse},
    {"VIEWDEF", answerNil},
    {"AXCADASTRO", answerNil},
    {"JSONOBJECT", jsonObject},
    {"HELP", help},
    // NOTE: SETDATE and SETCENT keep no setting (SET is the work areas': db/area_settings.cpp).
    {"SETDATE", answerNil},
    {"SETCENT", answerNil},
    {"FREEOBJ", answerNil},
    {"FWFREEOBJ", answerNil},
    {"FWFREEARRAY", answerNil},
    {"FWFREEVAR", answerNil},
    {"FWINPUTBOX", fwInputBox},
    {"FWHTTPENCODE", fwHttpEncode},
    {"FWGETUSERNAME", answerText<kUser>},
    {"FWRETIDIOM", answerText<kPortuguese>},
    {"MSRETPATH", answerText<kCurrentFolder>},
    {"USRRETNAME", answerText<kUser>},
    {"FWALIASINDIC", answerFalse},
    {"FWMODEACCESS", answerOne},
    {"FWHASACCMODE", answerTrue},
    {"FWURIDECODE", fwUriDecode},
    {"FWLOADSM0", answerTrue},
    {"FWJOINFILIAL", fwJoinFilial},
    {"FWAPPSTACK", answerEmptyText},
    {"FWCALLAPP", answerNil},
    {"FWLIBVERSION", answerText<kLibVersion>},
    {"FWLISTBRANCHES", answerEmptyArray},
    {"FWCLEARHLP", answerNil},
    {"FWMSGRUN", fwMsgRun},
    {"FWMONITORMSG", fwMonitorMsg},
    // NOTE: no REST environment and no smart client here.
    {"AMIONRESTENV", answerFalse},
    {"AMIIIN", answerFalse},
    {"CANUSEWEBUI", answerTrue},
    {"MPISSMART", answerFalse},
    // NOTE: every access right is granted.
    {"MPUSERHASACCESS", answerTrue},
    {"MPCRIANUMS", answerText<kFirstNumber>},
    {"MPDOCPATH", answerText<kCurrentFolder>},
    {"MPDOCVIEW", answerNil},
    {"MPBINVIEW", answerNil},
    {"MPEXPCHK", answerNil},
    {"MSDOCUMENT", answerNil},
    {"MSMULTDIR", answerEmptyArray},
    {"CHANGEQUERY", changeQuery},
    {"CHKADVPLSYNTAX", answerTrue},
    {"FILLGETDADOS", answerNil},
    {"FWEXECLOCALIZ", answerNil},
    {"FWEXISTLOCALIZ", answerFalse},
    {"FWQTTOCHR", firstText},
    {"FWREBUILDINDEX", answerTrue},
    {"FWRULESDB", answerTrue},
    {"FWGRPPRIVDB", answerTrue},
    {"FWSCHDAVAILABLE", answerFalse},
    {"FWSCHDBYFUNCTION", answerEmptyArray},
    {"FWSCHDEMPFIL", answerEmptyArray},
    {"FWPDCANUSE", answerTrue},
    {"FWPDLOGUSER", answerNil},
    {"FWPUTSX5", answerNil},
    {"FWX2CHAVE", answerEmptyText},
    {"FWX2UNICO", answerEmptyText},
    {"FWX3TITULO", answerEmptyText},
    {"FWUSREMP", answerText<kCompany>},
    {"FWVLDVINC", answerTrue},
    {"PESQBRW", answerNil},
    {"MARKBROW", answerNil},
    {"MAKESQLEXPR", firstText},
    {"MAYIUSECODE", answerTrue},
    {"RESTINTER", answerNil},
    {"SAVEINTER", answerNil},
    {"PUTSX1HELP", answerNil},
    {"OLE_CREATELINK", answerNil},
    {"PROCESSA", processa},
    {"MENUDEF", answerNil},
    {"I18N", i18n},
    {"WSADVVALUE", answerEmptyText},
    {"GETNAMES", getNames},
    {"MAKEDIR", makeDir},
};

constinit const NativeFamily kCompatibilityFamily{"lib/compatibility.cpp", kCompatibilityEntries};
// Made only by FWMSGRUN, never by name.
constinit const ClassEntry kProgressTextClass{"TSay", {}, kProgressTextMethods, nullptr, false, false};

}  // namespace morlac::lib
