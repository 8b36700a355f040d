// File operations the file families share: owned descriptors, whole-file
// replacement through a temporary file, copies, the private files the
// system keeps under fixed names in the shared temporary folder, and the
// confined writer every extraction goes through.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morlac::host {

// An owned file descriptor, closed when dropped.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now; false when closing reported a failure.
    bool close();

private:
    int fd_ = -1;
};

// write(2) until every byte is out; false on a failure.
bool writeAll(int fd, const void* data, size_t size);
// read(2) retried on EINTR; the count read, or -1.
ssize_t readSome(int fd, void* data, size_t size);

// A new file that takes the place of `target` only when committed: it is
// written under a fresh name in the target's folder and renamed over the
// target, so a failure halfway never leaves the old content destroyed and
// the new one half written. A target that is a symbolic link is replaced
// where the link points. An existing target's permission bits carry over;
// a new file gets `mode` under the process's file-creation mask. Dropped
// without commit, the temporary file is removed.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // False when no file can be made beside the target.
    bool open(std::string_view target, mode_t mode);
    int fd() const { return fd_.get(); }
    bool write(const void* data, size_t size) { return writeAll(fd_.get(), data, size); }
    // Renames the file over the target; false (and nothing replaced) when
    // closing or renaming fails.
    bool commit();
    void discard();

private:
    Fd fd_;
    std::string temp_;
    std::string target_;
};

// The names in a folder ("." and ".." left out) in exact byte order;
// nullopt when the folder cannot be read.
std::optional<std::vector<std::string>> folderEntries(const std::string& folder);

// Replaces a whole file with `data` (see ReplacementFile).
bool replaceWholeFile(const std::string& path, std::string_view data, mode_t mode);

// Copies source onto target in chunks of chunkSize bytes (32,768 when 0 or
// less, at most 64 MiB), a new target getting `mode` under the file-creation
// mask.
// With keepTimes the target's access and modification times become the
// source's modification time. The target is replaced only by a whole copy.
bool copyFileData(const std::string& source, const std::string& target, int64_t chunkSize, bool keepTimes = false,
                  mode_t mode = 0666);

// The private places the system keeps under fixed names in the shared
// temporary folder. A folder is made 0700, a file 0600; a symbolic link is
// never followed, and an existing entry owned by another user (or of the
// wrong kind) is refused.
// The folder `name` in the temporary folder, made on demand; nullopt when
// it cannot be made or is refused.
std::optional<std::string> privateTempFolder(std::string_view name);
// The web folder "zelvo-web" (see privateTempFolder).
std::optional<std::string> webFolder();

// ---------------------------------------------------------------------------
// Extraction
// ---------------------------------------------------------------------------

// The byte count one extraction call may write in all: the setting
// ZELVO_EXTRACT_LIMIT (bytes) when it holds a positive whole number, else
// 4 GiB.
uint64_t extractionLimit();

// The safe form of an archive entry's name: backslashes as "/", cleaned,
// one leading "/" removed; nullopt when it is ".", ".." or climbs out
// ("../" at the front).
std::optional<std::string> sanitizeEntryName(std::string_view name);

// Writes archive entries below one destination folder and never outside it.
// Relative names are walked element by element from the folder: an element
// that is a symbolic link (or not a folder) refuses the entry, so nothing
// reaches through a link planted inside the destination. Every file is
// written under a fresh name and renamed into place when complete; a file
// that fails or crosses the size limit is removed, never left half written.
class ExtractionTarget {
public:
    enum class Outcome { Done, Refused, Failed };

    // Makes the destination folder (with its parents, 0755) when asked.
    bool open(const std::string& destination, bool create);

    // The folder below the destination, made with its parents (0755).
    Outcome makeFolder(std::string_view relative);
    // The parent folders of a relative name only.
    Outcome makeParents(std::string_view relative);

    // One file being written.
    class File {
    public:
        File() = default;
        File(File&&) = default;
        File& operator=(File&&) = default;
        ~File();
        int fd() const { return fd_.get(); }
        uint64_t length() const { return length_; }

    private:
        friend class ExtractionTarget;
        Fd folder_;
        Fd fd_;
        std::string temp_;
        std::string name_;
        uint64_t length_ = 0;  // bytes written and holes made so far
    };
    // Starts a file at the relative name (parents made 0755) with `mode`
    // under the file-creation mask.
    Outcome startFile(std::string_view relative, mode_t mode, File& file);
    // Whether `size` more bytes fit the call's limit; when they do not, the
    // limit counts as reached. An entry is measured by the size its archive
    // gives before anything of it is written.
    bool fits(uint64_t size);
    // Appends data; false when writing fails or the call's limit is crossed
    // (the file is then removed).
    bool write(File& file, const void* data, size_t size);
    // Grows the file to `length` with a hole (read back as zeros), charged
    // against the limit like written bytes; a length below the file's
    // fails.
    bool extend(File& file, uint64_t length);
    // Renames the finished file into place (replacing a file there).
    bool finish(File& file);

    bool limitReached() const { return limitReached_; }

private:
    Outcome walk(std::string_view relative, bool lastIsFolder, Fd& folder, std::string& last);

    Fd root_;
    uint64_t written_ = 0;
    uint64_t limit_ = 0;
    bool limitReached_ = false;
};

}  // namespace morlac::host
