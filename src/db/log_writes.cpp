// The file layer that gathers each commit's writes to the write-ahead log (log_writes.h).
#include "db/log_writes.h"

#include <sqlite3.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace morlac::db {

namespace {

// The size of a frame's header in the log; its bytes 4 to 7 hold the
// database's size in pages after the commit in a commit's last frame, and
// zero in every other.
constexpr int kFrameHeader = 24;
// The least page a database may have: shorter writes (the frames' headers,
// the log's own) come from buffers SQLite reuses at once.
constexpr int kLeastPage = 512;
// The most copied at once (the system's layer writes less than 128 KB
// in one call), and the most pieces written with one call.
constexpr int kMostGathered = 64 << 10;
constexpr int kMostPieces = 64;

// The SQLite versions the assumptions of log_writes.h were tested on.
constexpr int kTestedVersions[] = {MORLAC_SQLITE_TESTED_VERSIONS};

constexpr bool tested(int version) {
    for (int each : kTestedVersions) {
        if (each == version) return true;
    }
    return false;
}

// Whether pages are written without a copy (assumptions 2 and 4): the
// SQLite built with and the one running are both tested ones; set once, as
// the layer is registered.
bool uncopied = false;

// Set when a commit begins (commitBegins), until the commit's last frame
// has its page or anything else is done with a file: while it is set, the
// log's writes are the commit's frames, made in one go by SQLite from pages
// that stay as they are until it returns (assumption 2). A page written
// while it is not (one a large transaction lets out of its cache, changed
// again later) is copied.
thread_local bool committing = false;

// A file opened through the layer: the system's file follows it in the
// same allocation.
struct alignas(8) File {
    sqlite3_file base;   // its methods: the layer's
    sqlite3_file* real;  // the system's
    File* partner;       // a database's log, a log's database (its connection's own)
    bool log;            // a write-ahead log, whose writes are gathered
    bool commitFrame;    // the last write was the header of a commit's frame
    int descriptor;      // a log's, when known: gathered pieces are written with one call
    iovec* pieces;       // kMostPieces, followed by kMostGathered bytes, once the log is written
    int count;           // the pieces gathered
    int copied;          // the bytes of them copied after the pieces
    int size;            // the writes gathered, from `at` on
    sqlite3_int64 at;
    char* copies() const { return reinterpret_cast<char*>(pieces + kMostPieces); }
};

// The database files open, by the name SQLite opened each with: the
// connection's own text, of which it gives the name of the log (opened
// later) a part.
std::mutex openedMutex;
std::unordered_map<const char*, File*>& openedDatabases() {
    static auto* opened = new std::unordered_map<const char*, File*>;
    return *opened;
}

sqlite3_vfs* systemFiles = nullptr;
sqlite3_vfs layerFiles;
// The layer's methods, of each version the system's files may have (the
// first without shared memory, the second without mapped reads).
sqlite3_io_methods layerMethods[3];

// The system's layer opens its files through `open`, which it lets be
// replaced: the replacement tells the layer the descriptor of the log it is
// opening (openingLog; assumption 4).
using OpenCall = int (*)(const char*, int, int);
OpenCall systemOpen = nullptr;
thread_local const char* openingLog = nullptr;
thread_local int openedLog = -1;

int openFile(const char* path, int flags, int mode) {
    const int descriptor = systemOpen(path, flags, mode);
    if (descriptor >= 0 && openingLog && std::strcmp(path, openingLog) == 0) openedLog = descriptor;
    return descriptor;
}

int commitBegins(void*) {
    committing = true;
    return 0;
}

const sqlite3_io_methods& realOf(sqlite3_file* file) { return *reinterpret_cast<File*>(file)->real->pMethods; }
sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

// Writes pieces at an offset, as the system's layer writes a buffer.
int writePieces(int descriptor, iovec* piece, int count, sqlite3_int64 at) {
    while (count > 0) {
        const ssize_t wrote = ::pwritev(descriptor, piece, count, off_t(at));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return errno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
        if (wrote == 0) return SQLITE_FULL;
        at += wrote;
        for (size_t left = size_t(wrote); left > 0;) {
            const size_t part = std::min(left, piece->iov_len);
            piece->iov_base = static_cast<char*>(piece->iov_base) + part;
            piece->iov_len -= part;
            left -= part;
            if (piece->iov_len == 0) ++piece, --count;
        }
    }
    return SQLITE_OK;
}

// Writes what was gathered.
int writeGathered(sqlite3_file* file) {
    File* f = reinterpret_cast<File*>(file);
    if (f->size == 0) return SQLITE_OK;
    const int size = std::exchange(f->size, 0);
    const int count = std::exchange(f->count, 0);
    f->copied = 0;
    if (f->descriptor < 0) return realOf(file).xWrite(f->real, f->copies(), size, f->at);
    return writePieces(f->descriptor, f->pieces, count, f->at);
}

int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    File* f = reinterpret_cast<File*>(file);
    if (!f->log) return realOf(file).xWrite(f->real, data, amount, offset);
    // The page after a commit's last header ends the commit's writes
    // (assumption 1).
    const bool endsCommit = f->commitFrame;
    const auto* bytes = static_cast<const unsigned char*>(data);
    f->commitFrame = amount == kFrameHeader && (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
    // A commit's page is written from where SQLite keeps it; the rest is
    // copied.
    const int copy = committing && f->descriptor >= 0 && amount >= kLeastPage ? 0 : amount;
    if (endsCommit) committing = false;
    // Only writes that follow one another are gathered: the file receives
    // every write in the order made.
    if (f->size > 0 && (offset != f->at + f->size || f->count == kMostPieces || copy > kMostGathered - f->copied)) {
        if (int rc = writeGathered(file); rc != SQLITE_OK) return rc;
    }
    if (copy > kMostGathered || (!f->pieces && !(f->pieces = static_cast<iovec*>(sqlite3_malloc(
                                                     kMostPieces * int(sizeof(iovec)) + kMostGathered))))) {
        return realOf(file).xWrite(f->real, data, amount, offset);
    }
    if (f->size == 0) f->at = offset;
    void* from = const_cast<void*>(data);
    if (copy > 0) {
        from = std::memcpy(f->copies() + f->copied, data, size_t(copy));
        f->copied += copy;
    }
    f->pieces[f->count++] = iovec{from, size_t(amount)};
    f->size += amount;
    return endsCommit ? writeGathered(file) : SQLITE_OK;
}

// Every other use of a file comes after the log's writes gathered, and
// ends what commitBegins started.
template <typename Use>
int after(sqlite3_file* file, Use use) {
    committing = false;
    if (reinterpret_cast<File*>(file)->log) {
        if (int rc = writeGathered(file); rc != SQLITE_OK) return rc;
    }
    return use(real(file), realOf(file));
}

int close(sqlite3_file* file) {
    committing = false;
    File* f = reinterpret_cast<File*>(file);
    int written = f->log ? writeGathered(file) : SQLITE_OK;
    {
        std::lock_guard guard(openedMutex);
        if (f->partner) f->partner->partner = nullptr;
        auto& opened = openedDatabases();
        std::erase_if(opened, [f](const auto& entry) { return entry.second == f; });
    }
    int rc = realOf(file).xClose(f->real);
    sqlite3_free(f->pieces);
    f->pieces = nullptr;
    return written != SQLITE_OK ? written : rc;
}

int read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    return after(file, [&](sqlite3_file* r, const sqlite3_io_methods& m) { return m.xRead(r, data, amount, offset); });
}

