// Key expressions of orders (ORDCREATE's cKey), compiled once and evaluated per record, and the keys and key orders an area walks by.
//
// They are expressions of the language over a record's fields, such as
// A1_FILIAL+A1_COD or DTOS(E1_VENCTO).
#pragma once

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/column_types.h"
#include "runtime/value.h"
#include "support/result.h"

namespace morlac::vm {
class VM;
}

namespace morlac::db {

struct KeyNode;

// The row under a key's evaluation: its fields by upper-case name.
class KeyRow {
public:
    virtual ~KeyRow() = default;
    // The field's value; nullptr for a name that is no field of the row.
    virtual const runtime::Value* field(std::string_view upperName) = 0;
};

// A row whose fields a function gives (an area's current record, the values
// of a record it writes).
class FieldsRow final : public KeyRow {
public:
    explicit FieldsRow(std::function<const runtime::Value*(std::string_view)> field) : field_(std::move(field)) {}
    const runtime::Value* field(std::string_view upperName) override { return field_(upperName); }

private:
    std::function<const runtime::Value*(std::string_view)> field_;
};

// A key of an order as SQLite compares it: a number (by value) or a text
// (byte by byte); numbers come before texts.
struct KeyValue {
    bool number = false;
    double value = 0;
    std::string text;

    // The key of a value: a number as itself, anything else as its key
    // text (a date as YYYYMMDD: KeyExpression::keyText).
    static KeyValue of(const runtime::Value& value);
    static KeyValue ofText(std::string_view text) { return KeyValue{false, 0, std::string(text)}; }
    // The same into this key, reusing its text's room.
    void assign(const runtime::Value& value);
    // `destructor` as SQLite takes it: SQLITE_STATIC while the key outlives
    // the statement's use, else SQLITE_TRANSIENT.
    void bind(sqlite3_stmt* stmt, int index, sqlite3_destructor_type destructor) const;
    // The key under a statement's column (NULL reads as the empty text).
    // Inline: a walk in key order reads one a row.
    void read(sqlite3_stmt* stmt, int column) {
        sqlite3_value* key = sqlite3_column_value(stmt, column);
        const int type = sqlite3_value_type(key);
        number = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
        if (number) {
            value = sqlite3_value_double(key);
            return;
        }
        const unsigned char* chars = sqlite3_value_text(key);
        text.assign(chars ? reinterpret_cast<const char*>(chars) : "", size_t(sqlite3_value_bytes(key)));
    }
    // Whether a record of this key is one a seek of `wanted` finds: a text
    // that begins with the wanted text, a number equal to the wanted one.
    bool found(const KeyValue& wanted) const {
        if (wanted.number) return number && value == wanted.value;
        return !number && text.compare(0, wanted.text.size(), wanted.text) == 0;
    }
    // The least key above every key `found` by this one (where a seek of
    // the last of them starts back from); false when none is (the empty
    // text, or one of 0xFF bytes alone).
    bool above(KeyValue& next) const;
};

// The key order of an area (an order whose key expression governs it:
// ORDCREATE's key). `sql` answers the key as an SQL expression over the
// table's columns (unqualified, quoted names) when the expression can be
// written so, which lets an index of SQLite's keep the order; `evaluate`
// computes the key of a row for an order SQLite cannot compute, kept in a
// temporary table of keys that the area fills once and keeps up to date with
// its own writes. Both give the same key for a row: a number for a numeric
// key (ordered by value), else a text.
struct KeyOrder {
    std::string text;  // the key expression as written; orders of one text are one order
    std::function<std::optional<std::string>(const std::vector<ColumnInfo>& columns)> sql;
    std::function<support::Result<KeyValue>(KeyRow& row)> evaluate;
    // sql's answer depends on the columns alone (a key of fields and
    // literals): the engine keeps it by the text while the schema stays.
    bool sqlOfColumns = false;
};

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
