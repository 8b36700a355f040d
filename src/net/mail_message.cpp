// The built-in class TMailMessage (a plain-text mail composed by its setters and sent by SEND over SMTP) and the per-VM mail-object registry of GETMAILOBJ and SETMAILOBJ.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/families.h"
#include "net/smtp_client.h"
#include "vm/builtin.h"

namespace morlac::net {

using runtime::Value;

namespace {

struct MailState final : runtime::NativeState {
    std::string from;
    std::vector<std::string> to;
    std::string subject;
    std::string body;
    std::string server;
    std::string port = "587";
    std::string user;  // empty: no authentication
    std::string password;
};

std::unique_ptr<runtime::NativeState> newMailState() { return std::make_unique<MailState>(); }

// A method's text argument: "Nil" when not passed or Nil.
std::string textArg(Args args, size_t i) { return std::string(TextArg(args, i).view()); }

// Every wait on the server is bounded, so a silent server cannot hold the
// program for ever.
constexpr std::chrono::seconds kLimit{30};

support::Result<MailState*> stateOf(const Value& self) {
    auto* state = dynamic_cast<MailState*>(self.asObject().native.get());
    if (!state) return support::Error("TMailMessage: objeto sem estado interno");
    return state;
}

Answer mailNew(VM&, const Value& self, Args) {
    MORLAC_TRY(stateOf(self));
    return self;
}

// SETSERVER(host, port): the port only changes when given.
Answer mailSetServer(VM&, const Value& self, Args args) {
    MailState* state = MORLAC_TRY(stateOf(self));
    state->server = textArg(args, 0);
    if (args.size() >= 2) state->port = textArg(args, 1);
    return Value();
}

Answer mailSetAuth(VM&, const Value& self, Args args) {
    MailState* state = MORLAC_TRY(stateOf(self));
    state->user = textArg(args, 0);
    state->password = textArg(args, 1);
    return Value();
}

template <std::string MailState::*Field>
Answer mailSetText(VM&, const Value& self, Args args) {
    MailState* state = MORLAC_TRY(stateOf(self));
    state->*Field = textArg(args, 0);
    return Value();
}

Answer mailAddTo(VM&, const Value& self, Args args) {
    MailState* state = MORLAC_TRY(stateOf(self));
    state->to.push_back(textArg(args, 0));
    return Value();
}

support::Error sendError(std::string_view why) { return raiseError("TMailMessage:Send: " + std::string(why)); }

// SEND: the message is "From:", "To:" and "Subject:" lines, a blank line and
// the body. A header text that would break its line is refused before
// anything is sent; every failure raises.
Answer mailSend(VM& vm, const Value& self, Args) {
    const MailState* state = MORLAC_TRY(stateOf(self));
    if (state->server.empty()) return sendError("chame SetServer() primeiro");
    if (state->from.empty() || state->to.empty()) return sendError("chame SetFrom() e AddTo() primeiro");
    std::string to;
    bool oneLine = isOneLine(state->from) && isOneLine(state->subject);
    for (const std::string& recipient : state->to) {
        if (!to.empty()) to += ", ";
        to += recipient;
        oneLine = oneLine && isOneLine(recipient);
    }
    if (!oneLine) return sendError("smtp: A line must not contain CR or LF");

    MailDelivery delivery;
    delivery.address = state->server + ":" + state->port;
    delivery.from = state->from;
    delivery.to = state->to;
    delivery.message = "From: " + state->from + "\r\nTo: " + to + "\r\nSubject: " + state->subject + "\r\n\r\n" +
                       state->body + "\r\n";
    if (!state->user.empty()) {
        delivery.authenticate = true;
        delivery.user = state->user;
        delivery.password = state->password;
        delivery.serverName = state->server;
    }
    vm.aboutToWait();
    if (support::Status sent = sendMail(delivery, kLimit, vm.stopToken()); !sent.ok()) return sendError(sent.error().message());
    return Value::logical(true);
}

Answer mailUnknown(VM&, const Value& self, std::string_view upperName, Args) {
    MORLAC_TRY(stateOf(self));
    return support::Error("TMailMessage: método desconhecido " + std::string(upperName));
}

constexpr MethodEntry kMethods[] = {
    {"NEW", mailNew},
    {"SETSERVER", mailSetServer},
    {"SETAUTH", mailSetAuth},
    {"SETFROM", mailSetText<&MailState::from>},
    {"ADDTO", mailAddTo},
    {"SETSUBJECT", mailSetText<&MailState::subject>},
    {"SETBODY", mailSetText<&MailState::body>},
    {"SEND", mailSend},
};

// ---------------------------------------------------------------------------
// The mail-object registry
// ---------------------------------------------------------------------------

struct MailObjects {
    std::mutex mu;
    std::map<std::string, Value, std::less<>> byName;
};

MailObjects& registryOf(VM& vm) { return vm.extension<MailObjects>(); }

// SETMAILOBJ(name, value): Nil (or no value) removes the entry.
Answer setMailObj(VM& vm, Args args) {
    MailObjects& registry = registryOf(vm);
    std::string name = textArg(args, 0);
    const Value& value = getArg(args, 1);
    std::lock_guard lock(registry.mu);
    if (value.isNil()) {
        registry.byName.erase(name);
    } else {
        registry.byName.insert_or_assign(std::move(name), value);
    }
    return Value();
}

Answer getMailObj(VM& vm, Args args) {
    MailObjects& registry = registryOf(vm);
    const std::string name = textArg(args, 0);
    std::lock_guard lock(registry.mu);
    auto found = registry.byName.find(name);
    return found == registry.byName.end() ? Value() : found->second;
}

constexpr NativeEntry kMailObjectEntries[] = {
    {"GETMAILOBJ", getMailObj},
    {"SETMAILOBJ", setMailObj},
};

constexpr ClassEntry kMailMessage{"TMailMessage", {}, kMethods, newMailState, false, true, mailUnknown};

}  // namespace

constinit const NativeFamily kMailObjectFamily{"net/mail_message.cpp", kMailObjectEntries};

void registerMailMessage(NativeTable& table) { table.addClass("net/mail_message.cpp", kMailMessage); }

}  // namespace morlac::net
