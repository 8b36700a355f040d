// The entry point of standalone executables. The launcher that `morlac build`
// compiles holds the program's bytecode and hands it here; everything else (the
// machine, the built-ins, the database) comes from the runtime library.
#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "cli/driver.h"
#include "compiler/bytecode.h"
#include "db/database.h"
#include "vm/process_state.h"
#include "vm/vm.h"

// title and builtAsGui are what the launcher was built with; the console path,
// the only one this runtime has, does not depend on them.
extern "C" int morlac_run_embedded(const unsigned char* bytecode, std::size_t size, const char* title,
                                   int builtAsGui, int argc, char** argv);

namespace morlac::cli {
namespace {

// Every line the launcher itself writes.
void logLine(std::string_view text) {
    vm::consoleWriter().flush();
    std::fprintf(stderr, "[ZELVO] %.*s\n", static_cast<int>(text.size()), text.data());
}

int runEmbedded(std::string_view json) {
    setUpProcess();
    auto decoded = compiler::decodeBytecode(json);
    if (!decoded.ok()) {
        logLine("FATAL: cannot unmarshal bytecode: " + decoded.error().message());
        return 1;
    }
    auto machine = vm::newVM(std::move(decoded).value(), false);
    attachDatabase(*machine, Options{});
    auto result = machine->run();
    machine.reset();
    // Program output first, then any error line on standard error.
    vm::consoleWriter().flush();
    if (!result.ok()) {
        std::fprintf(stderr, "Error: %s\n", result.error().message().c_str());
        return endProgram(1);
    }
    return endProgram(0);
}

}  // namespace
}  // namespace morlac::cli

extern "C" int morlac_run_embedded(const unsigned char* bytecode, std::size_t size, const char*, int, int,
                                   char**) {
    try {
        return morlac::cli::runEmbedded(std::string_view(reinterpret_cast<const char*>(bytecode), size));
    } catch (const std::exception& e) {
        morlac::cli::logLine(std::string("PANIC: ") + e.what());
    } catch (...) {
        morlac::cli::logLine("PANIC: unknown exception");
    }
    return 1;
}
