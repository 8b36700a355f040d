// Whole-file reads and replacements (see files.h).
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace morlac::support {

namespace {

Error systemError(std::string_view what, const std::string& path, int code) {
    return Error(std::string(what) + " " + path + ": " + std::strerror(code));
}

// The name up to its zero byte: a message shows no control byte.
Error invalidName(std::string_view what, const std::string& path) {
    return Error(std::string(what) + " " + path.substr(0, path.find('\0')) + "...: invalid name");
}

constexpr size_t kStep = size_t(1) << 16;

struct FreeBlock {
    void operator()(char* block) const { std::free(block); }
};

// A source of no known size (a pipe, a device), read to its end into `out`:
// 0, EFBIG once it has given more than maxBytes, or the read's error. Into
// a block that doubles through realloc, which moves a large block's pages
// rather than copy them, and which nothing fills before the read does: a
// source without end costs the reading of maxBytes and a byte, no more.
int readUnsized(int fd, size_t maxBytes, std::string& out) {
    std::unique_ptr<char, FreeBlock> block;
    const size_t most = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
    size_t room = 0, used = 0;
    for (;;) {
        if (used == room) {
            const size_t grown = std::min(std::max(kStep, 2 * room), most);
            if (grown <= room) return EFBIG;
            char* moved = static_cast<char*>(std::realloc(block.get(), grown));
            if (moved == nullptr) return ENOMEM;
            (void)block.release();
            block.reset(moved);
            room = grown;
        }
        const ssize_t n = ::read(fd, block.get() + used, room - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        used += size_t(n);
        if (used > maxBytes) return EFBIG;
    }
    out.assign(block.get(), used);
    return 0;
}

}  // namespace

Result<std::string> readFile(const std::string& path, size_t maxBytes) {
    if (holdsZeroByte(path)) return invalidName("open", path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return systemError("open", path, errno);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        return systemError("read", path, saved);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return Error("read " + path + ": is a directory");
    }
    auto tooLarge = [&] {
        ::close(fd);
        return Error("read " + path + ": file larger than " + std::to_string(maxBytes) + " bytes");
    };
    std::string data;
    if (!S_ISREG(info.st_mode)) {
        const int failed = readUnsized(fd, maxBytes, data);
        if (failed == EFBIG) return tooLarge();
        ::close(fd);
        if (failed != 0) return systemError("read", path, failed);
        return data;
    }
    // A regular file is read straight into the string, in one read of its
    // size and a byte more (to see its end); one that grows meanwhile in
    // steps. No buffer on the stack: a 64 KB one puts the calls below it on
    // fresh stack pages, each a page fault.
    if (uint64_t(info.st_size) > maxBytes) return tooLarge();
    data.resize(size_t(info.st_size) + 1);
    size_t used = 0;
    for (;;) {
        if (used == data.size()) data.resize(used + kStep);
        const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            return systemError("read", path, saved);
        }
        if (n == 0) break;
        used += size_t(n);
        if (used > maxBytes) return tooLarge();
    }
    data.resize(used);
    ::close(fd);
    return data;
}

Status replaceFile(const std::string& path, std::string_view data, mode_t mode) {
    if (holdsZeroByte(path)) return invalidName("open", path);
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return systemError("open", path, errno);
    auto failWith = [&](std::string_view what) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return systemError(what, path, saved);
    };
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWith("write");
        }
        done += size_t(n);
    }
    if (::fchmod(fd, mode) != 0) return failWith("chmod");
    if (::fsync(fd) != 0) return failWith("write");
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        return systemError("write", path, saved);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        return systemError("rename", path, saved);
    }
    return {};
}

}  // namespace morlac::support
