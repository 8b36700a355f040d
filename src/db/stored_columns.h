// Stored columns as values: how a work area reads a row's columns
// (work_area.cpp, work_area_fields.cpp). Internal to the engine.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "db/column_types.h"
#include "runtime/date.h"
#include "runtime/strings.h"
#include "runtime/value.h"

namespace morlac::db {

inline bool numericType(std::string_view upperType) {
    return contains(upperType, "INT") || contains(upperType, "REAL") || contains(upperType, "NUM");
}

// Date columns: the declared type reads back as the xBase letter D.
inline bool dateType(std::string_view upperType) { return dbGenSQLiteType(upperType).letter == "D"; }

// A column as a value: NULL as its kind's (see StoredKind), numbers, a date
// column's text (or YYYYMMDD number) as its date, texts and byte strings as
// strings.
// NOTE: columns are read through their sqlite3_value, which takes none of
// the checks and locks of the sqlite3_column_* calls: the engine's
// connection serves one task.
inline runtime::Value valueOf(sqlite3_value* column, StoredKind kind) {
    const bool isDate = kind == StoredKind::kDate;
    switch (sqlite3_value_type(column)) {
        case SQLITE_NULL:
            switch (kind) {
                case StoredKind::kDate: return runtime::Value::date(runtime::Date::empty());
                case StoredKind::kText: return runtime::newString("");
                case StoredKind::kNumber: return runtime::Value::number(0);
                case StoredKind::kLogical: return runtime::Value::logical(false);
                default: return runtime::Value();
            }
        case SQLITE_INTEGER: {
            int64_t n = sqlite3_value_int64(column);
            if (isDate && n >= 10000101 && n <= 99991231) return dateFromText(std::to_string(n));
            return runtime::Value::number(double(n));
        }
        case SQLITE_FLOAT: return runtime::Value::number(sqlite3_value_double(column));
        case SQLITE_BLOB: {
            // Bytes stay bytes, so writing the record back keeps them.
            const void* data = sqlite3_value_blob(column);
            size_t size = size_t(sqlite3_value_bytes(column));
            return runtime::newString(data ? std::string_view(static_cast<const char*>(data), size) : "");
        }
        default: {
            const unsigned char* chars = sqlite3_value_text(column);
            std::string_view text(reinterpret_cast<const char*>(chars), size_t(sqlite3_value_bytes(column)));
            return isDate ? dateFromText(text) : runtime::newString(text);
        }
    }
}

// The value of a column of the row under a statement.
inline runtime::Value columnValue(sqlite3_stmt* stmt, int col, StoredKind kind) {
    return valueOf(sqlite3_column_value(stmt, col), kind);
}

}  // namespace morlac::db
