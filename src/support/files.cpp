// Whole-file reads and replacements (see files.h).
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/startup_code.h"

namespace morlac::support {

namespace {

Error systemError(std::string_view what, const std::string& path, int code) {
    return Error(std::string(what) + " " + path + ": " + std::strerror(code));
}

}  // namespace

MORLAC_STARTUP_CODE Result<std::string> readFile(const std::string& path, size_t maxBytes) {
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
    if (S_ISREG(info.st_mode)) {
        if (uint64_t(info.st_size) > maxBytes) return tooLarge();
        data.reserve(size_t(info.st_size));
    }
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            return systemError("read", path, saved);
        }
        if (n == 0) break;
        if (data.size() + size_t(n) > maxBytes) return tooLarge();
        data.append(chunk, size_t(n));
    }
    ::close(fd);
    return data;
}

Status replaceFile(const std::string& path, std::string_view data, mode_t mode) {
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
