// Every test of the binary sees the terminal front-end's built-ins.
#include "ui/module.h"

namespace {

const bool kTerminalUIInstalled = (morlac::ui::installTerminalUI(), true);

}  // namespace
