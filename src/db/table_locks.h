// Table locks of the work areas: exclusive across every engine of the process and every process on the database.
//
// A table lock is taken in two steps. Inside the process, one holder per
// upper-cased table name (whatever the database file) waits on a condition
// variable. Between processes, the holder also locks one byte of the lock
// file beside the database ("<database>-lock"), chosen by the table name,
// with an open-file-description lock (F_OFD_SETLK): the kernel drops it when
// the process ends however it ends, and closing some other descriptor of the
// file does not. Both steps share one bounded wait.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include "support/result.h"

namespace morlac::db {

// The lock file of one database, shared by the engines of the process that
// work on that file.
class LockFile;

// The lock file beside the database at `databasePath`, created when missing.
support::Result<std::shared_ptr<LockFile>> lockFileFor(const std::string& databasePath);

// The outcome of a bounded wait for a table lock.
enum class LockWait { Taken, TimedOut, Stopped };

// Takes the lock of `table` for `owner`, waiting at most `timeout` for other
// holders in this process and in other processes, and no longer once `stop`
// is asked (the VM that waits was stopped). A file error fails.
support::Result<LockWait> acquireTableLock(LockFile& file, const std::string& table, const void* owner,
                                           std::chrono::milliseconds timeout, std::stop_token stop = {});
// Gives back a lock `owner` holds; another holder's lock is never touched.
void releaseTableLock(LockFile& file, const std::string& table, const void* owner);

}  // namespace morlac::db
