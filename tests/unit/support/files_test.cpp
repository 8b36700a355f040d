// Whole-file reads: regular files around the read step's size, pipes read in
// steps, the size limit on both, and the failures.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/files.h"
#include "temp_dir.h"

namespace morlac::support {
namespace {

namespace fs = std::filesystem;

class ReadFileTest : public morlac::testing::TempDirTest {
protected:
    // Text of n bytes that differs from place to place, so a misplaced
    // piece shows.
    static std::string textOf(size_t n) {
        std::string text(n, '\0');
        for (size_t i = 0; i < n; ++i) text[i] = char('a' + (i * 7 + i / 251) % 26);
        return text;
    }
    // Reads a FIFO a thread writes text into, as readFile(path, maxBytes).
    Result<std::string> readThroughFifo(const std::string& text, size_t maxBytes) {
        std::string fifo = path("fifo");
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            // A reader that stops early makes the write fail (EPIPE, the
            // signal held back on this thread): ignored.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            std::ofstream out(fifo, std::ios::binary);
            out << text;
        });
        auto result = readFile(fifo, maxBytes);
        writer.join();
        fs::remove(fifo);
        return result;
    }

};

TEST_F(ReadFileTest, RegularFilesOfEverySizeAroundTheStepComeBackWhole) {
    for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(300000)}) {
        const std::string text = textOf(size);
        auto read = readFile(writeFile("f", text), 1 << 20);
        ASSERT_TRUE(read.ok()) << size << ": " << read.error().message();
        EXPECT_EQ(*read, text) << size;
    }
}

TEST_F(ReadFileTest, PipesAreReadInStepsUntilTheirEnd) {
    for (size_t size : {size_t(0), size_t(10), size_t(65536), size_t(200001)}) {
        const std::string text = textOf(size);
        auto read = readThroughFifo(text, 1 << 20);
        ASSERT_TRUE(read.ok()) << size << ": " << read.error().message();
        EXPECT_EQ(*read, text) << size;
    }
}

TEST_F(ReadFileTest, TheLimitHoldsForFilesAndPipes) {
    const std::string file = writeFile("limit", textOf(1000));
    EXPECT_TRUE(readFile(file, 1000).ok());
    auto over = readFile(file, 999);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message(), "read " + file + ": file larger than 999 bytes");

    EXPECT_TRUE(readThroughFifo(textOf(70000), 70000).ok());
    auto piped = readThroughFifo(textOf(70001), 70000);
    ASSERT_FALSE(piped.ok());
    EXPECT_NE(piped.error().message().find(": file larger than 70000 bytes"), std::string::npos);
}

TEST_F(ReadFileTest, MissingFilesAndFoldersFail) {
    auto missing = readFile(path("none"), 100);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message().rfind("open " + path("none") + ": ", 0), 0u);
    auto folder = readFile(dir_.string(), 100);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().message(), "read " + dir_.string() + ": is a directory");
}

}  // namespace
}  // namespace morlac::support
