// The syslog-style log line of LOGMSG and the log file it goes to.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "host/families.h"
#include "host/file_io.h"
#include "host/private_files.h"
#include "host/paths.h"
#include "support/text.h"

namespace morlac::host {

using runtime::Value;

namespace {

// The local time in RFC 3339 form to the second ("Z" for a zero offset).
std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::string out = text;
    long offset = local.tm_gmtoff;
    if (offset == 0) return out + "Z";
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, offset / 3600, (offset / 60) % 60);
    return out + text;
}

std::string localHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "-";
    return name;
}

std::string fieldOrDash(Args args, size_t i) {
    std::string text = textArg(args, i);
    return text.empty() ? "-" : text;
}

// The log file: ZELVO_LOG as the program's environment names it, else
// "zelvo.log" in the shared temporary folder, kept private to the user.
int openLog() {
    if (const char* named = std::getenv("ZELVO_LOG"); named && *named)
        return ::open(named, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    return openPrivateAppend(joinPath(tempFolder(), "zelvo.log"), true);
}

// LOGMSG(app, facility, severity, version, host?, procId, msgId, parts...):
// one line "<PRI>VERSION TIME HOST APP PROCID MSGID MESSAGE " appended in a
// single write; .F. when the line could not be written.
Answer logMessage(VM&, Args args) {
    int64_t facility = wholeArg(args, 1);
    if (facility < 0 || facility > 23) facility = 0;
    int64_t severity = wholeArg(args, 2);
    if (severity < 0 || severity > 7) severity = 0;
    int64_t version = wholeArg(args, 3);
    if (version <= 0) version = 1;
    std::string message;
    bool first = true;
    for (size_t i = 6; i < args.size(); ++i) {
        if (args[i].isNil()) continue;
        if (!first) message += ' ';
        message += args[i].string();
        first = false;
    }
    std::string line = "<" + std::to_string(facility * 8 + severity) + ">" + std::to_string(version) + " " +
                       timeStamp() + " " + localHostName() + " " + fieldOrDash(args, 0) + " " + fieldOrDash(args, 4) +
                       " " + fieldOrDash(args, 5) + " " + std::string(support::trimUnicodeSpace(message)) + " \n";
    Fd log(openLog());
    return Value::logical(log.valid() && ::write(log.get(), line.data(), line.size()) == ssize_t(line.size()));
}

}  // namespace

constexpr NativeEntry kLogFileEntries[] = {
    {"LOGMSG", logMessage},
};

constinit const NativeFamily kLogFileFamily{"host/log_file.cpp", kLogFileEntries};

}  // namespace morlac::host
