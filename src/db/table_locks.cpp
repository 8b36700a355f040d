// Record and table locks of the work areas: in-process holders, and byte locks of the database's lock file.
#include "db/table_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <utility>

#include "support/spin.h"

namespace morlac::db {

using support::Error;
using support::Result;

using Clock = std::chrono::steady_clock;

class LockFile {
public:
    LockFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~LockFile() { ::close(fd_); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Takes the byte for this process, shared or exclusive; false while
    // another process holds it against that.
    Result<bool> tryLock(off_t byte, bool exclusive) {
        std::lock_guard<std::mutex> guard(mu_);
        Holds& holds = held_[byte];
        // NOTE: several locks of one byte (two records of one byte, or a
        // table's intent and whole locks) share it within the process; the
        // in-process step still keeps their holders apart.
        const bool enough = exclusive ? holds.exclusive > 0 : holds.exclusive + holds.shared > 0;
        if (!enough) {
            if (setLock(byte, exclusive ? F_WRLCK : F_RDLCK) != 0) {
                int error = errno;
                if (holds.exclusive + holds.shared == 0) held_.erase(byte);
                if (error == EAGAIN || error == EACCES || error == EINTR) return false;
                return Error("lock " + path_ + ": " + std::strerror(error));
            }
        }
        ++(exclusive ? holds.exclusive : holds.shared);
        return true;
    }

    void unlock(off_t byte, bool exclusive) {
        std::lock_guard<std::mutex> guard(mu_);
        auto it = held_.find(byte);
        if (it == held_.end()) return;
        Holds& holds = it->second;
        int& count = exclusive ? holds.exclusive : holds.shared;
        if (count == 0 || --count > 0 || holds.exclusive > 0) return;
        if (holds.shared > 0) {
            // The last exclusive hold went: the byte stays shared.
            (void)setLock(byte, F_RDLCK);
            return;
        }
        held_.erase(it);
        (void)setLock(byte, F_UNLCK);
    }

private:
    struct Holds {
        int shared = 0;
        int exclusive = 0;
    };

    // Sets the process's lock of the byte (F_RDLCK, F_WRLCK or F_UNLCK);
    // 0, else -1 with errno.
    int setLock(off_t byte, short type) {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = byte;
        lock.l_len = 1;
        return ::fcntl(fd_, F_OFD_SETLK, &lock);
    }

    const int fd_;
    const std::string path_;
    std::mutex mu_;
    std::unordered_map<off_t, Holds> held_;  // byte -> holds in this process
};

namespace {

// The holders of one table's locks in this process. An entry exists only
// while an engine holds or waits for one of them, so nothing is left behind
// by engines that end.
struct TableHolders {
    const void* whole = nullptr;                    // the whole table's
    int wholeWaiters = 0;                           // waits for the whole table
    std::unordered_map<const void*, int> intents;   // owner -> intent locks
    std::unordered_map<int64_t, const void*> records;  // record -> owner
    bool empty() const { return !whole && wholeWaiters == 0 && intents.empty() && records.empty(); }
};

struct ProcessLocks {
    std::mutex mu;
    std::condition_variable_any released;
    std::unordered_map<std::string, TableHolders> tables;
    std::atomic<uint64_t> releases{0};  // counts the releases, for a watch without the mutex
};

// How long a wait watches for a release before it sleeps.
constexpr auto kReleaseWatch = std::chrono::microseconds(50);

ProcessLocks& processLocks() {
    static ProcessLocks* locks = new ProcessLocks;  // job threads may outlive static destruction
    return *locks;
}

// The lock files of the process by file identity, so that every engine of
// one database shares one open file description.
struct LockFiles {
    std::mutex mu;
    std::map<std::pair<dev_t, ino_t>, std::weak_ptr<LockFile>> open;
};

LockFiles& lockFiles() {
    static LockFiles* files = new LockFiles;
    return *files;
}

// A hash of a table's name (FNV-1a).
uint64_t nameHash(const std::string& table) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : table) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The table's byte in the lock file: below 2^62, above 0.
off_t tableByte(const std::string& table) { return off_t(nameHash(table) % ((uint64_t{1} << 62) - 1) + 1); }

// A record's byte: from 2^62 on, in one of 2^21 slots of 2^40 bytes chosen
// by the table's name, at the record's number within it.
constexpr int kRecordBits = 40;
constexpr uint64_t kRecordSlots = uint64_t{1} << 21;

off_t recordByte(const std::string& table, int64_t record) {
    const uint64_t slot = nameHash(table) % kRecordSlots;
    const uint64_t within = uint64_t(record) & ((uint64_t{1} << kRecordBits) - 1);
    return off_t((uint64_t{1} << 62) + (slot << kRecordBits) + within);
}

// A lock given back in the process: the waits look again.
void wakeWaiters(ProcessLocks& locks) {
    locks.releases.fetch_add(1, std::memory_order_release);
    locks.released.notify_all();
}

// Waits, the process's mutex held by `guard`, until `free` holds, the
// deadline passes or `stop` is asked.
template <typename Free>
LockWait waitInProcess(std::unique_lock<std::mutex>& guard, Clock::time_point deadline, std::stop_token& stop,
                       Free free) {
    ProcessLocks& locks = processLocks();
    // OPTIMIZATION: a holder of this process mostly lets go within
    // microseconds (a record written back): watched for a while, the
    // lock passes without putting this thread to sleep and waking it.
    if (!free() && Clock::now() < deadline) {
        const uint64_t seen = locks.releases.load(std::memory_order_acquire);
        guard.unlock();
        (void)support::spinFor(kReleaseWatch, [&] { return locks.releases.load(std::memory_order_acquire) != seen; });
        guard.lock();
    }
    // The wait ends with the time, with a holder's release, or with a
    // stop of the waiting VM.
    if (locks.released.wait_until(guard, stop, deadline, free)) return LockWait::Taken;
    return stop.stop_requested() ? LockWait::Stopped : LockWait::TimedOut;
}

// Another process holds the byte: polls, with a short and slightly random
// pause, until it lets go, the wait is over or the VM is stopped.
Result<LockWait> pollByte(LockFile& file, off_t byte, bool exclusive, Clock::time_point deadline,
                          std::stop_token& stop) {
    thread_local std::minstd_rand jitter(std::random_device{}());
    auto pause = std::chrono::microseconds(200);
    while (true) {
        if (MORLAC_TRY(file.tryLock(byte, exclusive))) return LockWait::Taken;
        auto now = Clock::now();
        if (now >= deadline || stop.stop_requested()) {
            return stop.stop_requested() ? LockWait::Stopped : LockWait::TimedOut;
        }
        auto sleep = pause + std::chrono::microseconds(jitter() % uint64_t(pause.count() + 1));
        std::this_thread::sleep_for(std::min<Clock::duration>(sleep, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(4000));
    }
}

// Whether `owner` may take an intent lock of the table: no other holder
// has the whole table, and none waits for it unless `owner` holds an
// intent lock already (it would wait for `owner` in turn).
bool intentFree(const TableHolders* holders, const void* owner) {
    if (!holders) return true;
    return (!holders->whole || holders->whole == owner) &&
           (holders->wholeWaiters == 0 || holders->intents.count(owner) > 0);
}

TableHolders* holdersOf(ProcessLocks& locks, const std::string& table) {
    auto it = locks.tables.find(table);
    return it == locks.tables.end() ? nullptr : &it->second;
}

void dropIfEmpty(ProcessLocks& locks, const std::string& table) {
    auto it = locks.tables.find(table);
    if (it != locks.tables.end() && it->second.empty()) locks.tables.erase(it);
}

// One intent lock of `owner` less, the mutex held.
void dropIntent(TableHolders& holders, const void* owner) {
    auto it = holders.intents.find(owner);
    if (it != holders.intents.end() && --it->second == 0) holders.intents.erase(it);
}

// Gives back a lock of the table: `letGo` (called with the mutex held)
// answers false when there is none such to give back. The waits wake.
template <typename LetGo>
void releaseHolding(const std::string& table, LetGo letGo) {
    ProcessLocks& locks = processLocks();
    {
        std::lock_guard<std::mutex> guard(locks.mu);
        TableHolders* holders = holdersOf(locks, table);
        if (!holders || !letGo(*holders)) return;
        dropIfEmpty(locks, table);
    }
    wakeWaiters(locks);
}

}  // namespace

Result<std::shared_ptr<LockFile>> lockFileFor(const std::string& databasePath) {
    std::string path = databasePath + "-lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Error("open " + path + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        return Error("stat " + path + ": " + std::strerror(error));
    }
    LockFiles& files = lockFiles();
    std::lock_guard<std::mutex> guard(files.mu);
    std::weak_ptr<LockFile>& slot = files.open[{info.st_dev, info.st_ino}];
    if (std::shared_ptr<LockFile> shared = slot.lock()) {
        ::close(fd);
        return shared;
    }
    auto made = std::make_shared<LockFile>(fd, std::move(path));
    slot = made;
    return made;
}

Result<LockWait> acquireRecordLock(LockFile& file, const std::string& table, int64_t record, const void* owner,
                                   std::chrono::milliseconds timeout, std::stop_token stop) {
    const auto deadline = Clock::now() + timeout;
    ProcessLocks& locks = processLocks();
    {
        std::unique_lock<std::mutex> guard(locks.mu);
        if (TableHolders* holders = holdersOf(locks, table)) {
            auto held = holders->records.find(record);
            if (held != holders->records.end() && held->second == owner) return LockWait::Taken;
        }
        LockWait wait = waitInProcess(guard, deadline, stop, [&] {
            const TableHolders* holders = holdersOf(locks, table);
            return !holders || (intentFree(holders, owner) && holders->records.count(record) == 0);
        });
        if (wait != LockWait::Taken) return wait;
        TableHolders& holders = locks.tables[table];
        ++holders.intents[owner];
        holders.records.emplace(record, owner);
    }
    auto undo = [&](TableHolders& holders) {
        holders.records.erase(record);
        dropIntent(holders, owner);
        return true;
    };
    const off_t tableAt = tableByte(table);
    Result<LockWait> intent = pollByte(file, tableAt, false, deadline, stop);
    if (!intent.ok() || *intent != LockWait::Taken) {
        releaseHolding(table, undo);
        return intent;
    }
    Result<LockWait> own = pollByte(file, recordByte(table, record), true, deadline, stop);
    if (!own.ok() || *own != LockWait::Taken) {
        file.unlock(tableAt, false);
        releaseHolding(table, undo);
    }
    return own;
}

void releaseRecordLock(LockFile& file, const std::string& table, int64_t record, const void* owner) {
    releaseHolding(table, [&](TableHolders& holders) {
        auto held = holders.records.find(record);
        if (held == holders.records.end() || held->second != owner) return false;
        // The bytes go first, so that another process waiting for them has
        // its chance before the next holder of this process takes them on.
        file.unlock(recordByte(table, record), true);
        file.unlock(tableByte(table), false);
        holders.records.erase(held);
        dropIntent(holders, owner);
        return true;
    });
}

Result<LockWait> acquireIntentLock(LockFile& file, const std::string& table, const void* owner,
                                   std::chrono::milliseconds timeout, std::stop_token stop) {
    const auto deadline = Clock::now() + timeout;
    ProcessLocks& locks = processLocks();
    {
        std::unique_lock<std::mutex> guard(locks.mu);
        LockWait wait =
            waitInProcess(guard, deadline, stop, [&] { return intentFree(holdersOf(locks, table), owner); });
        if (wait != LockWait::Taken) return wait;
        ++locks.tables[table].intents[owner];
    }
    Result<LockWait> intent = pollByte(file, tableByte(table), false, deadline, stop);
    if (!intent.ok() || *intent != LockWait::Taken) {
        releaseHolding(table, [&](TableHolders& holders) {
            dropIntent(holders, owner);
            return true;
        });
    }
    return intent;
}

void releaseIntentLock(LockFile& file, const std::string& table, const void* owner) {
    releaseHolding(table, [&](TableHolders& holders) {
        if (!holders.intents.count(owner)) return false;
        file.unlock(tableByte(table), false);
        dropIntent(holders, owner);
        return true;
    });
}

Result<LockWait> acquireTableLock(LockFile& file, const std::string& table, const void* owner,
                                  std::chrono::milliseconds timeout, std::stop_token stop) {
    const auto deadline = Clock::now() + timeout;
    ProcessLocks& locks = processLocks();
    {
        std::unique_lock<std::mutex> guard(locks.mu);
        if (TableHolders* holders = holdersOf(locks, table); holders && holders->whole == owner) {
            return LockWait::Taken;
        }
        ++locks.tables[table].wholeWaiters;
        LockWait wait = waitInProcess(guard, deadline, stop, [&] {
            const TableHolders* holders = holdersOf(locks, table);
            return !holders->whole && std::all_of(holders->intents.begin(), holders->intents.end(),
                                                  [&](const auto& intent) { return intent.first == owner; });
        });
        TableHolders& holders = locks.tables[table];
        --holders.wholeWaiters;
        if (wait != LockWait::Taken) {
            // The holders that waited behind this wait go on.
            dropIfEmpty(locks, table);
            guard.unlock();
            wakeWaiters(locks);
            return wait;
        }
        holders.whole = owner;
    }
    Result<LockWait> whole = pollByte(file, tableByte(table), true, deadline, stop);
    if (!whole.ok() || *whole != LockWait::Taken) {
        releaseHolding(table, [&](TableHolders& holders) {
            holders.whole = nullptr;
            return true;
        });
    }
    return whole;
}

void releaseTableLock(LockFile& file, const std::string& table, const void* owner) {
    releaseHolding(table, [&](TableHolders& holders) {
        if (holders.whole != owner) return false;
        file.unlock(tableByte(table), true);
        holders.whole = nullptr;
        return true;
    });
}

}  // namespace morlac::db
