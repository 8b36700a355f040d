// ZIP and TAR archives read and written entry by entry (the module's one
// door to the archive library).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morlac::host {

enum class ArchiveKind { Zip, Tar };

struct ArchiveEntryInfo {
    enum Type { File, Folder, Link, Other };
    // As the library reads it: a ZIP name's backslashes come as "/".
    std::string name;
    // Exactly as stored (a ZIP name keeps its backslashes).
    std::string storedName;
    int64_t size = 0;  // uncompressed bytes
    Type type = Other;
    std::string linkTarget;  // Link: the symbolic link's target
};

// Entries in archive order: a ZIP archive through its central directory, a
// TAR archive from its start.
class ArchiveReader {
public:
    // nullptr when the file cannot be opened as that kind of archive.
    static std::unique_ptr<ArchiveReader> open(const std::string& path, ArchiveKind kind);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    enum class Step { Entry, End, Damaged };
    Step next(ArchiveEntryInfo& info);
    // The current entry's data, decompressed and checked, one block at a
    // time, each placed at its offset within the entry. The blocks come in
    // order, but a sparse TAR entry skips its holes: between blocks and after
    // the last one up to the entry's size, the bytes not given are zeros.
    enum class Data { Block, End, Damaged };
    Data readBlock(const char*& data, size_t& size, int64_t& offset);

private:
    explicit ArchiveReader(void* handle) : handle_(handle) {}
    void* handle_;
    // A ZIP archive's names as its central directory stores them, in the
    // order the library reads the entries.
    std::vector<std::string> storedNames_;
    size_t entryIndex_ = 0;
};

// Entries written one after the other onto an open descriptor: ZIP entries
// deflated, TAR entries in the POSIX format (extended headers only where
// the old one cannot hold a name or a size).
class ArchiveWriter {
public:
    static std::unique_ptr<ArchiveWriter> create(int fd, ArchiveKind kind);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // A file entry described by st, its st.st_size bytes read from dataFd.
    bool addFile(const std::string& name, const struct stat& st, int dataFd);
    // A folder entry; without st it carries no time and no owner.
    bool addFolder(const std::string& name, const struct stat* st);
    // A symbolic link, described as itself.
    bool addLink(const std::string& name, const struct stat& st, const std::string& target);
    // Any other kind of entry (a device, a pipe): its header alone.
    bool addHeaderOnly(const std::string& name, const struct stat& st);
    // Writes the archive's end (central directory, end blocks).
    bool finish();

private:
    explicit ArchiveWriter(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace morlac::host
