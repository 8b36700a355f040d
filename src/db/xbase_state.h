// The per-VM xBase bookkeeping and the support routines the generic xBase built-ins share.
//
// The bookkeeping holds orders, lock lists, filters, active fields, physical
// tables, found flags and RDD names, per alias.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "db/column_types.h"
#include "db/sqlite_engine.h"
#include "runtime/value.h"
#include "support/result.h"
#include "vm/builtin.h"

namespace morlac::db {

// The activeOrder of an alias whose orders DBSETORDER(0) set aside: its
// records in natural order.
inline constexpr int64_t kNaturalOrder = -1;

// One VM's bookkeeping. Every map is keyed by an upper-cased alias. Lives in
// the VM (vm.extension), so it ends with the VM. Hold `mu` for one
// bookkeeping step at a time, never across an engine call that may block or
// write (recLock, msUnlock, selectArea, Exec) or a code block.
struct DbGenState {
    std::mutex mu;
    std::string defaultRDD = "DBFCDX";
    std::unordered_map<std::string, std::vector<std::string>> orders;  // upper-case names, creation order
    std::unordered_map<std::string, int64_t> activeOrder;              // 0-based into orders, or kNaturalOrder
    std::unordered_map<std::string, std::map<std::string, std::string>> nicknames;  // order -> nickname
    std::unordered_map<std::string, std::vector<int64_t>> locked;      // RLOCK/DBRLOCK record numbers
    std::unordered_map<std::string, std::map<std::string, bool>> activeFlds;
    std::unordered_map<std::string, std::string> physTable;
    std::unordered_map<std::string, std::string> filters;
    std::unordered_map<std::string, runtime::Value> filterCBs;
    std::unordered_map<std::string, bool> fileLocks;
    bool netErr = false;
    // SET SOFTSEEK: read by every DBSEEK without a second argument, so
    // without the mutex.
    std::atomic<bool> softSeek = false;
    std::unordered_map<std::string, std::string> rdds;
    std::unordered_map<std::string, std::map<std::string, std::string>> keyExprs;  // order -> key text
};

// The VM's bookkeeping record, made on first use.
DbGenState& dbGenStateFor(vm::VM& vm);

// The VM's current alias, upper-cased.
std::string upperAlias(const vm::VM& vm);

// The one door from a built-in to the work areas: the cursor of the area
// of the VM's current alias, or of any alias, for everything done on an
// area; the VM's engine itself only for what no area does (selecting and
// opening areas, raw SQL, transactions). The face the VM holds
// (vm::DBEngine) is its instructions' and is not used here.
//
// The VM's engine: the module's own SQLite engine, or nullptr for a VM
// without one (no database, or one that could not be opened: see
// databaseAvailable).
// OPTIMIZATION: SQLiteEngine is final, so an engine of its exact type is
// one: the type's identity answers without dynamic_cast's walk of the
// hierarchy (every built-in of an area asks).
[[gnu::always_inline]] inline SQLiteEngine* sqliteEngine(const vm::VM& vm) {
    vm::DBEngine* engine = vm.dbEngine();
    if (!engine) [[unlikely]]
        return nullptr;
    const std::type_info& type = typeid(*engine);
    if (&type != &typeid(SQLiteEngine) && type != typeid(SQLiteEngine)) [[unlikely]]
        return nullptr;
    return static_cast<SQLiteEngine*>(engine);
}

namespace detail {
// currentArea's way when the alias is not the selected area's as written.
[[gnu::noinline]] WorkArea* otherArea(SQLiteEngine& engine, std::string_view alias);
}  // namespace detail

// The area the VM's current alias stands for; nullptr without an engine,
// or when no area of that alias is open.
// OPTIMIZATION: the selected area is nearly always the current alias's,
// mostly written as it was selected: that is one inline comparison.
[[gnu::always_inline]] inline WorkArea* currentArea(vm::VM& vm) {
    SQLiteEngine* engine = sqliteEngine(vm);
    if (!engine) [[unlikely]]
        return nullptr;
    const std::string& alias = vm.currentAlias();
    if (WorkArea* selected = engine->selected(); selected && sameFieldName(alias, selected->alias())) [[likely]]
        return selected;
    return detail::otherArea(*engine, alias);
}
// The same for any alias.
WorkArea* areaOf(vm::VM& vm, std::string_view alias);

// The rows of "PRAGMA table_info" for a table (the name must keep the
// table-name rule), one cell of such a row (empty when absent), and a row's
// column name trimmed and upper-cased.
support::Result<std::vector<std::map<std::string, std::string>>> dbGenTableInfo(SQLiteEngine& sql,
                                                                               std::string_view table);
std::string dbGenCell(const std::map<std::string, std::string>& row, const char* key);
std::string dbGenColumnName(const std::map<std::string, std::string>& row);

// Names the table an upper-cased alias stands for from now on, for the
// built-ins and for alias->field.
void dbGenNameArea(vm::VM& vm, const std::string& alias, const std::string& table);
// What the bookkeeping records as the physical table of an alias (upper
// case) that a query's area is open under: never a table's name.
std::string dbGenQueryKey(std::string_view alias);
// Records that a query's area is open under the alias (upper case).
void dbGenNameQuery(vm::VM& vm, const std::string& alias);
// Converts a field of the query area open under an alias, as TCSETFIELD
// asks: "D" a date of its YYYYMMDD text (the empty date when it holds none),
// "N" a number of its text rounded to `decimals` (of `size` digits), "L" a logical (.T. for a
// number other than 0 and for the texts T, .T., TRUE and 1). Nothing when
// the alias names no query's area.
void dbGenConvertQueryField(vm::VM& vm, std::string_view alias, const std::string& field, std::string_view type,
                            int64_t size, int64_t decimals);

// The physical table of the current alias: the one recorded for it, else the
// upper-cased alias itself.
std::string dbGenPhysTable(vm::VM& vm);
// The same for any alias.
std::string dbGenTableOf(vm::VM& vm, std::string_view alias);
// Every column of a table, upper-cased, hidden ones included; empty without
// an engine, for a name breaking the table-name rule, or on a query error.
std::vector<std::string> dbGenColumns(vm::VM& vm, std::string_view table);
// The physical table's columns without the hidden ones.
std::vector<std::string> dbGenUserColumns(vm::VM& vm);
// The declared type of a column (upper-case name) of the physical table:
// "no engine/table/col", "column not found: %s", or the query's error.
support::Result<std::string> dbGenColumnInfo(vm::VM& vm, std::string_view column);
// Sum of the widths of every column of the physical table; "no engine/table".
support::Result<double> dbGenRecSize(vm::VM& vm);
// Sum of the widths of its user columns; 0 when nothing can be read.
double dbGenUserRecSize(vm::VM& vm);

// The number that the trimmed text spells in decimal; 0 when it does not parse.
double strFloat(std::string_view text);

// DELETED(): the current record's D_E_L_E_T_ prints exactly "*".
runtime::Value nativeDeleted(vm::VM& vm);

// A new array of the record numbers that RLOCK and DBRLOCK listed for the
// current alias, in the order listed.
runtime::Value dbGenLockList(vm::VM& vm);
// The filter text kept for the current alias; empty when none.
std::string dbGenFilter(vm::VM& vm);
// The current alias's active-field map (DBSETACTFLD); false when it never had
// one. A column counts as active unless the map marks it false.
bool dbGenActiveFields(vm::VM& vm, std::map<std::string, bool>& flags);
bool dbGenFieldActive(const std::map<std::string, bool>& flags, const std::string& column);

// The found flag of the current area (DBSEEK stores, FOUND reads).
runtime::Value dbGenFound(vm::VM& vm);

// Re-applies the order state of the current alias to the engine: the active
// order's key expression, when it has one, governs the alias's physical table
// (goTop/Skip/Seek in key order). Call after any change of orders.
void dbGenSyncOrder(vm::VM& vm);
// Forgets the key orders handed to the engine (DBCLOSEALL clears them there).
void dbGenForgetOrders(vm::VM& vm);
// The position of the current alias's active order, counted from 1; 0 when
// the alias has none (INDEXORD).
int64_t dbGenOrderNumber(vm::VM& vm);
// Makes the order at that position (from 1) the current alias's active one,
// 0 the natural order; a position outside its orders, or an alias without
// orders, changes nothing.
void dbGenSetOrderNumber(vm::VM& vm, int64_t position);

}  // namespace morlac::db
