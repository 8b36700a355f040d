// The screen built-ins the dialog commands lower to (MSDIALOG, AT_SAY,
// AT_GET, AT_BUTTON, AT_BOX, ACTIVATE_MSDIALOG) and the MsDialog class of
// the dialog objects they make.
#include <string>

#include "support/text.h"
#include "support/unicode.h"
#include "vm/builtin.h"
#include "webui/dialog_exchange.h"
#include "webui/families.h"

namespace morlac::webui {

using runtime::Value;

namespace {

// The dialog the controls go to: made by MSDIALOG, dropped by activation.
struct CurrentDialog {
    Value object;
};

DialogState* dialogOf(const Value& value) {
    if (!value.isObject()) return nullptr;
    return dynamic_cast<DialogState*>(value.asObject().native.get());
}

DialogState* currentDialog(VM& vm) { return dialogOf(vm.extension<CurrentDialog>().object); }

// The value after the first argument from `from` on (up to the last but
// one) whose text equals the clause keyword in any case; nullptr when none.
const Value* clause(Args args, size_t from, std::string_view keyword) {
    for (size_t i = from; i + 1 < args.size(); ++i)
        if (args[i].isString() && support::equalsFold(args[i].stringView(), keyword)) return &args[i + 1];
    return nullptr;
}

std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

Answer msDialog(VM& vm, Args args) {
    const BuiltinClass* cls = vm.natives().findClass("MsDialog");
    if (!cls) return support::Error("MsDialog: classe n\xc3\xa3o registrada");
    Value object = cls->newObject();
    auto dialog = std::make_unique<DialogState>();
    dialog->title = std::string(TextArg(args, 4).view());
    object.asObject().native = std::move(dialog);
    vm.extension<CurrentDialog>().object = object;
    return object;
}

// A control at the call's (row, col), the first two arguments.
DialogControl placed(std::string kind, Args args) {
    DialogControl control;
    control.kind = std::move(kind);
    control.y = numArg(args, 0);
    control.x = numArg(args, 1);
    return control;
}

Answer atSay(VM& vm, Args args) {
    DialogState* dialog = currentDialog(vm);
    if (!dialog) return Value();
    DialogControl control = placed("say", args);
    control.text = std::string(TextArg(args, 2).view());
    dialog->controls.push_back(std::move(control));
    return Value();
}

Answer atGet(VM& vm, Args args) {
    DialogState* dialog = currentDialog(vm);
    if (!dialog) return Value();
    DialogControl control = placed("get", args);
    control.name = std::string(TextArg(args, 2).view());
    const Value& value = getArg(args, 3);
    // An empty date shows as an empty field, which reads back as the empty date.
    const bool emptyDate = value.isDate() && value.asDate().isEmpty();
    control.value = emptyDate ? std::string() : withoutTrailingBlanks(value.string());
    if (const Value* picture = clause(args, 4, "PICTURE")) control.picture = picture->string();
    if (const Value* size = clause(args, 4, "SIZE")) control.width = runtime::toFloat(*size);
    control.valType = value.isNumber() ? "N" : value.isLogical() ? "L" : value.isDate() ? "D" : "C";
    control.frame = vm.runningFrame();
    dialog->controls.push_back(std::move(control));
    return Value();
}

Answer atButton(VM& vm, Args args) {
    DialogState* dialog = currentDialog(vm);
    if (!dialog) return Value();
    DialogControl control = placed("button", args);
    control.text = std::string(TextArg(args, 2).view());
    if (const Value* action = clause(args, 3, "ACTION")) control.action = *action;
    dialog->controls.push_back(std::move(control));
    dialog->keepBlocks(vm);
    return Value();
}

Answer atBox(VM&, Args) { return Value(); }

Answer activateMsDialog(VM& vm, Args args) {
    Value object = dialogOf(getArg(args, 0)) ? getArg(args, 0) : vm.extension<CurrentDialog>().object;
    DialogState* dialog = dialogOf(object);
    if (!dialog) return support::Error("ACTIVATE MSDIALOG sem DEFINE MSDIALOG anterior");
    if (args.size() >= 2) {
        dialog->onInit = args[1];
        dialog->keepBlocks(vm);
    }
    support::Status shown = runDialog(vm, *dialog);
    vm.extension<CurrentDialog>().object = Value();
    if (!shown.ok()) return shown.error();
    return Value();
}

// MsDialog methods.

support::Result<DialogState*> requireDialog(const Value& self) {
    DialogState* dialog = dialogOf(self);
    if (!dialog) return support::Error("MsDialog: objeto sem estado interno");
    return dialog;
}

Answer dialogActivate(VM& vm, const Value& self, Args) {
    DialogState* dialog = MORLAC_TRY(requireDialog(self));
    Value held = self;  // the dialog lives while it is shown
    support::Status shown = runDialog(vm, *dialog);
    vm.extension<CurrentDialog>().object = Value();
    if (!shown.ok()) return shown.error();
    return Value();
}

Answer dialogNothing(VM&, const Value& self, Args) {
    MORLAC_TRY(requireDialog(self));
    return Value();
}

constexpr MethodEntry kDialogMethods[] = {
    {"ACTIVATE", dialogActivate}, {"END", dialogNothing},        {"NEW", dialogNothing},
    {"CLOSE", dialogNothing},     {"DEACTIVATE", dialogNothing},
};

// Objects come from MSDIALOG only.
constexpr ClassEntry kMsDialog{"MsDialog", {}, kDialogMethods, nullptr, false, false};

constexpr NativeEntry kScreenDialogsEntries[] = {
    {"MSDIALOG", msDialog},     {"AT_SAY", atSay}, {"AT_GET", atGet},
    {"AT_BUTTON", atButton},    {"AT_BOX", atBox}, {"ACTIVATE_MSDIALOG", activateMsDialog},
};

}  // namespace

constinit const NativeFamily kScreenDialogsFamily{"webui/screen_dialogs.cpp", kScreenDialogsEntries};

void registerMsDialog(NativeTable& table) { table.addClass("webui/screen_dialogs.cpp", kMsDialog); }

}  // namespace morlac::webui
