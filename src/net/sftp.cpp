// The SFTP built-ins: SFTPDIRLS lists a remote folder, SFTPDWLD1 and SFTPDWLD2 download one file, SFTPUPLD1 and SFTPUPLD2 upload one; the 1 forms log in with a password, the 2 forms with the private key the environment names.
//
// Every call opens its own connection, checks the server's host key against
// the known-hosts file of ZELVO_SFTP_KNOWN_HOSTS (no file, no connection),
// and closes everything before it answers a status number (SFTPDIRLS: the
// names on success). A transfer is written under a temporary name beside
// its target and renamed over it when complete, so a broken transfer never
// leaves a truncated file where the whole one is expected.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "net/families.h"
#include "net/libssh.h"
#include "net/sockets.h"
#include "support/files.h"
#include "support/text.h"
#include "vm/builtin.h"

namespace morlac::net {

using runtime::Value;

namespace {

constexpr double kMissing = -1111;    // a required argument is empty; the file to upload is missing
constexpr double kLocalFile = -1112;  // the local file cannot be created or opened
constexpr double kNotFound = 94;
constexpr double kDenied = 101;
constexpr double kLogInRefused = 84;
constexpr double kRefused = 67;
constexpr double kOther = 87;

// Establishing the connection is bounded by 30 seconds, and so is every
// later step of the exchange (handshake, log-in, each request).
constexpr std::chrono::seconds kLimit{30};

// Host names and paths lose their leading and trailing blanks.
std::string trimmedArg(Args args, size_t i) { return std::string(support::trim(TextArg(args, i, "").view(), " ")); }
std::string plainArg(Args args, size_t i) { return std::string(TextArg(args, i, "").view()); }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The status number of an error: its condition first, then its text.
double sftpStatusFromErr(const support::Error& error) {
    switch (ssh::conditionOf(error)) {
        case ssh::Condition::NotFound: return kNotFound;
        case ssh::Condition::PermissionDenied: return kDenied;
        case ssh::Condition::Other: break;
    }
    const std::string text = lower(error.message());
    auto holds = [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; };
    if (holds("unable to authenticate") || holds("authentication failed")) return kLogInRefused;
    if (holds("connection refused")) return kRefused;
    if (holds("no such file") || holds("not exist") || holds("no such directory")) return kNotFound;
    if (holds("permission denied")) return kDenied;
    return kOther;
}

Value status(double code) { return runtime::newNumber(code); }

using Connection = std::unique_ptr<ssh::Connection>;
using LogIn = std::function<support::Status(ssh::Connection&)>;

// The known-hosts file every server's key is checked against; it must name
// a file that can be read.
support::Result<std::string> knownHostsFile() {
    const char* raw = std::getenv("ZELVO_SFTP_KNOWN_HOSTS");
    const std::string path(support::trim(raw ? raw : "", " "));
    if (path.empty())
        return support::Error("ZELVO_SFTP_KNOWN_HOSTS não configurada: a chave do servidor não pode ser verificada");
    if (auto loaded = support::readFile(path, runtime::kMaxStringBytes); !loaded)
        return support::Error("falha ao carregar ZELVO_SFTP_KNOWN_HOSTS " + support::quote(path) + ": " +
                              loaded.error().message());
    return path;
}

// Host-key check, connection ("host" or "host:port", port 22 when the text
// holds no colon), log-in and the SFTP session; a stop ends any step at once.
support::Result<Connection> sftpDial(const std::string& host, const std::string& user, const LogIn& logIn,
                                     std::stop_token stop) {
    const std::string knownHosts = MORLAC_TRY(knownHostsFile());
    const std::string address = host.find(':') == std::string::npos ? host + ":22" : host;
    auto target = splitHostPort(address);
    if (!target) return support::Error("dial tcp: " + target.error().message());
    const std::string& port = target->port;
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535)
        return support::Error("dial tcp: address " + address + ": invalid port");
    Socket socket = MORLAC_TRY(dialTcp(target->host, port, kLimit, stop));
    Connection connection = MORLAC_TRY(
        ssh::Connection::open(std::move(socket), target->host, std::stoi(port), user, knownHosts, kLimit, stop));
    MORLAC_TRY(logIn(*connection));
    MORLAC_TRY(connection->startSftp());
    return connection;
}

support::Result<Connection> sftpConnectPassword(const std::string& host, const std::string& user,
                                                const std::string& password, std::stop_token stop) {
    return sftpDial(host, user, [&](ssh::Connection& c) { return c.logInWithPassword(password); }, std::move(stop));
}

// The key of ZELVO_SFTP_PRIVATE_KEY, opened with ZELVO_SFTP_CERT_PASSWORD
// when that is set; its failures come before any connection.
support::Result<Connection> sftpConnectKey(const std::string& host, const std::string& user, std::stop_token stop) {
    const char* rawPath = std::getenv("ZELVO_SFTP_PRIVATE_KEY");
    const std::string path(support::trim(rawPath ? rawPath : "", " "));
    if (path.empty())
        return support::Error(
            "ZELVO_SFTP_PRIVATE_KEY não configurada (equivalente à chave PrivateKey da seção [SFTP] do "
            "appserver.ini no servidor de aplicação real)");
    auto text = support::readFile(path, runtime::kMaxStringBytes);
    if (!text) return support::Error("falha ao ler chave privada " + support::quote(path) + ": " + text.error().message());
    const char* passPhrase = std::getenv("ZELVO_SFTP_CERT_PASSWORD");
    auto key = ssh::PrivateKey::parse(*text, passPhrase ? passPhrase : "");
    if (!key) return support::Error("falha ao decodificar chave privada: " + key.error().message());
    return sftpDial(host, user, [&](ssh::Connection& c) { return c.logInWithKey(*key); }, std::move(stop));
}

// ---------------------------------------------------------------------------
// Paths and temporary files
// ---------------------------------------------------------------------------

// The folder part of a slash-separated path, cleaned as text: "." when it
// has none.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    std::string folder = std::filesystem::path(path.substr(0, slash + 1)).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder.empty() ? "." : folder;
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name beside the target that nothing else uses: hidden, with the
// target's name and a random suffix.
std::string temporaryBeside(const std::string& target) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    const std::string folder = folderOf(target);
    const std::string prefix = folder == "." && target.find('/') == std::string::npos ? "" : folder + "/";
    return prefix + "." + baseOf(target) + ".part-" + suffix;
}

