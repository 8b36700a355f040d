// TAR archives: TARCOMPRESS packs paths (links stored as links, never
// followed), TARDECOMP unpacks regular files and folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/archive_extraction.h"
#include "host/archive_io.h"
#include "host/families.h"
#include "host/file_io.h"
#include "host/paths.h"

namespace morlac::host {

using runtime::Value;

namespace {

// One path under an entry name, described as itself; a folder is followed
// by its entries in exact-name byte order, depth first.
bool addTree(ArchiveWriter& writer, const std::string& path, std::string name) {
    struct stat st;
    if (holdsZeroByte(path) || ::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        if (name.ends_with("/")) name.pop_back();
        auto entries = folderEntries(path);
        if (!entries || !writer.addFolder(name + "/", &st)) return false;
        for (const std::string& entry : *entries) {
            if (!addTree(writer, path + "/" + entry, name + "/" + entry)) return false;
        }
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        std::string target(size_t(st.st_size > 0 ? st.st_size : 4096), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return false;
        target.resize(size_t(n));
        return writer.addLink(name, st, target);
    }
    if (!S_ISREG(st.st_mode)) return writer.addHeaderOnly(name, st);
    Fd data(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return data.valid() && writer.addFile(name, st, data.get());
}

// TARCOMPRESS(paths, archive): the archive's absolute path, or the empty
// text (and no archive written) on any failure.
Answer tarCompress(VM&, Args args) {
    const Value& list = getArg(args, 0);
    const std::string archivePath = normPath(textArg(args, 1));
    if (!list.isArray() || archivePath.empty()) return runtime::newString("");
    ReplacementFile out;
    if (!out.open(archivePath, 0666)) return runtime::newString("");
    auto writer = ArchiveWriter::create(out.fd(), ArchiveKind::Tar);
    if (!writer) return runtime::newString("");
    // The list is copied first: the paths are texts of values the program
    // still holds.
    std::vector<std::string> paths;
    for (const Value& element : list.asArray().elements) paths.push_back(normPath(element.string()));
    for (const std::string& path : paths) {
        const std::string name = path.starts_with("/") ? path.substr(1) : path;
        if (!addTree(*writer, path, name)) return runtime::newString("");
    }
    if (!writer->finish() || !out.commit()) return runtime::newString("");
    return runtime::newString(absolutePath(archivePath));
}

// TARDECOMP(archive, folder): .T. when every entry was read.
Answer tarDecompress(VM&, Args args) {
    const std::string folder = normPath(textArg(args, 1));
    if (folder.empty()) return Value::logical(false);
    return Value::logical(extractArchive(normPath(textArg(args, 0)), ArchiveKind::Tar, folder));
}

}  // namespace

constexpr NativeEntry kTarArchiveEntries[] = {
    {"TARCOMPRESS", tarCompress},
    {"TARDECOMP", tarDecompress},
};

constinit const NativeFamily kTarArchiveFamily{"host/tar_archives.cpp", kTarArchiveEntries};

}  // namespace morlac::host
