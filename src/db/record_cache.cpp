// The record cache of an engine: rows in one block, texts made into values when first read.
#include "db/record_cache.h"

#include <algorithm>

namespace morlac::db {

using runtime::Value;

namespace {

// A pending cell packs where its text lies in bytes_: the offset plus one above the low 24 bits,
// the length in them. The first text stored, "abc", gives (0 + 1) << 24 | 3 = 16777219; a two-byte
// text after it gives (3 + 1) << 24 | 2 = 67108866. The plus one keeps even an empty text at
// offset 0 from being 0, which marks a cell with nothing pending.
constexpr int kLengthBits = 24;
constexpr uint64_t kMaxPendingLength = (uint64_t{1} << kLengthBits) - 1;

const Value& nil() {
    static const Value value;
    return value;
}

}  // namespace

// The row count is only a reservation; rows_ starts at 0 and grows as records are added.
void RecordCache::reset(size_t fields, size_t rows) {
    fields_ = fields;
    rows_ = 0;
    values_.clear();
    pending_.clear();
    bytes_.clear();
    assigned_.clear();
    extras_.clear();
    values_.reserve(rows * fields);
    pending_.reserve(rows * fields);
}

size_t RecordCache::addRecord() {
    values_.resize(values_.size() + fields_);
    pending_.resize(pending_.size() + fields_, 0);
    return rows_++;
}

// Adds no cells, unlike addRecord: the caller pushes one for each field, in field order, before
// the record is read or stored into.
size_t RecordCache::beginRecord() { return rows_++; }

void RecordCache::pushText(std::string_view bytes) {
    // A longer length would spill into the offset's bits, so such a text becomes a value at once.
    if (bytes.size() > kMaxPendingLength) {
        pushValue(runtime::newString(bytes));
        return;
    }
    values_.emplace_back();
    pending_.push_back((uint64_t(bytes_.size()) + 1) << kLengthBits | uint64_t(bytes.size()));
    bytes_.append(bytes);
}

void RecordCache::storeValue(size_t record, size_t field, Value value) {
    size_t at = cell(record, field);
    values_[at] = std::move(value);
    // Without this, the next get would put the older pending text over the new value.
    pending_[at] = 0;
}

void RecordCache::storeText(size_t record, size_t field, std::string_view bytes) {
    if (bytes.size() > kMaxPendingLength) {
        storeValue(record, field, runtime::newString(bytes));
        return;
    }
    size_t at = cell(record, field);
    values_[at] = Value();
    // The bytes of a text replaced here stay in bytes_ until reset.
    pending_[at] = (uint64_t(bytes_.size()) + 1) << kLengthBits | uint64_t(bytes.size());
    bytes_.append(bytes);
}

// The first read of a pending text builds its value and clears the mark, so later reads return the
// same cell. The reference points into values_: adding records or a reset can invalidate it, and
// settle empties the cell it refers to.
const Value& RecordCache::get(size_t record, size_t field) const {
    if (record >= rows_ || field >= fields_) return nil();
    size_t at = cell(record, field);
    if (uint64_t text = pending_[at]) {
        size_t offset = size_t((text >> kLengthBits) - 1);
        values_[at] = runtime::newString(std::string_view(bytes_).substr(offset, size_t(text & kMaxPendingLength)));
        pending_[at] = 0;
    }
    return values_[at];
}

// Compares a pending text in place, so the cell stays pending and no value is made.
bool RecordCache::printsAs(size_t record, size_t field, std::string_view text) const {
    if (record >= rows_ || field >= fields_) return false;
    size_t at = cell(record, field);
    if (uint64_t pending = pending_[at]) {
        size_t offset = size_t((pending >> kLengthBits) - 1);
        return std::string_view(bytes_).substr(offset, size_t(pending & kMaxPendingLength)) == text;
    }
    const Value& v = values_[at];
    return v.isString() ? v.stringView() == text : v.string() == text;
}

// False, with out untouched, for a cell that holds something other than text; an empty text still
// returns true.
bool RecordCache::appendText(size_t record, size_t field, std::string& out) const {
    if (record >= rows_ || field >= fields_) return false;
    size_t at = cell(record, field);
    if (uint64_t pending = pending_[at]) {
        size_t offset = size_t((pending >> kLengthBits) - 1);
        out.append(bytes_, offset, size_t(pending & kMaxPendingLength));
        return true;
    }
    if (!values_[at].isString()) return false;
    out.append(values_[at].stringView());
    return true;
}

void RecordCache::assign(size_t record, size_t field, Value value) {
    storeValue(record, field, std::move(value));
    std::vector<char>& marks = assigned_[record];
    // Marks are made at a record's first assignment, so records without an entry count as
    // unassigned.
    if (marks.size() < fields_) marks.resize(fields_, 0);
    marks[field] = 1;
}

bool RecordCache::assigned(size_t record, size_t field) const {
    auto it = assigned_.find(record);
    return it != assigned_.end() && field < it->second.size() && it->second[field];
}

void RecordCache::clearAssigned(size_t record) { assigned_.erase(record); }

// The reverse of get: string values go back to pending bytes and their values are released. Other
// values, and texts too long to pack, stay as they are.
void RecordCache::settle(size_t record) {
    if (record >= rows_) return;
    for (size_t field = 0; field < fields_; ++field) {
        size_t at = cell(record, field);
        const Value& value = values_[at];
        if (!value.isString() || value.stringView().size() > kMaxPendingLength) continue;
        std::string_view bytes = value.stringView();
        pending_[at] = (uint64_t(bytes_.size()) + 1) << kLengthBits | uint64_t(bytes.size());
        bytes_.append(bytes);
        // Comes last because bytes views the string this value holds.
        values_[at] = Value();
    }
}

// Names compare exactly, so the caller passes them already in upper case.
const Value* RecordCache::extra(size_t record, std::string_view upperName) const {
    auto it = extras_.find(record);
    if (it == extras_.end()) return nullptr;
    for (const auto& [name, value] : it->second) {
        if (name == upperName) return &value;
    }
    return nullptr;
}

void RecordCache::setExtra(size_t record, std::string upperName, Value value) {
    auto& list = extras_[record];
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == upperName; });
    if (it != list.end()) {
        it->second = std::move(value);
    } else {
        list.emplace_back(std::move(upperName), std::move(value));
    }
}

const std::vector<std::pair<std::string, Value>>* RecordCache::extras(size_t record) const {
    auto it = extras_.find(record);
    return it == extras_.end() ? nullptr : &it->second;
}

}  // namespace morlac::db
