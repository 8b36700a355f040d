// Web mode's debug port: an editor attaches over TCP on the loopback address
// and debugs the next browser session.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "dap/server.h"
#include "support/result.h"

namespace morlac::dap {

class DebugPort {
public:
    // Listens on 127.0.0.1 at port ("0" takes a free one) and serves editors
    // on threads of its own, one connection at a time: a connection that
    // arrives while another is attached is closed at once. Stack frames name
    // sourcePath. Fails with "listen tcp 127.0.0.1:<port>: <reason>".
    static support::Result<std::unique_ptr<DebugPort>> listen(std::string_view port, std::string sourcePath);

    // Stops listening, drops the attached editor (its bound session runs on)
    // and waits for the threads.
    ~DebugPort();
    DebugPort(const DebugPort&) = delete;
    DebugPort& operator=(const DebugPort&) = delete;

    uint16_t port() const { return port_; }

    // For each web session, after its VM is made and before it runs: binds
    // the VM to the attached editor when there is one that has finished
    // configuring and no other session is bound. When bound, the session
    // copies its output to binding.output and must call binding.done with
    // the run's status once the run has ended.
    SessionBinding offerSession(vm::Machine& vm);

private:
    DebugPort(int listener, uint16_t port, std::string sourcePath);
    void acceptLoop();
    void serveConnection(int socket, std::shared_ptr<Server> server, std::shared_ptr<Conn> conn);

    const int listener_;
    const uint16_t port_;
    const std::string sourcePath_;
    std::thread acceptor_;

    std::mutex mutex_;
    // Guarded by mutex_.
    std::shared_ptr<Server> attached_;  // the connected editor's adapter
    int attachedSocket_ = -1;
    std::thread connection_;  // serves attached_; joined before the next
    bool stopping_ = false;
};

}  // namespace morlac::dap
