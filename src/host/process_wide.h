// Process-wide state of the module's built-ins, made on first use and kept to the very end of the process.
#pragma once

namespace morlac::host {

// The one T of the process. It is never destroyed: job threads and the
// reaper may still reach it while static objects are torn down at exit.
template <class T>
T& processWide() {
    static T* item = new T;
    return *item;
}

}  // namespace morlac::host
