// The libssh wrapper: the only file of the module that includes libssh's headers.
#include "net/libssh.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <deque>

#include "net/openssl.h"
#include "support/shared_library.h"

namespace morlac::net::ssh {

namespace {

// Every function of libssh the wrapper calls; the executable does not link
// the library, the first connection loads it.
#define MORLAC_LIBSSH_FUNCTIONS(X)                                                                                \
    X(sftp_async_read) X(sftp_async_read_begin) X(sftp_attributes_free) X(sftp_close) X(sftp_closedir)             \
    X(sftp_dir_eof) X(sftp_free) X(sftp_get_error) X(sftp_init) X(sftp_mkdir) X(sftp_new) X(sftp_open)              \
    X(sftp_opendir) X(sftp_read) X(sftp_readdir) X(sftp_rename) X(sftp_seek64) X(sftp_stat) X(sftp_unlink)          \
    X(sftp_write) X(ssh_connect) X(ssh_disconnect) X(ssh_free) X(ssh_get_error) X(ssh_key_free) X(ssh_new)          \
    X(ssh_options_set) X(ssh_pki_import_privkey_base64) X(ssh_session_is_known_server) X(ssh_userauth_password)    \
    X(ssh_userauth_publickey)

// Each name in the list becomes a function reached through api(), so a new libssh call has to be
// added to the list before the code below can use it.
MORLAC_LIBRARY_TABLE(LibSsh, MORLAC_LIBSSH_FUNCTIONS)

const LibSsh* load() {
    // OpenSSL first, the module's way, so libssh finds it started.
    openssl::start();
    // Gives null when the library cannot be loaded; PrivateKey::parse and Connection::open test
    // for that.
    return support::loadSharedLibrary<LibSsh>("libssh.so.4", resolveLibSsh);
}

const LibSsh* library() {
    // A local static is initialised once even when several threads arrive together, so a failed
    // load is remembered as null and not tried again.
    static const LibSsh* const instance = load();
    return instance;
}

// Dereferences without a check, so library() must already have answered non-null. The two entry
// points, PrivateKey::parse and Connection::open, make that test first; the other calls work on a
// key or session that came from them.
const LibSsh& api() { return *library(); }

// Carries a Condition inside the general error type, so callers can branch on the cause through
// conditionOf instead of comparing message text.
struct ConditionPayload final : support::ErrorPayload {
    explicit ConditionPayload(Condition c) : condition(c) {}
    Condition condition;
};

support::Error conditionError(Condition condition, std::string text) {
    return support::Error(std::move(text), std::make_shared<const ConditionPayload>(condition));
}

// Refuses every pass-phrase request: the key's reader never falls back on
// asking the terminal.
int noPassPhrase(const char*, char*, size_t, int, int, void*) { return -1; }

// Pieces of a download in flight at once, and their size.
constexpr uint32_t kPiece = 64 * 1024;
// Sixteen pieces of 64 KiB make at most 1 MiB asked for ahead of the answers.
constexpr size_t kInFlight = 16;

// The library reads its file options as patterns ("%d" its folder, a
// leading "~" the home folder): the path is escaped to name itself.
std::string literalPath(const std::string& path) {
    // For example "~/a%b" becomes "./~/a%%b": the prefix keeps the tilde from leading, and each
    // doubled percent sign is read back as one.
    std::string out = path.starts_with("~") ? "./" : "";
    for (char c : path) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

}  // namespace

// An error without a payload, or with one of another type, makes the cast give null and counts as
// Other.
Condition conditionOf(const support::Error& error) {
    const auto* payload = dynamic_cast<const ConditionPayload*>(error.payload().get());
    return payload ? payload->condition : Condition::Other;
}

// ---------------------------------------------------------------------------
// Private keys
// ---------------------------------------------------------------------------

support::Result<PrivateKey> PrivateKey::parse(const std::string& text, const std::string& passPhrase) {
    if (!library()) return support::Error("libssh unavailable");
    ssh_key key = nullptr;
    // An empty pass phrase is passed as null, which sends the library to noPassPhrase for an
    // encrypted key; its refusal makes the import fail instead of waiting for input.
    if (api().ssh_pki_import_privkey_base64(text.c_str(), passPhrase.empty() ? nullptr : passPhrase.c_str(),
                                            noPassPhrase, nullptr, &key) != SSH_OK ||
        !key) {
        // The failure itself does not say why, so the text is searched: the word ENCRYPTED
        // together with no pass phrase gives the first message, everything else the general one.
        return support::Error(passPhrase.empty() && text.find("ENCRYPTED") != std::string::npos
                                  ? "ssh: this private key is passphrase protected"
                                  : "ssh: cannot read the private key (wrong pass phrase or unsupported format)");
    }
    // The new object takes over the handle and frees it in its destructor.
    return PrivateKey(key);
}

PrivateKey::~PrivateKey() {
    if (key_) api().ssh_key_free(static_cast<ssh_key>(key_));
}

// The source is left with null, which its destructor skips, so the handle is freed once.
PrivateKey::PrivateKey(PrivateKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}

// ---------------------------------------------------------------------------
// Connections
// ---------------------------------------------------------------------------

struct Connection::State {
    ssh_session session = nullptr;
    sftp_session sftp = nullptr;
    SocketStopWatch onStop;  // on the session's socket
    // The library cannot send an empty user name; the log-in is then
    // refused here, as a server refuses it.
    bool noUser = false;
    // Also runs for a half-built state when open returns early, hence the null tests. Resetting
    // the stop callback waits for one already running on another thread, so it cannot act on a
    // descriptor that has been closed. The SFTP session goes before the SSH session it runs over.
    ~State() {
        // Before the session closes its socket.
        onStop.reset();
        if (sftp) api().sftp_free(sftp);
        if (session) {
            api().ssh_disconnect(session);
            api().ssh_free(session);
        }
    }

