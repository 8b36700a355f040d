#include "db/xbase_state.h"

#include <charconv>
#include <cstdlib>

#include "db/sqlite_engine.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/vm.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;

namespace {

bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

// An integer part of a declared type's parentheses; 0 when it is none.
double intPart(std::string_view text) {
    text = support::trimAsciiSpace(text);
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
    return double(v);
}

Result<std::vector<std::map<std::string, std::string>>> tableInfo(vm::SQLEngine& sql, std::string_view table) {
    return sql.QueryRows("PRAGMA table_info(" + quoteIdentifier(table) + ")", {});
}

std::string rowText(const std::map<std::string, std::string>& row, const char* key) {
    auto it = row.find(key);
    return it == row.end() ? std::string() : it->second;
}

}  // namespace

DbGenState& dbGenStateFor(vm::VM& vm) { return vm.extension<DbGenState>(); }

std::string upperAlias(const vm::VM& vm) { return support::upperCase(vm.currentAlias()); }

SQLiteEngine* sqliteEngine(const vm::VM& vm) { return dynamic_cast<SQLiteEngine*>(vm.dbEngine()); }

vm::SQLEngine* sqlSide(const vm::VM& vm) { return dynamic_cast<vm::SQLEngine*>(vm.dbEngine()); }

std::string dbGenPhysTable(vm::VM& vm) {
    std::string alias = upperAlias(vm);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    auto it = state.physTable.find(alias);
    return it == state.physTable.end() ? alias : it->second;
}

std::vector<std::string> dbGenColumns(vm::VM& vm, std::string_view table) {
    vm::SQLEngine* sql = sqlSide(vm);
    if (!sql || !validTableName(table)) return {};
    auto rows = tableInfo(*sql, table);
    if (!rows.ok()) return {};
    std::vector<std::string> names;
    names.reserve(rows->size());
    for (const auto& row : *rows) names.push_back(support::upperCase(support::trimAsciiSpace(rowText(row, "NAME"))));
    return names;
}

std::vector<std::string> dbGenUserColumns(vm::VM& vm) {
    std::vector<std::string> names = dbGenColumns(vm, dbGenPhysTable(vm));
    std::erase_if(names, [](const std::string& n) { return isHiddenColumn(n); });
    return names;
}

Result<std::string> dbGenColumnInfo(vm::VM& vm, std::string_view column) {
    std::string table = dbGenPhysTable(vm);
    vm::SQLEngine* sql = sqlSide(vm);
    if (!sql || !validTableName(table) || !validTableName(column)) return Error("no engine/table/col");
    auto rows = MORLAC_TRY(tableInfo(*sql, table));
    for (const auto& row : rows) {
        if (support::upperCase(support::trimAsciiSpace(rowText(row, "NAME"))) == column) return rowText(row, "TYPE");
    }
    return Error("column not found: " + std::string(column));
}

Result<double> dbGenRecSize(vm::VM& vm) {
    std::string table = dbGenPhysTable(vm);
    vm::SQLEngine* sql = sqlSide(vm);
    if (!sql || !validTableName(table)) return Error("no engine/table");
    auto rows = MORLAC_TRY(tableInfo(*sql, table));
    double total = 0;
    for (const auto& row : rows) total += dbGenSQLiteType(rowText(row, "TYPE")).length;
    return total;
}

double dbGenUserRecSize(vm::VM& vm) {
    double total = 0;
    for (const std::string& column : dbGenUserColumns(vm)) {
        auto type = dbGenColumnInfo(vm, column);
        if (type.ok()) total += dbGenSQLiteType(*type).length;
    }
    return total;
}

XBaseType dbGenSQLiteType(std::string_view declaredType) {
    std::string type = support::upperCase(support::trimAsciiSpace(declaredType));
    double length = 0, decimals = 0;
    size_t open = type.find('(');
    if (open != std::string::npos) {
        size_t close = type.find(')');
        if (close != std::string::npos && close > open) {
            std::string_view inner = std::string_view(type).substr(open + 1, close - open - 1);
            size_t comma = inner.find(',');
            length = intPart(inner.substr(0, comma));
            if (comma != std::string_view::npos) {
                std::string_view rest = inner.substr(comma + 1);
                decimals = intPart(rest.substr(0, rest.find(',')));
            }
        }
    }
    std::string_view base = std::string_view(type).substr(0, open);
    for (std::string_view n : {"INT", "NUM", "DEC", "REAL", "FLO", "DOUB"}) {
        if (contains(base, n)) return {"N", length == 0 ? 15 : length, decimals};
    }
    if (contains(base, "BOOL")) return {"L", 1, 0};
    if (contains(base, "DATE") || contains(base, "TIME")) return {"D", 8, 0};
    if (contains(base, "BLOB") || contains(base, "CLOB") || contains(base, "MEMO")) return {"M", 10, 0};
    return {"C", length == 0 ? 20 : length, 0};
}

double strFloat(std::string_view text) {
    std::string t(support::trimAsciiSpace(text));
    if (t.empty()) return 0;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return 0;
    return v;
}

Value nativeDeleted(vm::VM& vm) {
    vm::DBEngine* engine = vm.dbEngine();
    if (!engine) return Value::logical(false);
    auto field = engine->FieldGet(kDeletedColumn);
    if (!field.ok() || field->isNil()) return Value::logical(false);
    const Value& v = *field;
    bool deleted = v.isString() ? v.stringView() == "*" : v.String() == "*";
    return Value::logical(deleted);
}

void dbGenSetFound(vm::VM& vm, bool found) {
    std::string alias = upperAlias(vm);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    state.lastFound[alias] = found;
}

Value dbGenFound(vm::VM& vm) {
    std::string alias = upperAlias(vm);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    auto it = state.lastFound.find(alias);
    return Value::logical(it != state.lastFound.end() && it->second);
}

}  // namespace morlac::db
