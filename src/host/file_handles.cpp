// File handles (FOPEN, FCREATE, FREADSTR, FREAD, FWRITE, FSEEK, FCLOSE,
// FERROR), whole-file reads and writes (MEMOREAD, MEMOWRITE) and FERASE.
//
// Handles belong to one VM: numbered from 1 in the order of successful
// opens, never handed out twice, and closed when the VM ends. File names
// are used as given (no path mapping); a name holding a zero byte names no
// file (holdsZeroByte) and fails as a name that cannot be opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "host/families.h"
#include "host/file_io.h"
#include "host/paths.h"
#include "support/files.h"
#include "vm/builtin.h"

namespace morlac::host {

using runtime::Value;

namespace {

// The file error codes FERROR answers.
constexpr int64_t kNoError = 0;
constexpr int64_t kOpenOrIoError = 2;
constexpr int64_t kBadHandle = 6;

// One read hands back at most this much from a file whose size is unknown
// (a pipe, a device); a regular file's read stops at its end anyway.
constexpr size_t kLargestUnsizedRead = size_t(16) << 20;

struct FileHandles {
    std::map<int64_t, Fd> open;
    int64_t next = 1;
    int64_t lastError = kNoError;
};

FileHandles& handles(VM& vm) { return vm.extension<FileHandles>(); }

// The descriptor under a handle; sets the code 6 and answers -1 when the
// handle is not open.
int descriptorOf(FileHandles& h, int64_t handle) {
    auto it = h.open.find(handle);
    if (it == h.open.end()) {
        h.lastError = kBadHandle;
        return -1;
    }
    return it->second.get();
}

Answer openWith(VM& vm, Args args, int flags) {
    FileHandles& h = handles(vm);
    const std::string name = textArg(args, 0);
    const int fd = holdsZeroByte(name) ? -1 : ::open(name.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        h.lastError = kOpenOrIoError;
        return Value::number(-1);
    }
    const int64_t handle = h.next++;
    h.open.emplace(handle, Fd(fd));
    h.lastError = kNoError;
    return Value::number(double(handle));
}

// FOPEN(name, mode = 0): an odd mode reads and writes, an even one only
// reads; the file must exist.
Answer fileOpen(VM& vm, Args args) {
    return openWith(vm, args, (wholeArg(args, 1) & 1) ? O_RDWR : O_RDONLY);
}

// FCREATE(name): created or truncated, read and write, 0644.
Answer fileCreate(VM& vm, Args args) { return openWith(vm, args, O_RDWR | O_CREAT | O_TRUNC); }

// One read of at most `count` bytes at the handle's position; nullopt for a
// handle that is not open. The code becomes 0 whatever the read did.
std::optional<std::string> readOnce(VM& vm, int64_t handle, int64_t count) {
    FileHandles& h = handles(vm);
    const int fd = descriptorOf(h, handle);
    if (fd < 0) return std::nullopt;
    if (count <= 0) return std::string();
    size_t size = std::min<uint64_t>(uint64_t(count), runtime::kMaxStringBytes);
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        const uint64_t left = at >= 0 && st.st_size > at ? uint64_t(st.st_size - at) : 0;
        size = size_t(std::min<uint64_t>(size, left));
    } else {
        size = std::min(size, kLargestUnsizedRead);
    }
    h.lastError = kNoError;
    std::string data(size, '\0');
    if (size == 0) return data;
    const ssize_t n = readSome(fd, data.data(), size);
    data.resize(n > 0 ? size_t(n) : 0);
    return data;
}

// FREADSTR(handle, count): the bytes of one read, as text.
Answer fileReadStr(VM& vm, Args args) {
    const int64_t count = wholeArg(args, 1);
    if (count <= 0 && handles(vm).open.contains(wholeArg(args, 0))) return runtime::newString("");
    auto data = readOnce(vm, wholeArg(args, 0), count);
    return runtime::newString(data ? *data : std::string());
}

// FREAD(handle, @buffer, count): the count one read got. A buffer passed by
// reference receives exactly the bytes read (the empty text at the end of
// the file); without a read (a count of 0, a handle not open) it keeps its
// text.
Answer fileRead(VM& vm, Args args) {
    const int64_t handle = runtime::saturateInt64(optNum(args, 0, 0));
    const int64_t count = runtime::saturateInt64(optNum(args, 2, 0));
    if (count <= 0 && handles(vm).open.contains(handle)) return Value::number(0);
    auto data = readOnce(vm, handle, count);
    if (!data) return Value::number(0);
    const double got = double(data->size());
    assignArg(vm, args, 1, runtime::newString(std::move(*data)));
    return Value::number(got);
}

// FWRITE(handle, data, count): writes at the position; a third argument,
// when passed at all, limits the write to its first count bytes when
// 0 <= count < length (so an explicit Nil writes nothing).
Answer fileWrite(VM& vm, Args args) {
    FileHandles& h = handles(vm);
    const int fd = descriptorOf(h, wholeArg(args, 0));
    if (fd < 0) return Value::number(0);
    const TextArg data(args, 1, "");
    size_t size = data.size();
    if (args.size() > 2) {
        const int64_t limit = wholeArg(args, 2);
        if (limit >= 0 && uint64_t(limit) < size) size = size_t(limit);
    }
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data.view().data() + written, size - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            h.lastError = kOpenOrIoError;
            return Value::number(double(written));
        }
        written += size_t(n);
    }
    h.lastError = kNoError;
    return Value::number(double(written));
}

