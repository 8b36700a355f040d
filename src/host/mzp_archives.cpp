// The system's own MZP archives (MSCOMPRESS, MSDECOMP).
//
// Plain content: "MZP1", the file count N (unsigned 32-bit little-endian),
// then N records of name length, name (a base name), data length and data,
// lengths as unsigned 32-bit little-endian. On disk the content is one zlib
// stream at the default level; with a password of P bytes, byte i of that
// stream is xor-ed with password byte i mod P. Nothing marks whether a
// password was used; readers ignore what follows the N-th record.
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/families.h"
#include "host/file_io.h"
#include "host/paths.h"
#include "support/unicode.h"

namespace morlac::host {

using runtime::Value;

namespace {

constexpr size_t kMzpBlock = 256 * 1024;
// The lengths are 32-bit: a file of 4 GiB or more cannot be described.
constexpr uint64_t kLargestMember = 0xFFFFFFFFu;
// No file system has names this long; a longer one marks a broken record.
constexpr uint32_t kLongestName = 65535;

void xorWithPassword(unsigned char* data, size_t size, uint64_t offset, const std::string& password) {
    if (password.empty()) return;
    for (size_t i = 0; i < size; ++i) data[i] ^= static_cast<unsigned char>(password[(offset + i) % password.size()]);
}

void putU32(std::string& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out += char((v >> (8 * k)) & 0xFF);
}

// The compressing side: plain content in, keyed zlib stream out.
class MzpWriter {
public:
    MzpWriter(ReplacementFile& out, std::string password) : out_(out), password_(std::move(password)) {
        ok_ = deflateInit(&z_, Z_DEFAULT_COMPRESSION) == Z_OK;
    }
    ~MzpWriter() { deflateEnd(&z_); }

    bool write(const void* data, size_t size) { return pump(data, size, Z_NO_FLUSH); }
    bool finish() { return pump(nullptr, 0, Z_FINISH); }

private:
    bool pump(const void* data, size_t size, int flush) {
        if (!ok_) return false;
        z_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        z_.avail_in = uInt(size);
        do {
            z_.next_out = buffer_.data();
            z_.avail_out = uInt(buffer_.size());
            if (deflate(&z_, flush) == Z_STREAM_ERROR) return ok_ = false;
            const size_t produced = buffer_.size() - z_.avail_out;
            xorWithPassword(buffer_.data(), produced, offset_, password_);
            offset_ += produced;
            if (!out_.write(buffer_.data(), produced)) return ok_ = false;
        } while (z_.avail_out == 0);
        return true;
    }

    ReplacementFile& out_;
    std::string password_;
    z_stream z_{};
    bool ok_ = false;
    uint64_t offset_ = 0;
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kMzpBlock);
};

// The reading side: keyed zlib stream in, plain content out.
class MzpReader {
public:
    MzpReader(const std::string& path, std::string password)
        : in_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), password_(std::move(password)) {
        ok_ = in_.valid() && inflateInit(&z_) == Z_OK;
    }
    ~MzpReader() { inflateEnd(&z_); }

    // Up to size bytes of plain content; 0 at the stream's (checked) end,
    // -1 when the stream is damaged, cut short or keyed otherwise.
    ssize_t read(void* data, size_t size) {
        if (!ok_) return -1;
        if (ended_ || size == 0) return 0;
        z_.next_out = static_cast<Bytef*>(data);
        z_.avail_out = uInt(size);
        while (z_.avail_out == uInt(size)) {
            if (z_.avail_in == 0) {
                const ssize_t n = readSome(in_.get(), input_.data(), input_.size());
                if (n <= 0) return fail();  // the stream is cut short
                xorWithPassword(input_.data(), size_t(n), offset_, password_);
                offset_ += uint64_t(n);
                z_.next_in = input_.data();
                z_.avail_in = uInt(n);
            }
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) return fail();
        }
        return ssize_t(size - z_.avail_out);
    }

    // Exactly size bytes; false when the content ends first.
    bool readExact(void* data, size_t size) {
        char* p = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t n = read(p, size);
            if (n <= 0) return false;
            p += n;
            size -= size_t(n);
        }
        return true;
    }

    bool readU32(uint32_t& v) {
        unsigned char b[4];
        if (!readExact(b, 4)) return false;
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }

private:
    ssize_t fail() {
        ok_ = false;
        return -1;
    }

    Fd in_;
    std::string password_;
    z_stream z_{};
    bool ok_ = false;
    bool ended_ = false;
    uint64_t offset_ = 0;
    std::vector<unsigned char> input_ = std::vector<unsigned char>(kMzpBlock);
};

