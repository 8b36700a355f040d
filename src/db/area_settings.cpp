// Work-area settings: filters (DBSETFILTER, DBFILTER, ...), active fields (DBSETACTFLD) and RDD names.
#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/families.h"
#include "db/family_support.h"
#include "db/sqlite_engine.h"
#include "db/xbase_state.h"
#include "runtime/date.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/builtin.h"
#include "vm/interfaces.h"
#include "vm/native.h"

namespace morlac::db {

namespace {

// NOTE: this family reads a missing argument as the empty text, while an
// explicit Nil reads "Nil" (the work-area family reads both as "Nil").
constexpr std::string_view kMissing = "";

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------

// DBSETFILTER(bCondition, cCondition): with a code block, navigation of the
// alias's table (goTop, goBottom, DBSKIP, DBSEEK) passes over the records for
// which the block is not true, until DBCLEARFILTER. The text is kept for
// DBFILTER. Without a block nothing changes.
Answer dbSetFilter(VM& vm, Args args) {
    const Value& block = getArg(args, 0);
    if (!block.isBlock()) return Value();
    const Value& text = getArg(args, 1);
    std::string alias = upperAlias(vm);
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        state.filters[alias] = text.isString() ? std::string(text.stringView()) : std::string();
        state.filterCBs[alias] = block;
    }
    if (SQLiteEngine* sqlite = sqliteEngine(vm)) {
        // The engine lives as long as the VM, so the filter may hold it. The
        // block may replace or drop this very filter while it runs, so the
        // call works on copies and never reads a capture afterwards.
        VM* machine = &vm;
        sqlite->setAreaFilter(alias, [machine, block]() -> support::Result<bool> {
            VM* owner = machine;
            Value condition = block;
            support::Result<Value> passed = owner->callBlockSync(condition, {});
            if (!passed.ok()) return passed.error();
            return passed->isTruthy();
        });
    }
    return Value();
}

Answer dbClearFilter(VM& vm, Args) {
    std::string alias = upperAlias(vm);
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        state.filters.erase(alias);
        state.filterCBs.erase(alias);
    }
    if (SQLiteEngine* sqlite = sqliteEngine(vm)) sqlite->setAreaFilter(alias, {});
    return Value();
}

Answer dbFilter(VM& vm, Args) { return textValue(dbGenFilter(vm)); }

Answer dbFilterCB(VM& vm, Args) {
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    auto filter = state.filterCBs.find(upperAlias(vm));
    return filter == state.filterCBs.end() ? Value() : filter->second;
}

Answer dbClearAllFilter(VM& vm, Args) {
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        state.filters.clear();
        state.filterCBs.clear();
    }
    if (SQLiteEngine* sqlite = sqliteEngine(vm)) sqlite->clearAreaFilters();
    return Value();
}

// ---------------------------------------------------------------------------
// Active fields
// ---------------------------------------------------------------------------

