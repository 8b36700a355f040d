// The dialog of the screen commands (DEFINE MSDIALOG, @ ... SAY/GET/BUTTON,
// ACTIVATE MSDIALOG): its controls, the dialog request a front-end shows and
// the dialog answer whose values go back into the program's locals.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/containers.h"
#include "runtime/value.h"
#include "support/result.h"
#include "vm/builtin.h"
#include "webui/block_release.h"

namespace morlac::webui {

// The frame a GET was declared in, recognised again at activation: a frame
// that has returned (or been replaced by another at that depth) is not
// written to.
using vm::FrameMark;

struct DialogControl {
    std::string kind;  // "say", "get" or "button"
    double x = 0;      // column
    double y = 0;      // row
    std::string name;     // GET: the variable it edits
    std::string text;     // SAY: the text; BUTTON: the caption
    std::string value;    // GET: the value's text, trailing blanks removed
    std::string picture;  // GET: its PICTURE clause
    double width = 0;     // GET: the first value of its SIZE clause
    int64_t index = 0;    // BUTTON: its position among the buttons
    // Not sent to the front-end.
    std::string valType;  // GET: "N", "L", "D" or "C", after the edited value's type
    runtime::Value action;           // BUTTON: the ACTION clause's value
    std::optional<FrameMark> frame;  // GET
};

struct DialogState final : runtime::NativeState {
    std::string title;
    std::vector<DialogControl> controls;  // in the order they were added
    runtime::Value onInit;
    BlockRelease release;  // last: goes before the blocks

    // ON INIT and the buttons' actions often reach the dialog through its
    // variable (ACTION oDlg:End()).
    void keepBlocks(vm::VM& vm);
};

// The request: {"title", "rows", "buttons"}. Buttons keep their declaration
// order and are numbered from 0; the other controls are sorted by row then
// column (ties keep their order) and cut into rows wherever a control lies
// more than 8 below the one before it.
std::string buildDialogRequest(const DialogState& dialog);

struct DialogAnswer {
    std::string action;  // "button", or "close"
    int64_t index = 0;
    std::map<std::string, std::string> data;  // GET name to the text left in it
};

// Nothing for text that is no such record (a "data" value that is not a
// string, an index that is not an integer).
std::optional<DialogAnswer> decodeDialogAnswer(std::string_view json);

// A GET's answer as the type it edits: "L" true only for "true" or ".T." in
// any case; "N" the number the trimmed text spells, with a decimal comma
// accepted, 0 when none; "D" the date of a DD/MM/YYYY or YYYY-MM-DD text, the
// empty date otherwise; anything else the text itself.
runtime::Value convertDialogValue(std::string_view text, std::string_view valType);

// Shows the dialog on the VM's front-end and applies the answer: the GET
// values go back into their locals, then the pressed button's ACTION block
// runs. Fails with "MSDIALOG: requer o modo web (morlac serve)" when the
// front-end cannot show dialogs.
support::Status runDialog(vm::VM& vm, DialogState& dialog);

}  // namespace morlac::webui
