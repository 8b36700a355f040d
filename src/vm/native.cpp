// The native table and language errors carried through support::Error.
#include "vm/native.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "support/unicode.h"

namespace morlac::vm {

MORLAC_STARTUP_CODE size_t NativeTable::slotOf(std::string_view upperName) const {
    const size_t mask = index_.size() - 1;
    size_t slot = std::hash<std::string_view>{}(upperName) & mask;
    while (index_[slot] != 0 && functions_[index_[slot] - 1].first != upperName) slot = (slot + 1) & mask;
    return slot;
}

MORLAC_STARTUP_CODE void NativeTable::growIndex() {
    index_.assign(std::max<size_t>(index_.size() * 2, 2048), 0);
    for (size_t i = 0; i < functions_.size(); ++i) index_[slotOf(functions_[i].first)] = static_cast<uint32_t>(i + 1);
}

MORLAC_STARTUP_CODE void NativeTable::add(const NativeFamily& family) {
    // Room for the process table's names at once (some 750): growing by
    // doubling would touch about twice the memory, and rehash as it goes.
    if (functions_.capacity() == 0) functions_.reserve(1024);
    for (const NativeEntry& entry : family.entries) {
        if (index_.size() < 2 * (functions_.size() + 1)) growIndex();
        Registered registered{&entry, family.file};
        uint32_t& slot = index_[slotOf(entry.name)];
        if (slot != 0) {
            functions_[slot - 1].second = registered;
        } else {
            functions_.emplace_back(entry.name, registered);
            slot = static_cast<uint32_t>(functions_.size());
        }
    }
}

MORLAC_STARTUP_CODE void NativeTable::addClass(std::string_view file, const ClassEntry& entry) {
    auto cls = std::make_unique<BuiltinClass>();
    cls->entry_ = &entry;
    cls->file_ = file;
    for (const PropertyEntry& property : entry.properties) {
        runtime::Value initial = property.initialText ? runtime::NewString(property.initialText)
                                                      : runtime::defaultValueForType(property.type);
        // Every VM of the process copies these into every new object.
        runtime::fixText(initial);
        runtime::share(initial);
        cls->startingProps_.emplace_back(support::upperCase(property.name), std::move(initial));
    }
    if (entry.listed) {
        auto record = std::make_shared<runtime::ClassDef>();
        record->Name = std::string(entry.name);
        for (const PropertyEntry& property : entry.properties) {
            record->Properties.emplace(std::string(property.name), std::string(property.type));
        }
        record->InstanceProperties = cls->startingProps_;
        runtime::MethodDef newMethod;
        newMethod.Name = "NEW";
        newMethod.ClassName = std::string(entry.name);
        record->Methods.emplace("NEW", std::move(newMethod));
        cls->record_ = std::move(record);
    }
    const BuiltinClass* registered = cls.get();
    byName_.insert_or_assign(std::string(entry.name), registered);
    if (entry.creatable) creatable_.insert_or_assign(support::upperCase(entry.name), registered);
    classes_.push_back(std::move(cls));
}

const NativeTable::Registered* NativeTable::registered(std::string_view upperName) const {
    if (index_.empty()) return nullptr;
    uint32_t slot = index_[slotOf(upperName)];
    return slot == 0 ? nullptr : &functions_[slot - 1].second;
}

const NativeEntry* NativeTable::find(std::string_view upperName) const {
    const Registered* found = registered(upperName);
    return found ? found->entry : nullptr;
}

std::string_view NativeTable::fileOf(std::string_view upperName) const {
    const Registered* found = registered(upperName);
    return found ? found->file : std::string_view();
}

const BuiltinClass* NativeTable::findClass(std::string_view className) const {
    auto it = byName_.find(className);
    return it == byName_.end() ? nullptr : it->second;
}

const BuiltinClass* NativeTable::findCreatable(std::string_view upperName) const {
    auto it = creatable_.find(upperName);
    return it == creatable_.end() ? nullptr : it->second;
}

MethodFn BuiltinClass::method(std::string_view upperName) const {
    // Method tables are short: a scan beats hashing here, and it runs once
    // per call site and class.
    for (const MethodEntry& m : entry_->methods)
        if (m.name == upperName) return m.fn;
    return nullptr;
}

runtime::Value BuiltinClass::newObject() const {
    runtime::Value object = runtime::NewObject(std::string(entry_->name));
    runtime::ObjectData& data = object.asObject();
    for (const auto& [property, initial] : startingProps_) data.SetProp(property, initial.isArray() ? runtime::NewArray() : initial);
    if (entry_->state) data.Native = entry_->state();
    data.NativeClass = this;
    return object;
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

MORLAC_STARTUP_CODE void addNativeRegistrar(NativeRegistrar registrar) {
    InstalledRegistrars& installed = installedRegistrars();
    std::lock_guard lock(installed.mutex);
    for (NativeRegistrar known : installed.list)
        if (known == registrar) return;
    installed.list.push_back(registrar);
}

MORLAC_STARTUP_CODE const NativeTable& nativeTable() {
    // Built once, thread-safely, before any VM reads it.
    // Left standing at exit: tearing its records down would only cost time.
    static const NativeTable* const table = [] {
        auto* t = new NativeTable;
        InstalledRegistrars& installed = installedRegistrars();
        std::lock_guard lock(installed.mutex);
        for (NativeRegistrar registrar : installed.list) registrar(*t);
        return t;
    }();
    return *table;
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