    // Copies the text out of the session's own storage, so an error can outlive the State it came
    // from.
    std::string sessionError() const { return api().ssh_get_error(session); }

    // The error of a failed SFTP request, by the server's status.
    support::Error sftpError(std::string_view what) const {
        const int code = sftp ? api().sftp_get_error(sftp) : SSH_FX_OK;
        // SSH_FX_OK here means the server reported no failure for the request, so the cause is
        // looked for in the SSH session. Other statuses keep their number: a status of 4 on
        // removing /a reads "remove /a: sftp status 4: " and then the session's text.
        switch (code) {
            case SSH_FX_NO_SUCH_FILE:
            case SSH_FX_NO_SUCH_PATH:
                return conditionError(Condition::NotFound, std::string(what) + ": file does not exist");
            case SSH_FX_PERMISSION_DENIED:
                return conditionError(Condition::PermissionDenied, std::string(what) + ": permission denied");
            case SSH_FX_OK:
                return support::Error(std::string(what) + ": " + sessionError());
            default:
                return support::Error(std::string(what) + ": sftp status " + std::to_string(code) + ": " + sessionError());
        }
    }
};

Connection::Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State, which only this file
// defines.
Connection::~Connection() = default;

// Returns a connection whose server key has been checked but on which nobody is logged in. The
// caller goes on with one of the log-in methods, then startSftp, then the file methods.
support::Result<std::unique_ptr<Connection>> Connection::open(Socket socket, const std::string& host, int port,
                                                              const std::string& user, const std::string& knownHosts,
                                                              std::chrono::seconds limit, std::stop_token stop) {
    if (!library()) return support::Error("ssh: libssh unavailable");
    auto state = std::make_unique<State>();
    state->session = api().ssh_new();
    if (!state->session) return support::Error("ssh: out of memory");
    ssh_session s = state->session;
    // The library reads its timeout option through a pointer to long, in whole seconds.
    const long seconds = static_cast<long>(limit.count());
    const int fd = socket.fd();
    // No configuration file of the user or the system, and no known-hosts
    // file but the one given.
    const bool noConfig = false;
    // The chain stops at the first refused option. The descriptor is handed over last, so on a
    // failure here the socket still belongs to the Socket object, which has not been released.
    if (api().ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &noConfig) != SSH_OK ||
        api().ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str()) != SSH_OK ||
        api().ssh_options_set(s, SSH_OPTIONS_PORT, &port) != SSH_OK ||
        (!user.empty() && api().ssh_options_set(s, SSH_OPTIONS_USER, user.c_str()) != SSH_OK) ||
        api().ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, literalPath(knownHosts).c_str()) != SSH_OK ||
        api().ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK ||
        api().ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &seconds) != SSH_OK ||
        api().ssh_options_set(s, SSH_OPTIONS_FD, &fd) != SSH_OK)
        return support::Error("ssh: " + state->sessionError());
    // The user option was skipped for an empty name, so this flag is what makes both log-in
    // methods answer "denied" without sending a request.
    state->noUser = user.empty();
    // The session closes the socket from here on.
    socket.release();
    // Set before the handshake so that a stop can interrupt it too. If the stop was already
    // requested, the callback runs at once, inside this constructor.
    if (stop.stop_possible()) state->onStop = std::make_unique<std::stop_callback<ShutDownSocket>>(stop, ShutDownSocket{fd});
    if (api().ssh_connect(s) != SSH_OK) return support::Error("ssh: handshake failed: " + state->sessionError());
    // Decided before the connection is handed out, so no password or key log-in is sent to a
    // server whose key does not match the known-hosts file. A changed key and a known host
    // offering another key type both count as a mismatch; a missing file counts as an unknown key.
    switch (api().ssh_session_is_known_server(s)) {
        case SSH_KNOWN_HOSTS_OK:
            break;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            return support::Error("ssh: handshake failed: knownhosts: key mismatch");
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            return support::Error("ssh: handshake failed: knownhosts: key is unknown");
        default:
            return support::Error("ssh: handshake failed: knownhosts: " + state->sessionError());
    }
    return std::unique_ptr<Connection>(new Connection(std::move(state)));
}

