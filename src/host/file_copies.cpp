// Copies of files into folders, to exact paths and to the web folder, and
// renames.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "host/families.h"
#include "host/file_io.h"
#include "host/paths.h"

namespace morlac::host {

using runtime::Value;

namespace {

// The target of a copy into a folder: the folder joined with the source's
// base name (an empty folder is the current one).
std::string folderDest(const std::string& source, const std::string& folder) {
    return joinPath(normPath(folder), baseName(normPath(source)));
}

// CPYS2T / CPYT2S(source, folder, _, _, chunk = 0): the copy keeps its base
// name; the folder must exist. A folder holding a zero byte is refused
// before the join, whose cleaning could drop the element that holds it
// ("x\0/.."); copyFileData refuses such a source.
Answer copyToFolder(VM&, Args args) {
    const std::string source = normPath(textArg(args, 0));
    const std::string folder = textArg(args, 1);
    if (holdsZeroByte(folder)) return Value::logical(false);
    return Value::logical(copyFileData(source, folderDest(source, folder), runtime::saturateInt64(numArg(args, 4))));
}

// CPYS2TEX(source, target): an exact target path; the copy takes the
// source's modification time.
Answer copyToPath(VM&, Args args) {
    const std::string source = normPath(textArg(args, 0));
    const std::string target = normPath(textArg(args, 1));
    return Value::logical(copyFileData(source, target, 0, true));
}

// CPYS2TW(source): 0 when copied into the web folder; -2 for an empty or
// missing source, -1 for a folder, -3 when the copy fails.
Answer copyToWeb(VM&, Args args) {
    const std::string source = normPath(textArg(args, 0));
    struct stat st;
    if (source.empty() || holdsZeroByte(source) || ::stat(source.c_str(), &st) != 0) return Value::number(-2);
    if (S_ISDIR(st.st_mode)) return Value::number(-1);
    const auto web = webFolder();
    if (!web || !copyFileData(source, joinPath(*web, baseName(source)), 0, false, 0600)) return Value::number(-3);
    return Value::number(0);
}

// FRENAME / FRENAMEEX(old, new): 0, or -1 for an empty name or a failure.
Answer renameFile(VM&, Args args) {
    const std::string from = normPath(textArg(args, 0));
    const std::string to = normPath(textArg(args, 1));
    if (from.empty() || to.empty() || holdsZeroByte(from) || holdsZeroByte(to))
        return Value::number(-1);
    return Value::number(std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1);
}

}  // namespace

constexpr NativeEntry kFileCopyEntries[] = {
    {"CPYS2T", copyToFolder},
    {"CPYS2TEX", copyToPath},
    {"CPYS2TW", copyToWeb},
    {"CPYT2S", copyToFolder},
    {"FRENAME", renameFile},
    {"FRENAMEEX", renameFile},
};

constinit const NativeFamily kFileCopyFamily{"host/file_copies.cpp", kFileCopyEntries};

}  // namespace morlac::host
