// Environment and server information: the server, the remote station and the host, answered from the one machine that plays every role.
//
// NOTE: the platform's programs expect a Windows application server, so the
// fixed texts ("Windows", "amd64", ISSRVUNIX .F.) stay as they expect them;
// everything else is read from the host at each call.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "host/families.h"
#include "host/host_facts.h"
#include "host/paths.h"
#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "vm/process_state.h"

namespace morlac::host {

using runtime::Value;

namespace {

// Answers the built-ins that ask about the server, the client station and the host, by wrapping
// host facts and fixed texts in runtime values. Scalar answers go through one text helper, and
// flat lists of texts through an array helper built on it. Only GETSERVERIP reads an argument; the
// rest ignore whatever the program passes. Nothing is stored here between calls, so two calls may
// differ when the clock, the environment or the network changes. The table at the end ties each
// program-visible name to its function, and the family object publishes that table.
Value text(std::string_view s) { return runtime::newString(s); }

// Every element becomes a text, so numbers must be converted by the caller first and a slot of
// another type has to be replaced afterwards, as getSrvInfo does.
Value textArray(std::initializer_list<std::string> items) {
    std::vector<Value> elements;
    elements.reserve(items.size());
    for (const std::string& item : items) elements.push_back(text(item));
    return runtime::newArray(std::move(elements));
}

Answer noEntries(VM&, Args) { return runtime::newArray(); }

// Uses localtime_r, which fills the caller's own struct instead of the shared buffer of localtime.
// The fields keep the C conventions: years count from 1900 and months from 0.
struct tm localParts() {
    time_t now = std::time(nullptr);
    struct tm parts{};
    localtime_r(&now, &parts);
    return parts;
}

Value interfaceRowsValue() {
    std::vector<Value> rows;
    for (const InterfaceRow& row : interfaceRows())
        rows.push_back(runtime::newArray({text(row.name), text(row.hardwareAddress)}));
    return runtime::newArray(std::move(rows));
}

Answer getCodePage(VM&, Args) { return text("CP1252"); }

// An unknown name gives a default Value here, while the information arrays use hostnameOrEmpty and
// show an empty text in that case.
Answer getComputerName(VM&, Args) {
    std::optional<std::string> name = hostName();
    return name ? text(*name) : Value();
}

Answer getEnvServer(VM&, Args) { return text(currentEnvironmentName()); }

Answer getHardwareId(VM&, Args) { return text(stableHostID()); }

Answer getPublicIP(VM&, Args) { return text(firstPublicIP(localInterfaceIPs())); }

// Filters the same address list as getPublicIP by a looser rule; it is also the answer of
// GETSERVERIP without its flag.
Answer getClientIP(VM&, Args) { return text(firstNonLoopbackIP(localInterfaceIPs())); }

Answer getRemoteIniName(VM&, Args) { return text(envSet("ZELVO_CLIENT_INI").value_or("client.ini")); }

Answer getRmtDate(VM&, Args) { return runtime::newDate(runtime::Date::today()); }

Answer getRmtTime(VM&, Args) {
    struct tm parts = localParts();
    // Two digits per field keep the length fixed: 9:05:07 becomes "09:05:07", eight characters and
    // the terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text(buffer);
}

Answer getRmtVersion(VM&, Args) { return text("17.2.0.1"); }

// GETSERVERIP(lAll): the address rows {kind, 0, 0, address} of every
// interface, loopback included, when lAll is truthy; else the preferred
// local address.
Answer getServerIP(VM&, Args args) {
    // The flag changes the type of the result, not just its content: a single text here, an array
    // of rows below.
    if (!boolArg(args, 0)) return text(firstNonLoopbackIP(localInterfaceIPs()));
    std::vector<Value> rows;
    for (const IPAddress& address : allInterfaceIPs())
        rows.push_back(runtime::newArray(
            {text(address.v4 ? "IPv4" : "IPv6"), Value::number(0), Value::number(0), text(address.text())}));
    return runtime::newArray(std::move(rows));
}

Answer getServerType(VM&, Args) { return Value::number(1); }

Answer getSrvArch(VM&, Args) { return text("x86_64"); }

Answer getSrvInfo(VM&, Args) {
    // Programs read these 13 slots by position, so the order is part of the contract. The eleventh
    // slot is only a placeholder at this point.
    Value array = textArray({hostnameOrEmpty(), "Windows", envSet("OSVERSION").value_or(""), memTotalMB(readMeminfo()),
                             std::to_string(logicalProcessors()), "", "amd64", currentLocale(), currentLocaleName(),
                             stableHostID(), "", "x86_64", srvOSDetailsJSON()});
    // Index 10 counts from zero and lies between the host ID and "x86_64". Adding or removing an
    // item before it means changing this index too.
    array.asArray().elements[10] = interfaceRowsValue();
    return array;
}

Answer getSrvIniName(VM&, Args) { return text(serverIniPath()); }

Answer getSrvNickName(VM&, Args) { return text("Local"); }

Answer getSrvOSInfo(VM&, Args) { return text(srvOSInfo()); }

Answer getTempPath(VM&, Args) { return text(tempFolder()); }

Answer getRmtInfo(VM&, Args) {
    // Also 13 slots, but not the layout of getSrvInfo: "x86_64" is at index 10 here and at index
    // 11 there.
    return textArray({hostnameOrEmpty(), "Windows", envSet("OSVERSION").value_or(""), memTotalMB(readMeminfo()),
                      std::to_string(logicalProcessors()), "", "amd64", currentLocale(), "", "", "x86_64",
                      "Estatico", executableDir()});
}

// One row of 16 columns inside an outer array, so the program sees a list of sessions holding just
// this process.
Answer getUserInfoArray(VM&, Args) {
    using namespace std::chrono;
    const system_clock::time_point start = vm::processStartTime();
    const int64_t startSeconds = duration_cast<seconds>(start.time_since_epoch()).count();
    // The cast drops the fraction, so 59.9 seconds count as 59.
    const int64_t elapsed = duration_cast<seconds>(system_clock::now() - start).count();
    // Columns are positional, and those without a source hold an empty text or 0 to keep the later
    // ones in place. Resident memory is converted from KB to bytes: 2048 KB gives 2097152.
    Value row = runtime::newArray({
        text(currentUsername()),
        text(hostnameOrEmpty()),
        Value::number(double(getpid())),
        text(""),
        text("ZELVO"),
        text(currentEnvironmentName()),
        text(localStamp(startSeconds)),
        text(elapsedText(elapsed)),
        Value::number(0),
        Value::number(0),
        text(""),
        Value::number(procSelfStatusKB().residentKB * 1024),
        text(""),
        Value::number(0),
        text("JOB"),
        text(""),
    });
    return runtime::newArray({std::move(row)});
}

Answer isRmt64(VM&, Args) { return Value::logical(true); }

Answer isSrvUnix(VM&, Args) { return Value::logical(false); }

Answer remoteXVersion(VM&, Args) {
    struct tm parts = localParts();
    // Shifts the C fields to calendar values: tm_year 124 and tm_mon 0 become 2024 and 1.
    return text(remoteXVersionText(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday));
}

Answer getEndpoint(VM&, Args) { return text(""); }

}  // namespace

// Names are in upper case, which SIGA relies on when it upper-cases a name before looking it up.
// Several names may share a function: SERIALNUMBER gives the same answer as GETHARDWAREID.
constexpr NativeEntry kServerInfoEntries[] = {
    {"GETCLIENTIP", getClientIP},
    {"GETCODEPAGE", getCodePage},
    {"GETCOMPUTERNAME", getComputerName},
    {"GETENDPOINT", getEndpoint},
    {"GETENVSERVER", getEnvServer},
    {"GETHARDWAREID", getHardwareId},
    {"GETIMPWINDOWS", noEntries},
    {"GETPOWERSC", noEntries},
    {"GETPUBLICIP", getPublicIP},
    {"GETREMOTEININAME", getRemoteIniName},
    {"GETRMTDATE", getRmtDate},
    {"GETRMTINFO", getRmtInfo},
    {"GETRMTTIME", getRmtTime},
    {"GETRMTVERSION", getRmtVersion},
    {"GETSERVERIP", getServerIP},
    {"GETSERVERTYPE", getServerType},
    {"GETSRVARCH", getSrvArch},
    {"GETSRVINFO", getSrvInfo},
    {"GETSRVININAME", getSrvIniName},
    {"GETSRVNICKNAME", getSrvNickName},
    {"GETSRVOSINFO", getSrvOSInfo},
    {"GETTEMPPATH", getTempPath},
    {"GETUSERINFOARRAY", getUserInfoArray},
    {"GETWEBAGENTINFO", noEntries},
    {"ISRMT64", isRmt64},
    {"ISSRVUNIX", isSrvUnix},
    {"REMOTEXVERSION", remoteXVersion},
    {"SERIALNUMBER", getHardwareId},
};

// constinit makes the compiler reject any run-time initialisation, so the family is complete
// before dynamic initialisers in other units run.
constinit const NativeFamily kServerInfoFamily{"host/server_info.cpp", kServerInfoEntries};

}  // namespace morlac::host