// The archive name: the given one, else the first file's base name without
// its extension; ".mzp" appended unless it ends so (any case).
std::string archiveName(std::string name, const std::string& firstFile) {
    if (name.empty()) {
        name = baseName(firstFile);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.resize(dot);
    }
    if (!support::lowerCase(name).ends_with(".mzp")) name += ".mzp";
    return name;
}

// MSCOMPRESS(files, archive, password): the archive's path, or the empty
// text when a file cannot be read (a folder, one of 4 GiB or more) or the
// archive cannot be written.
Answer mzpCompress(VM&, Args args) {
    const std::vector<std::string> files = fileListArg(args, 0);
    if (files.empty()) return runtime::newString("");
    const std::string archive = normPath(archiveName(textArg(args, 1), files.front()));
    ReplacementFile out;
    if (!out.open(archive, 0644)) return runtime::newString("");
    MzpWriter writer(out, textArg(args, 2));
    std::string head = "MZP1";
    putU32(head, uint32_t(files.size()));
    if (!writer.write(head.data(), head.size())) return runtime::newString("");
    std::vector<char> buffer(kMzpBlock);
    for (const std::string& file : files) {
        Fd in(holdsZeroByte(file) ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st;
        if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kLargestMember)
            return runtime::newString("");
        const std::string name = baseName(file);
        std::string record;
        putU32(record, uint32_t(name.size()));
        record += name;
        putU32(record, uint32_t(st.st_size));
        if (!writer.write(record.data(), record.size())) return runtime::newString("");
        uint64_t left = uint64_t(st.st_size);
        while (left > 0) {
            const ssize_t n = readSome(in.get(), buffer.data(), size_t(std::min<uint64_t>(left, buffer.size())));
            if (n <= 0 || !writer.write(buffer.data(), size_t(n))) return runtime::newString("");
            left -= uint64_t(n);
        }
    }
    if (!writer.finish() || !out.commit()) return runtime::newString("");
    return runtime::newString(archive);
}

// MSDECOMP(archive, folder = ".", password): .T. when all N records were
// written. The whole stream is checked (and measured against the
// extraction limit) before anything is written, so a wrong password or a
// damaged or oversized archive writes nothing; a record cut short stops
// the run after the files before it.
Answer mzpDecompress(VM&, Args args) {
    const std::string archive = normPath(textArg(args, 0));
    if (archive.empty() || holdsZeroByte(archive)) return Value::logical(false);
    const std::string password = textArg(args, 2);
    {
        MzpReader check(archive, password);
        std::vector<char> scratch(kMzpBlock);
        char magic[4];
        if (!check.readExact(magic, 4) || std::memcmp(magic, "MZP1", 4) != 0) return Value::logical(false);
        const uint64_t limit = extractionLimit();
        uint64_t total = 4;
        for (;;) {
            const ssize_t n = check.read(scratch.data(), scratch.size());
            if (n < 0) return Value::logical(false);
            if (n == 0) break;
            total += uint64_t(n);
            if (total > limit) return Value::logical(false);
        }
    }
    std::string folder = textArg(args, 1);  // NOTE: used as given, not mapped
    if (folder.empty()) folder = ".";
    ExtractionTarget target;
    if (!target.open(folder, true)) return Value::logical(false);
    MzpReader reader(archive, password);
    char magic[4];
    uint32_t count = 0;
    if (!reader.readExact(magic, 4) || !reader.readU32(count)) return Value::logical(false);
    std::vector<char> buffer(kMzpBlock);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameLength = 0, dataLength = 0;
        if (!reader.readU32(nameLength) || nameLength > kLongestName) return Value::logical(false);
        std::string name(nameLength, '\0');
        if (!reader.readExact(name.data(), nameLength) || !reader.readU32(dataLength)) return Value::logical(false);
        const std::string base = baseName(name);
        if (base == "." || base == ".." || base == "/") return Value::logical(false);
        ExtractionTarget::File file;
        if (target.startFile(base, 0644, file) != ExtractionTarget::Outcome::Done) return Value::logical(false);
        uint64_t left = dataLength;
        while (left > 0) {
            const ssize_t n = reader.read(buffer.data(), size_t(std::min<uint64_t>(left, buffer.size())));
            if (n <= 0 || !target.write(file, buffer.data(), size_t(n))) return Value::logical(false);
            left -= uint64_t(n);
        }
        if (!target.finish(file)) return Value::logical(false);
    }
    return Value::logical(true);
}

}  // namespace

constexpr NativeEntry kMzpArchiveEntries[] = {
    {"MSCOMPRESS", mzpCompress},
    {"MSDECOMP", mzpDecompress},
};

constinit const NativeFamily kMzpArchiveFamily{"host/mzp_archives.cpp", kMzpArchiveEntries};

}  // namespace morlac::host
