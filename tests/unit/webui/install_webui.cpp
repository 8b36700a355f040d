// Every test of the binary sees the web module's built-ins, and a test
// family that measures how many grid workers run at once.
#include <atomic>
#include <chrono>
#include <thread>

#include "vm/native.h"
#include "webui/module.h"
#include "webui_test_hooks.h"

namespace morlac::webui::testing {

std::atomic<int> running{0};
std::atomic<int> mostRunning{0};

namespace {

vm::Answer enter(vm::VM&, vm::Args) {
    int now = running.fetch_add(1) + 1;
    int seen = mostRunning.load();
    while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    running.fetch_sub(1);
    return runtime::Value();
}

constexpr vm::NativeEntry kEntries[] = {{"TEST_GRID_WORK", enter}};
constinit const vm::NativeFamily kTestFamily{"tests/unit/webui/install_webui.cpp", kEntries};

void registerTestFamily(vm::NativeTable& table) { table.add(kTestFamily); }

const bool kInstalled = (installWebUI(), vm::addNativeRegistrar(registerTestFamily), true);

}  // namespace
}  // namespace morlac::webui::testing
