// What the engine takes from how SQLite works beyond its interface, one
// test each (the numbered list of db/log_writes.h, and the WAL index's
// header that the engine reads for commit stamps and the log's progress):
// a commit is watched through a file layer of the test's own over the
// system's, which records every write to the log, the barriers and locks of
// the database's shared memory, and the commit hook. Each test fails if
// SQLite comes to work otherwise; the layer then has to be looked at again
// before the new version joins MORLAC_SQLITE_TESTED_VERSIONS.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/log_writes.h"
#include "temp_dir.h"

namespace morlac::db {
namespace {

// FNV-1a of some bytes.
uint64_t hashBytes(const void* data, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= static_cast<const unsigned char*>(data)[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// What the recording layer saw, in order.
struct Event {
    enum Kind { kLogWrite, kBarrier, kShmLock, kCommitHook } kind;
    int64_t offset = 0;
    int amount = 0;
    std::array<unsigned char, 24> head{};  // a write's first bytes
    const void* data = nullptr;
    uint64_t hash = 0;
    int lockFlags = 0;
    uint32_t published = 0;  // at a barrier: the change counter of the WAL index's first header copy
};

struct Recording {
    std::vector<Event> events;
    const char* databaseName = nullptr;  // the pointer the database's file was opened with
    const char* logDatabase = nullptr;   // sqlite3_filename_database of the log's name
    std::string logName;
    bool unchangedAtLastFrame = true;    // every page of the commit as written, at its last frame
};

Recording* recording = nullptr;
sqlite3_vfs* systemFiles = nullptr;

struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool log;
    sqlite3_io_methods methods;
};

sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    File* f = reinterpret_cast<File*>(file);
    if (f->log && recording) {
        Event event{Event::kLogWrite};
        event.offset = offset;
        event.amount = amount;
        std::memcpy(event.head.data(), data, size_t(std::min(amount, 24)));
        event.data = data;
        event.hash = hashBytes(data, size_t(amount));
        // The page of a commit's last frame: the pages of its frames written
        // before must still be as they were written.
        const auto& events = recording->events;
        if (amount >= 512 && !events.empty() && events.back().kind == Event::kLogWrite &&
            events.back().amount == 24 && (events.back().head[4] | events.back().head[5] | events.back().head[6] |
                                           events.back().head[7]) != 0) {
            for (auto it = events.rbegin(); it != events.rend() && it->kind != Event::kCommitHook; ++it) {
                if (it->kind == Event::kLogWrite && it->amount >= 512 &&
                    hashBytes(it->data, size_t(it->amount)) != it->hash)
                    recording->unchangedAtLastFrame = false;
            }
        }
        recording->events.push_back(event);
    }
    return f->real->pMethods->xWrite(f->real, data, amount, offset);
}

void barrier(sqlite3_file* file) {
    if (recording) {
        Event event{Event::kBarrier};
        void volatile* page = nullptr;
        if (realOf(file)->pMethods->xShmMap(realOf(file), 0, 32768, 0, &page) == SQLITE_OK && page)
            event.published = static_cast<volatile uint32_t*>(page)[2];
        recording->events.push_back(event);
    }
    realOf(file)->pMethods->xShmBarrier(realOf(file));
}

int shmLock(sqlite3_file* file, int offset, int n, int flags) {
    if (recording) {
        Event event{Event::kShmLock};
        event.offset = offset;
        event.amount = n;
        event.lockFlags = flags;
        recording->events.push_back(event);
    }
    return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}

#define MORLAC_PASS(name, ...) \
    [](sqlite3_file* f, auto... a) { return realOf(f)->pMethods->name(realOf(f), a...); }

int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    File* f = reinterpret_cast<File*>(file);
    std::memset(f, 0, sizeof(File));
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->log = (flags & SQLITE_OPEN_WAL) != 0;
    int rc = systemFiles->xOpen(systemFiles, name, f->real, flags, outFlags);
    if (recording && name && (flags & SQLITE_OPEN_MAIN_DB)) recording->databaseName = name;
    if (recording && name && f->log) {
        recording->logDatabase = sqlite3_filename_database(name);
        recording->logName = name;
    }
    if (!f->real->pMethods) return rc;
    // The system's methods, but for the ones recorded.
    f->methods = *f->real->pMethods;
    f->methods.xClose = [](sqlite3_file* g) { return realOf(g)->pMethods->xClose(realOf(g)); };
    f->methods.xRead = MORLAC_PASS(xRead);
    f->methods.xWrite = write;
    f->methods.xTruncate = MORLAC_PASS(xTruncate);
    f->methods.xSync = MORLAC_PASS(xSync);
    f->methods.xFileSize = MORLAC_PASS(xFileSize);
    f->methods.xLock = MORLAC_PASS(xLock);
    f->methods.xUnlock = MORLAC_PASS(xUnlock);
    f->methods.xCheckReservedLock = MORLAC_PASS(xCheckReservedLock);
    f->methods.xFileControl = MORLAC_PASS(xFileControl);
    f->methods.xSectorSize = [](sqlite3_file* g) { return realOf(g)->pMethods->xSectorSize(realOf(g)); };
    f->methods.xDeviceCharacteristics = [](sqlite3_file* g) {
        return realOf(g)->pMethods->xDeviceCharacteristics(realOf(g));
    };
    if (f->methods.iVersion >= 2) {
        f->methods.xShmMap = MORLAC_PASS(xShmMap);
        f->methods.xShmLock = shmLock;
        f->methods.xShmBarrier = barrier;
        f->methods.xShmUnmap = MORLAC_PASS(xShmUnmap);
    }
    if (f->methods.iVersion >= 3) {
        f->methods.xFetch = MORLAC_PASS(xFetch);
        f->methods.xUnfetch = MORLAC_PASS(xUnfetch);
    }
    f->base.pMethods = &f->methods;
    return rc;
}

#undef MORLAC_PASS

const char* recordingFiles() {
    static sqlite3_vfs layer;
    static const char* name = [] {
        systemFiles = sqlite3_vfs_find("unix");
        layer = *systemFiles;
        layer.pNext = nullptr;
        layer.zName = "morlac-test-recording";
        layer.szOsFile = int(sizeof(File)) + systemFiles->szOsFile;
        layer.xOpen = open;
        return sqlite3_vfs_register(&layer, 0) == SQLITE_OK ? layer.zName : nullptr;
    }();
    return name;
}

int commitHook(void*) {
    if (recording) recording->events.push_back(Event{Event::kCommitHook});
    return 0;
}

class SqliteAssumptions : public morlac::testing::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(recordingFiles());
        recording = &seen_;
        ASSERT_EQ(sqlite3_open_v2(path("t.db").c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  recordingFiles()),
                  SQLITE_OK);
        sqlite3_commit_hook(db_, commitHook, nullptr);
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0; "
             "CREATE TABLE T (A INTEGER, B BLOB); "
             "WITH RECURSIVE I(K) AS (SELECT 1 UNION ALL SELECT K + 1 FROM I WHERE K < 100) "
             "INSERT INTO T SELECT K, zeroblob(1000) FROM I");
    }
    void TearDown() override {
        recording = nullptr;
        sqlite3_close_v2(db_);
        TempDirTest::TearDown();
    }
    void exec(const std::string& sql) {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << message;
    }
    // A commit of a few pages, its events recorded alone.
    void commitSomePages() {
        seen_.events.clear();
        seen_.unchangedAtLastFrame = true;
        exec("UPDATE T SET B = randomblob(1000) WHERE A % 9 = 0");
    }
    // The commit's writes to the log, from its hook on.
    std::vector<Event> commitWrites() const {
        std::vector<Event> writes;
        bool hooked = false;
        for (const Event& e : seen_.events) {
            hooked = hooked || e.kind == Event::kCommitHook;
            if (hooked && e.kind == Event::kLogWrite) writes.push_back(e);
        }
        return writes;
    }
    // The WAL index's first page, as the connection maps it.
    volatile uint32_t* walIndex() {
        sqlite3_file* file = nullptr;
        EXPECT_EQ(sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file), SQLITE_OK);
        void volatile* page = nullptr;
        EXPECT_EQ(file->pMethods->xShmMap(file, 0, 32768, 0, &page), SQLITE_OK);
        return static_cast<volatile uint32_t*>(page);
    }

    Recording seen_;
    sqlite3* db_ = nullptr;
};

