// Process-control built-ins: the user exception, the program's function list,
// the argument count, and jobs started by name.
#include <string>
#include <string_view>
#include <vector>

#include "compiler/bytecode.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/jobs.h"
#include "vm/native.h"
#include "lib/families.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::Value;

namespace {



// The text of an argument where a skipped one (missing or Nil) means none:
// never the text "Nil".
std::string textOrEmpty(Args args, size_t i) {
    const Value& v = getArg(args, i);
    return v.isNil() ? std::string() : v.string();
}

// EXUSEREXCEPTION(message): a catchable error with that description.
Answer exUserException(VM&, Args args) { return raiseError(getArgString(args, 0, "Nil")); }

// GETPROGRAMS(): every key of the program's function table (functions,
// namespaced names, Class::Method, hidden block names), in byte order.
Answer getPrograms(VM& vm, Args) {
    const compiler::FunctionMap& functions = vm.bytecode().functions;
    std::vector<Value> names;
    names.reserve(functions.size());
    for (const auto& entry : functions) names.push_back(runtime::newString(entry.first));
    return runtime::newArray(std::move(names));
}

// PCOUNT(): the number of arguments the calling function received, as
// written at its call (not its declared parameters).
Answer pCount(VM& vm, Args) {
    return Value::number(double(vm.runningArgCount()));
}

// SMARTJOB(name, , , args...): .T. when the job started. It never fails: an
// empty name, a name that is no program function (a built-in cannot run as
// a job) and a refusal at the job limit all answer .F..
Answer smartJob(VM& vm, Args args) {
    std::string name(support::trim(getArgString(args, 0, "Nil"), " "));
    if (name.empty() || vm.findEntryFunction(name) == nullptr) return Value::logical(false);
    std::vector<Value> jobArgs;
    if (args.size() > 3) jobArgs.assign(args.begin() + 3, args.end());
    return Value::logical(startJob(vm, name, false, std::move(jobArgs)).ok());
}

// MANUALJOB(jobName, , jobType, startFunction, connectFunction, , session):
// an MDI job runs its start function, with the session parameter as its one
// argument when one is given; any other type runs the connect function with
// no argument. Skipped arguments read as empty. The job name is checked but
// not kept anywhere.
Answer manualJob(VM& vm, Args args) {
    std::string jobName(support::trim(textOrEmpty(args, 0), " "));
    std::string jobType = support::upperCase(support::trim(textOrEmpty(args, 2), " "));
    if (jobName.empty()) return support::Error("ManualJob: missing job name");
    if (jobName.find(',') != std::string::npos) return support::Error("ManualJob: job name cannot contain comma");

    std::string target;
    std::vector<Value> jobArgs;
    if (jobType == "MDI") {
        target = support::trim(textOrEmpty(args, 3), " ");
        std::string session = textOrEmpty(args, 6);
        if (!session.empty()) jobArgs.push_back(runtime::newString(session));
    } else {
        target = support::trim(textOrEmpty(args, 4), " ");
    }
    if (target.empty())
        return support::Error("ManualJob(" + jobName + "): no target function for job type " + support::quote(jobType));
    MORLAC_TRY(startJob(vm, target, false, std::move(jobArgs)));
    return Value();
}

}  // namespace

constexpr NativeEntry kProcessControlEntries[] = {
    {"EXUSEREXCEPTION", exUserException},
    {"GETPROGRAMS", getPrograms},
    {"MANUALJOB", manualJob},
    {"PCOUNT", pCount},
    {"SMARTJOB", smartJob},
};

constinit const NativeFamily kProcessControlFamily{"lib/process_control.cpp", kProcessControlEntries};

}  // namespace morlac::lib
