// Private files at fixed names in the shared temporary folder: no link followed, no other user's file taken.
#include "host/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace morlac::host {

namespace {

bool ownRegularFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1;
}

}  // namespace

int openPrivateAppend(const std::string& path, bool guarded) {
    int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
    if (guarded) flags |= O_NOFOLLOW | O_NONBLOCK;  // a planted fifo must not block the open
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 || !guarded) return fd;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !ownRegularFile(info)) {
        ::close(fd);
        return -1;
    }
    if ((info.st_mode & 077) != 0) ::fchmod(fd, 0600);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void removePrivateFile(const std::string& path, bool guarded) {
    if (guarded) {
        struct stat info{};
        if (::lstat(path.c_str(), &info) != 0 || !ownRegularFile(info)) return;
    }
    ::unlink(path.c_str());
}


}  // namespace morlac::host
