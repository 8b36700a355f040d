// The debug adapter's connection: Content-Length framed JSON messages read one
// at a time and written whole, with rising sequence numbers, from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace morlac::dap {

// The largest message body accepted. A header asking for more is refused
// before anything is read or allocated for the body.
inline constexpr int64_t kMaxMessageBytes = int64_t(4) << 20;
// The longest header line accepted, line end included.
inline constexpr size_t kMaxHeaderLineBytes = 8192;

// One incoming message. A key that is absent (or null) leaves its field
// empty; only requests are acted on.
struct Envelope {
    int64_t seq = 0;
    std::string type;
    std::string command;
    std::string event;
    support::json::Value arguments;  // as sent; each request decodes its own
    support::json::Value body;
    int64_t requestSeq = 0;
    bool success = false;
    std::string message;
};

// A JSON number that is a whole number within ±2^53 (what a double holds
// exactly), as the protocol's integers are; none for anything else.
std::optional<int64_t> wholeNumber(const support::json::Value& value);

// Reads the decoded form of one message body; fails with the text that
// follows "dap: JSON inválido: ".
support::Result<Envelope> decodeEnvelope(std::string_view text);

// The descriptors are the caller's: it closes them, after closeWrites() when
// other threads may still send.
class Conn {
public:
    Conn(int in, int out);
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    // The next framed message. Read failures come back as they are ("EOF" at
    // the end of the stream, "unexpected EOF" inside a body); malformed frames
    // fail with a "dap: ..." message. Called from one thread only.
    support::Result<Envelope> readMessage();

    // {type "response", request_seq, command, success, message (when not
    // empty), body (when given), seq}.
    support::Status sendResponse(int64_t requestSeq, std::string_view command, bool success,
                                 std::string_view message, std::optional<support::json::Value> body = std::nullopt);
    // {type "event", event, body (when given), seq}.
    support::Status sendEvent(std::string_view event, std::optional<support::json::Value> body = std::nullopt);

    // Every send from now on fails without touching the descriptor, so the
    // owner may close it while program threads still try to report.
    void closeWrites();

private:
    // Adds seq, encodes with sorted keys and the web escaping, and writes
    // header and body as one frame under the write lock.
    support::Status write(support::json::Value message);
    support::Status writeAll(std::string_view bytes);
    // Fills the buffer; false with the error set at the end or on failure.
    support::Status fill();
    support::Result<std::string> readLine();
    support::Status readExactly(size_t n, std::string& out);

    int in_;
    int out_;
    bool outIsSocket_;
    char buffer_[4096];
    size_t begin_ = 0;
    size_t end_ = 0;
    std::mutex writeMutex_;
    bool writesClosed_ = false;  // guarded by writeMutex_
    std::atomic<int32_t> seq_{0};
};

}  // namespace morlac::dap
