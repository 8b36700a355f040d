// The native table and language errors carried through support::Error.
#include "vm/native.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "support/unicode.h"

namespace morlac::vm {

// Answers either the slot that holds the name or the free slot where it belongs, so lookup and
// insertion share one probe. The index must not be empty and must keep a free slot, or the loop
// would not end for an absent name.
size_t NativeTable::slotOf(std::string_view upperName, uint32_t hash) const {
    const size_t mask = index_.size() - 1;
    size_t slot = hash & mask;
    while (index_[slot] != 0) {
        const NativeEntry* held = entries_[index_[slot] - 1];
        if (held->hash == hash && held->name == upperName) break;
        // The mask wraps the probe round: in an index of 2048 slots, slot 2047 is followed by slot
        // 0.
        slot = (slot + 1) & mask;
    }
    return slot;
}

// A new size changes the mask and so every name's home slot, hence all entries are placed again
// from scratch. Positions in entries_ do not move. Sizes run 2048, 4096, 8192, which keeps them
// powers of two.
void NativeTable::growIndex() {
    index_.assign(std::max<size_t>(index_.size() * 2, 2048), 0);
    for (size_t i = 0; i < entries_.size(); ++i)
        index_[slotOf(entries_[i]->name, entries_[i]->hash)] = static_cast<uint32_t>(i + 1);
}

void NativeTable::add(const NativeFamily& family) {
    // Room for the process table's names at once (some 750): growing by
    // doubling would touch about twice the memory, and rehash as it goes.
    if (entries_.capacity() == 0) {
        entries_.reserve(1024);
        fileOf_.reserve(1024);
    }
    // Only neighbouring families of the same file share one position here; fileOf_ refers to the
    // last one.
    if (files_.empty() || files_.back() != family.file) files_.push_back(family.file);
    const auto file = static_cast<uint32_t>(files_.size() - 1);
    for (const NativeEntry& entry : family.entries) {
        // Must come before the slot reference is taken, since growing replaces the storage it
        // points into. With 1024 entries in 2048 slots, 2048 < 2 * 1025 holds and the index
        // doubles first.
        if (index_.size() < 2 * (entries_.size() + 1)) growIndex();
        uint32_t& slot = index_[slotOf(entry.name, entry.hash)];
        if (slot != 0) {
            // A replaced name keeps its position, so the listing order and the index stay valid.
            // The table stores the entry's address, so the family's entries must outlive it.
            entries_[slot - 1] = &entry;
            fileOf_[slot - 1] = file;
        } else {
            entries_.push_back(&entry);
            fileOf_.push_back(file);
            // Taken after the push, the size is the new position plus one, which leaves 0 to mean
            // free.
            slot = static_cast<uint32_t>(entries_.size());
        }
    }
}

void NativeTable::addClass(std::string_view file, const ClassEntry& entry) {
    auto cls = std::make_unique<BuiltinClass>();
    cls->entry_ = &entry;
    cls->file_ = file;
    for (const PropertyEntry& property : entry.properties) {
        // Only a null pointer selects the type's default; an empty initial text still gives a
        // string.
        runtime::Value initial = property.initialText ? runtime::newString(property.initialText)
                                                      : runtime::defaultValueForType(property.type);
        // Every VM of the process copies these.
        runtime::share(initial);
        cls->startingProps_.emplace_back(support::upperCase(property.name), std::move(initial));
    }
    if (entry.listed) {
        auto record = std::make_shared<runtime::ClassDef>();
        record->name = std::string(entry.name);
        for (const PropertyEntry& property : entry.properties) {
            record->properties.emplace(std::string(property.name), std::string(property.type));
        }
        record->instanceProperties = cls->startingProps_;
        record->indexProperties();
        runtime::MethodDef newMethod;
        newMethod.name = "NEW";
        newMethod.className = std::string(entry.name);
        record->methods.emplace("NEW", std::move(newMethod));
        cls->record_ = std::move(record);
    }
    // The heap object keeps its address when classes_ takes it over and grows, so both maps can
    // hold this plain pointer.
    const BuiltinClass* registered = cls.get();
    byName_.insert_or_assign(std::string(entry.name), registered);
    if (entry.creatable) creatable_.insert_or_assign(support::upperCase(entry.name), registered);
    classes_.push_back(std::move(cls));
}

size_t NativeTable::positionOf(std::string_view upperName) const {
    // Before the first add there is no index, and slotOf would read past it.
    if (index_.empty()) return std::string_view::npos;
    uint32_t slot = index_[slotOf(upperName, nativeNameHash(upperName))];
    return slot == 0 ? std::string_view::npos : slot - 1;
}

const NativeEntry* NativeTable::find(std::string_view upperName) const {
    size_t position = positionOf(upperName);
    return position == std::string_view::npos ? nullptr : entries_[position];
}

std::string_view NativeTable::fileOf(std::string_view upperName) const {
    size_t position = positionOf(upperName);
    return position == std::string_view::npos ? std::string_view() : files_[fileOf_[position]];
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
    runtime::Value object = runtime::newObject(entry_->name);
    runtime::ObjectData& data = object.asObject();
    // An array property gets a new array for each object; handing out the stored one would let
    // objects share their elements.
    for (const auto& [property, initial] : startingProps_) data.setProp(property, initial.isArray() ? runtime::newArray() : initial);
    if (entry_->state) data.native = entry_->state();
    // A plain pointer back to the class, so the table that owns the class must outlive its
    // objects.
    data.nativeClass = this;
    return object;
}

namespace {

struct InstalledRegistrars {
    std::mutex mutex;
    std::vector<NativeRegistrar> list;
};

// Built on the first call, so a registrar can be installed even while other source files' static
// objects are being initialised.
InstalledRegistrars& installedRegistrars() {
    static InstalledRegistrars registrars;
    return registrars;
}

}  // namespace

void addNativeRegistrar(NativeRegistrar registrar) {
    InstalledRegistrars& installed = installedRegistrars();
    std::lock_guard lock(installed.mutex);
    // Installing the same function twice has it run once, at its first place in the order.
    for (NativeRegistrar known : installed.list)
        if (known == registrar) return;
    installed.list.push_back(registrar);
}

const NativeTable& nativeTable() {
    // Built once, thread-safely, before any VM reads it.
    // Left standing at exit: tearing its records down would only cost time.
    static const NativeTable* const table = [] {
        auto* t = new NativeTable;
        InstalledRegistrars& installed = installedRegistrars();
        // Held while the registrars run, so a registrar must not call addNativeRegistrar: it would
        // wait on this same lock.
        std::lock_guard lock(installed.mutex);
        for (NativeRegistrar registrar : installed.list) registrar(*t);
        return t;
    }();
    return *table;
}

runtime::Value makeErrorValue(std::string description, int64_t genCode) {
    runtime::Value error = runtime::newError(std::move(description));
    error.asError().genCode = genCode;
    return error;
}

namespace {

support::Error raise(runtime::Value errorObject, bool pastErrorBlock) {
    // The text is copied out before the object is moved into the payload. A value that is no error
    // object gives its string form as the message.
    std::string message = errorObject.isError() ? errorObject.asError().description : errorObject.string();
    return support::Error(std::move(message), std::make_shared<LanguageError>(std::move(errorObject), pastErrorBlock));
}

}  // namespace

support::Error raiseError(runtime::Value errorObject) { return raise(std::move(errorObject), false); }

support::Error raisePastErrorBlock(runtime::Value errorObject) { return raise(std::move(errorObject), true); }

support::Error raiseError(std::string description, int64_t genCode) {
    return raiseError(makeErrorValue(std::move(description), genCode));
}

const runtime::Value* languageErrorValue(const support::Error& error) {
    // The cast gives null both for an error without payload and for another kind of payload. The
    // answer points into the payload and is valid only while that lives.
    auto* payload = dynamic_cast<const LanguageError*>(error.payload().get());
    return payload ? &payload->error : nullptr;
}

}  // namespace morlac::vm
