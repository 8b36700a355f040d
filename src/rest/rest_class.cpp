// The built-in class WSRestServer: a REST server whose routes run functions
// of the program on worker VMs, its routes taken from the program's
// annotations and from ADDROUTE.
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "compiler/bytecode.h"
#include "rest/families.h"
#include "rest/rest_server.h"
#include "runtime/json_bridge.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/builtin.h"
#include "vm/jobs.h"
#include "vm/process_state.h"
#include "vm/workers.h"

namespace morlac::rest {

using runtime::Value;

namespace {

// The text the work of a stopped server's requests fails with.
constexpr std::string_view kServerStopped = "trabalho interrompido: o servidor parou";

static_assert(kMaxParams == runtime::ObjectData::kMaxProperties, "a request's parameters fit in one object");

struct RestState final : runtime::NativeState {
    // SHUTDOWN comes from another task (a job holding the object) while
    // SERVE blocks its own.
    std::mutex mutex;
    std::shared_ptr<Server> server;  // none until NEW
    std::shared_ptr<vm::ServedWork> work = std::make_shared<vm::ServedWork>();

    std::shared_ptr<Server> current() {
        std::lock_guard lock(mutex);
        return server;
    }
};

std::unique_ptr<runtime::NativeState> newRestState() { return std::make_unique<RestState>(); }

support::Result<RestState*> stateOf(const Value& self) {
    auto* state = dynamic_cast<RestState*>(self.asObject().native.get());
    if (!state) return support::Error("WSRestServer: objeto sem estado interno");
    return state;
}

// The HTTP methods whose annotations make routes.
constexpr std::string_view kRestMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};

bool isRestMethod(std::string_view upper) {
    return std::find(std::begin(kRestMethods), std::end(kRestMethods), upper) != std::end(kRestMethods);
}

std::string normalizeRestPath(std::string_view text) {
    std::string_view trimmed = support::trimUnicodeSpace(text);
    if (trimmed.empty()) return "/";
    if (trimmed.front() == '/') return std::string(trimmed);
    return "/" + std::string(trimmed);
}

// The path of an annotation without a value: the function's name less a
// leading "U_", lower case (U_Clientes answers /clientes).
std::string pathFromName(std::string_view name) {
    std::string upper = support::upperCase(name);
    std::string_view bare = upper;
    if (bare.substr(0, 2) == "U_") bare.remove_prefix(2);
    return "/" + support::lowerCase(bare);
}

// Each request runs the function on a worker of its own (vm/workers.h),
// on a thread of its own or in place on the server thread that read it,
// with one JsonObject of its parameters, read from the request (its body
// parsed) on the worker's thread; the function's result is the answer's
// JSON, made there too. The worker's VM is one an earlier request left
// parked on that thread when there is one: it starts as a new VM would.
// The function is looked up once, when the route is made (a name no
// function has fails each request as before). A request its client gave
// up, or one still running when a stop's deadline passed, stops at its next
// check. The answer goes out when the function returns: the background
// work it started belongs to the server (vm::ServedWork), which SHUTDOWN
// stops once the requests in progress have ended or were stopped.
constexpr std::string_view kRequestAbandoned = "requisição abandonada: o cliente desconectou ou o servidor parou";

RouteHandler workerHandler(const VM& vm, std::string function, std::shared_ptr<vm::ServedWork> work) {
    vm::WorkerOrigin origin = vm::workerOrigin(vm);
    const compiler::FunctionInfo* entry = vm.findEntryFunction(function);
    return [origin = std::move(origin), entry, function = std::move(function), work = std::move(work)](
               std::shared_ptr<RouteRequest> request, RouteAnswer answer, RouteRun& run) {
        vm::WorkerRequest worker;
        worker.inPlace = run.inPlace();
        worker.control = std::make_shared<vm::WorkerControl>();
        run.onStop([control = worker.control] { control->cancel(kRequestAbandoned); });
        worker.program = origin.program;
        worker.dbFactory = origin.dbFactory;
        worker.entry = entry;
        worker.function = function;
        worker.reuseVM = true;
        worker.jobGroup = work->current();
        worker.arguments = [request = std::move(request)]() -> support::Result<std::vector<Value>> {
            Params params = MORLAC_TRY(request->params());
            return std::vector<Value>{runtime::jsonObjectToValue(params)};
        };
        worker.finish = [answer](support::Result<Value> result) {
            if (!result.ok()) return answer(support::Error(result.error().message()));
            answer(runtime::valueToJson(*result));
        };
        if (auto started = vm::startWorker(std::move(worker)); !started.ok()) answer(started.error());
    };
}

// Every function of the program with an HTTP-method annotation becomes a
// route, in source order. NOTE: when two functions declare the same method
// and path the first one keeps it, and the other is named on standard error.
void registerAnnotatedRoutes(const VM& vm, Server& server, const std::shared_ptr<vm::ServedWork>& work) {
    std::vector<const compiler::FunctionInfo*> functions;
    for (const auto& [key, function] : vm.bytecode().functions)
        if (std::find(functions.begin(), functions.end(), function.get()) == functions.end())
            functions.push_back(function.get());
    std::stable_sort(functions.begin(), functions.end(),
                     [](const compiler::FunctionInfo* a, const compiler::FunctionInfo* b) { return a->offset < b->offset; });
    std::map<std::string, std::string> owners;  // "METHOD path" -> function
    for (const compiler::FunctionInfo* function : functions) {
        for (const compiler::AnnotationInfo& annotation : function->annotations) {
            std::string method = support::upperCase(annotation.name);
            if (!isRestMethod(method)) continue;
            std::string path = support::trimUnicodeSpace(annotation.value).empty() ? pathFromName(function->name)
                                                                                   : annotation.value;
            path = normalizeRestPath(path);
            std::string key = method + " " + path;
            if (!server.addRouteIfNew({method, path, workerHandler(vm, function->name, work)})) {
                std::string line = "WSRestServer: rota " + key + " de " + function->name + " ignorada; já servida por " +
                                   owners[key] + "\n";
                std::fwrite(line.data(), 1, line.size(), stderr);
                continue;
            }
            owners.emplace(std::move(key), function->name);
        }
    }
}

Answer restNew(VM& vm, const Value& self, Args args) {
    RestState* state = MORLAC_TRY(stateOf(self));
    std::string version = args.size() < 2 ? std::string("1.0.0") : std::string(TextArg(args, 1).view());
    auto server = std::make_shared<Server>(std::string(TextArg(args, 0).view()), std::move(version));
    registerAnnotatedRoutes(vm, *server, state->work);
    std::lock_guard lock(state->mutex);
    state->server = std::move(server);
    return self;
}

Answer restAddRoute(VM& vm, const Value& self, Args args) {
    RestState* state = MORLAC_TRY(stateOf(self));
    std::shared_ptr<Server> server = state->current();
    if (!server) return support::Error("WSRestServer:AddRoute: chame New() primeiro");
    server->addRoute({support::upperCase(TextArg(args, 0).view()), normalizeRestPath(TextArg(args, 1).view()),
                      workerHandler(vm, std::string(TextArg(args, 2).view()), state->work)});
    return Value();
}

// ":8080" from a number or a text of digits (every interface); any other
// text as it is; anything else the default.
std::string serveAddress(Args args) {
    const Value& given = getArg(args, 0);
    if (given.isNumber()) return ":" + std::to_string(runtime::saturateInt64(given.asNumber()));
    if (!given.isString()) return ":8080";
    std::string_view text = given.stringView();
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    bool whole = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    return whole ? ":" + std::string(text) : std::string(text);
}

// How long SHUTDOWN lets the requests in progress finish.
constexpr std::chrono::seconds kShutdownGrace{5};

// Stops the server and then the background work its requests started.
support::Status stopServing(Server& server, vm::ServedWork& work) {
    support::Status stopped = server.shutdown(std::chrono::steady_clock::now() + kShutdownGrace);
    work.stop(kServerStopped);
    return stopped;
}

Answer restServe(VM& vm, const Value& self, Args args) {
    RestState* state = MORLAC_TRY(stateOf(self));
    std::shared_ptr<Server> server = state->current();
    if (!server) return support::Error("WSRestServer:Serve: chame New() primeiro");
    state->work->begin(vm.jobGroup());
    // Serving lasts until a shutdown: what the program printed before it
    // (its address, say) goes out now, also to a pipe or a file.
    vm::consoleWriter().flush();
    vm.aboutToWait();
    support::Status served = server->serve(serveAddress(args), serverLimits(), vm.stopToken());
    if (!served.ok()) return support::Error("WSRestServer:Serve: " + served.error().message());
    // Stopped from outside (the program ends, or its page was closed): the
    // server stops as with SHUTDOWN, and the run right after.
    if (vm.stopRequested()) (void)stopServing(*server, *state->work);
    return Value();
}

Answer restShutdown(VM&, const Value& self, Args) {
    RestState* state = MORLAC_TRY(stateOf(self));
    std::shared_ptr<Server> server = state->current();
    if (!server) return Value();
    support::Status stopped = stopServing(*server, *state->work);
    if (!stopped.ok()) return support::Error("WSRestServer:Shutdown: " + stopped.error().message());
    return Value();
}

Answer restUnknown(VM&, const Value& self, std::string_view upperName, Args) {
    MORLAC_TRY(stateOf(self));
    return support::Error("WSRestServer: método desconhecido " + support::quote(upperName));
}

constexpr MethodEntry kMethods[] = {
    {"NEW", restNew},
    {"ADDROUTE", restAddRoute},
    {"SERVE", restServe},
    {"SHUTDOWN", restShutdown},
};

constexpr ClassEntry kRestServerClass{"WSRestServer", {}, kMethods, newRestState, false, true, restUnknown};

}  // namespace

void registerRestServerClass(NativeTable& table) { table.addClass("rest/rest_class.cpp", kRestServerClass); }

}  // namespace morlac::rest
