// The native table (built-in functions by upper-case name and the built-in
// classes), the entry types families and classes are written with, and
// language errors carried through support::Error.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/containers.h"
#include "runtime/value.h"
#include "vm/args.h"
#include "support/name_map.h"
#include "support/result.h"

namespace morlac::vm {

class VM;

// A built-in function. `args` holds exactly the arguments of the call, in
// order. An error whose payload is a LanguageError is catchable by TRY/CATCH
// and BEGIN SEQUENCE; any other error ends the run.
using NativeFn = Answer (*)(VM& vm, Args args);

// The hash the native table files names under. Worked out with each entry
// of the families' constant tables, so building the table at start-up reads
// no name: only a name that meets another's hash is compared.
constexpr uint32_t nativeNameHash(std::string_view name) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// One built-in function as its family lists it: the upper-case name and the
// handler, which checks its own arguments.
struct NativeEntry {
    constexpr NativeEntry(std::string_view name, NativeFn fn) : name(name), fn(fn), hash(nativeNameHash(name)) {}
    std::string_view name;
    NativeFn fn;
    uint32_t hash;  // nativeNameHash(name)
};

// Runs a built-in with the arguments of a call.
inline Answer invokeNative(const NativeEntry& entry, VM& vm, Args args) { return entry.fn(vm, args); }

// The built-ins one source file defines. `file` is the file's path below
// src/ ("lib/strings.cpp"): the manifest names it as the built-ins' home.
struct NativeFamily {
    std::string_view file;
    std::span<const NativeEntry> entries;
};

// A method of a built-in class: the receiver, then the call's arguments.
// The answer is the call's value; an error unwinds like a built-in's.
using MethodFn = Answer (*)(VM& vm, const runtime::Value& self, Args args);

struct MethodEntry {
    std::string_view name;  // upper case
    MethodFn fn;
};

// What a class answers for a method name its table lacks: the receiver, the
// upper-cased name and the call's arguments. Classes that report unknown
// methods as catchable errors of their own set one.
using UnknownMethodFn = Answer (*)(VM& vm, const runtime::Value& self, std::string_view upperName, Args args);

// A property a new object of a built-in class starts with: its name as
// declared, its declared type ("character", "numeric", ...) and, when it
// does not start with the type's default, its starting text.
struct PropertyEntry {
    std::string_view name;
    std::string_view type;
    const char* initialText = nullptr;
};

// Makes the hidden state a new object of a built-in class starts with (the
// machine-learning classes, the mail message, ...).
using NativeStateFactory = std::unique_ptr<runtime::NativeState> (*)();

// A built-in class as its module registers it.
struct ClassEntry {
    std::string_view name;  // display name, the className of its objects
    std::span<const PropertyEntry> properties = {};
    std::span<const MethodEntry> methods = {};
    NativeStateFactory state = nullptr;
    // Listed in every program's class table under the upper-cased name
    // (the classes the reflection built-ins know, with one method, NEW).
    bool listed = false;
    // NEW_INSTANCE can make it; false for classes whose objects only other
    // parts of the system make (JSON literals).
    bool creatable = true;
    // None: a name the methods table lacks ends the run with "unknown method".
    UnknownMethodFn unknownMethod = nullptr;
};

// A registered built-in class.
class BuiltinClass {
public:
    const ClassEntry& entry() const { return *entry_; }
    std::string_view file() const { return file_; }
    // The method of that upper-case name; nullptr when the class has none.
    MethodFn method(std::string_view upperName) const;
    // A new object: the display name, the starting properties (upper-cased)
    // and the starting state; no class record.
    runtime::Value newObject() const;
    // The record the program's class table holds for a listed class.
    const std::shared_ptr<const runtime::ClassDef>& record() const { return record_; }

private:
    friend class NativeTable;
    const ClassEntry* entry_ = nullptr;
    std::string_view file_;
    std::vector<std::pair<std::string, runtime::Value>> startingProps_;
    std::shared_ptr<const runtime::ClassDef> record_;
};

// The built-in functions by upper-case name and the built-in classes. Filled
// once by the installed registrars, read-only afterwards, so any number of
// VMs on any number of threads may read it.
class NativeTable {
public:
    NativeTable() = default;
    NativeTable(const NativeTable&) = delete;
    NativeTable& operator=(const NativeTable&) = delete;
    NativeTable(NativeTable&&) = default;

    // Registers every built-in of a family; a later registration of a name
    // replaces the earlier one.
    void add(const NativeFamily& family);
    // Registers a built-in class; `file` as for families.
    void addClass(std::string_view file, const ClassEntry& entry);

