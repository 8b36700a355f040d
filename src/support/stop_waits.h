// Stopping work early: a stop handed on to what the work said carries it
// out, and waits on descriptors that a stop ends (the stop of a run, a
// std::stop_token, made visible to poll() beside what the wait is for).
#pragma once

#include <poll.h>

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>

namespace morlac::support {

// A stop asked from any thread, at any time, carried out by what the work
// gave: given before the stop, it runs at the stop; given after it, at once.
// Once.
class StopRelay {
public:
    StopRelay() = default;
    StopRelay(const StopRelay&) = delete;
    StopRelay& operator=(const StopRelay&) = delete;

    // Before the work begins.
    void onStop(std::function<void()> stop);
    void stop();

private:
    std::mutex mutex_;
    std::function<void()> stop_;
    bool stopped_ = false;
};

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
