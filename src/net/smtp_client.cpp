// The SMTP client of the mail class (see smtp_client.h).
#include "net/smtp_client.h"

#include <cctype>
#include <map>
#include <optional>

#include "net/openssl.h"
#include "net/sockets.h"

namespace morlac::net {

namespace {

// Replies longer than this are not an SMTP server's.
constexpr size_t kLongestReply = 64 * 1024;

// A connection to the server, plain or, after STARTTLS, encrypted.
class Channel {
public:
    explicit Channel(Socket socket) : socket_(std::move(socket)) {}

    // The session runs over the descriptor that socket_ keeps owning. Once tls_ is set, write and
    // readLine go through it, so the STARTTLS command and its reply must be finished before this
    // is called.
    support::Status startTls(const std::string& host) {
        tls_ = MORLAC_TRY(openssl::TlsClient::connect(socket_.fd(), host));
        // Bytes buffered before the handshake came in plain text; kept, they would be read as the
        // first replies of the encrypted session.
        pending_.clear();
        return {};
    }
    bool encrypted() const { return tls_.has_value(); }

    support::Status write(std::string_view data) { return tls_ ? tls_->write(data) : socket_.write(data); }

    // One reply: its code and its lines' texts joined by line feeds.
    support::Result<std::pair<int, std::string>> reply() {
        std::string text;
        for (;;) {
            const std::string line = MORLAC_TRY(readLine());
            // The three digits checked here are also what lets std::stoi below run without
            // throwing.
            const bool coded = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                               std::isdigit(static_cast<unsigned char>(line[1])) &&
                               std::isdigit(static_cast<unsigned char>(line[2]));
            if (!coded || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
                return support::Error("short response: " + line);
            if (!text.empty()) text += '\n';
            if (line.size() > 4) text += line.substr(4);
            // A blank after the code, or nothing at all, marks the last line, while a hyphen
            // promises more: "250-SIZE 1000" then "250 HELP" gives 250 and "SIZE 1000\nHELP". The
            // code returned is the last line's.
            if (line.size() == 3 || line[3] == ' ') return std::make_pair(std::stoi(line.substr(0, 3)), text);
            if (text.size() > kLongestReply) return support::Error("response too long");
        }
    }

    void close() {
        if (tls_) tls_->close();
    }

private:
    // Takes one line out of pending_, reading from the server only while no line feed is there.
    // One read may bring several lines; the rest waits in pending_ for the next call.
    support::Result<std::string> readLine() {
        for (;;) {
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            // Bounds a line that never ends; the check in reply bounds a reply with endless
            // continuation lines.
            if (pending_.size() > kLongestReply) return support::Error("response too long");
            char buffer[4096];
            const size_t got = MORLAC_TRY(tls_ ? tls_->read(buffer, sizeof buffer) : socket_.read(buffer, sizeof buffer));
            if (got == 0) return support::Error("EOF");
            pending_.append(buffer, got);
        }
    }

    Socket socket_;
    // Declared after socket_, so it is destroyed first, while the descriptor it works on is still
    // open.
    std::optional<openssl::TlsClient> tls_;
    std::string pending_;
};

// A command and the reply it must get (any code of the class when `expect`
// is below 10: 2 for 2xx); the error is the reply itself ("550 ...").
support::Result<std::string> command(Channel& channel, const std::string& line, int expect) {
    // The line goes out as it is given, so a CR or LF inside it would start a second command;
    // sendMail checks the sender and recipients for that beforehand.
    MORLAC_TRY(channel.write(line + "\r\n"));
    auto [code, text] = MORLAC_TRY(channel.reply());
    // With 2, a reply of 251 passes because 251 / 100 is 2; with 250 the same reply is an error.
    const bool ok = expect < 10 ? code / 100 == expect : code == expect;
    if (!ok) return support::Error(std::to_string(code) + " " + text);
    return text;
}

// The extensions an EHLO reply lists, by upper-case keyword.
std::map<std::string, std::string> extensions(const std::string& reply) {
    // "localhost\nSTARTTLS\nAUTH PLAIN LOGIN" becomes STARTTLS with an empty value and AUTH with
    // "PLAIN LOGIN". A reply of one line gives an empty map.
    std::map<std::string, std::string> out;
    size_t start = reply.find('\n');  // the first line greets
    while (start != std::string::npos) {
        const size_t end = reply.find('\n', start + 1);
        const std::string line = reply.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        const size_t blank = line.find(' ');
        std::string keyword = line.substr(0, blank);
        for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out[keyword] = blank == std::string::npos ? "" : line.substr(blank + 1);
        start = end;
    }
    return out;
}

bool isLocalhost(const std::string& host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

// Runs the whole dialogue in protocol order and returns at the first step that fails, without a
// QUIT; closing the channel is left to sendMail.
support::Status exchange(Channel& channel, const MailDelivery& delivery, const std::string& host) {
    auto [greetingCode, greeting] = MORLAC_TRY(channel.reply());
    if (greetingCode != 220) return support::Error(std::to_string(greetingCode) + " " + greeting);

    // Empty after a HELO, which lists no extensions: then there is no STARTTLS and no 8BITMIME,
    // and a delivery with credentials fails.
    std::optional<std::map<std::string, std::string>> offered;
    auto hello = [&]() -> support::Status {
        auto ehlo = command(channel, "EHLO localhost", 250);
        if (ehlo) {
            offered = extensions(*ehlo);
            return {};
        }
        offered.reset();
        MORLAC_TRY(command(channel, "HELO localhost", 250));
        return {};
    };
    MORLAC_TRY(hello());
    if (offered && offered->count("STARTTLS")) {
        // Once the server has offered STARTTLS, a refusal or a failed handshake ends the delivery;
        // it does not go on in plain text.
        MORLAC_TRY(command(channel, "STARTTLS", 220));
        MORLAC_TRY(channel.startTls(host));
        // The greeting is repeated because a server may list other extensions once encrypted, such
        // as AUTH; the new list replaces the one received in plain text.
        MORLAC_TRY(hello());
    }

    if (delivery.authenticate) {
        if (!offered || !offered->count("AUTH")) return support::Error("smtp: server doesn't support AUTH");
        // The password leaves only encrypted or for this very machine, and
        // only for the server it was given for.
        if (!channel.encrypted() && !isLocalhost(host)) return support::Error("unencrypted connection");
        if (delivery.serverName != host) return support::Error("wrong host name");
        // PLAIN wants an empty identity, the user and the password, parted by zero bytes. The
        // first is built by count because a literal "\0" would convert to an empty string.
        const std::string credentials = std::string(1, '\0') + delivery.user + '\0' + delivery.password;
        MORLAC_TRY(command(channel, "AUTH PLAIN " + openssl::base64Encode(credentials), 235));
    }

    std::string mail = "MAIL FROM:<" + delivery.from + ">";
    if (offered && offered->count("8BITMIME")) mail += " BODY=8BITMIME";
    MORLAC_TRY(command(channel, mail, 250));
    // Class 2 also accepts 251, a recipient the server will forward to. One refused recipient ends
    // the exchange before DATA, so nobody gets the message.
    for (const std::string& recipient : delivery.to) MORLAC_TRY(command(channel, "RCPT TO:<" + recipient + ">", 2));
    MORLAC_TRY(command(channel, "DATA", 354));
    // The text carries its own closing line, so it is written directly and not through command;
    // the server's verdict on the whole message is the reply read next.
    MORLAC_TRY(channel.write(dotStuffed(delivery.message)));
    auto [code, text] = MORLAC_TRY(channel.reply());
    if (code != 250) return support::Error(std::to_string(code) + " " + text);
    // The message is delivered: a server that answers QUIT badly or not at
    // all does not make it a failure.
    (void)command(channel, "QUIT", 221);
    return {};
}

}  // namespace

bool isOneLine(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

// Works in one pass: "a\n.b" becomes "a\r\n..b\r\n.\r\n", and an empty message becomes the closing
// line alone.
std::string dotStuffed(std::string_view message) {
    std::string out;
    out.reserve(message.size() + message.size() / 64 + 8);
    bool lineStart = true;
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (lineStart && c == '.') out += '.';
        if (c == '\n') {
            // The CR of a CR LF pair has already been copied by the branch below, so only a bare
            // LF gains one.
            if (out.empty() || out.back() != '\r') out += '\r';
            out += '\n';
            lineStart = true;
            continue;
        }
        if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') {
            out += '\r';
            continue;
        }
        out += c;
        lineStart = false;
    }
    // Only an unfinished last line needs an ending; a message that ends in a line feed gains no
    // blank line.
    if (!lineStart) out += "\r\n";
    out += ".\r\n";
    return out;
}

support::Status sendMail(const MailDelivery& delivery, std::chrono::seconds limit, std::stop_token stop) {
    if (!isOneLine(delivery.from)) return support::Error("smtp: A line must not contain CR or LF");
    for (const std::string& recipient : delivery.to) {
        if (!isOneLine(recipient)) return support::Error("smtp: A line must not contain CR or LF");
    }
    // The host split off here serves three times: for dialling, for the certificate check and for
    // the comparison with serverName.
    const HostPort target = MORLAC_TRY(splitHostPort(delivery.address));
    Socket socket = MORLAC_TRY(dialTcp(target.host, target.port, limit, std::move(stop)));
    Channel channel(std::move(socket));
    support::Status sent = exchange(channel, delivery, target.host);
    // Runs after success and failure alike; the descriptor itself is closed when channel goes out
    // of scope.
    channel.close();
    return sent;
}

}  // namespace morlac::net