// FSEEK(handle, offset, origin = 0): 0 start, 1 current position, 2 end;
// the new position, or -1.
Answer fileSeek(VM& vm, Args args) {
    FileHandles& h = handles(vm);
    const int fd = descriptorOf(h, wholeArg(args, 0));
    if (fd < 0) return Value::number(-1);
    const int64_t origin = wholeArg(args, 2);
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    const off_t position = whence < 0 ? off_t(-1) : ::lseek(fd, off_t(wholeArg(args, 1)), whence);
    if (position < 0) {
        h.lastError = kOpenOrIoError;
        return Value::number(-1);
    }
    h.lastError = kNoError;
    return Value::number(double(position));
}

// FCLOSE(handle): .T. when closed; the handle is gone either way.
Answer fileClose(VM& vm, Args args) {
    FileHandles& h = handles(vm);
    auto it = h.open.find(wholeArg(args, 0));
    if (it == h.open.end()) {
        h.lastError = kBadHandle;
        return Value::logical(false);
    }
    const bool closed = it->second.close();
    h.open.erase(it);
    h.lastError = kNoError;
    return Value::logical(closed);
}

// FERROR(): the code of the last handle built-in.
Answer fileError(VM& vm, Args) { return Value::number(double(handles(vm).lastError)); }

// MEMOREAD(name): the whole file, byte for byte, or the empty text.
Answer memoRead(VM&, Args args) {
    auto data = support::readFile(textArg(args, 0), runtime::kMaxStringBytes);
    return runtime::newString(data.ok() ? data.value() : std::string());
}

// MEMOWRITE / MEMOWRIT(name, text): replaces the whole file (0644 when new).
Answer memoWrite(VM&, Args args) {
    const TextArg data(args, 1, "");
    return Value::logical(replaceWholeFile(textArg(args, 0), data.view(), 0644));
}

// FERASE(name): removes a file or an empty folder; 0 or -1.
Answer fileErase(VM&, Args args) {
    const std::string name = textArg(args, 0);
    return Value::number(!holdsZeroByte(name) && std::remove(name.c_str()) == 0 ? 0 : -1);
}

}  // namespace

constexpr NativeEntry kFileHandleEntries[] = {
    {"MEMOREAD", memoRead},   {"MEMOWRITE", memoWrite}, {"MEMOWRIT", memoWrite},   {"FERASE", fileErase},
    {"FCREATE", fileCreate},  {"FOPEN", fileOpen},      {"FREADSTR", fileReadStr}, {"FWRITE", fileWrite},
    {"FSEEK", fileSeek},      {"FCLOSE", fileClose},    {"FERROR", fileError},     {"FREAD", fileRead},
};

constinit const NativeFamily kFileHandleFamily{"host/file_handles.cpp", kFileHandleEntries};

}  // namespace morlac::host
