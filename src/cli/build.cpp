// The `build` command: writes the launcher and the bytecode into a private
// temporary folder, has the C++ compiler build them against the runtime
// library, and moves the executable into place.
#include "cli/build.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ast/ast.h"
#include "compiler/pipeline.h"
#include "support/text.h"


namespace morlac::cli {

namespace fs = std::filesystem;

namespace {

// The launcher. "__ZELVO_APP_TITLE__" stands inside a string literal and
// "__ZELVO_BUILT_AS_GUI__" where a bool goes. The bytecode file lies beside
// the source while the compiler runs (its working folder), and the assembler
// embeds it whole: no C array to parse, whatever its size.
constexpr std::string_view kStubTemplate = R"stub(// Launcher of a standalone program, written by `morlac build`.
#include <cstddef>

extern "C" int morlac_run_embedded(const unsigned char* bytecode, std::size_t size, const char* title,
                                   int builtAsGui, int argc, char** argv);

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl morlac_bytecode_begin\n"
        ".hidden morlac_bytecode_begin\n"
        "morlac_bytecode_begin:\n"
        ".incbin \"bytecode.json\"\n"
        ".globl morlac_bytecode_end\n"
        ".hidden morlac_bytecode_end\n"
        "morlac_bytecode_end:\n"
        ".byte 0\n"
        ".previous\n");

extern "C" const unsigned char morlac_bytecode_begin[];
extern "C" const unsigned char morlac_bytecode_end[];

static const char kTitle[] = "__ZELVO_APP_TITLE__";
static const bool kBuiltAsGui = __ZELVO_BUILT_AS_GUI__;

int main(int argc, char** argv) {
    return morlac_run_embedded(morlac_bytecode_begin, std::size_t(morlac_bytecode_end - morlac_bytecode_begin),
                               kTitle, kBuiltAsGui ? 1 : 0, argc, argv);
}
)stub";

constexpr std::string_view kTitlePlaceholder = "__ZELVO_APP_TITLE__";
constexpr std::string_view kGuiPlaceholder = "__ZELVO_BUILT_AS_GUI__";

constexpr const char* kStubFile = "main.cpp";
constexpr const char* kBytecodeFile = "bytecode.json";

// The title as the inside of a C++ string literal. Every byte outside plain
// printable ASCII, and the quote, backslash and question mark, becomes a
// three-digit octal escape, so no file name can end the literal early.
std::string literalText(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += char(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", unsigned(c));
            out += escaped;
        }
    }
    return out;
}


void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}


std::string envText(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool holdsRuntime(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / kRuntimeArchive, ec) && fs::is_regular_file(dir / kRuntimeLinkFile, ec);
}

// The running executable's folder, links resolved; empty when unknown.
fs::path executableFolder() {
    std::error_code ec;
    fs::path self = fs::canonical("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path();
}

std::string errnoText(int code) { return std::strerror(code); }

// The temporary folder is removed on every way out of a build.
class TempFolder {
public:
    explicit TempFolder(fs::path path) : path_(std::move(path)) {}
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

support::Result<std::unique_ptr<TempFolder>> makeTempFolder() {
    std::string base = envText("TMPDIR");
    if (base.empty() || base[0] != '/') base = "/tmp";
    std::string pattern = (fs::path(base) / "zelvo-build-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700: private to this user.
    if (!::mkdtemp(pattern.data())) return support::Error("cannot create temp dir: " + errnoText(errno));
    return std::make_unique<TempFolder>(fs::path(pattern));
}

support::Status writeFile(const fs::path& path, std::string_view bytes, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return support::Error(errnoText(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            return support::Error(errnoText(code));
        }
        done += size_t(n);
    }
    if (::close(fd) != 0) return support::Error(errnoText(errno));
    return {};
}

// The link arguments of the runtime library, one per line.
support::Result<std::vector<std::string>> readLinkArguments(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return support::Error("cannot read " + file.string());
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) args.push_back(std::move(line));
    }
    return args;
}

// Runs the compiler in folder with a minimal environment, its standard
// output and error on outputFd and no standard input. No shell is involved.
support::Status runCompiler(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            const fs::path& folder, int outputFd) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd != STDOUT_FILENO) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    // What this process printed so far comes before the compiler's output.
    std::fflush(stdout);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return support::Error("build failed: " + argv[0] + ": " + errnoText(spawned));

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return support::Error("build failed: " + errnoText(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFSIGNALED(status)) return support::Error("build failed: signal " + std::to_string(WTERMSIG(status)));
    return support::Error("build failed: exit status " + std::to_string(WEXITSTATUS(status)));
}

