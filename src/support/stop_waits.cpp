// Descriptors that a stop makes readable (see stop_waits.h).
#include "support/stop_waits.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace morlac::support {

namespace {

// How long one poll lasts when no descriptor carries the stop: the stop is
// then seen within this time.
constexpr int kSliceMs = 100;

}  // namespace

void StopRelay::onStop(std::function<void()> stop) {
    std::unique_lock lock(mutex_);
    if (stopped_) {
        lock.unlock();
        stop();
        return;
    }
    stop_ = std::move(stop);
}

void StopRelay::stop() {
    std::function<void()> stop;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        stop = std::move(stop_);
    }
    if (stop) stop();
}

void StopDescriptor::Wake::operator()() const noexcept {
    const uint64_t one = 1;
    ssize_t written = ::write(fd, &one, sizeof one);
    (void)written;
}

StopDescriptor::StopDescriptor(std::stop_token stop) : stop_(std::move(stop)) {
    if (!stop_.stop_possible()) return;
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Runs at once when the stop was asked already.
    if (fd_ >= 0) wake_.emplace(stop_, Wake{fd_});
}

StopDescriptor::~StopDescriptor() {
    // The callback goes first: it may be writing the descriptor.
    wake_.reset();
    if (fd_ >= 0) ::close(fd_);
}

int StopDescriptor::poll(std::span<pollfd> fds, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::vector<pollfd> all(fds.begin(), fds.end());
    if (fd_ >= 0) all.push_back({fd_, POLLIN, 0});
    for (;;) {
        if (stopped()) {
            errno = ECANCELED;
            return -1;
        }
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = int(std::max<int64_t>(left, 0));
        }
        // Without a descriptor of its own the stop is looked at between slices.
        if (fd_ < 0 && stop_.stop_possible()) wait = wait < 0 ? kSliceMs : std::min(wait, kSliceMs);
        const int ready = ::poll(all.data(), all.size(), wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (stopped()) {
            errno = ECANCELED;
            return -1;
        }
        for (size_t i = 0; i < fds.size(); ++i) fds[i].revents = all[i].revents;
        if (ready > 0) return ready;
        if (timeoutMs >= 0 && Clock::now() >= deadline) return 0;
    }
}

}  // namespace morlac::support