// Creates the folder and its missing parents, each with mode 755 (before
// the process's mask); failures are left for the file's creation to report.
void makeLocalFolders(const std::string& folder) {
    if (folder.empty() || folder == "." || folder == "/") return;
    struct stat info;
    if (::stat(folder.c_str(), &info) == 0) return;
    makeLocalFolders(folderOf(folder));
    ::mkdir(folder.c_str(), 0755);
}

// The same for a remote folder: a folder that exists is fine.
void makeRemoteFolders(ssh::Connection& connection, const std::string& folder, int depth = 0) {
    if (folder.empty() || folder == "." || folder == "/" || depth > 256) return;
    auto exists = connection.isFolder(folder);
    if (exists && *exists) return;
    makeRemoteFolders(connection, folderOf(folder), depth + 1);
    (void)connection.makeFolder(folder);
}

// The local file a download is written to, renamed over its target once
// complete and removed on any other way out.
class LocalDownload {
public:
    explicit LocalDownload(std::string target) : target_(std::move(target)) {}
    ~LocalDownload() {
        if (fd_ >= 0) ::close(fd_);
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }
    LocalDownload(const LocalDownload&) = delete;
    LocalDownload& operator=(const LocalDownload&) = delete;

    // Mode 666 before the process's mask, or the mode of the file it
    // replaces.
    bool create() {
        struct stat existing;
        const bool replaces = ::stat(target_.c_str(), &existing) == 0;
        if (replaces && S_ISDIR(existing.st_mode)) return false;
        for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
            temporary_ = temporaryBeside(target_);
            fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) {
            temporary_.clear();
            return false;
        }
        if (replaces) ::fchmod(fd_, existing.st_mode & 07777);
        return true;
    }

    support::Status write(std::string_view data) {
        while (!data.empty()) {
            const ssize_t put = ::write(fd_, data.data(), data.size());
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return support::Error("write " + target_ + ": " + std::strerror(errno));
            data.remove_prefix(static_cast<size_t>(put));
        }
        return {};
    }

    // Closes the file and puts it in place of the target.
    bool finish() {
        const bool closed = ::close(std::exchange(fd_, -1)) == 0;
        if (!closed || ::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
        temporary_.clear();
        return true;
    }

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
};

