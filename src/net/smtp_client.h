// The SMTP client of the mail class: one message to its recipients, STARTTLS when the server offers it, PLAIN authentication only where it is safe.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace morlac::net {

struct MailDelivery {
    std::string address;  // "host:port"
    std::string from;
    std::vector<std::string> to;
    std::string message;  // headers, blank line and body
    // PLAIN credentials; `serverName` is the host they are meant for.
    bool authenticate = false;
    std::string user;
    std::string password;
    std::string serverName;
};

// Whether a text can stand on one protocol or header line: no CR and no LF.
bool isOneLine(std::string_view text);

// The DATA form of a message: a dot doubled at the start of every line,
// every line ending in CR LF, and the closing line.
std::string dotStuffed(std::string_view message);

// Sends the message: EHLO (HELO when refused) as localhost, STARTTLS when
// offered (the certificate verified for the address's host), then with
// credentials: the server must offer AUTH, and the password goes only over
// TLS or to localhost, 127.0.0.1 or ::1, and only to the server it is meant
// for. Every wait on the server (connecting, TLS, each reply) is bounded by
// `limit`. A sender or recipient holding CR or LF is refused before anything
// is sent. A stop ends every wait at once. The error is the client's
// description.
support::Status sendMail(const MailDelivery& delivery, std::chrono::seconds limit, std::stop_token stop = {});

}  // namespace morlac::net
