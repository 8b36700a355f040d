// Record and table locks of the work areas: across every engine of the process and every process on the database.
//
// The locks nest. A record's lock is its table's intent lock, which the
// holders of the table's records share, with the record's own, which one
// holder has; a table's whole lock (FLOCK) is one holder's, against every
// intent lock of the table but its own. So two holders lock and write
// different records of one table at once, and wait only for the same record
// or for a whole-table lock.
//
// A lock is taken in two steps. Inside the process, the holders are kept by
// upper-cased table name (whatever the database file) and record number,
// and a waiter sleeps on a condition variable. Between processes, the
// holder also locks bytes of the lock file beside the database
// ("<database>-lock") with open-file-description locks (F_OFD_SETLK), which
// the kernel drops when the process ends however it ends, and which closing
// some other descriptor of the file leaves alone: the table's byte, chosen
// by its name, shared for an intent lock and exclusive for the whole table;
// the record's byte, in a range of its own, exclusive. A table's records
// have neighbouring bytes; two records of one byte (tables of one slot, or
// numbers 2^40 apart) only make one wait for the other. The steps share one
// bounded wait.
//
// Waits that wait for each other: a holder that must wait tells the others
// what it waits for and what it holds, in a table of waits the lock file's
// first bytes hold (shared by every process on the database, mapped into
// each), and looks there for a cycle of waits through itself: at once, and
// again every kDeadlockCheck while it waits. Each wait is numbered as it is
// told; the latest one of a cycle (the wait that closed it, which finds it
// first) gives up (LockWait::Deadlock), so the others go on. A slot of the
// table is a process's while it holds a byte of its own in the lock file,
// which the kernel gives back when the process ends, however it ends: a
// slot whose process is gone takes part in no cycle. A holder with more
// locks than a slot lists tells what it can; a cycle through the rest is
// found by no one, and ends with the lock timeout as before.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "support/result.h"

namespace morlac::db {

// The lock file of one database, shared by the engines of the process that
// work on that file.
class LockFile;

// The lock file beside the database at `databasePath`, created when missing.
support::Result<std::shared_ptr<LockFile>> lockFileFor(const std::string& databasePath);

// The outcome of a bounded wait for a lock: Deadlock when the wait closed
// a cycle of waits that wait for each other.
enum class LockWait { Taken, TimedOut, Stopped, Deadlock };

// How often a wait looks for a cycle through itself, besides when it begins.
inline constexpr std::chrono::milliseconds kDeadlockCheck{100};

// A lock a holder has, as a wait tells the others: a record's, or one of
// its table's (the whole table's, or an intent lock).
struct HeldLock {
    std::string table;
    int64_t record = -1;  // -1: the table's
    bool whole = false;
};

// Each acquire waits at most `timeout` for the other holders in this process
// and in other processes, and no longer once `stop` is asked (the VM that
// waits was stopped), or once it is found to close a cycle of waits (with
// `held`, what `owner` holds, it takes part in the search for them); a file
// error fails. Each release gives back a lock `owner` holds; another
// holder's lock is never touched.

// The lock of the record `record` of `table`, with the table's intent lock;
// a record `owner` holds already answers at once.
support::Result<LockWait> acquireRecordLock(LockFile& file, const std::string& table, int64_t record,
                                            const void* owner, std::chrono::milliseconds timeout,
                                            std::stop_token stop = {}, const std::vector<HeldLock>* held = nullptr);
void releaseRecordLock(LockFile& file, const std::string& table, int64_t record, const void* owner);

// The table's intent lock alone (one more of `owner`'s): held while a
// record is added, whose number is known only once it is stored.
support::Result<LockWait> acquireIntentLock(LockFile& file, const std::string& table, const void* owner,
                                            std::chrono::milliseconds timeout, std::stop_token stop = {},
                                            const std::vector<HeldLock>* held = nullptr);
void releaseIntentLock(LockFile& file, const std::string& table, const void* owner);

// The whole table's lock: it waits for every other holder's record locks of
// the table to go, and while it lasts no other holder locks one. Once a
// holder waits for it, holders that have no lock of the table yet wait
// behind it.
support::Result<LockWait> acquireTableLock(LockFile& file, const std::string& table, const void* owner,
                                           std::chrono::milliseconds timeout, std::stop_token stop = {},
                                           const std::vector<HeldLock>* held = nullptr);
void releaseTableLock(LockFile& file, const std::string& table, const void* owner);

}  // namespace morlac::db