double sftpDownload(ssh::Connection& connection, const std::string& remoteFile, const std::string& localFile) {
    LocalDownload local(localFile);
    bool remoteOpened = false;
    bool created = false;
    auto opened = [&]() -> support::Status {
        remoteOpened = true;
        makeLocalFolders(folderOf(localFile));
        created = local.create();
        return created ? support::Status() : support::Status(support::Error("create " + localFile));
    };
    auto copied = connection.download(remoteFile, opened, [&](std::string_view data) { return local.write(data); });
    if (remoteOpened && !created) return kLocalFile;
    if (!copied.ok()) return sftpStatusFromErr(copied.error());
    return local.finish() ? 0 : kLocalFile;
}

double sftpUpload(ssh::Connection& connection, const std::string& localFile, const std::string& remoteFile) {
    const int fd = ::open(localFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kMissing : kLocalFile;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    makeRemoteFolders(connection, folderOf(remoteFile));
    const std::string temporary = temporaryBeside(remoteFile);
    std::string buffer(256 * 1024, '\0');
    auto source = [&]() -> support::Result<std::string_view> {
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got >= 0) return std::string_view(buffer.data(), static_cast<size_t>(got));
            if (errno != EINTR) return support::Error("read " + localFile + ": " + std::strerror(errno));
        }
    };
    support::Status sent = connection.upload(temporary, source);
    if (sent.ok()) sent = connection.rename(temporary, remoteFile);
    if (!sent.ok()) {
        (void)connection.remove(temporary);
        return sftpStatusFromErr(sent.error());
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The built-ins
// ---------------------------------------------------------------------------

// SFTPDIRLS(host, remoteFolder, user, password)
Answer sftpDirLs(VM& vm, Args args) {
    const std::string host = trimmedArg(args, 0);
    const std::string folder = trimmedArg(args, 1);
    if (host.empty() || folder.empty()) return status(kMissing);
    if (support::holdsZeroByte(folder)) return status(kNotFound);  // no name holds a zero byte
    vm.aboutToWait();
    auto connection = sftpConnectPassword(host, plainArg(args, 2), plainArg(args, 3), vm.stopToken());
    if (!connection) return status(sftpStatusFromErr(connection.error()));
    auto names = (*connection)->listFolder(folder);
    if (!names) return status(sftpStatusFromErr(names.error()));
    std::vector<Value> elements;
    elements.reserve(names->size());
    for (const std::string& name : *names) elements.push_back(runtime::newString(name));
    return runtime::newArray(std::move(elements));
}

enum class Transfer { Download, Upload };

// SFTPDWLD1/SFTPUPLD1(localFile, remoteFile, host, user, password) and the
// key forms SFTPDWLD2/SFTPUPLD2(localFile, remoteFile, host, user).
template <Transfer Direction, bool WithKey>
Answer transfer(VM& vm, Args args) {
    const std::string localFile = trimmedArg(args, 0);
    const std::string remoteFile = trimmedArg(args, 1);
    const std::string host = trimmedArg(args, 2);
    if (localFile.empty() || remoteFile.empty() || host.empty()) return status(kMissing);
    // No name holds a zero byte: the local file can be neither opened nor
    // made, and the server has no such file.
    if (support::holdsZeroByte(localFile)) return status(kLocalFile);
    if (support::holdsZeroByte(remoteFile)) return status(kNotFound);
    vm.aboutToWait();
    auto connection = WithKey ? sftpConnectKey(host, plainArg(args, 3), vm.stopToken())
                              : sftpConnectPassword(host, plainArg(args, 3), plainArg(args, 4), vm.stopToken());
    if (!connection) return status(sftpStatusFromErr(connection.error()));
    return status(Direction == Transfer::Download ? sftpDownload(**connection, remoteFile, localFile)
                                                  : sftpUpload(**connection, localFile, remoteFile));
}

constexpr NativeEntry kSftpEntries[] = {
    {"SFTPDIRLS", sftpDirLs},
    {"SFTPDWLD1", transfer<Transfer::Download, false>},
    {"SFTPDWLD2", transfer<Transfer::Download, true>},
    {"SFTPUPLD1", transfer<Transfer::Upload, false>},
    {"SFTPUPLD2", transfer<Transfer::Upload, true>},
};

}  // namespace

constinit const NativeFamily kSftpFamily{"net/sftp.cpp", kSftpEntries};

}  // namespace morlac::net
