// Prompts, menus, message boxes and yes/no questions of the terminal
// front-end, each one field run as a form.
#include "ui/terminal_provider.h"

#include "ui/forms.h"
#include "ui/module.h"
#include "ui/terminal.h"

namespace morlac::ui {

namespace {

// One field alone in a form, with the front-end's key map.
support::Status runField(Field& field) { return runForm({&field}, formKeyMap()); }

// The message box of the three message operations: the caller's title, or
// the operation's own when that is empty, and a single "OK". An aborted box
// is the same as a confirmed one.
void showNote(std::string_view title, std::string_view text, std::string_view defaultTitle) {
    auto field = note(std::string(title.empty() ? defaultTitle : title), std::string(text), "OK");
    (void)runField(*field);
}

}  // namespace

std::string TerminalUIProvider::inputText(std::string_view prompt, std::string_view defaultText, bool password) {
    std::string value(defaultText);
    auto field = textInput(std::string(prompt), value, password);
    if (!runField(*field).ok() || value.empty()) return std::string(defaultText);
    return value;
}

int64_t TerminalUIProvider::menu(const std::vector<std::string>& items, std::string_view title) {
    std::vector<Option> options;
    options.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) options.push_back({items[i], int64_t(i + 1)});
    int64_t chosen = 0;
    auto field = selectList(std::string(title.empty() ? "Menu" : title), std::move(options), chosen);
    if (!runField(*field).ok()) return 0;
    return chosen;
}

void TerminalUIProvider::msgInfo(std::string_view text, std::string_view title) {
    showNote(title, text, "Information");
}

void TerminalUIProvider::msgStop(std::string_view text, std::string_view title) { showNote(title, text, "Stop"); }

void TerminalUIProvider::msgAlert(std::string_view text, std::string_view title) { showNote(title, text, "Alert"); }

bool TerminalUIProvider::msgYesNo(std::string_view text, std::string_view title) {
    bool answer = false;
    auto field = confirm(std::string(title.empty() ? "Confirm" : title), std::string(text), answer, "Sim",
                         "N\xc3\xa3o");
    if (!runField(*field).ok()) return false;
    return answer;
}

std::shared_ptr<vm::UIProvider> terminalUIProvider() {
    static const auto provider = std::make_shared<TerminalUIProvider>();
    return provider;
}

bool isTerminal(int fd) { return term::isTerminal(fd); }

void restoreTerminal() { term::restore(); }

void installStopSignals() { term::installStopSignals(); }

}  // namespace morlac::ui

