// Whole-file reads and replacements (see files.h).
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morlac::support {

namespace {

Error systemError(std::string_view what, const std::string& path, int code) {
    return Error(std::string(what) + " " + path + ": " + std::strerror(code));
}

// The name up to its zero byte: a message shows no control byte.
Error invalidName(std::string_view what, const std::string& path) {
    return Error(std::string(what) + " " + path.substr(0, path.find('\0')) + "...: invalid name");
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
    // The text is read straight into the string: a regular file in one read
    // of its size and a byte more (to see its end), anything else in steps
    // of 64 KB. No buffer on the stack: a 64 KB one puts the calls below it
    // on fresh stack pages, each a page fault.
    constexpr size_t kStep = size_t(1) << 16;
    std::string data;
    if (S_ISREG(info.st_mode)) {
        if (uint64_t(info.st_size) > maxBytes) return tooLarge();
        data.resize(size_t(info.st_size) + 1);
    }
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