// Renames the file into place; across file systems, copies it (with its
// mode) and removes the original.
support::Status moveFile(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    auto fail = [&to](const std::string& why) {
        return support::Error("cannot write the executable " + support::quote(to.string()) + ": " + why);
    };
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(errnoText(errno));
    struct stat info;
    if (::fstat(in, &info) != 0) {
        int code = errno;
        ::close(in);
        return fail(errnoText(code));
    }
    mode_t mode = info.st_mode & 07777;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        int code = errno;
        ::close(in);
        return fail(errnoText(code));
    }
    std::string failure;
    if (::fchmod(out, mode) != 0) failure = errnoText(errno);
    char buffer[1 << 16];
    while (failure.empty()) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errnoText(errno);
            break;
        }
        for (ssize_t done = 0; done < n && failure.empty();) {
            ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno != EINTR) failure = errnoText(errno);
                continue;
            }
            done += w;
        }
    }
    ::close(in);
    // The closing error counts: it may be the first report of a failed write.
    if (::close(out) != 0 && failure.empty()) failure = errnoText(errno);
    if (!failure.empty()) return fail(failure);
    if (::unlink(from.c_str()) != 0) return fail(errnoText(errno));
    return {};
}

}  // namespace

std::string buildTitle(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The extension runs from the path's last "." when no separator follows.
    size_t dot = path.find_last_of('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string_view extension = path.substr(dot);
        if (base.size() >= extension.size() && base.substr(base.size() - extension.size()) == extension)
            base.remove_suffix(extension.size());
    }
    std::string title(base);
    if (title.empty()) return "Zelvo";
    if (title[0] >= 'a' && title[0] <= 'z') title[0] = char(title[0] - 'a' + 'A');
    return title;
}

std::string stubSource(std::string_view title, bool gui) {
    std::string source(kStubTemplate);
    replaceAll(source, kTitlePlaceholder, literalText(title.empty() ? std::string_view("Zelvo") : title));
    replaceAll(source, kGuiPlaceholder, gui ? "true" : "false");
    return source;
}

support::Result<std::string> findRuntimeRoot() {
    std::vector<fs::path> candidates;
    if (std::string src = envText("ZELVO_SRC"); !src.empty()) candidates.emplace_back(src);
    if (fs::path self = executableFolder(); !self.empty()) candidates.push_back(self);
#ifdef MORLAC_RUNTIME_DIR
    candidates.emplace_back(MORLAC_RUNTIME_DIR);
#endif
    for (const fs::path& dir : candidates) {
        if (!holdsRuntime(dir)) continue;
        std::error_code ec;
        fs::path absolute = fs::absolute(dir, ec);
        return (ec ? dir : absolute).string();
    }
    return support::Error(
        "não encontrei um checkout local de morlac (necessário para compilar um executável standalone) — rode a "
        "partir de dentro do repositório Zelvo, ou defina a variável de ambiente ZELVO_SRC apontando para ele");
}

