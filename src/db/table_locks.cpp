// Table locks of the work areas: in-process holders by table name, and byte locks of the database's lock file.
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

class LockFile {
public:
    LockFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~LockFile() { ::close(fd_); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Takes the byte for this process; false while another process holds it.
    Result<bool> tryLock(off_t byte) {
        std::lock_guard<std::mutex> guard(mu_);
        auto it = held_.find(byte);
        if (it != held_.end()) {
            // NOTE: two table names of one byte share it within the process;
            // the in-process step still keeps their holders apart.
            ++it->second;
            return true;
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = byte;
        lock.l_len = 1;
        if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) {
            held_.emplace(byte, 1);
            return true;
        }
        int error = errno;
        if (error == EAGAIN || error == EACCES || error == EINTR) return false;
        return Error("lock " + path_ + ": " + std::strerror(error));
    }

    void unlock(off_t byte) {
        std::lock_guard<std::mutex> guard(mu_);
        auto it = held_.find(byte);
        if (it == held_.end() || --it->second > 0) return;
        held_.erase(it);
        struct flock lock {};
        lock.l_type = F_UNLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = byte;
        lock.l_len = 1;
        (void)::fcntl(fd_, F_OFD_SETLK, &lock);
    }

private:
    const int fd_;
    const std::string path_;
    std::mutex mu_;
    std::unordered_map<off_t, int> held_;  // byte -> holders in this process
};

namespace {

// The in-process step: one holder per upper-cased table name. An entry exists
// only while an engine holds it, so nothing is left behind by engines that end.
struct ProcessLocks {
    std::mutex mu;
    std::condition_variable_any released;
    std::unordered_map<std::string, const void*> holders;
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

// The byte of a table in the lock file: a hash of the name (FNV-1a), kept
// below 2^62 and above 0.
off_t byteOf(const std::string& table) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : table) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return off_t(hash % ((uint64_t{1} << 62) - 1) + 1);
}

void releaseInProcess(const std::string& table, const void* owner) {
    ProcessLocks& locks = processLocks();
    {
        std::lock_guard<std::mutex> guard(locks.mu);
        auto it = locks.holders.find(table);
        if (it == locks.holders.end() || it->second != owner) return;
        locks.holders.erase(it);
        locks.releases.fetch_add(1, std::memory_order_release);
    }
    locks.released.notify_all();
}

bool holdsInProcess(const std::string& table, const void* owner) {
    ProcessLocks& locks = processLocks();
    std::lock_guard<std::mutex> guard(locks.mu);
    auto it = locks.holders.find(table);
    return it != locks.holders.end() && it->second == owner;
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

Result<LockWait> acquireTableLock(LockFile& file, const std::string& table, const void* owner,
                                  std::chrono::milliseconds timeout, std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    ProcessLocks& locks = processLocks();
    {
        std::unique_lock<std::mutex> guard(locks.mu);
        auto free = [&] { return locks.holders.find(table) == locks.holders.end(); };
        // OPTIMIZATION: a holder of this process mostly lets go within
        // microseconds (a record written back): watched for a while, the
        // lock passes without putting this thread to sleep and waking it.
        if (!free() && timeout.count() > 0) {
            const uint64_t seen = locks.releases.load(std::memory_order_acquire);
            guard.unlock();
            (void)support::spinFor(kReleaseWatch, [&] { return locks.releases.load(std::memory_order_acquire) != seen; });
            guard.lock();
        }
        // The wait ends with the time, with a holder's release, or with a
        // stop of the waiting VM.
        if (!locks.released.wait_until(guard, stop, deadline, free)) {
            return stop.stop_requested() ? LockWait::Stopped : LockWait::TimedOut;
        }
        locks.holders.emplace(table, owner);
    }
    // Another process holds the byte: poll, with a short and slightly random
    // pause, until it lets go, the wait is over or the VM is stopped.
    const off_t byte = byteOf(table);
    thread_local std::minstd_rand jitter(std::random_device{}());
    auto pause = std::chrono::microseconds(200);
    while (true) {
        Result<bool> taken = file.tryLock(byte);
        if (!taken.ok()) {
            releaseInProcess(table, owner);
            return taken.error();
        }
        if (*taken) return LockWait::Taken;
        auto now = Clock::now();
        if (now >= deadline || stop.stop_requested()) {
            releaseInProcess(table, owner);
            return stop.stop_requested() ? LockWait::Stopped : LockWait::TimedOut;
        }
        auto sleep = pause + std::chrono::microseconds(jitter() % uint64_t(pause.count() + 1));
        std::this_thread::sleep_for(std::min<Clock::duration>(sleep, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(4000));
    }
}

void releaseTableLock(LockFile& file, const std::string& table, const void* owner) {
    if (!holdsInProcess(table, owner)) return;
    // The byte goes first, so that another process waiting for it has its
    // chance before the next holder of this process takes it on.
    file.unlock(byteOf(table));
    releaseInProcess(table, owner);
}

}  // namespace morlac::db
