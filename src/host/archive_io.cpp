// ZIP and TAR archives through libarchive.
#include "host/archive_io.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "host/file_io.h"
#include "support/files.h"
#include "support/utf8.h"

namespace morlac::host {

namespace {

constexpr size_t kBlock = 256 * 1024;

struct archive* asArchive(void* handle) { return static_cast<struct archive*>(handle); }

// The library converts names between an archive's charset and the calling
// thread's locale, and the process runs in the C locale, where a UTF-8 name
// cannot be shown at all. Every call into the library runs with a UTF-8
// character type on its thread, so names pass as the bytes they are.
class Utf8Names {
public:
    Utf8Names() {
        static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (utf8) previous_ = ::uselocale(utf8);
    }
    ~Utf8Names() {
        if (previous_) ::uselocale(previous_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t previous_ = locale_t(0);
};

struct EntryHolder {
    archive_entry* entry = archive_entry_new();
    ~EntryHolder() { archive_entry_free(entry); }
};

// Names are handed over as UTF-8 when they are, so the writers need no
// conversion from the process's (C) locale; other bytes go as they are.
void setName(archive_entry* entry, const std::string& name) {
    if (!support::isValidUtf8(name) || !archive_entry_update_pathname_utf8(entry, name.c_str()))
        archive_entry_copy_pathname(entry, name.c_str());
}

// ---------------------------------------------------------------------------
// ZIP names as stored
// ---------------------------------------------------------------------------

// The library hands a ZIP entry's name over with every backslash turned into
// "/", so the stored bytes are read from the central directory itself.

uint64_t littleEndian(std::string_view bytes, size_t at, size_t width) {
    uint64_t v = 0;
    for (size_t k = 0; k < width; ++k) v |= uint64_t(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    return v;
}

bool readAt(int fd, uint64_t offset, uint64_t size, std::string& out) {
    out.assign(size_t(size), '\0');
    for (size_t got = 0; got < out.size();) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

// The end of central directory record: where the directory ends and how
// long it is (from the ZIP64 record when the archive has one). The
// directory is taken to end where the record begins, which also places it
// in an archive with data in front (a self-extracting one).
struct DirectoryPlace {
    uint64_t end = 0;
    uint64_t size = 0;
};

std::optional<DirectoryPlace> findCentralDirectory(int fd, uint64_t fileSize) {
    constexpr uint64_t kRecord = 22, kLongestComment = 0xFFFF;
    if (fileSize < kRecord) return std::nullopt;
    const uint64_t tailStart = fileSize - std::min(fileSize, kRecord + kLongestComment);
    std::string tail;
    if (!readAt(fd, tailStart, fileSize - tailStart, tail)) return std::nullopt;
    for (size_t at = tail.size() - kRecord + 1; at-- > 0;) {
        if (tail.compare(at, 4, "PK\5\6") != 0) continue;
        if (at + kRecord + littleEndian(tail, at + 20, 2) > tail.size()) continue;
        DirectoryPlace place{tailStart + at, littleEndian(tail, at + 12, 4)};
        // A ZIP64 locator right before the record points at the ZIP64 record.
        std::string locator, record;
        if (place.end >= 20 && readAt(fd, place.end - 20, 20, locator) && locator.starts_with("PK\6\7")) {
            const uint64_t at64 = littleEndian(locator, 8, 8);
            if (at64 > fileSize - std::min<uint64_t>(fileSize, 56) || !readAt(fd, at64, 56, record) ||
                !record.starts_with("PK\6\6"))
                return std::nullopt;
            place = {at64, littleEndian(record, 40, 8)};
        }
        if (place.size > place.end) return std::nullopt;
        return place;
    }
    return std::nullopt;
}

// The central directory's names in the order of their local headers, which
// is the order the library reads entries in; of two records naming one
// local header the library keeps the first, and so does this. Empty when
// the directory cannot be read.
std::vector<std::string> storedZipNames(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const auto place = findCentralDirectory(fd.get(), uint64_t(st.st_size));
    // A directory beyond this (a million entries and more, or a record
    // that lies) is not read into memory: its names stay as the library
    // gives them.
    constexpr uint64_t kLargestDirectory = uint64_t(64) << 20;
    std::string directory;
    if (!place || place->size > kLargestDirectory ||
        !readAt(fd.get(), place->end - place->size, place->size, directory))
        return {};
    struct Record {
        uint64_t localHeader;
        std::string name;
    };
    std::vector<Record> records;
    constexpr size_t kFixed = 46;
    for (size_t at = 0; at + kFixed <= directory.size() && directory.compare(at, 4, "PK\1\2") == 0;) {
        const size_t nameLength = littleEndian(directory, at + 28, 2), extraLength = littleEndian(directory, at + 30, 2),
                     commentLength = littleEndian(directory, at + 32, 2);
        const size_t next = at + kFixed + nameLength + extraLength + commentLength;
        if (next > directory.size()) return {};
        uint64_t localHeader = littleEndian(directory, at + 42, 4);
        if (localHeader == 0xFFFFFFFF) {
            // The ZIP64 extra field holds, in order, only the fields whose
            // 32-bit form is all ones: sizes first, then the offset.
            const size_t skip = (littleEndian(directory, at + 24, 4) == 0xFFFFFFFF ? 8 : 0) +
                                (littleEndian(directory, at + 20, 4) == 0xFFFFFFFF ? 8 : 0);
            const size_t extraEnd = at + kFixed + nameLength + extraLength;
            for (size_t field = at + kFixed + nameLength; field + 4 <= extraEnd;) {
                const size_t length = littleEndian(directory, field + 2, 2);
                if (littleEndian(directory, field, 2) == 1 && field + 4 + skip + 8 <= extraEnd) {
                    localHeader = littleEndian(directory, field + 4 + skip, 8);
                    break;
                }
                field += 4 + length;
            }
        }
        records.push_back({localHeader, directory.substr(at + kFixed, nameLength)});
        at = next;
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.localHeader < b.localHeader; });
    records.erase(std::unique(records.begin(), records.end(),
                              [](const Record& a, const Record& b) { return a.localHeader == b.localHeader; }),
                  records.end());
    std::vector<std::string> names;
    names.reserve(records.size());
    for (Record& r : records) names.push_back(std::move(r.name));
    return names;
}

// A header the library wrote with a warning (a name it could not convert)
// is still written.
bool written(int rc) { return rc >= ARCHIVE_WARN; }

}  // namespace

std::unique_ptr<ArchiveReader> ArchiveReader::open(const std::string& path, ArchiveKind kind) {
    if (support::holdsZeroByte(path)) return nullptr;
    Utf8Names names;
    struct archive* a = archive_read_new();
    if (!a) return nullptr;
    if (kind == ArchiveKind::Zip) {
        archive_read_support_format_zip_seekable(a);
    } else {
        archive_read_support_format_tar(a);
        archive_read_support_format_empty(a);
    }
    if (archive_read_open_filename(a, path.c_str(), kBlock) != ARCHIVE_OK) {
        archive_read_free(a);
        return nullptr;
    }
    std::unique_ptr<ArchiveReader> reader(new ArchiveReader(a));
    if (kind == ArchiveKind::Zip) reader->storedNames_ = storedZipNames(path);
    return reader;
}

ArchiveReader::~ArchiveReader() {
    Utf8Names names; archive_read_free(asArchive(handle_)); }

ArchiveReader::Step ArchiveReader::next(ArchiveEntryInfo& info) {
    Utf8Names names;
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(asArchive(handle_), &entry);
    if (rc == ARCHIVE_EOF) return Step::End;
    if (rc < ARCHIVE_WARN) return Step::Damaged;
    // The name as stored; one the library cannot show in the process's
    // (C) locale, such as a name flagged UTF-8, is taken in UTF-8.
    const char* name = archive_entry_pathname(entry);
    if (!name) name = archive_entry_pathname_utf8(entry);
    info.name = name ? name : "";
    // The stored name stands for the library's when they differ only in the
    // separators; otherwise (an entry the directory reading did not match)
    // the library's name is the best there is.
    info.storedName = info.name;
    if (entryIndex_ < storedNames_.size()) {
        std::string stored = storedNames_[entryIndex_];
        std::string slashed = stored;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        if (slashed == info.name) info.storedName = std::move(stored);
    }
    ++entryIndex_;
    info.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    info.linkTarget.clear();
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry)) {
        info.type = ArchiveEntryInfo::Other;
    } else if (type == AE_IFDIR) {
        info.type = ArchiveEntryInfo::Folder;
    } else if (type == AE_IFLNK) {
        info.type = ArchiveEntryInfo::Link;
        if (const char* target = archive_entry_symlink(entry)) info.linkTarget = target;
    } else if (type == AE_IFREG) {
        info.type = ArchiveEntryInfo::File;
    } else {
        info.type = ArchiveEntryInfo::Other;
    }
    return Step::Entry;
}

ArchiveReader::Data ArchiveReader::readBlock(const char*& data, size_t& size, int64_t& offset) {
    Utf8Names names;
    const void* block = nullptr;
    la_int64_t at = 0;
    const int rc = archive_read_data_block(asArchive(handle_), &block, &size, &at);
    if (rc == ARCHIVE_EOF) return Data::End;
    if (rc != ARCHIVE_OK) return Data::Damaged;
    data = static_cast<const char*>(block);
    offset = at;
    return Data::Block;
}

std::unique_ptr<ArchiveWriter> ArchiveWriter::create(int fd, ArchiveKind kind) {
    Utf8Names names;
    struct archive* a = archive_write_new();
    if (!a) return nullptr;
    bool ready;
    if (kind == ArchiveKind::Zip) {
        ready = archive_write_set_format_zip(a) == ARCHIVE_OK &&
                archive_write_set_options(a, "zip:compression=deflate") == ARCHIVE_OK &&
                archive_write_set_bytes_per_block(a, 0) == ARCHIVE_OK;
    } else {
        ready = archive_write_set_format_pax_restricted(a) == ARCHIVE_OK;
    }
    if (!ready || archive_write_open_fd(a, fd) != ARCHIVE_OK) {
        archive_write_free(a);
        return nullptr;
    }
    return std::unique_ptr<ArchiveWriter>(new ArchiveWriter(a));
}

ArchiveWriter::~ArchiveWriter() {
    Utf8Names names;
    // An abandoned archive still gets its end written (into a file about to
    // be discarded): freeing without a close would leak the output state.
    archive_write_free(asArchive(handle_));
}

bool ArchiveWriter::addFile(const std::string& name, const struct stat& st, int dataFd) {
    Utf8Names names;
    struct archive* a = asArchive(handle_);
    EntryHolder holder;
    archive_entry_copy_stat(holder.entry, &st);
    setName(holder.entry, name);
    if (!written(archive_write_header(a, holder.entry))) return false;
    std::vector<char> buffer(kBlock);
    int64_t left = st.st_size;
    while (left > 0) {
        const ssize_t n = readSome(dataFd, buffer.data(), size_t(std::min<int64_t>(left, int64_t(buffer.size()))));
        if (n <= 0) return false;  // unreadable, or shorter than it said
        if (archive_write_data(a, buffer.data(), size_t(n)) != n) return false;
        left -= n;
    }
    return archive_write_finish_entry(a) == ARCHIVE_OK;
}

bool ArchiveWriter::addFolder(const std::string& name, const struct stat* st) {
    Utf8Names names;
    EntryHolder holder;
    if (st) {
        archive_entry_copy_stat(holder.entry, st);
        archive_entry_set_size(holder.entry, 0);
    } else {
        archive_entry_set_filetype(holder.entry, AE_IFDIR);
        archive_entry_set_perm(holder.entry, 0755);
    }
    setName(holder.entry, name);
    return written(archive_write_header(asArchive(handle_), holder.entry)) &&
           archive_write_finish_entry(asArchive(handle_)) == ARCHIVE_OK;
}

bool ArchiveWriter::addLink(const std::string& name, const struct stat& st, const std::string& target) {
    Utf8Names names;
    EntryHolder holder;
    archive_entry_copy_stat(holder.entry, &st);
    archive_entry_set_size(holder.entry, 0);
    setName(holder.entry, name);
    if (!target.empty()) archive_entry_copy_symlink(holder.entry, target.c_str());
    return written(archive_write_header(asArchive(handle_), holder.entry)) &&
           archive_write_finish_entry(asArchive(handle_)) == ARCHIVE_OK;
}

bool ArchiveWriter::addHeaderOnly(const std::string& name, const struct stat& st) { return addLink(name, st, {}); }

bool ArchiveWriter::finish() {
    Utf8Names names;
    return archive_write_close(asArchive(handle_)) == ARCHIVE_OK;
}

}  // namespace morlac::host
