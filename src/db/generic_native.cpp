// Generic xBase built-ins: record flags, record and file locks, the network
// error flag, filters, active fields, RDD names, and the table, field and
// record information. They keep their state in the VM's xBase bookkeeping and
// reach the engine only for record locks, the cursor and the deleted mark.
// None of them fails: every problem turns into its plain answer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"
#include "db/families.h"
#include "db/sqlite_engine.h"
#include "db/xbase_state.h"
#include "support/unicode.h"
#include "vm/interfaces.h"
#include "vm/native.h"
#include "vm/vm.h"

namespace morlac::db {

namespace {

using runtime::Value;
using vm::Answer;
using vm::Args;
using vm::VM;
using Guard = std::lock_guard<std::mutex>;

// NOTE: this family reads a missing argument as the empty text, while an
// explicit Nil reads "Nil" (the work-area family reads both as "Nil").
constexpr std::string_view kMissing = "";

Value textValue(std::string_view text) { return runtime::NewString(text); }

Value numberList(const std::vector<int64_t>& numbers) {
    std::vector<Value> elements;
    elements.reserve(numbers.size());
    for (int64_t n : numbers) elements.push_back(Value::number(double(n)));
    return runtime::NewArray(std::move(elements));
}

// ---------------------------------------------------------------------------
// Record flags
// ---------------------------------------------------------------------------

Answer deleted(VM& vm, Args) { return nativeDeleted(vm); }

// DBRECALL(): the cached record only; MSUNLOCK under a record lock writes it.
Answer dbRecall(VM& vm, Args) {
    if (vm::DBEngine* engine = vm.dbEngine()) (void)engine->FieldPut(kDeletedColumn, textValue(" "));
    return Value();
}

Answer found(VM& vm, Args) { return dbGenFound(vm); }

// ---------------------------------------------------------------------------
// Record and file locks
// ---------------------------------------------------------------------------

void listRecord(VM& vm, const std::string& alias, int64_t record) {
    DbGenState& state = dbGenStateFor(vm);
    Guard guard(state.mu);
    std::vector<int64_t>& list = state.locked[alias];
    if (std::find(list.begin(), list.end(), record) == list.end()) list.push_back(record);
}

// Locks the engine's current record and lists its number under the current
// alias. .F. when the engine refused (no current record, or the bounded wait
// for another engine's lock ran out); a lock this engine already holds
// covers the record. Without an engine the record number is 1.
bool lockEngineRecord(VM& vm) {
    int64_t record = 1;
    if (vm::DBEngine* engine = vm.dbEngine()) {
        SQLiteEngine* sqlite = sqliteEngine(vm);
        bool held = sqlite && sqlite->isLocked() && sqlite->cursor() >= 0 && sqlite->cursor() < sqlite->RecCount();
        if (!held && !engine->RecLock().ok()) return false;
        record = engine->RecNo();
    }
    listRecord(vm, upperAlias(vm), record);
    return true;
}

Answer rLock(VM& vm, Args) {
    if (vm.currentAlias().empty()) return Value::logical(false);
    return Value::logical(lockEngineRecord(vm));
}

// DBRLOCK([nRecord]): a positive number is only listed; otherwise the
// engine's current record is locked as RLOCK does, whatever the alias.
Answer dbrLock(VM& vm, Args args) {
    double number = runtime::ToFloat(vm::getArg(args, 0));
    if (number > 0) {
        listRecord(vm, upperAlias(vm), runtime::saturateInt64(number));
        return Value::logical(true);
    }
    return Value::logical(lockEngineRecord(vm));
}

Answer dbrLockList(VM& vm, Args) {
    DbGenState& state = dbGenStateFor(vm);
    Guard guard(state.mu);
    auto list = state.locked.find(upperAlias(vm));
    return numberList(list == state.locked.end() ? std::vector<int64_t>{} : list->second);
}

struct Release {
    bool held = false;    // the engine held its record lock
    bool written = true;  // the record was written back (or nothing had to be)
};

// Gives the engine's record lock back, writing the current record first.
Release releaseEngineLock(VM& vm) {
    Release release;
    vm::DBEngine* engine = vm.dbEngine();
    if (!engine) return release;
    SQLiteEngine* sqlite = sqliteEngine(vm);
    release.held = sqlite && sqlite->isLocked();
    release.written = engine->MsUnlock().ok();
    return release;
}

// DBRUNLOCK([nRecord]): takes a positive number off the alias's list (any
// other argument empties it), then gives the engine's lock back. Answers .T.
// when something was unlocked: a listed number, or the engine's lock with its
// record written back.
Answer dbrUnlock(VM& vm, Args args) {
    double number = runtime::ToFloat(vm::getArg(args, 0));
    bool removed = false;
    {
        DbGenState& state = dbGenStateFor(vm);
        Guard guard(state.mu);
        auto list = state.locked.find(upperAlias(vm));
        if (list != state.locked.end()) {
            std::vector<int64_t>& numbers = list->second;
            if (number > 0) {
                auto at = std::find(numbers.begin(), numbers.end(), runtime::saturateInt64(number));
                if (at != numbers.end()) {
                    numbers.erase(at);
                    removed = true;
                }
            } else {
                removed = !numbers.empty();
                numbers.clear();
            }
        }
    }
    Release release = releaseEngineLock(vm);
    return Value::logical((removed || release.held) && release.written);
}

Answer dbUnlock(VM& vm, Args) {
    {
        DbGenState& state = dbGenStateFor(vm);
        Guard guard(state.mu);
        state.locked[upperAlias(vm)].clear();
    }
    (void)releaseEngineLock(vm);
    return Value::logical(true);
}

Answer dbUnlockAll(VM& vm, Args) {
    {
        DbGenState& state = dbGenStateFor(vm);
        Guard guard(state.mu);
        for (auto& [alias, numbers] : state.locked) numbers.clear();
    }
    (void)releaseEngineLock(vm);
    return Value::logical(true);
}

// FLOCK(): only marks the alias; the engine is not touched.
Answer fLock(VM& vm, Args) {
    std::string alias = upperAlias(vm);
    if (alias.empty()) return Value::logical(false);
    DbGenState& state = dbGenStateFor(vm);
    Guard guard(state.mu);
    state.fileLocks[alias] = true;
    return Value::logical(true);
}

Answer netErr(VM& vm, Args args) {
    DbGenState& state = dbGenStateFor(vm);
    Guard guard(state.mu);
    const Value& flag = vm::getArg(args, 0);
    if (!flag.isNil()) state.netErr = flag.IsTruthy();
    return Value::logical(state.netErr);
}

// ---------------------------------------------------------------------------
// Filters: DBSETFILTER and DBCLEARFILTER (work-area family) set and drop them.
// ---------------------------------------------------------------------------

Answer dbFilter(VM& vm, Args) {
    DbGenState& state = dbGenStateFor(vm);
    Guard guard(state.mu);
    auto filter = state.filters.find(upperAlias(vm));
    return textValue(filter == state.filters.end() ? std::string_view() : std::string_view(filter->second));
}

Answer dbFilterCB(VM& vm, Args) {
    DbGenState& state = dbGenStateFor(vm);
    Guard guard(state.mu);
    auto filter = state.filterCBs.find(upperAlias(vm));
    return filter == state.filterCBs.end() ? Value() : filter->second;
}

Answer dbClearAllFilter(VM& vm, Args) {
    {
        DbGenState& state = dbGenStateFor(vm);
        Guard guard(state.mu);
        state.filters.clear();
        state.filterCBs.clear();
    }
    if (SQLiteEngine* sqlite = sqliteEngine(vm)) sqlite->clearTableFilters();
    return Value();
}

// ---------------------------------------------------------------------------
// Active fields
// ---------------------------------------------------------------------------

// A column counts as active unless the map marks it false.
bool isActive(const std::map<std::string, bool>& flags, const std::string& column) {
    auto flag = flags.find(column);
    return flag == flags.end() || flag->second;
}

// DBSETACTFLD(cFields, lActive): "*" flags every column of the alias's
// physical table (hidden ones too); any other list flags each named field,
// whether or not the table has it.
Answer dbSetActFld(VM& vm, Args args) {
    vm::TextArg list(args, 0, kMissing);
    bool active = vm::getArg(args, 1).IsTruthy();
    std::string alias = upperAlias(vm);
    DbGenState& state = dbGenStateFor(vm);
    std::vector<std::string> names;
    if (support::trimAsciiSpace(list.view()) == "*") {
        std::string table;
        {
            Guard guard(state.mu);
            auto phys = state.physTable.find(alias);
            table = phys == state.physTable.end() ? alias : phys->second;
        }
        names = dbGenColumns(vm, table);
    } else {
        std::string_view rest = list.view();
        while (true) {
            size_t comma = rest.find(',');
            std::string_view piece = support::trimAsciiSpace(rest.substr(0, comma));
            if (!piece.empty()) names.push_back(support::upperCase(piece));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    Guard guard(state.mu);
    std::map<std::string, bool>& flags = state.activeFlds[alias];
    for (std::string& name : names) flags[std::move(name)] = active;
    return Value();
}

// The alias's active-field map; false when it never had one.
bool activeFieldMap(VM& vm, std::map<std::string, bool>& flags) {
    DbGenState& state = dbGenStateFor(vm);
    Guard guard(state.mu);
    auto found = state.activeFlds.find(upperAlias(vm));
    if (found == state.activeFlds.end()) return false;
    flags = found->second;
    return true;
}

Answer dbGetActFld(VM& vm, Args) {
    std::map<std::string, bool> flags;
    if (!activeFieldMap(vm, flags)) return textValue("*");
    std::string joined;
    for (const std::string& column : dbGenColumns(vm, dbGenPhysTable(vm))) {
        if (!isActive(flags, column)) continue;
        if (!joined.empty()) joined += ',';
        joined += column;
    }
    return textValue(joined);
}

// ---------------------------------------------------------------------------
// RDD names
// ---------------------------------------------------------------------------

constexpr std::array<std::string_view, 13> kRddNames = {
    "BTV",      "MEMORY",   "SQLITE",   "BTVCDX",    "DBFCDX",    "TOPCONN",     "CTREECDX",
    "CTREETMP", "CODEBCDX", "DBFCDXAX", "DBFCDXADS", "DBFCDXTTS", "CODEBCDXTTS",
};

Answer rddName(VM& vm, Args) {
    std::string alias = upperAlias(vm);
    if (alias.empty()) return textValue("");
    DbGenState& state = dbGenStateFor(vm);
    Guard guard(state.mu);
    auto rdd = state.rdds.find(alias);
    return textValue(rdd != state.rdds.end() && !rdd->second.empty() ? rdd->second : state.defaultRDD);
}

// RDDSETDEFAULT(cRdd) and DBSETDRIVER(cRdd): an accepted name becomes the
// default and the previous one is answered; otherwise the current default.
Answer rddSetDefault(VM& vm, Args args) {
    const Value& given = vm::getArg(args, 0);
    std::string name = given.isNil() ? std::string() : support::upperCase(support::trimAsciiSpace(vm::TextArg(given).view()));
    DbGenState& state = dbGenStateFor(vm);
    Guard guard(state.mu);
    std::string previous = state.defaultRDD;
    if (std::find(kRddNames.begin(), kRddNames.end(), name) != kRddNames.end()) state.defaultRDD = std::move(name);
    return textValue(previous);
}

// ---------------------------------------------------------------------------
// Table, field and record information
// ---------------------------------------------------------------------------

std::string todayDigits() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char digits[48];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return digits;
}

Value recordWidth(VM& vm) {
    support::Result<double> width = dbGenRecSize(vm);
    return width.ok() ? Value::number(*width) : Value();
}

Answer dbInfo(VM& vm, Args args) {
    vm::DBEngine* engine = vm.dbEngine();
    int64_t code = vm::wholeArg(args, 0);
    if (!engine || code < 1 || code > 36) return Value();
    switch (code) {
        case 1:
        case 2:
        case 36:
            return Value::logical(true);
        case 3:
        case 7:
            return recordWidth(vm);
        case 4:
            return textValue(todayDigits());
        case 8: {
            DbGenState& state = dbGenStateFor(vm);
            Guard guard(state.mu);
            auto list = state.locked.find(upperAlias(vm));
            return numberList(list == state.locked.end() ? std::vector<int64_t>{} : list->second);
        }
        case 9:
            return textValue(".dbf");
        case 10:
            return textValue(dbGenPhysTable(vm));
        case 20: {
            DbGenState& state = dbGenStateFor(vm);
            Guard guard(state.mu);
            auto mark = state.fileLocks.find(upperAlias(vm));
            return Value::logical(mark != state.fileLocks.end() && mark->second);
        }
        case 26:
            return Value::logical(engine->Bof());
        case 27:
            return Value::logical(engine->Eof());
        case 28:
            return dbFilter(vm, {});
        case 29:
            return dbGenFound(vm);
        case 30:
            return Value::number(double(dbGenColumns(vm, dbGenPhysTable(vm)).size()));
        case 33:
            return textValue(upperAlias(vm));
        default:
            return Value();
    }
}

// The name of user column `position` (from 1) of the physical table; empty
// outside 1..count.
std::string userColumn(VM& vm, int64_t position) {
    if (position < 1) return {};
    std::vector<std::string> columns = dbGenUserColumns(vm);
    if (position > int64_t(columns.size())) return {};
    return std::move(columns[size_t(position - 1)]);
}

Answer dbFieldInfo(VM& vm, Args args) {
    int64_t info = vm::wholeArg(args, 0);
    std::string column = userColumn(vm, vm::wholeArg(args, 1));
    if (column.empty()) return Value();
    support::Result<std::string> declared = dbGenColumnInfo(vm, column);
    if (!declared.ok()) return Value();
    XBaseType type = dbGenSQLiteType(*declared);
    switch (info) {
        case 1:
            return textValue(column);
        case 2:
            return textValue(type.letter);
        case 3:
            return Value::number(type.length);
        case 4:
            return Value::number(type.decimals);
        default:
            return Value();
    }
}

Answer dbRecordInfo(VM& vm, Args args) {
    switch (vm::wholeArg(args, 0)) {
        case 1:
            return nativeDeleted(vm);
        case 3:
            return recordWidth(vm);
        case 5:
            return Value::logical(false);
        default:
            return Value();
    }
}

// FCOUNT(): the program's fields (the hidden columns are not fields), less
// those the active-field map marks inactive, so FIELD(1..FCOUNT()) names them.
Answer fCount(VM& vm, Args) {
    std::vector<std::string> columns = dbGenUserColumns(vm);
    std::map<std::string, bool> flags;
    if (!activeFieldMap(vm, flags)) return Value::number(double(columns.size()));
    auto count = std::count_if(columns.begin(), columns.end(),
                               [&](const std::string& column) { return isActive(flags, column); });
    return Value::number(double(count));
}

Answer field(VM& vm, Args args) { return textValue(userColumn(vm, vm::wholeArg(args, 0))); }

Answer header(VM& vm, Args) { return Value::number(dbGenUserRecSize(vm)); }

Answer lastRec(VM& vm, Args) {
    vm::DBEngine* engine = vm.dbEngine();
    return Value::number(engine ? double(engine->RecCount()) : 0);
}

Answer recSize(VM& vm, Args) {
    if (dbGenUserColumns(vm).empty()) return Value::number(0);
    return Value::number(dbGenUserRecSize(vm) + 1);
}

// ---------------------------------------------------------------------------
// Fixed answers
// ---------------------------------------------------------------------------

Answer answerNil(VM&, Args) { return Value(); }
Answer answerEmptyText(VM&, Args) { return textValue(""); }
Answer answerDbfExtension(VM&, Args) { return textValue(".dbf"); }
Answer answerSqlite(VM&, Args) { return textValue("SQLITE"); }

// This file's share of the generic family; the orders, table creation and
// selection, SQL and alias changes are registered with the xBase tables.

}  // namespace

constexpr vm::NativeEntry kEntries[] = {
    {"DBNICKINDEXKEY", answerEmptyText},
    {"DBRECALL", dbRecall},
    {"DBRECORDINFO", dbRecordInfo},
    {"DBREINDEX", answerNil},
    {"DBRLOCK", dbrLock},
    {"DBRLOCKLIST", dbrLockList},
    {"DBRUNLOCK", dbrUnlock},
    {"DBSETACTFLD", dbSetActFld},
    {"DBSETDRIVER", rddSetDefault},
    {"DBUNLOCK", dbUnlock},
    {"DBUNLOCKALL", dbUnlockAll},
    {"DELETED", deleted},
    {"FCOUNT", fCount},
    {"DBCLEARALLFILTER", dbClearAllFilter},
    {"DBGETACTFLD", dbGetActFld},
    {"DBFILTER", dbFilter},
    {"DBFILTERCB", dbFilterCB},
    {"DBINFO", dbInfo},
    {"DBFIELDINFO", dbFieldInfo},
    {"GETDBEXTENSION", answerDbfExtension},
    {"FIELD", field},
    {"FIELDBLOCK", answerNil},
    {"FIELDWBLOCK", answerNil},
    {"FOUND", found},
    {"HEADER", header},
    {"LASTREC", lastRec},
    {"NETERR", netErr},
    {"RECSIZE", recSize},
    {"ORDDESCEND", answerNil},
    {"RDDNAME", rddName},
    {"RDDSETDEFAULT", rddSetDefault},
    {"REALRDD", answerSqlite},
    {"FLOCK", fLock},
    {"RLOCK", rLock},
};

constinit const vm::NativeFamily kGenericFamily{"db/generic_native.cpp", kEntries};

}  // namespace morlac::db
