// The `peer` command (see peer_command.h).
#include "peer/peer_command.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "peer/ring.h"
#include "peer/transport.h"

namespace morlac::peer {

namespace {

// One row drives both the parser and the usage text. The member pointer says which PeerFlags field
// receives the value, so a further text flag needs only a field and a row.
struct FlagInfo {
    std::string_view name;
    std::string_view help;
    std::string PeerFlags::*field;
};

// The usage prints the rows in this order, so they have to stay sorted by name.
constexpr FlagInfo kFlags[] = {
    {"bootstrap", "Bootstrap peer address", &PeerFlags::bootstrap},
    {"listen", "Listen address", &PeerFlags::listen},
};

// The usage of the flag set: each flag (in name order) with its type, its
// help text and a default that is not empty.
std::string usage() {
    // Defaults come from a fresh PeerFlags rather than the one being filled, so values already
    // parsed never show up as defaults.
    const PeerFlags defaults;
    std::string text = "Usage of peer:\n";
    for (const FlagInfo& flag : kFlags) {
        text += "  -" + std::string(flag.name) + " string\n    \t" + std::string(flag.help);
        const std::string& value = defaults.*flag.field;
        if (!value.empty()) text += " (default \"" + value + "\")";
        text += "\n";
    }
    return text;
}

void logLine(const std::string& message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    // Built whole and written with one call, so output from another thread through stdio cannot
    // land inside the line.
    std::string line = stamp + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// NOTE: a received type goes into the log with its control bytes as \xNN,
// so no sender can write lines of its own into the log or drive the
// terminal; ordinary types print unchanged.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the control test
        // below. As unsigned they are copied unchanged, which keeps UTF-8 text intact; an escape
        // byte becomes "\x1b".
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            static constexpr char kDigits[] = "0123456789abcdef";
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Values are stored as they are read: a repeated flag keeps its last value, and flags read before
// an error stay set.
std::optional<int> parsePeerFlags(const std::vector<std::string>& args, PeerFlags& flags, std::string& diagnostics) {
    auto fail = [&](const std::string& message) {
        diagnostics = message + "\n" + usage();
        return 2;
    };
    // The index advances inside the body because a flag uses up one argument or two.
    for (size_t i = 0; i < args.size();) {
        const std::string& arg = args[i];
        // An empty argument, a lone "-" or a plain word ends the flags; it and whatever follows
        // are left unread.
        if (arg.size() < 2 || arg[0] != '-') break;
        size_t dashes = 1;
        if (arg[1] == '-') {
            ++dashes;
            if (arg.size() == 2) break;  // "--" ends the flags
        }
        std::string name = arg.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);
        ++i;
        std::optional<std::string> value;
        // Splits at the first "=", so "-listen=a=b" gives "a=b". "-listen=" gives an empty value
        // and does not take the next argument.
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const FlagInfo* flag = nullptr;
        for (const FlagInfo& candidate : kFlags)
            if (candidate.name == name) flag = &candidate;
        if (!flag) {
            if (name == "h" || name == "help") {
                diagnostics = usage();
                return 0;
            }
            return fail("flag provided but not defined: -" + name);
        }
        // The next argument is taken whatever it looks like: "-listen -h" sets the listen address
        // to "-h" and shows no help.
        if (!value) {
            if (i == args.size()) return fail("flag needs an argument: -" + name);
            value = args[i++];
        }
        flags.*flag->field = *value;
    }
    return std::nullopt;
}

int cmdPeer(const std::vector<std::string>& args) {
    PeerFlags flags;
    std::string diagnostics;
    // Tests whether a status is present, not its value, so the 0 returned for -h also ends the
    // command here.
    if (std::optional<int> status = parsePeerFlags(args, flags, diagnostics)) {
        std::fwrite(diagnostics.data(), 1, diagnostics.size(), stderr);
        return *status;
    }
    auto address = resolveUdpAddress(flags.listen);
    if (!address.ok()) {
        logLine("resolve listen: " + address.error().message());
        return 1;
    }
    Peer self = newPeer("my-peer", *address);
    TransportOptions options;
    // When the variable is unset, the secret keeps the default of TransportOptions.
    if (const char* key = std::getenv("ZELVO_PEER_KEY")) options.secret = key;
    options.report = [](const std::string& report) { logLine(report); };
    auto transport = Transport::open(*address, std::move(options));
    if (!transport.ok()) {
        logLine("transport: " + transport.error().message());
        return 1;
    }
    (*transport)->start();
    logLine("Peer " + self.id + " listening on " + address->text());
    while (std::optional<Message> message = (*transport)->take()) logLine("Received: " + printable(message->type));
    // Reached only once take() returns no message.
    return 0;
}

}  // namespace morlac::peer
