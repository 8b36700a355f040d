// Single gzip files: GZCOMPRESS writes one member, GZDECOMP unpacks every
// member of a file into a folder under the name the first header stores.
// Both stream: neither holds a whole file.
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/families.h"
#include "host/file_io.h"
#include "host/paths.h"

namespace morlac::host {

using runtime::Value;

namespace {

constexpr int kGzipWindow = 15 + 16;  // gzip wrapper, not zlib
constexpr size_t kGzipBlock = 256 * 1024;

// gzipFile: the source as one gzip member at the default level, with no
// name, comment or time in its header.
bool gzipFile(const std::string& source, const std::string& target) {
    if (holdsZeroByte(source)) return false;
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return false;
    ReplacementFile out;
    if (!out.open(target, 0644)) return false;
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::vector<unsigned char> input(kGzipBlock), output(kGzipBlock);
    bool ok = true;
    int flush = Z_NO_FLUSH;
    while (ok && flush != Z_FINISH) {
        const ssize_t n = readSome(in.get(), input.data(), input.size());
        if (n < 0) {
            ok = false;
            break;
        }
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = input.data();
        z.avail_in = uInt(n);
        do {
            z.next_out = output.data();
            z.avail_out = uInt(output.size());
            if (deflate(&z, flush) == Z_STREAM_ERROR) ok = false;
            ok = ok && out.write(output.data(), output.size() - z.avail_out);
        } while (ok && z.avail_out == 0);
    }
    deflateEnd(&z);
    return ok && out.commit();
}

// GZCOMPRESS(source, target = source + ".gz").
Answer gzCompress(VM&, Args args) {
    const std::string source = normPath(textArg(args, 0));
    if (source.empty()) return Value::logical(false);
    std::string target = normPath(textArg(args, 1));
    if (target.empty()) target = source + ".gz";
    return Value::logical(gzipFile(source, target));
}

// The gzip header stores its name in Latin-1.
std::string latin1ToUtf8(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x80) {
            out += char(*p);
        } else {
            out += char(0xC0 | (*p >> 6));
            out += char(0x80 | (*p & 0x3F));
        }
    }
    return out;
}

// The name GZDECOMP writes: the first header's name, else the source's base
// name without a final ".gz"; "out" when that leaves nothing.
std::string outputName(const gz_header& header, const std::string& source) {
    std::string name;
    if (header.name && header.name[0]) {
        name = latin1ToUtf8(reinterpret_cast<const char*>(header.name));
    } else {
        name = baseName(source);
        if (name.size() >= 3 && name.ends_with(".gz")) name.resize(name.size() - 3);
    }
    return name.empty() ? "out" : baseName(name);
}

// GZDECOMP(source, folder): .T. when every member was unpacked. A name
// that would leave the folder ("." or "..") and an output beyond the
// extraction limit fail, and no partial file is left.
Answer gzDecompress(VM&, Args args) {
    const std::string source = normPath(textArg(args, 0));
    const std::string folder = normPath(textArg(args, 1));
    struct stat st;
    if (source.empty() || folder.empty() || holdsZeroByte(source) || holdsZeroByte(folder) ||
        ::stat(source.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return Value::logical(false);
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return Value::logical(false);

    z_stream z{};
    if (inflateInit2(&z, kGzipWindow) != Z_OK) return Value::logical(false);
    struct Cleanup {
        z_stream& z;
        ~Cleanup() { inflateEnd(&z); }
    } cleanup{z};
    std::vector<unsigned char> nameBuffer(4096 + 1);
    gz_header header{};
    header.name = nameBuffer.data();
    header.name_max = uInt(nameBuffer.size() - 1);
    if (inflateGetHeader(&z, &header) != Z_OK) return Value::logical(false);

    ExtractionTarget target;
    ExtractionTarget::File file;
    bool started = false;
    bool memberOpen = true;
    std::vector<unsigned char> input(kGzipBlock), output(kGzipBlock);
    for (;;) {
        const ssize_t n = readSome(in.get(), input.data(), input.size());
        if (n < 0) return Value::logical(false);
        if (n == 0) break;
        z.next_in = input.data();
        z.avail_in = uInt(n);
        for (;;) {
            if (!memberOpen) {
                if (z.avail_in == 0) break;
                // Another member follows; it must open with a gzip header.
                if (inflateReset(&z) != Z_OK) return Value::logical(false);
                memberOpen = true;
            }
            z.next_out = output.data();
            z.avail_out = uInt(output.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return Value::logical(false);
            if (!started && header.done == 1) {
                // The header comes before any data: the name is known now.
                const std::string name = outputName(header, source);
                if (name == "." || name == ".." || name == "/") return Value::logical(false);
                if (!target.open(folder, true) || target.startFile(name, 0644, file) != ExtractionTarget::Outcome::Done)
                    return Value::logical(false);
                started = true;
            }
            const size_t produced = output.size() - z.avail_out;
            if (produced > 0 && (!started || !target.write(file, output.data(), produced))) return Value::logical(false);
            if (rc == Z_STREAM_END) {
                memberOpen = false;
            } else if (z.avail_out != 0) {
                break;  // all input taken: read more
            }
        }
    }
    // The input ended: the last member must have ended with it.
    if (memberOpen || !started) return Value::logical(false);
    return Value::logical(target.finish(file));
}

}  // namespace

constexpr NativeEntry kGzipFileEntries[] = {
    {"GZCOMPRESS", gzCompress},
    {"GZDECOMP", gzDecompress},
};

constinit const NativeFamily kGzipFileFamily{"host/gzip_files.cpp", kGzipFileEntries};

}  // namespace morlac::host
