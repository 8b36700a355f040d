// The JSON reader of the value/JSON bridge on any bytes: whatever it reads
// becomes language values and back, and the text written for it reads back
// to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/json_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace morlac;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = runtime::parseServiceJson(text);
    if (!tree.ok()) return 0;
    runtime::Value value = runtime::jsonToValue(*tree);
    auto back = runtime::valueToJson(value);
    if (!back.ok()) std::abort();  // read values never hold themselves
    auto written = runtime::writeServiceJson(*back);
    if (!written.ok()) return 0;  // a number beyond the double range read as an infinity
    auto again = runtime::parseServiceJson(*written);
    if (!again.ok()) std::abort();
    auto rewritten = runtime::writeServiceJson(runtime::valueToJson(runtime::jsonToValue(*again)).value());
    if (!rewritten.ok() || *rewritten != *written) std::abort();
    return 0;
}
