// What the test family TEST_GRID_WORK (install_webui.cpp) counts: grid
// workers inside it now, and the most there were at once.
#pragma once

#include <atomic>

namespace morlac::webui::testing {

extern std::atomic<int> running;
extern std::atomic<int> mostRunning;

}  // namespace morlac::webui::testing
