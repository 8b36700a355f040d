// Loading the system libraries the wrappers call into (OpenSSL, libcurl, libssh, md4c): on first use, never at process start-up.
#pragma once

namespace morlac::support {

// Opens a library by its soname; null, with a warning on standard error,
// when it cannot be opened. It stays loaded for the life of the process.
void* openSharedLibrary(const char* soname);

// One function of an opened library; null when it has none of that name.
void* findFunction(void* handle, const char* name);

// Warns on standard error that a library lacks a function.
void warnMissingFunction(const char* soname, const char* name);

// A table of a library's functions, filled by `resolve` (which looks each
// listed name up in the handle and answers the first it misses); null, with
// a warning, when the library cannot be opened or lacks one of them.
template <class Api>
Api* loadSharedLibrary(const char* soname, const char* (*resolve)(Api& api, void* handle)) {
    void* handle = openSharedLibrary(soname);
    if (!handle) return nullptr;
    auto* api = new Api;
    if (const char* missing = resolve(*api, handle)) {
        warnMissingFunction(soname, missing);
        delete api;
        return nullptr;
    }
    return api;
}

}  // namespace morlac::support

// A table of functions: struct Name holds a pointer for every name the list
// macro FUNCTIONS gives (FUNCTIONS(X) expands X(name) for each), and
// resolveName(api, handle) fills it as loadSharedLibrary wants.
#define MORLAC_LIBRARY_TABLE(Name, FUNCTIONS)                    \
    struct Name {                                                \
        FUNCTIONS(MORLAC_FUNCTION_POINTER)                       \
    };                                                           \
    [[maybe_unused]] const char* resolve##Name(Name& api, void* handle) { \
        const char* missing = nullptr;                           \
        FUNCTIONS(MORLAC_RESOLVE_FUNCTION)                       \
        return missing;                                          \
    }

#define MORLAC_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
#define MORLAC_RESOLVE_FUNCTION(name)                                                           \
    api.name = reinterpret_cast<decltype(api.name)>(::morlac::support::findFunction(handle, #name)); \
    if (!api.name && !missing) missing = #name;