int truncate(sqlite3_file* file, sqlite3_int64 size) {
    return after(file, [&](sqlite3_file* r, const sqlite3_io_methods& m) { return m.xTruncate(r, size); });
}

int sync(sqlite3_file* file, int flags) {
    return after(file, [&](sqlite3_file* r, const sqlite3_io_methods& m) { return m.xSync(r, flags); });
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    return after(file, [&](sqlite3_file* r, const sqlite3_io_methods& m) { return m.xFileSize(r, size); });
}

int lock(sqlite3_file* file, int level) { return realOf(file).xLock(real(file), level); }
int unlock(sqlite3_file* file, int level) { return realOf(file).xUnlock(real(file), level); }
int checkReservedLock(sqlite3_file* file, int* out) { return realOf(file).xCheckReservedLock(real(file), out); }

int fileControl(sqlite3_file* file, int op, void* arg) {
    return after(file, [&](sqlite3_file* r, const sqlite3_io_methods& m) { return m.xFileControl(r, op, arg); });
}

int sectorSize(sqlite3_file* file) { return realOf(file).xSectorSize(real(file)); }
int deviceCharacteristics(sqlite3_file* file) { return realOf(file).xDeviceCharacteristics(real(file)); }

int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return realOf(file).xShmMap(real(file), region, size, extend, out);
}
int shmLock(sqlite3_file* file, int offset, int n, int flags) {
    committing = false;
    // NOTE: frames a transaction wrote without a commit (pages it let out of
    // its cache) may still be gathered when it rolls back; they go to the
    // file before its write lock does, or they would land over the frames
    // the next writer puts there.
    File* log = reinterpret_cast<File*>(file)->partner;
    const int written = (flags & SQLITE_SHM_UNLOCK) && log ? writeGathered(&log->base) : SQLITE_OK;
    const int rc = realOf(file).xShmLock(real(file), offset, n, flags);
    return written != SQLITE_OK ? written : rc;
}
void shmBarrier(sqlite3_file* file) {
    // NOTE: SQLite makes a commit known with the barrier between the two
    // copies of the WAL index's header (assumption 5): whatever of its
    // frames is still gathered goes to the file first. The commit's last
    // frame has written it all already (assumption 1), so this writes
    // nothing unless SQLite came to write its frames otherwise; the barrier
    // cannot report a failure, which the write of the last frame can.
    if (File* log = reinterpret_cast<File*>(file)->partner) (void)writeGathered(&log->base);
    realOf(file).xShmBarrier(real(file));
}
int shmUnmap(sqlite3_file* file, int remove) { return realOf(file).xShmUnmap(real(file), remove); }