namespace {

// A partial success means the server wants a further method. One call tries one method, so it is
// reported like a denial. The detail text is used only for other failures, such as a lost
// connection.
support::Status logInOutcome(int result, std::string_view method, const std::string& detail) {
    if (result == SSH_AUTH_SUCCESS) return {};
    if (result == SSH_AUTH_DENIED || result == SSH_AUTH_PARTIAL)
        return support::Error("ssh: handshake failed: ssh: unable to authenticate, attempted methods [" +
                              std::string(method) + "], no supported methods remain");
    return support::Error("ssh: handshake failed: " + detail);
}

}  // namespace

support::Status Connection::logInWithPassword(const std::string& password) {
    // The null user name makes the library take the one set in open.
    const int result =
        state_->noUser ? SSH_AUTH_DENIED : api().ssh_userauth_password(state_->session, nullptr, password.c_str());
    return logInOutcome(result, "password", state_->sessionError());
}

support::Status Connection::logInWithKey(const PrivateKey& key) {
    // The key is only borrowed: the PrivateKey still owns it and may be used again.
    const int result = state_->noUser ? SSH_AUTH_DENIED
                                      : api().ssh_userauth_publickey(state_->session, nullptr, static_cast<ssh_key>(key.key_));
    return logInOutcome(result, "publickey", state_->sessionError());
}

// Must follow a successful log-in and come before any file method, since they all pass
// state_->sftp. When the second step fails the handle stays in place, so sftpError can ask it for
// the status and ~State frees it.
support::Status Connection::startSftp() {
    state_->sftp = api().sftp_new(state_->session);
    if (!state_->sftp) return support::Error("sftp: cannot start: " + state_->sessionError());
    if (api().sftp_init(state_->sftp) != SSH_OK) return state_->sftpError("sftp: cannot start");
    return {};
}

