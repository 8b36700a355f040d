// Record and table locks of the work areas: in-process holders, and byte locks of the database's lock file.
#include "db/table_locks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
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

namespace {

// The table of waits at the start of the lock file (see table_locks.h):
// words read and written as atomics, by every process that maps it. A slot
// is free while its owner word is 0; its other words change under its
// sequence (odd while they are written).
constexpr int kWaitSlots = 128;
constexpr int kMostHeld = 58;
constexpr uint64_t kExclusive = uint64_t(1) << 63;  // a byte's flag: held or wanted alone
constexpr uint64_t kWaitsMagic = 0x3157534b434f4c4dull;

struct WaitSlot {
    uint64_t sequence;
    uint64_t owner;  // the process's id; 0: free
    uint64_t order;  // when the wait was told: the latest of a cycle gives up
    uint64_t target;  // the byte waited for (kExclusive: alone)
    uint64_t count;   // bytes listed below; more than kMostHeld: not all of them
    uint64_t shared;  // the first of them held against every process; the rest against this one's alone
    uint64_t held[kMostHeld];
};

struct WaitTable {
    uint64_t magic;
    uint64_t order;  // the last order given
    uint64_t reserved[6];
    WaitSlot slots[kWaitSlots];
};
static_assert(sizeof(WaitSlot) == 512 && sizeof(WaitTable) % 512 == 64);

// Each slot's own byte, beyond every table's and record's: a process holds
// it while the slot is its own.
constexpr off_t kSlotBytes = off_t(3) << 61;

uint64_t load(const uint64_t& word, std::memory_order order = std::memory_order_acquire) {
    return std::atomic_ref(const_cast<uint64_t&>(word)).load(order);
}
void store(uint64_t& word, uint64_t value, std::memory_order order = std::memory_order_release) {
    std::atomic_ref(word).store(value, order);
}

}  // namespace