// The SQLite the tests run with is one of those the layer writes pages
// without copying for (the list the build checks): a new version makes the
// tests below worth a look first.
TEST_F(SqliteAssumptions, TheRunningSqliteIsATestedOne) {
    EXPECT_TRUE(logPagesUncopied()) << "SQLite " << sqlite3_libversion() << " is not among "
                                    << "MORLAC_SQLITE_TESTED_VERSIONS: the log layer copies every page";
}

// 1. Two writes a frame (its 24-byte header, then its page) one after the
// other; the database's size in the header of the commit's last frame only.
TEST_F(SqliteAssumptions, FramesAreAHeaderAndAPageWithTheSizeInTheLastHeaderOnly) {
    commitSomePages();
    std::vector<Event> writes = commitWrites();
    ASSERT_GE(writes.size(), 4u) << "a commit of several pages";
    ASSERT_EQ(writes.size() % 2, 0u);
    int64_t at = writes[0].offset;
    for (size_t i = 0; i < writes.size(); i += 2) {
        const Event& header = writes[i];
        const Event& page = writes[i + 1];
        EXPECT_EQ(header.amount, 24);
        EXPECT_GE(page.amount, 512);
        EXPECT_EQ(header.offset, at);
        EXPECT_EQ(page.offset, at + 24);
        at = page.offset + page.amount;
        const bool sized = (header.head[4] | header.head[5] | header.head[6] | header.head[7]) != 0;
        EXPECT_EQ(sized, i + 2 == writes.size()) << "frame " << i / 2;
    }
}