support::Result<std::vector<std::string>> Connection::listFolder(const std::string& path) {
    sftp_dir folder = api().sftp_opendir(state_->sftp, path.c_str());
    if (!folder) return state_->sftpError("open " + path);
    std::vector<std::string> names;
    // Null ends the loop both at the end of the folder and on a failure, which the end-of-folder
    // test below tells apart. That test has to come before sftp_closedir, which frees the handle.
    while (sftp_attributes entry = api().sftp_readdir(state_->sftp, folder)) {
        const std::string name = entry->name ? entry->name : "";
        api().sftp_attributes_free(entry);
        if (name != "." && name != "..") names.push_back(name);
    }
    const bool complete = api().sftp_dir_eof(folder) == 1;
    api().sftp_closedir(folder);
    // A listing cut short is dropped whole, so a caller never takes part of the names for all of
    // them.
    if (!complete) return state_->sftpError("read " + path);
    return names;
}

// A missing path answers false and not an error; other failures, such as a denied permission, are
// errors. The request follows symbolic links, so a link to a folder counts as a folder.
support::Result<bool> Connection::isFolder(const std::string& path) {
    sftp_attributes attributes = api().sftp_stat(state_->sftp, path.c_str());
    if (!attributes) {
        const int code = api().sftp_get_error(state_->sftp);
        if (code == SSH_FX_NO_SUCH_FILE || code == SSH_FX_NO_SUCH_PATH) return false;
        return state_->sftpError("stat " + path);
    }
    const bool folder = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
    api().sftp_attributes_free(attributes);
    return folder;
}

// Makes one level only: a missing parent folder is reported as an error.
support::Status Connection::makeFolder(const std::string& path) {
    if (api().sftp_mkdir(state_->sftp, path.c_str(), 0755) != SSH_OK) return state_->sftpError("mkdir " + path);
    return {};
}

support::Status Connection::download(const std::string& path, const std::function<support::Status()>& opened,
                                     const std::function<support::Status(std::string_view)>& sink) {
    sftp_file file = api().sftp_open(state_->sftp, path.c_str(), O_RDONLY, 0);
    if (!file) return state_->sftpError("open " + path);
    // Runs once the remote file is open and before any data arrives, so a missing file fails
    // without calling it. Its own error ends the download with nothing passed to the sink.
    if (support::Status ready = opened(); !ready.ok()) {
        api().sftp_close(file);
        return ready;
    }
    // Requests go out ahead of the answers; each answer is handed on in
    // file order. A short answer before the end is completed by reading the
    // rest of its range at once, before the next answer.
    struct Request {
        uint32_t id;
        uint64_t offset;
    };
    std::deque<Request> inFlight;
    uint64_t next = 0;
    bool ended = false;
    support::Status outcome;
    // Reused for every answer, so the view given to the sink holds only during that call.
    std::string buffer(kPiece, '\0');
    // Seeks before each request because completing a short answer also moves the file's position.
    // On failure neither next nor the queue changes.
    auto ask = [&]() -> bool {
        if (api().sftp_seek64(file, next) != 0) return false;
        const int id = api().sftp_async_read_begin(file, kPiece);
        if (id < 0) return false;
        inFlight.push_back({static_cast<uint32_t>(id), next});
        next += kPiece;
        return true;
    };
    while (outcome.ok()) {
        // The first pass asks for offsets 0, 65536 and so on up to 983040; later passes top the
        // queue up as answers are taken. Nothing new is asked once the end has been seen.
        while (!ended && inFlight.size() < kInFlight) {
            if (!ask()) {
                outcome = state_->sftpError("read " + path);
                break;
            }
        }
        // The break above leaves only the inner loop, so its error is caught here. An empty queue
        // after the end is the normal way out.
        if (!outcome.ok() || inFlight.empty()) break;
        const Request request = inFlight.front();
        inFlight.pop_front();
        // Waits for the oldest request by its number, which keeps the data in file order whatever
        // order the server answers in.
        const int got = api().sftp_async_read(file, buffer.data(), kPiece, request.id);
        if (got < 0) {
            outcome = state_->sftpError("read " + path);
            break;
        }
        // The end stops new requests, but the loop goes on taking the queued ones until none is
        // left.
        if (got == 0) {
            ended = true;
            continue;
        }
        outcome = sink(std::string_view(buffer.data(), static_cast<size_t>(got)));
        // The rest of a short piece, read before anything after it.
        uint64_t filled = request.offset + static_cast<uint64_t>(got);
        // A piece at offset 65536 that brings 20000 bytes gives filled 85536 and end 131072, so
        // 45536 bytes are still read here before the next queued answer is handed on.
        const uint64_t end = request.offset + kPiece;
        while (outcome.ok() && !ended && filled < end) {
            if (api().sftp_seek64(file, filled) != 0) {
                outcome = state_->sftpError("read " + path);
                break;
            }
            const ssize_t more = api().sftp_read(file, buffer.data(), static_cast<size_t>(end - filled));
            if (more < 0) {
                outcome = state_->sftpError("read " + path);
            } else if (more == 0) {
                ended = true;
            } else {
                filled += static_cast<uint64_t>(more);
                outcome = sink(std::string_view(buffer.data(), static_cast<size_t>(more)));
            }
        }
    }
    // Answers still due are collected, so none is left queued.
    while (!inFlight.empty()) {
        // Their data is discarded. A failed answer ends the collecting, since the outcome is
        // already settled.
        if (api().sftp_async_read(file, buffer.data(), kPiece, inFlight.front().id) < 0) break;
        inFlight.pop_front();
    }
    api().sftp_close(file);
    return outcome;
}

