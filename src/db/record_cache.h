// The record cache of an engine: the selected table's rows in one block, each text made into a value when first read.
//
// A selection reads every row, but a pass over the records looks at a few
// fields of each; so the bytes of texts and byte strings stay as read until
// the field is first asked for, and no string is made that nobody reads.
// Numbers, dates and Nil are values from the start. Besides the fields, a
// record keeps the names the program assigned that are no column of the
// table, and which fields it assigned since the record was last read or
// written (a fresh read under a lock keeps those).
//
// Not thread-safe: it belongs to its engine's cursor (one task).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/value.h"

namespace morlac::db {

class RecordCache {
public:
    // Empties the cache for records of `fields` fields, with room for about
    // `rows` records.
    void reset(size_t fields, size_t rows = 0);
    // Room for the texts of about `rows` records, judged from those held.
    void reserveTexts(size_t rows) {
        if (rows_ > 0 && rows > rows_) bytes_.reserve(bytes_.size() / rows_ * rows + bytes_.size() / 8);
    }
    size_t size() const { return rows_; }
    size_t fields() const { return fields_; }

    // Adds a record at the end, every field Nil; answers its index.
    size_t addRecord();
    // Adds a record at the end whose fields the caller then pushes, in
    // field order, each once (the fast way to fill a selection).
    size_t beginRecord();
    void pushValue(runtime::Value value) {
        values_.push_back(std::move(value));
        pending_.push_back(0);
    }
    void pushText(std::string_view bytes);
    // Stores a field as a value, or as the bytes of a text (made into a
    // string when first read). Neither counts as an assignment.
    void storeValue(size_t record, size_t field, runtime::Value value);
    void storeText(size_t record, size_t field, std::string_view bytes);

    // The field's value; Nil for a field or record out of range.
    const runtime::Value& get(size_t record, size_t field) const;
    // Whether the field's printed form is exactly `text`, without making a
    // string of a text not read yet.
    bool printsAs(size_t record, size_t field, std::string_view text) const;
    // Appends the bytes of a field that holds a text (without making a
    // string of a text not read yet); false for any other field.
    bool appendText(size_t record, size_t field, std::string& out) const;
    // A program's assignment: the value, and the field marked assigned.
    void assign(size_t record, size_t field, runtime::Value value);
    bool assigned(size_t record, size_t field) const;
    // The record was read or written: nothing counts as assigned any more.
    void clearAssigned(size_t record);
    // The record was written as it is: its texts go back to stored bytes
    // (a string of them is made again when read), so the strings the
    // program assigned are given back now rather than with the cache.
    void settle(size_t record);

    // Names that are no column of the table, as the program assigned them.
    const runtime::Value* extra(size_t record, std::string_view upperName) const;
    void setExtra(size_t record, std::string upperName, runtime::Value value);
    const std::vector<std::pair<std::string, runtime::Value>>* extras(size_t record) const;

private:
    size_t cell(size_t record, size_t field) const { return record * fields_ + field; }

    size_t fields_ = 0;
    size_t rows_ = 0;
    // By cell (record * fields + field). A cell whose text is not made yet
    // holds Nil in values_ and (offset + 1) << 24 | length in pending_;
    // pending_ is 0 for every other cell.
    mutable std::vector<runtime::Value> values_;
    mutable std::vector<uint64_t> pending_;
    std::string bytes_;  // the texts not made yet, one after another
    std::unordered_map<size_t, std::vector<char>> assigned_;  // by record: by field
    std::unordered_map<size_t, std::vector<std::pair<std::string, runtime::Value>>> extras_;
};

}  // namespace morlac::db