// 2. The commit hook runs before the commit's first frame is written, and
// the pages written stay as they were until the last frame is.
TEST_F(SqliteAssumptions, TheHookComesFirstAndThePagesStayUntilTheLastFrame) {
    commitSomePages();
    size_t hook = seen_.events.size(), first = seen_.events.size();
    for (size_t i = 0; i < seen_.events.size(); ++i) {
        if (seen_.events[i].kind == Event::kCommitHook && hook == seen_.events.size()) hook = i;
        if (seen_.events[i].kind == Event::kLogWrite && first == seen_.events.size()) first = i;
    }
    EXPECT_LT(hook, first);
    EXPECT_FALSE(commitWrites().empty());
    EXPECT_TRUE(seen_.unchangedAtLastFrame);
}

// 3. The log's name leads back to the very name its database was opened with.
TEST_F(SqliteAssumptions, TheLogsNameLeadsToItsDatabasesName) {
    ASSERT_NE(seen_.databaseName, nullptr);
    EXPECT_EQ(seen_.logDatabase, seen_.databaseName);
    EXPECT_EQ(seen_.logName, std::string(seen_.databaseName) + "-wal");
}

// 4. The system's layer opens the log through its replaceable "open", with
// the name it was given.
TEST_F(SqliteAssumptions, TheLogIsOpenedThroughTheReplaceableOpen) {
    using OpenCall = int (*)(const char*, int, int);
    sqlite3_vfs* system = sqlite3_vfs_find("unix");
    ASSERT_TRUE(system && system->iVersion >= 3 && system->xGetSystemCall && system->xSetSystemCall);
    static OpenCall previous = nullptr;
    static std::vector<std::string> opened;
    previous = reinterpret_cast<OpenCall>(system->xGetSystemCall(system, "open"));
    ASSERT_NE(previous, nullptr);
    opened.clear();
    OpenCall watch = [](const char* path, int flags, int mode) {
        opened.emplace_back(path);
        return previous(path, flags, mode);
    };
    ASSERT_EQ(system->xSetSystemCall(system, "open", reinterpret_cast<sqlite3_syscall_ptr>(watch)), SQLITE_OK);
    sqlite3* other = nullptr;
    const std::string name = path("other.db");
    const int rc = sqlite3_open_v2(name.c_str(), &other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, recordingFiles());
    char* message = nullptr;
    if (rc == SQLITE_OK) sqlite3_exec(other, "PRAGMA journal_mode=WAL; CREATE TABLE X (A)", nullptr, nullptr, &message);
    system->xSetSystemCall(system, "open", reinterpret_cast<sqlite3_syscall_ptr>(previous));
    sqlite3_free(message);
    sqlite3_close_v2(other);
    ASSERT_EQ(rc, SQLITE_OK);
    EXPECT_EQ(seen_.logName, name + "-wal");
    EXPECT_NE(std::find(opened.begin(), opened.end(), seen_.logName), opened.end());
}