    // nullptr when the name is not registered. The name must already be
    // upper case.
    const NativeEntry* find(std::string_view upperName) const;
    // The family file that registered the name; empty when none did.
    std::string_view fileOf(std::string_view upperName) const;
    // A built-in class by display name exactly as objects carry it.
    const BuiltinClass* findClass(std::string_view className) const;
    // A built-in class NEW_INSTANCE can make, by upper-cased name.
    const BuiltinClass* findCreatable(std::string_view upperName) const;

    // What a name was registered with: its entry and its family's file.
    struct Registered {
        const NativeEntry* entry;
        std::string_view file;
    };
    // (name, registration) pairs in the order the names were first
    // registered, for range-for.
    class FunctionList {
    public:
        class Iterator {
        public:
            std::pair<std::string_view, Registered> operator*() const { return table_->at(position_); }
            Iterator& operator++() {
                ++position_;
                return *this;
            }
            bool operator==(const Iterator& other) const { return position_ == other.position_; }

        private:
            friend class FunctionList;
            Iterator(const NativeTable* table, size_t position) : table_(table), position_(position) {}
            const NativeTable* table_;
            size_t position_;
        };
        Iterator begin() const { return {table_, 0}; }
        Iterator end() const { return {table_, table_->size()}; }

    private:
        friend class NativeTable;
        explicit FunctionList(const NativeTable* table) : table_(table) {}
        const NativeTable* table_;
    };

    size_t size() const { return entries_.size(); }
    FunctionList functions() const { return FunctionList(this); }
    const std::vector<std::unique_ptr<BuiltinClass>>& classes() const { return classes_; }

private:
    std::pair<std::string_view, Registered> at(size_t position) const {
        const NativeEntry* entry = entries_[position];
        return {entry->name, Registered{entry, files_[fileOf_[position]]}};
    }
    // The position of the name in entries_, or npos.
    size_t positionOf(std::string_view upperName) const;
    // One entry pointer a name, in the order first registered, with the
    // position of its family's file in files_ beside it (families are a few
    // dozen); `index_` finds them by nativeNameHash (open addressing, linear
    // probing): a slot holds an entry's position + 1, 0 when free; its size
    // is a power of two, at least twice the entries. Building it reads the
    // constant tables' entries but none of their names and allocates three
    // arrays, which keeps start-up short.
    std::vector<const NativeEntry*> entries_;
    std::vector<uint32_t> fileOf_;
    std::vector<std::string_view> files_;
    std::vector<uint32_t> index_;
    size_t slotOf(std::string_view upperName, uint32_t hash) const;
    void growIndex();
    std::vector<std::unique_ptr<BuiltinClass>> classes_;
    support::NameMap<const BuiltinClass*> byName_;     // display name
    support::NameMap<const BuiltinClass*> creatable_;  // upper-cased name
};

// The process-wide table, built by the installed registrars on first use and
// kept until the process ends (never torn down at exit).
const NativeTable& nativeTable();

// Modules built on top of the VM (the core library, the database, the host
// services) add their built-ins through a registrar installed here.
// Registrars run in the order installed; installing one after the table was
// built has no effect, so the driver installs every module first thing.
using NativeRegistrar = void (*)(NativeTable& table);
void addNativeRegistrar(NativeRegistrar registrar);

// ---------------------------------------------------------------------------
// Language errors
// ---------------------------------------------------------------------------

// Payload that marks a support::Error as a language error: `error` is the
// ErrorValue (Kind::Error) a CATCH variable receives.
struct LanguageError final : support::ErrorPayload {
    explicit LanguageError(runtime::Value e, bool pastErrorBlock = false)
        : error(std::move(e)), pastErrorBlock(pastErrorBlock) {}
    runtime::Value error;
    // The program's error block (VM::errorBlock) has had this raise, or
    // never has it (BREAK's value, an error raised again after FINALLY): it
    // goes straight on to the handlers.
    bool pastErrorBlock = false;
};

// A new ErrorValue: severity "ERROR", className "ErrorClass".
runtime::Value makeErrorValue(std::string description, int64_t genCode = 0);

// Raises an existing error object (it must be an ErrorValue) as a language
// error; the message is its Description.
support::Error raiseError(runtime::Value errorObject);
// The same, past the program's error block (LanguageError::pastErrorBlock).
support::Error raisePastErrorBlock(runtime::Value errorObject);
// Raises a new error object with this description and code.
support::Error raiseError(std::string description, int64_t genCode = 0);

// The error object of a language error; nullptr for an ordinary error.
const runtime::Value* languageErrorValue(const support::Error& error);
inline bool isLanguageError(const support::Error& error) { return languageErrorValue(error) != nullptr; }

}  // namespace morlac::vm
