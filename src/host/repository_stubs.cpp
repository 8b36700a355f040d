// RPO, access-control, print-port and spreadsheet built-ins: the repository is the loaded program, the rest fixed answers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "host/families.h"
#include "host/masks.h"
#include "host/host_facts.h"
#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "support/text.h"
#include "support/unicode.h"
#include "compiler/bytecode.h"
#include "support/utf8.h"
#include "vm/builtin.h"

namespace morlac::host {

using runtime::Value;

namespace {

// The text of argument i trimmed of blanks at both ends (a missing
// argument is empty).
std::string trimmedArg(Args args, size_t i) { return std::string(support::trim(getArgString(args, i, ""), " ")); }

// --- RPO -----------------------------------------------------------------------

// GETFUNCARRAY(cMask): the program's function-table names and the built-in
// names that match, once each, in byte order.
Answer getFuncArray(VM& vm, Args args) {
    std::string mask = trimmedArg(args, 0);
    if (mask.empty()) return runtime::newArray();
    // A malformed mask matches nothing.
    // Names and mask are compared upper-cased; "*" and "?" never take a "\".
    std::optional<Mask> compiled = Mask::compile(support::upperCase(mask), U'\\');
    if (!compiled) return runtime::newArray();
    std::set<std::string, std::less<>> names;
    for (const auto& entry : vm.bytecode().functions)
        if (compiled->matches(support::upperCase(entry.first))) names.insert(entry.first);
    for (const auto& entry : vm.natives().functions())
        if (compiled->matches(support::upperCase(entry.first))) names.emplace(entry.first);
    std::vector<Value> out;
    out.reserve(names.size());
    for (const std::string& name : names) out.push_back(runtime::newString(name));
    return runtime::newArray(std::move(out));
}

// GETAPOINFO(cFile): {name, "AdvPL", 0, modified date, "HH:MM:SS"} of a file.
Answer getApoInfo(VM&, Args args) {
    std::string path = trimmedArg(args, 0);
    struct stat info{};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return runtime::newArray();
    size_t slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    time_t modified = info.st_mtim.tv_sec;
    struct tm parts{};
    localtime_r(&modified, &parts);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &parts);
    return runtime::newArray({runtime::newString(base), runtime::newString("AdvPL"), Value::number(0),
                              runtime::newDate(runtime::Date::localDay(modified)), runtime::newString(clock)});
}

Answer emptyText(VM&, Args) { return runtime::newString(""); }

Answer emptyArray(VM&, Args) { return runtime::newArray(); }

// GETRPOLOG(nType): {{"", empty date}, 0} for no type, Nil, 1 or 3.
Answer getRpoLog(VM&, Args args) {
    const Value& type = getArg(args, 0);
    if (!type.isNil()) {
        double n = runtime::toFloat(type);
        if (n != 1 && n != 3) return runtime::newArray();
    }
    Value entry = runtime::newArray({runtime::newString(""), runtime::newDate(runtime::Date::empty())});
    return runtime::newArray({std::move(entry), Value::number(0)});
}

Answer chkRpoChg(VM&, Args) { return Value::logical(true); }

// RETIMGTYPE(cFile): 1 for a BMP, 2 for a JPEG, 0 otherwise, by the first bytes.
Answer retImgType(VM&, Args args) {
    std::string path = trimmedArg(args, 0);
    if (path.empty()) return Value::number(0);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Value::number(0);
    unsigned char head[4];
    ssize_t n;
    do {
        n = ::read(fd, head, sizeof head);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n >= 2 && head[0] == 'B' && head[1] == 'M') return Value::number(1);
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Value::number(2);
    return Value::number(0);
}

// --- access control and print ports ------------------------------------------------

Answer adUserValid(VM&, Args) { return Value::logical(false); }

Answer computerName(VM&, Args) { return runtime::newString(hostnameOrEmpty()); }

// GETAUTHARGS: an empty object named THASMAP; not a working map.
Answer getAuthArgs(VM&, Args) { return runtime::newObject("THASMAP"); }

// NOTE: unlike the user-name probe of the server information, this one falls
// back to USERNAME after USER.
Answer logUserName(VM&, Args) {
    if (auto name = accountName()) return runtime::newString(*name);
    return runtime::newString(firstSetEnv({"USER", "USERNAME"}));
}

// GETPORTACTIVE: the serial and printer devices of /dev, sorted.
Answer getPortActive(VM&, Args) {
    static constexpr std::string_view kPrefixes[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA", "ttyXRUSB", "lp"};
    std::set<std::string> ports;
    if (DIR* dir = ::opendir("/dev")) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                            [name](std::string_view prefix) { return name.starts_with(prefix); }))
                ports.emplace(name);
        }
        ::closedir(dir);
    }
    std::vector<Value> out;
    for (const std::string& port : ports) out.push_back(runtime::newString(port));
    return runtime::newArray(std::move(out));
}

// --- spreadsheet integration ---------------------------------------------------------

// SIGA(cFunction, args...): a built-in of that name first, else the
// program's function. Failures end the run: they are not the program's to
// catch.
Answer siga(VM& vm, Args args) {
    if (args.empty()) return support::Error("SIGA: função não informada");
    std::string name = args[0].string();
    Args callArgs = args.subspan(1);
    if (const NativeEntry* entry = vm.natives().find(support::upperCase(name))) return invokeNative(*entry, vm, callArgs);
    support::Result<Value> result = support::Error("function " + name + " not found");
    if (const compiler::FunctionInfo* fn = vm.findEntryFunction(name)) result = vm.callFunctionSync(*fn, callArgs);
    if (result.ok()) return result;
    return support::Error("SIGA: função '" + name + "' não encontrada ou erro na execução: " + result.error().message());
}

// MSGETARRAY(cCell, xResult, ...): xResult as it is, a block unevaluated.
Answer msGetArray(VM&, Args args) {
    if (args.size() < 2)
        return support::Error("MsGetArray: parâmetros insuficientes (Cell e ExecuteFunction são obrigatórios)");
    return args[1];
}

}  // namespace

constexpr NativeEntry kRepositoryStubEntries[] = {
    {"ADUSERVALID", adUserValid},
    {"CHKRPOCHG", chkRpoChg},
    {"COMPUTERNAME", computerName},
    {"GETAPOINFO", getApoInfo},
    {"GETAPORES", emptyText},
    {"GETAUTHARGS", getAuthArgs},
    {"GETDEPENDENCY", emptyArray},
    {"GETFUNCARRAY", getFuncArray},
    {"GETPORTACTIVE", getPortActive},
    {"GETRPOLOG", getRpoLog},
    {"GETSRCARRAY", emptyArray},
    {"LOGUSERNAME", logUserName},
    {"MSGETARRAY", msGetArray},
    {"RETIMGTYPE", retImgType},
    {"SIGA", siga},
};

constinit const NativeFamily kRepositoryStubFamily{"host/repository_stubs.cpp", kRepositoryStubEntries};

}  // namespace morlac::host
