// Stands in for web mode around the debug port, so an editor's client can
// attach over TCP: listens on a free loopback port and runs one "browser
// session" of the program for each line "session" read from standard input.
//
//   dap_attach_harness PROGRAM.prw
// prints "port N" once listening, then "session bound=B exit=E output=TEXT"
// as each session ends (TEXT quoted). Ends at the end of its input, once the
// running sessions have ended.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compiler/pipeline.h"
#include "dap/debug_port.h"
#include "lib/library.h"
#include "support/text.h"
#include "vm/process_state.h"
#include "vm/vm.h"

using namespace morlac;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: dap_attach_harness PROGRAM.prw\n";
        return 2;
    }
    vm::initProcessState();
    lib::installLibrary();
    const std::string path = argv[1];
    auto bytecode = compiler::loadAndCompile(path, {});
    if (!bytecode.ok()) {
        std::cerr << bytecode.error().message() << "\n";
        return 1;
    }
    auto port = dap::DebugPort::listen("0", path);
    if (!port.ok()) {
        std::cerr << port.error().message() << "\n";
        return 1;
    }
    std::mutex printing;
    auto say = [&](const std::string& line) {
        std::lock_guard lock(printing);
        std::cout << line << std::endl;
    };
    say("port " + std::to_string((*port)->port()));

    std::vector<std::thread> sessions;
    for (std::string line; std::getline(std::cin, line);) {
        if (line != "session") continue;
        // What web mode's session runner does for each new browser session.
        sessions.emplace_back([&] {
            auto machine = vm::newVM(*bytecode, true);
            dap::SessionBinding binding = (*port)->offerSession(*machine);
            if (binding.bound) machine->setOutputWriter(binding.output);
            support::Status status;
            if (auto ran = machine->run(); !ran.ok()) status = ran.error();
            if (binding.bound) binding.done(status);
            say(std::string("session bound=") + (binding.bound ? "1" : "0") + " exit=" + (status.ok() ? "0" : "1") +
                " output=" + support::quote(machine->getOutput()));
        });
    }
    for (auto& session : sessions) session.join();
    return 0;
}
