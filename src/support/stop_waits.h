// Waits on descriptors that a stop ends early: the stop of a run (a
// std::stop_token) made visible to poll() beside what the wait is for.
#pragma once

#include <poll.h>

#include <optional>
#include <span>
#include <stop_token>

namespace morlac::support {

// A descriptor that becomes readable once a stop is asked, kept for the
// waits of one call.
class StopDescriptor {
public:
    explicit StopDescriptor(std::stop_token stop);
    ~StopDescriptor();
    StopDescriptor(const StopDescriptor&) = delete;
    StopDescriptor& operator=(const StopDescriptor&) = delete;

    // -1 when no stop can come (a token without a source), or when no
    // descriptor could be had (then waits are sliced, see poll).
    int fd() const { return fd_; }
    bool stopped() const { return stop_.stop_requested(); }

    // poll() over fds and the stop: the number of fds ready, 0 when the
    // time ran out (timeoutMs -1: none), -1 with errno set when poll
    // failed, or ECANCELED once a stop was asked.
    int poll(std::span<pollfd> fds, int timeoutMs);

private:
    struct Wake {
        int fd;
        void operator()() const noexcept;
    };
    std::stop_token stop_;
    int fd_ = -1;
    std::optional<std::stop_callback<Wake>> wake_;
};

}  // namespace morlac::support
