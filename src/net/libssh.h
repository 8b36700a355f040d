// The libssh wrapper: an SSH connection with its host key checked, password or key log-in, and the SFTP operations the transfer built-ins need, in the module's own types.
#pragma once

// libssh is loaded by the first connection, after OpenSSL has been started
// the module's way (net/openssl.h), never at process start-up.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/sockets.h"
#include "support/result.h"

namespace morlac::net::ssh {

// The conditions a caller tells apart, carried by an error beside its text.
enum class Condition : uint8_t { Other, NotFound, PermissionDenied };
Condition conditionOf(const support::Error& error);

// A private key read from its text (PEM or OpenSSH format).
class PrivateKey {
public:
    // An empty pass phrase reads the key as unencrypted; an encrypted key
    // then fails (nothing ever asks for a pass phrase on the terminal).
    static support::Result<PrivateKey> parse(const std::string& text, const std::string& passPhrase);
    ~PrivateKey();
    PrivateKey(PrivateKey&& other) noexcept;
    PrivateKey& operator=(PrivateKey&& other) = delete;
    PrivateKey(const PrivateKey&) = delete;

private:
    friend class Connection;
    explicit PrivateKey(void* key) : key_(key) {}
    void* key_;
};

// One SSH connection and, once started, its SFTP session. Every blocking
// step (the handshake, each log-in and each SFTP request) is bounded by the
// time limit given to open.
class Connection {
public:
    // The handshake over a connected socket (the connection owns it from
    // here on), then the server's host key checked against the known-hosts
    // file for host and port; only the entries of that file count.
    // A stop shuts the socket down: the step under way fails at once.
    static support::Result<std::unique_ptr<Connection>> open(Socket socket, const std::string& host, int port,
                                                             const std::string& user, const std::string& knownHosts,
                                                             std::chrono::seconds limit, std::stop_token stop = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A refused log-in fails with a text that says "unable to authenticate".
    support::Status logInWithPassword(const std::string& password);
    support::Status logInWithKey(const PrivateKey& key);
    support::Status startSftp();

    // SFTP requests. Errors carry NotFound or PermissionDenied when the
    // server says so.
    support::Result<std::vector<std::string>> listFolder(const std::string& path);
    // Whether the path exists and is a folder.
    support::Result<bool> isFolder(const std::string& path);
    support::Status makeFolder(const std::string& path);
    // Opens the file, calls `opened` (whose error ends the transfer), then
    // reads the whole file in order, several requests in flight at a time,
    // handing each piece to the sink; a sink error ends the transfer.
    support::Status download(const std::string& path, const std::function<support::Status()>& opened,
                             const std::function<support::Status(std::string_view)>& sink);
    // Creates (or truncates) the file and writes what the source gives
    // until it gives an empty piece.
    support::Status upload(const std::string& path, const std::function<support::Result<std::string_view>()>& source);
    // Renames over an existing file where the server allows.
    support::Status rename(const std::string& from, const std::string& to);
    support::Status remove(const std::string& path);

private:
    struct State;
    explicit Connection(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace morlac::net::ssh
