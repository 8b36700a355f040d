// Loading the system libraries the wrappers call into (see shared_library.h).
#include "support/shared_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace morlac::support {

void* openSharedLibrary(const char* soname) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) std::fprintf(stderr, "Warning: cannot load %s: %s\n", soname, ::dlerror());
    return handle;
}

void* findFunction(void* handle, const char* name) { return ::dlsym(handle, name); }

void warnMissingFunction(const char* soname, const char* name) {
    std::fprintf(stderr, "Warning: cannot load %s: no %s\n", soname, name);
}

}  // namespace morlac::support