// DBSETACTFLD(cFields, lActive): "*" flags every column of the alias's
// physical table (hidden ones too); any other list flags each named field,
// whether or not the table has it.
Answer dbSetActFld(VM& vm, Args args) {
    vm::TextArg list(args, 0, kMissing);
    bool active = vm::getArg(args, 1).isTruthy();
    std::string alias = upperAlias(vm);
    DbGenState& state = dbGenStateFor(vm);
    std::vector<std::string> names;
    if (support::trimAsciiSpace(list.view()) == "*") {
        std::string table;
        {
            std::lock_guard<std::mutex> guard(state.mu);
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
    std::lock_guard<std::mutex> guard(state.mu);
    std::map<std::string, bool>& flags = state.activeFlds[alias];
    for (std::string& name : names) flags[std::move(name)] = active;
    return Value();
}

Answer dbGetActFld(VM& vm, Args) {
    std::map<std::string, bool> flags;
    if (!dbGenActiveFields(vm, flags)) return textValue("*");
    std::string joined;
    for (const std::string& column : dbGenColumns(vm, dbGenPhysTable(vm))) {
        if (!dbGenFieldActive(flags, column)) continue;
        if (!joined.empty()) joined += ',';
        joined += column;
    }
    return textValue(joined);
}

// ---------------------------------------------------------------------------
// SET
// ---------------------------------------------------------------------------

// SET(cOption, xValue) is what the SET commands lower to. SET ORDER TO
// [nOrder] chooses the current area's order as DBSETORDER does (none: the
// natural order); SET SOFTSEEK ON|OFF is what DBSEEK does without a second
// argument, and answers the setting before (a value other than a logical
// leaves it); SET EPOCH TO n moves the century window of two-digit years
// (CTOD) to start at year n, and answers the start before (a value that is
// no year from 0 to 9999 leaves it); the other settings are kept nowhere and
// answer Nil.
Answer set(VM& vm, Args args) {
    std::string option = support::upperCase(support::trimAsciiSpace(vm::TextArg(args, 0, kMissing).view()));
    if (option == "SOFTSEEK") {
        std::atomic<bool>& softSeek = dbGenStateFor(vm).softSeek;
        const bool before = softSeek.load(std::memory_order_relaxed);
        if (const Value& flag = vm::getArg(args, 1).deref(); flag.isLogical())
            softSeek.store(flag.asLogical(), std::memory_order_relaxed);
        return Value::logical(before);
    }
    if (option == "EPOCH") {
        runtime::YearWindow& window = vm.extension<runtime::YearWindow>();
        const int before = window.epoch;
        if (const Value& year = vm::getArg(args, 1).deref(); year.isNumber() && year.asNumber() >= 0 && year.asNumber() < 10000)
            window.epoch = int(year.asNumber());
        return Value::number(before);
    }
    if (option == "ORDER") {
        const Value& position = vm::getArg(args, 1).deref();
        if (position.isNumber()) dbGenSetOrderNumber(vm, runtime::saturateInt64(position.asNumber()));
        if (position.isNil()) dbGenSetOrderNumber(vm, 0);
    }
    return Value();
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
    std::lock_guard<std::mutex> guard(state.mu);
    auto rdd = state.rdds.find(alias);
    return textValue(rdd != state.rdds.end() && !rdd->second.empty() ? rdd->second : state.defaultRDD);
}

// RDDSETDEFAULT(cRdd) and DBSETDRIVER(cRdd): an accepted name becomes the
// default and the previous one is answered; otherwise the current default.
Answer rddSetDefault(VM& vm, Args args) {
    const Value& given = vm::getArg(args, 0);
    std::string name = given.isNil() ? std::string() : support::upperCase(support::trimAsciiSpace(vm::TextArg(given).view()));
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    std::string previous = state.defaultRDD;
    if (std::find(kRddNames.begin(), kRddNames.end(), name) != kRddNames.end()) state.defaultRDD = std::move(name);
    return textValue(previous);
}

Answer answerDbfExtension(VM&, Args) { return textValue(".dbf"); }
Answer answerSqlite(VM&, Args) { return textValue("SQLITE"); }

}  // namespace

constexpr vm::NativeEntry kAreaSettingsEntries[] = {
    {"DBSETFILTER", dbSetFilter},
    {"DBCLEARFILTER", dbClearFilter},
    {"DBSETACTFLD", dbSetActFld},
    {"DBSETDRIVER", rddSetDefault},
    {"DBCLEARALLFILTER", dbClearAllFilter},
    {"DBGETACTFLD", dbGetActFld},
    {"DBFILTER", dbFilter},
    {"DBFILTERCB", dbFilterCB},
    {"GETDBEXTENSION", answerDbfExtension},
    {"RDDNAME", rddName},
    {"RDDSETDEFAULT", rddSetDefault},
    {"REALRDD", answerSqlite},
    {"SET", set},
};

constinit const vm::NativeFamily kAreaSettingsFamily{"db/area_settings.cpp", kAreaSettingsEntries};

}  // namespace morlac::db
