// The per-VM xBase bookkeeping and the support routines the generic xBase built-ins share.
#include "db/xbase_state.h"

#include <charconv>
#include <cstdlib>

#include "db/sqlite_engine.h"
#include "runtime/containers.h"
#include "runtime/date.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/builtin.h"

namespace morlac::db {

using runtime::Value;
using support::Error;
using support::Result;

namespace {

// TCSETFIELD's conversions of one value of a query's field.
Value asDate(const Value& v) {
    // Nil is read as an empty text. Whatever does not turn into a date becomes the empty date, so
    // a converted D field always holds a date value.
    Value date = v.isDate() ? v : dateFromText(support::trimAsciiSpace(v.isNil() ? std::string() : v.string()));
    return date.isDate() ? date : Value::date(runtime::Date::empty());
}

Value asNumber(const Value& v, int64_t decimals) {
    // Logicals count as 1 or 0 and nil as 0. Text must be a number as a whole, so "12abc" gives 0
    // and not 12.
    double x = v.isNumber() ? v.asNumber() : v.isLogical() ? (v.asLogical() ? 1 : 0) : strFloat(v.isNil() ? "" : v.string());
    return Value::number(runtime::roundNumber(x, decimals));
}

Value asLogical(const Value& v) {
    if (v.isLogical()) return v;
    if (v.isNumber()) return Value::logical(v.asNumber() != 0);
    if (!v.isString()) return Value::logical(false);
    std::string text = support::upperCase(support::trimAsciiSpace(v.stringView()));
    // Case and outer spaces do not matter: " .t. " is true, while "Y" or "yes" is false. Nil and
    // other types were already answered false above.
    return Value::logical(text == "T" || text == ".T." || text == "TRUE" || text == "1");
}

}  // namespace

// Records the table first and calls the engine after the lock is released, so the mutex is not
// held during engine work.
void dbGenNameArea(vm::VM& vm, const std::string& alias, const std::string& table) {
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        state.physTable[alias] = table;
    }
    // The alias's area over anything else is closed by the engine.
    if (SQLiteEngine* engine = sqliteEngine(vm)) engine->nameArea(alias, table);
}

// The alias TMP gives "TMP (QUERY)". The text takes the place of a table name in physTable and
// marks the alias as standing for a query's result.
std::string dbGenQueryKey(std::string_view alias) { return std::string(alias) + " (QUERY)"; }

// The alias is stored as given, while lookups use upper case, so it must be passed in upper case
// to be found again.
void dbGenNameQuery(vm::VM& vm, const std::string& alias) {
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    state.physTable[alias] = dbGenQueryKey(alias);
}

void dbGenConvertQueryField(vm::VM& vm, std::string_view alias, const std::string& field, std::string_view type,
                            int64_t size, int64_t decimals) {
    // Only an alias named for an area may stand for a query's: no database
    // is opened for any other.
    std::string key;
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        auto named = state.physTable.find(support::upperCase(support::trimAsciiSpace(alias)));
        if (named == state.physTable.end()) return;
        key = named->second;
    }
    SQLiteEngine* engine = sqliteEngine(vm);
    WorkArea* area = engine ? engine->areaOf(alias) : nullptr;
    // An area found under the alias is not enough: it must hold a query, and the recorded name
    // must be the query key of that same area. An alias since renamed over a table fails the
    // comparison and is left alone.
    if (!area || !area->query() || key != dbGenQueryKey(area->key())) return;
    if (type == "D") {
        area->convertField(field, asDate, XBaseType{"D", 8, 0});
    } else if (type == "N") {
        // The decimals are captured by value, so the conversion stays valid after this call has
        // returned. Types other than D, N and L leave the field as it is.
        area->convertField(field, [decimals](const Value& v) { return asNumber(v, decimals); },
                           XBaseType{"N", double(size), double(decimals)});
    } else if (type == "L") {
        area->convertField(field, asLogical, XBaseType{"L", 1, 0});
    }
}

Result<std::vector<std::map<std::string, std::string>>> dbGenTableInfo(SQLiteEngine& sql, std::string_view table) {
    return sql.queryRows("PRAGMA table_info(" + quoteIdentifier(table) + ")", {});
}

// A missing cell and an empty one look the same to the caller. Row keys are in upper case, hence
// "NAME" and "TYPE".
std::string dbGenCell(const std::map<std::string, std::string>& row, const char* key) {
    auto it = row.find(key);
    return it == row.end() ? std::string() : it->second;
}

std::string dbGenColumnName(const std::map<std::string, std::string>& row) {
    return support::upperCase(support::trimAsciiSpace(dbGenCell(row, "NAME")));
}

DbGenState& dbGenStateFor(vm::VM& vm) { return vm.extension<DbGenState>(); }

// Takes no lock, so it may be called while state.mu is held, as many built-ins do.
std::string upperAlias(const vm::VM& vm) { return support::upperCase(vm.currentAlias()); }

WorkArea* detail::otherArea(SQLiteEngine& engine, std::string_view alias) {
    if (alias.empty()) return nullptr;
    // The selected area is tried first, by its own alias and without regard to case; the engine
    // searches the rest only if that does not match.
    if (WorkArea* selected = engine.selected();
        selected && support::equalsFold(support::trimAsciiSpace(alias), selected->alias()))
        return selected;
    return engine.areaOf(alias);
}

