// The dialog request's layout, the answer's reading and conversion, and the
// exchange that writes the answer back into the program's locals.
#include "webui/dialog_exchange.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "support/json.h"
#include "support/text.h"
#include "support/unicode.h"
#include "vm/process_state.h"
#include "vm/builtin.h"
#include "webui/block_workers.h"

namespace morlac::webui {

namespace json = support::json;
using runtime::Value;

namespace {

void writeControl(json::Writer& writer, const DialogControl& control) {
    writer.beginObject();
    writer.stringMember("kind", control.kind);
    writer.numberMember("x", control.x);
    writer.numberMember("y", control.y);
    // Empty texts are left out of the record, so a GET whose value is empty has no "value" member;
    // x, y and index are written for every kind, and index stays 0 for all but buttons.
    auto text = [&writer](std::string_view key, const std::string& value) {
        if (value.empty()) return;
        writer.stringMember(key, value);
    };
    text("name", control.name);
    text("text", control.text);
    text("value", control.value);
    text("picture", control.picture);
    if (control.width != 0) {
        writer.numberMember("width", control.width);
    }
    writer.integerMember("index", control.index);
    writer.endObject();
}

// A whole text of digits; nothing for anything else.
std::optional<int> digits(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so "12a" is refused by its end
    // and a number too large for int by its error; it also takes a leading minus, which is refused
    // separately.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || text.front() == '-') return std::nullopt;
    return value;
}

// DD/MM/YYYY (the form the value was sent in) or YYYY-MM-DD (what a date
// field of a page yields); an impossible day is no date.
std::optional<runtime::Date> parseDate(std::string_view text) {
    std::optional<int> day, month, year;
    // The first and last separator must differ, which asks for at least two of them. With
    // "10/2024" neither form matches, the three parts stay empty and the check below refuses the
    // text; with "1/2/3/4" the middle part "2/3" is not all digits.
    if (size_t a = text.find('/'), b = text.rfind('/'); a != std::string_view::npos && a != b) {
        day = digits(text.substr(0, a));
        month = digits(text.substr(a + 1, b - a - 1));
        year = digits(text.substr(b + 1));
    } else if (size_t c = text.find('-'), d = text.rfind('-'); c != std::string_view::npos && c != d) {
        year = digits(text.substr(0, c));
        month = digits(text.substr(c + 1, d - c - 1));
        day = digits(text.substr(d + 1));
    }
    if (!day || !month || !year || *month < 1 || *month > 12 || *day < 1 || *year < 1) return std::nullopt;
    int64_t y;
    int m, dd;
    // The day has no upper limit above; the trip through the day count and back finds the
    // impossible ones. 31/02/2024 comes back as a day in March, so it differs from what was
    // entered and is refused.
    runtime::civilFromDays(runtime::daysFromCivil(*year, *month, *day), y, m, dd);
    if (y != *year || m != *month || dd != *day) return std::nullopt;
    return runtime::Date::fromCivilUTC(*year, *month, *day);
}

// A GET's local: the slot named in the frame's function (exactly, else
// without regard to case), when that frame is still the one at its depth.
Value* localSlot(vm::VM& vm, const FrameMark& mark, const std::string& name) {
    const std::span<Value> locals = vm.markedLocals(mark);
    if (locals.empty()) return nullptr;
    const auto& functions = vm.bytecode().functions;
    auto fn = functions.find(mark.functionName);
    if (fn == functions.end() || !fn->second) return nullptr;
    const auto& names = fn->second->localNames;
    auto found = names.find(name);
    if (found == names.end())
        found = std::find_if(names.begin(), names.end(),
                             [&](const auto& entry) { return support::equalsFold(entry.first, name); });
    // The slot number comes from the compiled function and the span from the live frame, so it is
    // checked against both ends before use; the negative test has to precede the unsigned cast.
    if (found == names.end() || found->second < 0 || uint64_t(found->second) >= locals.size()) return nullptr;
    return &locals[size_t(found->second)];
}

}  // namespace

std::string buildDialogRequest(const DialogState& dialog) {
    std::vector<const DialogControl*> buttons, fields;
    for (const DialogControl& control : dialog.controls) (control.kind == "button" ? buttons : fields).push_back(&control);
    // The pointers lead into dialog.controls, so sorting them leaves the declaration order that
    // runDialog walks untouched.
    std::stable_sort(fields.begin(), fields.end(), [](const DialogControl* a, const DialogControl* b) {
        return a->y != b->y ? a->y < b->y : a->x < b->x;
    });

    std::string out;
    json::WriteOptions options;
    options.escaping = json::Escaping::Web;
    options.numbers = json::NumberForm::Web;
    options.nonFiniteAsNull = true;
    json::Writer writer(out, options);
    writer.beginObject();
    writer.stringMember("title", dialog.title);
    writer.key("rows");
    writer.beginArray();
    for (size_t i = 0; i < fields.size(); ++i) {
        // The gap is measured from the previous control, not from the first of the row: y values
        // 10, 16 and 22 share one row, while 10 and 19 are split. A gap of exactly 8 stays in the
        // row.
        if (i == 0 || fields[i]->y - fields[i - 1]->y > 8) {
            if (i > 0) writer.endArray();
            writer.beginArray();
        }
        writeControl(writer, *fields[i]);
    }
    // Closes the last row. Without fields the loop opened none, and "rows" is an empty array.
    if (!fields.empty()) writer.endArray();
    writer.endArray();
    writer.key("buttons");
    writer.beginArray();
    int64_t index = 0;
    for (const DialogControl* button : buttons) {
        // The number goes on a copy because the dialog is const here. runDialog counts the buttons
        // again in the same order, so the two numberings must stay alike.
        DialogControl numbered = *button;
        numbered.index = index++;
        writeControl(writer, numbered);
    }
    writer.endArray();
    writer.endObject();
    return out;
}

std::optional<DialogAnswer> decodeDialogAnswer(std::string_view text) {
    json::Reader reader(text);
    DialogAnswer answer;
    if (!reader.beginObject().ok()) return std::nullopt;
    for (std::string key;;) {
        auto more = reader.nextMember(key);
        if (!more.ok()) return std::nullopt;
        if (!*more) break;
        // A null member counts as absent and leaves the default: empty action, index 0, no data.
        if (reader.null()) continue;
        if (support::equalsFold(key, "action")) {
            if (!reader.string(answer.action).ok()) return std::nullopt;
        } else if (support::equalsFold(key, "index")) {
            auto number = reader.numberText();
            if (!number.ok()) return std::nullopt;
            auto [end, ec] = std::from_chars(number->data(), number->data() + number->size(), answer.index);
            // The whole number text has to be an integer; "1.0" stops at the point and makes the
            // entire answer unreadable.
            if (ec != std::errc() || end != number->data() + number->size()) return std::nullopt;
        } else if (support::equalsFold(key, "data")) {
            if (!reader.beginObject().ok()) return std::nullopt;
            for (std::string name;;) {
                auto member = reader.nextMember(name);
                if (!member.ok()) return std::nullopt;
                if (!*member) break;
                // A null value leaves the name out of the map, and runDialog then leaves that
                // local as it was.
                if (reader.null()) continue;
                std::string value;
                if (!reader.string(value).ok()) return std::nullopt;
                answer.data[name] = std::move(value);
            }
        } else if (!reader.skipValue().ok()) {
            return std::nullopt;
        }
    }
    if (!reader.finish().ok()) return std::nullopt;
    return answer;
}

Value convertDialogValue(std::string_view text, std::string_view valType) {
    if (valType == "L") return Value::logical(text == "true" || support::equalsFold(text, ".T."));
    if (valType == "N") {
        std::string number(support::trimUnicodeSpace(text));
        // A decimal comma: the last of comma and point is the decimal mark,
        // the other groups thousands.
        size_t comma = number.rfind(','), point = number.rfind('.');
        // "1.234,56" has its comma last, so the points go and it becomes 1234.56; "1,234.56" takes
        // the other branch and gives the same. A lone comma is a decimal mark: "1,234" is 1.234.
        if (comma != std::string::npos && (point == std::string::npos || comma > point)) {
            number.erase(std::remove(number.begin(), number.end(), '.'), number.end());
            std::replace(number.begin(), number.end(), ',', '.');
        } else if (comma != std::string::npos) {
            number.erase(std::remove(number.begin(), number.end(), ','), number.end());
        }
        std::string_view view = number;
        // from_chars accepts a minus sign but no plus, so a plus is taken off first.
        if (!view.empty() && view.front() == '+') view.remove_prefix(1);
        double value = 0;
        auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
        // Text left over after the number, as in "12 kg", gives 0 rather than 12.
        if (ec != std::errc() || end != view.data() + view.size() || view.empty()) return Value::number(0);
        return Value::number(value);
    }
    if (valType == "D") {
        std::optional<runtime::Date> date = parseDate(support::trimUnicodeSpace(text));
        return runtime::newDate(date ? *date : runtime::Date::empty());
    }
    return runtime::newString(text);
}

void DialogState::keepBlocks(vm::VM& vm) {
    // Each block is moved out and an empty value left in its place, so the dialog no longer holds
    // it once the callback has run.
    release.heldBy(vm, [this](std::vector<Value>& out) {
        out.push_back(std::exchange(onInit, Value()));
        for (DialogControl& control : controls) out.push_back(std::exchange(control.action, Value()));
    });
}

support::Status runDialog(vm::VM& vm, DialogState& dialog) {
    // The cast also yields null when the VM has no front-end at all. This comes first, so ON INIT
    // does not run for a dialog that cannot be shown.
    auto* screen = dynamic_cast<vm::DialogUI*>(vm.uiProvider());
    if (!screen) return support::Error("MSDIALOG: requer o modo web (morlac serve)");
    if (dialog.onInit.isBlock()) {
        // A copy holds the block while it runs, even if the dialog's own reference is emptied
        // meanwhile. A failure is only printed, and the dialog still opens.
        Value block = dialog.onInit;
        auto done = evalBlock(vm, block, {});
        if (!done.ok()) vm::consoleWriter().write("MSDIALOG ON INIT: " + done.error().message() + "\n");
    }
    vm.aboutToWait();
    std::string reply = MORLAC_TRY(screen->dialog(buildDialogRequest(dialog)));
    std::optional<DialogAnswer> answer = decodeDialogAnswer(reply);
    // The answer is decoded in full before anything is applied, so an unreadable one changes no
    // local and runs no action, and the call still succeeds.
    if (!answer) return {};

    // Actions are collected here and run after the loop, because a button may be declared before a
    // GET and its block has to see every entered value.
    std::vector<Value> actions;
    int64_t button = 0;
    for (const DialogControl& control : dialog.controls) {
        if (control.kind == "button") {
            if (answer->action == "button" && button == answer->index && control.action.isBlock())
                actions.push_back(control.action);
            // Buttons without an ACTION block are counted too; otherwise the index sent back would
            // point at a later button.
            ++button;
            continue;
        }
        if (control.kind != "get" || control.name.empty() || !control.frame) continue;
        auto entered = answer->data.find(control.name);
        if (entered == answer->data.end()) continue;
        Value* slot = localSlot(vm, *control.frame, control.name);
        if (!slot) continue;
        // The type is the one the value had when the GET was declared, so a number field left with
        // unreadable text stores 0, not a string.
        Value converted = convertDialogValue(entered->second, control.valType);
        // A local that a block captured lives in its cell.
        if (slot->isCell()) {
            slot->asCell().value = std::move(converted);
        } else {
            *slot = std::move(converted);
        }
    }
    for (const Value& action : actions) {
        // A failing action is reported on the console only; the values already written stay, and
        // the dialog still ends with success.
        auto done = evalBlock(vm, action, {});
        if (!done.ok()) vm::consoleWriter().write("MSDIALOG ACTION: " + done.error().message() + "\n");
    }
    return {};
}

}  // namespace morlac::webui
