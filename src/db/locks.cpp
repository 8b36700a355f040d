// Record and file locks of the work areas (RLOCK, DBRLOCK, DBUNLOCK, FLOCK, ...) and the network-error flag.
#include <algorithm>
#include <cstdint>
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

void listRecord(VM& vm, const std::string& alias, int64_t record) {
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    std::vector<int64_t>& list = state.locked[alias];
    if (std::find(list.begin(), list.end(), record) == list.end()) list.push_back(record);
}

// Locks the current area's record (its table's record lock), reading it
// afresh, and lists its number under the current alias. .F. when there is
// no area or it refused (no current record, or the bounded wait for the
// holders in this or another process ran out). Without an engine the record
// number is 1.
bool lockEngineRecord(VM& vm) {
    int64_t record = 1;
    if (sqliteEngine(vm)) {
        WorkArea* area = currentArea(vm);
        if (!area || !area->recLock().ok()) return false;
        record = area->recNo();
    }
    listRecord(vm, upperAlias(vm), record);
    return true;
}

Answer rLock(VM& vm, Args) {
    if (vm.currentAlias().empty()) return Value::logical(false);
    return Value::logical(lockEngineRecord(vm));
}

// DBRLOCK([nRecord]): a positive number locks the record stored under it
// (the engine's table lock, that record read afresh) and is listed;
// otherwise the engine's current record is locked as RLOCK does, whatever
// the alias. .F. when the lock is refused.
Answer dbrLock(VM& vm, Args args) {
    double number = runtime::toFloat(getArg(args, 0));
    if (number > 0) {
        int64_t record = runtime::saturateInt64(number);
        if (WorkArea* area = currentArea(vm); area && !area->lockRecord(record).ok())
            return Value::logical(false);
        listRecord(vm, upperAlias(vm), record);
        return Value::logical(true);
    }
    return Value::logical(lockEngineRecord(vm));
}

Answer dbrLockList(VM& vm, Args) { return dbGenLockList(vm); }

struct Release {
    bool held = false;    // the engine held its record lock
    bool written = true;  // the record was written back (or nothing had to be)
};

// Gives the current area's record and file locks back (with `all`, the
// locks of every area), writing the record it holds first.
Release releaseEngineLock(VM& vm, bool all = false) {
    Release release;
    SQLiteEngine* sqlite = sqliteEngine(vm);
    if (!sqlite) return release;
    WorkArea* area = currentArea(vm);
    release.held = area && area->isLocked();
    release.written = (all ? sqlite->unlockAll() : area ? area->msUnlock() : support::Status()).ok();
    return release;
}

// DBRUNLOCK([nRecord]): takes a positive number off the alias's list (any
// other argument empties it), then gives the engine's lock back. Answers .T.
// when something was unlocked: a listed number, or the engine's lock with its
// record written back.
Answer dbrUnlock(VM& vm, Args args) {
    double number = runtime::toFloat(getArg(args, 0));
    bool removed = false;
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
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
        std::lock_guard<std::mutex> guard(state.mu);
        state.locked[upperAlias(vm)].clear();
    }
    (void)releaseEngineLock(vm);
    return Value::logical(true);
}

Answer dbUnlockAll(VM& vm, Args) {
    {
        DbGenState& state = dbGenStateFor(vm);
        std::lock_guard<std::mutex> guard(state.mu);
        for (auto& [alias, numbers] : state.locked) numbers.clear();
    }
    (void)releaseEngineLock(vm, true);
    return Value::logical(true);
}

// FLOCK(): locks the engine's selected table against every other writer, in
// this process and in others, and reads its records afresh; MSUNLOCK and
// DBUNLOCK on that table, and DBUNLOCKALL, give it back. Locks of other
// tables neither refuse it nor are refused by it. .F. when the lock is
// refused. The alias's mark outlives the lock (DBINFO 20).
Answer fLock(VM& vm, Args) {
    std::string alias = upperAlias(vm);
    if (alias.empty()) return Value::logical(false);
    if (WorkArea* area = currentArea(vm); area && !area->lockTable().ok()) return Value::logical(false);
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    state.fileLocks[alias] = true;
    return Value::logical(true);
}

Answer netErr(VM& vm, Args args) {
    DbGenState& state = dbGenStateFor(vm);
    std::lock_guard<std::mutex> guard(state.mu);
    const Value& flag = getArg(args, 0);
    if (!flag.isNil()) state.netErr = flag.isTruthy();
    return Value::logical(state.netErr);
}

}  // namespace

constexpr vm::NativeEntry kLocksEntries[] = {
    {"DBRLOCK", needsDatabase<dbrLock>},
    {"DBRLOCKLIST", dbrLockList},
    {"DBRUNLOCK", dbrUnlock},
    {"DBUNLOCK", dbUnlock},
    {"DBUNLOCKALL", dbUnlockAll},
    {"NETERR", netErr},
    {"FLOCK", needsDatabase<fLock>},
    {"RLOCK", needsDatabase<rLock>},
};

constinit const vm::NativeFamily kLocksFamily{"db/locks.cpp", kLocksEntries};

}  // namespace morlac::db
