// The argument readers every built-in shares: positions count from 0, a
// missing argument reads as Nil unless the reader names another default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/strings.h"
#include "runtime/value.h"
#include "support/result.h"

namespace morlac::vm {

class VM;

// What a built-in receives and answers.
using Args = std::span<const runtime::Value>;
using Answer = support::Result<runtime::Value>;

// The shared Nil that stands for a missing argument.
const runtime::Value& missingArg();
// Argument i; the shared Nil when the call passed i or fewer. Inline: every
// built-in reads its arguments through it.
inline const runtime::Value& getArg(Args args, size_t i) { return i < args.size() ? args[i] : missingArg(); }
// def when the call passed i or fewer arguments; otherwise the argument's
// text ("Nil" for an explicit Nil, not def).
std::string getArgString(Args args, size_t i, std::string_view def);
// The texts of all arguments joined by one blank; empty for no arguments.
std::string buildOutputString(Args args);

// The text of a value or argument without copying when it already is a
// string. Neither copyable nor movable: the view may point into the owned
// copy.
class TextArg {
public:
    explicit TextArg(const runtime::Value& v) { take(v); }
    // Argument i; a missing one reads as `missing` (the general rule reads
    // it as Nil, "Nil"), an explicit Nil as "Nil".
    TextArg(Args args, size_t i, std::string_view missing = "Nil") {
        if (i >= args.size()) {
            view_ = missing;
        } else {
            take(args[i]);
        }
    }
    TextArg(const TextArg&) = delete;
    TextArg& operator=(const TextArg&) = delete;

    std::string_view view() const { return view_; }
    size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }

private:
    void take(const runtime::Value& v) {
        if (v.isString()) {
            view_ = v.stringView();
        } else {
            owned_ = v.string();
            view_ = owned_;
        }
    }

    std::string owned_;
    std::string_view view_;
};

// The numeric view of argument i (toFloat); a missing one reads as 0.
inline double numArg(Args args, size_t i) { return runtime::toFloat(getArg(args, i)); }

// A whole-number argument: the numeric view truncated toward zero. Values
// beyond the signed 64-bit range clamp to its ends, so no count flips its
// sign; NaN (and a missing argument) reads as 0.
inline int64_t wholeArg(Args args, size_t i) { return runtime::saturateInt64(numArg(args, i)); }

// The truth of argument i (isTruthy); a missing one is false.
inline bool boolArg(Args args, size_t i) { return getArg(args, i).isTruthy(); }

// By-reference arguments. A call that writes an argument as @name passes the
// variable itself. A built-in still reads every argument as a value: args[i]
// is what the variable held at the call (and stays so). Besides:
// - assignArg assigns value to the caller's variable when argument i was
//   passed by reference, as `name := value` in the caller would; it answers
//   false, and does nothing, for an argument passed by value or not passed.
//   An answer through an argument (FREAD's buffer, SMIMESIGN's error text) is
//   written this way.
// - passedArg gives argument i as the call passed it: the variable's
//   reference for @name, the value otherwise. A built-in that runs a block or
//   a function with its own arguments (EVAL) hands this on, so the callee's
//   assignments to the parameter reach the variable.
bool assignArg(VM& vm, Args args, size_t i, runtime::Value value);
const runtime::Value& passedArg(VM& vm, Args args, size_t i);

// The text of argument i upper-cased (Unicode simple upper-casing), for
// names the built-ins compare without regard to case.
std::string upperArg(Args args, size_t i, std::string_view missing = "Nil");

}  // namespace morlac::vm
