// Console output and message boxes.
//
// Without a screen provider (output piped, worker VMs) the message built-ins
// print one plain line to standard output or give a fixed answer.
// Those lines bypass the console writer's copies: they reach neither the
// VM's extra output writer nor its output buffer.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/text.h"
#include "lib/families.h"
#include "vm/native.h"
#include "vm/process_state.h"
#include "vm/builtin.h"

namespace morlac::lib {

using runtime::Value;

namespace {

// The first argument's text; a missing one reads as the empty text here,
// unlike the "Nil" of the general rule.
std::string firstText(Args args) { return getArgString(args, 0, ""); }

// One line to the process's standard output, in a single write.
void printPlainLine(std::string line) {
    line += '\n';
    consoleWriter().write(line);
}

// "[TAG] title: text", the title first.
void printBoxLine(std::string_view tag, const std::string& title, const std::string& text) {
    std::string line;
    line.reserve(tag.size() + title.size() + text.size() + 4);
    line.append(tag).append(" ").append(title).append(": ").append(text);
    printPlainLine(std::move(line));
}

// A program line: the arguments joined by blanks and a line end, to the
// console writer, the extra output writer and the output buffer, each in one
// write. The line is made in a room of the thread's own, kept between calls
// (a large one is given back).
void emitLine(VM& vm, Args args, bool traced) {
    thread_local std::string line;
    line.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ' ';
        args[i].appendText(line);
    }
    if (traced) traceLine("CONOUT: " + support::quote(line) + "\n");
    line += '\n';
    consoleWriter().write(line);
    if (vm.outputWriter()) vm.outputWriter()(line);
    vm.appendOutput(line);
    if (line.capacity() > (size_t(64) << 10)) std::string().swap(line);
}

Answer conOut(VM& vm, Args args) {
    emitLine(vm, args, traceEnabled());
    return Value();
}

Answer conOutW(VM& vm, Args args) {
    emitLine(vm, args, false);
    return Value();
}

Answer conOutRaw(VM& vm, Args args) {
    std::string text = firstText(args);
    consoleWriter().write(text);
    vm.appendOutput(text);
    return Value();
}

// The screen a prompt waits on, when there is one: a person may take long
// to answer, so the engine lets go first (VM::aboutToWait).
UIProvider* promptingUI(VM& vm) {
    UIProvider* ui = vm.uiProvider();
    if (ui) vm.aboutToWait();
    return ui;
}

Answer msgInfo(VM& vm, Args args) {
    std::string text = firstText(args);
    std::string title = getArgString(args, 1, "Information");
    if (UIProvider* ui = promptingUI(vm)) ui->msgInfo(text, title);
    else printBoxLine("[INFO]", title, text);
    return Value();
}

Answer msgStop(VM& vm, Args args) {
    std::string text = firstText(args);
    std::string title = getArgString(args, 1, "Stop");
    if (UIProvider* ui = promptingUI(vm)) ui->msgStop(text, title);
    else printBoxLine("[STOP]", title, text);
    return Value();
}

Answer msgAlert(VM& vm, Args args) {
    std::string text = firstText(args);
    std::string title = getArgString(args, 1, "Alert");
    if (UIProvider* ui = promptingUI(vm)) ui->msgAlert(text, title);
    else printBoxLine("[ALERT]", title, text);
    return Value();
}

// NOTE: ALERT takes no title; a second argument is ignored.
Answer alert(VM& vm, Args args) {
    std::string text = firstText(args);
    if (UIProvider* ui = promptingUI(vm)) ui->msgAlert(text, "Alert");
    else printPlainLine("[ALERT] " + text);
    return Value();
}

Answer msgYesNo(VM& vm, Args args) {
    UIProvider* ui = promptingUI(vm);
    if (!ui) return Value::logical(true);
    return Value::logical(ui->msgYesNo(firstText(args), getArgString(args, 1, "Confirm")));
}

Answer fwMenuSelect(VM& vm, Args args) {
    const bool trace = traceEnabled();
    if (trace) traceLine("FWMENUSELECT called with " + std::to_string(args.size()) + " args\n");

    std::vector<std::string> items;
    const Value& list = getArg(args, 0);
    if (list.isArray()) {
        runtime::ElementsView elements(list.asArray());
        items.reserve(elements.size());
        for (const Value& element : elements) items.push_back(runtime::toString(element));
    }
    std::string title = getArgString(args, 1, "");

    UIProvider* ui = promptingUI(vm);
    if (trace)
        traceLine("FWMENUSELECT: " + std::to_string(items.size()) + " items, title=" + support::quote(title) +
                  ", uiProvider=" + (ui ? "true" : "false") + "\n");
    if (!ui) {
        if (trace) traceLine("FWMENUSELECT no UIProvider, returning 0\n");
        return Value::number(0);
    }
    if (trace) traceLine("FWMENUSELECT calling uiProvider.Menu()\n");
    int64_t choice = ui->menu(items, title);
    if (trace) traceLine("FWMENUSELECT menu returned: " + std::to_string(choice) + "\n");
    return Value::number(static_cast<double>(choice));
}

Answer fwGetText(VM& vm, Args args) {
    std::string defaultText = getArgString(args, 1, "");
    UIProvider* ui = promptingUI(vm);
    if (!ui) return runtime::newString(defaultText);
    bool password = getArg(args, 2).isTruthy();
    return runtime::newString(ui->inputText(firstText(args), defaultText, password));
}

constexpr NativeEntry kConsoleEntries[] = {
    {"CONOUT", conOut},
    {"CONOUTRAW", conOutRaw},
    {"CONOUTW", conOutW},
    {"ALERT", alert},
    {"MSGINFO", msgInfo},
    {"MSGSTOP", msgStop},
    {"MSGALERT", msgAlert},
    {"MSGYESNO", msgYesNo},
    {"FWMENUSELECT", fwMenuSelect},
    {"FWGETTEXT", fwGetText},
};

}  // namespace

constinit const NativeFamily kConsoleFamily{"lib/console.cpp", kConsoleEntries};

}  // namespace morlac::lib
