// Column types of the xBase layout: letter, width and decimals of a declared type; dates as YYYYMMDD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace morlac::db {

inline bool contains(std::string_view text, std::string_view piece) {
    return text.find(piece) != std::string_view::npos;
}

// SQLite's affinity of a declared type (upper case): whether values stored
// in the column are texts (a type naming CHAR, CLOB or TEXT, and no INT).
inline bool textAffinity(std::string_view upperType) {
    if (contains(upperType, "INT")) return false;
    return contains(upperType, "CHAR") || contains(upperType, "CLOB") || contains(upperType, "TEXT");
}

// A column of a table or a query, as an area reads it.
struct ColumnInfo {
    std::string name;     // upper case
    std::string sqlType;  // declared type, upper case; empty when undeclared
    bool operator==(const ColumnInfo&) const = default;
};

// The xBase view of a declared SQLite type.
struct XBaseType {
    std::string letter;  // "C", "N", "L", "D" or "M"
    double length = 0;
    double decimals = 0;
};
XBaseType dbGenSQLiteType(std::string_view declaredType);

// How a field reads its column (stored_columns.h): a date column's text (or
// YYYYMMDD number) as its date; NULL as the field's empty value (the empty
// date, "", 0, .F.), or as Nil where the field has no type.
enum class StoredKind : uint8_t { kAny, kDate, kText, kNumber, kLogical };

// "YYYYMMDD" of a date's civil day; the empty text for the empty date.
std::string dateDigits(const runtime::Date& date);

// The text of a stored date column as a date: YYYYMMDD (or an older
// DD/MM/YYYY); empty or blank is the empty date. Anything else stays text.
runtime::Value dateFromText(std::string_view text);

}  // namespace morlac::db
