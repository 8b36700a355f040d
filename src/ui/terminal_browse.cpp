// The record browse in the terminal: the rows printed as a table that fits
// the terminal's width, then a menu to add, edit or delete a row or to leave,
// answered as one browse answer. Widths count terminal columns, so wide
// characters keep the table aligned and no cut splits a character.
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "runtime/containers.h"
#include "runtime/number_text.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "ui/browse_exchange.h"
#include "ui/forms.h"
#include "ui/styles.h"
#include "ui/terminal.h"
#include "ui/terminal_provider.h"
#include "ui/text_layout.h"

namespace morlac::ui {

namespace json = support::json;

namespace {

constexpr TextStyle kTitleStyle{.bold = true, .foreground = "212"};
constexpr BoxStyle kTableBoxStyle{.borderColour = "240"};
constexpr TextStyle kHeaderStyle{.bold = true, .foreground = "39"};
constexpr TextStyle kHintStyle{.italic = true, .foreground = "240"};

// No column is drawn wider than this; longer texts end in "…".
constexpr size_t kMaxColumnWidth = 24;
constexpr std::string_view kSeparator = "  ";

std::string closeAnswer() { return encodeBrowseAnswer({"close", 0, std::nullopt}); }

// Writes the text and a line end to standard output.
void print(std::string_view text) { term::writeOut(std::string(text) + "\n"); }

size_t termWidth() {
    std::optional<term::Size> size = term::size(STDOUT_FILENO);
    return size && size->columns >= 1 ? size_t(size->columns) : 100;
}

// A number as the program prints it: with exactly `decimals` digits, or
// when negative in plain notation with the digits it reads as.
std::string fixedPoint(double value, int decimals) {
    std::string text;
    if (decimals < 0) runtime::appendPlainText(text, value);
    else runtime::appendFixedText(text, value, size_t(decimals));
    return text;
}

// The text shown (and edited) for a row's value in a column.
std::string fieldString(const BrowseColumn& column, const json::Value* value) {
    if (!value || value->isNull()) return {};
    if (value->isNumber()) {
        // Numeric columns show exactly their decimals, other numbers their
        // plain text.
        if (column.type == "N") return fixedPoint(value->asNumber(), int(std::clamp<int64_t>(column.decimal, 0, 30)));
        return fixedPoint(value->asNumber(), -1);
    }
    if (value->isString()) return value->asString();
    if (value->isBool()) return value->asBool() ? "true" : "false";
    std::string text;
    (void)json::write(*value, text);
    return text;
}

const json::Value* cell(const json::Value& row, const BrowseColumn& column) {
    for (const json::Member& member : row.asObject())
        if (member.name == column.property) return &member.value;
    return nullptr;
}

// A row's identity: its "recno" when that is a number, the fraction dropped.
int64_t recnoOf(const json::Value& row) {
    for (const json::Member& member : row.asObject())
        if (member.name == "recno" && member.value.isNumber()) return runtime::saturateInt64(member.value.asNumber());
    return 0;
}

// A text longer than the widest column, cut to one column less and "…".
std::string shortened(std::string_view text) {
    if (displayWidth(text) <= kMaxColumnWidth) return std::string(text);
    return cutToWidth(text, kMaxColumnWidth - 1) + "\xe2\x80\xa6";
}

// The leading columns that fit in the available width, with each one's
// width: the widest of its label and cells, at most kMaxColumnWidth. The
// first column is always shown.
std::vector<size_t> visibleColumns(const BrowseRequest& request, size_t available) {
    std::vector<size_t> widths;
    size_t total = 0;
    for (const BrowseColumn& column : request.columns) {
        size_t width = std::min(displayWidth(column.label), kMaxColumnWidth);
        for (const json::Value& row : request.items)
            width = std::max(width, std::min(displayWidth(fieldString(column, cell(row, column))), kMaxColumnWidth));
        total += width + (total > 0 ? kSeparator.size() : 0);
        if (total > available && !widths.empty()) break;
        widths.push_back(width);
    }
    return widths;
}

void renderTable(std::string_view title, const BrowseRequest& request) {
    print(kTitleStyle.apply(title) + "\n");
    if (request.items.empty()) {
        std::vector<std::string> rows{kHintStyle.apply("(nenhum registro)")};
        print(kTableBoxStyle.render(rows));
        return;
    }
    const size_t digits = std::to_string(request.items.size()).size();
    const size_t terminal = termWidth();
    const size_t available = std::max<size_t>(terminal > digits + 6 ? terminal - digits - 6 : 0, 20);
    const std::vector<size_t> widths = visibleColumns(request, available);

    std::vector<std::string> lines;
    std::string labels;
    for (size_t c = 0; c < widths.size(); ++c) {
        if (c > 0) labels.append(kSeparator);
        labels.append(fitToWidth(request.columns[c].label, widths[c]));
    }
    lines.push_back(std::string(digits + kSeparator.size(), ' ') + kHeaderStyle.apply(labels));
    for (size_t r = 0; r < request.items.size(); ++r) {
        std::string number = std::to_string(r + 1);
        std::string line = std::string(digits - number.size(), ' ') + number;
        for (size_t c = 0; c < widths.size(); ++c) {
            line.append(kSeparator);
            line.append(fitToWidth(fieldString(request.columns[c], cell(request.items[r], request.columns[c])), widths[c]));
        }
        lines.push_back(std::move(line));
    }
    print(kTableBoxStyle.render(lines));
    if (widths.size() < request.columns.size())
        print(kHintStyle.apply("(+" + std::to_string(request.columns.size() - widths.size()) +
                               " campo(s) n\xc3\xa3o exibido(s) \xe2\x80\x94 Editar mostra todos)"));
}

// The 0-based row the user picks from a list of its first three cells; -1
// when there are no rows or the list is aborted.
int64_t pickRow(TerminalUIProvider& screen, const BrowseRequest& request) {
    if (request.items.empty()) return -1;
    std::vector<std::string> labels;
    for (const json::Value& row : request.items) {
        std::string label;
        for (size_t c = 0; c < request.columns.size() && c < 3; ++c) {
            if (c > 0) label += " | ";
            label += shortened(fieldString(request.columns[c], cell(row, request.columns[c])));
        }
        labels.push_back(std::move(label));
    }
    return screen.menu(labels, "Selecione o registro") - 1;
}

// One input per column, hidden ones included, holding the row's texts (empty
// for a new row). Every column's final text; nothing when aborted.
std::optional<std::map<std::string, std::string>> editForm(const BrowseRequest& request, const json::Value* row) {
    std::vector<std::string> values(request.columns.size());  // fixed size: the fields edit them in place
    std::vector<std::unique_ptr<Field>> fields;
    std::vector<Field*> form;
    for (size_t c = 0; c < request.columns.size(); ++c) {
        const BrowseColumn& column = request.columns[c];
        if (row) values[c] = fieldString(column, cell(*row, column));
        fields.push_back(textInput(column.label, values[c], false));
        form.push_back(fields.back().get());
    }
    if (!runForm(form, formKeyMap()).ok()) return std::nullopt;
    std::map<std::string, std::string> data;
    for (size_t c = 0; c < request.columns.size(); ++c) data[request.columns[c].property] = values[c];
    return data;
}

}  // namespace

support::Result<std::string> TerminalUIProvider::browse(std::string_view requestJson) {
    support::Result<BrowseRequest> decoded = decodeBrowseRequest(requestJson);
    if (!decoded.ok()) return closeAnswer();
    const BrowseRequest& request = *decoded;
    const std::string& title = request.title.empty() ? request.alias : request.title;
    for (;;) {
        renderTable(title, request);
        switch (menu({"Novo", "Editar", "Excluir", "Voltar"}, "")) {
            case 1: {
                auto data = editForm(request, nullptr);
                if (!data) continue;
                return encodeBrowseAnswer({"save", 0, std::move(data)});
            }
            case 2: {
                int64_t picked = pickRow(*this, request);
                if (picked < 0) continue;
                const json::Value& row = request.items[size_t(picked)];
                auto data = editForm(request, &row);
                if (!data) continue;
                return encodeBrowseAnswer({"save", recnoOf(row), std::move(data)});
            }
            case 3: {
                int64_t picked = pickRow(*this, request);
                if (picked < 0) continue;
                std::string question = "Confirma excluir o registro #" + std::to_string(picked + 1) + "?";
                if (!msgYesNo(question, "Excluir")) continue;
                return encodeBrowseAnswer({"delete", recnoOf(request.items[size_t(picked)]), std::nullopt});
            }
            default:
                return closeAnswer();
        }
    }
}

}  // namespace morlac::ui
