// Children that run on alone: SHELLEXECUTE and WINEXEC start them through
// argv alone, answer their status numbers and leave no zombie behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "temp_dir.h"
#include "unit/lib/natives_helpers.h"

namespace morlac::vm {
namespace {

using testing::callOk;
using testing::emptyVM;
using testing::str;

// Children of this process by state letter, read from /proc.
int childrenInState(char state) {
    int found = 0;
    const pid_t self = getpid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // pid (comm) state ppid ...: the name may hold blanks and parentheses.
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char st;
        long ppid;
        if (rest >> st >> ppid && ppid == self && st == state) ++found;
    }
    return found;
}

// Waits, bounded, until the condition holds.
template <typename F>
bool eventually(F condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Shell : public morlac::testing::TempDirTest {
protected:
    // An executable script in the test folder.
    std::string script(std::string_view name, std::string_view body) {
        std::string file = writeFile(name, "#!/bin/sh\n" + std::string(body));
        ::chmod(file.c_str(), 0755);
        return file;
    }
};

TEST_F(Shell, TwoHundredWinExecsLeaveNoZombie) {
    auto vm = emptyVM();
    for (int i = 0; i < 200; ++i) ASSERT_EQ(callOk(*vm, "WINEXEC", {str("true")}).asNumber(), 0) << i;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(callOk(*vm, "SHELLEXECUTE", {str(""), str("true")}).asNumber(), 33) << i;
    EXPECT_TRUE(eventually([] { return childrenInState('Z') == 0; })) << childrenInState('Z') << " zombies";
}

TEST_F(Shell, WinExecAnswers) {
    auto vm = emptyVM();
    std::string marker = path("ran");
    std::string prog = script("prog.sh", "echo \"$@\" > " + marker + "\n");
    EXPECT_EQ(callOk(*vm, "WINEXEC", {str("  " + prog + "\t one  two ")}).asNumber(), 0);
    EXPECT_TRUE(eventually([&] { return readAll(marker) == "one two\n"; })) << readAll(marker);
    EXPECT_EQ(callOk(*vm, "WINEXEC", {str("")}).asNumber(), 2);
    EXPECT_EQ(callOk(*vm, "WINEXEC", {str(" \t ")}).asNumber(), 2);
    EXPECT_EQ(callOk(*vm, "WINEXEC", {str("no-such-program-here")}).asNumber(), 2);
    // No quoting: the quoted path is cut at its blank.
    EXPECT_EQ(callOk(*vm, "WINEXEC", {str("\"/usr/bin/my prog\" x")}).asNumber(), 2);
    // Found but not startable.
    std::string plain = writeFile("plain.txt", "text");
    ::chmod(plain.c_str(), 0644);
    EXPECT_EQ(callOk(*vm, "WINEXEC", {str(plain)}).asNumber(), 5);
}

TEST_F(Shell, ShellExecuteRunsProgramsAndOpensTheRestWithTheDesktopOpener) {
    std::string opened = path("opened");
    script("bin/xdg-open", "echo \"$@\" >> " + opened + "\n");
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (path("bin") + ":" + oldPath).c_str(), 1);
    auto vm = emptyVM();

    EXPECT_EQ(callOk(*vm, "SHELLEXECUTE", {str(" OPEN "), str("https://example.com/a b")}).asNumber(), 33);
    EXPECT_TRUE(eventually([&] { return readAll(opened) == "https://example.com/a b\n"; })) << readAll(opened);
    std::string document = writeFile("doc.txt", "hello");
    EXPECT_EQ(callOk(*vm, "SHELLEXECUTE", {str("open"), str(document)}).asNumber(), 33);
    EXPECT_TRUE(eventually([&] { return readAll(opened) == "https://example.com/a b\n" + document + "\n"; }));

    EXPECT_EQ(callOk(*vm, "SHELLEXECUTE", {str("open"), str("")}).asNumber(), 2);
    EXPECT_EQ(callOk(*vm, "SHELLEXECUTE", {str("open"), str(path("missing.txt"))}).asNumber(), 2);
    EXPECT_EQ(callOk(*vm, "SHELLEXECUTE", {str("open"), str("missing-program-name")}).asNumber(), 2);
    // Any other action runs the file itself: a document is no program.
    EXPECT_EQ(callOk(*vm, "SHELLEXECUTE", {str("print"), str(document)}).asNumber(), 5);

    // A program runs with the split parameters in the folder given.
    std::string where = path("where");
    std::string prog = script("prog.sh", "pwd > " + where + "; echo \"$@\" >> " + where + "\n");
    std::filesystem::create_directories(path("work"));
    EXPECT_EQ(callOk(*vm, "SHELLEXECUTE", {str("open"), str(prog), str(" -a  b "), str(path("work"))}).asNumber(), 33);
    EXPECT_TRUE(eventually([&] { return readAll(where) == path("work") + "\n-a b\n"; })) << readAll(where);
    EXPECT_EQ(callOk(*vm, "SHELLEXECUTE", {str(""), str(prog), str(""), str(path("no-folder"))}).asNumber(), 2);
    ::setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace morlac::vm
