// An editor's side of a debug-adapter connection for the tests: raw request
// frames out, every message in kept in arrival order by a reader thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "dap/wire.h"

namespace morlac::dap::testing {

using namespace std::chrono_literals;

// Writes all of bytes to a descriptor.
inline void writeRaw(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put <= 0) return;
        bytes.remove_prefix(size_t(put));
    }
}

inline std::string frame(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The text of a member path of a message's body, for short checks:
// "body.stackFrames.0.line" and the like. Numbers come back in their
// shortest form, missing members as "<none>".
inline std::string at(const support::json::Value& root, std::string_view path) {
    const support::json::Value* value = &root;
    while (!path.empty()) {
        size_t dot = path.find('.');
        std::string_view step = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        if (value->isArray()) {
            size_t index = std::stoul(std::string(step));
            if (index >= value->asArray().size()) return "<none>";
            value = &value->asArray()[index];
        } else {
            value = value->isObject() ? value->find(step) : nullptr;
            if (!value) return "<none>";
        }
    }
    if (value->isString()) return value->asString();
    std::string text;
    (void)support::json::write(*value, text);
    return text;
}

class Client {
public:
    // Connected to the adapter through a socket pair; the adapter's end is
    // adapterSocket().
    Client() {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        own_ = pair[0];
        adapter_ = pair[1];
        start(own_);
    }
    // Over a socket connected elsewhere (TCP).
    explicit Client(int socket) : own_(socket) { start(own_); }

    ~Client() {
        hangUp();
        if (reader_.joinable()) reader_.join();
        ::close(own_);
        if (adapter_ >= 0) ::close(adapter_);
    }

    int adapterSocket() const { return adapter_; }

    // The editor goes away: the adapter reads the end of its input.
    void hangUp() { ::shutdown(own_, SHUT_RDWR); }

    void sendRaw(std::string_view bytes) { writeRaw(own_, bytes); }

    // Sends a request and returns its seq. arguments is JSON text or empty.
    int64_t send(std::string_view command, std::string_view arguments = "") {
        int64_t seq = ++seq_;
        std::string body = "{\"seq\":" + std::to_string(seq) + ",\"type\":\"request\",\"command\":\"" +
                           std::string(command) + "\"";
        if (!arguments.empty()) body += ",\"arguments\":" + std::string(arguments);
        body += "}";
        writeRaw(own_, frame(body));
        return seq;
    }

    // The response to request seq; fails the test after a while without it.
    Envelope response(int64_t seq) {
        return wait([&](const Envelope& m) { return m.type == "response" && m.requestSeq == seq; }, nullptr);
    }
    // Sends and waits for the response.
    Envelope request(std::string_view command, std::string_view arguments = "") {
        return response(send(command, arguments));
    }
    // The next event of that name after the last one taken this way.
    Envelope event(std::string_view name) {
        return wait([&](const Envelope& m) { return m.type == "event" && m.event == name; }, &eventCursor_);
    }
    // Every message so far, in order, as "response:<command>" or "event:<name>".
    std::vector<std::string> trail() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const Envelope& m : messages_)
            names.push_back(m.type == "event" ? "event:" + m.event : "response:" + m.command);
        return names;
    }
    std::vector<Envelope> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // The text of all "output" events of that category so far.
    std::string output(std::string_view category) {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const Envelope& m : messages_)
            if (m.event == "output" && at(m.body, "category") == category) text += at(m.body, "output");
        return text;
    }
    // Whether the adapter closed its side (the reader met the end).
    bool closedByAdapter() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [this] { return ended_; });
    }
    std::string readError() {
        std::lock_guard lock(mutex_);
        return readError_;
    }

private:
    void start(int fd) {
        conn_ = std::make_unique<Conn>(fd, fd);
        reader_ = std::thread([this] {
            for (;;) {
                auto message = conn_->readMessage();
                std::lock_guard lock(mutex_);
                if (!message.ok()) {
                    readError_ = message.error().message();
                    ended_ = true;
                    changed_.notify_all();
                    return;
                }
                messages_.push_back(std::move(message).value());
                changed_.notify_all();
            }
        });
    }

    Envelope wait(const std::function<bool(const Envelope&)>& matches, size_t* cursor) {
        std::unique_lock lock(mutex_);
        size_t from = cursor ? *cursor : 0;
        Envelope found;
        bool ok = changed_.wait_for(lock, 20s, [&] {
            for (size_t i = from; i < messages_.size(); ++i)
                if (matches(messages_[i])) {
                    found = messages_[i];
                    if (cursor) *cursor = i + 1;
                    return true;
                }
            from = messages_.size();
            return ended_;
        });
        if (!ok || found.type.empty()) ADD_FAILURE() << "no such message arrived";
        return found;
    }

    int own_ = -1;
    int adapter_ = -1;
    int64_t seq_ = 0;
    std::unique_ptr<Conn> conn_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Envelope> messages_;
    size_t eventCursor_ = 0;
    bool ended_ = false;
    std::string readError_;
};

}  // namespace morlac::dap::testing
