// The per-VM xBase bookkeeping (orders, locks lists, filters, active fields,
// physical tables, found flags, RDD names) and the support routines that the
// generic xBase built-ins share.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/value.h"
#include "support/result.h"

namespace morlac::vm {
class VM;
class SQLEngine;
}  // namespace morlac::vm

namespace morlac::db {

class SQLiteEngine;

// One VM's bookkeeping. Every map is keyed by an upper-cased alias. Lives in
// the VM (vm.extension), so it ends with the VM. Hold `mu` for one
// bookkeeping step at a time, never across an engine call that may block or
// write (RecLock, MsUnlock, SelectArea, Exec) or a code block.
struct DbGenState {
    std::mutex mu;
    std::string defaultRDD = "DBFCDX";
    std::unordered_map<std::string, std::vector<std::string>> orders;  // upper-case names, creation order
    std::unordered_map<std::string, int64_t> activeOrder;              // 0-based into orders
    std::unordered_map<std::string, std::map<std::string, std::string>> nicknames;  // order -> nickname
    std::unordered_map<std::string, std::vector<int64_t>> locked;      // RLOCK/DBRLOCK record numbers
    std::unordered_map<std::string, std::map<std::string, bool>> activeFlds;
    std::unordered_map<std::string, std::string> physTable;
    std::unordered_map<std::string, std::string> filters;
    std::unordered_map<std::string, runtime::Value> filterCBs;
    std::unordered_map<std::string, bool> fileLocks;
    std::unordered_map<std::string, bool> lastFound;
    bool netErr = false;
    std::unordered_map<std::string, std::string> rdds;
    std::unordered_map<std::string, std::map<std::string, std::string>> keyExprs;  // order -> key text
};

// The VM's bookkeeping record, made on first use.
DbGenState& dbGenStateFor(vm::VM& vm);

// The VM's current alias, upper-cased.
std::string upperAlias(const vm::VM& vm);

// The VM's engine as the SQLite engine, or nullptr.
SQLiteEngine* sqliteEngine(const vm::VM& vm);
// The SQL side of the VM's engine, or nullptr without one.
vm::SQLEngine* sqlSide(const vm::VM& vm);

// The physical table of the current alias: the one recorded for it, else the
// upper-cased alias itself.
std::string dbGenPhysTable(vm::VM& vm);
// Every column of a table, upper-cased, hidden ones included; empty without
// an SQL side, for a name breaking the table-name rule, or on a query error.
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

// The xBase view of a declared SQLite type.
struct XBaseType {
    std::string letter;  // "C", "N", "L", "D" or "M"
    double length = 0;
    double decimals = 0;
};
XBaseType dbGenSQLiteType(std::string_view declaredType);

// The number that the trimmed text spells in decimal; 0 when it does not parse.
double strFloat(std::string_view text);

// DELETED(): the current record's D_E_L_E_T_ prints exactly "*".
runtime::Value nativeDeleted(vm::VM& vm);

// The found flag of the current alias (DBSEEK stores, FOUND reads).
void dbGenSetFound(vm::VM& vm, bool found);
runtime::Value dbGenFound(vm::VM& vm);

// Re-applies the order state of the current alias to the engine: the active
// order's key expression, when it has one, governs the alias's physical table
// (GoTop/Skip/Seek in key order). Call after any change of orders.
void dbGenSyncOrder(vm::VM& vm);

}  // namespace morlac::db
