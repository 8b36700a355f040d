// ZIP and TAR archives through libarchive.
#include "host/archive_io.h"

#include <archive.h>
#include <archive_entry.h>

#include <vector>

#include "host/file_io.h"

namespace morlac::host {

namespace {

constexpr size_t kBlock = 256 * 1024;

struct archive* asArchive(void* handle) { return static_cast<struct archive*>(handle); }

struct EntryHolder {
    archive_entry* entry = archive_entry_new();
    ~EntryHolder() { archive_entry_free(entry); }
};

}  // namespace

std::unique_ptr<ArchiveReader> ArchiveReader::open(const std::string& path, ArchiveKind kind) {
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
    return std::unique_ptr<ArchiveReader>(new ArchiveReader(a));
}

ArchiveReader::~ArchiveReader() { archive_read_free(asArchive(handle_)); }

ArchiveReader::Step ArchiveReader::next(ArchiveEntryInfo& info) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(asArchive(handle_), &entry);
    if (rc == ARCHIVE_EOF) return Step::End;
    if (rc < ARCHIVE_WARN) return Step::Damaged;
    const char* name = archive_entry_pathname(entry);
    info.name = name ? name : "";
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

ssize_t ArchiveReader::read(void* buffer, size_t size) {
    const la_ssize_t n = archive_read_data(asArchive(handle_), buffer, size);
    return n < 0 ? -1 : ssize_t(n);
}

std::unique_ptr<ArchiveWriter> ArchiveWriter::create(int fd, ArchiveKind kind) {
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
    // Without finish the archive is being abandoned: no end is written.
    if (!finished_) archive_write_fail(asArchive(handle_));
    archive_write_free(asArchive(handle_));
}

bool ArchiveWriter::addFile(const std::string& name, const struct stat& st, int dataFd) {
    struct archive* a = asArchive(handle_);
    EntryHolder holder;
    archive_entry_copy_stat(holder.entry, &st);
    archive_entry_copy_pathname(holder.entry, name.c_str());
    if (archive_write_header(a, holder.entry) != ARCHIVE_OK) return false;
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
    EntryHolder holder;
    if (st) {
        archive_entry_copy_stat(holder.entry, st);
        archive_entry_set_size(holder.entry, 0);
    } else {
        archive_entry_set_filetype(holder.entry, AE_IFDIR);
        archive_entry_set_perm(holder.entry, 0755);
    }
    archive_entry_copy_pathname(holder.entry, name.c_str());
    return archive_write_header(asArchive(handle_), holder.entry) == ARCHIVE_OK &&
           archive_write_finish_entry(asArchive(handle_)) == ARCHIVE_OK;
}

bool ArchiveWriter::addLink(const std::string& name, const struct stat& st, const std::string& target) {
    EntryHolder holder;
    archive_entry_copy_stat(holder.entry, &st);
    archive_entry_set_size(holder.entry, 0);
    archive_entry_copy_pathname(holder.entry, name.c_str());
    if (!target.empty()) archive_entry_copy_symlink(holder.entry, target.c_str());
    return archive_write_header(asArchive(handle_), holder.entry) == ARCHIVE_OK &&
           archive_write_finish_entry(asArchive(handle_)) == ARCHIVE_OK;
}

bool ArchiveWriter::addHeaderOnly(const std::string& name, const struct stat& st) { return addLink(name, st, {}); }

bool ArchiveWriter::finish() {
    finished_ = true;
    return archive_write_close(asArchive(handle_)) == ARCHIVE_OK;
}

}  // namespace morlac::host