// Pulls pieces from source until it gives an empty one, which means the end, or an error, which is
// returned. An existing file is emptied before the first piece is asked for, and a failure leaves
// under the path whatever was written by then.
support::Status Connection::upload(const std::string& path, const std::function<support::Result<std::string_view>()>& source) {
    sftp_file file = api().sftp_open(state_->sftp, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!file) return state_->sftpError("create " + path);
    support::Status outcome;
    for (;;) {
        auto piece = source();
        if (!piece) {
            outcome = piece.error();
            break;
        }
        if (piece->empty()) break;
        // Points into the source's memory, which must stay valid until the source is called again.
        std::string_view rest = *piece;
        while (!rest.empty()) {
            // A piece of 150000 bytes goes out as 65536, 65536 and 18928 when each write is taken
            // whole; a shorter write just moves the start of the rest.
            const size_t size = std::min<size_t>(rest.size(), kPiece);
            const ssize_t put = api().sftp_write(file, rest.data(), size);
            // Zero counts as a failure too, or the loop would never end. The bytes left in rest
            // are what the check below turns into an error.
            if (put <= 0) break;
            rest.remove_prefix(static_cast<size_t>(put));
        }
        if (!rest.empty()) {
            outcome = state_->sftpError("write " + path);
            break;
        }
    }
    // The file is closed whatever happened before. A failed close counts because a server may
    // report a lost write only then, but it does not replace an earlier error.
    if (api().sftp_close(file) != SSH_OK && outcome.ok()) outcome = state_->sftpError("close " + path);
    return outcome;
}

support::Status Connection::rename(const std::string& from, const std::string& to) {
    if (api().sftp_rename(state_->sftp, from.c_str(), to.c_str()) == SSH_OK) return {};
    // A server without the replacing rename refuses an existing target:
    // that one file goes first.
    sftp_attributes target = api().sftp_stat(state_->sftp, to.c_str());
    if (target) {
        // Only a regular file is removed to make room; a folder or anything else at the target
        // stays and the rename fails. If the second rename is refused, the old target is already
        // gone while the source keeps its name.
        const bool regular = target->type == SSH_FILEXFER_TYPE_REGULAR;
        api().sftp_attributes_free(target);
        if (regular && api().sftp_unlink(state_->sftp, to.c_str()) == SSH_OK &&
            api().sftp_rename(state_->sftp, from.c_str(), to.c_str()) == SSH_OK)
            return {};
    }
    return state_->sftpError("rename " + from);
}

support::Status Connection::remove(const std::string& path) {
    // The request removes files, not folders, so a folder's path comes back as an error.
    if (api().sftp_unlink(state_->sftp, path.c_str()) != SSH_OK) return state_->sftpError("remove " + path);
    return {};
}

}  // namespace morlac::net::ssh
