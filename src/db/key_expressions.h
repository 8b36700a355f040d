// Key expressions of orders (ORDCREATE's cKey), compiled once and evaluated per record.
//
// They are expressions of the language over a record's fields, such as
// A1_FILIAL+A1_COD or DTOS(E1_VENCTO).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"
#include "support/result.h"

namespace morlac::vm {
class VM;
}

namespace morlac::db {

class KeyRow;
struct ColumnInfo;
struct KeyNode;

// A compiled key expression. Names are fields of the record (an alias before
// "->" is ignored), else PRIVATE/PUBLIC variables, else Nil; calls reach the
// program's functions, then the built-ins.
class KeyExpression {
public:
    // Fails with "key expression: ..." on text that is no expression.
    static support::Result<KeyExpression> compile(std::string_view text);

    // The key's value on a row (a key order keys it by KeyValue::of).
    support::Result<runtime::Value> evaluate(vm::VM& vm, KeyRow& row) const;

    // The key as an SQL expression over a table of these columns
    // (unqualified, quoted names) that gives the same key as evaluate for
    // every row: a numeric field alone (its number), a text field, a date
    // field alone, DTOS of a date field, STR of a numeric field with a
    // literal width and up to two decimals (its text at most 14 digits),
    // SUBSTR of a text with a literal start and count, a text literal, and
    // "+" of texts. Nothing for any other expression (a computed number, a
    // variable, another function: UPPER's case mapping and STRZERO's digits
    // of every number have no SQL form alike), and for a function that
    // `ownFunction` says the program defines itself.
    std::optional<std::string> sql(const std::vector<ColumnInfo>& columns,
                                   const std::function<bool(std::string_view upperName)>& ownFunction) const;
    // Whether the expression calls a function (else its SQL depends on the
    // columns alone).
    bool callsFunctions() const;

    // The key text of a value: a text as it is, a date as YYYYMMDD, a number
    // right-aligned in 20 columns (so equal-width keys sort by value), a
    // logical as T or F, Nil as the empty text.
    static std::string keyText(const runtime::Value& value);

private:
    std::shared_ptr<const KeyNode> root_;
};

}  // namespace morlac::db
