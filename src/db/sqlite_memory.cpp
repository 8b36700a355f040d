// SQLite's memory: small blocks kept by each thread for its next ones (sqlite_memory.h).
#include "db/sqlite_memory.h"

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace morlac::db {

namespace {

// Each block carries its size before it: SQLite asks for it (xSize), and a
// block freed goes to the list of its size. Blocks of up to kMostKept bytes
// come in steps of kStep; each thread keeps the ones it frees, up to
// kKeptBytes in all, for its next ones.
constexpr size_t kHeader = 8;
constexpr size_t kStep = 16;
constexpr size_t kMostKept = 512;
constexpr size_t kClasses = kMostKept / kStep;
constexpr size_t kKeptBytes = 256 << 10;

size_t classOf(size_t size) { return (size + kStep - 1) / kStep; }

struct Kept {
    std::array<void*, kClasses + 1> lists{};  // each block's first word links the next
    size_t bytes = 0;
};

// The thread's blocks, made at its first block and freed as it ends (after
// which the blocks it gives back are freed at once). The pointer, not the
// lists, is the thread's own: it never goes, however late SQLite frees.
thread_local Kept* kept = nullptr;
Kept gone;  // the lists of every thread that has ended: never kept in

void release(void* lists) {
    Kept* own = static_cast<Kept*>(lists);
    for (void* block : own->lists) {
        while (block) {
            void* next = *static_cast<void**>(block);
            std::free(block);
            block = next;
        }
    }
    delete own;
    kept = &gone;
}

pthread_key_t ending;
const bool endingMade = pthread_key_create(&ending, release) == 0;

Kept& keptHere() {
    if (!kept) {
        kept = new Kept;
        if (!endingMade || pthread_setspecific(ending, kept) != 0) {
            delete kept;
            kept = &gone;
        }
    }
    return *kept;
}

void* take(int bytes) {
    if (bytes <= 0) return nullptr;
    const size_t size = size_t(bytes);
    if (size <= kMostKept) {
        const size_t which = classOf(size);
        const size_t rounded = which * kStep;
        Kept& here = keptHere();
        void* block = here.lists[which];
        if (block) {
            here.lists[which] = *static_cast<void**>(block);
            here.bytes -= rounded + kHeader;
        } else if (!(block = std::malloc(rounded + kHeader))) {
            return nullptr;
        }
        *static_cast<uint64_t*>(block) = rounded;
        return static_cast<char*>(block) + kHeader;
    }
    void* block = std::malloc(size + kHeader);
    if (!block) return nullptr;
    *static_cast<uint64_t*>(block) = size;
    return static_cast<char*>(block) + kHeader;
}

uint64_t sizeOf(void* data) { return *reinterpret_cast<uint64_t*>(static_cast<char*>(data) - kHeader); }

void give(void* data) {
    if (!data) return;
    void* block = static_cast<char*>(data) - kHeader;
    const uint64_t size = *static_cast<uint64_t*>(block);
    Kept& here = keptHere();
    if (size <= kMostKept && &here != &gone && here.bytes + size + kHeader <= kKeptBytes) {
        const size_t which = size / kStep;
        *static_cast<void**>(block) = here.lists[which];
        here.lists[which] = block;
        here.bytes += size + kHeader;
        return;
    }
    std::free(block);
}

void* resize(void* data, int bytes) {
    if (!data) return take(bytes);
    const uint64_t size = sizeOf(data);
    if (bytes > 0 && size_t(bytes) <= size && (size > kMostKept || classOf(size_t(bytes)) * kStep == size)) return data;
    void* moved = take(bytes);
    if (!moved) return nullptr;
    std::memcpy(moved, data, std::min<size_t>(size, size_t(bytes)));
    give(data);
    return moved;
}

int size(void* data) { return data ? int(sizeOf(data)) : 0; }

int roundUp(int bytes) {
    if (bytes <= 0) return bytes;
    return size_t(bytes) <= kMostKept ? int(classOf(size_t(bytes)) * kStep) : (bytes + 7) & ~7;
}

int start(void*) { return SQLITE_OK; }
void end(void*) {}

}  // namespace

void keepSqliteBlocks() {
    static const sqlite3_mem_methods methods{take, give, resize, size, roundUp, start, end, nullptr};
    (void)sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
}

}  // namespace morlac::db
