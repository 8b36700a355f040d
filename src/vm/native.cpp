// The native table and language errors carried through support::Error.
#include "vm/native.h"

#include <mutex>
#include <vector>

namespace morlac::vm {

void NativeTable::add(std::string_view upperName, NativeFn fn) {
    auto it = functions_.find(upperName);
    if (it != functions_.end()) {
        it->second = fn;
        return;
    }
    functions_.emplace(std::string(upperName), fn);
}

void NativeTable::addClassMethods(std::string_view className, NativeMethodFn fn) {
    auto it = classMethods_.find(className);
    if (it != classMethods_.end()) {
        it->second = fn;
        return;
    }
    classMethods_.emplace(std::string(className), fn);
}

void NativeTable::addClassState(std::string_view className, NativeStateFactory factory) {
    classStates_.insert_or_assign(std::string(className), factory);
}

NativeStateFactory NativeTable::findClassState(std::string_view className) const {
    auto it = classStates_.find(className);
    return it == classStates_.end() ? nullptr : it->second;
}

NativeFn NativeTable::find(std::string_view upperName) const {
    auto it = functions_.find(upperName);
    return it == functions_.end() ? nullptr : it->second;
}

NativeMethodFn NativeTable::findClassMethods(std::string_view className) const {
    auto it = classMethods_.find(className);
    return it == classMethods_.end() ? nullptr : it->second;
}

namespace {

struct InstalledRegistrars {
    std::mutex mutex;
    std::vector<NativeRegistrar> list;
};

InstalledRegistrars& installedRegistrars() {
    static InstalledRegistrars registrars;
    return registrars;
}

}  // namespace

void addNativeRegistrar(NativeRegistrar registrar) {
    InstalledRegistrars& installed = installedRegistrars();
    std::lock_guard lock(installed.mutex);
    for (NativeRegistrar known : installed.list)
        if (known == registrar) return;
    installed.list.push_back(registrar);
}

const NativeTable& nativeTable() {
    // Built once, thread-safely, before any VM reads it.
    static const NativeTable table = [] {
        NativeTable t;
        registerNatives(t);
        InstalledRegistrars& installed = installedRegistrars();
        std::lock_guard lock(installed.mutex);
        for (NativeRegistrar registrar : installed.list) registrar(t);
        return t;
    }();
    return table;
}

runtime::Value makeErrorValue(std::string description, int64_t genCode) {
    runtime::Value error = runtime::NewError(std::move(description));
    error.asError().GenCode = genCode;
    return error;
}

support::Error raiseError(runtime::Value errorObject) {
    std::string message = errorObject.isError() ? errorObject.asError().Description : errorObject.String();
    return support::Error(std::move(message), std::make_shared<LanguageError>(std::move(errorObject)));
}

support::Error raiseError(std::string description, int64_t genCode) {
    return raiseError(makeErrorValue(std::move(description), genCode));
}

const runtime::Value* languageErrorValue(const support::Error& error) {
    auto* payload = dynamic_cast<const LanguageError*>(error.payload().get());
    return payload ? &payload->error : nullptr;
}

}  // namespace morlac::vm
