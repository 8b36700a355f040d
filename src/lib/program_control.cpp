// Program control and parameter built-ins: choice, raised errors, pauses and
// jobs, function look-up, and the fixed answers that stand in for services of
// the platform's application server (parameter store, call stack, server name
// and folder).
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/unicode.h"
#include "vm/jobs.h"
#include "vm/native.h"
#include "lib/families.h"
#include "support/sha256.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::Value;

namespace {


// ---------------------------------------------------------------------------
// Choice and tests
// ---------------------------------------------------------------------------

// IIF / IF: a call with exactly three arguments is compiled into an inline
// choice and never reaches here; with more, the extra ones are ignored.
Answer iif(VM&, Args args) {
    if (args.size() < 3) return Value();
    return args[0].isTruthy() ? args[1] : args[2];
}

Answer isNil(VM&, Args args) { return Value::logical(args.empty() || args[0].isNil()); }

// ---------------------------------------------------------------------------
// Raised errors
// ---------------------------------------------------------------------------

// USEREXCEPTION / THROW: a catchable error whose description is the text of
// the argument (an error object gives its own description).
Answer userException(VM&, Args args) { return raiseError(getArgString(args, 0, "Nil")); }

// ---------------------------------------------------------------------------
// Time and jobs
// ---------------------------------------------------------------------------

Answer sleepMillis(VM& vm, Args args) {
    // A day at a time, so no deadline overflows the clock. A stop asked of
    // the VM (its worker cancelled) ends the pause; the run stops right after.
    constexpr int64_t kDay = 86'400'000;
    for (int64_t millis = wholeArg(args, 0); millis > 0; millis -= kDay)
        if (!vm.sleepUnlessStopped(std::chrono::milliseconds(std::min(millis, kDay)))) break;
    return Value();
}

// STARTJOB(name, environment, wait, args...): the environment is not used.
// A background job that cannot start (the refusal at the job limit) raises
// an error the program can catch; a waited-for job's error ends the caller's
// run, as any other failure here does.
Answer startJob(VM& vm, Args args) {
    std::string name = getArgString(args, 0, "Nil");
    if (name.empty()) return support::Error("StartJob: missing function name");
    bool wait = getArg(args, 2).isTruthy();
    std::vector<Value> jobArgs;
    if (args.size() > 3) jobArgs.assign(args.begin() + 3, args.end());
    support::Status started = startJob(vm, name, wait, std::move(jobArgs));
    if (!started.ok()) {
        if (!wait) return raiseError(started.error().message());
        return started.error();
    }
    return Value::logical(true);
}

// ---------------------------------------------------------------------------
// Introspection
// ---------------------------------------------------------------------------

// FINDFUNCTION(name): a built-in of that name, or a compiled function whose
// upper-cased name is the upper-cased request, or the request without a
// leading "U_".
Answer findFunction(VM& vm, Args args) {
    std::string name = support::upperCase(getArgString(args, 0, "Nil"));
    if (name.empty()) return Value::logical(false);
    if (vm.natives().find(name)) return Value::logical(true);
    return Value::logical(vm.findEntryFunction(name) != nullptr);
}

// No call stack of the platform's kind is kept: fixed answers.
Answer procName(VM&, Args) { return runtime::newString(""); }
Answer procLine(VM&, Args) { return Value::number(0); }

// ---------------------------------------------------------------------------
// Platform parameters and environment
// ---------------------------------------------------------------------------

// There is no parameter store: every parameter is unset, so a call answers
// the default it passes.
// GETMV(cPar [, lCheck [, xDefault]]): without a default, the existence test
// GETMV(cPar, .T.) answers .F. and any other call Nil.
Answer getMv(VM&, Args args) {
    if (args.size() >= 3) return args[2];
    if (args.size() != 2) return Value();
    const Value& check = args[1].deref();
    return check.isLogical() && check.isTruthy() ? Value::logical(false) : Value();
}

// GETNEWPAR(cPar, xDefault)
Answer getNewPar(VM&, Args args) { return args.size() >= 2 ? args[1] : Value(); }

// GETENV(name, default): a variable set to the empty text is set.
Answer getEnv(VM&, Args args) {
    std::string name = getArgString(args, 0, "Nil");
    if (name.find('\0') == std::string::npos) {
        if (const char* value = std::getenv(name.c_str())) return runtime::newString(value);
    }
    return runtime::newString(getArgString(args, 1, "Nil"));
}

Answer curDir(VM&, Args) { return runtime::newString("./"); }
Answer getSrvName(VM&, Args) { return runtime::newString("localhost"); }

// ---------------------------------------------------------------------------
// Files and hashing
// ---------------------------------------------------------------------------

// FILE(path): an existing entry that is not a folder, links followed.
Answer fileExists(VM&, Args args) {
    TextArg path(args, 0, "");
    if (path.empty() || path.view().find('\0') != std::string_view::npos) return Value::logical(false);
    struct stat info;
    std::string text(path.view());
    return Value::logical(::stat(text.c_str(), &info) == 0 && !S_ISDIR(info.st_mode));
}

// FWHASH(text): SHA-256 of the text's bytes in lower-case hexadecimal.
Answer fwHash(VM&, Args args) { return runtime::newString(support::sha256Hex(TextArg(args, 0, "").view())); }

}  // namespace

constexpr NativeEntry kProgramControlEntries[] = {
    {"IIF", iif},
    {"IF", iif},
    {"ISNIL", isNil},
    {"USEREXCEPTION", userException},
    {"THROW", userException},
    {"FINDFUNCTION", findFunction},
    {"STARTJOB", startJob},
    {"SLEEP", sleepMillis},
    {"PROCNAME", procName},
    {"PROCLINE", procLine},
    {"GETMV", getMv},
    {"GETNEWPAR", getNewPar},
    {"GETENV", getEnv},
    {"FWHASH", fwHash},
    {"FILE", fileExists},
    // MAKEDIR is registered with the framework-compatibility built-ins.
    {"CURDIR", curDir},
    {"GETSRVNAME", getSrvName},
};

constinit const NativeFamily kProgramControlFamily{"lib/program_control.cpp", kProgramControlEntries};

}  // namespace morlac::lib
