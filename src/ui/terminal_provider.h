// The terminal front-end of the VM's screen interfaces: prompts, menus,
// message boxes and yes/no questions as small forms, and the record browse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vm/interfaces.h"

namespace morlac::ui {

// Stateless: one shared instance serves the VM of `run` or `exec`. Every
// operation blocks the calling task until its form ends, and never fails
// outward: an aborted form (or a terminal that cannot be driven) gives the
// operation's neutral answer.
class TerminalUIProvider final : public vm::UIProvider, public vm::BrowseUI {
public:
    // The edited text when it is not empty; the default when it is empty or
    // the form was aborted.
    std::string inputText(std::string_view prompt, std::string_view defaultText, bool password) override;
    // The chosen item's 1-based position; 0 when aborted. An empty title
    // reads "Menu".
    int64_t menu(const std::vector<std::string>& items, std::string_view title) override;
    void msgAlert(std::string_view text, std::string_view title) override;
    void msgInfo(std::string_view text, std::string_view title) override;
    void msgStop(std::string_view text, std::string_view title) override;
    // "Sim"/"Não", starting on "Não"; false when aborted.
    bool msgYesNo(std::string_view text, std::string_view title) override;
    // One browse request: the table printed, then a menu to add, edit or
    // delete a row or to leave (terminal_browse.cpp). A request that does
    // not decode, and an aborted menu, answer "close".
    support::Result<std::string> browse(std::string_view requestJson) override;
};

}  // namespace morlac::ui
