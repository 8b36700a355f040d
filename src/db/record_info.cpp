// Table, field and record information (DBINFO, DBFIELDINFO, FCOUNT, RECSIZE, ...) and DELETED and FOUND.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "db/families.h"
#include "db/family_support.h"
#include "db/sqlite_engine.h"
#include "db/xbase_state.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/builtin.h"
#include "vm/interfaces.h"
#include "vm/native.h"

namespace morlac::db {

namespace {

// ---------------------------------------------------------------------------
// Record flags
// ---------------------------------------------------------------------------

Answer deleted(VM& vm, Args) { return nativeDeleted(vm); }

// DBRECALL(): the area's record only; MSUNLOCK under a record lock writes it.
Answer dbRecall(VM& vm, Args) {
    // Recalling puts a single blank into the deleted column. With no current area nothing is
    // written, and the answer is Nil either way.
    if (WorkArea* area = currentArea(vm)) (void)area->fieldPut(kDeletedColumn, textValue(" "));
    return Value();
}

Answer found(VM& vm, Args) { return dbGenFound(vm); }

// ---------------------------------------------------------------------------
// Table, field and record information
// ---------------------------------------------------------------------------

std::string todayDigits() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, where localtime would share one static buffer
    // between threads.
    localtime_r(&now, &local);
    char digits[48];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024 and 03. The zero
    // padding keeps the text at eight digits, which lets such texts sort by time.
    std::snprintf(digits, sizeof digits, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return digits;
}

Value recordWidth(VM& vm) {
    // A width that cannot be read becomes Nil instead of an error, for DBINFO and DBRECORDINFO
    // alike.
    support::Result<double> width = dbGenRecSize(vm);
    return width.ok() ? Value::number(*width) : Value();
}

Answer dbInfo(VM& vm, Args args) {
    int64_t code = vm::wholeArg(args, 0);
    // Codes past 36 end here. Those inside the range that have no case below reach the default and
    // answer Nil too.
    if (!sqliteEngine(vm) || code < 1 || code > 36) return Value();
    WorkArea* area = currentArea(vm);
    switch (code) {
        case 1:
        case 2:
        case 36:
            // These codes answer true without looking at the area, so they hold even when none is
            // selected.
            return Value::logical(true);
        case 3:
        case 7:
            return recordWidth(vm);
        case 4:
            return textValue(todayDigits());
        case 8:
            return dbGenLockList(vm);
        case 9:
            return textValue(".dbf");
        case 10:
            return textValue(dbGenPhysTable(vm));
        case 20: {
            DbGenState& state = dbGenStateFor(vm);
            // The braces of this case keep the guard until the return, so the entry is both looked
            // up and read under the mutex. An alias without an entry answers false, and find adds
            // none for it.
            std::lock_guard<std::mutex> guard(state.mu);
            auto mark = state.fileLocks.find(upperAlias(vm));
            return Value::logical(mark != state.fileLocks.end() && mark->second);
        }
        case 26:
            // Without an area both this and the end-of-file case answer true, so a loop that runs
            // until either holds stops at once.
            return Value::logical(!area || area->bof());
        case 27:
            return Value::logical(!area || area->eof());
        case 28:
            return textValue(dbGenFilter(vm));
        case 29:
            return dbGenFound(vm);
        case 30:
            // Counted from dbGenColumns and without the active-field map, so the number can differ
            // from FCOUNT, which starts from dbGenUserColumns.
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
    // Compared as signed numbers before the cast to an index. With three columns, position 3 reads
    // element 2 and position 4 answers the empty name.
    if (position > int64_t(columns.size())) return {};
    return std::move(columns[size_t(position - 1)]);
}

Answer dbFieldInfo(VM& vm, Args args) {
    int64_t info = vm::wholeArg(args, 0);
    // The information code is the first argument and the column's position the second. An empty
    // name means the position was out of range, and no declaration is looked up then.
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
            // A constant: neither the record nor the area is asked.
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
    // When dbGenActiveFields answers false the flags are not consulted, and every user column
    // counts.
    if (!dbGenActiveFields(vm, flags)) return Value::number(double(columns.size()));
    auto count = std::count_if(columns.begin(), columns.end(),
                               [&](const std::string& column) { return dbGenFieldActive(flags, column); });
    return Value::number(double(count));
}

// A position out of range gives an empty text here, where DBFIELDINFO answers Nil.
Answer field(VM& vm, Args args) { return textValue(userColumn(vm, vm::wholeArg(args, 0))); }

Answer header(VM& vm, Args) { return Value::number(dbGenUserRecSize(vm)); }

Answer lastRec(VM& vm, Args) {
    WorkArea* area = currentArea(vm);
    return Value::number(area ? double(area->recCount()) : 0);
}

Answer recSize(VM& vm, Args) {
    // Tested first because the 1 added below would otherwise be counted for a table without user
    // columns.
    if (dbGenUserColumns(vm).empty()) return Value::number(0);
    // One more than HEADER answers for the same table: a user record size of 14 gives 14 there and
    // 15 here.
    return Value::number(dbGenUserRecSize(vm) + 1);
}

}  // namespace

// FOUND, FIELDBLOCK and FIELDWBLOCK are entered without the needsDatabase wrapper, so their
// handlers run whatever that wrapper would have decided. A handler that relies on the wrapper must
// be entered through it.
constexpr vm::NativeEntry kRecordInfoEntries[] = {
    {"DBRECALL", needsDatabase<dbRecall>},
    {"DBRECORDINFO", needsDatabase<dbRecordInfo>},
    {"DELETED", needsDatabase<deleted>},
    {"FCOUNT", needsDatabase<fCount>},
    {"DBINFO", needsDatabase<dbInfo>},
    {"DBFIELDINFO", needsDatabase<dbFieldInfo>},
    {"FIELD", needsDatabase<field>},
    {"FIELDBLOCK", answerNil},
    {"FIELDWBLOCK", answerNil},
    {"FOUND", found},
    {"HEADER", needsDatabase<header>},
    {"LASTREC", needsDatabase<lastRec>},
    {"RECSIZE", needsDatabase<recSize>},
};

// constinit makes the compiler refuse an initializer that would run at startup, so the family can
// be used by other static objects whatever their order.
constinit const vm::NativeFamily kRecordInfoFamily{"db/record_info.cpp", kRecordInfoEntries};

}  // namespace morlac::db