// 5. The commit's frames are all written before the barrier between the two
// copies of the WAL index's header, and the first copy is not yet the new
// one at that barrier; the write lock goes through the database's file.
TEST_F(SqliteAssumptions, FramesComeBeforeTheBarrierThatMakesTheCommitKnown) {
    volatile uint32_t* index = walIndex();
    const uint32_t before = index[2];
    commitSomePages();
    ASSERT_EQ(index[2], before + 1) << "the change counter moves once a commit";
    size_t lastWrite = 0, publishing = 0;
    bool found = false;
    for (size_t i = 0; i < seen_.events.size(); ++i) {
        const Event& e = seen_.events[i];
        if (e.kind == Event::kLogWrite) lastWrite = i;
        if (e.kind == Event::kBarrier && !found && lastWrite > 0) {
            found = true;
            publishing = i;
            EXPECT_EQ(e.published, before) << "the header's first copy is written after the barrier";
        }
    }
    ASSERT_TRUE(found);
    EXPECT_LT(lastWrite, publishing) << "no frame of the commit is written after it is known";
    bool unlocked = false;
    for (size_t i = publishing; i < seen_.events.size(); ++i) {
        const Event& e = seen_.events[i];
        unlocked = unlocked || (e.kind == Event::kShmLock && e.offset == 0 && e.amount == 1 &&
                                e.lockFlags == (SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE));
    }
    EXPECT_TRUE(unlocked) << "the write lock (the first lock of the shared memory) let go through the file";
}

// The WAL index's header (two equal copies of 12 words: the version
// 3007000, the change counter at word 2, the initialised flag at byte 12,
// the last committed frame at word 4) and the count of frames copied to the
// database (word 24), which the engine reads for commit stamps and for how
// far the log's checkpoint has gone.
TEST_F(SqliteAssumptions, TheWalIndexHeaderIsLaidOutAsRead) {
    volatile uint32_t* index = walIndex();
    auto frames = [&] {
        return int64_t((std::filesystem::file_size(path("t.db-wal")) - 32) / (24 + 4096));
    };
    for (int round = 0; round < 3; ++round) {
        const uint32_t counter = index[2];
        commitSomePages();
        EXPECT_EQ(index[0], 3007000u);
        EXPECT_EQ(index[2], counter + 1);
        EXPECT_EQ(reinterpret_cast<volatile unsigned char*>(index)[12], 1);
        for (int word = 0; word < 12; ++word) EXPECT_EQ(index[word], index[12 + word]) << "word " << word;
        EXPECT_EQ(int64_t(index[4]), frames()) << "the last committed frame";
    }
    EXPECT_LT(index[24], index[4]);
    exec("PRAGMA wal_checkpoint(PASSIVE)");
    EXPECT_EQ(index[24], index[4]) << "every frame copied to the database";
}

}  // namespace
}  // namespace morlac::db
