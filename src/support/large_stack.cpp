// A pthread with a chosen stack size; std::thread offers no such setting.
#include "support/large_stack.h"

#include <pthread.h>

namespace morlac::support {
namespace {

void* trampoline(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

void runWithLargeStack(const std::function<void()>& task, size_t stackBytes) {
    pthread_attr_t attr;
    pthread_t thread;
    bool started = pthread_attr_init(&attr) == 0 &&
                   pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
                   pthread_create(&thread, &attr, trampoline,
                                  const_cast<std::function<void()>*>(&task)) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_join(thread, nullptr);
    else task();
}

}  // namespace morlac::support
