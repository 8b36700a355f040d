// The terminal render built-ins: bordered boxes, the box that repaints itself
// in place, Markdown, the alternate screen and the terminal's width.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/families.h"
#include "ui/markdown.h"
#include "ui/styles.h"
#include "ui/terminal.h"
#include "ui/text_layout.h"
#include "vm/builtin.h"
#include "vm/process_state.h"

namespace morlac::ui {

using runtime::Value;

namespace {

// Widths past this many columns are taken as this many: a box or a wrap
// that wide is already useless, and the block is built in memory.
constexpr int64_t kMaxWidth = 4096;

// Rows of the last box UISTREAMBOX printed; 0 when there is none to replace.
struct StreamBox {
    int64_t lastBoxLines = 0;
};

bool passed(Args args, size_t i) { return i < args.size() && !args[i].isAbsent(); }

// The box of UIBOX and UISTREAMBOX: the title (when given and not empty)
// bold in the colour above the body, in a rounded border of the colour, one
// blank column inside each side, wrapped to nWidth columns when above 0.
std::string buildBox(Args args) {
    std::string title = passed(args, 0) ? args[0].string() : "";
    std::string body = passed(args, 1) ? args[1].string() : "Nil";
    std::string colour = passed(args, 2) ? args[2].string() : "39";
    int64_t width = std::clamp<int64_t>(wholeArg(args, 3), 0, kMaxWidth);

    BoxStyle box{.borderColour = colour, .width = size_t(width)};
    std::vector<std::string> rows;
    const TextStyle titleStyle{.bold = true, .foreground = colour};
    if (!title.empty())
        for (const std::string& row : wrapText(title, box.textWidth())) rows.push_back(titleStyle.apply(row));
    std::string expanded;
    for (char c : body) {
        if (c == '\t') expanded.append("    ");
        else expanded += c;
    }
    for (std::string& row : wrapText(expanded, box.textWidth())) rows.push_back(std::move(row));
    return box.render(rows);
}

Answer uiBox(VM&, Args args) { return runtime::newString(buildBox(args)); }

Answer uiStreamBox(VM& vm, Args args) {
    std::string box = buildBox(args);
    StreamBox& state = vm.extension<StreamBox>();
    std::string out;
    // Up to the first row of the previous box, then erase to the end of the screen.
    if (state.lastBoxLines > 0) out = "\033[" + std::to_string(state.lastBoxLines) + "A\r\033[0J";
    out.append(box).append("\n");
    vm::consoleWriter().write(out);
    state.lastBoxLines = int64_t(std::count(box.begin(), box.end(), '\n')) + 1;
    return Value();
}

Answer uiStreamReset(VM& vm, Args) {
    vm.extension<StreamBox>().lastBoxLines = 0;
    return Value();
}

Answer uiMarkdown(VM&, Args args) {
    std::string text = getArgString(args, 0, "Nil");
    int64_t width = passed(args, 1) ? wholeArg(args, 1) : 0;
    if (width <= 0) width = 80;
    std::optional<std::string> rendered = renderMarkdown(text, size_t(std::min(width, kMaxWidth)));
    if (!rendered) return runtime::newString(text);
    while (!rendered->empty() && rendered->back() == '\n') rendered->pop_back();
    return runtime::newString(*rendered);
}

Answer uiAltScreenEnter(VM&, Args) {
    term::enterAltScreen();
    return Value();
}

Answer uiAltScreenExit(VM&, Args) {
    term::leaveAltScreen();
    return Value();
}

Answer uiTermWidth(VM&, Args args) {
    double fallback = passed(args, 0) ? numArg(args, 0) : 80;
    std::optional<term::Size> size = term::size(STDOUT_FILENO);
    if (!size || size->columns <= 0) return Value::number(fallback);
    return Value::number(size->columns);
}

constexpr NativeEntry kRenderEntries[] = {
    {"UIBOX", uiBox},
    {"UISTREAMBOX", uiStreamBox},
    {"UISTREAMRESET", uiStreamReset},
    {"UIMARKDOWN", uiMarkdown},
    {"UIALTSCREENENTER", uiAltScreenEnter},
    {"UIALTSCREENEXIT", uiAltScreenExit},
    {"UITERMWIDTH", uiTermWidth},
};

}  // namespace

constinit const NativeFamily kRenderFamily{"ui/render.cpp", kRenderEntries};

}  // namespace morlac::ui
