// File operations the file families share: descriptors, replacement
// through a temporary file, copies, private temporary places and confined
// extraction.
#include "host/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "host/paths.h"

namespace morlac::host {

// The self-check matters: without it close() would run first and release() would hand back -1,
// losing an open descriptor.
Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() { close(); }

bool Fd::close() {
    // Closing an empty Fd makes no system call, so errno from a failed open survives the
    // assignment into fd_; ReplacementFile::open reads errno right after such an assignment.
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    // Forgotten even when close fails, since the number may already belong to another open file
    // and a second close would hit that one.
    fd_ = -1;
    return result == 0;
}

// A write may take fewer bytes than asked, so the loop goes on from where the last one stopped;
// false can therefore leave a part of the data written.
bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Repeats only a read broken off by a signal. A short count is passed on as it is, so a caller
// that wants the whole file must loop until 0, as copyFileData does.
ssize_t readSome(int fd, void* data, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

namespace {

// A name for a file that is about to take another's place: hidden, unique
// to the process and the moment, never one a program would pick.
std::string temporaryName(std::string_view base) {
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed = std::random_device{}();
    // XOR with a fixed seed maps different counter values to different numbers, so names never
    // repeat within a run; the process id in the name separates processes that run at once.
    const uint64_t n = counter.fetch_add(1) ^ (seed << 20);
    std::string name = ".";
    // Cut to 64 bytes so that the added parts still fit within the usual 255-byte limit on a file
    // name.
    name.append(base.substr(0, 64));
    name += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    return name;
}

}  // namespace

ReplacementFile::~ReplacementFile() { discard(); }

// Picks one of two ways to write: a new file beside the target that commit() renames over it, or
// the target itself. An empty temp_ marks the second way, and commit() and discard() then have
// nothing to rename or unlink.
bool ReplacementFile::open(std::string_view targetPath, mode_t mode) {
    discard();
    target_ = std::string(targetPath);
    if (target_.empty() || holdsZeroByte(target_)) return false;
    struct stat st;
    bool exists = ::lstat(target_.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // The program writes where the link points.
        if (char* real = ::realpath(target_.c_str(), nullptr)) {
            // The resolved path makes the final rename replace the file behind the link and keeps
            // the link itself.
            target_ = real;
            std::free(real);
        }
        // Until here st describes the link; the type and permission tests below need the file it
        // leads to.
        exists = ::stat(target_.c_str(), &st) == 0;
    }
    if (exists && S_ISDIR(st.st_mode)) return false;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe is written in place: renaming over it would
        // replace the node itself.
        fd_ = Fd(::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        return fd_.valid();
    }
    // The temporary file goes in the target's own folder because rename cannot cross file systems.
    const std::string folder = folderName(target_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = joinPath(folder, temporaryName(baseName(target_)));
        fd_ = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd_.valid()) {
            temp_ = std::move(temp);
            // The mode given to open is cut by the umask and meant for new files; a replaced file
            // keeps its own permission bits.
            if (exists) (void)::fchmod(fd_.get(), st.st_mode & 07777);
            return true;
        }
        // Only a name clash is worth another try; errno from other failures is kept for the test
        // after the loop.
        if (errno != EEXIST) break;
    }
    if (exists && (errno == EACCES || errno == EPERM)) {
        // NOTE: a folder we may not write keeps its writable file writable:
        // then the file is rewritten in place, as it always was.
        fd_ = Fd(::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        return fd_.valid();
    }
    return false;
}

bool ReplacementFile::commit() {
    if (!fd_.valid()) return false;
    // Closing comes before the rename because a late write error can surface here, while the old
    // target is still untouched.
    if (!fd_.close()) {
        discard();
        return false;
    }
    if (temp_.empty()) return true;  // written in place
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    temp_.clear();
    return true;
}

void ReplacementFile::discard() {
    fd_.close();
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

std::optional<std::vector<std::string>> folderEntries(const std::string& folder) {
    if (holdsZeroByte(folder)) return std::nullopt;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    // readdir answers null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed) return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

// When a step fails, the destructor of the local ReplacementFile removes any temporary file.
bool replaceWholeFile(const std::string& path, std::string_view data, mode_t mode) {
    ReplacementFile file;
    return file.open(path, mode) && file.write(data.data(), data.size()) && file.commit();
}

// The permission mode counts only for a target that does not exist yet. A chunk size of 0 or less
// becomes 32768 bytes, and one above 64 MiB is cut to that, which bounds the buffer.
bool copyFileData(const std::string& source, const std::string& target, int64_t chunkSize, bool keepTimes,
                  mode_t mode) {
    constexpr int64_t kDefaultChunk = 32768;
    constexpr int64_t kLargestChunk = int64_t(64) << 20;
    if (chunkSize <= 0) chunkSize = kDefaultChunk;
    if (chunkSize > kLargestChunk) chunkSize = kLargestChunk;
    if (holdsZeroByte(source)) return false;
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return false;
    struct stat st;
    if (::fstat(in.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    ReplacementFile out;
    if (!out.open(target, mode)) return false;
    std::vector<char> buffer(static_cast<size_t>(chunkSize));
    for (;;) {
        const ssize_t n = readSome(in.get(), buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) break;
        if (!out.write(buffer.data(), size_t(n))) return false;
    }
    // Set after the last write, which would otherwise move the modification time again, and before
    // commit() closes the descriptor. The access time gets the source's modification time too.
    if (keepTimes) {
        const struct timespec times[2] = {st.st_mtim, st.st_mtim};
        if (::futimens(out.fd(), times) != 0) return false;
    }
    return out.commit();
}

std::optional<std::string> privateTempFolder(std::string_view name) {
    const std::string path = joinPath(tempFolder(), name);
    // A folder left from an earlier call is accepted here, then must pass the checks below: not a
    // link, and owned by the effective user.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return std::nullopt;
    struct stat st;
    if (::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
    return path;
}


std::optional<std::string> webFolder() { return privateTempFolder("zelvo-web"); }

// ---------------------------------------------------------------------------
// Extraction
// ---------------------------------------------------------------------------

uint64_t extractionLimit() {
    constexpr uint64_t kDefaultLimit = uint64_t(4) << 30;
    const char* setting = std::getenv("ZELVO_EXTRACT_LIMIT");
    if (!setting || !*setting) return kDefaultLimit;
    uint64_t value = 0;
    for (const char* p = setting; *p; ++p) {
        if (*p < '0' || *p > '9') return kDefaultLimit;
        // Tests for overflow before multiplying: 18446744073709551615 still passes, while a last
        // digit of 6 gives 1844674407370955161 > 1844674407370955160 and falls back to the
        // default. So do "0" and text with a non-digit, such as "4G".
        if (value > (UINT64_MAX - uint64_t(*p - '0')) / 10) return kDefaultLimit;
        value = value * 10 + uint64_t(*p - '0');
    }
    return value > 0 ? value : kDefaultLimit;
}

// Turns an archive's entry name into a path relative to the destination: "/etc/x" becomes "etc/x",
// and "..\x" is refused as "../x". walk() has no test for ".." of its own, so names need this step
// first.
std::optional<std::string> sanitizeEntryName(std::string_view name) {
    std::string slashed(name);
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    std::string clean = cleanPath(slashed);
    if (clean == "." || clean == ".." || clean.starts_with("../")) return std::nullopt;
    if (clean.starts_with("/")) clean.erase(0, 1);
    if (clean.empty()) return std::nullopt;  // the destination itself
    return clean;
}

namespace {

// Creates missing parents first by calling itself on the shorter path, stopping at ".", "/" or a
// folder that exists.
bool makeFolders(const std::string& path) {
    if (path.empty()) return true;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = folderName(path);
    if (parent != path && parent != "." && parent != "/" && !makeFolders(parent)) return false;
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

bool ExtractionTarget::open(const std::string& destination, bool create) {
    const std::string folder = destination.empty() ? std::string(".") : destination;
    if (holdsZeroByte(folder)) return false;
    if (create && !makeFolders(folder)) return false;
    // Later steps work relative to this descriptor, so renaming the destination meanwhile does not
    // redirect them. The byte count and limit start afresh with each open.
    root_ = Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    written_ = 0;
    limit_ = extractionLimit();
    limitReached_ = false;
    return root_.valid();
}

// Goes down one element at a time, creating missing folders, and opens each relative to its parent
// without following links, so a link in the tree cannot lead outside it. For "a/b/c.txt" with
// lastIsFolder false, folder ends as "a/b" and last as "c.txt", which is neither opened nor
// created.
ExtractionTarget::Outcome ExtractionTarget::walk(std::string_view relative, bool lastIsFolder, Fd& folder,
                                                 std::string& last) {
    // A duplicate, because each step closes the folder it leaves and root_ must stay open for the
    // next entry.
    folder = Fd(::dup(root_.get()));
    if (!folder.valid()) return Outcome::Failed;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        const std::string element(relative.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                          : slash - start));
        const bool isLast = slash == std::string_view::npos;
        if (isLast && !lastIsFolder) {
            last = element;
            return Outcome::Done;
        }
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(folder.get(), element.c_str(), flags);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means someone else made the element in between; the second open decides
            // whether it can be used.
            if (::mkdirat(folder.get(), element.c_str(), 0755) != 0 && errno != EEXIST) return Outcome::Failed;
            next = ::openat(folder.get(), element.c_str(), flags);
        }
        if (next < 0) {
            struct stat st;
            // The error code of the failed open does not reliably tell a link from a plain file,
            // so the element itself is looked at.
            if (::fstatat(folder.get(), element.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return Outcome::Refused;
            return Outcome::Failed;
        }
        folder = Fd(next);
        if (isLast) return Outcome::Done;
        start = slash + 1;
    }
}

ExtractionTarget::Outcome ExtractionTarget::makeFolder(std::string_view relative) {
    Fd folder;
    std::string last;
    return walk(relative, true, folder, last);
}

ExtractionTarget::Outcome ExtractionTarget::makeParents(std::string_view relative) {
    Fd folder;
    std::string last;
    return walk(relative, false, folder, last);
}

ExtractionTarget::File::~File() {
    // finish() clears temp_ after its rename, so only an unfinished file is removed.
    if (!temp_.empty() && folder_.valid()) ::unlinkat(folder_.get(), temp_.c_str(), 0);
}

ExtractionTarget::Outcome ExtractionTarget::startFile(std::string_view relative, mode_t mode, File& file) {
    file = File();
    const Outcome walked = walk(relative, false, file.folder_, file.name_);
    if (walked != Outcome::Done) return walked;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temporaryName(file.name_);
        const int fd = ::openat(file.folder_.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            file.fd_ = Fd(fd);
            file.temp_ = std::move(temp);
            return Outcome::Done;
        }
        if (errno != EEXIST) break;
    }
    return Outcome::Failed;
}

bool ExtractionTarget::fits(uint64_t size) {
    // written_ never exceeds limit_, so this subtraction cannot wrap, whereas written_ + size
    // could. With a limit of 100 and 90 written, 10 more fit and 11 set limitReached_.
    if (size <= limit_ - written_) return true;
    limitReached_ = true;
    return false;
}

bool ExtractionTarget::write(File& file, const void* data, size_t size) {
    if (!fits(size)) return false;
    // Counted before writing, so a failed write still uses up its share of the limit.
    written_ += size;
    file.length_ += size;
    return writeAll(file.fd_.get(), data, size);
}

// Lengthens the file with a gap that reads as zeros. The gap counts toward the limit as if
// written: from 100 to 4196 takes 4096 bytes. ftruncate does not move the position, so the seek
// puts the next write after the gap.
bool ExtractionTarget::extend(File& file, uint64_t length) {
    if (length < file.length_ || !fits(length - file.length_)) return false;
    if (length == file.length_) return true;
    written_ += length - file.length_;
    file.length_ = length;
    return length <= uint64_t(std::numeric_limits<off_t>::max()) && ::ftruncate(file.fd_.get(), off_t(length)) == 0 &&
           ::lseek(file.fd_.get(), off_t(length), SEEK_SET) == off_t(length);
}

bool ExtractionTarget::finish(File& file) {
    if (!file.fd_.close()) return false;
    // The rename replaces a link standing at the final name instead of writing through it.
    if (::renameat(file.folder_.get(), file.temp_.c_str(), file.folder_.get(), file.name_.c_str()) != 0) return false;
    file.temp_.clear();
    return true;
}

}  // namespace morlac::host