int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return after(file, [&](sqlite3_file* r, const sqlite3_io_methods& m) { return m.xFetch(r, offset, amount, out); });
}
int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return realOf(file).xUnfetch(real(file), offset, page);
}

int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    File* f = reinterpret_cast<File*>(file);
    std::memset(f, 0, sizeof(File));
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->descriptor = -1;
    openingLog = (flags & SQLITE_OPEN_WAL) ? name : nullptr;
    openedLog = -1;
    int rc = systemFiles->xOpen(systemFiles, name, f->real, flags, outFlags);
    openingLog = nullptr;
    if (rc == SQLITE_OK && name) {
        std::lock_guard guard(openedMutex);
        auto& opened = openedDatabases();
        if (flags & SQLITE_OPEN_MAIN_DB) {
            opened[name] = f;
        } else if (flags & SQLITE_OPEN_WAL) {
            // A log is gathered only when its database's lock tells when
            // its writer lets go: the database found by the pointer its
            // name was opened with (assumption 3).
            auto database = opened.find(sqlite3_filename_database(name));
            if (database != opened.end() && !database->second->partner) {
                f->log = true;
                f->descriptor = openedLog;
                f->partner = database->second;
                database->second->partner = f;
            }
        }
    }
    // The layer's methods while the system's file has some (even after a
    // failure: SQLite then closes it), of the same version.
    const sqlite3_io_methods* methods = f->real->pMethods;
    f->base.pMethods = methods ? &layerMethods[std::clamp(methods->iVersion, 1, 3) - 1] : nullptr;
    return rc;
}

}  // namespace

const char* gatheringLogFiles() {
    static const char* name = [] () -> const char* {
        systemFiles = sqlite3_vfs_find(nullptr);
        if (!systemFiles) return nullptr;
        layerFiles = *systemFiles;
        layerFiles.pNext = nullptr;
        layerFiles.zName = "morlac-gathered-log";
        layerFiles.szOsFile = int(sizeof(File)) + systemFiles->szOsFile;
        layerFiles.xOpen = open;
        // The SQLite built with, and the one running.
        uncopied = tested(SQLITE_VERSION_NUMBER) && tested(sqlite3_libversion_number());
        if (uncopied && systemFiles->iVersion >= 3 && systemFiles->xGetSystemCall && systemFiles->xSetSystemCall) {
            systemOpen = reinterpret_cast<OpenCall>(systemFiles->xGetSystemCall(systemFiles, "open"));
            if (systemOpen && systemFiles->xSetSystemCall(systemFiles, "open",
                                                          reinterpret_cast<sqlite3_syscall_ptr>(openFile)) != SQLITE_OK)
                systemOpen = nullptr;
        }
        for (int version = 1; version <= 3; ++version) {
            layerMethods[version - 1] = sqlite3_io_methods{
                version,    close,     read,      write,      truncate,         sync,     fileSize,
                lock,       unlock,    checkReservedLock,     fileControl,      sectorSize,
                deviceCharacteristics, version >= 2 ? shmMap : nullptr,         version >= 2 ? shmLock : nullptr,
                version >= 2 ? shmBarrier : nullptr,          version >= 2 ? shmUnmap : nullptr,
                version >= 3 ? fetch : nullptr,               version >= 3 ? unfetch : nullptr};
        }
        if (sqlite3_vfs_register(&layerFiles, 0) != SQLITE_OK) return nullptr;
        return layerFiles.zName;
    }();
    return name;
}

void gatherCommits(sqlite3* db) {
    if (gatheringLogFiles() && uncopied) sqlite3_commit_hook(db, commitBegins, nullptr);
}

bool logPagesUncopied() { return gatheringLogFiles() && uncopied && systemOpen; }

}  // namespace morlac::db