class LockFile {
public:
    LockFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~LockFile() {
        if (waits_) ::munmap(waits_, sizeof(WaitTable));
        ::close(fd_);
    }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // The table of waits, mapped at the first use; nullptr when the file
    // cannot hold it (the waits then only end with their time).
    WaitTable* waits() {
        std::lock_guard<std::mutex> guard(mu_);
        if (!waitsTried_) {
            waitsTried_ = true;
            struct stat info {};
            if (::fstat(fd_, &info) == 0 &&
                (info.st_size >= off_t(sizeof(WaitTable)) || ::ftruncate(fd_, sizeof(WaitTable)) == 0)) {
                void* mapped = ::mmap(nullptr, sizeof(WaitTable), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
                if (mapped != MAP_FAILED) {
                    waits_ = mapped;
                    WaitTable* table = static_cast<WaitTable*>(mapped);
                    if (load(table->magic) != kWaitsMagic) store(table->magic, kWaitsMagic);
                }
            }
        }
        return static_cast<WaitTable*>(waits_);
    }

    // A free slot of the table made this process's (its byte taken); -1
    // when none is.
    int claimSlot() {
        std::lock_guard<std::mutex> guard(mu_);
        for (int i = 0; i < kWaitSlots; ++i) {
            if (slotsOwned_.test(size_t(i)) || setLock(kSlotBytes + i, F_WRLCK) != 0) continue;
            slotsOwned_.set(size_t(i));
            return i;
        }
        return -1;
    }
    void releaseSlot(int slot) {
        std::lock_guard<std::mutex> guard(mu_);
        store(static_cast<WaitTable*>(waits_)->slots[slot].owner, 0);
        (void)setLock(kSlotBytes + slot, F_UNLCK);
        slotsOwned_.reset(size_t(slot));
    }
    // Whether a slot's process still holds it: this one's, or one whose
    // byte another process holds.
    bool slotAlive(int slot) {
        std::lock_guard<std::mutex> guard(mu_);
        if (slotsOwned_.test(size_t(slot))) return true;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kSlotBytes + slot;
        lock.l_len = 1;
        return ::fcntl(fd_, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
    }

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
    void* waits_ = nullptr;  // the WaitTable mapped
    bool waitsTried_ = false;
    std::bitset<kWaitSlots> slotsOwned_;  // the slots this process holds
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

// The byte of a lock a holder has, with kExclusive for one held alone.
uint64_t heldByte(const HeldLock& lock) {
    if (lock.record >= 0) return uint64_t(recordByte(lock.table, lock.record)) | kExclusive;
    return uint64_t(tableByte(lock.table)) | (lock.whole ? kExclusive : 0);
}

uint64_t wantedByte(off_t byte, bool exclusive) { return uint64_t(byte) | (exclusive ? kExclusive : 0); }

// NOTE: a wait told to the other holders in the table of waits (see
// table_locks.h), from the moment it would block to its end, and its search
// for a cycle of waits through itself. Without what its holder holds, or a
// table or a free slot, it tells nothing and finds nothing.
class WaitNotice {
public:
    WaitNotice(LockFile& file, const std::vector<HeldLock>* held) : file_(file) {
        if (!held) return;
        table_ = file.waits();
        for (const HeldLock& lock : *held) bytes_.push_back(heldByte(lock));
    }
    ~WaitNotice() {
        if (slot_ >= 0) file_.releaseSlot(slot_);
    }
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;

    // A lock the wait took on its way to the next, in the process (its
    // byte not taken yet), held from now on against this process's holders.
    void alsoHolds(off_t byte, bool exclusive) {
        if (table_) ownBytes_.push_back(wantedByte(byte, exclusive));
    }
    // Tells that the holder waits for the byte now, and looks at once:
    // whether this wait closes a cycle of waits, and so gives up.
    bool waitFor(off_t byte, bool exclusive) {
        if (!table_) return false;
        target_ = wantedByte(byte, exclusive);
        if (!publish()) return false;
        lastLook_ = Clock::now();
        return closesCycle();
    }
    // Looks again, once kDeadlockCheck has passed since the last look.
    bool deadlocked() {
        if (slot_ < 0 || Clock::now() - lastLook_ < kDeadlockCheck) return false;
        lastLook_ = Clock::now();
        return closesCycle();
    }
    // When the next look is due.
    Clock::time_point nextLook() const {
        return slot_ < 0 ? Clock::time_point::max() : lastLook_ + kDeadlockCheck;
    }

private:
    struct Seen {
        int slot;
        uint64_t process;
        uint64_t order;
        uint64_t target;
        std::vector<uint64_t> held;
        size_t shared;  // the first of `held` held against every process
    };

    bool publish() {
        if (slot_ < 0 && (slot_ = file_.claimSlot()) < 0) {
            table_ = nullptr;  // no room: this wait ends with its time
            return false;
        }
        WaitSlot& slot = table_->slots[slot_];
        const uint64_t order = std::atomic_ref(table_->order).fetch_add(1, std::memory_order_acq_rel) + 1;
        const uint64_t sequence = load(slot.sequence, std::memory_order_relaxed);
        store(slot.sequence, sequence | 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        store(slot.owner, uint64_t(::getpid()), std::memory_order_relaxed);
        store(slot.order, order, std::memory_order_relaxed);
        store(slot.target, target_, std::memory_order_relaxed);
        size_t listed = 0;
        for (const auto* list : {&bytes_, &ownBytes_}) {
            for (uint64_t byte : *list) {
                if (listed < size_t(kMostHeld)) store(slot.held[listed], byte, std::memory_order_relaxed);
                ++listed;
            }
            if (list == &bytes_) store(slot.shared, std::min<size_t>(listed, kMostHeld), std::memory_order_relaxed);
        }
        store(slot.count, std::min<size_t>(listed, kMostHeld + 1), std::memory_order_relaxed);
        store(slot.sequence, (sequence | 1) + 1);
        order_ = order;
        return true;
    }

    // A slot's words as they stand, when they stand still long enough.
    static bool read(const WaitSlot& slot, Seen& seen) {
        for (int tries = 0; tries < 100; ++tries) {
            const uint64_t before = load(slot.sequence);
            if (before & 1) continue;
            seen.process = load(slot.owner, std::memory_order_relaxed);
            seen.order = load(slot.order, std::memory_order_relaxed);
            seen.target = load(slot.target, std::memory_order_relaxed);
            const uint64_t count = std::min<uint64_t>(load(slot.count, std::memory_order_relaxed), kMostHeld);
            seen.shared = std::min<uint64_t>(load(slot.shared, std::memory_order_relaxed), count);
            seen.held.resize(count);
            for (uint64_t i = 0; i < count; ++i) seen.held[i] = load(slot.held[i], std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (load(slot.sequence, std::memory_order_relaxed) == before) return true;
        }
        return false;
    }

    // Whether a waits for b: b holds the byte a wants, against it; or, in
    // one process, a wants an intent lock of a table it has no lock of
    // while b waits for the whole table (a waits behind b's wait).
    static bool waitsFor(const Seen& a, const Seen& b) {
        if (&a == &b) return false;
        const uint64_t byte = a.target & ~kExclusive;
        for (size_t i = 0; i < b.held.size(); ++i) {
            const uint64_t held = b.held[i];
            if ((i < b.shared || a.process == b.process) && (held & ~kExclusive) == byte &&
                ((a.target | held) & kExclusive))
                return true;
        }
        if (a.process != b.process || (a.target & kExclusive) || b.target != (byte | kExclusive)) return false;
        return std::none_of(a.held.begin(), a.held.end(), [&](uint64_t held) { return (held & ~kExclusive) == byte; });
    }

    // The waits that wait, through others, for this one and that this one
    // waits for; this wait gives up when it is the latest of them.
    bool closesCycle() {
        std::vector<Seen> waits;
        size_t self = SIZE_MAX;
        for (int i = 0; i < kWaitSlots; ++i) {
            const WaitSlot& slot = table_->slots[i];
            if (load(slot.owner, std::memory_order_relaxed) == 0) continue;
            Seen seen{i, 0, 0, 0, {}, 0};
            if (!read(slot, seen) || seen.process == 0 || seen.order == 0) continue;
            if (i == slot_) {
                self = waits.size();
            } else if (!file_.slotAlive(i)) {
                continue;  // its process is gone
            }
            waits.push_back(std::move(seen));
        }
        if (self == SIZE_MAX) return false;
        const size_t n = waits.size();
        auto reach = [&](bool forward) {
            std::vector<char> seen(n, 0);
            std::vector<size_t> next{self};
            while (!next.empty()) {
                const size_t at = next.back();
                next.pop_back();
                for (size_t other = 0; other < n; ++other) {
                    if (seen[other] || !(forward ? waitsFor(waits[at], waits[other]) : waitsFor(waits[other], waits[at])))
                        continue;
                    seen[other] = 1;
                    next.push_back(other);
                }
            }
            return seen;
        };
        const std::vector<char> ahead = reach(true), behind = reach(false);
        if (!ahead[self]) return false;
        uint64_t latest = 0;
        for (size_t i = 0; i < n; ++i) {
            if (ahead[i] && behind[i]) latest = std::max(latest, waits[i].order);
        }
        return latest == waits[self].order;
    }

    LockFile& file_;
    WaitTable* table_ = nullptr;
    std::vector<uint64_t> bytes_;     // the holder's locks
    std::vector<uint64_t> ownBytes_;  // taken by the wait in the process
    uint64_t target_ = 0;
    uint64_t order_ = 0;
    int slot_ = -1;
    Clock::time_point lastLook_{};
};

// Waits, the process's mutex held by `guard`, until `free` holds, the
// deadline passes, `stop` is asked or the wait (for `byte`, told through
// `notice`) closes a cycle of waits.
template <typename Free>
LockWait waitInProcess(std::unique_lock<std::mutex>& guard, Clock::time_point deadline, std::stop_token& stop,
                       WaitNotice& notice, off_t byte, bool exclusive, Free free) {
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
    if (free()) return LockWait::Taken;
    if (notice.waitFor(byte, exclusive)) return LockWait::Deadlock;
    // The wait ends with the time, with a holder's release, with a stop of
    // the waiting VM, or with a cycle it closes.
    while (true) {
        if (locks.released.wait_until(guard, stop, std::min(deadline, notice.nextLook()), free)) return LockWait::Taken;
        if (stop.stop_requested()) return LockWait::Stopped;
        if (Clock::now() >= deadline) return LockWait::TimedOut;
        if (notice.deadlocked()) return LockWait::Deadlock;
    }
}

// Another process holds the byte: polls, with a short and slightly random
// pause, until it lets go, the wait is over, the VM is stopped or the wait
// closes a cycle of waits.
Result<LockWait> pollByte(LockFile& file, off_t byte, bool exclusive, Clock::time_point deadline,
                          std::stop_token& stop, WaitNotice& notice) {
    thread_local std::minstd_rand jitter(std::random_device{}());
    auto pause = std::chrono::microseconds(200);
    for (bool told = false;; told = true) {
        if (MORLAC_TRY(file.tryLock(byte, exclusive))) return LockWait::Taken;
        if (!told ? notice.waitFor(byte, exclusive) : notice.deadlocked()) return LockWait::Deadlock;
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
                                   std::chrono::milliseconds timeout, std::stop_token stop,
                                   const std::vector<HeldLock>* held) {
    const auto deadline = Clock::now() + timeout;
    ProcessLocks& locks = processLocks();
    WaitNotice notice(file, held);
    const off_t tableAt = tableByte(table);
    const off_t recordAt = recordByte(table, record);
    {
        std::unique_lock<std::mutex> guard(locks.mu);
        if (TableHolders* holders = holdersOf(locks, table)) {
            auto mine = holders->records.find(record);
            if (mine != holders->records.end() && mine->second == owner) return LockWait::Taken;
        }
        LockWait wait = waitInProcess(guard, deadline, stop, notice, recordAt, true, [&] {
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
    // Held in the process now, waited for by its other holders.
    notice.alsoHolds(recordAt, true);
    notice.alsoHolds(tableAt, false);
    Result<LockWait> intent = pollByte(file, tableAt, false, deadline, stop, notice);
    if (!intent.ok() || *intent != LockWait::Taken) {
        releaseHolding(table, undo);
        return intent;
    }
    Result<LockWait> own = pollByte(file, recordAt, true, deadline, stop, notice);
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
                                   std::chrono::milliseconds timeout, std::stop_token stop,
                                   const std::vector<HeldLock>* held) {
    const auto deadline = Clock::now() + timeout;
    ProcessLocks& locks = processLocks();
    WaitNotice notice(file, held);
    const off_t tableAt = tableByte(table);
    {
        std::unique_lock<std::mutex> guard(locks.mu);
        LockWait wait = waitInProcess(guard, deadline, stop, notice, tableAt, false,
                                      [&] { return intentFree(holdersOf(locks, table), owner); });
        if (wait != LockWait::Taken) return wait;
        ++locks.tables[table].intents[owner];
    }
    notice.alsoHolds(tableAt, false);
    Result<LockWait> intent = pollByte(file, tableAt, false, deadline, stop, notice);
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
                                  std::chrono::milliseconds timeout, std::stop_token stop,
                                  const std::vector<HeldLock>* held) {
    const auto deadline = Clock::now() + timeout;
    ProcessLocks& locks = processLocks();
    WaitNotice notice(file, held);
    const off_t tableAt = tableByte(table);
    {
        std::unique_lock<std::mutex> guard(locks.mu);
        if (TableHolders* holders = holdersOf(locks, table); holders && holders->whole == owner) {
            return LockWait::Taken;
        }
        ++locks.tables[table].wholeWaiters;
        LockWait wait = waitInProcess(guard, deadline, stop, notice, tableAt, true, [&] {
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
    Result<LockWait> whole = pollByte(file, tableAt, true, deadline, stop, notice);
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
