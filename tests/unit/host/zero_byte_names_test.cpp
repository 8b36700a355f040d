// A name holding a zero byte names no file: every file and folder built-in
// refuses it with the answer it gives for a name it cannot use, and never
// acts on the name cut at the zero byte, which here always reaches an
// existing file or folder (or would make a new one).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/module.h"
#include "unit/lib/natives_helpers.h"

namespace morlac::host {
namespace {

namespace fs = std::filesystem;
using runtime::Value;
using vm::testing::callOk;
using vm::testing::emptyVM;
using vm::testing::num;
using vm::testing::str;

// The initializer runs before main, so the built-ins are in place before the first VM is made. The
// comma expression yields true once installHost returns, and the test asserts on it.
const bool kHostInstalled = (installHost(), true);

// The zero is appended as a single char because text taken from a C string would end there. A call
// with "/b/dir" and "x" gives 8 bytes: 6, the zero and 1. An empty second part leaves the zero as
// the last byte.
std::string withZero(const std::string& before, std::string_view after) {
    std::string name = before;
    name += '\0';
    name += after;
    return name;
}

// Binary mode compares the file byte for byte. A file that cannot be opened gives an empty string,
// so a deleted file fails the comparison at the end too.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every entry below the folder, as relative paths.
std::set<std::string> entriesBelow(const fs::path& folder) {
    // Directory iteration has no fixed order; the set sorts the names so that two snapshots can be
    // compared directly.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

TEST(ZeroByteNames, EveryFileAndFolderBuiltinRefusesThem) {
    ASSERT_TRUE(kHostInstalled);
    // The process id keeps test processes running at the same time out of each other's folder, and
    // the removal clears what an earlier run with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("morlac-zero-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "dir");
    fs::create_directories(folder / "out");
    { std::ofstream(folder / "server.ini") << "[s]\nk=secret\n"; }
    { std::ofstream(folder / "doc.xml") << "<a/>"; }
    const std::string base = folder.string();
    const std::string ini = base + "/server.ini";
    const std::string out = base + "/out";
    // Cut at the zero byte, each names what the comment says.
    const std::string file = withZero(ini, ".txt");          // the existing file
    const std::string xml = withZero(base + "/doc.xml", ".txt");
    const std::string dir = withZero(base + "/dir", "x");    // an existing empty folder
    const std::string fresh = withZero(base + "/new", ".txt");  // a file not there yet
    const std::string outFolder = withZero(out, "x");
    // The snapshot must come after all the fixtures are made and before the first built-in runs.
    // It holds four entries: dir, doc.xml, out and server.ini.
    const std::set<std::string> before = entriesBelow(folder);

    // The built-ins answer with numbers, logicals, strings, arrays and Nil. Comparing the text
    // form lets one table cover them all, for example "{}" for an empty array.
    struct Case {
        const char* builtin;
        std::vector<Value> args;
        std::string answer;  // its text form
    };
    const Value files = runtime::newArray({str(file)});
    // Built-ins that take a source and a target appear with the zero byte in each place where both
    // are checked, such as FRENAME with a bad source and FRENAMEEX with a bad target. The other
    // argument is then usable, so the refusal can only come from the bad name.
    const Case cases[] = {
        {"MEMOREAD", {str(file)}, ""},
        {"MEMOWRITE", {str(file), str("x")}, ".F."},
        {"MEMOWRIT", {str(fresh), str("x")}, ".F."},
        {"FERASE", {str(file)}, "-1"},
        {"FCREATE", {str(file)}, "-1"},
        {"FCREATE", {str(fresh)}, "-1"},
        {"FOPEN", {str(file), num(2)}, "-1"},
        {"FILE", {str(file)}, ".F."},
        {"FRENAME", {str(file), str(base + "/moved")}, "-1"},
        {"FRENAMEEX", {str(ini), str(withZero(base + "/moved", ""))}, "-1"},
        {"DIRECTORY", {str(withZero(base + "/*", ".ini"))}, "{}"},
        {"DIRECTORY", {str(dir), str("D")}, "{}"},
        {"ADIR", {str(withZero(base + "/se*", "x"))}, "0"},
        {"DIRREMOVE", {str(dir)}, ".F."},
        {"EXISTDIR", {str(dir)}, ".F."},
        {"CHMOD", {str(file), num(0)}, ".F."},
        {"MAKEDIR", {str(fresh)}, std::to_string(EINVAL)},
        {"CPYS2T", {str(file), str(out)}, ".F."},
        {"CPYT2S", {str(ini), str(outFolder)}, ".F."},
        // Cleaning the path would drop the element that holds the byte.
        {"CPYS2T", {str(ini), str(withZero(out + "/x", "/.."))}, ".F."},
        {"CPYS2TEX", {str(file), str(out + "/copy.ini")}, ".F."},
        {"CPYS2TEX", {str(ini), str(withZero(out + "/copy.ini", ""))}, ".F."},
        {"CPYS2TW", {str(file)}, "-2"},
        {"CPYF2WEB", {str(file)}, ""},
        {"FT_FUSE", {str(file)}, "-1"},
        {"GZCOMPRESS", {str(file)}, ".F."},
        {"GZCOMPRESS", {str(ini), str(withZero(out + "/s.gz", ""))}, ".F."},
        {"GZDECOMP", {str(file), str(out)}, ".F."},
        {"FZIP", {str(out + "/a.zip"), files}, "-1"},
        {"FZIP", {str(withZero(out + "/a.zip", "")), runtime::newArray({str(ini)})}, "-1"},
        {"FUNZIP", {str(file), str(out)}, "-1"},
        {"FLISTZIP", {str(file)}, "{}"},
        {"TARCOMPRESS", {files, str(out + "/a.tar")}, ""},
        {"TARDECOMP", {str(file), str(out)}, ".F."},
        {"MSCOMPRESS", {files, str(out + "/a.mzp")}, ""},
        {"MSDECOMP", {str(file), str(out)}, ".F."},
        {"GETINISESSIONS", {str(file)}, "{}"},
        {"GETPVPROFSTRING", {str("s"), str("k"), str("none"), str(file)}, "none"},
        {"DELETEKEYINI", {str("s"), str("k"), str(file)}, ".F."},
        {"DELETESECTIONINI", {str("s"), str(file)}, ".F."},
        {"XMLPARSERFILE", {str(xml)}, "Nil"},
        {"XMLC14NFILE", {str(xml)}, ""},
        {"XMLFVLDSCH", {str(xml), str(xml)}, ".F."},
        {"SHELLEXECUTE", {str("open"), str(file)}, "2"},
        {"WAITRUN", {str(withZero("/bin/true", "x"))}, "-1"},
    };
    for (const Case& c : cases) {
        // A new VM for each case keeps the file error of one built-in from showing up in the next.
        auto vm = emptyVM();
        const Value answer = callOk(*vm, c.builtin, c.args);
        EXPECT_EQ(answer.string(), c.answer) << c.builtin;
        // The names are C strings, so without the string_view the comparison would be between
        // addresses. FERROR has to run on the same VM right after the call, as it reads the error
        // that call left behind.
        if (std::string_view(c.builtin) == "FOPEN" || std::string_view(c.builtin) == "FCREATE") {
            EXPECT_EQ(callOk(*vm, "FERROR").asNumber(), 2) << c.builtin;
        }
    }
    // The answers alone do not prove that nothing happened. The content shows a write through the
    // cut name, and the entry list shows anything created, renamed or deleted, such as base/new
    // from the fresh name or a missing dir.
    EXPECT_EQ(contentOf(folder / "server.ini"), "[s]\nk=secret\n");
    EXPECT_EQ(entriesBelow(folder), before);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace morlac::host