support::Result<std::string> findCompiler() {
    if (std::string named(support::trimAsciiSpace(envText("ZELVO_GO"))); !named.empty()) {
        std::error_code ec;
        fs::file_status status = fs::status(named, ec);
        if (ec || !fs::exists(status) || fs::is_directory(status))
            return support::Error("ZELVO_GO aponta para " + support::quote(named) + ", que não é um executável");
        fs::path absolute = fs::absolute(named, ec);
        return (ec ? fs::path(named) : absolute).string();
    }
    // Only absolute entries of PATH: the compiler never comes from the
    // current folder.
    std::string path = envText("PATH");
    for (const char* name : {"g++", "c++"}) {
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find(':', start);
            if (end == std::string::npos) end = path.size();
            std::string dir = path.substr(start, end - start);
            start = end + 1;
            if (dir.empty() || dir[0] != '/') continue;
            fs::path candidate = fs::path(dir) / name;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
        }
    }
    return support::Error("build failed: no C++ compiler found (g++ or c++ on PATH, or ZELVO_GO)");
}

support::Status buildStandaloneGUI(const compiler::Bytecode& bytecode, const std::string& outputPath,
                                   const std::string& title, bool gui, int outputFd) {
    // Everything that can be found out beforehand is, so a failure leaves no
    // temporary folder behind to begin with.
    std::string root = MORLAC_TRY(findRuntimeRoot());
    std::string compilerPath = MORLAC_TRY(findCompiler());
    std::vector<std::string> linkArgs = MORLAC_TRY(readLinkArguments(fs::path(root) / kRuntimeLinkFile));
    std::string name = fs::path(outputPath).filename().string();
    if (name.empty() || name == "." || name == "..")
        return support::Error("build failed: output path " + support::quote(outputPath) + " names no file");
    // The executable's folder must be there and writable: found out before
    // the compiler runs, and named, since the path is the user's typing.
    fs::path outputFolder = fs::path(outputPath).parent_path();
    if (outputFolder.empty()) outputFolder = ".";
    std::error_code folderError;
    if (!fs::is_directory(outputFolder, folderError))
        return support::Error("cannot write " + support::quote(outputPath) + ": no folder " +
                              support::quote(outputFolder.string()));
    if (::access(outputFolder.c_str(), W_OK | X_OK) != 0)
        return support::Error("cannot write " + support::quote(outputPath) + ": " + errnoText(errno));

    auto folder = MORLAC_TRY(makeTempFolder());
    const fs::path& dir = folder->path();

    if (auto saved = compiler::saveBytecode(bytecode, (dir / kBytecodeFile).string()); !saved.ok())
        return saved.error().withPrefix("cannot save bytecode: ");
    if (auto written = writeFile(dir / kStubFile, stubSource(title, gui), 0644); !written.ok())
        return written.error().withPrefix("cannot write stub: ");

    // The executable gets a folder of its own, so no output name can clash
    // with the files the compiler reads.
    const fs::path produced = dir / "out" / name;
    if (::mkdir(produced.parent_path().c_str(), 0700) != 0)
        return support::Error("cannot create temp dir: " + errnoText(errno));
    std::vector<std::string> argv = {compilerPath, "-o", produced.string(), kStubFile,
                                     (fs::path(root) / kRuntimeArchive).string()};
    argv.insert(argv.end(), linkArgs.begin(), linkArgs.end());
    // A minimal environment: the compiler's own folder first on the search
    // path (for its assembler and linker), its temporary files in the
    // private folder, and nothing else of this process's environment.
    std::string compilerDir = fs::path(compilerPath).parent_path().string();
    std::vector<std::string> env = {
        "PATH=" + compilerDir + ":/usr/local/bin:/usr/bin:/bin",
        "TMPDIR=" + dir.string(),
        "LC_ALL=C",
    };
    MORLAC_TRY(runCompiler(argv, env, dir, outputFd));
    return moveFile(produced, fs::path(outputPath));
}

support::Status buildStandalone(const std::string& path, const std::string& outputPath, const Options& options) {
    auto bytecode = compiler::loadAndCompile(path, {options.includes, options.defines});
    if (!bytecode.ok()) return bytecode.error();
    return buildStandaloneGUI(*bytecode, outputPath, buildTitle(path), options.gui, STDOUT_FILENO);
}

}  // namespace morlac::cli
