// The native table (built-in functions by upper-case name), the handler
// signature, language errors carried through support::Error, and the argument
// helpers every built-in shares.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/value.h"
#include "support/name_map.h"
#include "support/result.h"

namespace morlac::vm {

class VM;

// A built-in function. `args` holds exactly the arguments of the call, in
// order. An error whose payload is a LanguageError is catchable by TRY/CATCH
// and BEGIN SEQUENCE; any other error ends the run.
using NativeFn = support::Result<runtime::Value> (*)(VM& vm, std::span<const runtime::Value> args);

// A method handler of a built-in class (ErrorClass, JsonObject, ...). It
// receives the receiver, the upper-cased method name and the arguments, and
// pushes its one result onto the VM's stack itself (vm.push) unless it fails.
using NativeMethodFn = support::Status (*)(VM& vm, const runtime::Value& receiver, std::string_view upperMethod,
                                           std::span<const runtime::Value> args);

// Makes the hidden state a new object of a built-in class starts with (the
// machine-learning classes, the mail message, ...).
using NativeStateFactory = std::unique_ptr<runtime::NativeState> (*)();

// Name -> handler. Filled once by registerNatives, read-only afterwards, so any
// number of VMs on any number of threads may read it.
class NativeTable {
public:
    // Registers a built-in under its upper-case name; a later registration of
    // the same name replaces the earlier one.
    void add(std::string_view upperName, NativeFn fn);
    // Registers the method handler of a built-in class, keyed by the class
    // name exactly as objects carry it ("ErrorClass", "JsonObject").
    void addClassMethods(std::string_view className, NativeMethodFn fn);
    // Registers the starting state of a built-in class's new objects, keyed
    // by its display name ("Tensor", "LLM", ...).
    void addClassState(std::string_view className, NativeStateFactory factory);

    // nullptr when the name is not registered. The name must already be upper case.
    NativeFn find(std::string_view upperName) const;
    NativeMethodFn findClassMethods(std::string_view className) const;
    NativeStateFactory findClassState(std::string_view className) const;

    size_t size() const { return functions_.size(); }
    const auto& functions() const { return functions_; }

private:
    support::NameMap<NativeFn> functions_;
    support::NameMap<NativeMethodFn> classMethods_;
    support::NameMap<NativeStateFactory> classStates_;
};

// Fills the table with every built-in, in the fixed registration order
// (own list first, then the category registrars). Defined with the built-ins.
void registerNatives(NativeTable& table);

// The process-wide table, built by registerNatives on first use.
const NativeTable& nativeTable();

// Modules built on top of the VM (the database, the host services) add their
// built-ins through a registrar installed here. Registrars run after
// registerNatives, in the order installed; installing one after the table was
// built has no effect, so the driver installs every module first thing.
using NativeRegistrar = void (*)(NativeTable& table);
void addNativeRegistrar(NativeRegistrar registrar);

// ---------------------------------------------------------------------------
// Language errors
// ---------------------------------------------------------------------------

// Payload that marks a support::Error as a language error: `error` is the
// ErrorValue (Kind::Error) a CATCH variable receives.
struct LanguageError final : support::ErrorPayload {
    explicit LanguageError(runtime::Value e) : error(std::move(e)) {}
    runtime::Value error;
};

// A new ErrorValue: Severity "ERROR", ClassName "ErrorClass".
runtime::Value makeErrorValue(std::string description, int64_t genCode = 0);

// Raises an existing error object (it must be an ErrorValue) as a language
// error; the message is its Description.
support::Error raiseError(runtime::Value errorObject);
// Raises a new error object with this description and code.
support::Error raiseError(std::string description, int64_t genCode = 0);

// The error object of a language error; nullptr for an ordinary error.
const runtime::Value* languageErrorValue(const support::Error& error);
inline bool isLanguageError(const support::Error& error) { return languageErrorValue(error) != nullptr; }

// ---------------------------------------------------------------------------
// Argument helpers (defined with the built-ins)
// ---------------------------------------------------------------------------

// Argument i counting from 0; the shared Nil when the call passed i or fewer.
const runtime::Value& getArg(std::span<const runtime::Value> args, size_t i);
// def when the call passed i or fewer arguments; otherwise the argument's
// text ("Nil" for Nil or absent, not def).
std::string getArgString(std::span<const runtime::Value> args, size_t i, std::string_view def);
// The texts of all arguments joined by one blank; empty for no arguments.
std::string buildOutputString(std::span<const runtime::Value> args);

// The text of a value or argument without copying when it already is a
// string. Neither copyable nor movable: the view may point into the owned
// copy.
class TextArg {
public:
    explicit TextArg(const runtime::Value& v) {
        if (v.isString()) {
            view_ = v.stringView();
        } else {
            owned_ = v.String();
            view_ = owned_;
        }
    }
    // Argument i; a missing one reads as `missing`, an explicit Nil as "Nil".
    TextArg(std::span<const runtime::Value> args, size_t i, std::string_view missing) {
        if (i >= args.size()) {
            view_ = missing;
        } else if (args[i].isString()) {
            view_ = args[i].stringView();
        } else {
            owned_ = args[i].String();
            view_ = owned_;
        }
    }
    TextArg(const TextArg&) = delete;
    TextArg& operator=(const TextArg&) = delete;

    std::string_view view() const { return view_; }
    size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }

private:
    std::string owned_;
    std::string_view view_;
};

// A whole-number argument: the numeric view truncated toward zero. Values
// beyond the signed 64-bit range clamp to its ends, so no count flips its
// sign; NaN (and a missing argument) reads as 0.
inline int64_t wholeArg(std::span<const runtime::Value> args, size_t i) {
    return runtime::saturateInt64(runtime::ToFloat(getArg(args, i)));
}

}  // namespace morlac::vm
