// What the database built-in families share: argument texts, fixed answers and text pieces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/unavailable_database.h"
#include "runtime/containers.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "support/unicode.h"
#include "vm/args.h"
#include "vm/native.h"

namespace morlac::vm {
class VM;
}

namespace morlac::db {

// The names every family file writes its handlers with.
using runtime::newArray;
using runtime::newString;
using runtime::Value;
using support::Result;
using vm::Answer;
using vm::Args;
using vm::getArg;
using vm::VM;

// NOTE: the generic xBase and DBAccess built-ins read a missing argument as
// the empty text, while an explicit Nil reads "Nil"; the work-area family
// reads both as "Nil" (vm::TextArg's default).
inline std::string argText(vm::Args args, size_t i) { return vm::getArgString(args, i, ""); }
inline std::string argUpper(vm::Args args, size_t i) { return vm::upperArg(args, i, ""); }

inline runtime::Value textValue(std::string_view text) { return runtime::newString(text); }

// A handler that needs the VM's database: when it could not be opened the
// call fails with that error before the handler runs.
// OPTIMIZATION: while every database of the process opened, that is one
// load, and no status is made.
template <vm::NativeFn handler>
Answer needsDatabase(VM& vm, Args args) {
    (void)vm.dbEngine();  // opened at the first call
    if (detail::anyUnavailable.load(std::memory_order_relaxed)) [[unlikely]] {
        if (support::Status available = databaseAvailable(vm); !available.ok()) return available.error();
    }
    return handler(vm, args);
}

inline Answer answerNil(VM&, Args) { return runtime::Value(); }
inline Answer answerEmptyText(VM&, Args) { return runtime::newString(""); }


// Every piece between separators, empty ones included ("a,,b" gives three).
inline std::vector<std::string_view> splitAll(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

inline std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace morlac::db
