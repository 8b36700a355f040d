// ZIP archives (FZIP, FUNZIP, FLISTZIP) and CPYF2WEB, which copies a file
// or unpacks a ZIP archive into the web folder. ZIP archives never hold a
// password: the three ZIP built-ins refuse one.
#include <fcntl.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/archive_extraction.h"
#include "host/archive_io.h"
#include "host/families.h"
#include "host/file_io.h"
#include "host/paths.h"
#include "support/unicode.h"

namespace morlac::host {

using runtime::Value;

namespace {

// A password is any text argument at that position, Nil ("Nil") included.
bool passwordGiven(Args args, size_t i) { return i < args.size() && !TextArg(args, i).empty(); }

class ZipPacker {
public:
    explicit ZipPacker(ArchiveWriter& writer) : writer_(writer) {}

    // One path under an entry name: a file (links followed) as one deflated
    // entry, a folder as its entry and then its tree.
    bool addPath(const std::string& path, std::string name) {
        struct stat st;
        if (holdsZeroByte(path) || ::stat(path.c_str(), &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) return addFolder(path, std::move(name), st);
        Fd data(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        return data.valid() && writer_.addFile(name, st, data.get());
    }

private:
    // The folder entry (name and "/"), then each entry in exact-name byte
    // order, depth first.
    bool addFolder(const std::string& path, std::string name, const struct stat& st) {
        // A folder reached again through a link would never end.
        if (!chain_.insert({st.st_dev, st.st_ino}).second) return false;
        if (name.ends_with("/")) name.pop_back();
        auto entries = folderEntries(path);
        bool ok = entries && writer_.addFolder(name + "/", nullptr);
        for (size_t i = 0; ok && i < entries->size(); ++i)
            ok = addPath(path + "/" + (*entries)[i], name + "/" + (*entries)[i]);
        chain_.erase({st.st_dev, st.st_ino});
        return ok;
    }

    ArchiveWriter& writer_;
    std::set<std::pair<dev_t, ino_t>> chain_;
};

// FZIP(archive, files, baseFolder, password): 0, or -1 (and no archive
// written) on any failure.
Answer zipFiles(VM&, Args args) {
    if (passwordGiven(args, 3)) return Value::number(-1);
    const std::vector<std::string> files = fileListArg(args, 1);
    if (files.empty()) return Value::number(-1);
    const std::string archivePath = normPath(textArg(args, 0));
    const std::string base = normPath(textArg(args, 2));
    if (holdsZeroByte(base)) return Value::number(-1);
    ReplacementFile out;
    if (!out.open(archivePath, 0666)) return Value::number(-1);
    auto writer = ArchiveWriter::create(out.fd(), ArchiveKind::Zip);
    if (!writer) return Value::number(-1);
    ZipPacker packer(*writer);
    for (const std::string& file : files) {
        std::string name;
        if (base.empty()) {
            name = baseName(file);
        } else {
            auto relative = relativePath(cleanPath(base), cleanPath(file));
            name = relative && !relative->starts_with("..") ? *relative : file;
        }
        if (!packer.addPath(file, name)) return Value::number(-1);
    }
    if (!writer->finish() || !out.commit()) return Value::number(-1);
    return Value::number(0);
}

// FUNZIP(archive, folder, password): 0, or -1.
Answer unzipFiles(VM&, Args args) {
    if (passwordGiven(args, 2)) return Value::number(-1);
    const bool ok = extractArchive(normPath(textArg(args, 0)), ArchiveKind::Zip, normPath(textArg(args, 1)));
    return Value::number(ok ? 0 : -1);
}

// FLISTZIP(archive, _, password): {name as stored, size} per entry.
Answer listZip(VM&, Args args) {
    if (passwordGiven(args, 2)) return runtime::newArray();
    auto reader = ArchiveReader::open(normPath(textArg(args, 0)), ArchiveKind::Zip);
    if (!reader) return runtime::newArray();
    std::vector<Value> rows;
    ArchiveEntryInfo info;
    while (reader->next(info) == ArchiveReader::Step::Entry)
        rows.push_back(runtime::newArray({runtime::newString(info.storedName), Value::number(double(info.size))}));
    return runtime::newArray(std::move(rows));
}

// CPYF2WEB(source, _, _, _, unpack = .F.): the copy's path in the web
// folder; with unpack and a ".zip" source, the web folder after unpacking
// into it; the empty text on failure.
Answer copyFileToWeb(VM&, Args args) {
    const std::string source = normPath(textArg(args, 0));
    struct stat st;
    if (holdsZeroByte(source) || ::stat(source.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return runtime::newString("");
    const auto web = webFolder();
    if (!web) return runtime::newString("");
    if (optBool(args, 4, false) && support::lowerCase(source).ends_with(".zip"))
        return runtime::newString(extractArchive(source, ArchiveKind::Zip, *web) ? *web : std::string());
    const std::string target = joinPath(*web, baseName(source));
    return runtime::newString(copyFileData(source, target, 0, false, 0600) ? target : std::string());
}

}  // namespace

constexpr NativeEntry kZipArchiveEntries[] = {
    {"CPYF2WEB", copyFileToWeb},
    {"FLISTZIP", listZip},
    {"FUNZIP", unzipFiles},
    {"FZIP", zipFiles},
};

constinit const NativeFamily kZipArchiveFamily{"host/zip_archives.cpp", kZipArchiveEntries};

}  // namespace morlac::host
