// Content-Length framing: the header block reader, the envelope decoder and
// the frame writer shared by the stdio and TCP transports.
#include "dap/wire.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/text.h"

namespace morlac::dap {

namespace json = support::json;

namespace {

// Reads errno, so it must run right after the failed call, before another library call can
// overwrite it.
std::string osError(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Reading errors without the generic "invalid JSON: " head: the caller puts
// its own in front.
std::string bareErrorText(std::string_view what, size_t offset) {
    return std::string(what) + " at byte " + std::to_string(offset);
}

// A null value succeeds and leaves out untouched, so the caller's default survives. decodeEnvelope
// passes null for absent keys too, which makes every field optional while a present value of the
// wrong type is still an error.
support::Status readText(const json::Value& value, std::string_view name, std::string& out) {
    if (value.isNull()) return {};
    if (!value.isString()) return support::Error("field \"" + std::string(name) + "\" is not a string");
    out = value.asString();
    return {};
}

support::Status readWhole(const json::Value& value, std::string_view name, int64_t& out) {
    if (value.isNull()) return {};
    // Fractions and magnitudes above 2^53 fail here as well as non-numbers: 7.0 is read as 7, 7.5
    // is refused.
    std::optional<int64_t> whole = wholeNumber(value);
    if (!whole) return support::Error("field \"" + std::string(name) + "\" is not an integer");
    out = *whole;
    return {};
}

support::Status readFlag(const json::Value& value, std::string_view name, bool& out) {
    if (value.isNull()) return {};
    if (!value.isBool()) return support::Error("field \"" + std::string(name) + "\" is not a boolean");
    out = value.asBool();
    return {};
}

// Go-style integer text: an optional sign and decimal digits, nothing else.
std::optional<int64_t> parseDecimal(std::string_view text) {
    // std::from_chars takes a leading minus but no plus, so the plus is removed by hand. The check
    // after it is needed because "+-5" would otherwise be left as "-5" and be accepted.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text[0] == '-') return std::nullopt;
    }
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: the error code catches empty text and values outside int64_t, while
    // the end pointer catches trailing characters, as in "12a", where parsing stops after 12
    // without an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int64_t> wholeNumber(const json::Value& value) {
    constexpr double kLimit = 9007199254740992.0;  // 2^53
    if (!value.isNumber()) return std::nullopt;
    double x = value.asNumber();
    // The comparison is negated so that NaN, for which every ordering is false, is refused along
    // with infinities. The range is checked before the cast below, since converting an
    // out-of-range double to an integer is undefined.
    if (!(std::fabs(x) <= kLimit) || std::trunc(x) != x) return std::nullopt;
    return int64_t(x);
}

support::Result<Envelope> decodeEnvelope(std::string_view text) {
    json::ReadOptions options;
    options.errorText = bareErrorText;
    auto parsed = json::parse(text, options);
    if (!parsed.ok()) return parsed.error();
    Envelope envelope;
    const json::Value& root = *parsed;
    // A body that is just null gives an envelope with all defaults instead of an error.
    if (root.isNull()) return envelope;
    if (!root.isObject()) return support::Error("a message must be a JSON object");
    // Returns a reference, so an absent key needs an object that outlives the call: the static
    // null serves for that, and absent and null members then take the same path.
    auto member = [&](std::string_view name) -> const json::Value& {
        static const json::Value kNull;
        const json::Value* found = root.find(name);
        return found ? *found : kNull;
    };
    MORLAC_TRY(readWhole(member("seq"), "seq", envelope.seq));
    MORLAC_TRY(readText(member("type"), "type", envelope.type));
    MORLAC_TRY(readText(member("command"), "command", envelope.command));
    MORLAC_TRY(readText(member("event"), "event", envelope.event));
    envelope.arguments = member("arguments");
    envelope.body = member("body");
    MORLAC_TRY(readWhole(member("request_seq"), "request_seq", envelope.requestSeq));
    MORLAC_TRY(readFlag(member("success"), "success", envelope.success));
    MORLAC_TRY(readText(member("message"), "message", envelope.message));
    return envelope;
}

Conn::Conn(int in, int out) : in_(in), out_(out) {
    struct stat info {};
    // Chosen once, as writeAll needs it for each chunk: send with flags works only on sockets, and
    // anything else, including a descriptor fstat fails on, goes through plain write.
    outIsSocket_ = fstat(out, &info) == 0 && S_ISSOCK(info.st_mode);
}

// Overwrites the buffer from its start, so it may be called only once begin_ has reached end_;
// unread bytes would be lost.
support::Status Conn::fill() {
    for (;;) {
        ssize_t got = ::read(in_, buffer_, sizeof buffer_);
        if (got > 0) {
            begin_ = 0;
            end_ = size_t(got);
            return {};
        }
        if (got == 0) return support::Error("EOF");
        // A read interrupted by a signal has transferred nothing, so the loop tries again.
        if (errno != EINTR) return support::Error(osError("read"));
    }
}

// A line up to and including its line feed.
support::Result<std::string> Conn::readLine() {
    std::string line;
    for (;;) {
        if (begin_ == end_) MORLAC_TRY(fill());
        const char* start = buffer_ + begin_;
        const void* found = std::memchr(start, '\n', end_ - begin_);
        // Takes bytes through the line feed or, without one, all that is buffered. With "ab\ncd"
        // buffered it takes 3, and "cd" stays for the next line or the body.
        size_t take = found ? size_t(static_cast<const char*>(found) - start) + 1 : end_ - begin_;
        // Tested before appending, so a peer that never sends a line feed cannot make the line
        // grow past the limit.
        if (line.size() + take > kMaxHeaderLineBytes)
            return support::Error("dap: linha de cabeçalho longa demais (mais de " +
                                  std::to_string(kMaxHeaderLineBytes) + " bytes)");
        line.append(start, take);
        begin_ += take;
        if (found) return line;
    }
}

support::Status Conn::readExactly(size_t n, std::string& out) {
    out.clear();
    out.reserve(n);
    while (out.size() < n) {
        if (begin_ == end_) {
            auto filled = fill();
            // The end of input inside a body means a cut-off message, so it gets its own text,
            // distinct from the plain "EOF" between messages.
            if (!filled.ok())
                return filled.error().message() == "EOF" ? support::Error("unexpected EOF") : filled.error();
        }
        // Never takes more than the body still lacks: bytes of a following message may already be
        // in the buffer and must stay there.
        size_t take = std::min(n - out.size(), end_ - begin_);
        out.append(buffer_ + begin_, take);
        begin_ += take;
    }
    return {};
}

support::Result<Envelope> Conn::readMessage() {
    static constexpr std::string_view kLengthHeader = "Content-Length:";
    int64_t length = 0;
    for (;;) {
        std::string line = MORLAC_TRY(readLine());
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty()) {
            // Covers a missing header, an explicit 0 and negative values, which parseDecimal lets
            // through; this keeps a negative length from becoming a huge size_t below.
            if (length <= 0) return support::Error("dap: mensagem sem Content-Length");
            std::string body;
            MORLAC_TRY(readExactly(size_t(length), body));
            auto envelope = decodeEnvelope(body);
            if (!envelope.ok()) return envelope.error().withPrefix("dap: JSON inválido: ");
            return envelope;
        }
        if (!std::string_view(line).starts_with(kLengthHeader)) continue;  // other headers are not read
        std::string_view rest = support::trimUnicodeSpace(std::string_view(line).substr(kLengthHeader.size()));
        std::optional<int64_t> value = parseDecimal(rest);
        if (!value) return support::Error("dap: Content-Length inválido: " + support::quote(rest));
        // Checked while still in the headers, before readExactly reserves memory for the body.
        // Exactly 4194304 bytes is still accepted.
        if (*value > kMaxMessageBytes)
            return support::Error("dap: Content-Length acima do limite de " + std::to_string(kMaxMessageBytes) +
                                  " bytes: " + std::to_string(*value));
        // If the header is repeated, the last value counts.
        length = *value;
    }
}

support::Status Conn::sendResponse(int64_t requestSeq, std::string_view command, bool success,
                                   std::string_view message, std::optional<json::Value> body) {
    json::Value frame = json::Value::object();
    frame.set("type", "response");
    frame.set("request_seq", requestSeq);
    frame.set("command", command);
    frame.set("success", success);
    if (!message.empty()) frame.set("message", message);
    if (body) frame.set("body", std::move(*body));
    return write(std::move(frame));
}

support::Status Conn::sendEvent(std::string_view event, std::optional<json::Value> body) {
    json::Value frame = json::Value::object();
    frame.set("type", "event");
    frame.set("event", event);
    if (body) frame.set("body", std::move(*body));
    return write(std::move(frame));
}

void Conn::closeWrites() {
    // Waits for a frame being written to finish, so once this returns no thread is using the
    // descriptor for output.
    std::lock_guard lock(writeMutex_);
    writesClosed_ = true;
}

support::Status Conn::write(json::Value message) {
    // fetch_add returns the old value, hence the 1 added: the first frame carries seq 1. Being
    // atomic, it gives concurrent senders different numbers without the lock.
    message.set("seq", int64_t(seq_.fetch_add(1, std::memory_order_relaxed)) + 1);
    json::WriteOptions options;
    options.escaping = json::Escaping::Web;
    options.sortMembers = true;
    std::string encoded;
    MORLAC_TRY(json::write(message, encoded, options));
    // The length counts encoded bytes, not characters, and so has to be taken after encoding.
    std::string frame = "Content-Length: " + std::to_string(encoded.size()) + "\r\n\r\n";
    frame += encoded;
    // Held until the whole frame is out, because writeAll may need several calls and another
    // thread's frame could otherwise land in the middle. Encoding is done before it, so slow
    // encoding blocks no other sender.
    std::lock_guard lock(writeMutex_);
    if (writesClosed_) return support::Error("dap: conexão encerrada");
    return writeAll(frame);
}

support::Status Conn::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // A peer that went away must not end the process with SIGPIPE.
        ssize_t put = outIsSocket_ ? ::send(out_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                   : ::write(out_, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return support::Error(osError("write"));
        }
        // The kernel may accept only part: if 60 of 100 bytes went out, the loop goes on with the
        // remaining 40.
        bytes.remove_prefix(size_t(put));
    }
    return {};
}

}  // namespace morlac::dap
