// Key expressions of orders (ORDCREATE's cKey), compiled once and evaluated per record.
//
// They are expressions of the language over a record's fields, such as
// A1_FILIAL+A1_COD or DTOS(E1_VENCTO).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/value.h"
#include "support/result.h"

namespace morlac::vm {
class VM;
}

namespace morlac::db {

class SQLiteEngine;
struct KeyNode;

// A compiled key expression. Names are fields of the record (an alias before
// "->" is ignored), else PRIVATE/PUBLIC variables, else Nil; calls reach the
// program's functions, then the built-ins.
class KeyExpression {
public:
    // Fails with "key expression: ..." on text that is no expression.
    static support::Result<KeyExpression> compile(std::string_view text);

    // The key of cached record `record` of the engine.
    support::Result<std::string> evaluate(vm::VM& vm, SQLiteEngine& engine, size_t record) const;

    // The key text of a value: a text as it is, a date as YYYYMMDD, a number
    // right-aligned in 20 columns (so equal-width keys sort by value), a
    // logical as T or F, Nil as the empty text.
    static std::string keyText(const runtime::Value& value);

private:
    std::shared_ptr<const KeyNode> root_;
};

}  // namespace morlac::db