WorkArea* areaOf(vm::VM& vm, std::string_view alias) {
    SQLiteEngine* engine = sqliteEngine(vm);
    return engine ? engine->areaOf(alias) : nullptr;
}

std::string dbGenPhysTable(vm::VM& vm) { return dbGenTableOf(vm, vm.currentAlias()); }

// An alias with no recorded table stands for the table of its own name, so "customer" gives
// "CUSTOMER". It locks state.mu and must not be called by code that already holds it.
std::string dbGenTableOf(vm::VM& vm, std::string_view name) {
    std::string alias = support::upperCase(name);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    auto it = state.physTable.find(alias);
    return it == state.physTable.end() ? alias : it->second;
}

// An empty list covers a missing engine, a refused name and a failed query alike. DBTBLCOPY relies
// on this to stop.
std::vector<std::string> dbGenColumns(vm::VM& vm, std::string_view table) {
    SQLiteEngine* sql = sqliteEngine(vm);
    if (!sql || !validTableName(table)) return {};
    auto rows = dbGenTableInfo(*sql, table);
    if (!rows.ok()) return {};
    std::vector<std::string> names;
    names.reserve(rows->size());
    for (const auto& row : *rows) names.push_back(dbGenColumnName(row));
    return names;
}

std::vector<std::string> dbGenUserColumns(vm::VM& vm) {
    // A query's columns are all the program's, whatever their names.
    if (WorkArea* area = currentArea(vm); area && area->query()) {
        std::vector<std::string> names;
        for (const ColumnInfo& column : area->columns()) names.push_back(column.name);
        return names;
    }
    std::vector<std::string> names = dbGenColumns(vm, dbGenPhysTable(vm));
    // For a real table the hidden columns are removed, the same rule DBSTRUCT applies.
    std::erase_if(names, [](const std::string& n) { return isHiddenColumn(n); });
    return names;
}

Result<std::string> dbGenColumnInfo(vm::VM& vm, std::string_view column) {
    std::string table = dbGenPhysTable(vm);
    SQLiteEngine* sql = sqliteEngine(vm);
    if (!sql || !validTableName(table) || !validTableName(column)) return Error("no engine/table/col");
    auto rows = MORLAC_TRY(dbGenTableInfo(*sql, table));
    for (const auto& row : rows) {
        // The stored name is in upper case and the comparison is exact, so the column must be
        // passed in upper case.
        if (dbGenColumnName(row) == column) return dbGenCell(row, "TYPE");
    }
    return Error("column not found: " + std::string(column));
}

Result<double> dbGenRecSize(vm::VM& vm) {
    std::string table = dbGenPhysTable(vm);
    SQLiteEngine* sql = sqliteEngine(vm);
    if (!sql || !validTableName(table)) return Error("no engine/table");
    auto rows = MORLAC_TRY(dbGenTableInfo(*sql, table));
    double total = 0;
    // Adds up the widths of all columns, the hidden ones included; dbGenUserRecSize is the sum
    // without them.
    for (const auto& row : rows) total += dbGenSQLiteType(dbGenCell(row, "TYPE")).length;
    return total;
}

double dbGenUserRecSize(vm::VM& vm) {
    double total = 0;
    for (const std::string& column : dbGenUserColumns(vm)) {
        auto type = dbGenColumnInfo(vm, column);
        // A column whose type cannot be read adds nothing, so this sum never fails as a whole.
        // Each column costs its own table query.
        if (type.ok()) total += dbGenSQLiteType(*type).length;
    }
    return total;
}

double strFloat(std::string_view text) {
    // The copy is needed because strtod reads up to a terminating null, which a string_view does
    // not promise.
    std::string t(support::trimAsciiSpace(text));
    if (t.empty()) return 0;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // The number must reach the end of the text: "12.5" gives 12.5, but "12.5x" gives 0 and not
    // its leading part.
    if (end != t.c_str() + t.size()) return 0;
    return v;
}

Value nativeDeleted(vm::VM& vm) {
    WorkArea* area = currentArea(vm);
    // Without a current area the answer is false, not an error.
    return Value::logical(area && area->deleted());
}

Value dbGenLockList(vm::VM& vm) {
    std::vector<Value> numbers;
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        auto list = state.locked.find(upperAlias(vm));
        if (list != state.locked.end()) {
            numbers.reserve(list->second.size());
            // The record numbers are copied under the lock, and the array is built from the copy
            // once it is released.
            for (int64_t n : list->second) numbers.push_back(Value::number(double(n)));
        }
    }
    return runtime::newArray(std::move(numbers));
}

std::string dbGenFilter(vm::VM& vm) {
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    auto filter = state.filters.find(upperAlias(vm));
    return filter == state.filters.end() ? std::string() : filter->second;
}

bool dbGenActiveFields(vm::VM& vm, std::map<std::string, bool>& flags) {
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    auto found = state.activeFlds.find(upperAlias(vm));
    // When no flags are recorded the caller's map is left untouched, so the result must be checked
    // before the map is used.
    if (found == state.activeFlds.end()) return false;
    flags = found->second;
    return true;
}

bool dbGenFieldActive(const std::map<std::string, bool>& flags, const std::string& column) {
    auto flag = flags.find(column);
    // A column without a flag is active; only an explicit false switches it off.
    return flag == flags.end() || flag->second;
}

Value dbGenFound(vm::VM& vm) {
    WorkArea* area = currentArea(vm);
    return Value::logical(area && area->found());
}

}  // namespace morlac::db
